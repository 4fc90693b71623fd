// The library's process-wide decimals settings.
#pragma once
#include <cstdint>

namespace vorn::money {
extern int32_t g_fixo;
extern int32_t g_centavos;
}  // namespace vorn::money
