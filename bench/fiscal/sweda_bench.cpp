// fpsweda against the Sweda printer simulator: command 23's exchange in
// process on the simulated port, through libfpsweda.so loaded by its
// Windows name with swedasim in another process over RFC 2217, beside a
// minimal termios client on swedasim's pseudo-terminal and the wire time at
// 9600 baud with two stop bits; a 640-character frame paced and with a 5-ms
// pause after each byte, beside their arithmetic minimum; and the idle CPU
// of a reply wait stretched by a low DSR beside a poll() wait as long. The
// configuration read from cold (wall time and frames) in process and over
// RFC 2217, beside the same frames replayed by the termios client, and the
// firmware tests once the configuration is kept.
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
#include <cstdio>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "driver.hpp"
#include "vorn/plat/dl.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/sweda.hpp"

extern char** environ;

namespace {

namespace sim = vorn::sim::sweda;
namespace dev = vorn::sim::dev;
using Clock = std::chrono::steady_clock;

constexpr int kExchanges = 2000;
const std::string kFrame23 = "\x1B.23}";
constexpr std::size_t kAnswer23 = 18;  // '.', 16 characters, '}'
constexpr double kBitsPerByte = 11;    // start, 8 data, two stop bits

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);  // the driver's own thread: the simulator runs beside it
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

long g_yields = 0;
void count_yield() { ++g_yields; }

void percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["wire_us"] =
      static_cast<double>(kFrame23.size() + kAnswer23) * kBitsPerByte / 9600.0 * 1e6;
}

