// fpdaruma against darumasim: the status exchange (GS 6) on the kit's
// simulated port and over RFC 2217 to darumasim in another process, beside
// minimal clients sending the same frame to darumasim over a pty and over
// raw TCP; a block transfer into a file (CPU per byte, plain and with a CR
// and check-byte pair every 100 bytes); the reading file appended line by
// line beside one open stream; and the CPU of a 30-s wait for DSR beside a
// poll() wait. On a line slowed to about 9600 baud: the configuration
// record from cold, every information index in mode 1 beside mode 0 (what
// the cache saves) and the last Z, each beside the wire time its journal
// implies (bytes x 10 / 9600), the printer's answers paced as well; a
// receipt of ten items beside it. fpbematech's command 19 on bemasim over a
// pty beside the status rows; socat copying the block bytes from a pty into
// a file and `cat >>` beside the reading file. A receipt of 100 items on the
// simulated port (frames and heap allocations per item), over RFC 2217 to
// darumasim in another process, and its frames replayed by a minimal
// client over a pty and over raw TCP.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpdaruma.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/dl.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/bematech.hpp"
#include "vorn/sim/daruma.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

namespace sim = vorn::sim::daruma;
using Clock = std::chrono::steady_clock;

// Heap allocations of the thread that measures (the sanitizer's hooks; -1
// per item without them).
thread_local bool t_counting = false;
std::atomic<long> g_allocs{0};
#if defined(__SANITIZE_ADDRESS__)
}  // namespace
// The sanitizer runtime's hook entry (its header is not installed here).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*,
                                                                  std::size_t),
                                                         void (*)(const volatile void*));
namespace {
void on_malloc(const volatile void*, std::size_t) {
  if (t_counting) ++g_allocs;
}
void on_free(const volatile void*) {}
const int g_hooks = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
constexpr bool kCountsAllocs = true;
#else
constexpr bool kCountsAllocs = false;
#endif

const std::string kStatusFrame = {0x1D, 0x06, 0x1B};
constexpr int kExchanges = 2000;

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void percentiles(benchmark::State& state, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  state.counters["p50_us"] = v[v.size() / 2];
  state.counters["p99_us"] = v[v.size() * 99 / 100];
}

std::string work_dir() {
  char tmpl[] = "/tmp/daruma_bench_XXXXXX";
  const char* d = mkdtemp(tmpl);
  if (!d || chdir(d) != 0) std::abort();
  return d;
}

void end_driver() {
  ECFIF_fim_protocolo();
  fpdr::st().port_configured = false;
  SERIALPORT_encerra_serial();
  unsetenv("VORNPLAT_COM5");
}

void driver_status(benchmark::State& state) {
  std::vector<double> took;
  for (auto _ : state) {
    for (int i = 0; i < kExchanges; ++i) {
      const auto t0 = Clock::now();
      if (FPDARUMA_exec_argum(6, 0, nullptr) != 0) {
        state.SkipWithError("status exchange failed");
        return;
      }
      took.push_back(us(Clock::now() - t0));
    }
  }
  percentiles(state, took);
}

void BM_DriverStatusSimPort(benchmark::State& state) {
  work_dir();
  sim::Printer printer;
  printer.open_sim_port("sim:daruma_bench");
  printer.start();
  setenv("VORNPLAT_COM5", "sim:daruma_bench", 1);
  *ECFIF_aponta_porta_serial() = 5;
  driver_status(state);
  end_driver();
  printer.stop();
}
BENCHMARK(BM_DriverStatusSimPort)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string darumasim_exe() { return vorn::testing::build_dir() + "/sim/darumasim"; }

void BM_DriverStatusRfc2217OtherProcess(benchmark::State& state) {
  work_dir();
  vorn::testing::PeerProcess p({darumasim_exe(), "--rfc2217", "0"}, true);
  const std::string url = p.read_line(10000);
  setenv("VORNPLAT_COM5", url.c_str(), 1);
  *ECFIF_aponta_porta_serial() = 5;
  driver_status(state);
  end_driver();
}
BENCHMARK(BM_DriverStatusRfc2217OtherProcess)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reads until the status reply (':' ... CR and its check byte) came;
// Telnet commands of the raw TCP form are skipped.
bool read_status(int fd, bool telnet) {
  std::string got;
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
    const std::string data = telnet ? vorn::testing::split_telnet(got).data : got;
    const auto colon = data.find(':');
    if (colon != std::string::npos && data.size() >= colon + 12) return true;
  }
  return false;
}

