// Allocations counted by this program's own malloc, calloc and realloc
// (forwarded to glibc's), and a loop that measures one call at a time.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace vorn::bench {

long allocations() noexcept;

inline double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// `calls` calls of `one` per iteration: calls per second, p50 and p99 in
// microseconds, CPU microseconds and allocations per call, and how many
// answered false.
template <class F>
void measure_calls(benchmark::State& state, int calls, F&& one) {
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(calls));
  long failures = 0;
  for (auto _ : state) {
    us.clear();
    const long a0 = allocations();
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
      const auto s = std::chrono::steady_clock::now();
      if (!one()) ++failures;
      us.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - s).count());
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - c0;
    const long allocs = allocations() - a0;
    std::sort(us.begin(), us.end());
    state.counters["calls_per_s"] = calls / wall;
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.counters["cpu_us"] = cpu * 1e6 / calls;
    state.counters["allocs"] = static_cast<double>(allocs) / calls;
    state.counters["failures"] = static_cast<double>(failures);
  }
}

}  // namespace vorn::bench
