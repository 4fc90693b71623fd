// fpepsondll against the InterfaceEpson stand-in (journal off, folder on
// tmpfs) beside fpepson on epsonsim (loaded by its Windows name on a pty, as
// bench/fiscal/epson_bench.cpp starts it) and beside a minimal client that
// calls the stand-in's functions through dlsym: a failing operation mapped
// (vendor call, status call, table walk) beside fpepson's forced return code
// and beside the client's same two calls; the 186-row walk beside a binary
// search; ECFIF_versao cold on each driver; a call bound on every use beside
// one through a cached address; a sweep of the information items in both
// modes, with the library calls per sweep, beside fpepson's on epsonsim and
// the same calls straight to the stand-in; ECFIF_le_configuracao beside
// fpepson's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/dl.hpp"
#include "vorn/sim/epson.hpp"
#include "vendorlib_support.hpp"
#include "vorn/sim/vendorkit_folder.hpp"

namespace {

namespace dl = vorn::plat::dl;

// The stand-in's folder on tmpfs and epsonsim on a pty, for the whole run.
struct World {
  vendorlib_bench::StandInFolder folder{"epsondll_bench", "interfaceepson", "TM-H6000 FBII"};
  std::string dir;
  vorn::sim::epson::Printer epson;
  dl::Handle fpepson = nullptr;
  World() {
    char tmpl[] = "/tmp/epsondll_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    if (chdir(dir.c_str()) != 0) std::abort();
    epson.set_model(vorn::sim::epson::Model{});
    epson.set_fiscal(true);
    epson.open_pty(dir + "/COM5");
    epson.start();
    setenv("VORNPLAT_COM5", (dir + "/COM5").c_str(), 1);
    std::string error;
    fpepson = dl::open("FPEPSON.DLL", &error);
    if (!fpepson) std::fprintf(stderr, "%s\n", error.c_str());
    fped::bind_common();
  }
  ~World() {
    const std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not clean up\n");
  }
  template <typename F>
  F fn(dl::Handle h, const char* name) {
    return reinterpret_cast<F>(dl::symbol(h, name));
  }
};

World& world() {
  static World w;
  return w;
}

// range(0): 0 fpepsondll on the stand-in, 1 fpepson on epsonsim, 2 the
// client's two calls on the stand-in.
void BM_FailingOperationMapped(benchmark::State& state) {
  World& w = world();
  const int variant = static_cast<int>(state.range(0));
  vorn::sim::VendorkitFolder f("interfaceepson");
  f.set_default("EPSON_Impressora_Abrir_Gaveta", "ret=1;last=0304");
  if (variant == 0) {
    if (fped::conecta_impressora() != 0) return state.SkipWithError("no connection");
    for (auto _ : state)
      benchmark::DoNotOptimize(fped::chama_mapeado(fped::slot::Impressora_Abrir_Gaveta));
    state.SetLabel("fpepsondll");
  } else if (variant == 1) {
    if (!w.fpepson) return state.SkipWithError("no fpepson");
    *ECFIF_aponta_porta_serial() = 5;
    auto gaveta = w.fn<int (*)()>(w.fpepson, "ECFIF_abre_gaveta");
    for (auto _ : state) {
      state.PauseTiming();
      w.epson.queue_fault(vorn::sim::epson::code_fault(0x0304));
      state.ResumeTiming();
      benchmark::DoNotOptimize(gaveta());
    }
    state.SetLabel("fpepson on epsonsim");
  } else {
    dl::Handle lib = dl::open("InterfaceEpson.dll");
    if (!lib) return state.SkipWithError("no stand-in");
    using Gaveta = int32_t (*)();
    using Status = int32_t (*)(char*, char*, char*, char*);
    auto gaveta = reinterpret_cast<Gaveta>(dl::symbol(lib, "EPSON_Impressora_Abrir_Gaveta"));
    auto status = reinterpret_cast<Status>(dl::symbol(lib, "EPSON_Obter_Estado_ImpressoraEX"));
    char a[20], b[20], c[8], d[104];
    for (auto _ : state) {
      benchmark::DoNotOptimize(gaveta());
      benchmark::DoNotOptimize(status(a, b, c, d));
    }
    dl::close(lib);
    state.SetLabel("client through dlsym");
  }
  f.set_default("EPSON_Impressora_Abrir_Gaveta", "");
}
BENCHMARK(BM_FailingOperationMapped)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Every code of the table and a few that are not in it, in turn.
const char* code_at(int k) {
  static const char* missing[] = {"FFFF", "0A28", "0100"};
  return k < fped::kReturnCount ? fped::kReturns[k].code : missing[k - fped::kReturnCount];
}

void BM_CodeWalk(benchmark::State& state) {
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fped::resultado_do_codigo(code_at(k)));
    k = (k + 1) % (fped::kReturnCount + 3);
  }
}
BENCHMARK(BM_CodeWalk);

int bisection(const char* code) {
  const fped::ReturnRow* end = fped::kReturns + fped::kReturnCount;
  const fped::ReturnRow* at = std::lower_bound(
      fped::kReturns, end, code,
      [](const fped::ReturnRow& r, const char* c) { return std::strcmp(r.code, c) < 0; });
  return at != end && std::strcmp(at->code, code) == 0 ? at->result : -1;
}

void BM_CodeBisection(benchmark::State& state) {
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bisection(code_at(k)));
    k = (k + 1) % (fped::kReturnCount + 3);
  }
}
BENCHMARK(BM_CodeBisection);

