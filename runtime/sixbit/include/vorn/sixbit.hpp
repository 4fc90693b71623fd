// Packed texts of 6-bit codes: four characters in three bytes. fieldinput
// and moneyval2 export the same calls and differ only in how a character
// becomes its code, so both build them from here.
#pragma once
#include <cstdint>

namespace vorn::sixbit {

// Packs n codes (the NUL and what follows pack as blanks); the byte count.
template <class CodeOf>
int pack6(unsigned char* dest, const char* texto, int32_t n, CodeOf code_of) {
  if (n <= 0 || !dest) return 0;
  const char* p = texto ? texto : "";
  uint32_t acc = 0;  // bits not yet written, at most 12
  int bits = 0;
  unsigned char* out = dest;
  for (int32_t i = 0; i < n; ++i) {
    acc = (acc << 6) | code_of(*p);
    if (*p) ++p;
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

// Unpacks n codes into dest (n + 1 bytes); n.
inline int unpack6(char* dest, const unsigned char* packed, int32_t n) {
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

}  // namespace vorn::sixbit
