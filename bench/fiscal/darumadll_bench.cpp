// fpdarumadll against the DarumaFrameWork stand-in (journal off, folder on
// tmpfs), the driver loaded by its Windows name as a host loads it: the
// printer check (the status text and the last-command status) beside a
// minimal client binding the same two framework functions once and calling
// them in the same order, with the heap allocations of each; the stand-in's
// own cost per call; and the 161-row walk of the result table beside a
// sorted search.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "driver.hpp"
#include "vorn/plat/dl.hpp"
#include "vendorlib_support.hpp"
#include "vorn/sim/vendorkit_folder.hpp"

namespace {

using Folder = vendorlib_bench::StandInFolder;
using vendorlib_bench::g_allocs;

Folder& folder() {
  static Folder f("darumadll_bench", "daruma", "FS700 H");
  return f;
}

double per_call(long allocs, long calls) {
  return static_cast<double>(allocs) / static_cast<double>(calls ? calls : 1);
}

void BM_DriverVerifica(benchmark::State& state) {
  folder();
  static vorn::plat::dl::Handle driver = vorn::plat::dl::open("FPDARUMADLL.DLL");
  if (!driver) {
    state.SkipWithError("no driver");
    return;
  }
  using Fn = int(VR_STDCALL*)();
  const auto verifica = reinterpret_cast<Fn>(vorn::plat::dl::symbol(driver, "ECFIF_verifica"));
  // The first call configures the framework (its 5-s wait), then warm-up.
  for (int k = 0; k < 10; ++k) verifica();
  const long a0 = g_allocs.load();
  long calls = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(verifica());
    ++calls;
  }
  state.counters["allocs_per_call"] = per_call(g_allocs.load() - a0, calls);
}

using StatusText = int32_t (*)(char*);
using LastCommand = int32_t (*)(char*, char*, int32_t*, int32_t*);

struct Direct {
  vorn::plat::dl::Handle lib = vorn::plat::dl::open("DarumaFrameWork.dll");
  StatusText status = lib ? reinterpret_cast<StatusText>(
                                vorn::plat::dl::symbol(lib, "rStatusImpressoraBinario_ECF_Daruma"))
                          : nullptr;
  LastCommand last = lib ? reinterpret_cast<LastCommand>(
                               vorn::plat::dl::symbol(lib, "rStatusUltimoCmd_ECF_Daruma"))
                         : nullptr;
  Direct() {
    using Fn = int32_t (*)();
    if (lib)
      reinterpret_cast<Fn>(vorn::plat::dl::symbol(lib, "eBuscarPortaVelocidade_ECF_Daruma"))();
  }
};

Direct& direct() {
  static Direct d;
  return d;
}

void BM_DirectClient(benchmark::State& state) {
  folder();
  Direct& d = direct();
  if (!d.status || !d.last) {
    state.SkipWithError("no stand-in");
    return;
  }
  char s[84], e[68], w[68];
  for (int k = 0; k < 10; ++k) d.status(s);
  const long a0 = g_allocs.load();
  long calls = 0;
  for (auto _ : state) {
    int32_t en = 0, wn = 0;
    benchmark::DoNotOptimize(d.status(s));
    benchmark::DoNotOptimize(d.last(e, w, &en, &wn));
    ++calls;
  }
  state.counters["allocs_per_call"] = per_call(g_allocs.load() - a0, calls);
}

void BM_StandInOneCall(benchmark::State& state) {
  folder();
  Direct& d = direct();
  if (!d.status) {
    state.SkipWithError("no stand-in");
    return;
  }
  char s[84];
  for (auto _ : state) benchmark::DoNotOptimize(d.status(s));
}

int walk(int error) {
  for (const fpdd::ResultRow& row : fpdd::kResultTable)
    if (row.error == error) return row.result;
  return -1;
}

int sorted(int error) {
  const auto* end = fpdd::kResultTable + fpdd::kResultRows;
  const auto* at = std::lower_bound(
      fpdd::kResultTable, end, error,
      [](const fpdd::ResultRow& row, int e) { return static_cast<int>(row.error) < e; });
  return at != end && at->error == error ? at->result : -1;
}

void BM_TableWalk(benchmark::State& state) {
  int error = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(walk(error));
    error = (error + 37) % 320;
  }
}

void BM_TableSorted(benchmark::State& state) {
  int error = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sorted(error));
    error = (error + 37) % 320;
  }
}

}  // namespace

BENCHMARK(BM_DriverVerifica)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectClient)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StandInOneCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableWalk);
BENCHMARK(BM_TableSorted);
BENCHMARK_MAIN();
