// The four-decimal value: moneyval2's working form and text forms compiled
// here over this library's own decimals setting.
#include <cstdint>
#include <cstring>
#include <string>

#include "vorn/money_core.hpp"
#include "vorn/money_text.hpp"
#include "vorn/moneyval2.h"
#include "vorn/moneyval4.h"
#include "vorn/plat/boundary.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;

namespace vorn::money {
namespace {

// Exports C functions over a 6-byte value, most of them handing its bytes to shared routines and,
// for arithmetic, returning the destination so that calls can be chained. This setting is the
// state the functions share: it is passed to the routines that need the decimals and can be
// changed at any time through the exported pointer. Changing it does not rescale values already
// stored, so the same bytes then read as another amount. Conversions to and from MONEYVAL go
// through text, each side using its own library's setting.
int32_t g_fixo4 = 4;

unsigned char* raw(MONEYVAL4* v) { return v->b; }
const unsigned char* raw(const MONEYVAL4* v) { return v->b; }

// Work area of the texts that travel between the two kinds of value.
constexpr std::size_t kConvSize = 128;

void cut_to(MONEYVAL4* v, int32_t n, bool round) {
  if (!v) return;
  // k is the number of stored decimals to drop. It is computed in 64 bits because the difference
  // could overflow 32 bits for an extreme n.
  const int64_t k = int64_t{g_fixo4} - n;
  // Below 1 there is nothing to drop, and above 4 the factor table has no entry, so the value
  // stays as it is.
  if (k < 1 || k > 4) return;
  static const int64_t kFactor[5] = {1, 10, 100, 1000, 10000};
  // With 4 stored decimals and n = 2 the factor is 100: 12350 units become 12300 when cut and
  // 12400 when rounded. The scale stays at four decimals.
  cut_by(v->b, kFactor[k], round);
}

}  // namespace
}  // namespace vorn::money

using namespace vorn::money;

