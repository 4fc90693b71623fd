// Money arithmetic, the two settings and the N-byte numbers.
#include <cstdint>
#include <cstring>

#include "vorn/money_core.hpp"
#include "settings.hpp"
#include "vorn/moneyval2.h"

namespace vorn::money {

// Process-wide settings, read at every call.
int32_t g_fixo = 2;
// Only the difference g_fixo - g_centavos matters to shown_decimals. With both at 2 it is 0, so
// MONEYVAL_trunca and MONEYVAL_arredonda answer -1 until a caller changes a setting through the
// pointers handed out below.
int32_t g_centavos = 2;

namespace {

unsigned char* raw(MONEYVAL* v) { return v->b; }
const unsigned char* raw(const MONEYVAL* v) { return v->b; }

// Bytes are stored lowest first, so the loop starts at the highest one: 34 12 (hex) with n = 2
// gives 0x1234. n must not exceed 8, or the first bytes loaded are shifted out of the result.
uint64_t load_n(const unsigned char* p, int n) {
  uint64_t u = 0;
  for (int i = n - 1; i >= 0; --i) u = (u << 8) | p[i];
  return u;
}

// Writes eight bytes whatever the value, so the destination needs room for all of them.
void store8(unsigned char* p, uint64_t u) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

// The source is read completely before anything is stored, so dest and src may overlap. The bytes
// above n come out as zero: numbers are unsigned here, and a single byte FF widens to 255, not to
// -1.
unsigned char* widen(unsigned char* dest, const unsigned char* src, int n) {
  store8(dest, load_n(src, n));
  return dest;
}

// The values are loaded before comparing because a byte-by-byte comparison would start at the
// least significant end: 00 01 is 256 and must rank above FF 00, which is 255. Subtracting instead
// could wrap, so the answer is built from two tests.
int compare_n(const unsigned char* x, const unsigned char* y, int n) {
  const uint64_t a = load_n(x, n), b = load_n(y, n);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// k = fixo - centavos: 0 answers -1, 1 and 2 cut by 10 or 100, others do nothing.
int shown_decimals(MONEYVAL* v, bool round) {
  // With g_fixo = 4 and g_centavos = 2, k is 2 and the value is cut by 100; with 3 and 2 it is cut
  // by 10.
  const int32_t k = g_fixo - g_centavos;
  if (k == 0) return -1;
  // A null v skips the cut but still answers 0, so the result tells about the settings and not
  // about the value.
  if (v && (k == 1 || k == 2)) cut_by(v->b, k == 1 ? 10 : 100, round);
  return 0;
}

}  // namespace
}  // namespace vorn::money

using namespace vorn::money;

extern "C" {

// Hands out the address of the live setting, not a copy: a write through it changes the next calls
// that use g_fixo, in the text and scanning functions too.
MONEYVAL2_API int32_t* VR_STDCALL MONEYVAL_aponta_fixo(void) { return &g_fixo; }
MONEYVAL2_API int32_t* VR_STDCALL MONEYVAL_aponta_centavos(void) { return &g_centavos; }

// Returning dest lets a call be used directly as an argument of the next one; the arithmetic
// wrappers below that return MONEYVAL* do the same.
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_atr_long(MONEYVAL* dest, int32_t n) {
  atr_long(raw(dest), n);
  return dest;
}
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_som_long(MONEYVAL* dest, const MONEYVAL* a, int32_t n) {
  som_long(raw(dest), raw(a), n);
  return dest;
}
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_sub_long(MONEYVAL* dest, const MONEYVAL* a, int32_t n) {
  sub_long(raw(dest), raw(a), n);
  return dest;
}
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_mul_byte(MONEYVAL* dest, const MONEYVAL* a, uint8_t m) {
  mul_byte(raw(dest), raw(a), m);
  return dest;
}
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_mul_long(MONEYVAL* dest, const MONEYVAL* a, int32_t m) {
  mul_long(raw(dest), raw(a), m);
  return dest;
}
// The return value is the int that div_byte answers, not dest, so this call cannot be nested like
// its neighbours. MONEYVAL_div_long returns dest and passes resto on for the core routine to use.
MONEYVAL2_API int VR_STDCALL MONEYVAL_div_byte(MONEYVAL* dest, const MONEYVAL* a, uint8_t d) {
  return div_byte(raw(dest), raw(a), d);
}
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_div_long(MONEYVAL* dest, int32_t* resto,
                                                     const MONEYVAL* a, int32_t d) {
  div_long(raw(dest), resto, raw(a), d);
  return dest;
}
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_op_mais(MONEYVAL* dest, const MONEYVAL* a,
                                                    const MONEYVAL* b) {
  op_mais(raw(dest), raw(a), raw(b));
  return dest;
}
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_op_menos(MONEYVAL* dest, const MONEYVAL* a,
                                                     const MONEYVAL* b) {
  op_menos(raw(dest), raw(a), raw(b));
  return dest;
}
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_op_vezes(MONEYVAL* dest, const MONEYVAL* a,
                                                     const MONEYVAL* b) {
  op_vezes(raw(dest), raw(a), raw(b));
  return dest;
}
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_op_divide(MONEYVAL* dest, const MONEYVAL* a,
                                                      const MONEYVAL* b) {
  op_divide(raw(dest), raw(a), raw(b));
  return dest;
}
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_porc_mul(MONEYVAL* dest, const MONEYVAL* a, int32_t p) {
  porc_mul(raw(dest), raw(a), p);
  return dest;
}
// Here the result is a 32-bit integer behind p, and p itself is returned, not a money value.
MONEYVAL2_API int32_t* VR_STDCALL MONEYVAL_porc_div(int32_t* p, const MONEYVAL* a,
                                                    const MONEYVAL* b) {
  porc_div(p, raw(a), raw(b));
  return p;
}
// Works in place: v is both operand and result, as in the two shifts below, so copy the value
// first if the old one is still needed.
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_inverte_sinal(MONEYVAL* v) {
  inverte_sinal(raw(v));
  return v;
}
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_shift_direita(MONEYVAL* v) {
  shift_direita(raw(v));
  return v;
}
MONEYVAL2_API MONEYVAL* VR_STDCALL MONEYVAL_shift_esquerda(MONEYVAL* v) {
  shift_esquerda(raw(v));
  return v;
}
// Passes on the answer of sign_of unchanged, so read it as a sign and not as a yes or no about
// zero.
MONEYVAL2_API int VR_STDCALL MONEYVAL_se_zero(const MONEYVAL* v) { return sign_of(raw(v)); }
MONEYVAL2_API int VR_STDCALL MONEYVAL_comp(const MONEYVAL* a, const MONEYVAL* b) {
  return comp(raw(a), raw(b));
}
// Differs from MONEYVAL_arredonda only in the rounding flag; both change v in place and share the
// -1 answer for equal settings.
MONEYVAL2_API int VR_STDCALL MONEYVAL_trunca(MONEYVAL* v) { return shown_decimals(v, false); }
MONEYVAL2_API int VR_STDCALL MONEYVAL_arredonda(MONEYVAL* v) { return shown_decimals(v, true); }

// The byte count is fixed by the function name, from 1 to 7 across this group, while d must hold
// eight bytes in each case.
MONEYVAL2_API unsigned char* VR_STDCALL _1to8(unsigned char* d, const unsigned char* s) {
  return widen(d, s, 1);
}
MONEYVAL2_API unsigned char* VR_STDCALL _2to8(unsigned char* d, const unsigned char* s) {
  return widen(d, s, 2);
}
MONEYVAL2_API unsigned char* VR_STDCALL _3to8(unsigned char* d, const unsigned char* s) {
  return widen(d, s, 3);
}
MONEYVAL2_API unsigned char* VR_STDCALL _4to8(unsigned char* d, const unsigned char* s) {
  return widen(d, s, 4);
}
MONEYVAL2_API unsigned char* VR_STDCALL _5to8(unsigned char* d, const unsigned char* s) {
  return widen(d, s, 5);
}
MONEYVAL2_API unsigned char* VR_STDCALL _6to8(unsigned char* d, const unsigned char* s) {
  return widen(d, s, 6);
}
MONEYVAL2_API unsigned char* VR_STDCALL _7to8(unsigned char* d, const unsigned char* s) {
  return widen(d, s, 7);
}
// Three bytes reach at most 0xFFFFFF, so the narrowing cast loses nothing.
MONEYVAL2_API uint32_t VR_STDCALL _3ulong(const unsigned char* s) {
  return static_cast<uint32_t>(load_n(s, 3));
}

// The BIN comparisons answer -1, 0 or 1 for unsigned numbers of the width in their name; both
// operands must have that width.
MONEYVAL2_API int VR_STDCALL BIN1_compara(const unsigned char* x, const unsigned char* y) {
  return compare_n(x, y, 1);
}
MONEYVAL2_API int VR_STDCALL BIN2_compara(const unsigned char* x, const unsigned char* y) {
  return compare_n(x, y, 2);
}
MONEYVAL2_API int VR_STDCALL BIN3_compara(const unsigned char* x, const unsigned char* y) {
  return compare_n(x, y, 3);
}
MONEYVAL2_API int VR_STDCALL BIN4_compara(const unsigned char* x, const unsigned char* y) {
  return compare_n(x, y, 4);
}
MONEYVAL2_API int VR_STDCALL BIN5_compara(const unsigned char* x, const unsigned char* y) {
  return compare_n(x, y, 5);
}
MONEYVAL2_API int VR_STDCALL BIN6_compara(const unsigned char* x, const unsigned char* y) {
  return compare_n(x, y, 6);
}
MONEYVAL2_API int VR_STDCALL BIN7_compara(const unsigned char* x, const unsigned char* y) {
  return compare_n(x, y, 7);
}
MONEYVAL2_API int VR_STDCALL BIN8_compara(const unsigned char* x, const unsigned char* y) {
  return compare_n(x, y, 8);
}
// Gives the same answer as BIN8_compara under a second exported name.
MONEYVAL2_API int VR_STDCALL _8compara(const unsigned char* x, const unsigned char* y) {
  return compare_n(x, y, 8);
}

// Quotient goes to dest and remainder is returned: 1000 divided by 7 stores 142 and answers 6. src
// is loaded first, so dest may be the same buffer.
MONEYVAL2_API int VR_STDCALL _8byte_div_byte(unsigned char* dest, const unsigned char* src,
                                             uint8_t d) {
  const uint64_t x = load_n(src, 8);
  // Integer division by zero is undefined in C++, so a zero divisor gives quotient 0 and remainder
  // 0. The return value alone does not tell this from an exact division.
  if (d == 0) {
    store8(dest, 0);
    return 0;
  }
  store8(dest, x / d);
  return static_cast<int>(x % d);
}

}  // extern "C"
