// fpbematech against the simulated printer on a pseudo-terminal: idle CPU of
// its waits beside a poll() wait, exchange latency beside a minimal termios
// client, and stream throughput beside socat copying a pty into a file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bematech_support.hpp"

namespace {

using namespace bematech_bench;

// Holds the simulated printer for one row: the rows script it through b.printer and find its port
// under b.dir.
struct Bench : SimBench {
  Bench() : SimBench(7) {}
};

// Both times are in seconds, and g_yields must be zeroed when the wait starts. 100 % means one
// core fully busy: 0.05 s of CPU over 10 s gives 0.5. The counters are overwritten on each call,
// so they describe the last pass.
void report_wait(benchmark::State& state, double wall, double cpu) {
  state.counters["cpu_pct"] = 100.0 * cpu / wall;
  state.counters["yields_per_s"] = static_cast<double>(g_yields) / wall;
  state.counters["wall_s"] = wall;
}

void BM_RetardoIdle(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  fpbm::bind_common();
  *FPCOMMON_aponta_pfunc_escalador() = count_yield;
  for (auto _ : state) {
    g_yields = 0;
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    vorn::drv::retardo(seconds);
    report_wait(state, std::chrono::duration<double>(Clock::now() - t0).count(),
                cpu_seconds() - c0);
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
}
// One pass already lasts seconds, so the library must not repeat it to gather samples.
BENCHMARK(BM_RetardoIdle)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

void BM_TimeoutIdle(benchmark::State& state) {
  Bench b;
  *FPCOMMON_aponta_pfunc_escalador() = count_yield;
  ECFBMTC_exec(19);  // the port set up
  for (auto _ : state) {
    // Queued after the setup exchange and again in each pass, so that the timed command is the one
    // left without an answer.
    b.printer.queue_fault(sim::fault(sim::FaultKind::kSilence));
    g_yields = 0;
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    const int r = ECFBMTC_exec(19);
    report_wait(state, std::chrono::duration<double>(Clock::now() - t0).count(),
                cpu_seconds() - c0);
    // Any other result means the command did not end in the time-out this row measures.
    if (r != 37) state.SkipWithError("no time-out");
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
}
BENCHMARK(BM_TimeoutIdle)->Iterations(1)->Unit(benchmark::kSecond);

// The same length of waiting in poll() on a descriptor that never fires.
void BM_PollWait(benchmark::State& state) {
  int p[2];
  // Both ends stay open until the loop is done. Closing the write end early would make poll()
  // report a hang-up at once, and the wait would become a busy loop.
  if (pipe(p) != 0) std::abort();
  for (auto _ : state) {
    g_yields = 0;
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    // The deadline is fixed before the loop, so short poll() overruns do not add up; the total
    // overshoots by about one 10 ms step.
    const auto end = t0 + std::chrono::seconds(state.range(0));
    while (Clock::now() < end) {
      pollfd f{p[0], POLLIN, 0};
      ::poll(&f, 1, 10);  // a host that still wants its yield 100 times a second
      count_yield();
    }
    report_wait(state, std::chrono::duration<double>(Clock::now() - t0).count(),
                cpu_seconds() - c0);
  }
  close(p[0]);
  close(p[1]);
}
BENCHMARK(BM_PollWait)->Arg(10)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond);

void percentiles(benchmark::State& state, std::vector<double>& us) {
  // Sorts the caller's samples in place and needs at least one. With 2000 samples the counters
  // take elements 1000 and 1980.
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void BM_ExchangeDriver(benchmark::State& state) {
  Bench b;
  const int kind = static_cast<int>(state.range(0));
  auto one = [&] { return kind == 0 ? ECFBMTC_exec(19) : ECFBMTC_le_parametro(17); };
  // An untimed first exchange keeps one-off port setup out of the samples.
  one();
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (one() != 0) state.SkipWithError("exchange failed");
    // Each exchange is timed on its own because the library reports a mean, which would hide the
    // slow tail.
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  percentiles(state, us);
  state.SetLabel(kind == 0 ? "cmd 19" : "35/17");
}
BENCHMARK(BM_ExchangeDriver)->Arg(0)->Arg(1)->Iterations(2000);

// The same write and read by a minimal termios client on the same pty.
void BM_ExchangeTermios(benchmark::State& state) {
  Bench b;
  const int kind = static_cast<int>(state.range(0));
  // O_NOCTTY keeps the pty from becoming this process's controlling terminal.
  const int fd = ::open((b.dir + "/COM5").c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(fd, &t);
  // Raw mode lets control bytes through unchanged and hands over replies without waiting for a
  // line end.
  cfmakeraw(&t);
  // With VMIN 1 and VTIME 0 a read blocks until a byte arrives, however long that takes.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  // After 0x02 comes a little-endian length that counts the payload and its two checksum bytes,
  // then the payload, then its sum, low byte first. Here 0x1B + 0x13 = 0x2E and the length is 4;
  // in the next frame 0x1B + 0x23 + 0x11 = 0x4F and it is 5.
  const unsigned char f19[] = {0x02, 0x04, 0x00, 0x1B, 0x13, 0x2E, 0x00};
  const unsigned char f35[] = {0x02, 0x05, 0x00, 0x1B, 0x23, 0x11, 0x4F, 0x00};
  const unsigned char* frame = kind == 0 ? f19 : f35;
  const std::size_t len = kind == 0 ? sizeof f19 : sizeof f35;
  // Must match the reply length exactly: a larger figure would leave the read below blocked, a
  // smaller one would leave bytes for the next pass.
  const std::size_t want = kind == 0 ? 3 : 4;
  std::vector<double> us;
  unsigned char buf[64];
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (::write(fd, frame, len) != static_cast<ssize_t>(len)) state.SkipWithError("write");
    std::size_t got = 0;
    while (got < want) {
      // A reply can arrive in pieces, so each read appends after the bytes already received.
      const ssize_t n = ::read(fd, buf + got, sizeof buf - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  ::close(fd);
  percentiles(state, us);
  state.SetLabel(kind == 0 ? "cmd 19" : "35/17");
}
BENCHMARK(BM_ExchangeTermios)->Arg(0)->Arg(1)->Iterations(2000);

constexpr std::size_t kStreamBytes = 2u << 20;

void BM_StreamToFile(benchmark::State& state) {
  Bench b;
  // 2 MiB over 80 gives 26214, and the rounding is why the throughput below uses text.size()
  // rather than kStreamBytes.
  const std::string text = sim::make_stream_text(static_cast<int>(kStreamBytes / 80), 79);
  for (auto _ : state) {
    b.printer.set_stream({text, 4096, 0});
    if (ECFBMTC_exec_argum(8, "000000009999R", 13) != 0) state.SkipWithError("stream failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// Real time, because CPU time of this thread would leave out its waits for the printer's data and
// inflate the rate.
BENCHMARK(BM_StreamToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// socat copying the same bytes from a pty into a file.
void BM_StreamSocat(benchmark::State& state) {
  // Built with the same arguments as the text in BM_StreamToFile, so the two rates compare
  // directly.
  socat_pty_to_file(state, sim::make_stream_text(static_cast<int>(kStreamBytes / 80), 79));
}
BENCHMARK(BM_StreamSocat)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
