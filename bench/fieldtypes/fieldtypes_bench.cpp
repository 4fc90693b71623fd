// Quantities against GMP and unsigned __int128, dates against the C++20
// calendar. Each row has its peer in the same run.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "vorn/fieldtypes.h"

namespace {

// Digit texts of 5, 19, 30 and 42 digits.
std::string digits(int64_t n) {
  std::string s;
  // Seven and nine share no factor, so the text runs through all nine digits 1 to 9 before
  // repeating and has no zero: n = 5 gives 18642. The length is therefore the true digit count of
  // the number.
  for (int64_t i = 0; i < n; ++i) s += char('1' + (i * 7) % 9);
  return s;
}

void binq18_atob(benchmark::State& state) {
  const std::string text = digits(state.range(0));
  unsigned char q[18];
  for (auto _ : state) {
    benchmark::DoNotOptimize(BINQ18_atob(q, text.c_str()));
    // DoNotOptimize covers just the returned value; the clobber makes the compiler treat the bytes
    // written to q as read.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(binq18_atob)->Arg(5)->Arg(19)->Arg(30)->Arg(42);

void gmp_set_str(benchmark::State& state) {
  const std::string text = digits(state.range(0));
  mpz_t v;
  // Initialised once, so the storage v grows to in the first pass is reused and its setup stays
  // out of the timing.
  mpz_init(v);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mpz_set_str(v, text.c_str(), 10));
    benchmark::ClobberMemory();
  }
  mpz_clear(v);
}
BENCHMARK(gmp_set_str)->Arg(5)->Arg(19)->Arg(30)->Arg(42);

// unsigned __int128 holds 38 digits: the plain binary lower bound.
void int128_parse(benchmark::State& state) {
  const std::string text = digits(state.range(0));
  for (auto _ : state) {
    unsigned __int128 v = 0;
    // The terminating NUL ends the loop, as would any other non-digit.
    for (const char* p = text.c_str(); *p >= '0' && *p <= '9'; ++p) v = v * 10 + unsigned(*p - '0');
    benchmark::DoNotOptimize(v);
  }
}
// No 42-digit row: 2^128 is about 3.4e38, so such a value would wrap.
BENCHMARK(int128_parse)->Arg(5)->Arg(19)->Arg(30);

void binq18_btoa(benchmark::State& state) {
  const std::string text = digits(state.range(0));
  unsigned char q[18];
  // Parsed once before the loop, so just the conversion to text is timed.
  BINQ18_atob(q, text.c_str());
  char buf[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(BINQ18_btoa(buf, q));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(binq18_btoa)->Arg(5)->Arg(19)->Arg(30)->Arg(42);

void gmp_get_str(benchmark::State& state) {
  const std::string text = digits(state.range(0));
  mpz_t v;
  mpz_init_set_str(v, text.c_str(), 10);
  // GMP writes into a caller's buffer instead of allocating one; it needs the digits plus two, for
  // sign and NUL, so at most 44 here.
  char buf[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(mpz_get_str(buf, 10, v));
    benchmark::ClobberMemory();
  }
  mpz_clear(v);
}
BENCHMARK(gmp_get_str)->Arg(5)->Arg(19)->Arg(30)->Arg(42);

// std::to_chars of the two 19-digit halves of an unsigned __int128.
char* int128_to_chars(char* p, unsigned __int128 v) {
  constexpr uint64_t kTen19 = 10'000'000'000'000'000'000ull;
  // high keeps 64 bits, so v must stay below 2^64 * 10^19, about 1.8e38. The 30-digit row leaves
  // 11 digits in high and 19 in low.
  const uint64_t low = uint64_t(v % kTen19), high = uint64_t(v / kTen19);
  if (high == 0) return std::to_chars(p, p + 20, low).ptr;
  p = std::to_chars(p, p + 20, high).ptr;
  char tmp[20];
  char* e = std::to_chars(tmp, tmp + 20, low).ptr;
  const auto n = std::size_t(e - tmp);
  // to_chars drops leading zeros, which the low half needs once high digits precede it. For v = 5
  // * 10^19 + 42, p already holds 5, n is 2, and 17 zeros go in before 42.
  std::memset(p, '0', 19 - n);
  std::memcpy(p + 19 - n, tmp, n);
  // Points one past the last digit; no NUL is written here, so the caller must add it.
  return p + 19;
}

void int128_to_text(benchmark::State& state) {
  const std::string text = digits(state.range(0));
  unsigned __int128 v = 0;
  for (char c : text) v = v * 10 + unsigned(c - '0');
  char buf[64];
  for (auto _ : state) {
    // Hides the value from the compiler, which could otherwise work out the divisions once, ahead
    // of the loop.
    benchmark::DoNotOptimize(v);
    *int128_to_chars(buf, v) = '\0';
    benchmark::ClobberMemory();
  }
}
BENCHMARK(int128_to_text)->Arg(5)->Arg(19)->Arg(30);

// Powers of ten on a 38-digit BINQ16 value.
const std::string kValue38 = digits(38);

void binq16_mul(benchmark::State& state) {
  unsigned char src[16], dst[16];
  BINQ16_atob(src, kValue38.c_str());
  const auto k = uint32_t(state.range(0));
  for (auto _ : state) {
    BINQ16_mul_por_potencia_de_dez(dst, src, k);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(binq16_mul)->Arg(1)->Arg(10)->Arg(30);

// GMP's product, reduced to the 38 digits the field keeps.
void gmp_mul(benchmark::State& state) {
  mpz_t v, p, m, r;
  mpz_init_set_str(v, kValue38.c_str(), 10);
  // The null pointer ends the variadic list; without it GMP would read past the arguments.
  mpz_inits(p, m, r, nullptr);
  mpz_ui_pow_ui(p, 10, unsigned(state.range(0)));
  mpz_ui_pow_ui(m, 10, 38);
  for (auto _ : state) {
    mpz_mul(r, v, p);
    // The remainder by 10^38 drops the high digits: with k = 1 the product has 39 digits and loses
    // its leading 1.
    mpz_tdiv_r(r, r, m);
    benchmark::ClobberMemory();
  }
  mpz_clears(v, p, m, r, nullptr);
}
BENCHMARK(gmp_mul)->Arg(1)->Arg(10)->Arg(30);

void binq16_div(benchmark::State& state) {
  unsigned char src[16], dst[16];
  BINQ16_atob(src, kValue38.c_str());
  const auto k = uint32_t(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(BINQ16_div_por_potencia_de_dez(dst, src, k));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(binq16_div)->Arg(1)->Arg(10)->Arg(30);

void gmp_tdiv_qr(benchmark::State& state) {
  mpz_t v, p, q, r;
  mpz_init_set_str(v, kValue38.c_str(), 10);
  mpz_inits(p, q, r, nullptr);
  mpz_ui_pow_ui(p, 10, unsigned(state.range(0)));
  for (auto _ : state) {
    // Yields quotient and remainder in one call; for k = 30 the quotient keeps 8 of the 38 digits.
    mpz_tdiv_qr(q, r, v, p);
    benchmark::ClobberMemory();
  }
  mpz_clears(v, p, q, r, nullptr);
}
BENCHMARK(gmp_tdiv_qr)->Arg(1)->Arg(10)->Arg(30);

// Day shifts; the count alternates sign so the date stays in range.
void datac_avanca_dias(benchmark::State& state) {
  *DATAC_aponta_formato() = 1;
  DATAC q{};
  DATAC_monta(&q, 15, 6, 2021);
  int32_t n = int32_t(state.range(0));
  for (auto _ : state) {
    DATAC_avanca_dias(&q, n);
    n = -n;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(datac_avanca_dias)->Arg(1)->Arg(10000);

// The same through sys_days, from and back to day, month and year.
void chrono_sys_days(benchmark::State& state) {
  using namespace std::chrono;
  year_month_day d = 2021y / 6 / 15;
  int n = int(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(d);
    // Goes through a plain day count, since year_month_day has no day arithmetic of its own. With
    // 10000 the date swings between 15 June 2021 and 31 October 2048.
    d = year_month_day{sys_days{d} + days{n}};
    n = -n;
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(chrono_sys_days)->Arg(1)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
