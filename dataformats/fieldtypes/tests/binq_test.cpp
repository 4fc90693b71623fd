// Big decimal quantities against GMP: every member, every call.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "vorn/fieldtypes.h"
#include "vorn/testing/support.hpp"

namespace {

using Quantities = vorn::testing::TempWorkDir;

// One row per BINQ size: its digit limits and the library calls under test, so that a single test
// body can loop over the sizes. A value is cut into base-10^19 limbs of 8 bytes, least significant
// first, and the remaining bytes hold the top part. That gives max_digits = 19 + top_digits up to
// 16 bytes and 38 + top_digits from 17 bytes on, for example 38 + 12 = 50 for BINQ21.
struct Member {
  int n;           // bytes
  int top_digits;  // digits of the top part
  int max_digits;
  // Digits kept while scaling, before the reduction to max_digits; it is larger than max_digits in
  // each row, so both limits shape the result.
  int cap;  // digit cap of _atob_fixo
  int (*atob)(unsigned char*, const char*);
  int (*atob_fixo)(unsigned char*, const char*, int32_t);
  char* (*btoafixo)(char*, const unsigned char*, int32_t);
  char* (*btoa)(char*, const unsigned char*);
  int (*compara)(const unsigned char*, const unsigned char*);
  // The six arithmetic pointers stay null for sizes 9 to 15, and the division and multiplication
  // tests skip a row by testing div or mul.
  int (*div)(unsigned char*, const unsigned char*, uint32_t) = nullptr;
  int (*div10)(unsigned char*, const unsigned char*) = nullptr;
  int (*div100)(unsigned char*, const unsigned char*) = nullptr;
  void (*mul)(unsigned char*, const unsigned char*, uint32_t) = nullptr;
  void (*mul10)(unsigned char*, const unsigned char*) = nullptr;
  void (*mul100)(unsigned char*, const unsigned char*) = nullptr;

  // From 17 bytes on a second full limb sits at bytes 8 to 15 and pushes the top part to byte 16.
  bool middle() const { return n >= 17; }
  int top_offset() const { return middle() ? 16 : 8; }
};

// Sets the first nine fields and leaves the arithmetic pointers to their null defaults.
#define MEMBER(n, top, max, cap)                                                               \
  Member {                                                                                     \
    n, top, max, cap, BINQ##n##_atob, BINQ##n##_atob_fixo, BINQ##n##_btoafixo, BINQ##n##_btoa, \
        BINQ##n##_compara                                                                      \
  }
// Must list the calls in the order the fields are declared, because the initialisation is
// positional and several signatures are identical: swapping div10 and div100 would still compile.
#define ARITH_MEMBER(n, top, max, cap)                                                         \
  Member {                                                                                     \
    n, top, max, cap, BINQ##n##_atob, BINQ##n##_atob_fixo, BINQ##n##_btoafixo, BINQ##n##_btoa, \
        BINQ##n##_compara, BINQ##n##_div_por_potencia_de_dez, BINQ##n##_div_por_10,            \
        BINQ##n##_div_por_100, BINQ##n##_mul_por_potencia_de_dez, BINQ##n##_mul_por_10,        \
        BINQ##n##_mul_por_100                                                                  \
  }

// The order is relied on: tests take BINQ9, BINQ16, BINQ17 and BINQ18 by the indexes 0, 7, 8 and
// 9, so a new row belongs at the end.
const std::vector<Member>& members() {
  static const std::vector<Member> all = {
      MEMBER(9, 2, 21, 49),         MEMBER(10, 4, 23, 49),        MEMBER(11, 7, 26, 49),
      MEMBER(12, 9, 28, 49),        MEMBER(13, 12, 31, 49),       MEMBER(14, 14, 33, 49),
      MEMBER(15, 16, 35, 49),       ARITH_MEMBER(16, 19, 38, 49), ARITH_MEMBER(17, 2, 40, 59),
      ARITH_MEMBER(18, 4, 42, 61),  ARITH_MEMBER(19, 7, 45, 64),  ARITH_MEMBER(20, 9, 47, 66),
      ARITH_MEMBER(21, 12, 50, 69),
  };
  return all;
}

// Decimal digits as a number (mpz_class alone would take a leading 0 for octal).
mpz_class dec(const std::string& digits) { return mpz_class(digits, 10); }

// Computed in GMP because most powers used here pass 64 bits; 10^19 is the largest that still fits
// in an unsigned 64-bit limb.
mpz_class pow10(unsigned k) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, k);
  return r;
}

