// Clocks. Every time-out and delay measures elapsed time on mono_ms();
// dates and moments come from wall time.
#pragma once
#include <cstdint>
#include <ctime>
#include "vorn/plat/api.hpp"

namespace vorn::plat::time {

// The C library's broken-down time as nine 32-bit fields, in this order.
struct Tm9 {
  int32_t sec, min, hour, mday, mon, year, wday, yday, isdst;
};
static_assert(sizeof(Tm9) == 36);

// The same fields as the C library's tm.
inline std::tm to_c_tm(const Tm9& t) {
  std::tm r{};
  r.tm_sec = t.sec;
  r.tm_min = t.min;
  r.tm_hour = t.hour;
  r.tm_mday = t.mday;
  r.tm_mon = t.mon;
  r.tm_year = t.year;
  r.tm_wday = t.wday;
  r.tm_yday = t.yday;
  r.tm_isdst = t.isdst;
  return r;
}

VORNPLAT_API int64_t wall_us();        // CLOCK_REALTIME, microseconds since 1970
VORNPLAT_API int64_t mono_ms();        // CLOCK_MONOTONIC
VORNPLAT_API int64_t since_load_ms();  // monotonic, from the load of the platform layer
VORNPLAT_API int64_t uptime_ms();      // CLOCK_BOOTTIME
VORNPLAT_API bool to_local(int64_t seconds, Tm9* out);
VORNPLAT_API bool to_utc(int64_t seconds, Tm9* out);
VORNPLAT_API void sleep_ms(int64_t ms);

// Local broken-down time to seconds since 1970, as mktime does it (fields
// out of range normalised, isdst -1 asks the zone); -1 when the time cannot
// be represented.
VORNPLAT_API int64_t from_local(const Tm9& tm);
// Sets the computer's clock to that local time (CAP_SYS_TIME is needed):
// 0, or the errno of the failure (EPERM without the right, EOVERFLOW for a
// time from_local cannot give). Under the virtual clock only the virtual
// wall time moves.
VORNPLAT_API int set_local(const Tm9& tm);

}  // namespace vorn::plat::time
