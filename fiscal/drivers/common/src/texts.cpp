// The item description's text appender. A member of its own: it calls the
// contract's character folding, which only the drivers that print
// descriptions take.
#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"

namespace vorn::drv {

void acrescenta_texto_ajustado(char* buffer, const char* text, int* count) {
  if (!buffer || !count) return;
  if (*count < 0) *count = 0;
  for (; text && *text && *count < kMaxDescricao; ++text) {
    buffer[(*count)++] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(*text)));
  }
  buffer[*count] = '\0';
}

char* copia_ajustando_caracteres(char* destination, const char* text, int n) {
  if (!destination) return nullptr;
  int k = 0;
  for (; text && k < n && text[k] != '\0'; ++k)
    destination[k] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(text[k])));
  destination[k] = '\0';
  return destination + k;
}

}  // namespace vorn::drv