void raw_status(benchmark::State& state, int fd, bool telnet) {
  std::vector<double> took;
  for (auto _ : state) {
    for (int i = 0; i < kExchanges; ++i) {
      const auto t0 = Clock::now();
      if (::write(fd, kStatusFrame.data(), kStatusFrame.size()) != 3 || !read_status(fd, telnet)) {
        state.SkipWithError("raw exchange failed");
        return;
      }
      took.push_back(us(Clock::now() - t0));
    }
  }
  percentiles(state, took);
}

// darumasim on a pty or on a raw TCP port (no telnet), and `run(fd, telnet)`
// on the client end.
template <class Run>
void on_darumasim(benchmark::State& state, bool tcp, Run run) {
  const std::string dir = work_dir();
  vorn::testing::PeerProcess p(
      tcp ? std::vector<std::string>{darumasim_exe(), "--rfc2217", "0"}
          : std::vector<std::string>{darumasim_exe(), "--link", dir + "/COM1"},
      true);
  const std::string line = p.read_line(10000);
  int32_t port = -1;
  const std::size_t colon = line.rfind(':');
  if (tcp && colon != std::string::npos)
    vorn::plat::parse_i32(line.substr(colon + 1).c_str(), 1, 65535, &port);
  const int fd =
      tcp ? vorn::testing::connect_loopback(port) : vorn::testing::open_raw_terminal(dir + "/COM1");
  if (fd < 0) {
    state.SkipWithError(tcp ? "no connection" : "no pty");
    return;
  }
  run(fd, tcp);
  ::close(fd);
}