// Reads n bytes as a little-endian number by walking down from the highest byte: the bytes 5, 1
// give 1 * 256 + 5 = 261.
mpz_class part(const unsigned char* p, int n) {
  mpz_class v = 0;
  for (int i = n - 1; i >= 0; --i) v = v * 256 + p[i];
  return v;
}

// A field the size of the widest member with guard bytes after it.
struct Field {
  // The guard really starts at m.n, not at byte 21, so BINQ9 has 20 guarded bytes and BINQ21 has
  // 8.
  static constexpr int kGuard = 8;
  unsigned char b[21 + kGuard];
  explicit Field(unsigned char fill = 0xA5) { std::memset(b, fill, sizeof b); }
  // Compares with the default fill, so it is meaningful just for a Field built without an
  // argument.
  bool guard_intact(const Member& m) const {
    for (int i = m.n; i < int(sizeof b); ++i) {
      if (b[i] != 0xA5) return false;
    }
    return true;
  }
};

// Reads the raw bytes: checks the limb invariant and answers the value.
mpz_class value_of(const Member& m, const unsigned char* q) {
  const mpz_class limit = pow10(19);
  const mpz_class low = part(q, 8);
  // An EXPECT, not an ASSERT: a limb out of range is reported and the value is still computed for
  // the caller's own comparison.
  EXPECT_LT(low, limit) << "low limb of BINQ" << m.n;
  mpz_class v = low;
  if (m.middle()) {
    const mpz_class mid = part(q + 8, 8);
    EXPECT_LT(mid, limit) << "middle limb of BINQ" << m.n;
    v += mid * limit;
  }
  const mpz_class top = part(q + m.top_offset(), m.n - m.top_offset());
  EXPECT_LT(top, pow10(m.top_digits)) << "top part of BINQ" << m.n;
  // The weight of the top part is the product of the limbs below it. A BINQ17 with top 42, middle
  // 0 and low 3 is 42 * 10^38 + 3.
  v += top * pow10(m.middle() ? 38 : 19);
  return v;
}

