// A receipt of 100 items, its payment and closing through fpbematech against
// the simulated printer on a pseudo-terminal, beside the same frames sent
// through ECFBMTC_exec_argum_ directly: what the driver adds over raw
// exchanges. Counters: frames per item and heap allocations per item of the
// calling thread after warm-up.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bematech_support.hpp"
#include "session.hpp"

namespace {
thread_local long t_allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  ++t_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The replacements pair malloc with free; g++ 12 still warns where it inlines
// them into the standard library's own new/delete pairs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int kItems = 100;

using namespace bematech_bench;

struct Bench : SimBench {
  Bench() : SimBench(7, true) {
    *ECFIF_aponta_versao_firmware() = 0;
    if (ECFIF_versao() != 0) std::abort();
  }
  ~Bench() { ECFIF_fim_protocolo(); }
};

int sale(const std::string& description) {
  int r = ECFIF_inicio_venda();
  for (int i = 0; i < kItems && r == 0; ++i) {
    r = ECFBMTC_registra_item(std::to_string(7890000 + i).c_str(), description.c_str(), "T1",
                              "1000", "199");
  }
  if (r == 0) r = ECFIF_imprime_total(nullptr);
  if (r == 0) r = ECFBMTC_pagamento(1, "19900", nullptr, nullptr);
  if (r == 0) r = ECFIF_fim_venda();
  return r;
}

// range(0): description length (29 or 120).
void BM_ReceiptThroughDriver(benchmark::State& state) {
  Bench b;
  const std::string d(static_cast<std::size_t>(state.range(0)), 'D');
  if (sale(d) != 0) state.SkipWithError("warm-up sale failed");
  double frames = 0, allocations = 0, runs = 0;
  for (auto _ : state) {
    b.printer.clear_journal();
    const long before = t_allocations;
    if (sale(d) != 0) state.SkipWithError("sale failed");
    allocations += static_cast<double>(t_allocations - before);
    b.printer.wait_frames(1, 100);
    frames += static_cast<double>(b.printer.frames().size());
    ++runs;
  }
  state.counters["frames/item"] = frames / runs / kItems;
  state.counters["allocs/item"] = allocations / runs / kItems;
}
BENCHMARK(BM_ReceiptThroughDriver)->Arg(29)->Arg(120)->Unit(benchmark::kMillisecond);

// The same frames, recorded from one driver sale, sent raw.
void BM_ReceiptRawFrames(benchmark::State& state) {
  Bench b;
  const std::string d(static_cast<std::size_t>(state.range(0)), 'D');
  b.printer.clear_journal();
  if (sale(d) != 0) state.SkipWithError("recording sale failed");
  b.printer.wait_frames(1, 100);
  std::vector<std::pair<int, std::string>> sent;
  for (const auto& f : b.printer.frames()) {
    const int command = f.command > 255 ? 6200 + (f.command - 62 * 256) : f.command;
    sent.emplace_back(command, f.params);
  }
  double allocations = 0, runs = 0;
  for (auto _ : state) {
    const long before = t_allocations;
    for (const auto& [command, params] : sent) {
      // Parameter reads and the closing check answer as the model says.
      ECFBMTC_exec_argum_(command, params.empty() ? nullptr : params.data(),
                          static_cast<int>(params.size()));
    }
    allocations += static_cast<double>(t_allocations - before);
    ++runs;
  }
  state.counters["frames/item"] = static_cast<double>(sent.size()) / kItems;
  state.counters["allocs/item"] = allocations / runs / kItems;
}
BENCHMARK(BM_ReceiptRawFrames)->Arg(29)->Arg(120)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
