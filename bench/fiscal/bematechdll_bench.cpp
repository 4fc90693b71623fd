// fpbematechdll against the BemaFI32 stand-in (journal off, folder on
// tmpfs): one vendor call as the driver makes it beside the same two
// stand-in functions called through pointers taken once, with the heap
// allocations of each; the extended-status lookup by bisection beside a
// linear walk; the idle CPU of retardo(5) beside a poll() sleep; and a
// 1000-line management report on the stand-in beside fpbematech (loaded by
// its Windows name, as a host loads it) printing the same lines with
// ECFIF_imprime_linha to the simulated printer on a pty; the idle CPU of
// the state reader's 20-s wait for a printer that is away; 100 items sold
// through FPBEMATECHDLL_registra_item on an MFD model beside fpbematech's
// 100 items on the simulated printer; information items 1-60 in mode 0 and
// mode 1 through both drivers; the README's receipt through both drivers
// and through the stand-in's functions called straight.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "driver.hpp"
#include "lines.hpp"
#include "readers.hpp"
#include "vorn/fpbematechdll.h"
#include "vorn/persistmem.h"
#include "vorn/ecfif.h"
#include "vorn/plat/dl.hpp"
#include "vorn/sim/bematech.hpp"
#define VENDORLIB_BENCH_COUNT_ALLOCATIONS
#include "vendorlib_support.hpp"
#include "vorn/sim/vendorkit_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Adds user and system time of the whole process (RUSAGE_SELF), so work done on other threads
// counts too. The value is a running total: callers read it before and after and use the
// difference, which can exceed the wall time when several threads are busy.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

using Folder = vendorlib_bench::StandInFolder;
using vendorlib_bench::g_allocs;

// The folder object is a function-local static: built by the first benchmark that asks for it,
// shared by the later ones and destroyed at process exit. Some benchmarks call folder() just for
// that construction and ignore the reference. Settings written into the folder therefore outlive
// the benchmark that wrote them.
Folder& folder() {
  static Folder f("bematechdll_bench", "bemafi32", "MP2100FI");
  return f;
}

// Measures one mapped vendor call through the driver. State is reset, the common functions are
// bound and the session is opened before the loop, so neither the time nor the allocation count
// includes starting up.
void BM_DriverVendorCall(benchmark::State& state) {
  folder();
  fpbd::reset_process_state();
  fpbd::bind_common();
  if (fpbd::garante_sessao() != 0) state.SkipWithError("no session");
  for (int k = 0; k < 10; ++k) fpbd::chama_mapeado(fpbd::slot::AcionaGaveta);  // warm-up
  // The allocation counter runs for the whole process, so it is read here, after the ten warm-up
  // calls, and subtracted at the end. Reading it earlier would charge first-use allocations to the
  // steady state.
  const long a0 = g_allocs.load();
  long calls = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fpbd::chama_mapeado(fpbd::slot::AcionaGaveta));
    ++calls;
  }
  // The divisor falls back to 1 when the loop made no call, as happens after SkipWithError, which
  // keeps the division defined.
  state.counters["allocs_per_call"] =
      static_cast<double>(g_allocs.load() - a0) / static_cast<double>(calls ? calls : 1);
}

// The yardstick for BM_DriverVendorCall: each pass makes the drawer call and then the status read,
// and the pair counts as one call. Its allocs_per_call is thus per pair, which matches one mapped
// call of the driver.
void BM_StandInDirect(benchmark::State& state) {
  folder();
  void* lib = vorn::plat::dl::open("BemaFI32.dll");
  if (!lib) {
    state.SkipWithError("no stand-in");
    return;
  }
  using Gaveta = int32_t (*)();
  using Status = int32_t (*)(int32_t*, int32_t*, int32_t*, int32_t*);
  // Both pointers are taken once, outside the loop, so that the lookup by name is not part of the
  // measured cost. They stay valid until the library is closed at the end of the function.
  auto gaveta = reinterpret_cast<Gaveta>(vorn::plat::dl::symbol(lib, "Bematech_FI_AcionaGaveta"));
  auto status =
      reinterpret_cast<Status>(vorn::plat::dl::symbol(lib, "Bematech_FI_RetornoImpressoraMFD"));
  for (int k = 0; k < 10; ++k) gaveta();
  const long a0 = g_allocs.load();
  long calls = 0;
  for (auto _ : state) {
    int32_t ack = 0, st1 = 0, st2 = 0, st3 = 0;
    benchmark::DoNotOptimize(gaveta());
    benchmark::DoNotOptimize(status(&ack, &st1, &st2, &st3));
    ++calls;
  }
  state.counters["allocs_per_call"] =
      static_cast<double>(g_allocs.load() - a0) / static_cast<double>(calls ? calls : 1);
  vorn::plat::dl::close(lib);
}

// The step of 37 shares no factor with 200, so the codes 0, 37, 74, 111, 148, 185, 22 and so on
// pass through all 200 values before repeating. That mixes codes present in the table with absent
// ones and keeps the lookups out of ascending order.
void BM_ExtendedBisection(benchmark::State& state) {
  int code = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fpbd::extended_result(code));
    code = (code + 37) % 200;
  }
}

