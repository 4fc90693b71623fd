// libslots: the cost of asking a bound slot again (the call is libm's
// fabs), with 4 and with 16 library slots (all cells of the slot in use, the
// asked alias first or last), against a stored function pointer and a
// lookup on every call.
#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/libslots.h"
#include "vorn/plat/dl.hpp"

namespace {

using MathFn = double (*)(double);

struct Bound {
  LIBSLOTS* reg = nullptr;
  std::vector<std::string> aliases;
  explicit Bound(int libs) : reg(LIBSLOTS_cria(libs, 1)) {
    LIBSLOTS_registra_funcao(reg, 0, "fabs");
    for (int k = 0; k < libs; ++k) {
      aliases.push_back("LIB" + std::to_string(k));
      LIBSLOTS_registra_biblioteca(reg, aliases.back().c_str(), "libm.so.6");
      void* p = nullptr;
      LIBSLOTS_pega_funcao(reg, 0, aliases.back().c_str(), &p);
    }
  }
  ~Bound() { LIBSLOTS_destroi(reg); }
};

// range(0): library slots; range(1): 0 asks the first alias, 1 the last.
void BM_PegaFuncao(benchmark::State& state) {
  Bound b(static_cast<int>(state.range(0)));
  const char* alias = (state.range(1) ? b.aliases.back() : b.aliases.front()).c_str();
  double x = 0.5;
  for (auto _ : state) {
    void* p = nullptr;
    if (LIBSLOTS_pega_funcao(b.reg, 0, alias, &p) != 0) state.SkipWithError("not bound");
    x = reinterpret_cast<MathFn>(p)(-x);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_PegaFuncao)
    ->ArgNames({"libs", "last"})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({16, 0})
    ->Args({16, 1});

void BM_StoredPointer(benchmark::State& state) {
  Bound b(4);
  void* p = nullptr;
  LIBSLOTS_pega_funcao(b.reg, 0, "LIB0", &p);
  MathFn volatile fn = reinterpret_cast<MathFn>(p);
  double x = 0.5;
  for (auto _ : state) {
    x = fn(-x);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_StoredPointer);

void BM_DlsymEveryCall(benchmark::State& state) {
  void* h = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  double x = 0.5;
  for (auto _ : state) {
    x = reinterpret_cast<MathFn>(dlsym(h, "fabs"))(-x);
    benchmark::DoNotOptimize(x);
  }
  dlclose(h);
}
BENCHMARK(BM_DlsymEveryCall);

// The platform's lookup, which also checks that the library itself defines
// the name (what the first binding of a slot pays).
void BM_PlatSymbolEveryCall(benchmark::State& state) {
  void* h = vorn::plat::dl::open("libm.so.6");
  double x = 0.5;
  for (auto _ : state) {
    x = reinterpret_cast<MathFn>(vorn::plat::dl::symbol(h, "fabs"))(-x);
    benchmark::DoNotOptimize(x);
  }
  vorn::plat::dl::close(h);
}
BENCHMARK(BM_PlatSymbolEveryCall);

}  // namespace

BENCHMARK_MAIN();