void BM_MinimalClientPty(benchmark::State& state) {
  on_darumasim(state, false, [&](int fd, bool telnet) { raw_status(state, fd, telnet); });
}
BENCHMARK(BM_MinimalClientPty)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MinimalClientRawTcp(benchmark::State& state) {
  on_darumasim(state, true, [&](int fd, bool telnet) { raw_status(state, fd, telnet); });
}
BENCHMARK(BM_MinimalClientRawTcp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// fpbematech (loaded as the host loads it) asking bemasim for its status,
// command 19, over a pty.
void BM_BematechCommand19Pty(benchmark::State& state) {
  const std::string dir = work_dir();
  vorn::sim::bematech::Printer bematech{7};
  bematech.set_fiscal(true);
  bematech.open_pty(dir + "/COM6");
  bematech.start();
  setenv("VORNPLAT_COM6", (dir + "/COM6").c_str(), 1);
  std::string error;
  vorn::plat::dl::Handle h = vorn::plat::dl::open("FPBEMATECH.DLL", &error);
  auto exec =
      h ? reinterpret_cast<int (*)(int)>(vorn::plat::dl::symbol(h, "ECFBMTC_exec")) : nullptr;
  if (!exec) {
    state.SkipWithError(error.c_str());
    return;
  }
  *ECFIF_aponta_porta_serial() = 6;
  exec(19);
  std::vector<double> took;
  for (auto _ : state) {
    for (int i = 0; i < kExchanges; ++i) {
      const auto t0 = Clock::now();
      if (exec(19) != 0) {
        state.SkipWithError("command 19 failed");
        return;
      }
      took.push_back(us(Clock::now() - t0));
    }
  }
  percentiles(state, took);
  reinterpret_cast<int (*)()>(vorn::plat::dl::symbol(h, "ECFIF_fim_protocolo"))();
  SERIALPORT_encerra_serial();
  unsetenv("VORNPLAT_COM6");
  *ECFIF_aponta_porta_serial() = 5;
  bematech.stop();
}
BENCHMARK(BM_BematechCommand19Pty)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double cpu_s(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The blocks of a transfer of `total` bytes, with a CR and matching XOR
// every 100 bytes when `pairs`, and the short last block.
std::vector<std::string> block_data(int total, bool pairs) {
  std::vector<std::string> blocks;
  for (int sent = 0; sent < total;) {
    std::string b;
    while (b.size() < 4000 && sent < total) {
      if (pairs && b.size() % 100 == 98) {
        b.push_back('\r');
        b.push_back(static_cast<char>(sim::xor_of(b.substr(0, b.size() - 1)) ^ '\r'));
      } else {
        b.push_back(static_cast<char>('A' + sent % 26));
      }
      ++sent;
    }
    blocks.push_back(b);
  }
  blocks.push_back("FIM");
  return blocks;
}

// range(0): total bytes; range(1): a CR and matching XOR every 100 bytes.
void BM_BlockTransferToFile(benchmark::State& state) {
  const std::string dir = work_dir();
  sim::Printer printer;
  printer.open_sim_port("sim:daruma_blocks");
  printer.start();
  setenv("VORNPLAT_COM5", "sim:daruma_blocks", 1);
  *ECFIF_aponta_porta_serial() = 5;
  const int total = static_cast<int>(state.range(0));
  printer.set_blocks(block_data(total, state.range(1) != 0));
  for (auto _ : state) {
    const double c0 = cpu_s(RUSAGE_THREAD);
    if (fpdr::executa_em_blocos('R', 201, "0071010126010126", 7, (dir + "/mfd.bin").c_str(),
                                nullptr, nullptr) != 0) {
      state.SkipWithError("transfer failed");
      break;
    }
    state.counters["cpu_ns_per_byte"] = (cpu_s(RUSAGE_THREAD) - c0) * 1e9 / total;
  }
  end_driver();
  printer.stop();
}
BENCHMARK(BM_BlockTransferToFile)
    ->Args({1 << 20, 0})
    ->Args({100000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// socat copying the same bytes from a pty into a file: its CPU per byte
// (getrusage of the children) and the wall time.
void BM_SocatPtyToFile(benchmark::State& state) {
  const std::string dir = work_dir();
  std::string bytes;
  for (const std::string& b : block_data(static_cast<int>(state.range(0)), state.range(1) != 0))
    bytes += b;
  for (auto _ : state) {
    const double c0 = cpu_s(RUSAGE_CHILDREN);
    const auto t0 = Clock::now();
    vorn::testing::PeerProcess p({"/usr/bin/socat", "-u",
                                  "PTY,link=" + dir + "/socatpty,raw,echo=0",
                                  "CREATE:" + dir + "/socat.bin"});
    int fd = -1;
    for (int i = 0; i < 500 && fd < 0; ++i) {
      fd = vorn::testing::open_raw_terminal(dir + "/socatpty");
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) {
      state.SkipWithError("no socat pty");
      return;
    }
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (n > 0) at += static_cast<std::size_t>(n);
    }
    // Done once the file holds every byte; then socat is stopped (and
    // reaped, so its CPU counts among the children's).
    const std::string out = dir + "/socat.bin";
    struct stat st {};
    while (Clock::now() - t0 < std::chrono::seconds(60) &&
           (::stat(out.c_str(), &st) != 0 || static_cast<std::size_t>(st.st_size) < bytes.size()))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.counters["wall_ms"] =
        std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ::close(fd);
    p.stop();
    state.counters["cpu_ns_per_byte"] =
        (cpu_s(RUSAGE_CHILDREN) - c0) * 1e9 / static_cast<double>(bytes.size());
    state.counters["file_bytes"] =
        static_cast<double>(vorn::testing::read_file(dir + "/socat.bin").size());
  }
}
BENCHMARK(BM_SocatPtyToFile)
    ->Args({1 << 20, 0})
    ->Args({100000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reading file: the driver's X reading of 20 000 lines (the file open
// for the reply), the same lines with an open and close per line, and one
// plain stream.
void BM_ReadingFileLines(benchmark::State& state) {
  work_dir();
  const std::string line = "LINHA DE LEITURA X COM SEUS 40 CARACTERES\n";
  fpdr::State& s = fpdr::st();
  sim::Printer printer;
  if (state.range(0) == 0) {
    printer.open_sim_port("sim:daruma_lines");
    printer.start();
    setenv("VORNPLAT_COM5", "sim:daruma_lines", 1);
    *ECFIF_aponta_porta_serial() = 5;
    printer.set_reading_lines(std::vector<std::string>(20000, line.substr(0, line.size() - 1)));
  }
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (state.range(0) == 0) {
      if (FPDARUMA_exec_argum('F', 235, "1") != 0) state.SkipWithError("the reading failed");
    } else if (state.range(0) == 1) {
      s.options = fpdr::kOptReadingFile;
      s.reading_file = "ARQ_LX.TXT";
      for (int i = 0; i < 20000; ++i) {
        fpdr::grava_linha_leitura(reinterpret_cast<const unsigned char*>(line.data()),
                                  static_cast<int>(line.size()));
      }
      s.options = 0;
    } else if (state.range(0) == 2) {
      std::FILE* f = std::fopen("ARQ_LX_STREAM.TXT", "a");
      for (int i = 0; i < 20000; ++i) std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    } else {
      std::FILE* f = ::popen("cat >> ARQ_LX_CAT.TXT", "w");
      for (int i = 0; i < 20000; ++i) std::fwrite(line.data(), 1, line.size(), f);
      ::pclose(f);
    }
    state.counters["ms"] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  if (state.range(0) == 0) {
    state.counters["file_bytes"] =
        static_cast<double>(vorn::testing::read_file("ARQ_LX.TXT").size());
    end_driver();
    printer.stop();
  }
  const char* labels[] = {"driver, one open per reply", "open per line", "one stream",
                          "cat >> through a pipe"};
  state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_ReadingFileLines)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::atomic<int> g_yields{0};

// The driver's 30-s wait for a DSR that never rises, beside poll() waiting
// as long; CPU of each thread, and the host's yield hook per second.
void BM_IdleDsrWait(benchmark::State& state) {
  work_dir();
  sim::Printer printer;
  printer.open_sim_port("sim:daruma_idle");
  printer.start();
  setenv("VORNPLAT_COM5", "sim:daruma_idle", 1);
  *ECFIF_aponta_porta_serial() = 5;
  // One exchange first: the line is open and set up as for any command.
  if (FPDARUMA_exec_argum(6, 0, nullptr) != 0) state.SkipWithError("no status exchange");
  printer.set_line(vorn::plat::serial::kDsr, false);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  *FPCOMMON_aponta_pfunc_escalador() = [] { ++g_yields; };
  for (auto _ : state) {
    double poll_cpu = 0;
    std::thread other([&] {
      const double c0 = cpu_s(RUSAGE_THREAD);
      ::poll(nullptr, 0, 30000);
      poll_cpu = cpu_s(RUSAGE_THREAD) - c0;
    });
    g_yields = 0;
    const double c0 = cpu_s(RUSAGE_THREAD);
    const auto t0 = Clock::now();
    fpdr::espera_dsr();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["driver_cpu_ms"] = (cpu_s(RUSAGE_THREAD) - c0) * 1e3;
    state.counters["yields_per_s"] = g_yields / secs;
    other.join();
    state.counters["poll_cpu_ms"] = poll_cpu * 1e3;
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  end_driver();
  printer.stop();
}
BENCHMARK(BM_IdleDsrWait)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A printer on a line of about 9600 baud (1 ms a byte), DSR up.
struct SlowLine {
  sim::Printer printer;
  explicit SlowLine(const char* name) {
    work_dir();
    printer.open_sim_port(name);
    printer.sim_port()->set_slow(1);
    printer.set_reply_pace_ms(1);
    printer.start();
    setenv("VORNPLAT_COM5", name, 1);
    *ECFIF_aponta_porta_serial() = 5;
  }
  ~SlowLine() {
    end_driver();
    printer.stop();
  }
  // Frames and bytes both ways since the journal was cleared. Both
  // directions are paced, 1 ms a byte (the first byte of each answer goes at
  // once); the time outside the line is the wall time less that pacing, set
  // against the wire time of every byte at 9600 baud.
  void wire(benchmark::State& state, double wall_s, const char* prefix) const {
    long bytes = 0;
    long sent = 0;
    long paced = 0;
    int frames = 0;
    for (const auto& f : printer.frames()) {
      bytes += static_cast<long>(f.raw.size() + f.answer.size());
      sent += static_cast<long>(f.raw.size());
      paced += static_cast<long>(f.raw.size() + (f.answer.empty() ? 0 : f.answer.size() - 1));
      ++frames;
    }
    const double wire_s = static_cast<double>(bytes) * 10 / 9600;
    const double outside_s = wall_s - static_cast<double>(paced) * 1e-3;
    const std::string p = prefix;
    state.counters[p + "frames"] = frames;
    state.counters[p + "bytes"] = static_cast<double>(bytes);
    state.counters[p + "sent"] = static_cast<double>(sent);
    state.counters[p + "wall_ms"] = wall_s * 1e3;
    state.counters[p + "wire_ms"] = wire_s * 1e3;
    state.counters[p + "outside_ms"] = outside_s * 1e3;
    state.counters[p + "outside_pct_of_wire"] = wire_s > 0 ? 100 * outside_s / wire_s : 0;
  }
};

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ConfigurationFromCold(benchmark::State& state) {
  SlowLine line("sim:daruma_cfg");
  line.printer.set_model("FS2100T");
  // The first run also opens and sets up the line.
  bool first = true;
  for (auto _ : state) {
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    *ECFIF_aponta_versao_firmware() = 0;
    line.printer.clear_journal();
    const auto t0 = Clock::now();
    if (ECFIF_pega_configuracao() != 0) {
      state.SkipWithError("configuration failed");
      return;
    }
    line.wire(state, seconds_since(t0), first ? "opening_" : "");
    first = false;
  }
}
BENCHMARK(BM_ConfigurationFromCold)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InformationModeOneBesideZero(benchmark::State& state) {
  SlowLine line("sim:daruma_info");
  static const int indexes[] = {1,  2,  3,  20, 21,  22,  30,  31,  32,  33,  34,  38,  40, 41, 42,
                                43, 44, 45, 46, 47,  48,  49,  51,  52,  53,  54,  55,  56, 57, 58,
                                59, 63, 64, 70, 100, 110, 120, 200, 205, 250, 300, 330, 360};
  for (auto _ : state) {
    for (int mode : {1, 0}) {
      fpdr::free_info_cache();
      line.printer.clear_journal();
      const auto t0 = Clock::now();
      for (int index : indexes) {
        char text[96];
        const int r = ECFIF_le_info_modo(text, index, mode);
        if (r != 0 && r != 15) {
          state.SkipWithError("information failed");
          return;
        }
      }
      line.wire(state, seconds_since(t0), mode == 1 ? "mode1_" : "mode0_");
    }
  }
}
BENCHMARK(BM_InformationModeOneBesideZero)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LastZ(benchmark::State& state) {
  SlowLine line("sim:daruma_rz");
  ECFIF_rz rz;
  for (auto _ : state) {
    line.printer.clear_journal();
    const auto t0 = Clock::now();
    if (ECFIF_le_rz(&rz, 0) != 0) {
      state.SkipWithError("last Z failed");
      return;
    }
    line.wire(state, seconds_since(t0), "");
  }
}
BENCHMARK(BM_LastZ)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A receipt of n items, its payment and its closing through the driver.
bool driver_receipt(int items) {
  bool ok = ECFIF_inicio_venda() == 0;
  for (int i = 0; ok && i < items; ++i) {
    ok = FPDARUMA_registra_item("7891234567890", "ARROZ TIPO 1 PACOTE 5 KG", "1000", "UN", "2390",
                                "1") == 0;
  }
  char total[24];
  std::snprintf(total, sizeof total, "%d", items * 2390);
  return ok && FPDARUMA_pagamento(1, total, nullptr, nullptr) == 0 && ECFIF_fim_venda() == 0;
}

// A receipt of ten items, a payment and the closing on the same line.
void BM_ReceiptOfTenItems(benchmark::State& state) {
  SlowLine line("sim:daruma_receipt");
  fpdr::cfg().modelo = 1;
  fpdr::cfg().colunas = 48;
  for (auto _ : state) {
    line.printer.clear_journal();
    const auto t0 = Clock::now();
    if (!driver_receipt(10)) {
      state.SkipWithError("receipt failed");
      return;
    }
    line.wire(state, seconds_since(t0), "");
  }
}
BENCHMARK(BM_ReceiptOfTenItems)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frames of the last measured receipt and the size of each answer, for
// the replays.
struct Recorded {
  std::string frame;
  std::size_t answer = 0;
};
std::vector<Recorded> g_receipt_frames;

void receipt_config() {
  fpdr::cfg().modelo = 1;
  fpdr::cfg().colunas = 48;
}

// A receipt of range(0) items through the driver on the simulated port: the
// wall time beside the wire time at 9600 baud, the frames and the heap
// allocations per item after a first receipt has warmed the driver up.
void BM_ReceiptSimPort(benchmark::State& state) {
  work_dir();
  sim::Printer printer;
  printer.open_sim_port("sim:daruma_receipt100");
  printer.start();
  setenv("VORNPLAT_COM5", "sim:daruma_receipt100", 1);
  *ECFIF_aponta_porta_serial() = 5;
  receipt_config();
  const int items = static_cast<int>(state.range(0));
  if (!driver_receipt(items)) state.SkipWithError("warm-up receipt failed");
  for (auto _ : state) {
    printer.clear_journal();
    g_allocs = 0;
    t_counting = true;
    const auto t0 = Clock::now();
    const bool ok = driver_receipt(items);
    const double wall = seconds_since(t0);
    t_counting = false;
    if (!ok) {
      state.SkipWithError("receipt failed");
      break;
    }
    long bytes = 0;
    g_receipt_frames.clear();
    for (const auto& f : printer.frames()) {
      bytes += static_cast<long>(f.raw.size() + f.answer.size());
      g_receipt_frames.push_back({f.raw, f.answer.size()});
    }
    const double wire = static_cast<double>(bytes) * 10 / 9600;
    state.counters["wall_ms"] = wall * 1e3;
    state.counters["wire_ms"] = wire * 1e3;
    state.counters["wall_pct_of_wire"] = 100 * wall / wire;
    state.counters["frames"] = static_cast<double>(g_receipt_frames.size());
    state.counters["frames_per_item"] = static_cast<double>(g_receipt_frames.size()) / items;
    state.counters["allocs_per_item"] =
        kCountsAllocs ? static_cast<double>(g_allocs.load()) / items : -1;
  }
  end_driver();
  printer.stop();
}
BENCHMARK(BM_ReceiptSimPort)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same receipt over RFC 2217 to darumasim in another process.
void BM_ReceiptRfc2217OtherProcess(benchmark::State& state) {
  work_dir();
  vorn::testing::PeerProcess p({darumasim_exe(), "--rfc2217", "0"}, true);
  const std::string url = p.read_line(10000);
  setenv("VORNPLAT_COM5", url.c_str(), 1);
  *ECFIF_aponta_porta_serial() = 5;
  receipt_config();
  const int items = static_cast<int>(state.range(0));
  if (!driver_receipt(items)) state.SkipWithError("warm-up receipt failed");
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!driver_receipt(items)) {
      state.SkipWithError("receipt failed");
      break;
    }
    state.counters["wall_ms"] = seconds_since(t0) * 1e3;
  }
  end_driver();
}
BENCHMARK(BM_ReceiptRfc2217OtherProcess)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reads until `n` data bytes came (Telnet commands and doubled 0xFF of the
// raw TCP form taken out).
bool read_answer(int fd, std::size_t n, bool telnet) {
  std::string got;
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end) {
    const std::string data = telnet ? vorn::testing::split_telnet(got).data : got;
    if (data.size() >= n) return true;
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, 100) <= 0) continue;
    char buf[512];
    const ssize_t k = ::read(fd, buf, sizeof buf);
    if (k <= 0) return false;
    got.append(buf, static_cast<std::size_t>(k));
  }
  return false;
}

// The recorded frames of the receipt written by a minimal client, each
// answer read whole before the next frame: the raw round trips.
void replay_receipt(benchmark::State& state, int fd, bool telnet) {
  if (g_receipt_frames.empty()) {
    state.SkipWithError("no recorded receipt");
    return;
  }
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (const Recorded& r : g_receipt_frames) {
      std::string out;
      for (char c : r.frame) {
        out.push_back(c);
        if (telnet && c == '\xff') out.push_back(c);  // IAC doubled in Telnet data
      }
      if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size()) ||
          !read_answer(fd, r.answer, telnet)) {
        state.SkipWithError("replay failed");
        return;
      }
    }
    state.counters["wall_ms"] = seconds_since(t0) * 1e3;
    state.counters["frames"] = static_cast<double>(g_receipt_frames.size());
  }
}

void BM_ReceiptReplayPty(benchmark::State& state) {
  on_darumasim(state, false, [&](int fd, bool telnet) { replay_receipt(state, fd, telnet); });
}
BENCHMARK(BM_ReceiptReplayPty)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReceiptReplayRawTcp(benchmark::State& state) {
  on_darumasim(state, true, [&](int fd, bool telnet) { replay_receipt(state, fd, telnet); });
}
BENCHMARK(BM_ReceiptReplayRawTcp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
