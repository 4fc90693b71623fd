// moneyval4: the documented cases, the namesakes over moneyval2's generated
// table, the separate settings, the conversions and the edit bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common.hpp"
#include "vorn/moneyval2.h"
#include "vorn/moneyval4.h"

using namespace mvtest;

namespace {

// Takes the raw 48-bit integer, not an amount: m4(12345) stands for 1.2345 while fixo is 4. The
// six bytes come from mv, so this relies on both types sharing one layout.
MONEYVAL4 m4(int64_t u) {
  const MONEYVAL v = mv(u);
  MONEYVAL4 r;
  std::memcpy(r.b, v.b, 6);
  return r;
}

int64_t units4(const MONEYVAL4& v) {
  MONEYVAL m;
  std::memcpy(m.b, v.b, 6);
  return units(m);
}

// Saves the setting behind MONEYVAL4_aponta_fixo before a test and puts it back afterwards, since
// tests below write through that pointer.
class Four : public MoneyTest {
 protected:
  void SetUp() override {
    MoneyTest::SetUp();
    fixo4_ = *MONEYVAL4_aponta_fixo();
  }
  // This also runs when an ASSERT has left the test body early, so a changed setting does not
  // reach the next test.
  void TearDown() override {
    *MONEYVAL4_aponta_fixo() = fixo4_;
    MoneyTest::TearDown();
  }

