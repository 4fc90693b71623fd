// floatmath's digit-by-digit conversions against the C library's snprintf
// and strtod and against std::to_chars/std::from_chars.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vorn/floatmath.h"
#include "vorn/plat/locale.hpp"

namespace {

// Amounts as the point of sale handles them: up to 9 integer digits, 2 decimals.
const std::vector<double>& values() {
  // Built on the first call and kept; the fixed seed gives the same amounts in each run.
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(1);
    std::vector<double> out;
    // The remainder is a count of hundredths: 12345678901 becomes 123456789.01, and the largest
    // amount is 999999999.99.
    for (int i = 0; i < 1024; ++i) out.push_back(double(rng() % 100000000000ull) / 100.0);
    return out;
  }();
  return v;
}

// The same amounts printed with two decimals, so both directions work on matching data.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> t = [] {
    std::vector<std::string> out;
    char buf[64];
    for (double v : values()) {
      std::snprintf(buf, sizeof buf, "%.2f", v);
      out.push_back(buf);
    }
    return out;
  }();
  return t;
}

void ftoa_floatmath(benchmark::State& state) {
  char buf[512];
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask walks the 1024 values in a ring, index 1024 coming back to 0. It only works while
    // the count is a power of two and the mask is one less.
    _dv_ftoa(&values()[i++ & 1023], buf, 2, FLOATMATH_FORMA_FIXA);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(ftoa_floatmath);

void ftoa_snprintf(benchmark::State& state) {
  // snprintf takes its decimal separator from the locale. The scope is set up before the loop, so
  // its cost is not timed per call.
  vorn::plat::CLocaleScope c;
  char buf[512];
  std::size_t i = 0;
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "%.*f", 2, values()[i++ & 1023]);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(ftoa_snprintf);

// to_chars ignores the locale and writes no terminator, so one is added to end with a C string
// like the others.
void ftoa_to_chars(benchmark::State& state) {
  char buf[512];
  std::size_t i = 0;
  for (auto _ : state) {
    auto r =
        std::to_chars(buf, buf + sizeof buf, values()[i++ & 1023], std::chars_format::fixed, 2);
    *r.ptr = '\0';
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(ftoa_to_chars);

void atof_floatmath(benchmark::State& state) {
  double d;
  std::size_t i = 0;
  for (auto _ : state) {
    _dv_atof(&d, texts()[i++ & 1023].c_str());
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(atof_floatmath);

void atof_strtod(benchmark::State& state) {
  vorn::plat::CLocaleScope c;
  double d;
  std::size_t i = 0;
  for (auto _ : state) {
    d = std::strtod(texts()[i++ & 1023].c_str(), nullptr);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(atof_strtod);

// from_chars works on a pointer range and ignores the locale, so it needs no locale scope.
void atof_from_chars(benchmark::State& state) {
  double d;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& t = texts()[i++ & 1023];
    std::from_chars(t.data(), t.data() + t.size(), d);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(atof_from_chars);

}  // namespace

BENCHMARK_MAIN();
