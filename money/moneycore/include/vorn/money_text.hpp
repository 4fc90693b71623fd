// Text forms of the 6-byte money values, shared at source level like the
// working form: each library passes its own decimals setting.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/money_core.hpp"
#include "vorn/fieldinput.h"

namespace vorn::money {

// Stored decimals as the text forms use them: a setting outside 0..30 has
// no meaning for a 48-bit value and would only make the loops run away.
inline int text_fixo(int32_t f) { return f < 0 ? 0 : (f > 30 ? 30 : f); }

inline bool is_blank(char c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips the leading blanks and an optional sign; true for a minus.
inline bool take_sign(const char*& s) {
  while (is_blank(*s)) ++s;
  if (*s == '-') {
    ++s;
    return true;
  }
  if (*s == '+') ++s;
  return false;
}

// Signed decimal text scaled to fixo decimals; extra decimals are cut.
inline int atov(unsigned char* dest, const char* s, int32_t fixo_setting) {
  const int fixo = text_fixo(fixo_setting);
  if (!s) s = "";
  const bool negative = take_sign(s);
  int64_t v = 0;
  bool point = false;
  int decimals = 0;
  for (;; ++s) {
    if (is_digit(*s)) {
      if (point && decimals >= fixo) break;
      v = wrap48(add(mul(v, 10), *s - '0'));
      if (point) ++decimals;
    } else if (*s == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  for (; decimals < fixo; ++decimals) v = wrap48(mul(v, 10));
  if (negative) v = wrap48(neg(v));
  store(dest, v);
  return sign_of(dest);
}

inline void atob(unsigned char* dest, const char* s) {
  if (!s) s = "";
  const bool negative = take_sign(s);
  int64_t v = 0;
  for (; is_digit(*s); ++s) v = wrap48(add(mul(v, 10), *s - '0'));
  if (negative) v = wrap48(neg(v));
  store(dest, v);
}

// Longest vtoa text: sign, 44 digits, point, 13 zeros.
constexpr std::size_t kVtoaSize = 64;

// The value with exactly d decimals (clamped to 0..fixo + 13); returns the
// length written into out.
inline std::size_t vtoa(const unsigned char* value, int32_t d_asked, int32_t fixo_setting,
                        char (&out)[kVtoaSize]) {
  const int fixo = text_fixo(fixo_setting);
  int d = d_asked > fixo + 13 ? fixo + 13 : (d_asked < 0 ? 0 : d_asked);
  const int64_t v = load(value);
  std::size_t n = 0;
  uint64_t m = static_cast<uint64_t>(v);
  if (v < 0) {
    out[n++] = '-';
    m = uint64_t{0} - m;
  }
  int zeros = 0;
  for (; d > fixo; --d) ++zeros;
  for (int k = fixo - d; k > 0 && m; --k) m /= 10;
  char rev[kVtoaSize];
  std::size_t r = 0;
  int produced = 0;
  bool point = false;
  for (;;) {
    if (produced == d && !point) {
      rev[r++] = '.';
      point = true;
    }
    if (m == 0 && point && produced > d) break;
    rev[r++] = static_cast<char>('0' + m % 10);
    m /= 10;
    ++produced;
  }
  while (r) out[n++] = rev[--r];
  for (; zeros; --zeros) out[n++] = '0';
  out[n] = '\0';
  return n;
}

// Raw units as n characters ('-' counted); n <= 0 gives an empty text.
// Positions beyond the 20 digits of a 64-bit number are leading zeros.
inline char* btoa(const unsigned char* value, char* dest, int32_t n) {
  char* p = dest;
  if (n > 0) {
    const int64_t v = load(value);
    uint64_t m = static_cast<uint64_t>(v);
    if (v < 0) {
      *p++ = '-';
      m = uint64_t{0} - m;
      --n;
    }
    for (; n > 20; --n) *p++ = '0';
    for (int32_t i = n - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + m % 10);
      m /= 10;
    }
    p += n;
  }
  *p = '\0';
  return p;
}

// The current number format, the default record when none is set.
inline const VFORMATO& current_format() {
  const VFORMATO* f = *FIELDINPUT_aponta_ptrformato();
  return f ? *f : *FIELDINPUT_aponta_VVdefform();
}

// fieldinput's number edit (Vformdoub) of src, into a work area sized for
// its longest result: a 0 before a bare point, a separator for every three
// digits and the currency text.
inline std::string formata(const char* src) {
  if (!src) src = "";
  const VFORMATO& f = current_format();
  const std::size_t len = std::strlen(src);
  const std::size_t money = f.mostra_moeda && f.moeda ? std::strlen(f.moeda) : 0;
  std::vector<char> work(len + len / 3 + money + 8);
  Vformdoub(work.data(), src);
  return std::string(work.data());
}

inline std::string form_prot(const char* src) {
  return std::string(1, current_format().car_protecao) + formata(src);
}

// vtoa with d decimals, then the number edit.
inline std::string edit(const unsigned char* value, int32_t d, int32_t fixo) {
  char text[kVtoaSize];
  vtoa(value, d, fixo, text);
  return formata(text);
}

// Copies text into dest of cap bytes, cut to cap - 1 characters and a NUL.
inline char* copy_cut(char* dest, std::size_t cap, const std::string& text) {
  const std::size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
  return dest;
}

inline char* put(char* dest, const std::string& text) {
  std::memcpy(dest, text.c_str(), text.size() + 1);
  return dest;
}

}  // namespace vorn::money
