// The three slip-printer builds through their exports against their
// stand-ins: a 200-item coupon, wall time and the maker's calls per coupon
// (all of them, and the text calls among them: TGCS sends its start
// commands before every text of at most 512 characters, SI-300 gathers
// 1960, the build linked at load sends every line at once), beside the
// same coupon on fpemu_textsim in the same run.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "coupon_driver.hpp"

namespace {

using namespace fpemu_bench;

// The settings written before the first load; the stand-in (none for
// fpemu_textsim) opened first: the build linked at load finds it loaded.
struct SlipBuild : Build {
  SlipBuild(const char* name, const char* stand_in) : Build("fpemu_slip_bench_XXXXXX") {
    // TGCS at 56 columns, the coupon's width.
    write_file("EMUL.INI", "FW_IMPRIME_CONDENSADO\n");
    write_file("VR4M_IDENT.TXT", kIdent);
    std::string error;
    if (stand_in) {
      sim = dl::open(stand_in, &error);
      if (!sim) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
      }
      control = reinterpret_cast<decltype(control)>(dl::symbol(sim, "SIM_control"));
      control("reset", nullptr, 0);
    }
    h = dl::open(name, &error);
    if (!h) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    execute = reinterpret_cast<decltype(execute)>(dl::symbol(h, "FPEMU_executa_comando"));
    run(32754, "");
  }
  // The journal's calls (all, and those of `name`), which is cleared.
  std::pair<int, int> take_calls(const char* name) {
    if (!control) return {0, 0};
    const std::string journal = take_journal();
    return {journal_calls(journal), journal_calls(journal, name)};
  }
};

void coupon(benchmark::State& state, const char* build, const char* stand_in, const char* text) {
  SlipBuild b(build, stand_in);
  set_up(b);
  const std::string pay = pay_line(56);
  b.take_calls(text);
  int64_t all = 0, texts = 0;
  for (auto _ : state) {
    print_coupon(b, 56, pay);
    state.PauseTiming();
    const auto [a, t] = b.take_calls(text);
    all += a;
    texts += t;
    state.ResumeTiming();
  }
  state.counters["vendor_calls"] = per_coupon(all);
  state.counters["text_calls"] = per_coupon(texts);
}

void BM_Coupon200Tgcs(benchmark::State& state) {
  coupon(state, "FPEMU_TGCS.DLL", "TGCSSureMark.dll", "imprimirTexto");
}
BENCHMARK(BM_Coupon200Tgcs)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Si300(benchmark::State& state) {
  coupon(state, "FPEMU_SI300.DLL", "SI300", "SI300_iImprimirTexto");
}
BENCHMARK(BM_Coupon200Si300)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Si300Dll(benchmark::State& state) {
  coupon(state, "FPEMU_SI300DLL.DLL", "SI300", "SI300_iImprimirTexto");
}
BENCHMARK(BM_Coupon200Si300Dll)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Textsim(benchmark::State& state) {
  coupon(state, "FPEMU_TEXTSIM.DLL", nullptr, "");
}
BENCHMARK(BM_Coupon200Textsim)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
