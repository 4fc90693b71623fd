// fpdarumadll against the DarumaFrameWork stand-in (journal off, folder on
// tmpfs), the driver loaded by its Windows name as a host loads it: the
// printer check (the status text and the last-command status) beside a
// minimal client binding the same two framework functions once and calling
// them in the same order, with the heap allocations of each; the stand-in's
// own cost per call; the 161-row walk of the result table beside a
// sorted search; the 60 information items in both modes and a coupon of 100
// items with its payment and closing, each beside fpbematech (loaded by
// name) doing the same on bemasim over a pty.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include <chrono>

#include "driver.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/dl.hpp"
#define VENDORLIB_BENCH_COUNT_ALLOCATIONS
#include "vendorlib_support.hpp"
#include "vorn/sim/bematech.hpp"
#include "vorn/sim/vendorkit_folder.hpp"

namespace {

using Folder = vendorlib_bench::StandInFolder;
using vendorlib_bench::g_allocs;

// The function-local static is built on the first call and then shared by every Daruma benchmark.
// They call this before opening the driver or the framework, so the folder exists first and, as
// statics are destroyed in reverse order, goes last at exit.
Folder& folder() {
  static Folder f("darumadll_bench", "daruma", "FS700 H");
  return f;
}

// Zero calls count as one, so a run without iterations gives a number instead of a division by
// zero. 3000 allocations over 1000 calls give 3.
double per_call(long allocs, long calls) {
  return static_cast<double>(allocs) / static_cast<double>(calls ? calls : 1);
}

void BM_DriverVerifica(benchmark::State& state) {
  folder();
  // Static because the library may call this function several times while it looks for an
  // iteration count; the handle is opened on the first pass only.
  static vorn::plat::dl::Handle driver = vorn::plat::dl::open("FPDARUMADLL.DLL");
  if (!driver) {
    state.SkipWithError("no driver");
    return;
  }
  using Fn = int(VR_STDCALL*)();
  const auto verifica = reinterpret_cast<Fn>(vorn::plat::dl::symbol(driver, "ECFIF_verifica"));
  // The first call configures the framework (its 5-s wait), then warm-up.
  for (int k = 0; k < 10; ++k) verifica();
  // Read after the warm-up, so the allocations of loading and configuring stay out of the
  // difference.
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

// The initialisers run in declaration order, so lib must stay above the two pointers looked up
// through it. Both are null when the library did not open, which the benchmarks test before
// calling.
struct Direct {
  vorn::plat::dl::Handle lib = vorn::plat::dl::open("DarumaFrameWork.dll");
  StatusText status = lib ? reinterpret_cast<StatusText>(
                                vorn::plat::dl::symbol(lib, "rStatusImpressoraBinario_ECF_Daruma"))
                          : nullptr;
  LastCommand last = lib ? reinterpret_cast<LastCommand>(
                               vorn::plat::dl::symbol(lib, "rStatusUltimoCmd_ECF_Daruma"))
                         : nullptr;
  // Runs after the initialisers and, through the static in direct(), once per process, so the port
  // call precedes each status call made through this object.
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
  // The framework gets bare pointers and no lengths, so these sizes must cover whatever it writes.
  // Being on the stack, they add nothing to the allocation count.
  char s[84], e[68], w[68];
  for (int k = 0; k < 10; ++k) d.status(s);
  const long a0 = g_allocs.load();
  long calls = 0;
  for (auto _ : state) {
    // Reset on each pass, so no call starts from the numbers of the one before.
    int32_t en = 0, wn = 0;
    benchmark::DoNotOptimize(d.status(s));
    benchmark::DoNotOptimize(d.last(e, w, &en, &wn));
    ++calls;
  }
  state.counters["allocs_per_call"] = per_call(g_allocs.load() - a0, calls);
}

// Times the status call alone, where the client above makes two calls per pass; the figure is the
// base for reading the other two.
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

// Returns the first row that matches, or -1. An absent code costs a visit to every row.
int walk(int error) {
  for (const fpdd::ResultRow& row : fpdd::kResultTable)
    if (row.error == error) return row.result;
  return -1;
}

// Depends on kResultTable being in ascending order of error; a row out of order could be missed
// here while walk() still finds it. With repeated codes both return the first row. For 161 rows
// the search needs at most 8 comparisons.
int sorted(int error) {
  const auto* end = fpdd::kResultTable + fpdd::kResultRows;
  const auto* at = std::lower_bound(
      fpdd::kResultTable, end, error,
      [](const fpdd::ResultRow& row, int e) { return static_cast<int>(row.error) < e; });
  // lower_bound gives the first row not below the code, which may be a larger code or the end, so
  // the end is tested before the row is read.
  return at != end && at->error == error ? at->result : -1;
}

void BM_TableWalk(benchmark::State& state) {
  int error = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(walk(error));
    // 37 and 320 share no factor, so the sequence 0, 37, 74 ... 296, 13 visits each value from 0
    // to 319 once before it repeats. It mixes hits and misses and keeps successive lookups apart
    // in the table.
    error = (error + 37) % 320;
  }
}

void BM_TableSorted(benchmark::State& state) {
  int error = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sorted(error));
    // Same sequence as in BM_TableWalk, so both searches answer the same questions; change the two
    // together.
    error = (error + 37) % 320;
  }
}

