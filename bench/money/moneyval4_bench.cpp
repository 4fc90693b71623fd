// The moneyval4 namesakes against moneyval2's on the same operations (the
// shared core should cost nothing extra), and an 18-digit amount in words.
#include <benchmark/benchmark.h>

#include <cstring>

#include "vorn/moneyval2.h"
#include "vorn/moneyval4.h"
#include "vorn/numwords.h"

namespace {

// Runs the same arithmetic and text round trips through the MONEYVAL and MONEYVAL4 calls, so that
// paired figures can be compared directly. The value template builds operands for both types by
// filling their six bytes from an integer count of units. A separate benchmark times writing an
// 18-digit number in words.
template <class V>
V value(long long units) {
  // The lowest byte goes first: 123456789 is 0x075BCD15 and becomes 15 CD 5B 07 00 00. Negative
  // units keep their two's complement form, so -98765 becomes 33 7E FE FF FF FF.
  V v;
  for (int i = 0; i < 6; ++i)
    v.b[i] = static_cast<uint8_t>(static_cast<unsigned long long>(units) >> (8 * i));
  return v;
}

void mv2_arith(benchmark::State& state) {
  MONEYVAL a = value<MONEYVAL>(123456789), b = value<MONEYVAL>(-98765), d;
  for (auto _ : state) {
    // d is rebuilt from a and b here, so each round starts from the same operands although the
    // later calls overwrite d.
    MONEYVAL_op_mais(&d, &a, &b);
    MONEYVAL_op_vezes(&d, &d, &b);
    MONEYVAL_op_divide(&d, &d, &a);
    MONEYVAL_porc_mul(&d, &d, 1250);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(mv2_arith);

void mv4_arith(benchmark::State& state) {
  MONEYVAL4 a = value<MONEYVAL4>(123456789), b = value<MONEYVAL4>(-98765), d;
  for (auto _ : state) {
    MONEYVAL4_op_mais(&d, &a, &b);
    MONEYVAL4_op_vezes(&d, &d, &b);
    MONEYVAL4_op_divide(&d, &d, &a);
    MONEYVAL4_porc_mul(&d, &d, 1250);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(mv4_arith);

void mv2_atov_vtoa(benchmark::State& state) {
  MONEYVAL v;
  char buf[64];
  for (auto _ : state) {
    MONEYVAL_atov(&v, "1234567890.12");
    MONEYVAL_vtoa(&v, buf, 2);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(mv2_atov_vtoa);

// With moneyval4's setting at 2 the two do the same digit work.
void mv4_atov_vtoa(benchmark::State& state) {
  // The setting outlives this function, so the old value is put back for whatever runs next.
  const int32_t saved = *MONEYVAL4_aponta_fixo();
  *MONEYVAL4_aponta_fixo() = 2;
  MONEYVAL4 v;
  char buf[64];
  for (auto _ : state) {
    MONEYVAL4_atov(&v, "1234567890.12");
    MONEYVAL4_vtoa(&v, buf, 2);
    benchmark::DoNotOptimize(buf);
  }
  *MONEYVAL4_aponta_fixo() = saved;
}
BENCHMARK(mv4_atov_vtoa);

void numwords_18_digits(benchmark::State& state) {
  char buf[512];
  for (auto _ : state) {
    NUMWORDS_escreve_valor(buf, sizeof buf, "987654321987654321");
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(numwords_18_digits);

}  // namespace

BENCHMARK_MAIN();
