// Blocks of bytes as marked decimal text; the decimal groups go through
// moneyval2's 8-byte number texts.
#include <cstdint>
#include <cstring>

#include "vorn/bintext.h"
#include "vorn/moneyval2.h"

namespace {

// Converts blocks to marked decimal text and back. Both directions work on a zero-filled 40-byte
// copy, so a short block or a text with few groups reads as zeros in its upper part. The encoder
// finds the highest nonzero group and has moneyval2 print each group up to it; the decoder checks
// each marker as it fills its copy and writes dest only after the closing letter matches.
constexpr int32_t kMaxLength = 40;
constexpr int kGroups = 5;
constexpr int kMaxGroupDigits = 20;
const char* const kDefaultPrefix = "!_";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" {

BINTEXT_API char* VR_CDECL BINTEXT_codifica(char* dest, const void* block, int32_t length,
                                            const char* prefix) {
  if (!dest) return dest;
  *dest = '\0';
  if (!block || length < 1 || length > kMaxLength) return dest;
  unsigned char area[kMaxLength] = {};
  std::memcpy(area, block, static_cast<std::size_t>(length));
  int n = kGroups;
  // Only the run of zero groups at the top is cut: nine bytes with just the last one nonzero still
  // give two groups, the first of them zero.
  while (n > 0) {
    bool zero = true;
    for (int i = 0; i < 8; ++i)
      if (area[8 * (n - 1) + i]) zero = false;
    if (!zero) break;
    --n;
  }
  if (!prefix) prefix = kDefaultPrefix;
  const std::size_t plen = std::strlen(prefix);
  std::memmove(dest, prefix, plen);
  char* p = dest + plen;
  *p++ = static_cast<char>('p' + n);
  for (int i = 0; i < n; ++i) {
    *p++ = static_cast<char>('p' + i);
    _8toafixo_carac(p, area + 8 * i, 0, '.');
    p += std::strlen(p);
  }
  *p++ = static_cast<char>('p' + n);
  *p = '\0';
  return dest;
}

BINTEXT_API int VR_CDECL BINTEXT_extraiu(void* dest, int32_t length, const char* text,
                                         const char* prefix) {
  if (!dest || !text || length < 1 || length > kMaxLength) return 0;
  if (!prefix) prefix = kDefaultPrefix;
  const std::size_t plen = std::strlen(prefix);
  if (std::strncmp(text, prefix, plen) != 0) return 0;
  const char* p = text + plen;
  if (*p < 'p' || *p > 'p' + kGroups) return 0;
  const int n = *p++ - 'p';
  unsigned char area[kMaxLength] = {};
  for (int i = 0; i < n; ++i) {
    if (*p++ != 'p' + i) return 0;
    int digits = 0;
    while (is_digit(p[digits])) {
      // The 21st digit fails here, so the digits copied below fit group with their NUL.
      if (++digits > kMaxGroupDigits) return 0;
    }
    if (p[digits] == '\0') return 0;
    char group[kMaxGroupDigits + 1];
    std::memcpy(group, p, static_cast<std::size_t>(digits));
    group[digits] = '\0';
    _ato8(area + 8 * i, group);
    p += digits;
  }
  // The text may go on after the closing letter: "!_qp5qtrailing" reads as 5.
  if (*p != 'p' + n) return 0;
  std::memcpy(dest, area, static_cast<std::size_t>(length));
  return 1;
}

BINTEXT_API char* VR_CDECL _BINTEXT_codifica(char* dest, const void* block, int32_t length,
                                             const char* prefix) VR_ALIAS(BINTEXT_codifica);
BINTEXT_API int VR_CDECL _BINTEXT_extraiu(void* dest, int32_t length, const char* text,
                                          const char* prefix) VR_ALIAS(BINTEXT_extraiu);

}  // extern "C"