// Writes a value the way the layout says, without the library.
void put_value(const Member& m, unsigned char* q, const mpz_class& value) {
  // The value must lie in 0 to 10^max_digits - 1; anything larger would lose its high bytes in the
  // last put without notice.
  const mpz_class limit = pow10(19);
  mpz_class v = value;
  // Takes x by value and uses it up byte by byte, lowest first; the bytes left over once x reaches
  // 0 are written as zeros.
  auto put = [](unsigned char* p, int n, mpz_class x) {
    for (int i = 0; i < n; ++i) {
      const mpz_class byte = x % 256;
      p[i] = static_cast<unsigned char>(byte.get_ui());
      x /= 256;
    }
  };
  put(q, 8, v % limit);
  v /= limit;
  if (m.middle()) {
    put(q + 8, 8, v % limit);
    v /= limit;
  }
  put(q + m.top_offset(), m.n - m.top_offset(), v);
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One slice as the 1- to 8-byte readers take it: blanks, then digits up to
// the first other character.
mpz_class slice_value(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  std::size_t j = i;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  // A slice without digits counts as 0; it must not reach dec, since mpz_class throws on an empty
  // text.
  return j > i ? dec(s.substr(i, j - i)) : mpz_class(0);
}

// The text cut by position from its end: 19 characters a limb, the top
// part's digits before them, the rest ignored.
mpz_class sliced_value(const Member& m, const std::string& text) {
  // The cuts count characters, not digits, so junk shifts them. "91234567890123456789x" in BINQ9
  // splits into "91" and "234567890123456789x", which gives 91 * 10^19 + 234567890123456789.
  const std::size_t len = text.size();
  if (len <= 19) return slice_value(text);
  // The slice of at most width characters that stops just before end; min keeps the start from
  // going below the beginning of the text.
  auto last = [&](std::size_t end, std::size_t width) {
    const std::size_t k = std::min(end, width);
    return slice_value(text.substr(end - k, k));
  };
  const mpz_class limit = pow10(19);
  mpz_class v = slice_value(text.substr(len - 19));
  const std::size_t rest = len - 19;
  // Without a middle limb the top part takes its digits directly before the last 19 characters.
  if (!m.middle()) return v + last(rest, m.top_digits) * limit;
  v += last(rest, 19) * limit;
  // The test keeps the unsigned rest - 19 from wrapping when nothing is left for the top part.
  if (rest > 19) v += last(rest - 19, m.top_digits) * limit * limit;
  return v;
}

// The decimal text with a point before the last d digits.
std::string with_point(const mpz_class& v, int d) {
  std::string s = v.get_str();
  if (d <= 0) return s;
  // Pads until one digit stands before the point: 7 with d = 3 gets three zeros, becomes "0007"
  // and then "0.007".
  if (int(s.size()) <= d) s.insert(0, std::string(d - s.size() + 1, '0'));
  s.insert(s.size() - d, ".");
  return s;
}

std::string random_digits(std::mt19937_64& rng, int len) {
  std::string s;
  for (int i = 0; i < len; ++i) {
    // A text longer than one digit never starts with 0, so its length is also the length of the
    // number; a single digit may be 0.
    const int lo = (i == 0 && len > 1) ? 1 : 0;
    s += char('0' + std::uniform_int_distribution<int>(lo, 9)(rng));
  }
  return s;
}

mpz_class random_value(const Member& m, std::mt19937_64& rng, int len) {
  // The length is clamped to max_digits so that the value meets the precondition of put_value.
  return len == 0 ? mpz_class(0) : dec(random_digits(rng, std::min(len, m.max_digits)));
}

TEST_F(Quantities, AtobOfDigitTextsOfEveryLength) {
  std::mt19937_64 rng(20240229);
  for (const Member& m : members()) {
    SCOPED_TRACE("BINQ" + std::to_string(m.n));
    const mpz_class modulus = pow10(m.max_digits);
    // The last three lengths exceed the capacity, and there the leading digits must be dropped,
    // which is the value modulo 10^max_digits.
    for (int len = 0; len <= m.max_digits + 3; ++len) {
      for (int rep = 0; rep < 8; ++rep) {
        const std::string text = random_digits(rng, len);
        Field f;
        const int flag = m.atob(f.b, text.c_str());
        const mpz_class want = len ? dec(text) % modulus : mpz_class(0);
        EXPECT_EQ(value_of(m, f.b), want) << text;
        // The flag speaks of the stored value, not of the text: a 1 followed by 21 zeros leaves 0
        // in BINQ9 and so must answer 0.
        EXPECT_EQ(flag, want != 0 ? 1 : 0) << text;
        EXPECT_TRUE(f.guard_intact(m));
      }
    }
  }
}

TEST_F(Quantities, AtobOfBlanksJunkAndEmbeddedNonDigits) {
  std::mt19937_64 rng(41);
  // The two-character entries move the slice borders by two places, and "\xE7" is a byte that is
  // negative where char is signed.
  const char* const kJunk[] = {"x", ".", "-", "+", " ", "\t", "9a", ".5", "\xE7"};
  for (const Member& m : members()) {
    SCOPED_TRACE("BINQ" + std::to_string(m.n));
    for (int len = 0; len <= m.max_digits + 3; ++len) {
      for (int rep = 0; rep < 6; ++rep) {
        std::string text = random_digits(rng, len);
        switch (rep % 3) {
          case 0:  // leading blanks
            text.insert(0, std::string(1 + rep, rep % 2 ? '\t' : ' '));
            break;
          case 1:  // trailing junk
            text += kJunk[rng() % std::size(kJunk)];
            break;
          default:  // something inside
            // An empty text is left alone because rng() % 0 is undefined. The position is below
            // size(), so the junk lands before a digit and not at the end.
            if (!text.empty()) text.insert(rng() % text.size(), kJunk[rng() % std::size(kJunk)]);
        }
        Field f;
        const int flag = m.atob(f.b, text.c_str());
        // The expected value comes from the position-based model, since junk inside the text
        // changes which digits fall into which limb.
        const mpz_class want = sliced_value(m, text);
        EXPECT_EQ(value_of(m, f.b), want) << '"' << text << '"';
        EXPECT_EQ(flag, want != 0 ? 1 : 0) << '"' << text << '"';
        EXPECT_TRUE(f.guard_intact(m));
      }
    }
    // Leading blanks alone never change the number.
    const std::string digits = random_digits(rng, m.max_digits);
    Field f;
    // The number fills max_digits, so the three blanks lie to the left of the top slice and are
    // ignored along with anything else there.
    m.atob(f.b, ("   " + digits).c_str());
    EXPECT_EQ(value_of(m, f.b), dec(digits));
  }
}

TEST_F(Quantities, AtobOfNullAndEmptyStoresZero) {
  for (const Member& m : members()) {
    // A nonzero fill proves that the zeros read back were written by the call.
    Field f(0x77);
    EXPECT_EQ(m.atob(f.b, nullptr), 0);
    EXPECT_EQ(value_of(m, f.b), 0);
    // The field is refilled before the next call; otherwise the zeros of the call before would
    // satisfy the check.
    std::memset(f.b, 0x77, m.n);
    EXPECT_EQ(m.atob(f.b, ""), 0);
    EXPECT_EQ(value_of(m, f.b), 0);
    std::memset(f.b, 0x77, m.n);
    EXPECT_EQ(m.atob_fixo(f.b, nullptr, 3), 0);
    EXPECT_EQ(value_of(m, f.b), 0);
    // A null destination answers 0 even though the text holds a nonzero number.
    EXPECT_EQ(m.atob(nullptr, "5"), 0);
  }
}

TEST_F(Quantities, BtoafixoWithEveryCountOfDecimals) {
  std::mt19937_64 rng(7);
  for (const Member& m : members()) {
    SCOPED_TRACE("BINQ" + std::to_string(m.n));
    for (int len = 0; len <= m.max_digits; ++len) {
      const mpz_class v = random_value(m, rng, len);
      Field f;
      put_value(m, f.b, v);
      // Negative counts must print like 0, without a point; counts above max_digits force zeros
      // between the point and the digits.
      for (int d = -2; d <= m.max_digits + 5; ++d) {
        // The smallest buffer the header promises, with a guard after it.
        const std::size_t size = std::max(m.max_digits, d + 1) + 2;
        // The size is for digits, point and NUL: BINQ9 with d = 3 needs 21 + 2 = 23, and with d =
        // 26 needs 27 + 2 = 29 for "0.", 26 decimals and the NUL.
        std::string buf(size + 8, '#');
        EXPECT_EQ(m.btoafixo(buf.data(), f.b, d), buf.data());
        EXPECT_EQ(std::string(buf.c_str()), with_point(v, d)) << v.get_str() << " d=" << d;
        EXPECT_EQ(buf.substr(size), std::string(8, '#'));
      }
      // The plain form has no point, so the digits and a NUL are enough.
      std::string buf(m.max_digits + 1, '#');
      m.btoa(buf.data(), f.b);
      EXPECT_EQ(std::string(buf.c_str()), v.get_str());
    }
  }
}

TEST_F(Quantities, AtobFixoScalesAndTruncates) {
  std::mt19937_64 rng(11);
  for (const Member& m : members()) {
    SCOPED_TRACE("BINQ" + std::to_string(m.n));
    const mpz_class modulus = pow10(m.max_digits);
    for (int rep = 0; rep < 200; ++rep) {
      const int whole = int(rng() % 24);
      const int frac = int(rng() % 12);
      // Runs from -2 to 11, so that negative counts are covered; the model below treats them as 0.
      const int d = int(rng() % 14) - 2;
      const std::string w = random_digits(rng, whole), fr = random_digits(rng, frac);
      // The "x1" ending checks that reading stops at the x: the 1 after it must not join the
      // number.
      const std::string text = "  " + w + (rng() % 2 ? "." : "") + fr + (rng() % 2 ? "x1" : "");
      const bool point = text.find('.') != std::string::npos;
      // The oracle: digits up to the point, at most d after it, zeros up to
      // d decimals, all within the cap, then the value modulo 10^max.
      const int dd = std::max(d, 0);
      std::string digits = w;
      int after = 0;
      if (point) {
        // Surplus decimals are cut, not rounded: "12.345" with d = 2 takes "34" and gives 1234.
        const std::string taken = fr.substr(0, std::min<std::size_t>(fr.size(), dd));
        digits += taken;
        after = int(taken.size());
      } else {
        digits += fr;  // no point: the fraction digits are whole digits
      }
      // Fills up to dd decimals; after never exceeds dd, so the count is not negative. Without a
      // point after is 0, and "12345" with d = 2 becomes 1234500.
      digits += std::string(dd - after, '0');
      if (int(digits.size()) > m.cap) digits.resize(m.cap);
      // With no digits and no decimals the digit text is empty, and the expected value is 0.
      const mpz_class want = digits.empty() ? mpz_class(0) : dec(digits) % modulus;
      Field f;
      EXPECT_EQ(m.atob_fixo(f.b, text.c_str(), d), want != 0 ? 1 : 0) << text << " d=" << d;
      EXPECT_EQ(value_of(m, f.b), want) << text << " d=" << d;
      EXPECT_TRUE(f.guard_intact(m));
    }
  }
}

// Whole digits plus decimals far past the cap: nothing is written past it,
// and what is kept is the first cap digits.
TEST_F(Quantities, AtobFixoPastTheCap) {
  // The 100 whole digits alone pass the largest cap, 69, so neither the final 1 nor a decimal 7
  // may show up in the result.
  const std::string whole = std::string(99, '9') + "1";
  const std::string text = whole + "." + std::string(60, '7');
  for (const Member& m : members()) {
    SCOPED_TRACE("BINQ" + std::to_string(m.n));
    // The cap is already full before the point, so these counts must give the same result, INT_MAX
    // included.
    for (int d : {60, 200, INT_MAX}) {
      Field f;
      m.atob_fixo(f.b, text.c_str(), d);
      // What is kept is a run of nines; BINQ9 keeps 49 of them and then stores the last 21, which
      // is 10^21 - 1.
      const std::string kept = whole.substr(0, m.cap);
      EXPECT_EQ(value_of(m, f.b), dec(kept) % pow10(m.max_digits));
      EXPECT_TRUE(f.guard_intact(m));
    }
  }
}

TEST_F(Quantities, CompareFollowsGmp) {
  std::mt19937_64 rng(3);
  for (const Member& m : members()) {
    SCOPED_TRACE("BINQ" + std::to_string(m.n));
    for (int rep = 0; rep < 300; ++rep) {
      mpz_class a = random_value(m, rng, int(rng() % (m.max_digits + 1)));
      // Independent random values would seldom be equal, so every fifth round copies a to reach
      // the 0 answer.
      mpz_class b = rep % 5 == 0 ? a : random_value(m, rng, int(rng() % (m.max_digits + 1)));
      if (rep % 7 == 0) b = a + 1;  // differs in the low limb only
      // a + 1 can be one too large for the field when a is all nines; 0 is used in its place.
      if (b >= pow10(m.max_digits)) b = 0;
      Field fa, fb;
      put_value(m, fa.b, a);
      put_value(m, fb.b, b);
      const int c = cmp(a, b);
      // GMP promises just the sign of cmp, while compara must answer exactly -1, 0 or 1, so the
      // sign is reduced first.
      EXPECT_EQ(m.compara(fa.b, fb.b), (c > 0) - (c < 0)) << a.get_str() << " " << b.get_str();
    }
  }
}

// The expected remainder for a non-negative v: the limit is tested first because get_si does not
// keep a number too large for its type.
int32_t saturated(const mpz_class& v) {
  return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v.get_si());
}

