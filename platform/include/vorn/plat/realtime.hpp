// The real monotonic clock, which the virtual clock of the tests never
// replaces: for line silences measured in milliseconds (a gap between two
// bytes), never for a protocol's deadlines, which run on time::mono_ms().
#pragma once
#include <cstdint>
#include "vorn/plat/api.hpp"

namespace vorn::plat::time {

VORNPLAT_API int64_t real_mono_ms();  // CLOCK_MONOTONIC, whatever the test clock says

}  // namespace vorn::plat::time