using Clock = std::chrono::steady_clock;

// Shared by the information and receipt benchmarks. A failed open is kept too, so callers test the
// handle each time.
vorn::plat::dl::Handle& loaded_driver() {
  static vorn::plat::dl::Handle driver = vorn::plat::dl::open("FPDARUMADLL.DLL");
  return driver;
}
// The cast checks nothing: F must match the exported function's parameters and calling convention
// exactly.
template <class F>
F entry(vorn::plat::dl::Handle& h, const char* name) {
  return reinterpret_cast<F>(vorn::plat::dl::symbol(h, name));
}

// fpbematech (loaded by name) on bemasim's model 7 over a pty in a folder of
// its own, for the Bematech half of the comparisons.
struct SerialPeer {
  std::string dir;
  vorn::sim::bematech::Printer printer{7};
  vorn::plat::dl::Handle h;
  std::string error;
  SerialPeer() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/darumadll_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    printer.set_fiscal(true);
    printer.open_pty(dir + "/COM6");
    printer.start();
    // The variable, the pty's file name and the port number 6 set below all name one port; change
    // them together.
    setenv("VORNPLAT_COM6", (dir + "/COM6").c_str(), 1);
    // A failed open does not throw. It leaves h empty and the reason in error, which the
    // benchmarks pass to SkipWithError.
    h = vorn::plat::dl::open("FPBEMATECH.DLL", &error);
    *ECFIF_aponta_porta_serial() = 6;
  }
  // The printer stops before the folder holding its pty is removed. The driver handle is a member,
  // so it is destroyed only after this body, and before the printer object.
  ~SerialPeer() {
    printer.stop();
    unsetenv("VORNPLAT_COM6");
    const std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
};

// Information items 1-60 as a host reads them at start (range(0): the mode
// of ECFIF_le_info_modo): time and framework calls per item.
void BM_InfoItemsDaruma(benchmark::State& state) {
  Folder& f = folder();
  vorn::sim::VendorkitFolder df("daruma");
  df.set("journal", "1");
  auto& h = loaded_driver();
  if (!h) return state.SkipWithError("no driver");
  auto versao = entry<int(VR_STDCALL*)()>(h, "ECFIF_versao");
  auto info = entry<int(VR_STDCALL*)(char*, int, int)>(h, "ECFIF_le_info_modo");
  if (versao() != 0) return state.SkipWithError("no printer");
  (void)f;
  const int mode = static_cast<int>(state.range(0));
  char out[200];
  for (auto _ : state) {
    // Cleared on each pass, so the journal size read below belongs to one round of 60 items.
    df.clear_journal();
    const auto t0 = Clock::now();
    for (int item = 1; item <= 60; ++item) info(out, item, mode);
    // Taken before the journal is read, so that reading is not in us_per_item. A round of 0.006 s
    // gives 100 us per item.
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    // Plain assignment: the last iteration's values are the ones reported, not a mean.
    state.counters["us_per_item"] = wall * 1e6 / 60.0;
    state.counters["framework_calls_per_item"] = static_cast<double>(df.journal().size()) / 60.0;
  }
  df.set("journal", "0");
}

void BM_InfoItemsBematech(benchmark::State& state) {
  // Local, so each run has its own printer and folder, unlike the Daruma side, which keeps its
  // folder and driver for the whole process.
  SerialPeer peer;
  if (!peer.h) return state.SkipWithError(peer.error.c_str());
  auto versao = entry<int (*)()>(peer.h, "ECFIF_versao");
  auto info = entry<int (*)(char*, int, int)>(peer.h, "ECFIF_le_info_modo");
  *ECFIF_aponta_versao_firmware() = 0;
  // The pointers are tested first, so versao() is called only when both entries were found.
  if (!versao || !info || versao() != 0) return state.SkipWithError("fpbematech did not start");
  const int mode = static_cast<int>(state.range(0));
  char out[200];
  for (auto _ : state) {
    peer.printer.clear_journal();
    const auto t0 = Clock::now();
    for (int item = 1; item <= 60; ++item) info(out, item, mode);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    // Waits after the clock is read, so the wait is in frames_per_item's path but not in
    // us_per_item.
    peer.printer.wait_frames(1, 100);
    state.counters["us_per_item"] = wall * 1e6 / 60.0;
    state.counters["frames_per_item"] = static_cast<double>(peer.printer.frames().size()) / 60.0;
  }
}