TEST_F(Quantities, DivisionByPowersOfTen) {
  std::mt19937_64 rng(5);
  for (const Member& m : members()) {
    if (!m.div) continue;
    SCOPED_TRACE("BINQ" + std::to_string(m.n));
    for (int len = 0; len <= m.max_digits; ++len) {
      const mpz_class v = random_value(m, rng, len);
      // Goes past max_digits, where the quotient is 0 and the whole value becomes the remainder.
      for (uint32_t k = 0; k <= uint32_t(m.max_digits + 2); ++k) {
        Field src, dst;
        put_value(m, src.b, v);
        const mpz_class p = pow10(k);
        const int rem = m.div(dst.b, src.b, k);
        EXPECT_EQ(value_of(m, dst.b), v / p) << v.get_str() << " k=" << k;
        // Up to k = 9 the remainder is at most 999999999 and fits; from k = 10 on it may exceed
        // 2147483647 and must then be reported as that number.
        EXPECT_EQ(rem, saturated(v % p)) << v.get_str() << " k=" << k;
        EXPECT_TRUE(dst.guard_intact(m));
        // In place.
        const int rem2 = m.div(src.b, src.b, k);
        EXPECT_EQ(rem2, rem);
        // Destination and source are the same field here, which overwrites src, so src is built
        // anew for each k.
        EXPECT_EQ(value_of(m, src.b), v / p);
      }
      Field src, dst;
      put_value(m, src.b, v);
      EXPECT_EQ(m.div10(dst.b, src.b), saturated(v % 10));
      EXPECT_EQ(value_of(m, dst.b), v / 10);
      EXPECT_EQ(m.div100(dst.b, src.b), saturated(v % 100));
      EXPECT_EQ(value_of(m, dst.b), v / 100);
    }
  }
}

