// clocklib: CLOCKLIB_tempo_sistema and CLOCKLIB_le in a tight loop, with TZ
// unset and set, against clock_gettime + localtime_r and time + localtime.
// With TZ unset glibc looks at the zone file again on every tzset.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>

#include "vorn/clocklib.h"

namespace {

// range(0): 0 TZ unset, 1 TZ=America/Sao_Paulo.
void set_zone(const benchmark::State& state) {
  if (state.range(0)) setenv("TZ", "America/Sao_Paulo", 1);
  else unsetenv("TZ");
  tzset();
}

void BM_CLOCKLIB_tempo_sistema(benchmark::State& state) {
  set_zone(state);
  unsigned char r[CLOCKLIB_TAM_RELOGIO];
  for (auto _ : state) benchmark::DoNotOptimize(CLOCKLIB_tempo_sistema(r));
}
BENCHMARK(BM_CLOCKLIB_tempo_sistema)->Arg(0)->Arg(1);

void BM_CLOCKLIB_le(benchmark::State& state) {
  set_zone(state);
  unsigned char r[CLOCKLIB_TAM_RELOGIO];
  for (auto _ : state) benchmark::DoNotOptimize(CLOCKLIB_le(r));
}
BENCHMARK(BM_CLOCKLIB_le)->Arg(0)->Arg(1);

void BM_clock_gettime_localtime_r(benchmark::State& state) {
  set_zone(state);
  for (auto _ : state) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t {};
    benchmark::DoNotOptimize(localtime_r(&ts.tv_sec, &t));
  }
}
BENCHMARK(BM_clock_gettime_localtime_r)->Arg(0)->Arg(1);

void BM_time_localtime(benchmark::State& state) {
  set_zone(state);
  for (auto _ : state) {
    const time_t t = time(nullptr);
    benchmark::DoNotOptimize(localtime(&t));
  }
}
BENCHMARK(BM_time_localtime)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
