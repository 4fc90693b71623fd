// Fixed text fields, digit strings and binary fields by size, against GMP
// where numbers are involved.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vorn/fieldtypes.h"
#include "vorn/moneyval2.h"
#include "vorn/testing/support.hpp"

namespace {

using FixedTexts = vorn::testing::TempWorkDir;
using DigitStrings = vorn::testing::TempWorkDir;
using BinarySizes = vorn::testing::TempWorkDir;

// Base 10 is given because GMP would otherwise take a leading 0 as octal, and the digit strings
// here often start with zeros.
mpz_class bstr_dec(const std::string& s) { return mpz_class(s, 10); }

mpz_class bstr_pow10(unsigned k) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, k);
  return r;
}

TEST_F(FixedTexts, Edges) {
  const std::string ten = "abcdefghij";
  const std::string sixty = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx";
  CODSTR50 f;
  std::memset(f.c, '#', sizeof f.c);
  EXPECT_EQ(CODSTR50_atob(f.c, ten.c_str()), f.c);
  // Ten characters and one NUL are written and the other 39 bytes keep their '#': a short text
  // does not clear the rest of the field.
  EXPECT_EQ(std::string(f.c, 11), ten + '\0');
  EXPECT_EQ(std::string(f.c + 11, 39), std::string(39, '#'));
  CODSTR50_atob(f.c, sixty.c_str());
  // A text of 50 or more characters fills the field without a NUL, so the raw field cannot be used
  // as a C string.
  EXPECT_EQ(std::string(f.c, 50), sixty.substr(0, 50));
  CODSTR50_opc_atob(f.c, sixty.c_str(), 1);
  // With option 1 the end of the text is kept: the last 50 of 60 characters start at position 10.
  EXPECT_EQ(std::string(f.c, 50), sixty.substr(10));
  char buf[64];
  EXPECT_EQ(CODSTR50_btoa(buf, f.c), buf);
  EXPECT_EQ(std::string(buf), sixty.substr(10));  // no NUL in the field: all 50
  CODSTR50_atob(f.c, "abcdefghijkl");
  // The field holds 12 letters, so a width of 10 drops two: option 1 drops them at the front and
  // option 0 at the end. A width of 20 adds no padding.
  EXPECT_STREQ(CODSTR50_opc_btoa(buf, f.c, 10, 1), "cdefghijkl");
  EXPECT_STREQ(CODSTR50_opc_btoa(buf, f.c, 10, 0), "abcdefghij");
  EXPECT_STREQ(CODSTR50_opc_btoa(buf, f.c, 20, 1), "abcdefghijkl");
  EXPECT_STREQ(CODSTR50_opc_btoa(buf, f.c, 0, 0), "");  // width 0: nothing
  EXPECT_STREQ(CODSTR50_opc_btoa(buf, f.c, -3, 1), "");
  // The whole text up to the width of the field.
  CODSTR_extrai(buf, f.c, 50);
  EXPECT_STREQ(buf, "abcdefghijkl");
  CODSTR_extrai(buf, f.c, 5);
  EXPECT_STREQ(buf, "abcde");
  CODSTR52 a, b;
  // Different fills leave different bytes after the NUL, which shows that the comparison covers
  // the whole width: two fields with the same text are unequal.
  std::memset(a.c, 'x', sizeof a.c);
  std::memset(b.c, 'y', sizeof b.c);
  CODSTR52_atob(a.c, "same");
  CODSTR52_atob(b.c, "same");
  EXPECT_NE(CODSTR52_compara(a.c, b.c), 0);
  EXPECT_EQ(CODSTR52_igual(a.c, b.c), 0);
  EXPECT_EQ(CODSTR52_compara(a.c, b.c), -1);  // 'x' before 'y'
  std::memcpy(b.c, a.c, sizeof a.c);
  EXPECT_EQ(CODSTR52_igual(a.c, b.c), 1);
  // This is the last byte of the field. As unsigned, 0xE9 is 233 and above 'x' (120); as signed it
  // would be negative and turn the order round.
  b.c[51] = '\xE9';  // bytes compare unsigned
  EXPECT_EQ(CODSTR52_compara(a.c, b.c), -1);
  EXPECT_EQ(CODSTR52_nao_zero(a.c, 0), 1);
  CODSTR52_atob(a.c, "");
  EXPECT_EQ(CODSTR52_nao_zero(a.c, 0), 0);
}

