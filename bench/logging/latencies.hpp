// What the logging benchmarks share: per-entry latencies reported as the
// median and the 99th percentile, in microseconds.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace vorn::bench {

using Clock = std::chrono::steady_clock;

class Latencies {
 public:
  void add(Clock::duration d) {
    v_.push_back(std::chrono::duration<double, std::micro>(d).count());
  }
  void report(benchmark::State& state) {
    if (v_.empty()) return;
    std::sort(v_.begin(), v_.end());
    state.counters["p50_us"] = v_[v_.size() / 2];
    state.counters["p99_us"] = v_[std::min(v_.size() - 1, v_.size() * 99 / 100)];
    state.SetItemsProcessed(static_cast<int64_t>(v_.size()));
  }

 private:
  std::vector<double> v_;
};

}  // namespace vorn::bench
