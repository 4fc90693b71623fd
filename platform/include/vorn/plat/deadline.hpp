// The process-wide deadline clock: whole seconds that read as a moment
// (seconds since 1980-01-01 local time, the clock library's formula) and
// advance on the monotonic clock, so setting the computer's clock neither
// fires nor freezes a deadline. One copy per process: a deadline armed in
// one library is checked alike in another.
#pragma once
#include <cstdint>

#include "vorn/plat/api.hpp"

namespace vorn::plat::time {

// The local-time moment when first read, plus the seconds elapsed since on
// the monotonic clock.
VORNPLAT_API int64_t deadline_now() noexcept;

// The local-time moment of a wall time in seconds since 1970.
VORNPLAT_API int64_t moment_of(int64_t unix_seconds) noexcept;

}  // namespace vorn::plat::time
