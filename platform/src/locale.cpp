#include "vorn/plat/locale.hpp"

namespace vorn::plat {

locale_t c_locale() noexcept {
  // Made once and kept for the life of the process.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

CLocaleScope::CLocaleScope() noexcept : previous_(uselocale(c_locale())) {}

CLocaleScope::~CLocaleScope() { uselocale(previous_); }

}  // namespace vorn::plat
