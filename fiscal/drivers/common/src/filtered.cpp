// The authentication text filter. A member of its own: it calls the
// contract's character folding of the driver that takes it.
#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"

namespace vorn::drv {

int copia_texto_filtrado(char* out, const char* text, int limit) {
  if (!text || !out) return 0;
  int n = 0;
  for (const char* p = text; *p && n < limit; ++p) {
    // A marker is dropped; the character after it is taken as it is.
    if (*p == '!' || *p == '[' || *p == ']') {
      if (!*++p) break;
    }
    out[n++] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(*p)));
  }
  out[n] = '\0';
  return n;
}

}  // namespace vorn::drv
