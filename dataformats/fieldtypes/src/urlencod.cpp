// Percent-encoding for URLs: RFC 3986's unreserved characters kept, every
// other byte as '%' and two capital hexadecimal digits.
#include <cstdint>

#include "hex.hpp"
#include "vorn/fieldtypes.h"
#include "vorn/plat/boundary.hpp"

namespace {

using vorn::fieldtypes::hex_value;

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

extern "C" {

FIELDTYPES_API char* VR_STDCALL URLENCOD_codifica(char* destino, const char* texto) {
  if (!destino) return destino;
  constexpr char kHex[] = "0123456789ABCDEF";
  char* out = destino;
  for (const char* p = texto ? texto : ""; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (unreserved(c)) {
      *out++ = char(c);
    } else {
      *out++ = '%';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 0xF];
    }
  }
  *out = '\0';
  return destino;
}

// Lenient: a '%' without two hexadecimal digits after it is dropped, with
// the one digit that followed it; '+' stays '+'. The destination may be the
// text itself.
FIELDTYPES_API char* VR_STDCALL URLENCOD_decodifica(char* destino, const char* texto) {
  if (!destino) return destino;
  char* out = destino;
  const char* p = texto ? texto : "";
  while (*p) {
    if (*p != '%') {
      *out++ = *p++;
      continue;
    }
    const int high = hex_value(p[1]);
    if (high < 0) {
      ++p;
      continue;
    }
    const int low = hex_value(p[2]);
    if (low < 0) {
      p += 2;
      continue;
    }
    *out++ = static_cast<char>(high << 4 | low);
    p += 3;
  }
  *out = '\0';
  return destino;
}

}  // extern "C"
