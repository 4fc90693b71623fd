// Idle CPU of fpbematech's cheque pauses against the simulated printer: a
// cheque on model 9 whose slot is clear at the first round (1-s pause, one
// poll, the 13-s pause, the release), the 13-s pause alone, and beside them
// the same 13 s spent in poll() with a host yield 100 times a second.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bematech_support.hpp"

namespace {

using namespace bematech_bench;

struct Bench : SimBench {
  Bench() : SimBench(9) { *FPCOMMON_aponta_pfunc_escalador() = &count_yield; }
  ~Bench() { *FPCOMMON_aponta_pfunc_escalador() = nullptr; }
};

// Runs f and reports wall seconds, CPU of the calling thread and of the
// whole process (the simulator's thread included), and the host yields.
template <class F>
void measure(benchmark::State& state, F&& f) {
  double wall = 0, thread_cpu = 0, process_cpu = 0;
  long yields = 0;
  for (auto _ : state) {
    g_yields = 0;
    const double t0 = cpu_seconds(RUSAGE_THREAD), p0 = cpu_seconds(RUSAGE_SELF);
    const auto w0 = Clock::now();
    f();
    wall += std::chrono::duration<double>(Clock::now() - w0).count();
    thread_cpu += cpu_seconds(RUSAGE_THREAD) - t0;
    process_cpu += cpu_seconds(RUSAGE_SELF) - p0;
    yields += g_yields;
  }
  state.counters["wall_s"] = wall;
  state.counters["cpu_ms"] = thread_cpu * 1000;
  state.counters["cpu_pct"] = wall > 0 ? 100 * thread_cpu / wall : 0;
  state.counters["process_cpu_pct"] = wall > 0 ? 100 * process_cpu / wall : 0;
  state.counters["yields_per_s"] = wall > 0 ? yields / wall : 0;
}

void BM_ChequeOnModel9(benchmark::State& state) {
  Bench b;
  if (ECFIF_pega_configuracao() != 0 || *ECFBMTC_aponta_modelo_ecf() != 9) {
    state.SkipWithError("the simulated printer is not model 9");
    return;
  }
  int r = -1;
  measure(state, [&] {
    r = ECFCHQ_imprime_cheque("FULANO DE TAL", "SAO PAULO", "24122024", "001", "12345", nullptr,
                              nullptr, "0");
  });
  if (r != 0) state.SkipWithError("the cheque failed");
  state.counters["frames"] = static_cast<double>(b.printer.frames().size());
}
BENCHMARK(BM_ChequeOnModel9)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Pause13s(benchmark::State& state) {
  Bench b;
  measure(state, [] { vorn::drv::retardo(13); });
}
BENCHMARK(BM_Pause13s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same 13 s in poll() on a pipe nobody writes, the host yield called at
// every 10-ms wake-up.
void BM_PollWait13s(benchmark::State& state) {
  int p[2];
  if (::pipe(p) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  measure(state, [&] {
    const auto end = Clock::now() + std::chrono::seconds(13);
    while (Clock::now() < end) {
      pollfd f{p[0], POLLIN, 0};
      ::poll(&f, 1, 10);
      count_yield();
    }
  });
  ::close(p[0]);
  ::close(p[1]);
}
BENCHMARK(BM_PollWait13s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
