// Big decimal quantities: 19-digit limbs of 8 bytes and a binary top part.
// Slices of text are read with moneyval2's N-byte readers, so a quantity
// reads digits, blanks and junk exactly as the 1- to 8-byte numbers do.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "vorn/fieldtypes.h"
#include "vorn/moneyval2.h"
#include "vorn/plat/boundary.hpp"

namespace {

using vorn::plat::guarded;
using vorn::plat::guarded_void;

// An n-byte quantity split into parts: its value is low + top * 10^19, or low + middle * 10^19 +
// top * 10^38 when there is a middle limb. The limbs that atob writes stay below 10^19, so each
// one stands for exactly 19 decimal digits.
struct Layout {
  int bytes;
  bool middle;     // a middle limb in bytes 8-15
  int top_offset;  // where the top part starts
  int top_bytes;
  int top_digits;  // the digits that always fit in the top part
  int max_digits;
  int cap;  // the longest digit text of _atob_fixo
};

// Sizes 9 to 16 have one limb and a top part of 1 to 8 bytes; sizes 17 to 21 have two limbs and a
// top part of 1 to 5. For n = 17 the top part is byte 16 with 2 digits, so max_digits is 38 + 2 =
// 40 and cap is 59.
constexpr Layout layout_of(int n) {
  // Entry b is how many nines b bytes can hold: one byte reaches 255, so 99 fits and 999 does not.
  constexpr int kTopDigits[9] = {0, 2, 4, 7, 9, 12, 14, 16, 19};
  const bool middle = n >= 17;
  const int top_offset = middle ? 16 : 8;
  const int top_bytes = n - top_offset;
  const int max_digits = (middle ? 38 : 19) + kTopDigits[top_bytes];
  return {n,
          middle,
          top_offset,
          top_bytes,
          kTopDigits[top_bytes],
          max_digits,
          middle ? max_digits + 19 : 49};
}

// Any 19-digit number is below 2^64, while 20 digits can exceed it, so this is the most an 8-byte
// limb takes.
constexpr int kLimbDigits = 19;

using Reader = int(VR_STDCALL*)(unsigned char*, const char*);
// Indexed by byte count. Entry 0 is null and is not reached, since a top part has at least one
// byte.
constexpr Reader kReaders[9] = {nullptr, _ato1, _ato2, _ato3, _ato4, _ato5, _ato6, _ato7, _ato8};

// Little-endian: the last byte is the most significant, so the loop starts there. n may be at most
// 8, or the upper bytes would be shifted out.
uint64_t load(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool any_byte(const unsigned char* p, int n) {
  return std::any_of(p, p + n, [](unsigned char b) { return b != 0; });
}

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the last min(end, width) characters before text + end into an
// n-byte part.
void read_slice(unsigned char* part, int n, const char* text, std::size_t end, int width) {
  // With width at most 19, the slice and its NUL fit in the 20 bytes.
  const std::size_t k = std::min(end, static_cast<std::size_t>(width));
  char slice[kLimbDigits + 1];
  std::memcpy(slice, text + end - k, k);
  slice[k] = '\0';
  kReaders[n](part, slice);
}

// Writes no NUL; the returned end lets the next limb follow directly. 20 characters hold the
// largest 64-bit value.
char* put_whole(char* p, uint64_t v) { return std::to_chars(p, p + 20, v).ptr; }

// Exactly 19 digits with leading zeros: the low digits of v.
char* put_limb(char* p, uint64_t v) {
  // Filling from the right produces the leading zeros by itself: 42 becomes seventeen zeros and
  // 42. A twentieth digit would be lost.
  for (int i = kLimbDigits - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + kLimbDigits;
}

// Writes `digits` into buf with a point before the last d of them, at least
// one digit before it.
void place_point(char* buf, const char* digits, std::size_t n, uint32_t d) {
  // The digits 12345 with d = 2 give 123.45; the single digit 5 gives 0.05, with d - n = 1 zero
  // filling the gap. When n <= d the text takes d + 3 bytes with its NUL, and buf must have room
  // for them.
  char* p = buf;
  if (d == 0) {
    p = std::copy(digits, digits + n, p);
  } else if (n > d) {
    p = std::copy(digits, digits + (n - d), p);
    *p++ = '.';
    p = std::copy(digits + (n - d), digits + n, p);
  } else {
    *p++ = '0';
    *p++ = '.';
    p = std::fill_n(p, d - n, '0');
    p = std::copy(digits, digits + n, p);
  }
  *p = '\0';
}

// Stateless operations on raw N-byte fields. Text is the common form: atob_fixo prepares digits
// for atob, and the powers of ten go through btoafixo and back through atob.
template <int N>
struct Quantity {
  // Being a compile-time constant, it can size the local arrays and let if constexpr drop the
  // branch a size does not use.
  static constexpr Layout L = layout_of(N);
  static_assert(N >= 9 && N <= 21);

  static int atob(unsigned char* q, const char* text) {
    if (!q) return 0;
    if (!text) text = "";
    const std::size_t len = std::strlen(text);
    // Up to 19 characters fit in the low limb alone, so the upper bytes are cleared and the result
    // is the one _ato8 gives.
    if (len <= kLimbDigits) {
      std::memset(q + 8, 0, N - 8);
      return _ato8(q, text);
    }
    // Slices are cut from the right by character position, not by counting digits. For N = 9 and
    // 25 digits, the last 19 go to the low limb, the 2 before them to the top byte, and the first
    // 4 are dropped.
    _ato8(q, text + len - kLimbDigits);
    const std::size_t rest = len - kLimbDigits;  // characters in front of the low slice
    if constexpr (!L.middle) {
      read_slice(q + 8, L.top_bytes, text, rest, L.top_digits);
    } else {
      read_slice(q + 8, 8, text, rest, kLimbDigits);
      if (rest <= kLimbDigits) {
        // The middle limb has taken all the remaining text; the top part is cleared because q may
        // still hold an older value.
        std::memset(q + 16, 0, N - 16);
      } else {
        read_slice(q + 16, L.top_bytes, text, rest - kLimbDigits, L.top_digits);
      }
    }
    // For long text the result tells whether the stored value is other than zero, whatever the
    // single slices returned.
    return any_byte(q, N) ? 1 : 0;
  }

  static int atob_fixo(unsigned char* q, const char* text, int32_t decimais) {
    if (!q) return 0;
    const int64_t d = std::max(decimais, int32_t{0});
    char digits[L.cap + 1];
    int len = 0;
    int64_t after = 0;  // digits taken after the point
    bool point = false;
    const char* p = text ? text : "";
    while (is_blank(*p)) ++p;
    for (;; ++p) {
      if (is_digit(*p)) {
        // Decimals beyond d are cut, not rounded: 1.239 with d = 2 reads as 123. The length test
        // comes before the write and keeps room for the NUL.
        if ((point && after >= d) || len == L.cap) break;
        digits[len++] = *p;
        if (point) ++after;
      } else if (*p == '.' && !point) {
        point = true;
      } else {
        // A sign, a second point or any other character ends the number, and the digits read so
        // far still count.
        break;
      }
    }
    // Missing decimals become zeros, so the text is the value times 10^d: 12.3 with d = 2 gives
    // 1230. The test on cap keeps a large d inside the array.
    for (; after < d && len < L.cap; ++after) digits[len++] = '0';
    digits[len] = '\0';
    return atob(q, digits);
  }

  // The value's digits without leading zeros ("0" for zero), built from
  // the parts as they stand; digits above the maximum are dropped, so a
  // field that breaks the limb invariant never gives a longer text.
  static std::size_t digits_of(char* out, const unsigned char* q, uint32_t d) {
    // At most 58 characters are used: 20 for the top part and 19 for each of two limbs.
    char work[64];
    char* p = work;
    const uint64_t low = load(q, 8);
    const uint64_t top = load(q + L.top_offset, L.top_bytes);
    if constexpr (L.middle) {
      const uint64_t mid = load(q + 8, 8);
      // Only the highest part written goes without padding; the parts below it need their zeros. A
      // middle limb of 1 over a low limb of 5 must read as 1, eighteen zeros and 5.
      if (top != 0 || d >= 2 * kLimbDigits) {
        p = put_limb(put_limb(put_whole(p, top), mid), low);
      } else if (mid != 0 || d >= kLimbDigits) {
        p = put_limb(put_whole(p, mid), low);
      } else {
        p = put_whole(p, low);
      }
    } else {
      if (top != 0 || d >= kLimbDigits) {
        p = put_limb(put_whole(p, top), low);
      } else {
        p = put_whole(p, low);
      }
    }
    const char* first = work;
    // For N = 9 a top byte of 255 gives 3 + 19 = 22 digits where 21 are allowed, so the leading 2
    // goes.
    if (p - first > L.max_digits) first = p - L.max_digits;
    while (first < p - 1 && *first == '0') ++first;
    // No NUL is added; the caller works with the returned length, which is at least 1.
    std::copy(first, static_cast<const char*>(p), out);
    return static_cast<std::size_t>(p - first);
  }

  static char* btoafixo(char* buf, const unsigned char* q, int32_t decimais) {
    if (!buf) return buf;
    if (!q) {
      buf[0] = '\0';
      return buf;
    }
    const uint32_t d = static_cast<uint32_t>(std::max(decimais, int32_t{0}));
    char digits[64];
    // digits is passed as a pointer and digits_of fills the array before place_point starts, so
    // the evaluation order of the arguments does not matter.
    place_point(buf, digits, digits_of(digits, q, d), d);
    return buf;
  }

  static int compara(const unsigned char* a, const unsigned char* b) {
    // A null field compares as equal.
    if (!a || !b) return 0;
    auto order = [](uint64_t x, uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
    // The parts are compared from most to least significant, and the first difference decides. A
    // memcmp would give a wrong order, since each part is little-endian.
    int c = order(load(a + L.top_offset, L.top_bytes), load(b + L.top_offset, L.top_bytes));
    if (c == 0 && L.middle) c = order(load(a + 8, 8), load(b + 8, 8));
    if (c == 0) c = order(load(a, 8), load(b, 8));
    return c;
  }

  // The division works on the decimal text: the last k digits are the
  // remainder, the digits before them the quotient.
  static int div_pow10(unsigned char* dst, const unsigned char* src, uint32_t k) {
    if (!dst || !src) return 0;
    char text[L.max_digits + 2];
    // src becomes text before dst is written, so both may be the same field.
    btoafixo(text, src, 0);
    const std::size_t len = std::strlen(text);
    // The whole number is the remainder here: 45 divided by 10^3 stores 0 and returns 45.
    if (k >= len) {
      std::memset(dst, 0, N);
      return vorn::plat::strtol32(text);
    }
    // The remainder has to be read first, because the NUL then overwrites its first digit. 12345
    // with k = 2 returns 45 and stores 123.
    const int32_t remainder = vorn::plat::strtol32(text + (len - k));
    text[len - k] = '\0';
    atob(dst, text);
    return remainder;
  }

  // The multiplication appends zeros to the text and reads it back, which
  // keeps the lowest maximum digits.
  static void mul_pow10(unsigned char* dst, const unsigned char* src, uint32_t k) {
    if (!dst || !src) return;
    // From this k on, the digits that would be kept are all appended zeros. The early return also
    // bounds k, so that len + k digits and the NUL fit in text.
    if (k >= static_cast<uint32_t>(L.max_digits)) {
      std::memset(dst, 0, N);
      return;
    }
    char text[2 * L.max_digits + 2];
    btoafixo(text, src, 0);
    const std::size_t len = std::strlen(text);
    std::memset(text + len, '0', k);
    text[len + k] = '\0';
    atob(dst, text);
  }
};

}  // namespace

// Stamps out the C entry points of one size. _btoa is _btoafixo with 0 decimals, so its text has
// no point.
#define VORN_BINQ_EXPORTS(n)                                                             \
  FIELDTYPES_API int VR_STDCALL BINQ##n##_atob(unsigned char* q, const char* texto) {    \
    return guarded(0, [&] { return Quantity<n>::atob(q, texto); });                      \
  }                                                                                      \
  FIELDTYPES_API int VR_STDCALL BINQ##n##_atob_fixo(unsigned char* q, const char* texto, \
                                                    int32_t decimais) {                  \
    return guarded(0, [&] { return Quantity<n>::atob_fixo(q, texto, decimais); });       \
  }                                                                                      \
  FIELDTYPES_API char* VR_STDCALL BINQ##n##_btoafixo(char* buf, const unsigned char* q,  \
                                                     int32_t decimais) {                 \
    return guarded(buf, [&] { return Quantity<n>::btoafixo(buf, q, decimais); });        \
  }                                                                                      \
  FIELDTYPES_API char* VR_STDCALL BINQ##n##_btoa(char* buf, const unsigned char* q) {    \
    return guarded(buf, [&] { return Quantity<n>::btoafixo(buf, q, 0); });               \
  }                                                                                      \
  FIELDTYPES_API int VR_STDCALL BINQ##n##_compara(const unsigned char* q1,               \
                                                  const unsigned char* q2) {             \
    return guarded(0, [&] { return Quantity<n>::compara(q1, q2); });                     \
  }

