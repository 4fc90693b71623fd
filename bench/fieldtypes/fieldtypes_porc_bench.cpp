// Percentages: the inverse search beside the step-by-step walk it
// replaces, and the NBR steps beside GMP and a plain int64_t half-even
// division.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdint>

#include "vorn/fieldtypes.h"

namespace {

MONEYVAL money(int64_t raw) {
  MONEYVAL m;
  const auto u = static_cast<uint64_t>(raw);
  for (int i = 0; i < 6; ++i) m.b[i] = static_cast<uint8_t>(u >> (8 * i));
  if (raw < 0) m.b[5] |= 0x80;
  return m;
}
int64_t raw(const MONEYVAL& m) {
  uint64_t u = 0;
  for (int i = 5; i >= 0; --i) u = u << 8 | m.b[i];
  if (u & (uint64_t{1} << 47)) u |= ~uint64_t{0} << 48;
  return static_cast<int64_t>(u);
}
PORC2 porc2(uint16_t v) { return PORC2{{uint8_t(v), uint8_t(v >> 8)}}; }

// p in hundredths of a per cent, value in cents: 1 % of 100 000.00, 10 %
// of 1 000.00, 50 % of 10.00.
struct InverseCase {
  uint16_t p;
  int64_t value;
};
constexpr InverseCase kCases[] = {{100, 10'000'000}, {1000, 100'000}, {5000, 1'000}};

void inverse_search(benchmark::State& state) {
  const InverseCase& c = kCases[state.range(0)];
  const PORC2 p = porc2(c.p);
  const MONEYVAL v = money(c.value);
  MONEYVAL out;
  for (auto _ : state) {
    PORC2_inv_multipl_arr_nbr(&out, &v, &p);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(inverse_search)->Arg(0)->Arg(1)->Arg(2);

// The step-by-step walk from the same estimate, one unit at a time. Long
// walks are timed over a bounded slice and the whole walk extrapolated.
void linear_walk(benchmark::State& state) {
  const InverseCase& c = kCases[state.range(0)];
  constexpr int64_t kSlice = 2'000'000;
  const PORC2 p = porc2(c.p);
  const MONEYVAL v = money(c.value);
  // The estimate: the inverse percentage kept in 16 bits, applied.
  MONEYVAL base = money(10000), r, est;
  PORC2_multipl_arr_nbr(&r, &base, &p);
  PORC2 inverse{};
  PORC2_divide(&inverse, &base, &r);
  PORC2_multipl_arr_nbr(&est, &v, &inverse);
  MONEYVAL answer;
  PORC2_inv_multipl_arr_nbr(&answer, &v, &p);
  const int64_t steps = raw(answer) - raw(est);
  int64_t walked = 0;
  for (auto _ : state) {
    int64_t x = raw(est);
    walked = 0;
    for (;;) {
      MONEYVAL a = money(x), out;
      PORC2_multipl_arr_nbr(&out, &a, &p);
      if (raw(out) >= c.value || walked == kSlice) break;
      ++x;
      ++walked;
    }
    benchmark::DoNotOptimize(x);
  }
  // The whole walk takes steps / walked times the time per iteration.
  state.counters["steps"] = double(steps);
  state.counters["walked"] = double(walked);
}
BENCHMARK(linear_walk)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void porc2_multipl_arr_nbr(benchmark::State& state) {
  const PORC2 p = porc2(1250);
  MONEYVAL v = money(123'456'789), out;
  for (auto _ : state) {
    PORC2_multipl_arr_nbr(&out, &v, &p);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(porc2_multipl_arr_nbr);

void arred_div100_nbr(benchmark::State& state) {
  for (auto _ : state) {
    MONEYVAL v = money(123'456'750);
    ARRED_div100_nbr(&v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(arred_div100_nbr);

void arred_v4_nbr(benchmark::State& state) {
  for (auto _ : state) {
    MONEYVAL4 v;
    for (int i = 0; i < 6; ++i) v.b[i] = static_cast<uint8_t>(uint64_t(12'345'675'000) >> (8 * i));
    ARRED_v4_nbr(&v, 2, 2);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(arred_v4_nbr);

// GMP: the scaled product, the division with remainder and the even step.
void gmp_multiply_half_even(benchmark::State& state) {
  mpz_t v, q;
  mpz_inits(v, q, nullptr);
  for (auto _ : state) {
    mpz_set_ui(v, 123'456'789);
    mpz_mul_ui(v, v, 1250 * 100);
    mpz_tdiv_q_ui(v, v, 10000);
    const unsigned long r = mpz_tdiv_qr_ui(q, v, v, 100);
    if (r > 50 || (r == 50 && mpz_odd_p(q))) mpz_add_ui(q, q, 1);
    benchmark::DoNotOptimize(q);
  }
  mpz_clears(v, q, nullptr);
}
BENCHMARK(gmp_multiply_half_even);

void gmp_half_even(benchmark::State& state) {
  mpz_t v, q;
  mpz_inits(v, q, nullptr);
  for (auto _ : state) {
    mpz_set_ui(v, 123'456'750);
    const unsigned long r = mpz_tdiv_qr_ui(q, v, v, 100);
    if (r > 50 || (r == 50 && mpz_odd_p(q))) mpz_add_ui(q, q, 1);
    benchmark::DoNotOptimize(q);
  }
  mpz_clears(v, q, nullptr);
}
BENCHMARK(gmp_half_even);

// The lower bound: one int64_t division with the even adjustment.
void int64_half_even(benchmark::State& state) {
  int64_t v = 123'456'750;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    int64_t q = v / 100;
    const int64_t r = v % 100;
    if (r > 50 || (r == 50 && (q & 1))) ++q;
    benchmark::DoNotOptimize(q);
  }
}
BENCHMARK(int64_half_even);

}  // namespace

BENCHMARK_MAIN();
