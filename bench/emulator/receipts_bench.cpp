// fpemu_daruma, fpemu_cis, fpemu_bematech and fpemu_dpsdk through their
// exports against their makers' library stand-ins: a 200-item coupon, wall
// time and the library calls per coupon (all of them, and the calls that
// print text: queues of 1960, 512, 1024 and 192 characters), beside the
// same coupon on fpemu_textsim (against the Epson stand-in, which it never
// calls) in the same run.
#include "coupon_driver.hpp"

namespace {

using namespace fpemu_bench;

void coupon(benchmark::State& state, const char* build, const char* library, const char* text_call,
            int width) {
  coupon_calls(state, "fpemu_receipts_bench_XXXXXX", build, library, text_call, width);
}

void BM_Coupon200Daruma(benchmark::State& state) {
  coupon(state, "FPEMU_DARUMA.DLL", "DarumaFrameWork.dll", "iImprimirTexto_DUAL_DarumaFramework",
         57);
}
BENCHMARK(BM_Coupon200Daruma)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Cis(benchmark::State& state) {
  coupon(state, "FPEMU_CIS.DLL", "miniImpressorasCIS.dll", "CIS_ImprimeTexto", 56);
}
BENCHMARK(BM_Coupon200Cis)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Bematech(benchmark::State& state) {
  coupon(state, "FPEMU_BEMATECH.DLL", "mp2032.dll", "BematechTX", 58);
}
BENCHMARK(BM_Coupon200Bematech)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Dpsdk(benchmark::State& state) {
  coupon(state, "FPEMU_DPSDK.DLL", "Printing.dll", "dpsdk_PrintText", 47);
}
BENCHMARK(BM_Coupon200Dpsdk)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Textsim(benchmark::State& state) {
  coupon(state, "FPEMU_TEXTSIM.DLL", "InterfaceEpsonNF.dll", "ImprimeTextoTag", 56);
}
BENCHMARK(BM_Coupon200Textsim)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
