// The clocks of a simulated device. What the device itself times (the
// stamps of its journal, its busy periods, its calendar clock) runs on the
// platform's clocks, so a test on the virtual clock drives it; what the line
// times (how long a frame may take to arrive whole) runs on the real clock,
// so such a test never sees its frames refused for being slow.
#pragma once
#include <cstdint>

namespace vorn::sim::dev {

// The platform's monotonic clock (virtual in tests that set it).
int64_t device_ms();
// The real monotonic clock, whatever the platform's says.
int64_t line_ms();
// The computer's local date and time on the platform's wall clock, as civil
// seconds since 1970-01-01 00:00 (UTC when the local time is unknown).
int64_t local_civil_seconds();

// Days from 1 January 1970 of a Gregorian date, and back.
int64_t civil_days(int y, int m, int d);
void civil_date(int64_t days, int& y, int& m, int& d);

}  // namespace vorn::sim::dev
