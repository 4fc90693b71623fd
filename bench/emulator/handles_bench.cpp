// fpemu_elgin, fpemu_snbc and fpemu_perto through their exports against
// their makers' library stand-ins: a 200-item coupon, wall time and the
// library calls per coupon (all of them, and the calls that print text),
// beside the same coupon on fpemu_textsim (against the Epson stand-in,
// which it never calls) in the same run.
#include "coupon_driver.hpp"

namespace {

using namespace fpemu_bench;

void coupon(benchmark::State& state, const char* build, const char* library, const char* text_call,
            int width) {
  coupon_calls(state, "fpemu_handles_bench_XXXXXX", build, library, text_call, width);
}

void BM_Coupon200Elgin(benchmark::State& state) {
  coupon(state, "FPEMU_ELGIN.DLL", "ESC_SDK.dll", "PrintText", 48);
}
BENCHMARK(BM_Coupon200Elgin)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Snbc(benchmark::State& state) {
  coupon(state, "FPEMU_SNBC.DLL", "POSDLL", "POS_S_TextOut", 58);
}
BENCHMARK(BM_Coupon200Snbc)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Perto(benchmark::State& state) {
  coupon(state, "FPEMU_PERTO.DLL", "PertoReceiptPrinter.dll", "PTR_PrintBuffer", 57);
}
BENCHMARK(BM_Coupon200Perto)->Unit(benchmark::kMillisecond)->MinTime(3.0);
void BM_Coupon200Textsim(benchmark::State& state) {
  coupon(state, "FPEMU_TEXTSIM.DLL", "InterfaceEpsonNF.dll", "ImprimeTextoTag", 56);
}
BENCHMARK(BM_Coupon200Textsim)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
