// The start-argument walk of the serial drivers: their own prefix, then a
// table of keys tried in order, the rest to fpcommon.
#include <cstring>

#include "vorn/drv/args.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/boundary.hpp"

namespace vorn::drv {

namespace {

bool toma_chave(const ChaveArgumento& k, const char* rest) {
  const std::size_t n = std::strlen(k.name);
  if (n > 0 && k.name[n - 1] == '=') {
    const char* value = vorn::plat::after_prefix_nocase(rest, k.name);
    if (!value) return false;
    k.take(value);
    return true;
  }
  if (!vorn::plat::equals_nocase(rest, k.name)) return false;
  k.take(nullptr);
  return true;
}

}  // namespace

int trata_argumento_com_chaves(const char* argumento, const char* prefixo,
                               const ChaveArgumento* chaves, std::size_t count) {
  if (!argumento) return 0;
  const char* rest = vorn::plat::after_prefix_nocase(argumento, prefixo);
  if (!rest) return FPCOMMON_tratou_argumento(argumento);
  for (std::size_t i = 0; i < count; ++i) {
    if (toma_chave(chaves[i], rest)) return 1;
  }
  return 1;  // a prefixed argument is the driver's even when no key matches
}

}  // namespace vorn::drv
