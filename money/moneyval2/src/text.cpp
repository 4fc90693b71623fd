// Text forms of money values and N-byte numbers, and the edits under the
// current number format.
#include <cstdint>
#include <cstring>
#include <string>

#include "vorn/money_text.hpp"
#include "settings.hpp"
#include "vorn/moneyval2.h"
#include "vorn/plat/boundary.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;

namespace vorn::money {
namespace {

// One static buffer per MONEYVAL_ed* function.
char g_ed[10][MONEYVAL_TAM_ED];

// The text stays valid until the next call with the same k, so the ten functions can supply ten
// values to one statement. The buffers are shared by all threads. A null value or an exception
// gives an empty text.
char* ed(int k, const MONEYVAL* v) {
  char* buf = g_ed[k];
  buf[0] = '\0';
  if (!v) return buf;
  guarded_void([&] { copy_cut(buf, MONEYVAL_TAM_ED, edit(v->b, g_centavos, g_fixo)); });
  return buf;
}

uint64_t load8(const unsigned char* p, int n) {
  uint64_t u = 0;
  for (int i = n - 1; i >= 0; --i) u = (u << 8) | p[i];
  return u;
}

// Bytes above n are dropped without notice: 300 stored with n = 1 becomes 44.
void store_n(unsigned char* p, uint64_t u, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

// Unsigned text with at most d decimals after one point, scaled by 10^d.
uint64_t ato8fixo(const char* s, int32_t d) {
  if (d < 0) d = 0;
  if (!s) return 0;
  while (is_blank(*s)) ++s;
  uint64_t v = 0;
  bool point = false;
  int32_t decimals = 0;
  for (;; ++s) {
    if (is_digit(*s)) {
      // Extra decimals are cut and not rounded: "1.239" with d = 2 stops at the 9 and gives 123. A
      // sign ends the number too, so "-5" gives 0.
      if (point && decimals >= d) break;
      v = v * 10 + static_cast<uint64_t>(*s - '0');
      if (point) ++decimals;
    } else if (*s == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Once the wrapped value is 0 further factors keep it so.
  for (; decimals < d && v; ++decimals) v *= 10;
  return v;
}

// Answers 0 in every case, so the result says nothing about the text. The _ato1fixo to _ato7fixo
// functions share this.
int aton_fixo(unsigned char* dest, const char* s, int32_t d, int n) {
  if (dest) store_n(dest, ato8fixo(s, d), n);
  return 0;
}

// The answer tells whether the stored bytes are nonzero, tested after the cut to n bytes: "256"
// with n = 1 stores 0 and answers 0.
int aton(unsigned char* dest, const char* s, int n) {
  if (!dest) return 0;
  store_n(dest, ato8fixo(s, 0), n);
  return load8(dest, n) != 0 ? 1 : 0;
}

// With 29 decimals the text has 30 digits and a separator, which fits rev; a caller's buffer needs
// at most 32 bytes with the terminator.
constexpr int32_t kMaxFixDecimals = 29;

char* toafixo(char* dest, uint64_t v, int32_t d, char sep) {
  if (!dest) return dest;
  if (d < 0) d = 0;
  if (d > kMaxFixDecimals) d = kMaxFixDecimals;
  char rev[40];
  int r = 0;
  // Runs on after v is used up until there is a digit before the separator: 5 with d = 2 is built
  // backwards as 5, 0, separator, 0 and reads "0.05".
  for (int32_t pos = 0; v || pos <= d; ++pos) {
    if (pos == d && d != 0) rev[r++] = sep;
    rev[r++] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  int n = 0;
  while (r) dest[n++] = rev[--r];
  dest[n] = '\0';
  return dest;
}

// A null number is written as zero, so dest still receives a complete text.
char* ntoafixo(char* dest, const unsigned char* v, int32_t d, int n, char sep) {
  return toafixo(dest, v ? load8(v, n) : 0, d, sep);
}

constexpr int32_t kMaxBtoaWidth = 28;

}  // namespace
}  // namespace vorn::money

using namespace vorn::money;

extern "C" {

MONEYVAL2_API int VR_STDCALL MONEYVAL_atov(MONEYVAL* dest, const char* texto) {
  return dest ? atov(dest->b, texto, g_fixo) : 0;
}

MONEYVAL2_API void VR_STDCALL MONEYVAL_atob(MONEYVAL* dest, const char* texto) {
  if (dest) atob(dest->b, texto);
}

// Building the text in a local buffer means dest needs room only for the actual text and its
// terminator, not for kVtoaSize bytes.
MONEYVAL2_API void VR_STDCALL MONEYVAL_vtoa(const MONEYVAL* v, char* dest, int32_t d) {
  if (!v || !dest) return;
  char text[kVtoaSize];
  const std::size_t n = vtoa(v->b, d, g_fixo, text);
  std::memcpy(dest, text, n + 1);
}

MONEYVAL2_API char* VR_STDCALL MONEYVAL_btoa(const MONEYVAL* v, char* dest, int32_t n) {
  if (!dest) return dest;
  if (!v) {
    *dest = '\0';
    return dest;
  }
  // Only the upper limit is applied here; a small or negative n reaches btoa unchanged.
  return btoa(v->b, dest, n > kMaxBtoaWidth ? kMaxBtoaWidth : n);
}

// Unlike the MONEYVAL_ed functions, this does not cut the text, so dest must hold all of it. It is
// emptied first, so a null value or an exception in edit leaves an empty text.
MONEYVAL2_API char* VR_STDCALL MONEYVAL_edita(char* dest, const MONEYVAL* v) {
  if (!dest) return dest;
  *dest = '\0';
  if (!v) return dest;
  guarded_void([&] { put(dest, edit(v->b, g_centavos, g_fixo)); });
  return dest;
}

// Each of these ten functions has its own buffer, and MONEYVAL_ed uses a different one from
// MONEYVAL_ed1.
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed(const MONEYVAL* v) { return ed(0, v); }
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed1(const MONEYVAL* v) { return ed(1, v); }
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed2(const MONEYVAL* v) { return ed(2, v); }
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed3(const MONEYVAL* v) { return ed(3, v); }
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed4(const MONEYVAL* v) { return ed(4, v); }
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed5(const MONEYVAL* v) { return ed(5, v); }
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed6(const MONEYVAL* v) { return ed(6, v); }
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed7(const MONEYVAL* v) { return ed(7, v); }
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed8(const MONEYVAL* v) { return ed(8, v); }
MONEYVAL2_API char* VR_STDCALL MONEYVAL_ed9(const MONEYVAL* v) { return ed(9, v); }

// If formata throws, dest is returned with its contents as they were; MONEYVAL_form_prot behaves
// the same way.
MONEYVAL2_API char* VR_STDCALL MONEYVAL_formata(char* dest, const char* src) {
  if (!dest) return dest;
  return guarded(dest, [&] { return put(dest, formata(src)); });
}

MONEYVAL2_API char* VR_STDCALL MONEYVAL_form_prot(char* dest, const char* src) {
  if (!dest) return dest;
  return guarded(dest, [&] { return put(dest, form_prot(src)); });
}

MONEYVAL2_API char* VR_STDCALL Vformcheck(char* dest, const char* src) {
  if (!dest) return dest;
  return guarded(dest, [&] {
    // Copied before put writes, so src and dest may be the same buffer.
    std::string s = src ? src : "";
    const VFORMATO& f = current_format();
    const std::size_t k = f.digitos_verif;
    // The separator goes before the last k characters: with k = 1 and '-', "12345" becomes
    // "1234-5". A text of k characters or fewer stays as it is, which also keeps the subtraction
    // from wrapping.
    if (s.size() > k) s.insert(s.size() - k, 1, f.sep_verif);
    return put(dest, s);
  });
}

// Answers the number of decimals used, with a negative d as 0, even when dest is null. The
// narrower forms below answer 0 instead.
MONEYVAL2_API int VR_STDCALL _ato8fixo(unsigned char* dest, const char* texto, int32_t d) {
  if (dest) store_n(dest, ato8fixo(texto, d), 8);
  return d < 0 ? 0 : d;
}
// In this group d is the destination and n the number of decimals; the byte count is the constant
// at the end of the call.
MONEYVAL2_API int VR_STDCALL _ato1fixo(unsigned char* d, const char* t, int32_t n) {
  return aton_fixo(d, t, n, 1);
}
MONEYVAL2_API int VR_STDCALL _ato2fixo(unsigned char* d, const char* t, int32_t n) {
  return aton_fixo(d, t, n, 2);
}
MONEYVAL2_API int VR_STDCALL _ato3fixo(unsigned char* d, const char* t, int32_t n) {
  return aton_fixo(d, t, n, 3);
}
MONEYVAL2_API int VR_STDCALL _ato4fixo(unsigned char* d, const char* t, int32_t n) {
  return aton_fixo(d, t, n, 4);
}
MONEYVAL2_API int VR_STDCALL _ato5fixo(unsigned char* d, const char* t, int32_t n) {
  return aton_fixo(d, t, n, 5);
}
MONEYVAL2_API int VR_STDCALL _ato6fixo(unsigned char* d, const char* t, int32_t n) {
  return aton_fixo(d, t, n, 6);
}
MONEYVAL2_API int VR_STDCALL _ato7fixo(unsigned char* d, const char* t, int32_t n) {
  return aton_fixo(d, t, n, 7);
}

// These read whole numbers, stopping at a point, and answer 1 when the stored number is nonzero,
// otherwise 0.
MONEYVAL2_API int VR_STDCALL _ato1(unsigned char* d, const char* t) { return aton(d, t, 1); }
MONEYVAL2_API int VR_STDCALL _ato2(unsigned char* d, const char* t) { return aton(d, t, 2); }
MONEYVAL2_API int VR_STDCALL _ato3(unsigned char* d, const char* t) { return aton(d, t, 3); }
MONEYVAL2_API int VR_STDCALL _ato4(unsigned char* d, const char* t) { return aton(d, t, 4); }
MONEYVAL2_API int VR_STDCALL _ato5(unsigned char* d, const char* t) { return aton(d, t, 5); }
MONEYVAL2_API int VR_STDCALL _ato6(unsigned char* d, const char* t) { return aton(d, t, 6); }
MONEYVAL2_API int VR_STDCALL _ato7(unsigned char* d, const char* t) { return aton(d, t, 7); }
MONEYVAL2_API int VR_STDCALL _ato8(unsigned char* d, const char* t) { return aton(d, t, 8); }

// The caller picks the separator here; the functions below fix it, '.' for the toafixo names and
// ',' for the toafixV names.
MONEYVAL2_API char* VR_STDCALL _8toafixo_carac(char* dest, const unsigned char* v8, int32_t d,
                                               char s) {
  return ntoafixo(dest, v8, d, 8, s);
}
MONEYVAL2_API char* VR_STDCALL _1toafixo(char* t, const unsigned char* v, int32_t d) {
  return ntoafixo(t, v, d, 1, '.');
}
MONEYVAL2_API char* VR_STDCALL _2toafixo(char* t, const unsigned char* v, int32_t d) {
  return ntoafixo(t, v, d, 2, '.');
}
MONEYVAL2_API char* VR_STDCALL _3toafixo(char* t, const unsigned char* v, int32_t d) {
  return ntoafixo(t, v, d, 3, '.');
}
MONEYVAL2_API char* VR_STDCALL _4toafixo(char* t, const unsigned char* v, int32_t d) {
  return ntoafixo(t, v, d, 4, '.');
}
MONEYVAL2_API char* VR_STDCALL _5toafixo(char* t, const unsigned char* v, int32_t d) {
  return ntoafixo(t, v, d, 5, '.');
}
MONEYVAL2_API char* VR_STDCALL _6toafixo(char* t, const unsigned char* v, int32_t d) {
  return ntoafixo(t, v, d, 6, '.');
}
MONEYVAL2_API char* VR_STDCALL _7toafixo(char* t, const unsigned char* v, int32_t d) {
  return ntoafixo(t, v, d, 7, '.');
}
// Text with ',' does not read back through the _ato functions, which stop at the comma: "1,50"
// with two decimals would give 100, not 150.
MONEYVAL2_API char* VR_STDCALL _1toafixV(char* t, const unsigned char* v, int32_t d) {
  return ntoafixo(t, v, d, 1, ',');
}
MONEYVAL2_API char* VR_STDCALL _2toafixV(char* t, const unsigned char* v, int32_t d) {
  return ntoafixo(t, v, d, 2, ',');
}
MONEYVAL2_API char* VR_STDCALL _3toafixV(char* t, const unsigned char* v, int32_t d) {
  return ntoafixo(t, v, d, 3, ',');
}
MONEYVAL2_API char* VR_STDCALL _4toafixV(char* t, const unsigned char* v, int32_t d) {
  return ntoafixo(t, v, d, 4, ',');
}
MONEYVAL2_API char* VR_STDCALL _5toafixV(char* t, const unsigned char* v, int32_t d) {
  return ntoafixo(t, v, d, 5, ',');
}
MONEYVAL2_API char* VR_STDCALL _6toafixV(char* t, const unsigned char* v, int32_t d) {
  return ntoafixo(t, v, d, 6, ',');
}
MONEYVAL2_API char* VR_STDCALL _7toafixV(char* t, const unsigned char* v, int32_t d) {
  return ntoafixo(t, v, d, 7, ',');
}

// Writes exactly n digits with leading zeros and drops higher ones: 12345 with n = 3 gives "345".
// dest needs n + 1 bytes, and a null number counts as 0.
MONEYVAL2_API void VR_STDCALL _8btoa(const unsigned char* v8, char* dest, int32_t n) {
  if (!dest) return;
  uint64_t v = v8 ? load8(v8, 8) : 0;
  char* p = dest;
  // A 64-bit value has at most 20 digits, so places beyond that are zeros written in front.
  for (; n > 20; --n) *p++ = '0';
  for (int32_t i = n - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  // For n of 0 or less the result is an empty text.
  p[n > 0 ? n : 0] = '\0';
}

}  // extern "C"
