// Helpers of the date tests: fields by value, the current format set for
// the length of a case.
#pragma once
#include <cstdint>
#include <ostream>

#include "vorn/fieldtypes.h"

namespace fieldtypes_test {

inline uint32_t raw(const DATAC& q) {
  return uint32_t{q.b[0]} | uint32_t{q.b[1]} << 8 | uint32_t{q.b[2]} << 16;
}

inline DATAC from_raw(uint32_t v) { return DATAC{{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)}}; }

inline DATAC date(int32_t format, int32_t d, int32_t m, int32_t y) {
  DATAC q{};
  DATAC_fmt_monta(&q, format, d, m, y);
  return q;
}

struct Dmy {
  int d, m, y;
  bool operator==(const Dmy&) const = default;
};

inline Dmy dmy(const DATAC& q) { return {DATAC_dia(&q), DATAC_mes(&q), DATAC_ano1(&q)}; }

inline std::ostream& operator<<(std::ostream& os, const Dmy& v) {
  return os << v.d << "/" << v.m << "/" << v.y;
}

// Sets the current date format for the life of the object.
class DateFormat {
 public:
  explicit DateFormat(int32_t f) : old_(*DATAC_aponta_formato()) { *DATAC_aponta_formato() = f; }
  ~DateFormat() { *DATAC_aponta_formato() = old_; }
  DateFormat(const DateFormat&) = delete;
  DateFormat& operator=(const DateFormat&) = delete;

 private:
  int32_t old_;
};

}  // namespace fieldtypes_test