TEST_F(Quantities, MultiplicationByPowersOfTen) {
  std::mt19937_64 rng(6);
  for (const Member& m : members()) {
    if (!m.mul) continue;
    SCOPED_TRACE("BINQ" + std::to_string(m.n));
    const mpz_class modulus = pow10(m.max_digits);
    for (int len = 0; len <= m.max_digits; ++len) {
      const mpz_class v = random_value(m, rng, len);
      for (uint32_t k = 0; k <= uint32_t(m.max_digits + 2); ++k) {
        Field src, dst;
        put_value(m, src.b, v);
        m.mul(dst.b, src.b, k);
        // Evaluated from left to right: the full product first, then the reduction, so digits
        // pushed past max_digits are lost. mul returns nothing that would tell of it.
        EXPECT_EQ(value_of(m, dst.b), v * pow10(k) % modulus) << v.get_str() << " k=" << k;
        EXPECT_TRUE(dst.guard_intact(m));
        m.mul(src.b, src.b, k);
        EXPECT_EQ(value_of(m, src.b), v * pow10(k) % modulus);
      }
      Field src, dst;
      put_value(m, src.b, v);
      m.mul10(dst.b, src.b);
      EXPECT_EQ(value_of(m, dst.b), v * 10 % modulus);
      m.mul100(dst.b, src.b);
      EXPECT_EQ(value_of(m, dst.b), v * 100 % modulus);
    }
  }
}

