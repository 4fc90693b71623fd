// The computer's clock through the date and time fields. Reading goes
// through clocklib's BCD clock record; setting builds a local broken-down
// time and hands it to the platform's setter, which a test's virtual clock
// takes instead of the machine's.
#include <cstring>

#include "dates.hpp"
#include "times.hpp"
#include "vorn/clocklib.h"
#include "vorn/fieldtypes.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/time.hpp"

namespace {

namespace ft = vorn::fieldtypes;
namespace plat_time = vorn::plat::time;
using vorn::plat::guarded_void;

static_assert(sizeof(CLOCKLIB_tm) == sizeof(plat_time::Tm9));

int bcd(unsigned char b) { return (b >> 4) * 10 + (b & 0x0F); }

struct ClockReading {
  int day, month, year2, hour, minute, second;
};

ClockReading read_clock() {
  unsigned char r[CLOCKLIB_TAM_RELOGIO] = {};
  CLOCKLIB_le(r);
  return {bcd(r[0]), bcd(r[1]), bcd(r[2]), bcd(r[3]), bcd(r[4]), bcd(r[5])};
}

// The current local time with the caller's changes. The new date or time
// decides daylight saving; a refused setting changes nothing.
template <class F>
void set_clock(F change) {
  CLOCKLIB_tm now{};
  if (!CLOCKLIB_agora_localtime(&now)) return;
  plat_time::Tm9 tm{};
  std::memcpy(&tm, &now, sizeof tm);
  change(tm);
  tm.isdst = -1;
  plat_time::set_local(tm);
}

}  // namespace

extern "C" {

FIELDTYPES_API DATAC* VR_STDCALL DATAC_le(DATAC* q) {
  guarded_void([&] {
    if (!q) return;
    const ClockReading c = read_clock();
    ft::write_date(q, c.day, c.month, CLOCKLIB_ano_com_quatro(c.year2));
  });
  return q;
}

// Only a calendar date or a valid time reaches the clock: the C library
// would otherwise normalise 31/02 into March or 25:61 into the next day.
FIELDTYPES_API void VR_STDCALL DATAC_acerta(const DATAC* q) {
  guarded_void([&] {
    if (!q) return;
    const ft::Ymd d = ft::read_date(q);
    if (!ft::is_calendar_date(d)) return;
    set_clock([&](plat_time::Tm9& tm) {
      tm.mday = d.day;
      tm.mon = d.month - 1;
      tm.year = d.year - 1900;
    });
  });
}

FIELDTYPES_API void VR_STDCALL HORAC_le(HORAC* h) {
  guarded_void([&] {
    if (!h) return;
    const ClockReading c = read_clock();
    ft::store_horac(h, unsigned(c.hour * 100 + c.minute));
  });
}

FIELDTYPES_API void VR_STDCALL HORAC_acerta(const HORAC* h) {
  guarded_void([&] {
    if (!h || !ft::horac_valid(h)) return;
    const unsigned v = ft::horac_value(h);
    set_clock([&](plat_time::Tm9& tm) {
      tm.hour = int32_t(v / 100);
      tm.min = int32_t(v % 100);
      tm.sec = 0;
    });
  });
}

FIELDTYPES_API void VR_STDCALL HHMMSS_le(HHMMSS* t) {
  guarded_void([&] {
    if (!t) return;
    const ClockReading c = read_clock();
    t->hora = static_cast<uint8_t>(c.hour);
    t->minuto = static_cast<uint8_t>(c.minute);
    t->segundo = static_cast<uint8_t>(c.second);
  });
}

FIELDTYPES_API void VR_STDCALL HHMMSS_acerta(const HHMMSS* t) {
  guarded_void([&] {
    if (!t || !ft::hhmmss_valid(t)) return;
    const HHMMSS v = *t;
    set_clock([&](plat_time::Tm9& tm) {
      tm.hour = v.hora;
      tm.min = v.minuto;
      tm.sec = v.segundo;
    });
  });
}

}  // extern "C"
