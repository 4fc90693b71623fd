// fpepson and fpbematech loaded by their Windows names through the
// platform's loader, as a host loads them, each on its own COM number and
// simulator: the status query's latency (p50, p99) beside Bematech's
// command 19 and beside a minimal termios client sending the same Epson
// frame; and the idle CPU of a wait for a silent printer beside poll().
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "vorn/ecfif.h"
#include "vorn/plat/dl.hpp"
#include "vorn/sim/bematech.hpp"
#include "vorn/sim/epson.hpp"

namespace {

namespace dl = vorn::plat::dl;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

long g_yields = 0;
void count_yield() { ++g_yields; }

// The working folder and the three simulators, for the whole run.
struct World {
  std::string dir;
  vorn::sim::epson::Printer epson, raw_epson;
  vorn::sim::bematech::Printer bematech{7};
  dl::Handle fpepson = nullptr, fpbematech = nullptr;
  World() {
    char tmpl[] = "/tmp/epson_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    if (chdir(dir.c_str()) != 0) std::abort();
    epson.open_pty(dir + "/COM5");
    bematech.open_pty(dir + "/COM6");
    raw_epson.open_pty(dir + "/COM7");
    epson.start();
    bematech.start();
    raw_epson.start();
    setenv("VORNPLAT_COM5", (dir + "/COM5").c_str(), 1);
    setenv("VORNPLAT_COM6", (dir + "/COM6").c_str(), 1);
    std::string error;
    fpepson = dl::open("FPEPSON.DLL", &error);
    if (!fpepson) std::fprintf(stderr, "%s\n", error.c_str());
    fpbematech = dl::open("FPBEMATECH.DLL", &error);
    if (!fpbematech) std::fprintf(stderr, "%s\n", error.c_str());
  }
  template <typename F>
  F fn(dl::Handle h, const char* name) {
    return reinterpret_cast<F>(dl::symbol(h, name));
  }
};

World& world() {
  static World* w = new World;  // lives to the end of the run
  return *w;
}

void report_latency(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

template <typename Exchange>
void measure(benchmark::State& state, Exchange exchange) {
  std::vector<double> us;
  for (auto _ : state) {
    us.clear();
    for (int i = 0; i < 2000; ++i) {
      const auto t0 = Clock::now();
      if (!exchange()) {
        state.SkipWithError("exchange failed");
        return;
      }
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  report_latency(state, us);
}

void BM_EpsonStatusQuery(benchmark::State& state) {
  World& w = world();
  auto exec = w.fn<int (*)(int, int)>(w.fpepson, "FPEPSON_exec_argum");
  if (!exec) return state.SkipWithError("no fpepson");
  *ECFIF_aponta_porta_serial() = 5;
  exec(0x0001, 0);  // the port set up
  measure(state, [&] { return exec(0x0001, 0) == 0; });
}
BENCHMARK(BM_EpsonStatusQuery)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BematechCommand19(benchmark::State& state) {
  World& w = world();
  auto exec = w.fn<int (*)(int)>(w.fpbematech, "ECFBMTC_exec");
  if (!exec) return state.SkipWithError("no fpbematech");
  *ECFIF_aponta_porta_serial() = 6;
  exec(19);
  measure(state, [&] { return exec(19) == 0; });
}
BENCHMARK(BM_BematechCommand19)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same Epson frame written by hand, the reply read until its sum,
// then the ACK: the link's lower bound over the same pty path.
void BM_TermiosClient(benchmark::State& state) {
  World& w = world();
  const int fd = ::open((w.dir + "/COM7").c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  int seq = 0x80;
  measure(state, [&] {
    seq = seq >= 0xFF ? 0x81 : seq + 1;
    const std::string f =
        vorn::sim::epson::host_frame(seq, {vorn::sim::epson::word(1), vorn::sim::epson::word(0)});
    if (::write(fd, f.data(), f.size()) != static_cast<ssize_t>(f.size())) return false;
    std::string got;
    char buf[256];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return false;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      got.append(buf, static_cast<std::size_t>(n));
      const auto etx = got.find('\x03');
      if (etx != std::string::npos && got.size() >= etx + 5) break;
    }
    return ::write(fd, "\x06", 1) == 1;
  });
  ::close(fd);
}
BENCHMARK(BM_TermiosClient)->Iterations(1)->Unit(benchmark::kMillisecond);

void report_wait(benchmark::State& state, double wall, double cpu) {
  state.counters["cpu_pct"] = 100.0 * cpu / wall;
  state.counters["yields_per_s"] = static_cast<double>(g_yields) / wall;
  state.counters["wall_s"] = wall;
}

void BM_EpsonSilentPrinter(benchmark::State& state) {
  World& w = world();
  auto exec = w.fn<int (*)(int, int)>(w.fpepson, "FPEPSON_exec_argum");
  if (!exec) return state.SkipWithError("no fpepson");
  *ECFIF_aponta_porta_serial() = 5;
  *FPCOMMON_aponta_pfunc_escalador() = count_yield;
  for (auto _ : state) {
    w.epson.queue_fault(vorn::sim::epson::fault(vorn::sim::epson::FaultKind::kSilence));
    g_yields = 0;
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    const int r = exec(0x0001, 0);
    report_wait(state, std::chrono::duration<double>(Clock::now() - t0).count(),
                cpu_seconds() - c0);
    if (r != 37) state.SkipWithError("no time-out");
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
}
BENCHMARK(BM_EpsonSilentPrinter)->Iterations(1)->Unit(benchmark::kSecond);

// The same length of waiting in poll() on a descriptor that never fires,
// waking every 10 ms to call the hook.
void BM_PollWait(benchmark::State& state) {
  int p[2];
  if (pipe(p) != 0) std::abort();
  for (auto _ : state) {
    g_yields = 0;
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::seconds(8);
    while (Clock::now() < end) {
      pollfd f{p[0], POLLIN, 0};
      ::poll(&f, 1, 10);
      count_yield();
    }
    report_wait(state, std::chrono::duration<double>(Clock::now() - t0).count(),
                cpu_seconds() - c0);
  }
  ::close(p[0]);
  ::close(p[1]);
}
BENCHMARK(BM_PollWait)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