// Counts up to 2^32 - 1 end at once: no ten-at-a-time walk.
TEST_F(Quantities, HugeCountsEndAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  for (const Member& m : members()) {
    if (!m.div) continue;
    Field src, dst;
    const mpz_class v = pow10(m.max_digits) - 1;
    put_value(m, src.b, v);
    // max_digits is the smallest count that empties the field: 10^max_digits - 1 has quotient 0
    // and a remainder far above 32 bits.
    for (uint32_t k : {uint32_t(m.max_digits), 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
      // Nonzero bytes go in before each call, so the zero result has to be written by that call.
      std::memset(dst.b, 0x11, m.n);
      m.mul(dst.b, src.b, k);
      EXPECT_EQ(value_of(m, dst.b), 0);
      std::memset(dst.b, 0x11, m.n);
      EXPECT_EQ(m.div(dst.b, src.b, k), INT32_MAX);
      EXPECT_EQ(value_of(m, dst.b), 0);
    }
  }
  // The limit covers six sizes with four counts each; work that grew with the count would not fit
  // in it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Short values and zeros around the 32-bit limit of the remainder.
TEST_F(Quantities, RemainderAroundThirtyTwoBits) {
  const Member& m = members()[9];  // BINQ18
  // Stops the test if the order of the table changes, since the cases below are meant for this
  // size.
  ASSERT_EQ(m.n, 18);
  struct Case {
    const char* value;
    uint32_t k;
    int32_t rem;
    const char* quotient;
  };
  // The first two rows stand on both sides of the limit: 12147483647 leaves exactly 2147483647
  // after 10^10, and one more leaves 2147483648, which is reported as the same number.
  const Case cases[] = {
      {"12147483647", 10, 2147483647, "1"},
      {"12147483648", 10, 2147483647, "1"},
      {"32147483646", 10, 2147483646, "3"},
      {"5000000000012", 11, 12, "50"},
      {"99999999999", 11, 2147483647, "0"},
      {"0", 0, 0, "0"},
      {"0", 5, 0, "0"},
      {"7", 1, 7, "0"},
  };
  for (const Case& c : cases) {
    Field src, dst;
    m.atob(src.b, c.value);
    EXPECT_EQ(m.div(dst.b, src.b, c.k), c.rem) << c.value;
    char buf[64];
    EXPECT_STREQ(m.btoa(buf, dst.b), c.quotient) << c.value;
  }
}

TEST_F(Quantities, EdgeCases) {
  const Member& q9 = members()[0];
  const Member& q16 = members()[7];
  const Member& q17 = members()[8];
  const Member& q18 = members()[9];
  char buf[128];
  Field f;

  // A 22-digit text into BINQ9 drops its first digit; an empty one stores 0.
  EXPECT_EQ(q9.atob(f.b, "1234567890123456789012"), 1);
  EXPECT_STREQ(q9.btoa(buf, f.b), "234567890123456789012");
  EXPECT_EQ(q9.atob(f.b, ""), 0);
  EXPECT_EQ(value_of(q9, f.b), 0);

  // 19 digits leave the top part zero; 20 put the first digit there.
  q16.atob(f.b, "1234567890123456789");
  EXPECT_EQ(part(f.b + 8, 8), 0);
  EXPECT_EQ(part(f.b, 8), dec("1234567890123456789"));
  q16.atob(f.b, "91234567890123456789");
  EXPECT_EQ(part(f.b + 8, 8), 9);
  EXPECT_EQ(part(f.b, 8), dec("1234567890123456789"));

  // _atob_fixo with 2 decimals.
  struct Fixo {
    const char* text;
    const char* want;
  };
  // Rounding would have made the first one 1235. In "1.2.3" the second point ends the number, so
  // "12" is padded with one zero to 120.
  for (const Fixo& c : {Fixo{"  12.345", "1234"}, {"12", "1200"}, {"1.2.3", "120"}}) {
    q18.atob_fixo(f.b, c.text, 2);
    EXPECT_STREQ(q18.btoa(buf, f.b), c.want) << c.text;
  }

  // BINQ9 of 7 with 3 decimals, and of top 1 and low 5.
  q9.atob(f.b, "7");
  EXPECT_STREQ(q9.btoafixo(buf, f.b, 3), "0.007");
  std::memset(f.b, 0, 9);
  f.b[0] = 5;
  // Byte 8 is the top part of BINQ9 and weighs 10^19, so the field holds 10^19 + 5, a number of 20
  // digits.
  f.b[8] = 1;
  EXPECT_EQ(std::string(q9.btoafixo(buf, f.b, 0)), "1" + std::string(18, '0') + "5");

  // BINQ17 with 38 and 39 decimals: a top part of 42.
  std::memset(f.b, 0, 17);
  f.b[16] = 42;
  f.b[0] = 3;
  // The middle and low limbs print as 38 digits with their inner zeros; 38 decimals put the point
  // right before them and 39 put it inside the 42.
  const std::string limbs = std::string(37, '0') + "3";
  EXPECT_EQ(std::string(q17.btoafixo(buf, f.b, 38)), "42." + limbs);
  EXPECT_EQ(std::string(q17.btoafixo(buf, f.b, 39)), "4.2" + limbs);

  // Division and multiplication.
  q16.atob(f.b, "12345");
  Field d;
  EXPECT_EQ(q16.div10(d.b, f.b), 5);
  EXPECT_STREQ(q16.btoa(buf, d.b), "1234");
  q16.atob(f.b, "123");
  EXPECT_EQ(q16.div(d.b, f.b, 5), 123);
  EXPECT_STREQ(q16.btoa(buf, d.b), "0");
  const std::string v37 = "1" + std::string(35, '2') + "3";
  q16.atob(f.b, v37.c_str());
  q16.mul100(d.b, f.b);
  // The product has 39 digits and BINQ16 holds 38, so the leading 1 falls away.
  EXPECT_EQ(std::string(q16.btoa(buf, d.b)), v37.substr(1) + "00");

  // Values that differ in the low limb only.
  Field a, b;
  q18.atob(a.b, "55555555555555555555555555555555555555554");
  q18.atob(b.b, "55555555555555555555555555555555555555555");
  EXPECT_EQ(q18.compara(a.b, b.b), -1);
  EXPECT_EQ(q18.compara(b.b, a.b), 1);
  EXPECT_EQ(q18.compara(a.b, a.b), 0);
}

// BINQ9 .. BINQ17 values zero-extended to 18 bytes read as the same BINQ18.
TEST_F(Quantities, SmallerMembersArePrefixesOfBinq18) {
  std::mt19937_64 rng(18);
  const Member& q18 = members()[9];
  for (const Member& m : members()) {
    if (m.n > 17) continue;
    SCOPED_TRACE("BINQ" + std::to_string(m.n));
    for (int len = 0; len <= m.max_digits; ++len) {
      const std::string text = random_digits(rng, len);
      // The zeros above m.n matter: up to BINQ16 the top part sits where BINQ18 has its middle
      // limb, with the same weight 10^19, and the bytes from 16 on must read as 0.
      unsigned char wide[18] = {};
      m.atob(wide, text.c_str());
      char small_text[64], wide_text[64];
      m.btoa(small_text, wide);
      q18.btoa(wide_text, wide);
      EXPECT_STREQ(wide_text, small_text);
      EXPECT_EQ(value_of(q18, wide), len ? dec(text) : mpz_class(0));
    }
  }
}

// A field whose parts break the invariant (bytes from elsewhere) still
// prints within the buffer the header promises.
TEST_F(Quantities, BrokenFieldsStayInTheirBuffer) {
  for (const Member& m : members()) {
    SCOPED_TRACE("BINQ" + std::to_string(m.n));
    // With these bytes a limb reads 18446744073709551615, which has 20 digits where 19 are
    // expected.
    Field f(0xFF);
    for (int d : {0, 1, 5, m.max_digits - 1, m.max_digits, m.max_digits + 3}) {
      const std::size_t size = std::max(m.max_digits, d + 1) + 2;
      std::string buf(size + 8, '#');
      m.btoafixo(buf.data(), f.b, d);
      // The printed text is not checked, just that it and its NUL stay within size.
      EXPECT_EQ(buf.substr(size), std::string(8, '#')) << "d=" << d;
      EXPECT_LE(std::strlen(buf.c_str()), size - 1);
    }
  }
}

}  // namespace
