// Formatting and parsing under the "C" locale whatever the host has set.
#pragma once
#include <locale.h>
#include "vorn/plat/api.hpp"

namespace vorn::plat {

// Scoped: switches the calling thread to the "C" locale and back.
class VORNPLAT_API CLocaleScope {
 public:
  CLocaleScope() noexcept;
  ~CLocaleScope();
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

// The shared "C" locale object, for the *_l functions.
VORNPLAT_API locale_t c_locale() noexcept;

}  // namespace vorn::plat
