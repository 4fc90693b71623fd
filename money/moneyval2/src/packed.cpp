// Packed texts of 6-bit codes, the packing of fieldinput with the accented
// letters folded to their base letters first.
#include <cstdint>

#include "vorn/latin1.h"
#include "vorn/moneyval2.h"
#include "vorn/sixbit.hpp"

namespace {

// The Vdescomp buffer, as callers expect a static text.
char g_descomp[MONEYVAL_TAM_DESCOMP];

// 6-bit code of one character after folding; blank outside the alphabet.
unsigned code_of(char ch) {
  const int c = LATIN1_filtra_carac(static_cast<unsigned char>(ch));
  if (c >= 32 && c <= 95) return static_cast<unsigned>(c - 32);
  if (c >= 96 && c <= 122) return static_cast<unsigned>(c - 64);
  return 0;
}

}  // namespace

extern "C" {

MONEYVAL2_API int VR_STDCALL Valfapack(unsigned char* dest, const char* texto, int32_t n) {
  return vorn::sixbit::pack6(dest, texto, n, code_of);
}

MONEYVAL2_API int VR_STDCALL Valfaunpack(char* dest, const unsigned char* packed, int32_t n) {
  return vorn::sixbit::unpack6(dest, packed, n);
}

MONEYVAL2_API char* VR_STDCALL Vdescomp(const unsigned char* packed, int32_t n) {
  Valfaunpack(g_descomp, packed, n < 60 ? n : 60);
  return g_descomp;
}

}  // extern "C"