extern "C" {

// The caller gets the address of the live setting, not a copy, so a write through it affects the
// next call.
MONEYVAL4_API int32_t* VR_STDCALL MONEYVAL4_aponta_fixo(void) { return &g_fixo4; }

MONEYVAL4_API int VR_STDCALL MONEYVAL4_atov(MONEYVAL4* dest, const char* texto) {
  // A null destination answers 0, which a caller cannot tell from the sign of a zero result.
  return dest ? atov(dest->b, texto, g_fixo4) : 0;
}
MONEYVAL4_API void VR_STDCALL MONEYVAL4_atob(MONEYVAL4* dest, const char* texto) {
  // No decimals are passed, as the text is taken as raw units.
  if (dest) atob(dest->b, texto);
}
MONEYVAL4_API void VR_STDCALL MONEYVAL4_vtoa(const MONEYVAL4* v, char* dest, int32_t d) {
  if (!v || !dest) return;
  // The text is formed in a local buffer and then copied with its NUL, so dest needs room only for
  // the actual text and the value is fully read before dest is written.
  char text[kVtoaSize];
  const std::size_t n = vtoa(v->b, d, g_fixo4, text);
  std::memcpy(dest, text, n + 1);
}
MONEYVAL4_API char* VR_STDCALL MONEYVAL4_formata(char* dest, const char* src) {
  if (!dest) return dest;
  return guarded(dest, [&] { return put(dest, formata(src)); });
}
MONEYVAL4_API char* VR_STDCALL MONEYVAL4_form_prot(char* dest, const char* src) {
  if (!dest) return dest;
  return guarded(dest, [&] { return put(dest, form_prot(src)); });
}
MONEYVAL4_API int VR_STDCALL MONEYVAL4_comp(const MONEYVAL4* a, const MONEYVAL4* b) {
  return comp(raw(a), raw(b));
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_atr_long(MONEYVAL4* dest, int32_t n) {
  atr_long(raw(dest), n);
  return dest;
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_som_long(MONEYVAL4* dest, const MONEYVAL4* a,
                                                       int32_t n) {
  som_long(raw(dest), raw(a), n);
  return dest;
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_sub_long(MONEYVAL4* dest, const MONEYVAL4* a,
                                                       int32_t n) {
  sub_long(raw(dest), raw(a), n);
  return dest;
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_mul_byte(MONEYVAL4* dest, const MONEYVAL4* a,
                                                       uint8_t m) {
  mul_byte(raw(dest), raw(a), m);
  return dest;
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_mul_long(MONEYVAL4* dest, const MONEYVAL4* a,
                                                       int32_t m) {
  mul_long(raw(dest), raw(a), m);
  return dest;
}
MONEYVAL4_API int VR_STDCALL MONEYVAL4_div_byte(MONEYVAL4* dest, const MONEYVAL4* a, uint8_t d) {
  // Unlike its neighbours, this one hands back the int from the division and not dest.
  return div_byte(raw(dest), raw(a), d);
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_div_long(MONEYVAL4* dest, int32_t* resto,
                                                       const MONEYVAL4* a, int32_t d) {
  div_long(raw(dest), resto, raw(a), d);
  return dest;
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_porc_mul(MONEYVAL4* dest, const MONEYVAL4* a,
                                                       int32_t p) {
  porc_mul(raw(dest), raw(a), p);
  return dest;
}
MONEYVAL4_API int32_t* VR_STDCALL MONEYVAL4_porc_div(int32_t* p, const MONEYVAL4* a,
                                                     const MONEYVAL4* b) {
  porc_div(p, raw(a), raw(b));
  return p;
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_op_mais(MONEYVAL4* dest, const MONEYVAL4* a,
                                                      const MONEYVAL4* b) {
  op_mais(raw(dest), raw(a), raw(b));
  return dest;
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_op_menos(MONEYVAL4* dest, const MONEYVAL4* a,
                                                       const MONEYVAL4* b) {
  op_menos(raw(dest), raw(a), raw(b));
  return dest;
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_op_vezes(MONEYVAL4* dest, const MONEYVAL4* a,
                                                       const MONEYVAL4* b) {
  // The decimals setting is not passed here or to op_divide, so changing it does not change how
  // they scale.
  op_vezes(raw(dest), raw(a), raw(b));
  return dest;
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_op_divide(MONEYVAL4* dest, const MONEYVAL4* a,
                                                        const MONEYVAL4* b) {
  op_divide(raw(dest), raw(a), raw(b));
  return dest;
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_shift_direita(MONEYVAL4* v) {
  shift_direita(raw(v));
  return v;
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_shift_esquerda(MONEYVAL4* v) {
  shift_esquerda(raw(v));
  return v;
}
// The answer is the sign, so a zero value gives 0: it must not be read as "true when zero".
MONEYVAL4_API int VR_STDCALL MONEYVAL4_se_zero(const MONEYVAL4* v) { return sign_of(raw(v)); }
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_inverte_sinal(MONEYVAL4* v) {
  inverte_sinal(raw(v));
  return v;
}

MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_copia(MONEYVAL4* dest, const MONEYVAL4* src) {
  // memmove allows the two values to overlap or be the same one. If either pointer is null,
  // nothing is copied.
  if (dest && src) std::memmove(dest->b, src->b, sizeof dest->b);
  return dest;
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_soma(MONEYVAL4* v, const MONEYVAL4* a) {
  // v is both operand and destination, so the addition must read its operands before it writes.
  return MONEYVAL4_op_mais(v, v, a);
}
MONEYVAL4_API MONEYVAL4* VR_STDCALL MONEYVAL4_subtrai(MONEYVAL4* v, const MONEYVAL4* a) {
  return MONEYVAL4_op_menos(v, v, a);
}

MONEYVAL4_API char* VR_STDCALL MONEYVAL4_edit_casas(char* dest, const MONEYVAL4* v, int32_t n) {
  if (!dest) return dest;
  *dest = '\0';
  if (!v) return dest;
  // dest was already emptied, so if the edit throws, the caller finds an empty text and not an old
  // one. For the same reason dest must not overlap v, whose first byte would be lost.
  guarded_void([&] { put(dest, edit(v->b, n, g_fixo4)); });
  return dest;
}
MONEYVAL4_API char* VR_STDCALL MONEYVAL4_edita(char* dest, const MONEYVAL4* v) {
  return MONEYVAL4_edit_casas(dest, v, g_fixo4);
}

MONEYVAL4_API char* VR_STDCALL MONEYVAL4_btoa(const MONEYVAL4* v, char* dest, int32_t n) {
  if (!dest) return dest;
  // For a null value dest is itself the address of the NUL, so the returned pointer keeps its
  // meaning.
  if (!v) {
    *dest = '\0';
    return dest;
  }
  return btoa(v->b, dest, n);
}

MONEYVAL4_API void VR_STDCALL MONEYVAL4_trunca(MONEYVAL4* v, int32_t n) { cut_to(v, n, false); }
MONEYVAL4_API void VR_STDCALL MONEYVAL4_arredonda(MONEYVAL4* v, int32_t n) { cut_to(v, n, true); }

MONEYVAL4_API int VR_STDCALL MONEYVAL4_para_MONEYVAL(MONEYVAL* dest, const MONEYVAL4* src) {
  if (!dest || !src) return 0;
  char text[kConvSize];
  // The text is written with the target's decimals, which is where extra ones are cut: with 4 and
  // 2 stored, 12345 units become "1.23" and then 123 units.
  MONEYVAL4_vtoa(src, text, *MONEYVAL_aponta_fixo());
  return MONEYVAL_atov(dest, text);
}

MONEYVAL4_API int VR_STDCALL MONEYVAL4_de_MONEYVAL(MONEYVAL4* dest, const MONEYVAL* src) {
  if (!dest || !src) return 0;
  char text[kConvSize];
  // In this direction zeros are added: 123 units with two decimals become "1.2300" and then 12300
  // units. MONEYVAL4_atov reads the text under the same setting, so the scale matches.
  MONEYVAL_vtoa(src, text, g_fixo4);
  return MONEYVAL4_atov(dest, text);
}

}  // extern "C"
