// Packed texts of 6-bit codes, the packing of fieldinput with the accented
// letters folded to their base letters first.
#include <cstdint>

#include "vorn/latin1.h"
#include "vorn/moneyval2.h"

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
  if (n <= 0 || !dest) return 0;
  const char* p = texto ? texto : "";
  uint32_t acc = 0;  // bits not yet written, at most 12
  int bits = 0;
  unsigned char* out = dest;
  for (int32_t i = 0; i < n; ++i) {
    acc = (acc << 6) | code_of(*p);
    if (*p) ++p;  // past the end the NUL packs as blanks
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *out++ = static_cast<unsigned char>(acc >> bits);
      acc &= (1u << bits) - 1;
    }
  }
  if (bits > 0) {
    // The last byte ends with the leading bits of the code that would follow.
    const unsigned next = code_of(*p);
    *out++ = static_cast<unsigned char>((acc << (8 - bits)) | (next >> (6 - (8 - bits))));
  }
  return static_cast<int>((6 * int64_t{n} + 7) / 8);
}

MONEYVAL2_API int VR_STDCALL Valfaunpack(char* dest, const unsigned char* packed, int32_t n) {
  if (!dest) return 0;
  if (n <= 0 || !packed) {
    dest[0] = '\0';
    return 0;
  }
  uint32_t acc = 0;
  int bits = 0;
  const unsigned char* in = packed;
  for (int32_t i = 0; i < n; ++i) {
    if (bits < 6) {
      acc = (acc << 8) | *in++;
      bits += 8;
    }
    bits -= 6;
    dest[i] = static_cast<char>(((acc >> bits) & 0x3Fu) + 32);
    acc &= (1u << bits) - 1;
  }
  dest[n] = '\0';
  return n;
}

MONEYVAL2_API char* VR_STDCALL Vdescomp(const unsigned char* packed, int32_t n) {
  Valfaunpack(g_descomp, packed, n < 60 ? n : 60);
  return g_descomp;
}

}  // extern "C"
