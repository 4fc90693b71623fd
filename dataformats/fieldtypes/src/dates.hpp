// What the date calls and the clock calls share: the 24-bit value of a date
// field, its two encodings and the calendar of this system (29 days in
// February of every year divisible by 4).
#pragma once
#include <cstdint>

#include "vorn/fieldtypes.h"

namespace vorn::fieldtypes {

constexpr uint32_t kBitFieldEncoding = 1u << 23;
constexpr uint32_t kRepeatedDigits = 1u << 21;

struct Ymd {
  int32_t day, month, year;  // the four-digit year
};

uint32_t value_of(const DATAC* q);
void store(DATAC* q, uint32_t v);
Ymd read_date(const DATAC* q);

inline bool is_leap(int64_t year) { return year % 4 == 0; }
int32_t days_in_month(int32_t month, int64_t year);  // 0 outside 1-12

// Writes a date in the given format; format 1 checks it.
void write_date(DATAC* q, int32_t format, int32_t day, int32_t month, int32_t year);
// The same in the current date format.
void write_date(DATAC* q, int32_t day, int32_t month, int32_t year);
bool is_calendar_date(const Ymd& d);

}  // namespace vorn::fieldtypes
