// fpbematech's fiscal-memory readings against the simulated printer on a
// pseudo-terminal: 2 MB streamed to the host's callbacks and into
// GER_LEIT.TXT, beside socat copying the same bytes from a pty into a file;
// and the idle CPU of the Z's wait for the memory image beside a poll() wait.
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

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bematech_support.hpp"

namespace {

using namespace bematech_bench;

constexpr std::size_t kReadingBytes = 2u << 20;

// A reading of about 2 MB: lines of 48 characters (the printer's columns),
// with the bytes the driver maps.
const std::string& reading_text() {
  static const std::string text =
      sim::make_stream_text(static_cast<int>(kReadingBytes / 49), 48, true);
  return text;
}

struct Bench : SimBench {
  Bench() : SimBench(7) { fpbm::bind_common(); }
};

std::size_t g_chars = 0;
std::size_t g_lines = 0;
int count_char(int) {
  ++g_chars;
  return 0;
}
int count_line(const char*) {
  ++g_lines;
  return 0;
}

void BM_ReadingToHost(benchmark::State& state) {
  Bench b;
  const std::string& text = reading_text();
  ECFBMTC_exec(19);  // the port set up
  for (auto _ : state) {
    g_chars = g_lines = 0;
    b.printer.set_stream({text, 4096, 0});
    if (ECFIF_mf_em_disco_por_data(count_char, count_line, "010124311224", 1) != 0) {
      state.SkipWithError("reading failed");
    }
  }
  state.counters["lines"] = static_cast<double>(g_lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadingToHost)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadingToFile(benchmark::State& state) {
  Bench b;
  const std::string& text = reading_text();
  ECFBMTC_exec(19);
  for (auto _ : state) {
    b.printer.set_stream({text, 4096, 0});
    if (ECFIF_mf_em_arq_por_data("LEITURA.TXT", nullptr, "010124311224", 1) != 0) {
      state.SkipWithError("reading failed");
    }
  }
  struct stat sb {};
  ::stat("LEITURA.TXT", &sb);
  state.counters["file_bytes"] = static_cast<double>(sb.st_size);  // CR LF line ends
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadingToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// socat copying the same bytes from a pty into a file.
void BM_SocatPtyToFile(benchmark::State& state) { socat_pty_to_file(state, reading_text()); }
BENCHMARK(BM_SocatPtyToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void report_wait(benchmark::State& state, double wall, double thread_cpu, double process_cpu) {
  state.counters["wall_s"] = wall;
  state.counters["thread_cpu_pct"] = 100.0 * thread_cpu / wall;
  state.counters["process_cpu_pct"] = 100.0 * process_cpu / wall;
  state.counters["yields_per_s"] = static_cast<double>(g_yields) / wall;
}

// The Z on the extended set: 5 s, then parameter reads a second apart until
// two good answers in a row (the simulator answers at once).
void BM_ZMemoryImageWait(benchmark::State& state) {
  Bench b;
  b.printer.set_parameter(6, {std::string("\x00\x01\x23", 3), 0, 0, 0});
  b.printer.set_parameter(17, {std::string(1, '\0'), 0, 0, 0});
  if (fpbm::ensure_version() != 0) state.SkipWithError("no version");
  *FPCOMMON_aponta_pfunc_escalador() = count_yield;
  for (auto _ : state) {
    g_yields = 0;
    const double t0c = cpu_seconds(RUSAGE_THREAD), p0c = cpu_seconds(RUSAGE_SELF);
    const auto t0 = Clock::now();
    if (ECFIF_reducao_z() != 0) state.SkipWithError("Z failed");
    report_wait(state, std::chrono::duration<double>(Clock::now() - t0).count(),
                cpu_seconds(RUSAGE_THREAD) - t0c, cpu_seconds(RUSAGE_SELF) - p0c);
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
}
BENCHMARK(BM_ZMemoryImageWait)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same length of waiting in poll() with a host yield 100 times a second.
void BM_PollWait(benchmark::State& state) {
  int p[2];
  if (pipe(p) != 0) std::abort();
  for (auto _ : state) {
    g_yields = 0;
    const double t0c = cpu_seconds(RUSAGE_THREAD), p0c = cpu_seconds(RUSAGE_SELF);
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::seconds(7);
    while (Clock::now() < end) {
      pollfd f{p[0], POLLIN, 0};
      ::poll(&f, 1, 10);
      count_yield();
    }
    report_wait(state, std::chrono::duration<double>(Clock::now() - t0).count(),
                cpu_seconds(RUSAGE_THREAD) - t0c, cpu_seconds(RUSAGE_SELF) - p0c);
  }
  close(p[0]);
  close(p[1]);
}
BENCHMARK(BM_PollWait)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
