// Packed alphanumeric codes: the stated vectors, the flags, properties over
// random texts for every width, and the run-time-width record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vorn/fieldtypes.h"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

using Codes = vorn::testing::TempWorkDir;

// Flag bits, joined with |. kDigitsOnly narrows kZeroFill to texts made of digits alone. On
// reading, kZeroFill fills up to a width but strips leading zeros when the width is 0.
constexpr int kZeroFill = 2, kCutLeft = 4, kDigitsOnly = 8;

// One fixed width as a table row, so that a single test body can run over the whole family of
// functions. The order of the members must match the order in which WIDTH lists the functions.
struct Width {
  int n;
  int (*opc_atob)(unsigned char*, const char*, int32_t);
  int (*opc_salvou)(unsigned char*, const char*, int32_t);
  char* (*opc_btoa)(char*, const unsigned char*, int32_t, int32_t);
  char* (*btoa)(char*, const unsigned char*);
  int (*compara)(const unsigned char*, const unsigned char*);
  int (*igual)(const unsigned char*, const unsigned char*);
  int (*nao_zero)(const unsigned char*, int32_t);
};

// The argument is both pasted into the function names and used as the number n. A leading zero
// makes that number octal: 05 is still 5, but 08 or 09 would not compile.
#define WIDTH(w)                                                                             \
  Width {                                                                                    \
    w, CODALF##w##_opc_atob, CODALF##w##_opc_salvou, CODALF##w##_opc_btoa, CODALF##w##_btoa, \
        CODALF##w##_compara, CODALF##w##_igual, CODALF##w##_nao_zero                         \
  }

const std::vector<Width>& widths() {
  static const std::vector<Width> all = {WIDTH(05), WIDTH(12), WIDTH(14), WIDTH(17),
                                         WIDTH(20), WIDTH(32), WIDTH(36), WIDTH(40)};
  return all;
}

// Six bits a character, rounded up to whole bytes: 5 characters are 30 bits and take 4 bytes, 12
// are 72 bits and take exactly 9. A negative n turns into a huge size, so callers pass 0 or more.
std::size_t bytes_of(int n) { return (std::size_t(n) * 6 + 7) / 8; }

// Four chars hold the longest piece: a blank, two digits and the terminator.
std::string hex(const unsigned char* p, std::size_t n) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}

// Stores with one set of flags and reads back with another. The buffer is filled with '#' and has
// just enough room for the larger of n and width plus the terminator, so a read that wrote no
// terminator would show '#' in the result. The caller gets the store's return value through
// result, if it passes one.
std::string store_and_read(const char* text, int n, int store_flags, int read_flags = 0,
                           int width = 0, int* result = nullptr) {
  std::vector<unsigned char> field(bytes_of(n) + 4, 0xEE);
  const int r = CODALFA_opc_salvou(field.data(), text, n, store_flags);
  if (result) *result = r;
  std::string buf(std::max(n, width) + 1, '#');
  CODALFA_opc_extrai(buf.data(), field.data(), n, read_flags, width);
  return buf.c_str();
}

