// fpbematech's session against the simulated printer on a pseudo-terminal:
// the opening and the configuration record on each command set, and a sweep
// of every information item read afresh (mode 1) beside the cached mode 0.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bematech_support.hpp"
#include "session.hpp"

namespace {

using namespace bematech_bench;

struct Bench : SimBench {
  explicit Bench(int model) : SimBench(model) {}
  ~Bench() { ECFIF_fim_protocolo(); }
};

void forget_identity() {
  ECFIF_libera_memoria();
  *ECFIF_aponta_versao_firmware() = 0;
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
}

// range(0): simulated model (7 extended command set, 3 old).
void BM_AbreEPegaConfiguracao(benchmark::State& state) {
  Bench b(static_cast<int>(state.range(0)));
  double frames = 0, runs = 0;
  for (auto _ : state) {
    forget_identity();
    std::remove("BMTCOOIN.TXT");
    b.printer.clear_journal();
    if (ECFIF_abre() != 0 || ECFIF_pega_configuracao() != 0) state.SkipWithError("opening failed");
    b.printer.wait_frames(1, 100);
    frames += static_cast<double>(b.printer.frames().size());
    ++runs;
  }
  state.counters["frames"] = frames / runs;
}
BENCHMARK(BM_AbreEPegaConfiguracao)->Arg(7)->Arg(3)->Unit(benchmark::kMillisecond);

constexpr int kIndices[] = {1,  2,  3,  20, 21, 22,  30,  31,  32,  33,  34,  35,  36,  37,  38, 39,
                            40, 41, 42, 43, 44, 45,  46,  49,  51,  52,  53,  54,  55,  56,  57, 58,
                            59, 61, 62, 63, 70, 100, 110, 120, 200, 201, 250, 251, 300, 330, 360};

// range(0): mode of ECFIF_le_info_modo (1 afresh, 0 cached).
void BM_LeInfoSweep(benchmark::State& state) {
  Bench b(7);
  const int mode = static_cast<int>(state.range(0));
  char text[256];
  ECFIF_versao();
  double frames = 0, runs = 0;
  for (auto _ : state) {
    fpbm::free_info_cache();
    b.printer.clear_journal();
    for (int i : kIndices) ECFIF_le_info_modo(text, i, mode);
    b.printer.wait_frames(1, 100);
    frames += static_cast<double>(b.printer.frames().size());
    ++runs;
  }
  state.counters["frames"] = frames / runs;
}
BENCHMARK(BM_LeInfoSweep)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