// range(0): 0 fpepsondll, 1 fpepson.
void BM_VersaoCold(benchmark::State& state) {
  World& w = world();
  const bool mine = state.range(0) == 0;
  int (*versao)() = mine ? ECFIF_versao : w.fn<int (*)()>(w.fpepson, "ECFIF_versao");
  if (!versao) return state.SkipWithError("no fpepson");
  *ECFIF_aponta_porta_serial() = 5;
  for (auto _ : state) {
    *ECFIF_aponta_versao_firmware() = 0;
    if (versao() != 0) return state.SkipWithError("ECFIF_versao failed");
  }
  state.SetLabel(mine ? "fpepsondll" : "fpepson on epsonsim");
}
BENCHMARK(BM_VersaoCold)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// range(0): 0 bound on every call (as the driver does), 1 through the
// address taken once.
void BM_BindingPerCall(benchmark::State& state) {
  world();
  if (fped::conecta_impressora() != 0) return state.SkipWithError("no connection");
  const bool cached = state.range(0) == 1;
  void* once = nullptr;
  fped::pega_funcao_epson(&once, fped::slot::Impressora_Abrir_Gaveta);
  using F = int32_t (*)();
  for (auto _ : state) {
    void* fn = once;
    if (!cached) fped::pega_funcao_epson(&fn, fped::slot::Impressora_Abrir_Gaveta);
    benchmark::DoNotOptimize(reinterpret_cast<F>(fn)());
  }
  state.SetLabel(cached ? "cached address" : "bound per call");
}
BENCHMARK(BM_BindingPerCall)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The binding alone, beside reading a cached cell.
void BM_BindingAlone(benchmark::State& state) {
  world();
  for (auto _ : state) {
    void* fn = nullptr;
    benchmark::DoNotOptimize(fped::pega_funcao_epson(&fn, fped::slot::Impressora_Abrir_Gaveta));
    benchmark::DoNotOptimize(fn);
  }
}
BENCHMARK(BM_BindingAlone);

// The information items of a sweep (those both drivers answer).
const int kSweepItems[] = {1,  2,  3,  20, 21, 22,  30,  31,  32,  33,  34,  35,  36,  37, 38, 39,
                           40, 41, 42, 43, 44, 45,  46,  49,  51,  52,  53,  54,  55,  56, 57, 58,
                           59, 61, 62, 63, 70, 100, 110, 120, 200, 201, 250, 300, 330, 360};

// Every item of the sweep in mode range(1); range(0): 0 fpepsondll on the
// stand-in, 1 fpepson on epsonsim, 2 the stand-in's own floor (the calls
// the driver made in the same sweep, replayed through dlsym).
void BM_InfoSweep(benchmark::State& state) {
  World& w = world();
  const int variant = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  vorn::sim::VendorkitFolder f("interfaceepson");
  char text[fped::kInfoBuffer];
  double calls = 0, runs = 0;
  if (variant == 0) {
    *ECFIF_aponta_versao_firmware() = 0;
    if (ECFIF_versao() != 0) return state.SkipWithError("no model");
    for (auto _ : state) {
      const long before = f.counter("calls");
      for (const int i : kSweepItems) ECFIF_le_info_modo(text, i, mode);
      calls += static_cast<double>(f.counter("calls") - before);
      ++runs;
    }
    state.SetLabel("fpepsondll");
  } else if (variant == 1) {
    if (!w.fpepson) return state.SkipWithError("no fpepson");
    auto info = w.fn<int (*)(char*, int, int)>(w.fpepson, "ECFIF_le_info_modo");
    *ECFIF_aponta_porta_serial() = 5;
    for (auto _ : state) {
      for (const int i : kSweepItems) info(text, i, mode);
      ++runs;
    }
    state.SetLabel("fpepson on epsonsim");
  } else {
    // One sweep of the driver in mode 1, journal on, gives the calls.
    f.set("journal", "1");
    f.clear_journal();
    for (const int i : kSweepItems) ECFIF_le_info_modo(text, i, mode);
    const std::vector<std::string> names = f.called();
    f.set("journal", "0");
    dl::Handle lib = dl::open("InterfaceEpson.dll");
    if (!lib) return state.SkipWithError("no stand-in");
    std::vector<void*> fns;
    for (const std::string& n : names) fns.push_back(dl::symbol(lib, n.c_str()));
    char a[2048], b[256], c[256];
    for (auto _ : state) {
      for (std::size_t k = 0; k < fns.size(); ++k) {
        if (!fns[k]) continue;
        if (names[k] == "EPSON_SCU_Obter_Dados")
          reinterpret_cast<int32_t (*)(const char*, const char*, char*)>(fns[k])("1", "0", a);
        else if (names[k] == "EPSON_Obter_Estado_ImpressoraEX")
          reinterpret_cast<int32_t (*)(char*, char*, char*, char*)>(fns[k])(a, b, c, a + 1024);
        else reinterpret_cast<int32_t (*)(char*, char*, char*)>(fns[k])(a, b, c);
      }
      calls += static_cast<double>(fns.size());
      ++runs;
    }
    dl::close(lib);
    state.SetLabel("client through dlsym");
  }
  if (runs > 0) state.counters["calls"] = calls / runs;
}
BENCHMARK(BM_InfoSweep)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

// range(0): 0 fpepsondll, 1 fpepson.
void BM_LeConfiguracao(benchmark::State& state) {
  World& w = world();
  const bool mine = state.range(0) == 0;
  auto read =
      mine ? ECFIF_le_configuracao : w.fn<int (*)(ECFIF_cfg*)>(w.fpepson, "ECFIF_le_configuracao");
  if (!read) return state.SkipWithError("no fpepson");
  *ECFIF_aponta_porta_serial() = 5;
  ECFIF_cfg cfg;
  for (auto _ : state) {
    if (read(&cfg) != 0) return state.SkipWithError("le_configuracao failed");
  }
  state.SetLabel(mine ? "fpepsondll" : "fpepson on epsonsim");
}
BENCHMARK(BM_LeConfiguracao)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