TEST_F(Codes, StatedVectors) {
  // Four packed bytes and four spare ones that must keep their 0xEE.
  unsigned char f[4 + 4];
  std::memset(f, 0xEE, sizeof f);
  EXPECT_EQ(CODALF05_opc_atob(f, "AB1", 0), 1);
  // The codes are packed from the top bit down: A is 12 (001100), B is 13 (001101) and 1 is 3
  // (000011), which joined give 30 D0 C0. The two unused characters are code 0, and so is the rest
  // of the fourth byte.
  EXPECT_EQ(hex(f, 5), "30 D0 C0 00 EE");  // nothing past the 4 bytes

  // store and read are the flags of the two calls, width is that of the read, and result is what
  // the store returns.
  struct Case {
    const char* text;
    int n, store, read, width;
    const char* want;
    int result;
  };
  // The result is 0 only when a character outside the alphabet stands before the last one stored,
  // so "A&B" gives 0 and "AB&" gives 1. With kCutLeft the last characters are kept instead of the
  // first: "ABCDEFG" in 5 leaves "CDEFG".
  const Case cases[] = {
      {"123", 5, kZeroFill, 0, 0, "00123", 1},
      {"A1", 5, kZeroFill | kDigitsOnly, 0, 0, "A1", 1},
      {"123  ", 5, kZeroFill | kDigitsOnly, 0, 0, "00123", 1},  // trailing blanks aside
      {"ABCDEFG", 5, kCutLeft, 0, 0, "CDEFG", 1},
      {"ABCDEFG", 5, 0, 0, 0, "ABCDE", 1},
      {"abc", 5, 0, 0, 0, "ABC", 1},
      {"AB   ", 5, 0, 0, 0, "AB", 1},
      {"A B ", 5, 0, 0, 0, "A B", 1},
      {"A&B", 5, 0, 0, 0, "AB", 0},
      {"AB&", 5, 0, 0, 0, "AB", 1},        // after the last stored character
      {"ABCDE&", 5, 0, 0, 0, "ABCDE", 1},  // after the N-th: never examined
      {"AB", 5, 0, 0, 8, "AB      ", 1},
      {"00123", 5, 0, kZeroFill, 0, "123", 1},
      {"000", 5, 0, kZeroFill, 0, "", 1},
      {"00123", 5, 0, kZeroFill | kDigitsOnly, 0, "00123", 1},  // never removed
      {"123", 5, 0, kZeroFill, 8, "00000123", 1},
      {"A23", 5, 0, kZeroFill | kDigitsOnly, 8, "A23     ", 1},
      {"ABCDE", 5, 0, kCutLeft, 3, "CDE", 1},
      {"ABCDE", 5, 0, 0, 3, "ABCDE", 1},
      {"-._/+,:#@*$%!", 13, 0, 0, 0, "-._/+,:#@*$%!", 1},
      {"\xE7", 5, 0, 0, 0, "", 1},  // Latin-1 letters are outside the alphabet
      {"a\xE7", 5, 0, 0, 0, "A", 1},
      {"\xE7"
       "a",
       5, 0, 0, 0, "A", 0},
      {"", 5, 0, 0, 0, "", 1},
      {nullptr, 5, 0, 0, 0, "", 1},
  };
  for (const Case& c : cases) {
    // Starts at neither 0 nor 1, so a result that was never set fails too.
    int result = -1;
    EXPECT_EQ(store_and_read(c.text, c.n, c.store, c.read, c.width, &result), c.want)
        << (c.text ? c.text : "null") << " store " << c.store << " read " << c.read << " width "
        << c.width;
    EXPECT_EQ(result, c.result) << (c.text ? c.text : "null");
  }
}

TEST_F(Codes, ComparisonAndEmptiness) {
  // Nine bytes hold exactly 12 characters.
  unsigned char a[9], b[9];
  struct Case {
    const char *left, *right;
    int want;
  };
  // The order is that of the character values, so A comes after @ and _ after Z. The last pair is
  // equal because both texts are cut to 12 characters on storing.
  const Case cases[] = {
      {"AB", "ABC", -1}, {"AZ", "B", -1}, {"AB", "AB", 0}, {"", "", 0},
      {"", "A", -1},     {"9", "A", -1},  {"_", "Z", 1},   {" A", "-A", -1},
      {":", "9", 1},     {"@", ":", 1},   {"A", "@", 1},   {"ABCDEFGHIJKL", "ABCDEFGHIJKLMN", 0},
  };
  for (const Case& c : cases) {
    CODALF12_opc_atob(a, c.left, 0);
    CODALF12_opc_atob(b, c.right, 0);
    EXPECT_EQ(CODALF12_compara(a, b), c.want) << c.left << " " << c.right;
    // Swapping the operands must flip the sign, and igual must agree with a comparison of 0.
    EXPECT_EQ(CODALF12_compara(b, a), -c.want) << c.left << " " << c.right;
    EXPECT_EQ(CODALF12_igual(a, b), c.want == 0 ? 1 : 0);
  }
  unsigned char f[4];
  CODALF05_opc_atob(f, "00", 0);
  // With the second argument at 1 a text of '0' characters counts as zero; with 0 only an empty
  // field does.
  EXPECT_EQ(CODALF05_nao_zero(f, 0), 1);
  EXPECT_EQ(CODALF05_nao_zero(f, 1), 0);
  CODALF05_opc_atob(f, "0A", 0);
  EXPECT_EQ(CODALF05_nao_zero(f, 1), 1);
  CODALF05_opc_atob(f, "", 0);
  EXPECT_EQ(CODALF05_nao_zero(f, 0), 0);
  // All zero bytes are an empty text, since code 0 stores no character.
  std::memset(f, 0, sizeof f);
  EXPECT_EQ(CODALF05_nao_zero(f, 0), 0);
  EXPECT_EQ(CODALFA_menor_caracter(), ' ');
  EXPECT_EQ(CODALFA_menor_carac_para_trailler(), '0');
  EXPECT_EQ(CODALFA_maior_caracter(), '_');
  EXPECT_EQ(CODALFA_maior_caracter(), '_');
}