// Walks the table from the start and returns the result of the first matching code. A code that is
// absent costs a full pass over kExtendedCount entries and gives -1.
int linear(int code) {
  for (int k = 0; k < fpbd::kExtendedCount; ++k)
    if (fpbd::kExtended[k].code == code) return fpbd::kExtended[k].result;
  return -1;
}

// Uses the same sequence of codes as BM_ExtendedBisection; the two times compare only while both
// loops keep the same start, step and modulus.
void BM_ExtendedLinear(benchmark::State& state) {
  int code = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(linear(code));
    code = (code + 37) % 200;
  }
}

// Global because the yield hook is a plain function pointer, made from a lambda that captures
// nothing. Being atomic, it also counts correctly if the hook is called from another thread.
std::atomic<long> g_yields{0};

// Runs the driver's five-second wait with a counting yield hook installed, and reports how much
// CPU the wait burns and how often it yields. The hook is set back to null at the end so that
// later benchmarks do not go on counting.
void BM_RetardoIdle(benchmark::State& state) {
  fpbd::bind_common();
  *FPCOMMON_aponta_pfunc_escalador() = [] { g_yields.fetch_add(1); };
  for (auto _ : state) {
    g_yields = 0;
    // CPU time is read before the clock here and after it at the end, so the CPU span encloses the
    // wall span. Any error from the readings themselves makes cpu_pct slightly larger, not
    // smaller.
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    fpbd::retardo(5);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    // CPU seconds over wall seconds as a percentage: 0.05 s of CPU during a 5 s wait gives 1. The
    // counters are assigned, not summed, so with more than one iteration the last one would be
    // reported.
    state.counters["cpu_pct"] = 100.0 * (cpu_seconds() - c0) / wall;
    state.counters["yields_per_s"] = static_cast<double>(g_yields.load()) / wall;
    state.counters["wall_s"] = wall;
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
}

// The state reader waiting for a printer away for four readings (20 s of
// 5-s steps on the real clock) before it answers, beside BM_PollSleep.
void BM_StateReaderWait(benchmark::State& state) {
  Folder& f = folder();
  if (chdir(f.base.c_str()) != 0) state.SkipWithError("no folder");
  vorn::sim::VendorkitFolder bf("bemafi32");
  fpbd::reset_process_state();
  fpbd::bind_common();
  *FPCOMMON_aponta_pfunc_escalador() = [] { g_yields.fetch_add(1); };
  for (auto _ : state) {
    // The session is opened before the answers are queued and before the clock starts. If the
    // order were reversed, a flags call made while opening could use up one of the four answers
    // meant for the state reader.
    if (fpbd::garante_sessao() != 0) state.SkipWithError("no session");
    // One queued answer for each of the four readings that find the printer away. With 5 s between
    // readings that makes the 20 s wait, so changing this count changes the length of the
    // benchmark.
    for (int k = 0; k < 4; ++k) bf.queue("Bematech_FI_FlagsFiscais", "ret=1;st3=66");
    g_yields = 0;
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    uint8_t estado = 0;
    // The state byte itself is not used; what matters is the time taken and that the reader
    // returns 0 once the queued answers are spent. The result is checked after the wall time is
    // taken.
    const int r = fpbd::le_estado_do_ecf(&estado);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (r != 0) state.SkipWithError("state reader failed");
    state.counters["cpu_pct"] = 100.0 * (cpu_seconds() - c0) / wall;
    state.counters["yields_per_s"] = static_cast<double>(g_yields.load()) / wall;
    state.counters["wall_s"] = wall;
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
}

// With no descriptors to watch, poll() is a plain sleep of 5000 ms, the same length as retardo(5).
// Its cpu_pct is the floor against which the driver's waits are read. It installs no hook and so
// reports no yields.
void BM_PollSleep(benchmark::State& state) {
  for (auto _ : state) {
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    poll(nullptr, 0, 5000);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["cpu_pct"] = 100.0 * (cpu_seconds() - c0) / wall;
    state.counters["wall_s"] = wall;
  }
}

// A management report of 1000 lines of 40 characters on a 48-column model,
// the host saving the block after every line while it is marked changed.
void BM_ReportLines(benchmark::State& state) {
  Folder& f = folder();
  if (chdir(f.base.c_str()) != 0) state.SkipWithError("no folder");
  vorn::sim::VendorkitFolder bf("bemafi32");
  // The model stays set in the shared folder after this benchmark. The library benchmarks
  // registered later that depend on a model set their own before resetting the driver.
  bf.set("model", "MP20FI");
  fpbd::reset_process_state();
  fpbd::bind_common();
  // The same memory seen as the block type that PERSISTMEM_grava takes. Nothing is copied, so
  // clearing the flags through ECFIF_aponta_nvmem() below acts on the block that was just saved.
  auto* saved = reinterpret_cast<PERSISTMEM_BLOCO*>(ECFIF_aponta_nvmem());
  const std::string line(40, 'r');
  for (auto _ : state) {
    // Each round ends the previous protocol session and opens a new one. Both happen before the
    // call counter and the clock are read, so the figures per line cover the report alone.
    ECFIF_fim_protocolo();
    if (fpbd::garante_sessao() != 0) state.SkipWithError("no session");
    const long calls0 = bf.counter("calls");
    long saves = 0;
    const auto t0 = Clock::now();
    for (int k = 0; k < 1000; ++k) {
      fpbd::acumula_linha(0, line.c_str());
      // Plays the host's part: when the changed bit is set, save the block and then clear the
      // flags. Without the clearing, the bit would still be set at the next line and
      // saves_per_line would count saves that no new change had asked for.
      if (ECFIF_aponta_nvmem()->flags & ECFIF_NVMEM_ALTERADO) {
        ++saves;
        PERSISTMEM_grava(saved);
        ECFIF_aponta_nvmem()->flags = 0;
      }
    }
    // Kept inside the timed span so that lines the driver is still holding are charged to the
    // report, both in time and in vendor calls.
    fpbd::dispara_impressao_linhas();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const long calls = bf.counter("calls") - calls0;
    // Wall seconds to microseconds, divided by the 1000 lines: a report that takes 0.25 s gives
    // 250.
    state.counters["us_per_line"] = wall * 1e6 / 1000.0;
    state.counters["vendor_calls_per_line"] = static_cast<double>(calls) / 1000.0;
    state.counters["saves_per_line"] = static_cast<double>(saves) / 1000.0;
  }
}

// fpbematech's half of the report: the same 1000 lines through
// ECFIF_abre_relatorio, ECFIF_imprime_linha and ECFIF_fim_relat to the
// simulated printer (model 7) on a pty as COM6.
void BM_ReportLinesSerialDriver(benchmark::State& state) {
  char tmpl[] = "/tmp/bematechdll_bench_XXXXXX";
  // mkdtemp replaces the X's in place, which is why the template is a writable array and not a
  // string literal.
  const std::string dir = mkdtemp(tmpl);
  if (chdir(dir.c_str()) != 0) return state.SkipWithError("no folder");
  vorn::sim::bematech::Printer printer{7};
  printer.set_fiscal(true);
  printer.open_pty(dir + "/COM6");
  printer.start();
  // The port variable is set once the pty link exists and the printer is running, and before the
  // driver is loaded and first called, so the first attempt to reach COM6 already finds someone
  // answering.
  setenv("VORNPLAT_COM6", (dir + "/COM6").c_str(), 1);
  std::string error;
  vorn::plat::dl::Handle h = vorn::plat::dl::open("FPBEMATECH.DLL", &error);
  if (!h) return state.SkipWithError(error.c_str());
  // Functions are taken from the loaded handle because this program also calls functions of the
  // same names directly, from the other driver. A direct call to ECFIF_imprime_linha here would
  // measure the wrong one.
  const auto fn = [&](const char* name) { return vorn::plat::dl::symbol(h, name); };
  auto versao = reinterpret_cast<int (*)()>(fn("ECFIF_versao"));
  auto open = reinterpret_cast<int (*)()>(fn("ECFIF_abre_relatorio"));
  auto line = reinterpret_cast<int (*)(const char*)>(fn("ECFIF_imprime_linha"));
  auto end = reinterpret_cast<int (*)()>(fn("ECFIF_fim_relat"));
  *ECFIF_aponta_porta_serial() = 6;
  *ECFIF_aponta_versao_firmware() = 0;
  // The order of the tests matters: versao() is called last, after the pointers have been found
  // non-null. It is also the first call into the driver, made with the port set to 6 and the
  // stored firmware version at 0.
  if (!versao || !open || !line || !end || versao() != 0)
    return state.SkipWithError("fpbematech did not start");
  const std::string text(40, 'r');
  for (auto _ : state) {
    printer.clear_journal();
    const auto t0 = Clock::now();
    int r = open();
    // The first non-zero result stops the loop and is carried to the check below, so a failed
    // report is never timed as if it were a complete one.
    for (int k = 0; k < 1000 && r == 0; ++k) r = line(text.c_str());
    if (r == 0) r = end();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (r != 0) return state.SkipWithError("report failed");
    // Waiting for the journal comes after the wall time is taken, so it does not lengthen the
    // measured report. The journal was cleared at the start of the round, so the frames counted
    // belong to this report.
    printer.wait_frames(1, 100);
    state.counters["us_per_line"] = wall * 1e6 / 1000.0;
    state.counters["frames_per_line"] = static_cast<double>(printer.frames().size()) / 1000.0;
  }
  printer.stop();
  unsetenv("VORNPLAT_COM6");
  // The process must leave the folder before it is removed. If it cannot, the folder is left in
  // place.
  if (chdir("/tmp") != 0) return;
  const std::string command = "rm -rf '" + dir + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

// 100 items through FPBEMATECHDLL_registra_item on an MFD model (range(0):
// 0 the stand-in's plain answers, 1 its printer model with the receipt
// open): time, vendor calls and heap allocations per item after warm-up.
void BM_ItemsLibraryDriver(benchmark::State& state) {
  Folder& f = folder();
  // Entered again here because the benchmarks on the pty finish with /tmp as the current folder.
  if (chdir(f.base.c_str()) != 0) state.SkipWithError("no folder");
  vorn::sim::VendorkitFolder bf("bemafi32");
  bf.set("model", "MP2100FI");
  bf.set("model_mode", state.range(0) ? "1" : "0");
  fpbd::reset_process_state();
  fpbd::bind_common();
  // Opens a receipt and sells 100 items but never closes it. Deleting the state and paper files
  // first is what lets the next round open a new receipt on the printer model. Those deletions and
  // the opening fall inside the timed span and are spread over the 100 items.
  const auto receipt = [&] {
    std::remove(bf.path("state.cfg").c_str());
    std::remove(bf.path("paper.txt").c_str());
    int r = ECFIF_inicio_venda();
    for (int k = 0; k < 100 && r == 0; ++k) {
      r = FPBEMATECHDLL_registra_item(std::to_string(7890000 + k).c_str(), "ITEM DE TESTE", "1000",
                                      "UN", "199", "T01");
    }
    return r;
  };
  if (receipt() != 0) state.SkipWithError("warm-up receipt failed");
  for (auto _ : state) {
    const long calls0 = bf.counter("calls");
    const long a0 = g_allocs.load();
    const auto t0 = Clock::now();
    if (receipt() != 0) state.SkipWithError("receipt failed");
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const long calls = bf.counter("calls") - calls0;
    state.counters["us_per_item"] = wall * 1e6 / 100.0;
    state.counters["vendor_calls_per_item"] = static_cast<double>(calls) / 100.0;
    state.counters["allocs_per_item"] = static_cast<double>(g_allocs.load() - a0) / 100.0;
    state.counters["allocs_per_vendor_call"] =
        static_cast<double>(g_allocs.load() - a0) / static_cast<double>(calls ? calls : 1);
  }
  // Puts the plain answers back in the shared folder. BM_ItemsStandInDirect, registered next, does
  // not set the mode itself and is meant to be compared with the run in mode 0.
  bf.set("model_mode", "0");
}

// The vendor calls the driver makes per item (the last item read, the sale,
// each with the status read), made straight to the stand-in's functions:
// the stand-in's own share of BM_ItemsLibraryDriver/0.
void BM_ItemsStandInDirect(benchmark::State& state) {
  folder();
  std::string error;
  vorn::plat::dl::Handle lib = vorn::plat::dl::open("libbemafi32.so", &error);
  if (!lib) return state.SkipWithError("no stand-in");
  using Item = int32_t (*)(char*);
  using Sale = int32_t (*)(const char*, const char*, const char*, const char*, const char*,
                           const char*, const char*, const char*, const char*);
  using Status = int32_t (*)(int32_t*, int32_t*, int32_t*, int32_t*);
  auto last = reinterpret_cast<Item>(vorn::plat::dl::symbol(lib, "Bematech_FI_UltimoItemVendido"));
  auto sale =
      reinterpret_cast<Sale>(vorn::plat::dl::symbol(lib, "Bematech_FI_VendeItemDepartamento"));
  auto status =
      reinterpret_cast<Status>(vorn::plat::dl::symbol(lib, "Bematech_FI_RetornoImpressoraMFD"));
  // One item costs four library calls: last item, status, sale, status. The answers are thrown
  // away, since only the cost is wanted.
  const auto one = [&](int k) {
    char number[8] = {};
    int32_t ack = 0, st1 = 0, st2 = 0, st3 = 0;
    last(number);
    status(&ack, &st1, &st2, &st3);
    // Seven zeros before a seven-digit number give the 14-digit code, such as 00000007890000. The
    // price "1,990" and quantity "1,000" are the "199" and "1000" that BM_ItemsLibraryDriver
    // passes, written in the form the library takes.
    const std::string code = "0000000" + std::to_string(7890000 + k);
    sale(code.c_str(), "ITEM DE TESTE", "T01", "1,990", "1,000", ",00", ",00", "01", "UN");
    status(&ack, &st1, &st2, &st3);
  };
  for (int k = 0; k < 10; ++k) one(k);
  for (auto _ : state) {
    const long a0 = g_allocs.load();
    const auto t0 = Clock::now();
    for (int k = 0; k < 100; ++k) one(k);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["us_per_item"] = wall * 1e6 / 100.0;
    state.counters["allocs_per_item"] = static_cast<double>(g_allocs.load() - a0) / 100.0;
  }
  vorn::plat::dl::close(lib);
}

// Information items 1-60 as a host reads them at start (range(0): the mode
// of ECFIF_le_info_modo) on an MFD model: time and vendor calls per item.
void BM_InfoItemsLibraryDriver(benchmark::State& state) {
  Folder& f = folder();
  if (chdir(f.base.c_str()) != 0) state.SkipWithError("no folder");
  vorn::sim::VendorkitFolder bf("bemafi32");
  bf.set("model", "MP2100FI");
  bf.set("model_mode", "0");
  fpbd::reset_process_state();
  fpbd::bind_common();
  const int mode = static_cast<int>(state.range(0));
  char out[200];
  for (auto _ : state) {
    const long calls0 = bf.counter("calls");
    const auto t0 = Clock::now();
    // Results are ignored, so an item that is refused still counts as one of the 60 in the
    // averages. Nothing clears the driver's cache between rounds and the counters keep the last
    // round, so mode 0 shows the cost after earlier rounds have already read the items.
    for (int item = 1; item <= 60; ++item) ECFIF_le_info_modo(out, item, mode);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["us_per_item"] = wall * 1e6 / 60.0;
    state.counters["vendor_calls_per_item"] =
        static_cast<double>(bf.counter("calls") - calls0) / 60.0;
  }
}

// fpbematech (loaded by name) reading the same items from the simulated
// printer (model 7) on a pty.
void BM_InfoItemsSerialDriver(benchmark::State& state) {
  char tmpl[] = "/tmp/bematechdll_bench_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  if (chdir(dir.c_str()) != 0) return state.SkipWithError("no folder");
  vorn::sim::bematech::Printer printer{7};
  printer.set_fiscal(true);
  printer.open_pty(dir + "/COM6");
  printer.start();
  setenv("VORNPLAT_COM6", (dir + "/COM6").c_str(), 1);
  std::string error;
  vorn::plat::dl::Handle h = vorn::plat::dl::open("FPBEMATECH.DLL", &error);
  if (!h) return state.SkipWithError(error.c_str());
  const auto fn = [&](const char* name) { return vorn::plat::dl::symbol(h, name); };
  auto versao = reinterpret_cast<int (*)()>(fn("ECFIF_versao"));
  auto info = reinterpret_cast<int (*)(char*, int, int)>(fn("ECFIF_le_info_modo"));
  *ECFIF_aponta_porta_serial() = 6;
  *ECFIF_aponta_versao_firmware() = 0;
  // The last test makes the driver's first contact with the printer, before the loop, so the cost
  // of starting is left out of the item times.
  if (!versao || !info || versao() != 0) return state.SkipWithError("fpbematech did not start");
  const int mode = static_cast<int>(state.range(0));
  char out[200];
  for (auto _ : state) {
    printer.clear_journal();
    const auto t0 = Clock::now();
    for (int item = 1; item <= 60; ++item) info(out, item, mode);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    // Done after the clock is read; frames still arriving are let into the journal without being
    // added to the time per item.
    printer.wait_frames(1, 100);
    state.counters["us_per_item"] = wall * 1e6 / 60.0;
    state.counters["frames_per_item"] = static_cast<double>(printer.frames().size()) / 60.0;
  }
  printer.stop();
  unsetenv("VORNPLAT_COM6");
  if (chdir("/tmp") != 0) return;
  const std::string command = "rm -rf '" + dir + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

// fpbematech's 100 items (loaded by name) on the simulated printer over a
// pty, ECFIF_inicio_venda, ECFBMTC_registra_item and a cancellation.
void BM_ItemsSerialDriver(benchmark::State& state) {
  char tmpl[] = "/tmp/bematechdll_bench_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  if (chdir(dir.c_str()) != 0) return state.SkipWithError("no folder");
  vorn::sim::bematech::Printer printer{7};
  printer.set_fiscal(true);
  printer.open_pty(dir + "/COM6");
  printer.start();
  setenv("VORNPLAT_COM6", (dir + "/COM6").c_str(), 1);
  std::string error;
  vorn::plat::dl::Handle h = vorn::plat::dl::open("FPBEMATECH.DLL", &error);
  if (!h) return state.SkipWithError(error.c_str());
  const auto fn = [&](const char* name) { return vorn::plat::dl::symbol(h, name); };
  auto versao = reinterpret_cast<int (*)()>(fn("ECFIF_versao"));
  auto open = reinterpret_cast<int (*)()>(fn("ECFIF_inicio_venda"));
  // This driver's own item call takes code, description, tax rate, quantity and price.
  // FPBEMATECHDLL_registra_item also takes the unit and puts the rate last, so the arguments
  // cannot be moved from one call to the other as they stand.
  auto item =
      reinterpret_cast<int (*)(const char*, const char*, const char*, const char*, const char*)>(
          fn("ECFBMTC_registra_item"));
  auto cancel = reinterpret_cast<int (*)()>(fn("ECFIF_canc_cupom"));
  *ECFIF_aponta_porta_serial() = 6;
  *ECFIF_aponta_versao_firmware() = 0;
  if (!versao || !open || !item || !cancel || versao() != 0)
    return state.SkipWithError("fpbematech did not start");
  for (auto _ : state) {
    printer.clear_journal();
    const auto t0 = Clock::now();
    int r = open();
    for (int k = 0; k < 100 && r == 0; ++k)
      r = item(std::to_string(7890000 + k).c_str(), "ITEM DE TESTE", "T1", "1000", "199");
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (r != 0) return state.SkipWithError("sale failed");
    printer.wait_frames(1, 100);
    state.counters["us_per_item"] = wall * 1e6 / 100.0;
    state.counters["frames_per_item"] = static_cast<double>(printer.frames().size()) / 100.0;
    // The receipt is cancelled after the figures are taken, so that the next round can open a new
    // one. The frames this sends are not counted, because the journal is cleared at the top of the
    // round.
    if (cancel() != 0) return state.SkipWithError("cancellation failed");
  }
  printer.stop();
  unsetenv("VORNPLAT_COM6");
  if (chdir("/tmp") != 0) return;
  const std::string command = "rm -rf '" + dir + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

// The README's receipt: three items, a subtotal discount, card and cash
// payments, the closing message and the card voucher with two lines.
int library_receipt() {
  // Each step runs only if those before it returned 0, and the first failure is returned. The
  // amounts work out as 22.90 + 0.500 x 35.98 + 2 x 15.49 = 71.87, less 1.87 = 70.00, paid with
  // 30.00 by card and 50.00 in cash. Changing a price or the discount without the payments may
  // leave the total uncovered.
  int r = ECFIF_inicio_venda();
  if (r == 0)
    r = FPBEMATECHDLL_registra_item("7891000100103", "ARROZ TIPO 1 5KG", "1000", "UN", "2290",
                                    "T01");
  if (r == 0)
    r = FPBEMATECHDLL_registra_item("2000001", "QUEIJO MINAS FRESCAL KG", "0500", "KG", "3598",
                                    "T01");
  if (r == 0)
    r = FPBEMATECHDLL_registra_item("7891000053508", "CAFE TORRADO E MOIDO 500G", "2000", "UN",
                                    "1549", "T01");
  if (r == 0) r = ECFIF_desconto_subtot("187");
  if (r == 0) r = ECFIF_imprime_total(nullptr);
  if (r == 0) r = ECFIF_forma_de_pagamento(2, "3000", nullptr, nullptr);
  if (r == 0) r = ECFIF_forma_de_pagamento(1, "5000", nullptr, nullptr);
  if (r == 0) r = ECFIF_publicit(0, "OBRIGADO PELA PREFERENCIA");
  if (r == 0) r = ECFIF_publicit(1, "!VOLTE SEMPRE");
  if (r == 0) r = ECFIF_fim_venda();
  // The voucher goes with the card payment of the receipt just closed, so it has to come after
  // ECFIF_fim_venda and be ended by its own closing call.
  if (r == 0) r = ECFIF_cnf_vinculado();
  if (r == 0) r = ECFIF_imprime_linha("CARTAO CREDITO  VISA  ****1234");
  if (r == 0) r = ECFIF_imprime_linha("AUTORIZACAO 123456");
  if (r == 0) r = ECFIF_fim_cnf_vinc();
  return r;
}

// Settings shared by the driver's receipt and the direct one, so that both run on the same printer
// model. The payment names sit at fixed places: DINHEIRO has 8 characters and 38 blanks follow,
// which puts CARTAO at offset 46. A first name of another length needs its padding changed to
// match.
void receipt_folder(vorn::sim::VendorkitFolder& bf) {
  bf.set("model", "MP7000FI");
  bf.set("model_mode", "1");
  bf.set("forms_mfd", std::string("DINHEIRO") + std::string(38, ' ') + "CARTAO");
}

// The receipt through fpbematechdll on the stand-in's printer model:
// time and vendor calls per receipt.
void BM_ReceiptLibraryDriver(benchmark::State& state) {
  Folder& f = folder();
  if (chdir(f.base.c_str()) != 0) state.SkipWithError("no folder");
  vorn::sim::VendorkitFolder bf("bemafi32");
  receipt_folder(bf);
  fpbd::reset_process_state();
  fpbd::bind_common();
  // A first whole receipt runs outside the loop, so what the driver does once does not weigh on
  // the averages. Since library_receipt closes what it opens, no state file has to be deleted
  // between rounds, unlike in BM_ItemsLibraryDriver.
  if (library_receipt() != 0) state.SkipWithError("warm-up receipt failed");
  for (auto _ : state) {
    const long calls0 = bf.counter("calls");
    const long a0 = g_allocs.load();
    const auto t0 = Clock::now();
    if (library_receipt() != 0) state.SkipWithError("receipt failed");
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["ms_per_receipt"] = wall * 1e3;
    state.counters["vendor_calls_per_receipt"] = static_cast<double>(bf.counter("calls") - calls0);
    state.counters["allocs_per_receipt"] = static_cast<double>(g_allocs.load() - a0);
  }
  bf.set("model_mode", "0");
}

// The document calls of that receipt made straight to the stand-in, each
// with the status read the mapping makes after a refusal left out: the
// stand-in's own share (its state and paper files).
void BM_ReceiptStandInDirect(benchmark::State& state) {
  Folder& f = folder();
  if (chdir(f.base.c_str()) != 0) state.SkipWithError("no folder");
  vorn::sim::VendorkitFolder bf("bemafi32");
  receipt_folder(bf);
  std::string error;
  vorn::plat::dl::Handle lib = vorn::plat::dl::open("libbemafi32.so", &error);
  if (!lib) return state.SkipWithError("no stand-in");
  const auto fn = [&](const char* name) { return vorn::plat::dl::symbol(lib, name); };
  using S3 = int32_t (*)(const char*, const char*, const char*);
  using S4 = int32_t (*)(const char*, const char*, const char*, const char*);
  using S6 =
      int32_t (*)(const char*, const char*, const char*, const char*, const char*, const char*);
  using S9 = int32_t (*)(const char*, const char*, const char*, const char*, const char*,
                         const char*, const char*, const char*, const char*);
  using S1 = int32_t (*)(const char*);
  using S0 = int32_t (*)();
  auto open = reinterpret_cast<S3>(fn("Bematech_FI_AbreCupomMFD"));
  auto item = reinterpret_cast<S9>(fn("Bematech_FI_VendeItemDepartamento"));
  auto discount = reinterpret_cast<S3>(fn("Bematech_FI_AcrescimoDescontoSubtotalMFD"));
  auto subtotal = reinterpret_cast<S0>(fn("Bematech_FI_SubTotalizaCupomMFD"));
  auto total = reinterpret_cast<S0>(fn("Bematech_FI_TotalizaCupomMFD"));
  auto pay = reinterpret_cast<S4>(fn("Bematech_FI_EfetuaFormaPagamentoIndiceMFD"));
  auto close = reinterpret_cast<S1>(fn("Bematech_FI_TerminaFechamentoCupom"));
  auto linked = reinterpret_cast<S6>(fn("Bematech_FI_AbreComprovanteNaoFiscalVinculadoMFD"));
  auto line = reinterpret_cast<S1>(fn("Bematech_FI_UsaComprovanteNaoFiscalVinculado"));
  auto end = reinterpret_cast<S0>(fn("Bematech_FI_FechaComprovanteNaoFiscalVinculado"));
  auto coo = reinterpret_cast<int32_t (*)(char*)>(fn("Bematech_FI_NumeroCupom"));
  // Makes fifteen library calls and returns how many of those checked did not answer 1, so 0 means
  // all were accepted. Unlike library_receipt it does not stop at a refusal, which keeps the
  // number of calls the same in each round.
  const auto receipt = [&] {
    char number[8] = {};
    int bad = open("", "", "") != 1;
    // The values are those of library_receipt in the library's own form: codes filled with zeros
    // to 14 digits, prices and quantities with a comma and three decimals, so "2290" becomes
    // "22,900" and "0500" becomes "0,500".
    bad += item("07891000100103", "ARROZ TIPO 1 5KG", "T01", "22,900", "1,000", ",00", ",00", "01",
                "UN") != 1;
    bad += item("00000002000001", "QUEIJO MINAS FRESCAL KG", "T01", "35,980", "0,500", ",00", ",00",
                "01", "KG") != 1;
    bad += item("07891000053508", "CAFE TORRADO E MOIDO 500G", "T01", "15,490", "2,000", ",00",
                ",00", "01", "UN") != 1;
    bad += discount("D", "$", "1,87") != 1;
    bad += subtotal() != 1;
    bad += total() != 1;
    bad += pay("02", "30,00", "01", "") != 1;
    coo(number);
    bad += pay("01", "50,00", "01", "") != 1;
    bad += close("OBRIGADO PELA PREFERENCIA\r\nV O L T E   S E M P R E \r\n") != 1;
    // Reads the receipt number again after the closing, and this is the value handed to the
    // voucher call below. The earlier reading is overwritten; it is there for its share of the
    // cost.
    coo(number);
    bad += linked("CARTAO", "30,00", number, "", "", "") != 1;
    // Both voucher lines travel in one call, joined by line feeds, where the receipts through the
    // drivers make one ECFIF_imprime_linha call for each.
    bad += line("CARTAO CREDITO  VISA  ****1234\nAUTORIZACAO 123456\n") != 1;
    bad += end() != 1;
    return bad;
  };
  if (receipt() != 0) state.SkipWithError("warm-up receipt failed");
  for (auto _ : state) {
    const long calls0 = bf.counter("calls");
    const auto t0 = Clock::now();
    if (receipt() != 0) state.SkipWithError("receipt failed");
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["ms_per_receipt"] = wall * 1e3;
    state.counters["vendor_calls_per_receipt"] = static_cast<double>(bf.counter("calls") - calls0);
  }
  bf.set("model_mode", "0");
  vorn::plat::dl::close(lib);
}

// The same receipt through fpbematech (loaded by name) on the simulated
// printer over a pty: time and frames per receipt.
void BM_ReceiptSerialDriver(benchmark::State& state) {
  char tmpl[] = "/tmp/bematechdll_bench_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  if (chdir(dir.c_str()) != 0) return state.SkipWithError("no folder");
  vorn::sim::bematech::Printer printer{7};
  printer.set_fiscal(true);
  printer.open_pty(dir + "/COM6");
  printer.start();
  setenv("VORNPLAT_COM6", (dir + "/COM6").c_str(), 1);
  std::string error;
  vorn::plat::dl::Handle h = vorn::plat::dl::open("FPBEMATECH.DLL", &error);
  if (!h) return state.SkipWithError(error.c_str());
  const auto fn = [&](const char* name) { return vorn::plat::dl::symbol(h, name); };
  using V = int (*)();
  using T = int (*)(const char*);
  using I5 = int (*)(const char*, const char*, const char*, const char*, const char*);
  using I6 = int (*)(const char*, const char*, const char*, const char*, const char*, const char*);
  using P = int (*)(int, const char*, const char*, const char*);
  using Pub = int (*)(int, const char*);
  auto versao = reinterpret_cast<V>(fn("ECFIF_versao"));
  *ECFIF_aponta_porta_serial() = 6;
  *ECFIF_aponta_versao_firmware() = 0;
  if (!versao || versao() != 0) return state.SkipWithError("fpbematech did not start");
  // Looks its functions up by name on each run, so those lookups are part of the time per receipt.
  // As in library_receipt, the first non-zero result skips the remaining steps.
  const auto receipt = [&] {
    int r = reinterpret_cast<V>(fn("ECFIF_inicio_venda"))();
    auto item = reinterpret_cast<I5>(fn("ECFBMTC_registra_item"));
    // The call for prices with three decimals: "35980" here is the same 35.98 that the two-decimal
    // calls would write as "3598". The total therefore stays at 70.00 after the discount.
    auto item3 = reinterpret_cast<I6>(fn("ECFBMTC_registra_item_3casas"));
    auto pay = reinterpret_cast<P>(fn("ECFBMTC_pagamento"));
    auto pub = reinterpret_cast<Pub>(fn("ECFIF_publicit"));
    auto line = reinterpret_cast<T>(fn("ECFIF_imprime_linha"));
    if (r == 0) r = item("7891000100103", "ARROZ TIPO 1 5KG", "T1", "1000", "2290");
    if (r == 0) r = item3("2000001", "QUEIJO MINAS FRESCAL KG", "T1", "0500", "35980", "0");
    if (r == 0) r = item("7891000053508", "CAFE TORRADO E MOIDO 500G", "T1", "2000", "1549");
    if (r == 0) r = reinterpret_cast<T>(fn("ECFIF_desconto_subtot"))("187");
    if (r == 0) r = reinterpret_cast<T>(fn("ECFIF_imprime_total"))(nullptr);
    // The first payment uses form 3 where library_receipt uses 2, while the amounts are the same
    // 30.00 and 50.00. The numbers are not interchangeable between the two setups.
    if (r == 0) r = pay(3, "3000", nullptr, nullptr);
    if (r == 0) r = pay(1, "5000", nullptr, nullptr);
    if (r == 0) r = pub(0, "OBRIGADO PELA PREFERENCIA");
    if (r == 0) r = pub(1, "!VOLTE SEMPRE");
    if (r == 0) r = reinterpret_cast<V>(fn("ECFIF_fim_venda"))();
    if (r == 0) r = reinterpret_cast<V>(fn("ECFIF_cnf_vinculado"))();
    if (r == 0) r = line("CARTAO CREDITO  VISA  ****1234");
    if (r == 0) r = line("AUTORIZACAO 123456");
    if (r == 0) r = reinterpret_cast<V>(fn("ECFIF_fim_cnf_vinc"))();
    return r;
  };
  if (receipt() != 0) state.SkipWithError("warm-up receipt failed");
  for (auto _ : state) {
    printer.clear_journal();
    const auto t0 = Clock::now();
    const int r = receipt();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (r != 0) return state.SkipWithError("receipt failed");
    printer.wait_frames(1, 100);
    state.counters["ms_per_receipt"] = wall * 1e3;
    state.counters["frames_per_receipt"] = static_cast<double>(printer.frames().size());
  }
  printer.stop();
  unsetenv("VORNPLAT_COM6");
  if (chdir("/tmp") != 0) return;
  const std::string command = "rm -rf '" + dir + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

}  // namespace

// A single call is very short, so these two run for at least two seconds to steady the average and
// the allocation count per call.
BENCHMARK(BM_DriverVendorCall)->MinTime(2.0);
BENCHMARK(BM_StandInDirect)->MinTime(2.0);
BENCHMARK(BM_ExtendedBisection);
BENCHMARK(BM_ExtendedLinear);
// One iteration is fixed for the waits because each lasts seconds of real time; left to itself the
// library would choose the number of repeats.
BENCHMARK(BM_RetardoIdle)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollSleep)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateReaderWait)->Iterations(1)->Unit(benchmark::kMillisecond);
// Last: it changes the stand-in's model.
BENCHMARK(BM_ReportLines)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportLinesSerialDriver)->Iterations(3)->Unit(benchmark::kMillisecond);
// Arg(0) and Arg(1) become range(0), giving one run for the plain answers and one for the printer
// model, reported under separate names.
BENCHMARK(BM_ItemsLibraryDriver)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemsStandInDirect)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoItemsLibraryDriver)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoItemsSerialDriver)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemsSerialDriver)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptLibraryDriver)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptStandInDirect)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptSerialDriver)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