// Processor time of all threads of this process, so simulator work done on its threads counts as
// well. 2 s and 500000000 ns give 2.5.
double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// A coupon of 100 items, a payment and the closing: wall and CPU time per
// receipt, framework calls per receipt from the journal, heap allocations
// per item after the first receipt.
void BM_ReceiptDaruma(benchmark::State& state) {
  folder();
  vorn::sim::VendorkitFolder df("daruma");
  auto& h = loaded_driver();
  if (!h) return state.SkipWithError("no driver");
  auto versao = entry<int(VR_STDCALL*)()>(h, "ECFIF_versao");
  auto open = entry<int(VR_STDCALL*)()>(h, "ECFIF_inicio_venda");
  using Item = int(VR_STDCALL*)(const char*, const char*, const char*, const char*, const char*,
                                const char*);
  auto item = entry<Item>(h, "FPDARUMADLL_registra_item");
  auto total = entry<int(VR_STDCALL*)(const char*)>(h, "ECFIF_desconto_subtot");
  auto pay = entry<int(VR_STDCALL*)(int, const char*, const char*, const char*)>(
      h, "ECFIF_forma_de_pagamento");
  auto close = entry<int(VR_STDCALL*)()>(h, "ECFIF_fim_venda");
  if (versao() != 0) return state.SkipWithError("no printer");
  // r carries the first non-zero result: each later step runs only while it is 0, so a refused
  // item ends the sale and its code is returned.
  const auto receipt = [&](long* allocs) {
    int r = open();
    // Read after the opening and compared right after the items, so opening, subtotal, payment and
    // closing are left out of allocs_per_item.
    const long a0 = g_allocs.load();
    for (int k = 0; k < 100 && r == 0; ++k)
      r = item(std::to_string(7890000 + k).c_str(), "ITEM DE TESTE", "1000", "UN", "199", "T18");
    if (allocs) *allocs = g_allocs.load() - a0;
    if (r == 0) r = total("0");
    // 19900 is 100 items at the 199 passed above; a change to the item count or the price needs a
    // new amount here.
    if (r == 0) r = pay(1, "19900", nullptr, nullptr);
    if (r == 0) r = close();
    return r;
  };
  df.set("journal", "0");
  // An untimed sale with the journal off takes the first-use costs; null means its allocations are
  // not reported.
  if (receipt(nullptr) != 0) return state.SkipWithError("sale failed");
  for (auto _ : state) {
    df.set("journal", "1");
    df.clear_journal();
    long allocs = 0;
    // The CPU clock is read first here and last below, so its interval encloses the wall interval.
    const double c0 = cpu_now();
    const auto t0 = Clock::now();
    const int r = receipt(&allocs);
    state.counters["wall_ms"] = std::chrono::duration<double>(Clock::now() - t0).count() * 1e3;
    state.counters["cpu_ms"] = (cpu_now() - c0) * 1e3;
    // Leaves before the per-item figure, which divides by 100 and so holds only for a complete
    // sale.
    if (r != 0) return state.SkipWithError("sale failed");
    state.counters["framework_calls"] = static_cast<double>(df.journal().size());
    state.counters["allocs_per_item"] = static_cast<double>(allocs) / 100.0;
  }
  df.set("journal", "0");
}

void BM_ReceiptBematech(benchmark::State& state) {
  SerialPeer peer;
  if (!peer.h) return state.SkipWithError(peer.error.c_str());
  auto versao = entry<int (*)()>(peer.h, "ECFIF_versao");
  auto open = entry<int (*)()>(peer.h, "ECFIF_inicio_venda");
  auto item = entry<int (*)(const char*, const char*, const char*, const char*, const char*)>(
      peer.h, "ECFBMTC_registra_item");
  auto cancel = entry<int (*)()>(peer.h, "ECFIF_canc_cupom");
  *ECFIF_aponta_versao_firmware() = 0;
  if (!versao || !open || !item || !cancel || versao() != 0)
    return state.SkipWithError("fpbematech did not start");
  for (auto _ : state) {
    peer.printer.clear_journal();
    const double c0 = cpu_now();
    const auto t0 = Clock::now();
    // The timed part is the opening and the 100 items, without payment or closing.
    int r = open();
    for (int k = 0; k < 100 && r == 0; ++k)
      r = item(std::to_string(7890000 + k).c_str(), "ITEM DE TESTE", "T1", "1000", "199");
    state.counters["wall_ms"] = std::chrono::duration<double>(Clock::now() - t0).count() * 1e3;
    state.counters["cpu_ms"] = (cpu_now() - c0) * 1e3;
    if (r != 0) return state.SkipWithError("sale failed");
    peer.printer.wait_frames(1, 100);
    state.counters["frames"] = static_cast<double>(peer.printer.frames().size());
    // Cancelled outside the clock and after the frames are counted, so no coupon stays open for
    // the next iteration's open().
    if (cancel() != 0) return state.SkipWithError("cancellation failed");
  }
}

}  // namespace

BENCHMARK(BM_DriverVerifica)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectClient)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StandInOneCall)->Unit(benchmark::kMicrosecond);
// No unit is set for the table searches, so they report in nanoseconds, the library's default.
BENCHMARK(BM_TableWalk);
BENCHMARK(BM_TableSorted);
// Each Arg is a separate run whose value arrives as range(0), the mode. The fixed 3 iterations
// stop the library from repeating these long rounds to find a count.
BENCHMARK(BM_InfoItemsDaruma)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoItemsBematech)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptDaruma)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptBematech)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