// Codes outside 1-50 end the text: a field from elsewhere reads up to them.
TEST_F(Codes, CodesOutsideTheAlphabetEndTheText) {
  unsigned char f[4];
  CODALF05_opc_atob(f, "ABCDE", 0);
  // Third code to 51: bits 12-17.
  f[1] = static_cast<unsigned char>((f[1] & 0xF0) | (51 >> 2));
  // 51 is 110011: the high four bits sit in the low half of f[1], and the low two go to the top of
  // f[2]. The masks leave the other codes alone, so D and E are still stored behind the bad code
  // and must not be read.
  f[2] = static_cast<unsigned char>((f[2] & 0x3F) | ((51 & 3) << 6));
  char buf[8];
  EXPECT_STREQ(CODALF05_btoa(buf, f), "AB");
  unsigned char g[4];
  CODALF05_opc_atob(g, "AB", 0);
  // Comparison must stop at the bad code as well, or the D and E behind it would make the fields
  // differ.
  EXPECT_EQ(CODALF05_compara(f, g), 0);
}

// The N of the generic calls comes from the caller: 0 and below store
// nothing and read an empty text.
TEST_F(Codes, CountsOfZeroAndBelow) {
  // INT32_MIN is the count for which n * 6 or -n would overflow an int.
  for (int n : {0, -1, -100, INT32_MIN}) {
    SCOPED_TRACE(n);
    unsigned char f[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Returns 1 because nothing is stored, so no bad character can stand before a last stored one.
    EXPECT_EQ(CODALFA_opc_salvou(f, "ABC", n, 0), 1);
    EXPECT_EQ(hex(f, 4), "EE EE EE EE");
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    CODALFA_opc_extrai(buf, f, n, 0, 0);
    EXPECT_STREQ(buf, "");
    CODALFA_opc_extrai(buf, f, n, 0, 4);
    EXPECT_STREQ(buf, "    ");  // the width still pads
    CODALFA_opc_extrai(buf, f, n, kZeroFill, 4);
    EXPECT_STREQ(buf, "0000");
    CODALFA_extrai(buf, f, n);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(CODALFA_compara(f, f, n), 0);
    EXPECT_EQ(CODALFA_nao_zero(f, n, 0), 0);
  }
}

// The reference: upper-case, keep the alphabet, drop trailing blanks, keep
// the first N; the result is 0 when an outside character stood before the
// last character stored.
struct Reference {
  std::string text;
  int result;
};

// Only membership counts here, not the order of the string.
bool in_alphabet(char c) {
  static const std::string alphabet = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-._/+,:#@*$%!";
  return c != '\0' && alphabet.find(c) != std::string::npos;
}

// Works on ASCII letters alone, whatever the locale, so a Latin-1 letter stays as it is and
// in_alphabet rejects it.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// For "A&B" and n = 5, kept is "AB" and at is {0, 2}; the loop looks at positions 0 and 1, meets &
// and gives 0. For "AB&" it stops before position 1 and gives 1.
Reference reference(const std::string& text, int n) {
  std::string kept;
  std::vector<std::size_t> at;  // position in the text of each kept character
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = upper(text[i]);
    if (in_alphabet(c)) {
      kept += c;
      at.push_back(i);
    }
  }
  // Blanks are dropped before the cut to n, not after it. "ABCD E" in 5 characters therefore keeps
  // "ABCD " with its blank at the end.
  std::size_t length = kept.find_last_not_of(' ');
  length = length == std::string::npos ? 0 : length + 1;
  const std::size_t stored = std::min<std::size_t>(length, std::size_t(n));
  int result = 1;
  if (stored > 0) {
    for (std::size_t i = 0; i < at[stored - 1]; ++i) {
      if (!in_alphabet(upper(text[i]))) result = 0;
    }
  }
  return {kept.substr(0, stored), result};
}

// Up to 47 characters, sometimes with as many as 3 blanks added, so even the 40-character field
// meets texts that are too long.
std::string random_text(std::mt19937_64& rng) {
  static const std::string pool =
      " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-._/+,:#@*$%!&?=;\t\xE7\xC9~";
  const int len = int(rng() % 48);
  std::string s;
  for (int i = 0; i < len; ++i) s += pool[rng() % pool.size()];
  if (rng() % 3 == 0) s += std::string(rng() % 4, ' ');
  return s;
}

