// The cost of one call forwarded by a SAT maker adapter: SATDRV_ConsultarSAT
// through the SIMULADO adapter over a fixture maker that answers a constant
// (libslots' lookup on each call), beside the fixture's function through a
// stored pointer and through dlsym on every call (glibc's loader), in the
// same run. Then the same adapter over the satsim stand-in, whose
// file-backed state is the cost later benchmarks must not take for the
// layer's.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "vorn/plat/dl.hpp"
#include "vorn/satdrv.h"
#include "vorn/sim/satsim_folder.hpp"

namespace {

namespace dl = vorn::plat::dl;
using Consult = const char* (*)(int32_t);

struct AdapterOver {
  dl::Handle h = nullptr;
  Consult consult = nullptr;
  explicit AdapterOver(const char* maker) {
    ::setenv("VORNPLAT_LIB_SAT_DLL", maker, 1);
    h = dl::open("SATDRV_SIMULADO.DLL");
    if (!h) return;
    reinterpret_cast<decltype(&SATDRV_inicializa)>(dl::symbol(h, "SATDRV_inicializa"))();
    consult = reinterpret_cast<Consult>(dl::symbol(h, "SATDRV_ConsultarSAT"));
  }
  ~AdapterOver() {
    if (!h) return;
    reinterpret_cast<decltype(&SATDRV_termina)>(dl::symbol(h, "SATDRV_termina"))();
    dl::close(h);
    ::unsetenv("VORNPLAT_LIB_SAT_DLL");
  }
};

void BM_AdapterForward(benchmark::State& state) {
  AdapterOver a("libsatbenchmaker.so");
  if (!a.consult || !a.consult(1)) {
    state.SkipWithError("adapter or fixture maker not found");
    return;
  }
  int32_t s = 0;
  for (auto _ : state) benchmark::DoNotOptimize(a.consult(++s));
}
BENCHMARK(BM_AdapterForward);

void BM_StoredPointer(benchmark::State& state) {
  void* h = dl::open("libsatbenchmaker.so");
  auto fn = h ? reinterpret_cast<Consult>(::dlsym(h, "ConsultarSAT")) : nullptr;
  if (!fn) {
    state.SkipWithError("fixture maker not found");
    return;
  }
  int32_t s = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn);
    benchmark::DoNotOptimize(fn(++s));
  }
  dl::close(h);
}
BENCHMARK(BM_StoredPointer);

void BM_DlsymEachCall(benchmark::State& state) {
  void* h = dl::open("libsatbenchmaker.so");
  if (!h) {
    state.SkipWithError("fixture maker not found");
    return;
  }
  int32_t s = 0;
  for (auto _ : state) {
    auto fn = reinterpret_cast<Consult>(::dlsym(h, "ConsultarSAT"));
    benchmark::DoNotOptimize(fn(++s));
  }
  dl::close(h);
}
BENCHMARK(BM_DlsymEachCall);

// The stand-in: every call reads and replaces its state files.
void BM_SatsimCall(benchmark::State& state) {
  char tmpl[] = "/tmp/satbench-XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  if (!dir) {
    state.SkipWithError("no temporary folder");
    return;
  }
  ::setenv("SATSIM_DIR", dir, 1);
  {
    vorn::sim::SatsimFolder f("SAT");
    f.set_code("bench");
    AdapterOver a("libsat.so");
    if (!a.consult) {
      state.SkipWithError("adapter or stand-in not found");
    } else {
      int32_t s = 0;
      for (auto _ : state) benchmark::DoNotOptimize(a.consult(++s));
    }
  }
  ::unsetenv("SATSIM_DIR");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_SatsimCall)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
