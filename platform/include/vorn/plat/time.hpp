// Clocks. Every time-out and delay measures elapsed time on mono_ms();
// dates and moments come from wall time.
#pragma once
#include <cstdint>
#include "vorn/plat/api.hpp"

namespace vorn::plat::time {

// The C library's broken-down time as nine 32-bit fields, in this order.
struct Tm9 {
  int32_t sec, min, hour, mday, mon, year, wday, yday, isdst;
};
static_assert(sizeof(Tm9) == 36);

VORNPLAT_API int64_t wall_us();        // CLOCK_REALTIME, microseconds since 1970
VORNPLAT_API int64_t mono_ms();        // CLOCK_MONOTONIC
VORNPLAT_API int64_t since_load_ms();  // monotonic, from the load of the platform layer
VORNPLAT_API int64_t uptime_ms();      // CLOCK_BOOTTIME
VORNPLAT_API bool to_local(int64_t seconds, Tm9* out);
VORNPLAT_API bool to_utc(int64_t seconds, Tm9* out);
VORNPLAT_API void sleep_ms(int64_t ms);

}  // namespace vorn::plat::time