TEST_F(Codes, RandomTextsForEveryWidth) {
  // The fixed seed repeats the same texts on each run. All widths draw from this one generator, so
  // adding or moving a width changes the texts of those after it.
  std::mt19937_64 rng(5);
  for (const Width& w : widths()) {
    SCOPED_TRACE(w.n);
    std::vector<std::string> decoded;
    std::vector<std::vector<unsigned char>> fields;
    for (int rep = 0; rep < 400; ++rep) {
      const std::string text = random_text(rng);
      const Reference want = reference(text, w.n);
      std::vector<unsigned char> f(bytes_of(w.n) + 4, 0xEE);
      EXPECT_EQ(w.opc_atob(f.data(), text.c_str(), 0), want.result) << '"' << text << '"';
      EXPECT_EQ(f[bytes_of(w.n)], 0xEE);
      // The bits after the last code are zero.
      const int spare = int(bytes_of(w.n) * 8) - 6 * w.n;
      // 5 characters leave 2 spare bits, a mask of 3. Where the codes fill the bytes, as with 12,
      // the mask is 0 and the check holds by itself.
      EXPECT_EQ(f[bytes_of(w.n) - 1] & ((1 << spare) - 1), 0);
      std::string buf(w.n + 1, '#');
      EXPECT_EQ(w.btoa(buf.data(), f.data()), buf.data());
      EXPECT_EQ(std::string(buf.c_str()), want.text) << '"' << text << '"';
      EXPECT_EQ(w.nao_zero(f.data(), 0), want.text.empty() ? 0 : 1);
      decoded.push_back(want.text);
      fields.push_back(f);
    }
    // Neighbouring texts are compared through their packed fields and must sort as std::string
    // sorts them. Since compare may return any number, only its sign is used.
    for (std::size_t i = 0; i + 1 < decoded.size(); ++i) {
      const int c = decoded[i].compare(decoded[i + 1]);
      EXPECT_EQ(w.compara(fields[i].data(), fields[i + 1].data()), (c > 0) - (c < 0))
          << decoded[i] << " / " << decoded[i + 1];
    }
  }
}

// The flags on store and read, against widths below, equal to and above N.
TEST_F(Codes, FlagsWithEveryWidth) {
  const int n = 12;
  struct Case {
    const char* text;
    int store;
  };
  // The first entry names Case so that the type of the list can be deduced; the others can then be
  // bare braces.
  for (const Case& c : {Case{"123", 0},
                        {"123", kZeroFill},
                        {"12A", kZeroFill | kDigitsOnly},
                        {"ABCDEFGHIJKLMNOP", kCutLeft},
                        {"ABCDEFGHIJKLMNOP", 0},
                        {"0042", 0},
                        {"0000", 0}}) {
    unsigned char f[9];
    CODALF12_opc_atob(f, c.text, c.store);
    char plain[16];
    CODALF12_btoa(plain, f);
    // The expectation starts from the plain reading of the field, so this test judges the read
    // flags and not the store.
    const std::string stored = plain;
    for (int width : {0, 3, n, n + 4}) {
      for (int flags : {0, kZeroFill, kCutLeft, kZeroFill | kCutLeft, kZeroFill | kDigitsOnly}) {
        SCOPED_TRACE(::testing::Message()
                     << c.text << " store " << c.store << " width " << width << " flags " << flags);
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(CODALF12_opc_btoa(buf, f, flags, width), buf);
        std::string want = stored;
        const bool digits =
            !want.empty() && want.find_first_not_of("0123456789") == std::string::npos;
        // The cut needs a text longer than the width and the zero fill a shorter one, so at most
        // one of them applies.
        if ((flags & kCutLeft) && width > 0 && int(want.size()) > width) {
          want = want.substr(want.size() - width);
        }
        if ((flags & kZeroFill) && int(stored.size()) < width &&
            (!(flags & kDigitsOnly) || digits)) {
          want = std::string(width - stored.size(), '0') + want;
        }
        // Blanks fill what zeros did not: "12A" at width 16 becomes 13 zeros and "12A" with
        // kZeroFill, but "12A" and 13 blanks once kDigitsOnly is added.
        if (width > 0 && int(want.size()) < width) want += std::string(width - want.size(), ' ');
        // Without a width the same flag strips zeros: "0042" gives "42" and "0000" gives an empty
        // text.
        if (width <= 0 && (flags & kZeroFill) && !(flags & kDigitsOnly)) {
          want.erase(0, want.find_first_not_of('0') == std::string::npos
                            ? want.size()
                            : want.find_first_not_of('0'));
        }
        EXPECT_EQ(std::string(buf), want);
      }
    }
  }
}

