// Station messaging on loopback: the one-way latency from VNETB_dispara to
// VNETB_lemsg of a station sending to itself, and round trips to echoing
// stations in their own processes (1 and 10 of them, CADAVEZ 1 and 10),
// beside tcpframe's mode-0 round trip to a socat echo.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vorn/stationnet.h"
#include "vorn/tcpframe.h"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"
#include "station_process.hpp"

namespace {

namespace vt = vorn::testing;

std::string ip(int n) { return "127.0.16." + std::to_string(n); }

void write(const std::string& path, const std::string& text) { vt::write_file(path, text); }

// Installs this process as station 0 with the given settings; false on failure.
bool install_here(const std::string& dir, const std::string& vtcp, const std::string& vtcpv) {
  write(dir + "/VTCP.CFG", vtcp);
  write(dir + "/VTCPV_0.CFG", vtcpv);
  if (chdir(dir.c_str()) != 0 || VNETB_instala() != 0) return false;
  VNETB_endereco(0);
  VNETB_reset();
  // The listener starts inside the scheduler.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < end) VNETB_real_escalador();
  return true;
}

// Waits for the next message; its length, -1 after 5 s.
int wait_message(std::vector<unsigned char>& buf) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (VNETB_semaf() != 0)
    if (std::chrono::steady_clock::now() >= end) return -1;
  uint16_t from = 0;
  return VNETB_lemsg(0, &from, buf.data());
}

void BM_SelfDelivery(benchmark::State& st) {
  vt::ScopedWorkDir wd;
  if (!install_here(wd.dir(), "MEUIP=" + ip(1) + "\n", "PV.000=" + ip(1) + "\n")) {
    st.SkipWithError("install");
    return;
  }
  std::vector<unsigned char> msg(VNETB_CABECALHO + static_cast<std::size_t>(st.range(0)), 'm');
  std::vector<unsigned char> buf(VNETB_MAX_DADOS);
  for (auto _ : st) {
    const int id = VNETB_dispara(0, msg.data(), static_cast<int>(st.range(0)));
    if (id <= 0 || wait_message(buf) != st.range(0)) {
      st.SkipWithError("delivery");
      break;
    }
    while (VNETB_verif(0, id) == 1) {}
    VNETB_verif(1, id);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
  VNETB_desinstala();
}
BENCHMARK(BM_SelfDelivery)->Arg(100)->Arg(8192)->UseRealTime();

// Args: message size, echoing stations, CADAVEZ.
void BM_EchoRoundTrip(benchmark::State& st) {
  vt::ScopedWorkDir wd;
  const int stations = static_cast<int>(st.range(1));
  std::string entries;
  std::vector<std::unique_ptr<stationtest::Station>> peers;
  for (int k = 1; k <= stations; ++k) {
    char n[16];
    std::snprintf(n, sizeof n, "%03d", k);
    entries += std::string("PV.") + n + "=" + ip(10 + k) + "\n";
    const std::string d = wd.dir() + "/s" + std::to_string(k);
    mkdir(d.c_str(), 0700);
    write(d + "/VTCP.CFG", "MEUIP=" + ip(10 + k) + "\n");
    write(d + "/VTCPV_0.CFG", "PV.000=" + ip(2) + "\n");
    auto p = std::make_unique<stationtest::Station>(d, 120);
    p->cmd("instala");
    p->cmd("endereco " + std::to_string(k));
    p->cmd("reset");
    peers.push_back(std::move(p));
  }
  if (!install_here(wd.dir(), "MEUIP=" + ip(2) + "\nCADAVEZ=" + std::to_string(st.range(2)) + "\n",
                    entries)) {
    st.SkipWithError("install");
    return;
  }
  // The echoes run for a fixed time, longer than any benchmark run.
  const std::string eco = "eco 60000\n";
  for (auto& p : peers) p->cmd("roda 50");
  for (auto& p : peers) p->send_only(eco);
  std::vector<unsigned char> msg(VNETB_CABECALHO + static_cast<std::size_t>(st.range(0)), 'm');
  std::vector<unsigned char> buf(VNETB_MAX_DADOS);
  int next = 0;
  for (auto _ : st) {
    const int to = 1 + next++ % stations;
    int id = 0;
    while ((id = VNETB_dispara(to, msg.data(), static_cast<int>(st.range(0)))) == 0)
      VNETB_real_escalador();
    if (wait_message(buf) != st.range(0)) {
      st.SkipWithError("echo");
      break;
    }
    VNETB_verif(1, id);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
  VNETB_desinstala();
}
BENCHMARK(BM_EchoRoundTrip)
    ->Args({100, 1, 1})
    ->Args({8192, 1, 1})
    ->Args({100, 10, 1})
    ->Args({100, 10, 10})
    ->Args({8192, 10, 1})
    ->Args({8192, 10, 10})
    ->UseRealTime()
    ->MinTime(2.0);

// The baseline: tcpframe's mode-0 round trip to a socat echo.
void BM_TcpframeRoundTrip(benchmark::State& st) {
  static vt::SocatEcho echo;
  TCPFRAME_CONEXAO rec;
  TCPFRAME_cria(&rec);
  TCPFRAME_muda_ip(&rec, "127.0.0.1");
  TCPFRAME_muda_port(&rec, echo.port());
  if (TCPFRAME_conecta(&rec) != 0) st.SkipWithError("connect");
  const std::string msg(static_cast<std::size_t>(st.range(0)), 'm');
  std::vector<char> buf(msg.size());
  for (auto _ : st) {
    uint16_t n = 0;
    if (TCPFRAME_x_envia_e_recebe(&rec, msg.data(), static_cast<int>(msg.size()), &n, buf.data(),
                                  static_cast<int>(buf.size()), 5) != 0)
      st.SkipWithError("round trip");
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
  TCPFRAME_destroi(&rec);
}
BENCHMARK(BM_TcpframeRoundTrip)->Arg(100)->Arg(8192)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