 private:
  int32_t fixo4_ = 4;
};

TEST_F(Four, DocumentedCases) {
  EXPECT_EQ(*MONEYVAL4_aponta_fixo(), 4);
  MONEYVAL4 v;
  EXPECT_EQ(MONEYVAL4_atov(&v, "1.23456"), 1);
  EXPECT_EQ(units4(v), 12345);
  char buf[128];
  EXPECT_STREQ(MONEYVAL4_edita(buf, &v), "1,2345");
  EXPECT_STREQ(MONEYVAL4_edit_casas(buf, &v, 2), "1,23");

  struct Cut {
    int64_t in;
    int32_t n;
    int64_t cut, rounded;
  };
  // One raw unit is 0.0001, so keeping 2 places works in steps of 100: 12350 is cut to 12300 and
  // its half step rounds to 12400. Halves go away from zero, as -12350 giving -12400 shows. Place
  // counts of -1, 4 and 5 leave the value as it is.
  const Cut cuts[] = {
      {12399, 2, 12300, 12400},  {12350, 2, 12300, 12400}, {-12350, 2, -12300, -12400},
      {12500, 1, 12000, 13000},  {12349, 2, 12300, 12300}, {12399, 4, 12399, 12399},
      {12399, -1, 12399, 12399}, {12399, 0, 10000, 10000}, {15000, 0, 10000, 20000},
      {12399, 5, 12399, 12399},
  };
  for (const Cut& c : cuts) {
    MONEYVAL4 a = m4(c.in), b = m4(c.in);
    MONEYVAL4_trunca(&a, c.n);
    MONEYVAL4_arredonda(&b, c.n);
    EXPECT_EQ(units4(a), c.cut) << c.in << " " << c.n;
    EXPECT_EQ(units4(b), c.rounded) << c.in << " " << c.n;
  }

  struct Btoa {
    int64_t u;
    int32_t n;
    std::string want;
  };
  // n is the full width, sign included: -42 in 5 gives the sign and four zero-padded digits. When
  // the width is too small the leading digits go, so 123456 in 3 gives 456 and -7 in 1 leaves just
  // the sign.
  const Btoa rows[] = {{-42, 5, "-0042"}, {-42, 0, ""}, {7, 22, "00" + std::string(19, '0') + "7"},
                       {-7, 1, "-"},      {7, -2, ""},  {123456, 3, "456"}};
  for (const Btoa& r : rows) {
    char b[64];
    MONEYVAL4 x = m4(r.u);
    char* end = MONEYVAL4_btoa(&x, b, r.n);
    EXPECT_EQ(std::string(b), r.want) << r.u << " " << r.n;
    EXPECT_EQ(end, b + r.want.size());
  }

  MONEYVAL two;
  v = m4(12399);
  EXPECT_EQ(MONEYVAL4_para_MONEYVAL(&two, &v), 1);
  EXPECT_EQ(units(two), 123);
  two = mv(123);
  EXPECT_EQ(MONEYVAL4_de_MONEYVAL(&v, &two), 1);
  EXPECT_EQ(units4(v), 12300);

  MONEYVAL4 a = m4(20000), b = m4(30000), d;
  // 20000 * 30000 / 100 = 6000000, so the division is by 100, not by the 10000 that goes with fixo
  // 4.
  EXPECT_EQ(units4(*MONEYVAL4_op_vezes(&d, &a, &b)), 6000000);  // scaled by 100
}

TEST_F(Four, OwnCalls) {
  MONEYVAL4 a = m4(-77), b = m4(0), c = m4(500);
  EXPECT_EQ(MONEYVAL4_copia(&b, &a), &b);
  EXPECT_EQ(units4(b), -77);
  // soma and subtrai work in place on their first argument: b goes from -77 to 423 and back, and
  // the comparison with a below then finds them equal.
  EXPECT_EQ(units4(*MONEYVAL4_soma(&b, &c)), 423);
  EXPECT_EQ(units4(*MONEYVAL4_subtrai(&b, &c)), -77);
  EXPECT_EQ(MONEYVAL4_comp(&a, &c), -1);
  EXPECT_EQ(MONEYVAL4_comp(&c, &a), 1);
  EXPECT_EQ(MONEYVAL4_comp(&a, &b), 0);
  EXPECT_EQ(MONEYVAL4_se_zero(&a), -1);
  char buf[64];
  MONEYVAL4_vtoa(&a, buf, 4);
  EXPECT_STREQ(buf, "-0.0077");
  MONEYVAL4_atob(&a, "-12.5");
  // atob reads a raw integer: it stops at the point and applies no fixo, so the result is -12, not
  // -125000.
  EXPECT_EQ(units4(a), -12);
  EXPECT_STREQ(MONEYVAL4_formata(buf, "12345.6789"), "12.345,6789");
  EXPECT_STREQ(MONEYVAL4_form_prot(buf, "-1.5"), "*-1,5");
  a = m4(-12345678);
  EXPECT_STREQ(MONEYVAL4_edita(buf, &a), "-1.234,5678");
}

// The namesakes give moneyval2's raw results with fixo 4.
TEST_F(Four, NamesakesOverTheGeneratedTable) {
  const auto table = arith_table();
  // Without a minimum size, an empty table would let the loop pass with nothing checked.
  ASSERT_GT(table.size(), 5000u);
  for (const ArithCase& c : table) {
    // The destination starts as 0x5A5A so that a call which leaves it unwritten does not pass for
    // one that stored zero.
    MONEYVAL4 a = m4(c.a), b = m4(c.b), d = m4(0x5A5A);
    int64_t r1 = 0, r2 = 0;
    const int32_t m = static_cast<int32_t>(c.b);
    if (c.op == "op_mais") r1 = units4(*MONEYVAL4_op_mais(&d, &a, &b));
    else if (c.op == "op_menos") r1 = units4(*MONEYVAL4_op_menos(&d, &a, &b));
    else if (c.op == "som_long") r1 = units4(*MONEYVAL4_som_long(&d, &a, m));
    else if (c.op == "sub_long") r1 = units4(*MONEYVAL4_sub_long(&d, &a, m));
    else if (c.op == "mul_byte")
      r1 = units4(*MONEYVAL4_mul_byte(&d, &a, static_cast<uint8_t>(c.b)));
    else if (c.op == "mul_long") r1 = units4(*MONEYVAL4_mul_long(&d, &a, m));
    else if (c.op == "op_vezes") r1 = units4(*MONEYVAL4_op_vezes(&d, &a, &b));
    else if (c.op == "op_divide") r1 = units4(*MONEYVAL4_op_divide(&d, &a, &b));
    else if (c.op == "porc_mul") r1 = units4(*MONEYVAL4_porc_mul(&d, &a, m));
    else if (c.op == "porc_div") {
      int32_t p = 0;
      r1 = *MONEYVAL4_porc_div(&p, &a, &b);
    } else if (c.op == "div_byte") {
      r2 = MONEYVAL4_div_byte(&d, &a, static_cast<uint8_t>(c.b));
      r1 = units4(d);
    } else if (c.op == "div_long") {
      // div_byte returns its second result, while div_long stores it through this pointer; the 7
      // exposes a call that leaves r alone where another value is due.
      int32_t r = 7;
      MONEYVAL4_div_long(&d, &r, &a, m);
      r1 = units4(d);
      r2 = r;
    } else if (c.op == "inverte_sinal") r1 = units4(*MONEYVAL4_inverte_sinal(&a));
    else if (c.op == "shift_direita") r1 = units4(*MONEYVAL4_shift_direita(&a));
    else if (c.op == "shift_esquerda") r1 = units4(*MONEYVAL4_shift_esquerda(&a));
    else FAIL() << c.op;
    ASSERT_EQ(r1, c.r1) << c.op << " " << c.a << " " << c.b;
    ASSERT_EQ(r2, c.r2) << c.op << " " << c.a << " " << c.b;
  }
  // And the text forms round-trip with this library's setting.
  for (const ArithCase& c : table) {
    // The op_mais rows serve here as a source of raw values. The minimum is left out: its
    // magnitude, 2^47, is one more than the largest positive value 48 bits can hold.
    if (c.op != "op_mais" || c.a == -(int64_t{1} << 47)) continue;
    MONEYVAL4 v = m4(c.a), back;
    char text[64];
    MONEYVAL4_vtoa(&v, text, 4);
    MONEYVAL4_atov(&back, text);
    ASSERT_EQ(units4(back), c.a) << text;
  }
}

TEST_F(Four, SettingsAreSeparate) {
  MONEYVAL two;
  MONEYVAL4 four;
  *MONEYVAL4_aponta_fixo() = 1;
  EXPECT_EQ(*MONEYVAL_aponta_fixo(), 2);
  MONEYVAL_atov(&two, "1.5");
  EXPECT_EQ(units(two), 150);
  MONEYVAL4_atov(&four, "1.5");
  EXPECT_EQ(units4(four), 15);
  *MONEYVAL4_aponta_fixo() = 4;
  set_fixo(0, 0);
  MONEYVAL_atov(&two, "1.5");
  EXPECT_EQ(units(two), 1);
  MONEYVAL4_atov(&four, "1.5");
  EXPECT_EQ(units4(four), 15000);
  EXPECT_EQ(*MONEYVAL4_aponta_fixo(), 4);
}

TEST_F(Four, Conversions) {
  struct Row {
    int32_t fixo4, fixo2;
    int64_t four, two_from_four;  // MONEYVAL4 -> MONEYVAL
    int64_t two, four_from_two;   // MONEYVAL -> MONEYVAL4
  };
  // Going from fixo 4 to 2 divides by 100 and cuts toward zero, so -12399 gives -123, not -124;
  // going from 2 to 4 multiplies by 100. Equal settings keep the raw value.
  const Row rows[] = {
      {4, 2, 12399, 123, 123, 12300},
      {4, 2, -12399, -123, -5, -500},
      {2, 4, 123, 12300, 12399, 123},
      {3, 3, 1234, 1234, -1234, -1234},
  };
  for (const Row& r : rows) {
    *MONEYVAL4_aponta_fixo() = r.fixo4;
    set_fixo(r.fixo2, 2);
    MONEYVAL two = mv(99);
    MONEYVAL4 four = m4(r.four);
    EXPECT_EQ(MONEYVAL4_para_MONEYVAL(&two, &four), r.two_from_four < 0 ? -1 : 1);
    EXPECT_EQ(units(two), r.two_from_four) << r.fixo4 << "/" << r.fixo2;
    two = mv(r.two);
    EXPECT_EQ(MONEYVAL4_de_MONEYVAL(&four, &two), r.four_from_two < 0 ? -1 : 1);
    EXPECT_EQ(units4(four), r.four_from_two) << r.fixo4 << "/" << r.fixo2;
  }
  // A value whose cut leaves nothing converts to zero.
  *MONEYVAL4_aponta_fixo() = 4;
  set_fixo(2, 2);
  MONEYVAL two;
  MONEYVAL4 tiny = m4(99);
  // The sign returned is that of the result, not of the source: 99 / 100 is cut to 0, so the call
  // gives 0 although tiny is positive.
  EXPECT_EQ(MONEYVAL4_para_MONEYVAL(&two, &tiny), 0);
  EXPECT_EQ(units(two), 0);
}

TEST_F(Four, EditBounds) {
  MONEYVAL4 v = m4(-(int64_t{1} << 47));
  char buf[128];
  std::memset(buf, 'Z', sizeof buf);
  MONEYVAL4_edit_casas(buf, &v, 40);  // counts as fixo + 13
  // The raw value is -140737488355328. The 40 places asked for are held to 4 + 13 = 17, so 13
  // zeros follow the four stored decimals.
  EXPECT_STREQ(buf, "-14.073.748.835,53280000000000000");
  MONEYVAL4_edit_casas(buf, &v, -3);
  EXPECT_STREQ(buf, "-14.073.748.835,");
  MONEYVAL4_vtoa(&v, buf, 1000);
  EXPECT_EQ(std::string(buf), "-14073748835.5328" + std::string(13, '0'));
}

}  // namespace