// Sizes 16 to 21 also get the powers of ten. The _10 and _100 forms fix k at 1 and 2, so the
// divisions return the last one or two decimal digits.
#define VORN_BINQ_ARITH_EXPORTS(n)                                                        \
  FIELDTYPES_API int VR_STDCALL BINQ##n##_div_por_potencia_de_dez(                        \
      unsigned char* destino, const unsigned char* origem, uint32_t contagem) {           \
    return guarded(0, [&] { return Quantity<n>::div_pow10(destino, origem, contagem); }); \
  }                                                                                       \
  FIELDTYPES_API int VR_STDCALL BINQ##n##_div_por_10(unsigned char* destino,              \
                                                     const unsigned char* origem) {       \
    return guarded(0, [&] { return Quantity<n>::div_pow10(destino, origem, 1); });        \
  }                                                                                       \
  FIELDTYPES_API int VR_STDCALL BINQ##n##_div_por_100(unsigned char* destino,             \
                                                      const unsigned char* origem) {      \
    return guarded(0, [&] { return Quantity<n>::div_pow10(destino, origem, 2); });        \
  }                                                                                       \
  FIELDTYPES_API void VR_STDCALL BINQ##n##_mul_por_potencia_de_dez(                       \
      unsigned char* destino, const unsigned char* origem, uint32_t contagem) {           \
    guarded_void([&] { Quantity<n>::mul_pow10(destino, origem, contagem); });             \
  }                                                                                       \
  FIELDTYPES_API void VR_STDCALL BINQ##n##_mul_por_10(unsigned char* destino,             \
                                                      const unsigned char* origem) {      \
    guarded_void([&] { Quantity<n>::mul_pow10(destino, origem, 1); });                    \
  }                                                                                       \
  FIELDTYPES_API void VR_STDCALL BINQ##n##_mul_por_100(unsigned char* destino,            \
                                                       const unsigned char* origem) {     \
    guarded_void([&] { Quantity<n>::mul_pow10(destino, origem, 2); });                    \
  }

extern "C" {

VORN_BINQ_EXPORTS(9)
VORN_BINQ_EXPORTS(10)
VORN_BINQ_EXPORTS(11)
VORN_BINQ_EXPORTS(12)
VORN_BINQ_EXPORTS(13)
VORN_BINQ_EXPORTS(14)
VORN_BINQ_EXPORTS(15)
VORN_BINQ_EXPORTS(16)
VORN_BINQ_EXPORTS(17)
VORN_BINQ_EXPORTS(18)
VORN_BINQ_EXPORTS(19)
VORN_BINQ_EXPORTS(20)
VORN_BINQ_EXPORTS(21)

VORN_BINQ_ARITH_EXPORTS(16)
VORN_BINQ_ARITH_EXPORTS(17)
VORN_BINQ_ARITH_EXPORTS(18)
VORN_BINQ_ARITH_EXPORTS(19)
VORN_BINQ_ARITH_EXPORTS(20)
VORN_BINQ_ARITH_EXPORTS(21)

}  // extern "C"
