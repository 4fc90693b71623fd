// Text forms: parsing and printing of money values and N-byte numbers, the
// edits under the number format, packed texts and the buffer bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common.hpp"
#include "vorn/moneyval2.h"

using namespace mvtest;

namespace {

// Checks how money values and numbers of 1 to 8 bytes turn into text and back, mostly through
// tables of inputs and expected results. Money values are built from and compared as raw units, so
// 123 means 1.23 when two decimals are stored. The stored decimals and the number format are
// shared settings that tests change midway, so the order of the lines matters. Buffers are often
// filled with a marker byte first, which exposes a missing NUL or a write past the end.
class Text : public MoneyTest {};

// Here u is in raw units and d is the number of decimals to show. The fill leaves no NUL in the
// buffer, so the text ends properly only if the function writes one.
std::string vtoa(int64_t u, int32_t d) {
  char buf[128];
  std::memset(buf, 'Z', sizeof buf);
  MONEYVAL v = mv(u);
  MONEYVAL_vtoa(&v, buf, d);
  return buf;
}

TEST_F(Text, Parsing) {
  struct Row {
    int32_t fixo;
    const char* text;
    int64_t want;
    int sign;
  };
  // Digits beyond the stored decimals are cut, and the sign is that of the stored result, not of
  // the text: "-0.00" gives 0.
  const Row rows[] = {
      {2, "  -12.3", -1230, -1},
      {2, "12.345", 1234, 1},
      {2, "+.5", 50, 1},
      {2, "abc", 0, 0},
      {2, "1.2.3", 120, 1},
      {2, "1.239", 123, 1},
      {2, "\t\n 7", 700, 1},
      {2, "", 0, 0},
      {2, "- 5", 0, 0},
      {2, "+-5", 0, 0},
      {2, "-0.00", 0, 0},
      {3, "1.5", 1500, 1},
      {0, "12.9", 12, 1},
      {4, "-.0001", -1, -1},
      {2, "1407374883553.27", (int64_t{1} << 47) - 1, 1},
      {2, "1407374883553.28", 0, 0},  // one past the top wraps like any result
  };
  for (const Row& r : rows) {
    set_fixo(r.fixo, 2);
    // Starting from 99 shows that the destination is written even when the text holds no number.
    MONEYVAL v = mv(99);
    EXPECT_EQ(MONEYVAL_atov(&v, r.text), r.sign) << r.text;
    EXPECT_EQ(units(v), r.want) << r.text;
  }
  set_fixo(2, 2);
  MONEYVAL v;
  // This reader fills raw units and ignores the stored decimals: it stops at the point and gives
  // -1234, not -123456.
  MONEYVAL_atob(&v, "  -1234.56");
  EXPECT_EQ(units(v), -1234);
  MONEYVAL_atob(&v, "+77x");
  EXPECT_EQ(units(v), 77);
  MONEYVAL_atob(&v, "x");
  EXPECT_EQ(units(v), 0);
}

TEST_F(Text, Printing) {
  // Decimals beyond the stored ones are filled with zeros, missing ones are cut, and with 0
  // decimals the point still stays.
  EXPECT_EQ(vtoa(5, 2), "0.05");
  EXPECT_EQ(vtoa(5, 4), "0.0500");
  EXPECT_EQ(vtoa(123, 1), "1.2");
  EXPECT_EQ(vtoa(0, 0), "0.");
  EXPECT_EQ(vtoa(123, 0), "1.");
  EXPECT_EQ(vtoa(-150, 2), "-1.50");
  EXPECT_EQ(vtoa(-199, 1), "-1.9");  // cut, not rounded
  EXPECT_EQ(vtoa(123456789, 2), "1234567.89");
  EXPECT_EQ(vtoa(-(int64_t{1} << 47), 2), "-1407374883553.28");
  set_fixo(0, 0);
  EXPECT_EQ(vtoa(42, 0), "42.");
  EXPECT_EQ(vtoa(42, 2), "42.00");

  struct Btoa {
    int64_t u;
    int32_t n;
    const char* want;
  };
  // The text has exactly n characters with the '-' counted. -42 in 5 leaves four places for
  // digits, 123456 in 3 keeps the low digits, and -7 in 1 has room for the sign only.
  const Btoa rows[] = {{-42, 5, "-0042"}, {123456, 3, "456"}, {0, 1, "0"},    {7, 0, ""},
                       {-7, 1, "-"},      {-7, -3, ""},       {12, 4, "0012"}};
  for (const Btoa& r : rows) {
    char buf[64];
    MONEYVAL v = mv(r.u);
    char* end = MONEYVAL_btoa(&v, buf, r.n);
    EXPECT_STREQ(buf, r.want) << r.u << " " << r.n;
    // The returned address is that of the NUL, so a caller can go on writing there.
    EXPECT_EQ(end, buf + std::strlen(r.want));
  }
}

TEST_F(Text, NumberTexts) {
  auto fix = [](uint64_t v, int32_t d, char s) {
    char buf[64];
    unsigned char b[8];
    std::memcpy(b, &v, 8);
    return std::string(_8toafixo_carac(buf, b, d, s));
  };
  EXPECT_EQ(fix(5, 2, ','), "0,05");
  EXPECT_EQ(fix(0, 0, ','), "0");
  EXPECT_EQ(fix(1234, 0, '.'), "1234");
  EXPECT_EQ(fix(1234, 2, '.'), "12.34");
  EXPECT_EQ(fix(UINT64_MAX, 0, '.'), "18446744073709551615");
  // The number has 20 digits, so 29 decimals put nine zeros between the point and its first digit.
  EXPECT_EQ(fix(UINT64_MAX, 29, '.'), "0.00000000018446744073709551615");
  EXPECT_EQ(fix(1, 40, '.'), fix(1, 29, '.'));  // decimals above 29 count as 29
  EXPECT_EQ(fix(12, -1, '.'), "12");

  // The bytes run from low to high: 0x3039 is 12345, and the first byte alone is 57. The digit in
  // each function's name is the number of bytes it reads, and the names ending in V put a comma
  // instead of a point.
  unsigned char v3[3] = {0x39, 0x30, 0x00}, big[8] = {};
  char buf[64];
  EXPECT_STREQ(_3toafixo(buf, v3, 2), "123.45");
  EXPECT_STREQ(_3toafixV(buf, v3, 2), "123,45");
  EXPECT_STREQ(_1toafixo(buf, v3, 0), "57");
  EXPECT_STREQ(_7toafixV(buf, big, 1), "0,0");

  auto btoa8 = [](uint64_t v, int32_t n) {
    char buf[64];
    std::memset(buf, 'Z', sizeof buf);
    unsigned char b[8];
    std::memcpy(b, &v, 8);
    _8btoa(b, buf, n);
    return std::string(buf);
  };
  EXPECT_EQ(btoa8(7, 3), "007");
  EXPECT_EQ(btoa8(7, 22), std::string(21, '0') + "7");
  EXPECT_EQ(btoa8(123456, 3), "456");
  EXPECT_EQ(btoa8(7, 0), "");
  EXPECT_EQ(btoa8(7, -5), "");
  EXPECT_EQ(btoa8(UINT64_MAX, 20), "18446744073709551615");
}

TEST_F(Text, NumberParsing) {
  unsigned char b[8];
  auto u8 = [&] {
    uint64_t v;
    std::memcpy(&v, b, 8);
    return v;
  };
  // The 8-byte reader answers the decimals it was asked for, with negative ones as 0, and not
  // whether a number was found.
  EXPECT_EQ(_ato8fixo(b, "1.5", 3), 3);
  EXPECT_EQ(u8(), 1500u);
  EXPECT_EQ(_ato8fixo(b, " 2.345", 2), 2);
  EXPECT_EQ(u8(), 234u);
  EXPECT_EQ(_ato8fixo(b, "7", -2), 0);
  EXPECT_EQ(u8(), 7u);
  EXPECT_EQ(_ato8fixo(b, "18446744073709551616", 0), 0);
  EXPECT_EQ(u8(), 0u);  // wraps
  EXPECT_EQ(_ato8fixo(b, "1", 500), 500);
  // 10^500 contains the factor 2^500, so its low 64 bits are all zero.
  EXPECT_EQ(u8(), 0u);  // 10^500 wraps to 0
  EXPECT_EQ(_ato8(b, "-5"), 0);
  EXPECT_EQ(u8(), 0u);
  EXPECT_EQ(_ato8(b, "12.9"), 1);
  EXPECT_EQ(u8(), 12u);

  unsigned char n4[5] = {9, 9, 9, 9, 0xEE};
  // Only the low 32 bits are kept, and the result tells whether they are nonzero: 2^32 gives 0 and
  // 2^32 + 1 gives 1. The fifth byte must survive.
  EXPECT_EQ(_ato4(n4, "4294967296"), 0);
  EXPECT_EQ(hex(n4, 5), "00 00 00 00 EE");
  EXPECT_EQ(_ato4(n4, "4294967297"), 1);
  EXPECT_EQ(hex(n4, 5), "01 00 00 00 EE");
  unsigned char n3[4] = {0, 0, 0, 0xEE};
  EXPECT_EQ(_ato3fixo(n3, "123.45", 2), 0);
  EXPECT_EQ(hex(n3, 4), "39 30 00 EE");
  using AtoN = int (*)(unsigned char*, const char*);
  const AtoN aton[] = {_ato1, _ato2, _ato3, _ato4, _ato5, _ato6, _ato7, _ato8};
  // 258 needs two bytes, so a one-byte number keeps just the 2. Larger ones hold 02 01 and then
  // zeros, and the bytes from n on must keep the marker.
  for (int n = 1; n <= 8; ++n) {
    unsigned char d[9];
    std::memset(d, 0xEE, sizeof d);
    EXPECT_EQ(aton[n - 1](d, "258"), 1) << n;  // 0x102
    unsigned char want[9];
    std::memset(want, 0xEE, sizeof want);
    std::memset(want, 0, n);
    want[0] = 2;
    if (n > 1) want[1] = 1;
    EXPECT_EQ(hex(d, 9), hex(want, 9)) << n;
  }
  EXPECT_EQ(_ato1(b, "256"), 0);
}

TEST_F(Text, Edits) {
  char buf[128];
  MONEYVAL v = mv(123456789);
  EXPECT_STREQ(MONEYVAL_edita(buf, &v), "1.234.567,89");
  v = mv(-5);
  EXPECT_STREQ(MONEYVAL_edita(buf, &v), "-0,05");
  set_fixo(3, 2);
  v = mv(1259);
  // Three decimals are stored and two shown: 1.259 is cut to 1,25.
  EXPECT_STREQ(MONEYVAL_edita(buf, &v), "1,25");
  set_fixo(2, 2);
  EXPECT_STREQ(MONEYVAL_formata(buf, "1234567.89"), "1.234.567,89");
  // The protection character goes in front, and the single decimal of the source is not filled up
  // to two.
  EXPECT_STREQ(MONEYVAL_form_prot(buf, "1234.5"), "*1.234,5");
  EXPECT_STREQ(Vformcheck(buf, "12345"), "1234-5");
  // A text no longer than the check digits has nothing to set apart and stays as it is.
  EXPECT_STREQ(Vformcheck(buf, "1"), "1");
  std::strcpy(buf, "98765");
  EXPECT_STREQ(Vformcheck(buf, buf), "9876-5");  // in place
  std::strcpy(buf, "1234.56");
  EXPECT_STREQ(MONEYVAL_formata(buf, buf), "1.234,56");

  // The edits follow the current format.
  fmt_.sep_decimal = '.';
  fmt_.sep_milhar = ',';
  fmt_.mostra_moeda = 1;
  fmt_.moeda = "R$ ";
  fmt_.car_protecao = '#';
  fmt_.digitos_verif = 2;
  fmt_.sep_verif = '/';
  v = mv(123456789);
  EXPECT_STREQ(MONEYVAL_edita(buf, &v), "R$ 1,234,567.89");
  // The order in front of the digits is protection character, currency, sign.
  EXPECT_STREQ(MONEYVAL_form_prot(buf, "-12.5"), "#R$ -12.5");
  EXPECT_STREQ(Vformcheck(buf, "12345"), "123/45");
}

TEST_F(Text, StaticEditBuffers) {
  using Ed = char* (*)(const MONEYVAL*);
  // Each of the ten functions has its own buffer, so ten edited texts can be in use at once. A
  // text lasts until the same function is called again.
  const Ed eds[] = {MONEYVAL_ed,  MONEYVAL_ed1, MONEYVAL_ed2, MONEYVAL_ed3, MONEYVAL_ed4,
                    MONEYVAL_ed5, MONEYVAL_ed6, MONEYVAL_ed7, MONEYVAL_ed8, MONEYVAL_ed9};
  char* first[10];
  for (int k = 0; k < 10; ++k) {
    MONEYVAL v = mv(100 * (k + 1));
    first[k] = eds[k](&v);
  }
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(std::string(first[k]), std::to_string(k + 1) + ",00") << k;
    for (int j = 0; j < k; ++j) EXPECT_NE(first[j], first[k]);
  }
  MONEYVAL v = mv(42);
  // This call overwrites the text of the first one, whose pointer now reads "0,42", while the
  // second buffer keeps "2,00".
  EXPECT_EQ(MONEYVAL_ed(&v), first[0]);  // the same buffer again
  EXPECT_STREQ(first[0], "0,42");
  EXPECT_STREQ(first[1], "2,00");
}

