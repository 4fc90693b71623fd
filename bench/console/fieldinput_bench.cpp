// Vformdoub of a 12-digit amount against glibc's grouping printf under pt_BR.
#include <benchmark/benchmark.h>
#include <locale.h>

#include <cstdio>

#include "vorn/fieldinput.h"

namespace {

void vformdoub_amount(benchmark::State& state) {
  char buf[64];
  for (auto _ : state) {
    Vformdoub(buf, "1234567890.12");
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(vformdoub_amount);

// Includes the plain text the edit starts from, as a caller holding a double has.
void snprintf_then_vformdoub(benchmark::State& state) {
  char plain[64], buf[64];
  const double v = 1234567890.12;
  for (auto _ : state) {
    std::snprintf(plain, sizeof plain, "%.2f", v);
    Vformdoub(buf, plain);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(snprintf_then_vformdoub);

void printf_grouped_pt_br(benchmark::State& state) {
  locale_t pt = newlocale(LC_NUMERIC_MASK, "pt_BR.UTF-8", nullptr);
  if (!pt) {
    state.SkipWithError("pt_BR.UTF-8 missing");
    return;
  }
  locale_t prev = uselocale(pt);
  char buf[64];
  const double v = 1234567890.12;
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "%'.2f", v);
    benchmark::DoNotOptimize(buf);
  }
  uselocale(prev);
  freelocale(pt);
}
BENCHMARK(printf_grouped_pt_br);

}  // namespace

BENCHMARK_MAIN();
