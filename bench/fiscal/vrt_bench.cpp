// fpvrt against the multi-brand printer simulator: the latency of a
// "LeInteiro" exchange in process on the simulated port, through
// libfpvrt.so loaded by name with vrtsim in another process over RFC 2217,
// beside a minimal termios client on vrtsim's pseudo-terminal and the wire
// time at 9600 baud; every information index in mode 1 beside mode 0 (what
// the cache saves), the configuration read, the fiscal data file records
// and a 100-item receipt (also on a line paced at a byte a millisecond),
// each beside the same frames replayed by the termios client; and the idle
// CPU of a 20-s wait for a CTS held low and of the state reading
// retrying for 20 s, beside a poll() wait of the same length.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "driver.hpp"
#include "vorn/plat/dl.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/testing_pace.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/vrt.hpp"

extern char** environ;

namespace {

namespace sim = vorn::sim::vrt;
using Clock = std::chrono::steady_clock;

constexpr int kExchanges = 2000;
const char* const kArgs = "NomeInteiro=\"COO\"";
// The frame and reply of one exchange (sequence 100, COO 4711).
const std::string kFrame = "{100;LeInteiro;NomeInteiro=\"COO\";0032}";
const std::string kReply = "{100;0;ValorInteiro=4711;0024}";

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

long g_yields = 0;
void count_yield() { ++g_yields; }

void percentiles(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["wire_us"] =
      static_cast<double>(kFrame.size() + kReply.size()) * 10.0 / 9600.0 * 1e6;
}

// vrtsim in another process; its first line is the slave path or URL.
struct Child {
  pid_t pid = -1;
  std::string first_line;
  explicit Child(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') first_line.push_back(c);
    close(out[0]);
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
};

// The driver in process, the printer on the simulated port.
void BM_ExchangeSimPort(benchmark::State& state) {
  sim::Printer printer;
  printer.open_sim_port("sim:vrtbench");
  printer.set_integer("COO", 4711);
  printer.start();
  setenv("VORNPLAT_COM7", "sim:vrtbench", 1);
  *ECFIF_aponta_porta_serial() = 7;
  std::vector<double> us;
  for (auto _ : state) {
    for (int i = 0; i < kExchanges; ++i) {
      const auto t0 = Clock::now();
      if (fpvrt::exec_argum("LeInteiro", kArgs) != 0) state.SkipWithError("exchange failed");
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  percentiles(state, us);
  fpvrt::libera_buffers();
  SERIALPORT_encerra_serial();
  printer.stop();
  unsetenv("VORNPLAT_COM7");
}
BENCHMARK(BM_ExchangeSimPort)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// libfpvrt.so loaded by name, vrtsim in another process over RFC 2217.
void BM_ExchangeRfc2217(benchmark::State& state) {
  Child child({VORN_VRTSIM, "--rfc2217", "0", "--integer", "COO=4711"});
  if (child.first_line.rfind("rfc2217://", 0) != 0) {
    state.SkipWithError("vrtsim did not start");
    return;
  }
  setenv("VORNPLAT_COM2", child.first_line.c_str(), 1);
  *ECFIF_aponta_porta_serial() = 2;
  std::string error;
  vorn::plat::dl::Handle h = vorn::plat::dl::open("FPVRT.DLL", &error);
  auto exec = h ? reinterpret_cast<int (*)(const char*, const char*)>(
                      vorn::plat::dl::symbol(h, "FPVRT_exec_argum"))
                : nullptr;
  auto release =
      h ? reinterpret_cast<int (*)()>(vorn::plat::dl::symbol(h, "ECFIF_fim_protocolo")) : nullptr;
  if (!exec || !release) {
    state.SkipWithError(("no libfpvrt.so: " + error).c_str());
    return;
  }
  std::vector<double> us;
  for (auto _ : state) {
    for (int i = 0; i < kExchanges; ++i) {
      const auto t0 = Clock::now();
      if (exec("LeInteiro", kArgs) != 0) state.SkipWithError("exchange failed");
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  percentiles(state, us);
  release();
  SERIALPORT_encerra_serial();
  unsetenv("VORNPLAT_COM2");
}
BENCHMARK(BM_ExchangeRfc2217)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame written and the reply read by a minimal termios client on
// vrtsim's pseudo-terminal: the raw round trip.
void BM_ExchangeTermios(benchmark::State& state) {
  char tmpl[] = "/tmp/vrt_bench_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string link = dir + "/COM1";
  Child child({VORN_VRTSIM, "--link", link, "--integer", "COO=4711"});
  const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) {
    state.SkipWithError("no pty");
    return;
  }
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B9600);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  std::vector<double> us;
  char buf[256];
  for (auto _ : state) {
    for (int i = 0; i < kExchanges; ++i) {
      const auto t0 = Clock::now();
      if (write(fd, kFrame.data(), kFrame.size()) != static_cast<ssize_t>(kFrame.size())) {
        state.SkipWithError("write failed");
      }
      std::string got;
      while (got.find('}') == std::string::npos) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  percentiles(state, us);
  close(fd);
  std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}
BENCHMARK(BM_ExchangeTermios)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The information indexes the host reads, and the printer that answers them.
constexpr int kInfoIndexes[] = {1,  2,  3,  20, 21, 22, 30, 31, 32,  33,  34,  35,  36,  37,  38,
                                39, 40, 41, 42, 43, 44, 45, 46, 49,  51,  52,  53,  54,  55,  56,
                                57, 58, 59, 61, 62, 63, 64, 70, 100, 110, 120, 300, 330, 360, 700};
void info_printer(sim::Printer& p) {
  p.set_model(4);
  for (const char* m :
       {"TotalDocLiquido", "TotalDocValorPago", "GTInicial", "GT", "TotalDiaVendaBruta",
        "TotalDiaSubstituicaoTributariaICMS", "TotalDiaIsencaoICMS", "TotalDiaNaoTributadoICMS",
        "TotalDiaCancelamentosICMS", "TotalDiaCancelamentosISSQN", "TotalDiaDescontos",
        "TotalDiaAcrescimos", "VendaBrutaReducao[0012]", "TotalAliquota00Reducao[0012]"}) {
    p.set_money(m, 12345600);
  }
  for (const char* i : {"ECF", "ContadorProprietarios", "PercentualMFDUtilizada", "COO",
                        "COOInicioDia", "CRZ", "CFC", "CRO", "CCF", "GNF", "GRG", "CDC"}) {
    p.set_integer(i, 12);
  }
  p.set_text("NumeroSerieECF", "VR0123456789");
  p.set_text("VersaoSW", "03.03.04");
  for (const char* t : {"CNPJ", "IE", "IM"}) p.set_text(t, "12.345.678/0001-90");
  p.set_text("Cliche", "LOJA EXEMPLO\nRUA UM 1\nCENTRO");
  p.set_rate(0, true, "18,00");
}

std::vector<std::string> g_info_frames;  // mode 1's requests, for the replay

// Every index once per round, in mode 1 (the cache freed each time) or in
// mode 0 (the cached values read once).
void BM_InfoModes(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  sim::Printer printer;
  printer.open_sim_port("sim:vrtbench");
  info_printer(printer);
  printer.start();
  setenv("VORNPLAT_COM7", "sim:vrtbench", 1);
  *ECFIF_aponta_porta_serial() = 7;
  fpvrt::link().port_ready = false;  // the port of an earlier case is closed
  constexpr int kRounds = 20;
  double wall = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int round = 0; round < kRounds; ++round) {
      for (int index : kInfoIndexes) {
        char text[128];
        ECFIF_le_info_modo(text, index, mode);
      }
    }
    wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  const auto frames = printer.frames();
  std::size_t bytes = 0;
  for (const auto& f : frames) bytes += f.raw.size() + f.answer.size();
  if (mode == 1) {
    g_info_frames.clear();
    for (int k = 0; k < static_cast<int>(frames.size()) / kRounds; ++k) {
      g_info_frames.push_back(frames[static_cast<std::size_t>(k)].raw);
    }
  }
  state.counters["frames_per_round"] = static_cast<double>(frames.size()) / kRounds;
  state.counters["ms_per_round"] = wall / kRounds;
  state.counters["wire_ms_per_round"] = static_cast<double>(bytes) * 10.0 / 9600.0 * 1e3 / kRounds;
  fpvrt::libera_buffers();
  fpvrt::libera_cache_info();
  SERIALPORT_encerra_serial();
  printer.stop();
  unsetenv("VORNPLAT_COM7");
}
BENCHMARK(BM_InfoModes)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Frames written by a minimal termios client to vrtsim on its
// pseudo-terminal, each reply read to its '}': the round trip without the
// driver. `rounds` times over the frames; the wall time of all of it (ms),
// or a negative value when vrtsim could not be reached.
double replay_termios(const std::vector<std::string>& frames, int rounds) {
  char tmpl[] = "/tmp/vrt_bench_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string link = dir + "/COM1";
  double wall = -1;
  {
    Child child({VORN_VRTSIM, "--link", link, "--model", "4", "--integer", "CRZ=12", "--integer",
                 "COO=12", "--text", "VersaoSW=03.03.04"});
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {
      termios t{};
      tcgetattr(fd, &t);
      cfmakeraw(&t);
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      tcsetattr(fd, TCSANOW, &t);
      char buf[512];
      const auto t0 = Clock::now();
      for (int round = 0; round < rounds; ++round) {
        for (const std::string& frame : frames) {
          if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) break;
          std::string got;
          while (got.find('}') == std::string::npos) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
          }
        }
      }
      wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      close(fd);
    }
  }
  std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  return wall;
}

// The frames each case below leaves for its replay.
std::vector<std::string> g_config_frames, g_record_frames, g_receipt_frames[2];

// Mode 1's frames of one round (20 rounds), the configuration read, the
// record set, and the receipts of 20- and 120-character names replayed.
void BM_ReplayTermios(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::vector<std::string>* frames[] = {&g_info_frames, &g_config_frames, &g_record_frames,
                                              &g_receipt_frames[0], &g_receipt_frames[1]};
  const auto& f = *frames[which];
  if (f.empty()) {
    state.SkipWithError("the driver's case ran first");
    return;
  }
  const int rounds = which == 0 ? 20 : 1;
  double wall = 0;
  for (auto _ : state) wall = replay_termios(f, rounds);
  if (wall < 0) {
    state.SkipWithError("no pty");
    return;
  }
  state.counters["frames"] = static_cast<double>(f.size()) * rounds;
  state.counters["wall_ms"] = wall / (which == 0 ? rounds : 1);
  state.SetLabel(which == 0   ? "info per round"
                 : which == 1 ? "configuration"
                 : which == 2 ? "records"
                 : which == 3 ? "receipt, names of 20"
                              : "receipt, names of 120");
}

// The configuration read from cold, and a full set of fiscal data file
// records (E06, E07, E08, E10, E11, E17 over 15 totals, E18 over 15 forms)
// into a file: wall time, frames and their wire time at 9600 baud.
void BM_ConfigurationAndRecords(benchmark::State& state) {
  const bool records = state.range(0) != 0;
  sim::Printer printer;
  printer.open_sim_port("sim:vrtbench");
  info_printer(printer);
  printer.set_text("NumeroSerieMFD", "MFD0001");
  printer.set_text("SimboloMoeda", "R$");
  printer.set_time("Hora", 10, 11, 12);
  printer.set_date("Data", 17, 12, 2026);
  printer.set_integer("CRZRestantes", 9000);
  printer.set_integer("CFD", 1);
  printer.set_integer("EstadoFiscal", 2);
  printer.set_money("TotalDiaTroco", 10000);
  for (int k = 1; k <= 15; ++k) {
    char sub[16];
    std::snprintf(sub, sizeof sub, "[%02d]", k);
    printer.set_non_fiscal(k, "TOTAL");
    printer.set_payment_form(k, "FORMA");
    printer.set_money(std::string("TotalDiaNaoFiscal") + sub, 10000);
    printer.set_money(std::string("TotalDiaMeioPagamento") + sub, 10000);
  }
  printer.start();
  setenv("VORNPLAT_COM7", "sim:vrtbench", 1);
  *ECFIF_aponta_porta_serial() = 7;
  fpvrt::link().port_ready = false;
  char tmpl[] = "/tmp/vrt_bench_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string file = dir + "/COTEPE.TXT";
  double wall = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (records) {
      ECFIF_atocotepe ctx{nullptr, 0};
      ECFIF_atocotepe_inicia(&ctx, 1);
      for (const char* type : {"E06", "E07", "E08", "E10", "E11", "E17", "E18"}) {
        if (ECFIF_atocotepe_gera(&ctx, type, file.c_str(), 0) != 0) state.SkipWithError(type);
      }
      ECFIF_atocotepe_termina(&ctx);
    } else {
      ECFIF_cfg cfg;
      *ECFIF_aponta_versao_firmware() = 0;
      if (ECFIF_le_configuracao(&cfg) != 0) state.SkipWithError("configuration");
    }
    wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  const auto frames = printer.frames();
  std::size_t bytes = 0;
  for (const auto& f : frames) bytes += f.raw.size() + f.answer.size();
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["wall_ms"] = wall;
  state.counters["wire_ms"] = static_cast<double>(bytes) * 10.0 / 9600.0 * 1e3;
  auto& keep = records ? g_record_frames : g_config_frames;
  keep.clear();
  for (const auto& f : frames) keep.push_back(f.raw);
  fpvrt::libera_buffers();
  SERIALPORT_encerra_serial();
  printer.stop();
  unsetenv("VORNPLAT_COM7");
  std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}
BENCHMARK(BM_ConfigurationAndRecords)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A receipt of 100 items (names of 20 or 120 characters), a payment and the
// closing through the driver against the simulator: wall time, frames and
// allocations per item after a warm-up receipt, and the wire time of its
// bytes at 9600 baud. The second argument paces the simulated port at one
// byte a millisecond: the driver's time outside the line is then the wall
// time less the paced bytes' time.
void BM_Receipt(benchmark::State& state) {
  const int name_length = static_cast<int>(state.range(0));
  const bool paced = state.range(1) != 0;
  sim::Printer printer;
  printer.open_sim_port("sim:vrtbench");
  printer.set_model(14);
  printer.set_indicator("DiaAberto", true);
  printer.start();
  if (paced) {
    printer.sim_port()->set_slow(1);
    vorn::plat::testing::pace(*printer.sim_port(), true);
  }
  setenv("VORNPLAT_COM7", "sim:vrtbench", 1);
  *ECFIF_aponta_porta_serial() = 7;
  fpvrt::link().port_ready = false;
  fpvrt::ajustes().modelo = 14;
  fpvrt::ajustes().colunas = 48;
  const std::string name(static_cast<std::size_t>(name_length), 'N');
  constexpr int kItems = 100;
  auto receipt = [&](int items) {
    bool ok = ECFIF_inicio_venda() == 0;
    for (int k = 0; k < items && ok; ++k) {
      ok = FPVRT_registra_item(std::to_string(k + 1).c_str(), name.c_str(), "1000", "UN", "199",
                               "T1") == 0;
    }
    char total[16];
    std::snprintf(total, sizeof total, "%d", items * 199);
    ok = ok && ECFIF_forma_de_pagamento(1, total, "", "") == 0;
    ok = ok && ECFIF_fim_venda() == 0;
    return ok;
  };
  if (!receipt(2)) state.SkipWithError("warm-up receipt");
  printer.clear_journal();
  double wall = 0;
  int allocations = 0;
  for (auto _ : state) {
    vorn::plat::testing::fail_allocation(0);
    const auto t0 = Clock::now();
    if (!receipt(kItems)) state.SkipWithError("receipt");
    wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    allocations = vorn::plat::testing::allocation_count();
  }
  const auto frames = printer.frames();
  std::size_t bytes = 0, sent = 0;
  for (const auto& f : frames) {
    bytes += f.raw.size() + f.answer.size();
    sent += f.raw.size();
  }
  if (!paced) {
    auto& keep = g_receipt_frames[name_length > 20 ? 1 : 0];
    keep.clear();
    for (const auto& f : frames) keep.push_back(f.raw);
  }
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["wall_ms"] = wall;
  state.counters["ms_per_item"] = wall / kItems;
  state.counters["allocs_per_item"] = static_cast<double>(allocations) / kItems;
  state.counters["wire_ms"] = static_cast<double>(bytes) * 10.0 / 9600.0 * 1e3;
  if (paced) {
    // The port's bytes reach the printer at one a millisecond; its answers
    // come at once.
    const double line_ms = static_cast<double>(sent);
    state.counters["line_ms"] = line_ms;
    state.counters["outside_line_pct"] = wall > line_ms ? (wall - line_ms) / wall * 100.0 : 0.0;
  }
  fpvrt::libera_buffers();
  SERIALPORT_encerra_serial();
  if (paced) vorn::plat::testing::pace(*printer.sim_port(), false);
  printer.stop();
  unsetenv("VORNPLAT_COM7");
}
BENCHMARK(BM_Receipt)
    ->Args({20, 0})
    ->Args({120, 0})
    ->Args({20, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_ReplayTermios)
    ->DenseRange(0, 4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void report_wait(benchmark::State& state, double wall, double cpu) {
  state.counters["cpu_pct"] = 100.0 * cpu / wall;
  state.counters["yields_per_s"] = static_cast<double>(g_yields) / wall;
  state.counters["wall_s"] = wall;
}

// The driver's 20-s wait for a CTS held low (the byte's deadline).
void BM_CtsLowIdle(benchmark::State& state) {
  sim::Printer printer;
  printer.open_sim_port("sim:vrtbench");
  printer.start();
  setenv("VORNPLAT_COM7", "sim:vrtbench", 1);
  *ECFIF_aponta_porta_serial() = 7;
  *FPCOMMON_aponta_pfunc_escalador() = count_yield;
  // The worker raises the idle lines once as it starts: CTS goes down after.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  printer.set_line(vorn::plat::serial::kCts, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (auto _ : state) {
    g_yields = 0;
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    const int r = fpvrt::exec_argum("AbreGaveta", nullptr);
    report_wait(state, std::chrono::duration<double>(Clock::now() - t0).count(),
                cpu_seconds() - c0);
    if (r != 37) state.SkipWithError("no time-out");
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  fpvrt::libera_buffers();
  SERIALPORT_encerra_serial();
  printer.stop();
  unsetenv("VORNPLAT_COM7");
}
BENCHMARK(BM_CtsLowIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The state reading retrying for 20 s of real time against a printer that
// keeps answering an unknown state, until it answers one it knows.
void BM_StateRetryIdle(benchmark::State& state) {
  sim::Printer printer;
  printer.open_sim_port("sim:vrtbench");
  printer.set_integer("EstadoFiscal", 2);
  printer.script_integer("EstadoFiscal", 3, 1000000);
  printer.start();
  setenv("VORNPLAT_COM7", "sim:vrtbench", 1);
  *ECFIF_aponta_porta_serial() = 7;
  fpvrt::link().port_ready = false;
  *FPCOMMON_aponta_pfunc_escalador() = count_yield;
  for (auto _ : state) {
    g_yields = 0;
    std::thread stop([&] {
      std::this_thread::sleep_for(std::chrono::seconds(20));
      printer.script_integer("EstadoFiscal", 3, 0);
    });
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    uint8_t s = 0;
    ECFIF_le_estado_do_ecf(&s);
    report_wait(state, std::chrono::duration<double>(Clock::now() - t0).count(),
                cpu_seconds() - c0);
    stop.join();
    if (s != 3) state.SkipWithError("no state");
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  fpvrt::libera_buffers();
  SERIALPORT_encerra_serial();
  printer.stop();
  unsetenv("VORNPLAT_COM7");
}
BENCHMARK(BM_StateRetryIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same length of waiting in poll() on a descriptor that never fires.
void BM_PollWait(benchmark::State& state) {
  int p[2];
  if (pipe(p) != 0) std::abort();
  for (auto _ : state) {
    g_yields = 0;
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::seconds(20);
    while (Clock::now() < end) {
      pollfd f{p[0], POLLIN, 0};
      ::poll(&f, 1, 10);
      count_yield();
    }
    report_wait(state, std::chrono::duration<double>(Clock::now() - t0).count(),
                cpu_seconds() - c0);
  }
  close(p[0]);
  close(p[1]);
}
BENCHMARK(BM_PollWait)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