// Texts longer than the buffers are cut, never written past them.
TEST_F(Text, Bounds) {
  const std::string currency(40, 'M');
  fmt_.mostra_moeda = 1;
  fmt_.moeda = currency.c_str();
  MONEYVAL v = mv(123456789);
  const char* ed = MONEYVAL_ed3(&v);
  // The static buffers hold at most 27 characters of text, and the cut drops the end, here the
  // whole number.
  EXPECT_EQ(std::strlen(ed), 27u);
  EXPECT_EQ(std::string(ed), currency.substr(0, 27));
  fmt_.moeda_depois = 1;
  // The number takes 12 of the 27 characters, which leaves 15 of the 40 currency letters. The same
  // text fits whole in the caller's buffer below, at 52 characters.
  EXPECT_STREQ(MONEYVAL_ed4(&v), "1.234.567,89MMMMMMMMMMMMMMM");
  char wide[128];
  EXPECT_EQ(std::string(MONEYVAL_edita(wide, &v)), "1.234.567,89" + currency);
  fmt_.mostra_moeda = 0;

  // Decimals above fixo + 13 count as fixo + 13, below 0 as 0.
  EXPECT_EQ(vtoa(5, 40), "0.050000000000000");
  EXPECT_EQ(vtoa(-(int64_t{1} << 47), 40), "-1407374883553.280000000000000");
  EXPECT_EQ(vtoa(5, -4), "0.");
  set_fixo(4, 2);
  EXPECT_EQ(vtoa(5, 40), "0.00050000000000000");
  // Stored decimals beyond what a 48-bit value can hold stay bounded.
  set_fixo(1000000, 2);
  // The text has 29 + 1 + 13 = 43 decimals: the huge setting counts as 30, and the usual 13 extra
  // ones are added.
  EXPECT_EQ(vtoa(5, 100), "0." + std::string(29, '0') + "5" + std::string(13, '0'));
  MONEYVAL w;
  MONEYVAL_atov(&w, "1");  // ends after its 30 factors
  set_fixo(-3, 2);
  // A negative setting counts as 0, so 5 units are 5 whole.
  EXPECT_EQ(vtoa(5, 2), "5.00");

  char b[64];
  std::memset(b, 'Z', sizeof b);
  v = mv(-42);
  // The 28 characters are the sign, 25 zeros and the two digits. The NUL goes to index 28, and the
  // marker at 29 must survive.
  EXPECT_EQ(MONEYVAL_btoa(&v, b, 60), b + 28);  // widths above 28 count as 28
  EXPECT_EQ(std::string(b), "-" + std::string(25, '0') + "42");
  EXPECT_EQ(b[29], 'Z');
}

