// Digit fields of the printers' answers and commands: zero-filled numbers,
// two-digit values, BCD bytes as characters and hexadecimal digits.
#include <cstring>

#include "vorn/drv/texts.hpp"

namespace vorn::drv {

void alinha_com_zeros(char* destination, const char* text, int n) {
  if (!destination) return;
  if (n < 0) n = 0;
  const std::size_t len = text ? std::strlen(text) : 0;
  const std::size_t width = static_cast<std::size_t>(n);
  // With n = 3, "12345" becomes "345" and "7" becomes "007". The destination needs n + 1 bytes.
  if (len >= width) {
    std::memcpy(destination, text + (len - width), width);
  } else {
    std::memset(destination, '0', width - len);
    if (len) std::memcpy(destination + (width - len), text, len);
  }
  destination[width] = '\0';
}

int valor_dois_digitos(const char* two) {
  if (!two) return 0;
  // The low nibble of an ASCII digit is its value, so '4' and '7' give 47; other characters are
  // not refused.
  return (two[0] & 0x0F) * 10 + (two[1] & 0x0F);
}

void digitos_bcd(char* destination, unsigned byte) {
  if (!destination) return;
  // 0x47 becomes '4' and '7'. A nibble above 9 gives the characters that follow '9', such as ':'
  // for 10.
  destination[0] = static_cast<char>('0' + ((byte >> 4) & 0x0F));
  destination[1] = static_cast<char>('0' + (byte & 0x0F));
}

int valor_hexa(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace vorn::drv
