// Binding the functions of a maker's library by name, for the drivers that
// carry out the contract through that library. An archive member of its
// own: only those drivers need libslots.
#include <cstring>

#include "vorn/drv/common.hpp"
#include "vorn/libslots.h"

namespace vorn::drv {

namespace {
constexpr int kBindingBase = 20900;

int failed(int code, int slots, const char* alias, const char* file, int slot, const char* name) {
  log(binding().bits.binding, "pega_funcao(,,%d,%s,%s,%d,%s)=%d.", slots, or_null(alias),
      or_null(file), slot, or_null(name), code);
  return code;
}
}  // namespace

int pega_funcao_fabricante(void** function, LIBSLOTS** registry, int slots, const char* alias,
                           const char* file, int slot, const char* name) {
  if (!function || !registry) return kBindingBase;
  if (!*registry) {
    LIBSLOTS* made = _LIBSLOTS_cria_lazy(1, slots);
    if (!made) return failed(kBindingBase, slots, alias, file, slot, name);
    *registry = made;
    if (const int rc = _LIBSLOTS_registra_biblioteca(made, alias, file); rc != 0)
      return failed(kBindingBase + rc, slots, alias, file, slot, name);
  }
  if (const int rc = _LIBSLOTS_registra_funcao(*registry, slot, name); rc != 0)
    return failed(kBindingBase + rc, slots, alias, file, slot, name);
  if (const int rc = _LIBSLOTS_pega_funcao(*registry, slot, alias, function); rc != 0)
    return failed(kBindingBase + rc, slots, alias, file, slot, name);
  return 0;
}

void destroi_tabela_funcoes(LIBSLOTS** registry) {
  if (!registry || !*registry) return;
  _LIBSLOTS_destroi(*registry);
  *registry = nullptr;
}

void formata_valor_com_virgula(char** cursor, const char* digits, int width,
                               int decimals_from_end) {
  if (!cursor || !*cursor) return;
  char* out = *cursor;
  if (width <= 0) {
    *out = '\0';
    return;
  }
  if (!digits) {
    std::memset(out, '0', static_cast<std::size_t>(width));
  } else {
    // No comma position inside the field (0 or less) gives width digits;
    // more decimals than the field puts the comma first.
    const int comma = decimals_from_end <= 0
                          ? -1
                          : width - (decimals_from_end > width ? width : decimals_from_end);
    std::size_t left = std::strlen(digits);
    for (int pos = width - 1; pos >= 0; --pos) {
      if (pos == comma) out[pos] = ',';
      else out[pos] = left > 0 ? digits[--left] : '0';
    }
  }
  out[width] = '\0';
  *cursor = out + width;
}

}  // namespace vorn::drv