TEST_F(Text, RoundTrips) {
  const auto table = arith_table();
  for (int32_t fixo : {2, 3, 4}) {
    set_fixo(fixo, 2);
    int checked = 0;
    for (const ArithCase& c : table) {
      if (c.op != "op_mais") continue;
      for (int64_t u : {c.a, c.b, c.r1}) {
        if (u == -(int64_t{1} << 47)) continue;  // its magnitude has no positive form to parse
        // The target starts at 1, so a parse that stores nothing fails for other values.
        MONEYVAL v = mv(u), back = mv(1);
        char text[64];
        MONEYVAL_vtoa(&v, text, fixo);
        const int sign = MONEYVAL_atov(&back, text);
        ASSERT_EQ(units(back), u) << fixo << " " << text;
        ASSERT_EQ(sign, u < 0 ? -1 : (u > 0 ? 1 : 0));
        ++checked;
      }
    }
    // Without this count, a table with no matching rows would pass the test unnoticed.
    EXPECT_GT(checked, 1000);
  }
}

TEST_F(Text, PackedTexts) {
  unsigned char b[16] = {};
  char t[32];
  EXPECT_EQ(Valfapack(b, "\xE7", 1), 1);
  EXPECT_EQ(b[0] >> 2, 35);  // the c with cedilla packs as C
  std::memset(b, 0, sizeof b);
  // Each character takes six bits, so six of them fill 36 bits and round up to 5 bytes. Letters
  // come back without accents and in upper case.
  EXPECT_EQ(Valfapack(b, "a\xC7\xE3o 9", 6), 5);
  EXPECT_EQ(Valfaunpack(t, b, 6), 6);
  EXPECT_STREQ(t, "ACAO 9");
  EXPECT_STREQ(Vdescomp(b, 6), "ACAO 9");
  // Without accents the bytes are fieldinput's.
  EXPECT_EQ(Valfapack(b, "ab", 2), 2);
  // The codes are the character minus 32: A is 33 and B is 34, and their bits 100001 100010,
  // filled up with zeros, make 86 20.
  EXPECT_EQ(hex(b, 2), "86 20");
  EXPECT_EQ(Valfapack(b, "x", 0), 0);
  EXPECT_EQ(Valfaunpack(t, b, 0), 0);
  EXPECT_STREQ(t, "");
  unsigned char long_text[64] = {};
  // 80 characters of six bits are exactly 60 bytes. Unpacking them with Vdescomp stops at 60
  // characters, although 80 were asked for.
  EXPECT_EQ(Valfapack(long_text, std::string(80, 'Q').c_str(), 80), 60);
  EXPECT_EQ(std::string(Vdescomp(long_text, 80)), std::string(60, 'Q'));
}

}  // namespace
