// Money arithmetic, the settings and the N-byte numbers: the documented
// cases, a table generated with Python's integers, and the wrap rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>

#include "common.hpp"
#include "vorn/moneyval2.h"

using namespace mvtest;

namespace {

// The fixture's TearDown restores the two settings and the default format, so a case that calls
// set_fixo leaves nothing behind for the next one.
class Arith : public MoneyTest {};

TEST_F(Arith, LayoutAndSettings) {
  static_assert(sizeof(MONEYVAL) == 6 && alignof(MONEYVAL) == 1);
  EXPECT_EQ(*MONEYVAL_aponta_fixo(), 2);
  EXPECT_EQ(*MONEYVAL_aponta_centavos(), 2);
  MONEYVAL v;
  EXPECT_EQ(MONEYVAL_atov(&v, "123.45"), 1);
  // 123.45 is held as 12345 hundredths, 0x3039, with the least significant byte first.
  EXPECT_EQ(hex(&v, 6), "39 30 00 00 00 00");
  MONEYVAL_atr_long(&v, -1);
  EXPECT_EQ(hex(&v, 6), "FF FF FF FF FF FF");
}

// The documented edge cases as one table: each row computes a value and
// names the units (and the extra result) it must give.
TEST_F(Arith, DocumentedCases) {
  struct Row {
    const char* what;
    // The pointer takes a second result, such as a remainder. A row that leaves it alone is
    // compared with the 0 set in the loop below.
    std::function<int64_t(int64_t*)> run;
    int64_t want, want_extra;
  };
  const int64_t top = (int64_t{1} << 47) - 1;
  const std::vector<Row> rows = {
      {"som_long 2^47-1 + 1",
       [&](int64_t*) {
         // 2^47 is positive and its low 47 bits are zero, so the store rule gives 0. Plain 48-bit
         // wrapping would give -2^47 instead.
         MONEYVAL a = mv(top), d;
         return units(*MONEYVAL_som_long(&d, &a, 1));
       },
       0, 0},
      {"op_vezes 2.00 x 3.50",
       [](int64_t*) {
         MONEYVAL a = mv(200), b = mv(350), d;
         // Both factors carry two decimals, so the product is divided by 100: 200 * 350 / 100 =
         // 700.
         return units(*MONEYVAL_op_vezes(&d, &a, &b));
       },
       700, 0},
      {"op_divide 7.00 / 2.00",
       [](int64_t*) {
         MONEYVAL a = mv(700), b = mv(200), d;
         // The dividend is scaled first to keep two decimals: 700 * 100 / 200 = 350.
         return units(*MONEYVAL_op_divide(&d, &a, &b));
       },
       350, 0},
      {"op_divide by 0",
       [](int64_t*) {
         // The destination starts at 5, so the expected 0 must have been stored by the division.
         MONEYVAL a = mv(700), b = mv(0), d = mv(5);
         return units(*MONEYVAL_op_divide(&d, &a, &b));
       },
       0, 0},
      {"porc_mul 100.00 x 12.50%",
       [](int64_t*) {
         MONEYVAL a = mv(10000), d;
         // The percentage is in hundredths too, hence the divisor 10000: 10000 * 1250 / 10000 =
         // 1250.
         return units(*MONEYVAL_porc_mul(&d, &a, 1250));
       },
       1250, 0},
      {"porc_div 12.50 in 100.00",
       [](int64_t*) {
         MONEYVAL a = mv(1250), b = mv(10000);
         int32_t p = 0;
         return int64_t{*MONEYVAL_porc_div(&p, &a, &b)};
       },
       1250, 0},
      {"porc_div in 0",
       [](int64_t*) {
         MONEYVAL a = mv(1250), b = mv(0);
         int32_t p = 9;
         return int64_t{*MONEYVAL_porc_div(&p, &a, &b)};
       },
       0, 0},
      {"div_byte -7 / 2",
       [](int64_t* x) {
         MONEYVAL a = mv(-7), d;
         *x = MONEYVAL_div_byte(&d, &a, 2);
         // The quotient is cut toward zero and the remainder takes the sign of the dividend: -3 *
         // 2 - 1 = -7.
         return units(d);
       },
       -3, -1},
      {"div_byte by 0",
       [](int64_t* x) {
         MONEYVAL a = mv(-7), d = mv(9);
         *x = MONEYVAL_div_byte(&d, &a, 0);
         return units(d);
       },
       0, 0},
      {"div_long -7 / 2",
       [](int64_t* x) {
         MONEYVAL a = mv(-7), d;
         int32_t r = 5;
         MONEYVAL_div_long(&d, &r, &a, 2);
         *x = r;
         return units(d);
       },
       -3, -1},
      {"div_long by 0",
       [](int64_t* x) {
         MONEYVAL a = mv(-7), d = mv(4);
         // Quotient and remainder both start nonzero, so a division by 0 has to write 0 to each of
         // them.
         int32_t r = 5;
         MONEYVAL_div_long(&d, &r, &a, 0);
         *x = r;
         return units(d);
       },
       0, 0},
      {"shift_direita -3",
       [](int64_t*) {
         MONEYVAL v = mv(-3);
         // The shift rounds down, so -3 becomes -2, where a division by 2 would give -1.
         return units(*MONEYVAL_shift_direita(&v));
       },
       -2, 0},
      {"shift_esquerda -3",
       [](int64_t*) {
         MONEYVAL v = mv(-3);
         return units(*MONEYVAL_shift_esquerda(&v));
       },
       -6, 0},
      {"inverte_sinal 5",
       [](int64_t*) {
         MONEYVAL v = mv(5);
         return units(*MONEYVAL_inverte_sinal(&v));
       },
       -5, 0},
      {"mul_byte is unsigned",
       [](int64_t*) {
         MONEYVAL a = mv(-2), d;
         // Read as a signed byte, 200 would be -56 and the product 112; the wanted -400 rules that
         // out.
         return units(*MONEYVAL_mul_byte(&d, &a, 200));
       },
       -400, 0},
      {"atr_long raw units",
       [](int64_t*) {
         MONEYVAL d;
         // The long is taken as units: 123 means 1.23, not 123.00.
         return units(*MONEYVAL_atr_long(&d, 123));
       },
       123, 0},
      {"sub_long",
       [](int64_t*) {
         MONEYVAL a = mv(10), d;
         return units(*MONEYVAL_sub_long(&d, &a, 25));
       },
       -15, 0},
  };
  for (const Row& r : rows) {
    int64_t extra = 0;
    EXPECT_EQ(r.run(&extra), r.want) << r.what;
    EXPECT_EQ(extra, r.want_extra) << r.what;
  }
}

TEST_F(Arith, SignAndComparison) {
  MONEYVAL z = mv(0), p = mv(1), n = mv(-1);
  // The answer is the sign of the value, so 0 stands for zero and a caller must not read it as a
  // truth value.
  EXPECT_EQ(MONEYVAL_se_zero(&z), 0);
  EXPECT_EQ(MONEYVAL_se_zero(&p), 1);
  EXPECT_EQ(MONEYVAL_se_zero(&n), -1);
  EXPECT_EQ(MONEYVAL_comp(&p, &n), 1);
  EXPECT_EQ(MONEYVAL_comp(&n, &p), -1);
  EXPECT_EQ(MONEYVAL_comp(&p, &p), 0);
  // The difference of the extremes does not fit in 48 bits; the answer
  // still follows the values.
  MONEYVAL top = mv((int64_t{1} << 47) - 1), bottom = mv(-(int64_t{1} << 47));
  // The difference is 2^48 - 1, which cut to 48 bits reads as -1. A comparison by subtraction
  // would report the wrong order here.
  EXPECT_EQ(MONEYVAL_comp(&top, &bottom), 1);
  EXPECT_EQ(MONEYVAL_comp(&bottom, &top), -1);
  EXPECT_EQ(MONEYVAL_comp(&top, &n), 1);
}

TEST_F(Arith, TruncaAndArredonda) {
  struct Row {
    int32_t fixo, centavos;
    int64_t in, cut, rounded;
    int result;
  };
  // The digits dropped are fixo minus centavos. With 3 and 2 the step is 10, so 1255 is cut to
  // 1250 and rounded to 1260; halves go away from zero, so -1255 rounds to -1260. A difference of
  // 2 gives steps of 100. Equal settings return -1, and differences of 3 or -1 return 0, with the
  // value unchanged in these cases.
  const Row rows[] = {
      {3, 2, 1259, 1250, 1260, 0},       {3, 2, 1255, 1250, 1260, 0},
      {3, 2, 1254, 1250, 1250, 0},       {3, 2, -1255, -1250, -1260, 0},
      {3, 2, -1254, -1250, -1250, 0},    {4, 2, 12350, 12300, 12400, 0},
      {4, 2, -12349, -12300, -12300, 0}, {2, 2, 1259, 1259, 1259, -1},
      {5, 2, 12599, 12599, 12599, 0},    {1, 2, 1259, 1259, 1259, 0},
  };
  for (const Row& r : rows) {
    set_fixo(r.fixo, r.centavos);
    // Both functions change their argument in place, so each gets its own copy of the input.
    MONEYVAL a = mv(r.in), b = mv(r.in);
    EXPECT_EQ(MONEYVAL_trunca(&a), r.result) << r.in;
    EXPECT_EQ(MONEYVAL_arredonda(&b), r.result) << r.in;
    EXPECT_EQ(units(a), r.cut) << r.fixo << " " << r.in;
    EXPECT_EQ(units(b), r.rounded) << r.fixo << " " << r.in;
  }
}

// Sums, products, quotients, percentages and divisions against Python.
TEST_F(Arith, GeneratedTable) {
  const auto table = arith_table();
  // If the generator fails, the table is empty and the loop would pass without checking a thing;
  // this stops the case first.
  ASSERT_GT(table.size(), 5000u);
  std::map<std::string, int> seen;
  for (const ArithCase& c : table) {
    // The filler in d makes an operation that forgets to store its result show up as a mismatch.
    MONEYVAL a = mv(c.a), b = mv(c.b), d = mv(0x5A5A);
    int64_t r1 = 0, r2 = 0;
    // Operations that take a long use the second operand narrowed to 32 bits; those with two money
    // operands use b.
    const int32_t m = static_cast<int32_t>(c.b);
    if (c.op == "op_mais") r1 = units(*MONEYVAL_op_mais(&d, &a, &b));
    else if (c.op == "op_menos") r1 = units(*MONEYVAL_op_menos(&d, &a, &b));
    else if (c.op == "som_long") r1 = units(*MONEYVAL_som_long(&d, &a, m));
    else if (c.op == "sub_long") r1 = units(*MONEYVAL_sub_long(&d, &a, m));
    else if (c.op == "mul_byte") r1 = units(*MONEYVAL_mul_byte(&d, &a, static_cast<uint8_t>(c.b)));
    else if (c.op == "mul_long") r1 = units(*MONEYVAL_mul_long(&d, &a, m));
    else if (c.op == "op_vezes") r1 = units(*MONEYVAL_op_vezes(&d, &a, &b));
    else if (c.op == "op_divide") r1 = units(*MONEYVAL_op_divide(&d, &a, &b));
    else if (c.op == "porc_mul") r1 = units(*MONEYVAL_porc_mul(&d, &a, m));
    else if (c.op == "porc_div") {
      int32_t p = 0;
      r1 = *MONEYVAL_porc_div(&p, &a, &b);
    } else if (c.op == "div_byte") {
      // The remainder is the return value here, while div_long stores it through a pointer. Both
      // end up in r2, which stays 0 for operations without a second result.
      r2 = MONEYVAL_div_byte(&d, &a, static_cast<uint8_t>(c.b));
      r1 = units(d);
    } else if (c.op == "div_long") {
      int32_t r = 7;
      MONEYVAL_div_long(&d, &r, &a, m);
      r1 = units(d);
      r2 = r;
    } else if (c.op == "inverte_sinal") r1 = units(*MONEYVAL_inverte_sinal(&a));
    else if (c.op == "shift_direita") r1 = units(*MONEYVAL_shift_direita(&a));
    else if (c.op == "shift_esquerda") r1 = units(*MONEYVAL_shift_esquerda(&a));
    else FAIL() << c.op;
    // ASSERT ends the case at the first mismatch, so one broken operation does not print thousands
    // of failures.
    ASSERT_EQ(r1, c.r1) << c.op << " " << c.a << " " << c.b;
    ASSERT_EQ(r2, c.r2) << c.op << " " << c.a << " " << c.b;
    ++seen[c.op];
  }
  // There are 15 branches above and an unknown name fails, so this count proves that the table
  // exercised each operation.
  EXPECT_EQ(seen.size(), 15u);
}

TEST_F(Arith, DestinationMayBeASource) {
  MONEYVAL a = mv(250), b = mv(400);
  MONEYVAL_op_mais(&a, &a, &b);
  EXPECT_EQ(units(a), 650);
  // All three pointers are the same here, so both factors must be read before the result is
  // stored: 400 * 400 / 100 = 1600.
  MONEYVAL_op_vezes(&b, &b, &b);
  EXPECT_EQ(units(b), 1600);
  int32_t r;
  // The dividend is overwritten by the quotient, yet the remainder must still come from the old
  // value: 650 = 6 * 100 + 50.
  MONEYVAL_div_long(&a, &r, &a, 100);
  EXPECT_EQ(units(a), 6);
  EXPECT_EQ(r, 50);
}

// The documented store rule: the low 6 bytes, bit 47 from the sign.
int64_t stored(int64_t x) {
  uint64_t low = static_cast<uint64_t>(x) & ((uint64_t{1} << 48) - 1);
  // The sign comes from the full 64-bit value, not from its bit 47. So 2^47 becomes 0, and -2^47 -
  // 1, whose bit 47 is clear, becomes -1.
  if (x < 0) low |= uint64_t{1} << 47;
  else low &= ~(uint64_t{1} << 47);
  // Bit 47 is copied into the upper 16 bits, so that the result can be compared with what units
  // returns.
  if (low & (uint64_t{1} << 47)) low |= ~uint64_t{0} << 48;
  return static_cast<int64_t>(low);
}

// The product is taken modulo 2^64 in unsigned arithmetic, because overflow of a signed
// multiplication is undefined.
int64_t wrapped_product(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Results beyond 48 bits keep their sign and low 47 bits; products of two
// maximal values pass 64 bits and wrap without undefined behaviour.
TEST_F(Arith, WrapAtTheLimits) {
  const int64_t top = (int64_t{1} << 47) - 1, bottom = -(int64_t{1} << 47);
  MONEYVAL t = mv(top), bt = mv(bottom), one = mv(1), d;
  EXPECT_EQ(units(*MONEYVAL_op_mais(&d, &t, &one)), 0);
  EXPECT_EQ(units(*MONEYVAL_op_menos(&d, &bt, &one)), -1);   // 2^47 + 1 below: the sign kept
  EXPECT_EQ(units(*MONEYVAL_op_mais(&d, &t, &t)), top - 1);  // 2^48 - 2: bit 47 cleared
  EXPECT_EQ(units(*MONEYVAL_inverte_sinal(&bt)), 0);         // +2^47 has no positive form
  // The sign change above wrote 0 into bt, so it is rebuilt; the shift below also works in place
  // and needs the same.
  bt = mv(bottom);
  // Doubling gives -2^48: the low 47 bits are zero and the sign is kept, which is -2^47 again.
  EXPECT_EQ(units(*MONEYVAL_shift_esquerda(&bt)), -(int64_t{1} << 47));
  bt = mv(bottom);
  struct Row {
    MONEYVAL a, b;
    int64_t want;
  };
  // The product wraps to 64 bits before the division by 100. For top * top that leaves 1 - 2^48,
  // so the result is negative although both factors are positive.
  const Row rows[] = {
      {t, t, stored(wrapped_product(top, top) / 100)},
      {bt, bt, 0},  // 2^94 wraps to 0
      {t, bt, stored(wrapped_product(top, bottom) / 100)},
      {bt, t, stored(wrapped_product(top, bottom) / 100)},
  };
  for (const Row& r : rows) EXPECT_EQ(units(*MONEYVAL_op_vezes(&d, &r.a, &r.b)), r.want);
  // The sign is that of the wrapped product. The true value 2^31 - 2^78 is negative, but modulo
  // 2^64 it is 2^31, and that is stored.
  EXPECT_EQ(units(*MONEYVAL_mul_long(&d, &t, INT32_MIN)), stored(wrapped_product(top, INT32_MIN)));
  EXPECT_EQ(units(*MONEYVAL_mul_long(&d, &bt, INT32_MIN)), 0);
  EXPECT_EQ(units(*MONEYVAL_porc_mul(&d, &t, INT32_MAX)),
            stored(wrapped_product(top, INT32_MAX) / 10000));
  MONEYVAL m1 = mv(-1);
  // The quotient 100 * 2^47 is positive with its low 47 bits zero, so it is stored as 0.
  EXPECT_EQ(units(*MONEYVAL_op_divide(&d, &bt, &m1)), stored(-bottom * 100));
  int32_t p;
  // A percentage is cut to its low 32 bits, not limited to the range. Here top * 10000 leaves
  // -10000.
  EXPECT_EQ(*MONEYVAL_porc_div(&p, &t, &one),
            static_cast<int32_t>(static_cast<uint32_t>(top * 10000)));
  int32_t r;
  MONEYVAL_div_long(&d, &r, &bt, -1);
  EXPECT_EQ(units(d), 0);
  EXPECT_EQ(r, 0);
}

TEST_F(Arith, NByteNumbers) {
  const unsigned char src[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  using Widen = unsigned char* (*)(unsigned char*, const unsigned char*);
  const Widen widen[] = {_1to8, _2to8, _3to8, _4to8, _5to8, _6to8, _7to8};
  for (int n = 1; n <= 7; ++n) {
    unsigned char d[8];
    // The filler shows whether the bytes above the n copied ones are really set to zero.
    std::memset(d, 0xEE, sizeof d);
    EXPECT_EQ(widen[n - 1](d, src), d);
    unsigned char want[8] = {};
    std::memcpy(want, src, n);
    EXPECT_EQ(hex(d, 8), hex(want, 8)) << n;
  }
  EXPECT_EQ(_3ulong(src), 0x030201u);
  // Read from the least significant byte, hi is 0x0100FF and lo is 0x020100, so lo is the larger
  // number.
  const unsigned char hi[3] = {0xFF, 0x00, 0x01};
  const unsigned char lo[3] = {0x00, 0x01, 0x02};
  EXPECT_EQ(BIN3_compara(lo, hi), 1);  // byte 2 decides first
  EXPECT_EQ(BIN3_compara(hi, lo), -1);
  using Cmp = int (*)(const unsigned char*, const unsigned char*);
  const Cmp cmp[] = {BIN1_compara, BIN2_compara, BIN3_compara, BIN4_compara,
                     BIN5_compara, BIN6_compara, BIN7_compara, BIN8_compara};
  for (int n = 1; n <= 8; ++n) {
    unsigned char x[8] = {}, y[8] = {};
    EXPECT_EQ(cmp[n - 1](x, y), 0) << n;
    x[0] = 0xFF;  // least significant byte
    y[n - 1] = 0x01;
    // With one byte, x and y differ in the same place and 0xFF beats 0x01. From two bytes on, the
    // top byte of y outweighs the low byte of x.
    const int want = n == 1 ? 1 : -1;
    EXPECT_EQ(cmp[n - 1](x, y), want) << n;
    EXPECT_EQ(cmp[n - 1](y, x), -want) << n;
    x[n - 1] = 0x80;  // unsigned: the top bit is no sign
    EXPECT_EQ(cmp[n - 1](x, y), 1) << n;
  }
  // These are 2^63 and 2^63 - 1. A signed comparison, or one starting at the first byte, would
  // reverse the answer.
  unsigned char a8[8] = {0, 0, 0, 0, 0, 0, 0, 0x80},
                b8[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(_8compara(a8, b8), 1);
  EXPECT_EQ(_8compara(b8, a8), -1);
}

TEST_F(Arith, EightByteDivision) {
  unsigned char all[8], d[8];
  std::memset(all, 0xFF, sizeof all);
  // 2^64 - 1 is 18446744073709551615, so dividing by 10 leaves 5. The dividend must be treated as
  // unsigned.
  EXPECT_EQ(_8byte_div_byte(d, all, 10), 5);
  uint64_t q;
  std::memcpy(&q, d, 8);
  EXPECT_EQ(q, 1844674407370955161ull);
  std::memset(d, 0xEE, sizeof d);
  EXPECT_EQ(_8byte_div_byte(d, all, 0), 0);
  EXPECT_EQ(hex(d, 8), "00 00 00 00 00 00 00 00");
  // The divisor 255 needs an unsigned byte, and each quotient byte may be written over the
  // dividend byte it came from.
  EXPECT_EQ(_8byte_div_byte(all, all, 255), 0);  // in place
  std::memcpy(&q, all, 8);
  EXPECT_EQ(q, 0x0101010101010101ull);
}

}  // namespace
