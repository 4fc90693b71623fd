// Money text forms against the C library: parsing against strtoll, the
// plain and edited texts against snprintf and printf's grouping under pt_BR.
#include <benchmark/benchmark.h>
#include <locale.h>

#include <cstdio>
#include <cstdlib>

#include "vorn/moneyval2.h"

namespace {

// Times conversions between text and a MONEYVAL, each beside a C library routine that does similar
// work. Every benchmark uses the amount 1234567890.12, and those that only write text set it
// before the loop, so the formatting alone is timed. Results go through DoNotOptimize, which keeps
// the compiler from dropping work that nothing reads.
const char* const kText = "1234567890.12";

void atov(benchmark::State& state) {
  MONEYVAL v;
  for (auto _ : state) {
    MONEYVAL_atov(&v, kText);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(atov);

// strtoll of the integer and decimal parts, the nearest C equivalent.
void strtoll_parts(benchmark::State& state) {
  for (auto _ : state) {
    char* end;
    long long units = std::strtoll(kText, &end, 10) * 100;
    // The first call leaves end on the point, so 123456789000 plus 12 gives 123456789012. The
    // decimals are added as read, which holds only for exactly two digits.
    if (*end == '.') units += std::strtoll(end + 1, nullptr, 10);
    benchmark::DoNotOptimize(units);
  }
}
BENCHMARK(strtoll_parts);

void vtoa(benchmark::State& state) {
  MONEYVAL v;
  MONEYVAL_atov(&v, kText);
  char buf[64];
  for (auto _ : state) {
    MONEYVAL_vtoa(&v, buf, 2);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(vtoa);

void snprintf_units(benchmark::State& state) {
  const long long units = 123456789012;
  char buf[64];
  for (auto _ : state) {
    // %02lld keeps the zero in small amounts: 5 units print as 0.05.
    std::snprintf(buf, sizeof buf, "%lld.%02lld", units / 100, units % 100);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(snprintf_units);

void edita(benchmark::State& state) {
  MONEYVAL v;
  MONEYVAL_atov(&v, kText);
  char buf[64];
  for (auto _ : state) {
    MONEYVAL_edita(buf, &v);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(edita);

void sprintf_v(benchmark::State& state) {
  MONEYVAL v;
  MONEYVAL_atov(&v, kText);
  char buf[64];
  for (auto _ : state) {
    _MONEYVAL_sprintf(buf, "%v", &v);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(sprintf_v);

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
  // The locale must stop being the thread's current one before it is freed.
  uselocale(prev);
  freelocale(pt);
}
BENCHMARK(printf_grouped_pt_br);

}  // namespace

BENCHMARK_MAIN();
