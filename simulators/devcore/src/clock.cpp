/*
 * Reads the platform's clocks and the real steady clock in milliseconds, and converts between
 * Gregorian dates and day counts with integer arithmetic alone. Dates are not checked for range.
 */
#include "vorn/sim/dev/clock.hpp"

#include <chrono>

#include "vorn/plat/time.hpp"

namespace vorn::sim::dev {

int64_t device_ms() { return plat::time::mono_ms(); }

int64_t line_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t local_civil_seconds() {
  const int64_t now = plat::time::wall_us() / 1000000;
  plat::time::Tm9 t{};
  if (!plat::time::to_local(now, &t)) plat::time::to_utc(now, &t);
  return civil_days(t.year + 1900, t.mon + 1, t.mday) * 86400 + t.hour * 3600 + t.min * 60 + t.sec;
}

// Years are counted from March, so the leap day comes last and one formula gives the days before a
// month. For 1 March 2000, era is 5 and yoe, doy and doe are 0: 5 * 146097 - 719468 = 11017.
int64_t civil_days(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_date(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace vorn::sim::dev