TEST_F(Codes, RunTimeWidthRecord) {
  CODALFNN a{}, b{};
  // The flags given here become the record's defaults, used by atob and btoa; the opc calls take
  // their own instead.
  ASSERT_NE(CODALFNN_cria(&a, 7, kZeroFill), nullptr);
  EXPECT_EQ(CODALFNN_ok(&a), 1);
  EXPECT_EQ(CODALFNN_numero_de_caracteres(&a), 7);
  EXPECT_EQ(CODALFNN_atob(&a, "42"), 1);  // the default flags: zero fill
  char buf[16];
  EXPECT_STREQ(CODALFNN_opc_btoa(buf, &a, 0, 0), "0000042");
  EXPECT_STREQ(CODALFNN_btoa(buf, &a), "42");  // zero fill on read: zeros removed
  EXPECT_EQ(CODALFNN_opc_atob(&a, "a&b", 0), 0);
  EXPECT_STREQ(CODALFNN_opc_btoa(buf, &a, 0, 4), "AB  ");
  EXPECT_EQ(CODALFNN_nao_zero(&a, 0), 1);
  ASSERT_NE(CODALFNN_cria(&b, 7, 0), nullptr);
  CODALFNN_opc_salvou(&b, "AC", 0);
  EXPECT_EQ(CODALFNN_compara(&a, &b), -1);
  EXPECT_EQ(CODALFNN_compara(&b, &a), 1);
  // A usable record before one that was destroyed; two unusable ones equal.
  CODALFNN_destroi(&b);
  EXPECT_EQ(b.dados, nullptr);
  EXPECT_EQ(b.n, 0);
  EXPECT_EQ(CODALFNN_ok(&b), 0);
  EXPECT_EQ(CODALFNN_compara(&a, &b), -1);
  EXPECT_EQ(CODALFNN_compara(&b, &a), 1);
  EXPECT_EQ(CODALFNN_compara(&b, &b), 0);
  EXPECT_EQ(CODALFNN_opc_salvou(&b, "A", 0), 0);
  // Old text in the buffer shows that the read really writes an empty one.
  std::strcpy(buf, "xx");
  EXPECT_STREQ(CODALFNN_btoa(buf, &b), "");
  EXPECT_EQ(CODALFNN_nao_zero(&b, 0), 0);
  EXPECT_EQ(CODALFNN_numero_de_caracteres(&b), 0);
  // Usable records of different widths compare equal.
  ASSERT_NE(CODALFNN_cria(&b, 8, 0), nullptr);
  // Here 0 does not mean equal contents: "AB" in 7 characters and "ZZZ" in 8 still give 0. Records
  // of mixed widths therefore cannot be sorted with this comparison.
  CODALFNN_opc_salvou(&b, "ZZZ", 0);
  EXPECT_EQ(CODALFNN_compara(&a, &b), 0);
  CODALFNN_destroi(&a);
  CODALFNN_destroi(&b);
}

TEST_F(Codes, RunTimeWidthOfZeroAndFailedAllocation) {
  // A width below 1 yields no record, yet the calls that follow must still accept the empty one,
  // destroi included.
  for (int n : {0, -1}) {
    CODALFNN r{};
    EXPECT_EQ(CODALFNN_cria(&r, n, 0), nullptr);
    EXPECT_EQ(r.dados, nullptr);
    EXPECT_EQ(CODALFNN_ok(&r), 0);
    EXPECT_EQ(CODALFNN_atob(&r, "A"), 0);
    CODALFNN_destroi(&r);
  }
  CODALFNN r{};
  {
    // The object lives only inside this block, so the checks below run after it is gone.
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(CODALFNN_cria(&r, 5, 0), nullptr);
  }
  EXPECT_EQ(CODALFNN_ok(&r), 0);
  EXPECT_EQ(CODALFNN_opc_salvou(&r, "A", 0), 0);
  CODALFNN_destroi(&r);
  EXPECT_EQ(CODALFNN_ok(nullptr), 0);
  EXPECT_EQ(CODALFNN_cria(nullptr, 5, 0), nullptr);
}

}  // namespace
