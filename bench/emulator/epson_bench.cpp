// fpemu_epson through its exports against the stand-in of the Epson
// receipt library: a 200-item coupon (wall time and the tagged texts the
// queue gathers its lines into), beside the same coupon on fpemu_textsim in
// the same run; and the cost of binding a maker's function on every call
// (the registry lookup) beside a direct call of the stand-in's function.
#include <string>

#include "coupon_driver.hpp"
#include "fpemu/kit.hpp"
#include "vorn/plat/dl.hpp"

namespace {

using namespace fpemu_bench;

void coupon(benchmark::State& state, const char* build) {
  Build b("fpemu_epson_bench_XXXXXX");
  b.load_provisioned(build, "InterfaceEpsonNF.dll");
  set_up(b);
  const std::string pay = pay_line(56);
  b.take_journal();
  int64_t texts = 0;
  for (auto _ : state) {
    print_coupon(b, 56, pay);
    state.PauseTiming();
    texts += journal_calls(b.take_journal(), "ImprimeTextoTag");
    state.ResumeTiming();
  }
  state.counters["ImprimeTextoTag"] = per_coupon(texts);
}

void BM_Coupon200Epson(benchmark::State& state) { coupon(state, "FPEMU_EPSON.DLL"); }
BENCHMARK(BM_Coupon200Epson)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Textsim(benchmark::State& state) { coupon(state, "FPEMU_TEXTSIM.DLL"); }
BENCHMARK(BM_Coupon200Textsim)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Binding alone: the registry's cached lookup each vendor call makes.
void BM_BindCached(benchmark::State& state) {
  fpemu::kit::Library lib("ENF1", "InterfaceEpsonNF.dll", 25);
  void* p = nullptr;
  if (lib.bind(14, "Le_Status", &p) != 0) state.SkipWithError("no stand-in");
  for (auto _ : state) {
    lib.bind(14, "Le_Status", &p);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_BindCached);

// A direct call of the stand-in's function, and the same through a bind.
void BM_CallDirect(benchmark::State& state) {
  std::string error;
  dl::Handle h = dl::open("InterfaceEpsonNF.dll", &error);
  auto control = reinterpret_cast<int (*)(const char*, char*, int)>(dl::symbol(h, "SIM_control"));
  auto fn = reinterpret_cast<int (*)()>(dl::symbol(h, "Le_Status"));
  int k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn());
    if (++k % 4096 == 0) control("clear", nullptr, 0);
  }
  dl::close(h);
}
BENCHMARK(BM_CallDirect);

void BM_CallBound(benchmark::State& state) {
  fpemu::kit::Library lib("ENF1", "InterfaceEpsonNF.dll", 25);
  std::string error;
  dl::Handle h = dl::open("InterfaceEpsonNF.dll", &error);
  auto control = reinterpret_cast<int (*)(const char*, char*, int)>(dl::symbol(h, "SIM_control"));
  int k = 0;
  for (auto _ : state) {
    int (*fn)() = nullptr;
    if (lib.bind(14, "Le_Status", &fn) == 0) benchmark::DoNotOptimize(fn());
    if (++k % 4096 == 0) control("clear", nullptr, 0);
  }
  dl::close(h);
}
BENCHMARK(BM_CallBound);

}  // namespace

BENCHMARK_MAIN();