TEST_F(FixedTexts, GenericWidths) {
  char f[8];
  // A width of 0 or less leaves the field untouched on saving, yet extraction still writes an
  // empty text over "zz".
  for (int n : {0, -1}) {
    std::memset(f, '#', sizeof f);
    EXPECT_EQ(CODSTR_opc_salva(f, "abc", n, 0), f);
    EXPECT_EQ(std::string(f, sizeof f), std::string(8, '#'));
    char buf[8] = "zz";
    CODSTR_opc_extrai(buf, f, n, 5, 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(CODSTR_nao_zero(f, n, 0), 0);
    // With no bytes to compare, the answer is equal although the contents differ.
    EXPECT_EQ(CODSTR_compara(f, "x", n), 0);
  }
  CODSTR_opc_salva(f, "abcdefgh", 4, 0);
  // Four characters fill the width exactly, so no NUL is stored; option 1 below keeps the last
  // four instead.
  EXPECT_EQ(std::string(f, 4), "abcd");
  CODSTR_opc_salva(f, "abcdefgh", 4, 1);
  EXPECT_EQ(std::string(f, 4), "efgh");
  CODSTR_opc_salva(f, nullptr, 4, 0);
  EXPECT_EQ(f[0], '\0');
}

// A digit string is a count byte followed by the digits as a BINQ quantity of q bytes, q + 1 bytes
// in total. The count preserves leading zeros, which the number alone would lose.
struct BstrMember {
  int n, q;
  int (*atob)(unsigned char*, const char*);
  char* (*btoa)(char*, const unsigned char*);
  // Used on the bytes after the count, to check that they form a normal BINQ value.
  char* (*quantity_btoa)(char*, const unsigned char*);
};

#define BSTR_MEMBER(n, q) \
  BstrMember { n, q, BSTR##n##_atob, BSTR##n##_btoa, BINQ##q##_btoa }

// n is the digit capacity of the BINQ size beside it; a wrong pair would check the value with the
// wrong reader.
const BstrMember kMembers[] = {BSTR_MEMBER(21, 9),  BSTR_MEMBER(23, 10), BSTR_MEMBER(26, 11),
                               BSTR_MEMBER(28, 12), BSTR_MEMBER(31, 13), BSTR_MEMBER(33, 14),
                               BSTR_MEMBER(35, 15), BSTR_MEMBER(38, 16)};

TEST_F(DigitStrings, Edges) {
  unsigned char f[10];
  char buf[32];
  EXPECT_EQ(BSTR21_atob(f, "007"), 1);
  EXPECT_EQ(f[0], 3);
  // "007" is stored as count 3 and value 7, and the count brings the zeros back on printing.
  EXPECT_EQ(f[1], 7);
  EXPECT_STREQ(BSTR21_btoa(buf, f), "007");
  EXPECT_EQ(BSTR21_atob(f, "12a3"), 1);
  EXPECT_STREQ(BSTR21_btoa(buf, f), "12");
  EXPECT_EQ(BSTR21_atob(f, "1234567890123456789012345"), 1);
  EXPECT_EQ(f[0], 21);
  // The first 21 digits are kept, unlike BINQ9_atob, which keeps the last 21.
  EXPECT_STREQ(BSTR21_btoa(buf, f), "123456789012345678901");
  std::memset(f, 0x55, sizeof f);
  EXPECT_EQ(BSTR21_atob(f, nullptr), 0);
  // A null text clears the whole field, the count byte and the nine value bytes.
  for (unsigned char b : f) EXPECT_EQ(b, 0);
  EXPECT_EQ(BSTR21_atob(f, " 12"), 0);  // no blanks skipped
  EXPECT_EQ(f[0], 0);
  EXPECT_STREQ(BSTR21_btoa(buf, f), "");
}

TEST_F(DigitStrings, EveryMemberAgainstGmp) {
  std::mt19937_64 rng(2);
  for (const BstrMember& m : kMembers) {
    SCOPED_TRACE(m.n);
    for (int count : {0, 1, m.n / 2, m.n, m.n + 1}) {
      for (int rep = 0; rep < 20; ++rep) {
        std::string text;
        for (int i = 0; i < count; ++i) text += char('0' + rng() % 10);
        // One round uses zeros alone: the flag must still be 1, because it follows the number of
        // digits taken and not the value.
        if (rep == 0) text = std::string(count, '0');
        std::vector<unsigned char> f(m.q + 1 + 4, 0xEE);
        // The "x" ends the digits, so the 9 behind it must not be counted, not even when the text
        // before it is empty.
        EXPECT_EQ(m.atob(f.data(), (text + "x9").c_str()), count > 0 ? 1 : 0);
        const int kept = std::min(count, m.n);
        EXPECT_EQ(f[0], kept);
        EXPECT_EQ(f[m.q + 1], 0xEE);
        // The value is the quantity of the digits taken.
        char value[64];
        m.quantity_btoa(value, f.data() + 1);
        // With nothing kept the expected value is 0, since GMP rejects an empty text.
        EXPECT_EQ(bstr_dec(value), kept ? bstr_dec(text.substr(0, kept)) : mpz_class(0));
        std::string buf(m.n + 1, '#');
        m.btoa(buf.data(), f.data());
        EXPECT_EQ(std::string(buf.c_str()), text.substr(0, kept));
      }
    }
    // A count above n reads as empty; a count below the value's digits cuts it.
    std::vector<unsigned char> f(m.q + 1, 0);
    m.atob(f.data(), "98765");
    // The count byte is changed by hand to show that the reader checks it against n instead of
    // trusting it.
    f[0] = static_cast<unsigned char>(m.n + 1);
    char buf[64];
    EXPECT_STREQ(m.btoa(buf, f.data()), "");
    f[0] = 3;
    EXPECT_STREQ(m.btoa(buf, f.data()), "987");
    f[0] = 7;
    // The value has five digits, so a count of 7 prints two zeros first, while the count of 3
    // above kept the leading "987".
    EXPECT_STREQ(m.btoa(buf, f.data()), "0098765");
  }
}

// Sizes 1 to 21 against GMP: the value modulo 2^(8s) or 10^digits.
const int kDigits[22] = {1,  2,  4,  7,  9,  12, 14, 16, 19, 21, 23,
                         26, 28, 31, 33, 35, 38, 40, 42, 45, 47, 50};

mpz_class range_of(int s) {
  // Sizes up to 8 are plain binary integers and wrap at a power of two; larger ones are BINQ
  // fields and wrap at a power of ten. One byte has 256 values, nine bytes have 10^21.
  if (s <= 8) {
    mpz_class r;
    mpz_ui_pow_ui(r.get_mpz_t(), 2, unsigned(8 * s));
    return r;
  }
  return bstr_pow10(unsigned(kDigits[s]));
}

TEST_F(BinarySizes, MaxDigitsAndUnknownSizes) {
  for (int s = 1; s <= 21; ++s) EXPECT_EQ(VBINARIO_max_digitos_decimais(s), kDigits[s]) << s;
  for (int s : {-1, 0, 22, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(VBINARIO_max_digitos_decimais(s), 1);
    unsigned char f[32];
    std::memset(f, 0x77, sizeof f);
    const unsigned char g[32] = {};
    // f is 0x77 throughout and g is zero, so -1 is the fixed answer for an unknown size and not
    // the result of a comparison.
    EXPECT_EQ(VBINARIO_compara(s, f, g), -1);
    EXPECT_EQ(VBINARIO_converteu_para_binario(f, s, "12"), 0);
    char buf[64] = "keep";
    EXPECT_EQ(VBINARIO_converteu_de_binario(buf, f, s), 0);
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(VBINARIO_converteu_n_de_binario(buf, f, s, 4), 0);
    EXPECT_EQ(VBINARIO_move_para_de(f, s, g, 4), 0);
    EXPECT_EQ(VBINARIO_move_para_de(f, 4, g, s), 0);
    // Unlike the converters above, this call does write to the buffer, so it has to come after the
    // check for "keep".
    EXPECT_STREQ(VBINARIO_btoafixo(s, buf, f, 2), "");
    EXPECT_EQ(MISTERBIN_getBin(s), MISTERBIN_getBin(1));
    for (unsigned char b : f) EXPECT_EQ(b, 0x77);
    // Sizes of 0 and below write nothing; above 21 the first size bytes
    // are cleared.
    if (s == 22) {
      // The 5 is not stored; the field is just cleared. INT_MAX takes neither branch, because
      // clearing that many bytes would run past the 32 of f.
      VBINARIO_atobfixo(s, f, "5", 0);
      for (int i = 0; i < 32; ++i) EXPECT_EQ(f[i], i < 22 ? 0 : 0x77) << i;
    } else if (s <= 0) {
      VBINARIO_atobfixo(s, f, "5", 0);
      for (unsigned char b : f) EXPECT_EQ(b, 0x77);
    }
  }
}

TEST_F(BinarySizes, RoundTripsAgainstGmp) {
  std::mt19937_64 rng(21);
  for (int s = 1; s <= 21; ++s) {
    SCOPED_TRACE(s);
    const mpz_class range = range_of(s);
    for (int rep = 0; rep < 60; ++rep) {
      // The first digit is not 0 and up to 54 more follow, so many texts exceed even the 50 digits
      // of size 21 and must wrap.
      std::string text = std::to_string(rng() % 9 + 1);
      const int len = int(rng() % 55);
      for (int i = 0; i < len; ++i) text += char('0' + rng() % 10);
      // The 1- to 8-byte readers wrap in 64 bits first.
      mpz_class want = bstr_dec(text);
      if (s <= 8) want %= mpz_class("18446744073709551616");
      // For small sizes 2^(8s) divides 2^64, so the earlier step does not change this remainder:
      // 300 in one byte is 44 either way.
      want %= range;
      std::vector<unsigned char> f(s + 4, 0xEE);
      ASSERT_EQ(VBINARIO_converteu_para_binario(f.data(), s, text.c_str()), 1);
      EXPECT_EQ(f[s], 0xEE);
      char buf[64];
      ASSERT_EQ(VBINARIO_converteu_de_binario(buf, f.data(), s), 1);
      EXPECT_EQ(bstr_dec(buf), want) << text;
      for (int width : {-1, 0, 1, 3, 25, 52}) {
        char n[64];
        ASSERT_EQ(VBINARIO_converteu_n_de_binario(n, f.data(), s, width), 1);
        std::string digits = want.get_str();
        if (width <= 0) {
          digits.clear();
        } else if (int(digits.size()) < width) {
          digits.insert(0, std::string(width - digits.size(), '0'));
        } else {
          // When the number is wider than asked, its low digits stay: 123456 at width 3 gives 456.
          digits = digits.substr(digits.size() - width);
        }
        EXPECT_EQ(std::string(n), digits) << width;
      }
      // Text with decimals through the row of the size.
      std::vector<unsigned char> g(s, 0);
      // With 0 decimals the ".99" must be cut and not rounded up, or the comparison with f would
      // differ by one.
      VBINARIO_atobfixo(s, g.data(), (want.get_str() + ".99").c_str(), 0);
      EXPECT_EQ(VBINARIO_compara(s, f.data(), g.data()), 0);
      EXPECT_STREQ(VBINARIO_btoafixo(s, buf, g.data(), 0), want.get_str().c_str());
    }
  }
}

TEST_F(BinarySizes, MovesBetweenEverySizePair) {
  std::mt19937_64 rng(3);
  for (int from = 1; from <= 21; ++from) {
    for (int to = 1; to <= 21; ++to) {
      SCOPED_TRACE(::testing::Message() << from << " -> " << to);
      // A value that fits both.
      const int digits = std::min(kDigits[from], kDigits[to]);
      std::string text = std::to_string(rng() % 9 + 1);
      for (int i = 1; i < digits; ++i) text += char('0' + rng() % 10);
      std::vector<unsigned char> src(from), dst(to + 4, 0xEE);
      VBINARIO_converteu_para_binario(src.data(), from, text.c_str());
      ASSERT_EQ(VBINARIO_move_para_de(dst.data(), to, src.data(), from), 1);
      EXPECT_EQ(dst[to], 0xEE);
      char buf[64];
      VBINARIO_converteu_de_binario(buf, dst.data(), to);
      EXPECT_STREQ(buf, text.c_str());
    }
  }
  unsigned char q9[9], one = 0;
  BINQ9_atob(q9, "123");
  EXPECT_EQ(VBINARIO_move_para_de(&one, 1, q9, 9), 1);
  EXPECT_EQ(one, 123);
}

TEST_F(BinarySizes, TableRowsAreTheNamedCalls) {
  using AtoFixo = int (*)(unsigned char*, const char*, int32_t);
  using ToaFixo = char* (*)(char*, const unsigned char*, int32_t);
  using Compara = int (*)(const unsigned char*, const unsigned char*);
  struct Named {
    AtoFixo ato;
    ToaFixo toa;
    Compara cmp;
  };
  // Entry s - 1 belongs to size s. Size 8 has no printing call of this shape, so its null is
  // replaced in the loop by _8toafixo_carac with a '.'.
  const Named named[21] = {
      {_ato1fixo, _1toafixo, BIN1_compara},
      {_ato2fixo, _2toafixo, BIN2_compara},
      {_ato3fixo, _3toafixo, BIN3_compara},
      {_ato4fixo, _4toafixo, BIN4_compara},
      {_ato5fixo, _5toafixo, BIN5_compara},
      {_ato6fixo, _6toafixo, BIN6_compara},
      {_ato7fixo, _7toafixo, BIN7_compara},
      {_ato8fixo, nullptr, BIN8_compara},
      {BINQ9_atob_fixo, BINQ9_btoafixo, BINQ9_compara},
      {BINQ10_atob_fixo, BINQ10_btoafixo, BINQ10_compara},
      {BINQ11_atob_fixo, BINQ11_btoafixo, BINQ11_compara},
      {BINQ12_atob_fixo, BINQ12_btoafixo, BINQ12_compara},
      {BINQ13_atob_fixo, BINQ13_btoafixo, BINQ13_compara},
      {BINQ14_atob_fixo, BINQ14_btoafixo, BINQ14_compara},
      {BINQ15_atob_fixo, BINQ15_btoafixo, BINQ15_compara},
      {BINQ16_atob_fixo, BINQ16_btoafixo, BINQ16_compara},
      {BINQ17_atob_fixo, BINQ17_btoafixo, BINQ17_compara},
      {BINQ18_atob_fixo, BINQ18_btoafixo, BINQ18_compara},
      {BINQ19_atob_fixo, BINQ19_btoafixo, BINQ19_compara},
      {BINQ20_atob_fixo, BINQ20_btoafixo, BINQ20_compara},
      {BINQ21_atob_fixo, BINQ21_btoafixo, BINQ21_compara},
  };
  for (int s = 1; s <= 21; ++s) {
    SCOPED_TRACE(s);
    const MISTERBIN_linha* row = MISTERBIN_getBin(s);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->atobfixo, named[s - 1].ato);
    EXPECT_EQ(row->compara, named[s - 1].cmp);
    // Both arrays have the largest size and start at zero, so comparing all 21 bytes also shows a
    // difference written past size s.
    unsigned char a[21] = {}, b[21] = {};
    EXPECT_EQ(row->atobfixo(a, "12.345", 2), named[s - 1].ato(b, "12.345", 2));
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    char t1[64], t2[64];
    row->btoafixo(t1, a, 3);
    if (s == 8) {
      _8toafixo_carac(t2, b, 3, '.');  // the row's own caller, with '.'
    } else {
      named[s - 1].toa(t2, b, 3);
      EXPECT_EQ(row->btoafixo, named[s - 1].toa);
    }
    EXPECT_STREQ(t1, t2);
    EXPECT_EQ(row->compara(a, b), 0);
  }
  // Sizes outside 1 to 21 get the row of size 1 and not null, so a caller cannot recognise them by
  // the pointer.
  EXPECT_EQ(MISTERBIN_getBin(0), MISTERBIN_getBin(1));
  EXPECT_EQ(MISTERBIN_getBin(22), MISTERBIN_getBin(1));
}

TEST_F(BinarySizes, FixedWidthEdges) {
  unsigned char two[2], four[4];
  char buf[16];
  _ato2(two, "5");
  EXPECT_EQ(VBINARIO_converteu_n_de_binario(buf, two, 2, 4), 1);
  // The width sets the length of the text, with zeros on the left.
  EXPECT_STREQ(buf, "0005");
  _ato4(four, "123456");
  EXPECT_EQ(VBINARIO_converteu_n_de_binario(buf, four, 4, 3), 1);
  EXPECT_STREQ(buf, "456");
  // The old text shows that a width of 0 really writes an empty one, and the call still answers 1.
  std::strcpy(buf, "keep");
  EXPECT_EQ(VBINARIO_converteu_n_de_binario(buf, four, 4, 0), 1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(VBINARIO_converteu_n_de_binario(buf, four, 4, -5), 1);
  EXPECT_STREQ(buf, "");
}

}  // namespace