// swedasim in another process; its first line is the slave path or URL.
struct Child {
  pid_t pid = -1;
  std::string first_line;
  explicit Child(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return;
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
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
};

// The printer in process on its simulated port as COM4.
struct InProcess {
  sim::Printer printer;
  InProcess() {
    printer.open_sim_port("sim:swedabench");
    printer.start();
    setenv("VORNPLAT_COM4", "sim:swedabench", 1);
    *ECFIF_aponta_porta_serial() = 4;
    fpsw::cells() = fpsw::Cells{};
  }
  ~InProcess() {
    fpsw::desconfigura_serial();
    SERIALPORT_encerra_serial();
    printer.stop();
    unsetenv("VORNPLAT_COM4");
  }
};

void BM_Command23SimPort(benchmark::State& state) {
  InProcess p;
  std::vector<double> us;
  for (auto _ : state) {
    for (int i = 0; i < kExchanges; ++i) {
      const auto t0 = Clock::now();
      if (ECFSW_exec(23) != 0) state.SkipWithError("exchange failed");
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  percentiles(state, us);
}
BENCHMARK(BM_Command23SimPort)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// libfpsweda.so by its Windows name, swedasim in another process.
void BM_Command23Rfc2217(benchmark::State& state) {
  Child child({VORN_SWEDASIM, "--rfc2217", "0"});
  if (child.first_line.rfind("rfc2217://", 0) != 0) {
    state.SkipWithError("swedasim did not start");
    return;
  }
  setenv("VORNPLAT_COM2", child.first_line.c_str(), 1);
  *ECFIF_aponta_porta_serial() = 2;
  std::string error;
  vorn::plat::dl::Handle h = vorn::plat::dl::open("FPSWEDA.DLL", &error);
  auto exec = h ? reinterpret_cast<int (*)(int)>(vorn::plat::dl::symbol(h, "ECFSW_exec")) : nullptr;
  if (!exec) {
    state.SkipWithError(("FPSWEDA.DLL: " + error).c_str());
    return;
  }
  std::vector<double> us;
  for (auto _ : state) {
    for (int i = 0; i < kExchanges; ++i) {
      const auto t0 = Clock::now();
      if (exec(23) != 0) state.SkipWithError("exchange failed");
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  percentiles(state, us);
  SERIALPORT_encerra_serial();
  unsetenv("VORNPLAT_COM2");
  // Unloaded, so the next case loads a driver whose port is not yet set up.
  vorn::plat::dl::close(h);
}
BENCHMARK(BM_Command23Rfc2217)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame written raw to swedasim's pseudo-terminal, the answer read
// up to its '}' with poll().
void BM_TermiosClient(benchmark::State& state) {
  const std::string link = "/tmp/swedabench-" + std::to_string(getpid());
  Child child({VORN_SWEDASIM, "--link", link});
  const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) {
    state.SkipWithError("no pty");
    return;
  }
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_cflag |= CSTOPB;
  tcsetattr(fd, TCSANOW, &t);
  std::vector<double> us;
  for (auto _ : state) {
    for (int i = 0; i < kExchanges; ++i) {
      const auto t0 = Clock::now();
      if (write(fd, kFrame23.data(), kFrame23.size()) != static_cast<ssize_t>(kFrame23.size())) {
        state.SkipWithError("write failed");
      }
      char buf[64];
      bool done = false;
      while (!done) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) {
          state.SkipWithError("no answer");
          break;
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        done = n > 0 && std::find(buf, buf + n, '}') != buf + n;
      }
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  percentiles(state, us);
  close(fd);
}
BENCHMARK(BM_TermiosClient)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 640-character frame: arg 0 paced (16 pieces, 15 pauses of 21 ms), arg 1
// with 5 ms after each of its 645 bytes. min_ms is the pauses alone.
void BM_LongFrame(benchmark::State& state) {
  InProcess p;
  const bool delayed = state.range(0) == 1;
  if (delayed) {
    *ECFSW_aponta_delay_entre_bytes() = 5;
  } else {
    *ECFSW_aponta_flags() = fpsw::kFlagPaced;
  }
  const std::string data(640, 'x');
  for (auto _ : state) {
    if (fpsw::executa_comando(10, data.c_str()) != 0) state.SkipWithError("exchange failed");
  }
  state.counters["min_ms"] = delayed ? 645 * 5.0 : 15 * 21.0;
}
BENCHMARK(BM_LongFrame)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A reply wait of the given seconds stretched by a low DSR (T = 2, then the
// answer): CPU and the yield hook's calls a second.
void BM_IdleReplyWait(benchmark::State& state) {
  InProcess p;
  const int seconds = static_cast<int>(state.range(0));
  *ECFSW_aponta_timeout() = 2;
  *FPCOMMON_aponta_pfunc_escalador() = count_yield;
  fpsw::configura_serial();
  for (auto _ : state) {
    p.printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
    const std::size_t frames = p.printer.exchanges().size() + 1;
    g_yields = 0;
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    // The frame out, then DSR down for the seconds, then the answer.
    std::thread peer([&] {
      p.printer.wait_frames(frames, 5000);
      p.printer.set_line(vorn::plat::serial::kDsr, false);
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      p.printer.sim_port()->send(".+0}");
      p.printer.set_line(vorn::plat::serial::kDsr, true);
    });
    const int r = fpsw::executa_comando(5, nullptr);
    peer.join();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (r != 0) state.SkipWithError("wait failed");
    state.counters["cpu_pct"] = (cpu_seconds() - c0) / wall * 100;
    state.counters["yields_per_s"] = g_yields / wall;
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
}
BENCHMARK(BM_IdleReplyWait)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

constexpr int kConfigReads = 50;

// The frames one configuration read sends, as the simulator saw them.
std::vector<std::string> g_config_frames;

void config_percentiles(benchmark::State& state, std::vector<double>& us, double frames) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_ms"] = us[us.size() / 2] / 1000;
  state.counters["p99_ms"] = us[us.size() * 99 / 100] / 1000;
  state.counters["frames"] = frames;
}

// From cold: the firmware cell and the record cleared before each read.
void BM_ConfigurationSimPort(benchmark::State& state) {
  InProcess p;
  std::vector<double> us;
  std::size_t frames = 0;
  for (auto _ : state) {
    for (int i = 0; i < kConfigReads; ++i) {
      p.printer.clear_journal();
      *ECFIF_aponta_versao_firmware() = 0;
      ECFIF_cfg cfg;
      const auto t0 = Clock::now();
      if (ECFIF_le_configuracao(&cfg) != 0) state.SkipWithError("read failed");
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      frames = p.printer.frames().size();
    }
  }
  g_config_frames.clear();
  for (const auto& f : p.printer.frames()) g_config_frames.push_back(f.raw);
  config_percentiles(state, us, static_cast<double>(frames));
}
BENCHMARK(BM_ConfigurationSimPort)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConfigurationRfc2217(benchmark::State& state) {
  Child child({VORN_SWEDASIM, "--rfc2217", "0"});
  if (child.first_line.rfind("rfc2217://", 0) != 0) {
    state.SkipWithError("swedasim did not start");
    return;
  }
  setenv("VORNPLAT_COM2", child.first_line.c_str(), 1);
  *ECFIF_aponta_porta_serial() = 2;
  std::string error;
  vorn::plat::dl::Handle h = vorn::plat::dl::open("FPSWEDA.DLL", &error);
  auto read =
      h ? reinterpret_cast<int (*)(ECFIF_cfg*)>(vorn::plat::dl::symbol(h, "ECFIF_le_configuracao"))
        : nullptr;
  if (!read) {
    state.SkipWithError(("FPSWEDA.DLL: " + error).c_str());
    return;
  }
  std::vector<double> us;
  for (auto _ : state) {
    for (int i = 0; i < kConfigReads; ++i) {
      *ECFIF_aponta_versao_firmware() = 0;
      ECFIF_cfg cfg;
      const auto t0 = Clock::now();
      if (read(&cfg) != 0) state.SkipWithError("read failed");
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  config_percentiles(state, us, static_cast<double>(g_config_frames.size()));
  SERIALPORT_encerra_serial();
  unsetenv("VORNPLAT_COM2");
  vorn::plat::dl::close(h);
}
BENCHMARK(BM_ConfigurationRfc2217)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames written raw to swedasim's pseudo-terminal, each answer
// read up to its '}'.
void BM_ConfigurationTermios(benchmark::State& state) {
  if (g_config_frames.empty()) {
    state.SkipWithError("no frames recorded");
    return;
  }
  const std::string link = "/tmp/swedabench-cfg-" + std::to_string(getpid());
  Child child({VORN_SWEDASIM, "--link", link});
  const int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) {
    state.SkipWithError("no pty");
    return;
  }
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_cflag |= CSTOPB;
  tcsetattr(fd, TCSANOW, &t);
  std::vector<double> us;
  for (auto _ : state) {
    for (int i = 0; i < kConfigReads; ++i) {
      const auto t0 = Clock::now();
      for (const std::string& frame : g_config_frames) {
        if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
          state.SkipWithError("write failed");
        }
        char buf[256];
        bool done = false;
        while (!done) {
          pollfd p{fd, POLLIN, 0};
          if (poll(&p, 1, 2000) <= 0) {
            state.SkipWithError("no answer");
            break;
          }
          const ssize_t n = ::read(fd, buf, sizeof buf);
          done = n > 0 && std::find(buf, buf + n, '}') != buf + n;
        }
      }
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  config_percentiles(state, us, static_cast<double>(g_config_frames.size()));
  close(fd);
}
BENCHMARK(BM_ConfigurationTermios)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The firmware tests with the configuration kept: no frame, time a call.
void BM_FirmwareTestsCached(benchmark::State& state) {
  InProcess p;
  *ECFIF_aponta_versao_firmware() = 0;
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  if (ECFIF_pega_configuracao() != 0) state.SkipWithError("read failed");
  p.printer.clear_journal();
  long calls = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ECFSW_eh_versao_1_15() + ECFSW_versao_a_partir_de(0x110) +
                             ECFSW_versao_1_0());
    calls += 3;
  }
  state.counters["frames"] = static_cast<double>(p.printer.frames().size());
  state.counters["calls"] = static_cast<double>(calls);
  std::remove("SWECOOIN.TXT");
}
BENCHMARK(BM_FirmwareTestsCached)->Unit(benchmark::kNanosecond);

void BM_PollWait(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    poll(nullptr, 0, seconds * 1000);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["cpu_pct"] = (cpu_seconds() - c0) / wall * 100;
  }
}
BENCHMARK(BM_PollWait)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
