// Compact dates: the two encodings, texts, day numbers and shifts.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cells.hpp"
#include "dates.hpp"
#include "vorn/clocklib.h"
#include "vorn/fieldtypes.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/time.hpp"

namespace vorn::fieldtypes {
namespace {

// Days before each month of a common year; entry 0 stands for month 0 and
// below, entry 12 (December's) for the months above 12.
constexpr int32_t kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Clamps the index because a stored date can decode to a month outside 1 to 12, and the table has
// just 13 entries.
int32_t days_before_month(int32_t month) {
  return kDaysBefore[month < 1 ? 0 : (month > 12 ? 12 : month)];
}

// Rounds toward minus infinity where C++ division cuts toward zero: floor_div(-1, 4) is -1, not 0.
// The day counts need this for years and serials below zero.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Day counts in this calendar, from 1 January of year 0: 1461 days every
// four years.
int64_t serial_of(int64_t year, int32_t month, int64_t day) {
  // floor_div(year + 3, 4) counts the leap years before this one, year 0 among them. 1 March 2024
  // gives 738760 + 506 + 59 + 1 + 0 = 739326. The day is simply added, so one past the month's end
  // runs on into the next month.
  return 365 * year + floor_div(year + 3, 4) + days_before_month(month) +
         (is_leap(year) && month > 2 ? 1 : 0) + day - 1;
}

struct Date64 {
  int64_t day;
  int32_t month;
  int64_t year;
};

// Inverse of serial_of. Serial 739326 is cycle 506 with 60 days left, so the year is 2024; 60
// reaches March's start in a leap year (59 + 1), which leaves day 1 of month 3.
Date64 date_of_serial(int64_t s) {
  // The floor keeps rest within 0 to 1460 for negative serials too: -1 becomes cycle -1 with rest
  // 1460, the last day of year -1.
  const int64_t cycle = floor_div(s, 1461);
  int64_t rest = s - cycle * 1461;
  int64_t year = 4 * cycle;
  // The first year of each cycle is the leap one, so 366 days come off once and the three years
  // after it take 365 each.
  if (rest >= 366) {
    rest -= 366;
    ++year;
    while (rest >= 365) {
      rest -= 365;
      ++year;
    }
  }
  int32_t month = 1;
  // The leap day counts toward a month's start from March on, hence the test on month + 1 here and
  // on month in the return below.
  while (month < 12 && rest >= days_before_month(month + 1) + (is_leap(year) && month + 1 > 2)) {
    ++month;
  }
  return {rest - days_before_month(month) - (is_leap(year) && month > 2) + 1, month, year};
}

// The int arguments the writers take; a year far out wraps as the Windows
// build's int would.
void write_date64(DATAC* q, const Date64& d) {
  write_date(q, static_cast<int32_t>(d.day), d.month, static_cast<int32_t>(d.year));
}

// Works on decoded fields, so dates in different encodings compare correctly with each other.
// Nothing here asks whether the fields form a calendar date.
int compare_dates(const Ymd& a, const Ymd& b) {
  if (a.year != b.year) return a.year < b.year ? -1 : 1;
  if (a.month != b.month) return a.month < b.month ? -1 : 1;
  if (a.day != b.day) return a.day < b.day ? -1 : 1;
  return 0;
}

bool valid_month(int32_t month) { return month >= 1 && month <= 12; }

// DATAC_avanca_meses and _dentro: a day past the new month's end goes to
// the 1st of the month after, or becomes the month's last day.
void shift_months(DATAC* q, int32_t n, bool clamp) {
  const Ymd d = read_date(q);
  if (!valid_month(d.month)) return;  // no month length to walk by
  // Both n / 12 and n % 12 cut toward zero and share n's sign, so month0 lands between -11 and 22
  // and one correction is enough. January 2024 with n = -1 gives month0 -1, which becomes December
  // 2023.
  int64_t year = int64_t{d.year} + n / 12;
  int32_t month0 = d.month - 1 + n % 12;
  if (month0 < 0) {
    month0 += 12;
    --year;
  } else if (month0 > 11) {
    month0 -= 12;
    ++year;
  }
  Date64 out{d.day, month0 + 1, year};
  // The month is within 1 to 12 here, so last is never the 0 that days_in_month returns for a bad
  // month.
  const int32_t last = days_in_month(out.month, year);
  if (out.day > last) {
    if (clamp) {
      out.day = last;
    } else {
      // The excess days are not carried over: 31 January 2023 plus one month gives 1 March, not 3
      // March. With clamp it gives 28 February.
      out = date_of_serial(serial_of(year, out.month, last) + 1);
    }
  }
  write_date64(q, out);
}

// Both anniversary searches: eight years past ref's are enough for any day
// and month that some year makes a calendar date, and a year whose date
// comes out as the zero date is passed over.
constexpr int kAnniversaryYears = 8;

// ddmm is day x 100 + month, so 2902 means 29 February. step is 1 to search forward and -1 to
// search back. With ref 10/03/2024 and ddmm 502, the forward search skips 05/02/2024 as too early
// and stops at 05/02/2025. The result is 0 when ref itself falls on that day and month, otherwise
// step.
int find_anniversary(DATAC* q, const DATAC* ref, int32_t ddmm, int step) {
  // Decoded before q is first written, so q and ref may point to the same field.
  const Ymd r = read_date(ref);
  for (int i = 0; i <= kAnniversaryYears; ++i) {
    write_date(q, ddmm / 100, ddmm % 100, r.year + step * i);
    // In the bit-field format write_date turns an impossible date, such as 29 February 2023, into
    // the zero date; masking the encoding bit makes this test fit both encodings.
    if ((value_of(q) & ~kBitFieldEncoding) == 0) continue;
    // Compares the date as stored rather than the numbers passed in, because an encoding may not
    // keep the full year.
    const int c = compare_dates(read_date(q), r);
    if (c == 0) return 0;
    if (c == step) return step;
  }
  // A failed search returns step as a found date does; the zero date left in q is what tells them
  // apart.
  write_date(q, 0, 0, 0);
  return step;
}

// The fields as the edits print them: a repeated-digit date whose digit is
// past 9 (bytes from elsewhere) has no two-digit day, so it prints as the
// zero date and the text keeps its documented size.
Ymd printable_date(const DATAC* q) {
  const Ymd d = read_date(q);
  if (d.day > 99 || d.month > 99 || d.year > 9999) return {0, 0, 0};
  return d;
}

// Bit 0 of flags selects the four-digit year. buf needs 9 bytes for the short text and 11 for the
// long one, terminator included. A null buf is returned untouched, a null q gives an empty text.
char* edit(char* buf, const DATAC* q, char separator, int32_t flags) {
  if (!buf) return buf;
  if (!q) {
    buf[0] = '\0';
    return buf;
  }
  const Ymd d = printable_date(q);
  const bool four = (flags & 1) != 0;
  char text[48];
  std::snprintf(text, sizeof text, four ? "%02u%c%02u%c%04u" : "%02u%c%02u%c%02u", unsigned(d.day),
                separator, unsigned(d.month), separator, unsigned(four ? d.year : d.year % 100));
  return std::strcpy(buf, text);
}

// The same null handling as edit, without separators: 5 February 2024 gives 050224, or 05022024
// with four. buf needs 7 or 9 bytes.
char* digits(char* buf, const DATAC* q, bool four) {
  if (!buf) return buf;
  if (!q) {
    buf[0] = '\0';
    return buf;
  }
  const Ymd d = printable_date(q);
  char text[48];
  if (four) {
    std::snprintf(text, sizeof text, "%02d%02d%04d", d.day, d.month, d.year);
  } else {
    std::snprintf(text, sizeof text, "%02u%02u%02u", unsigned(d.day), unsigned(d.month),
                  unsigned(d.year % 100));
  }
  return std::strcpy(buf, text);
}

// Numbers start at 1 for 1 January of base, and a year before base gives 0. Leap years are counted
// as base, base + 4 and so on, so base is expected to be a leap year. 1 March 1984 from 1980 is 1
// + 59 + 1460 + 1 + 1 = 1522.
int32_t day_number_since(const DATAC* q, int32_t base) {
  const Ymd d = read_date(q);
  const int64_t diff = int64_t{d.year} - base;
  if (diff < 0) return 0;
  const int64_t n = d.day + days_before_month(d.month) + 365 * diff +
                    (diff == 0 ? 0 : (diff - 1) / 4 + 1) + (diff % 4 == 0 && d.month > 2 ? 1 : 0);
  return static_cast<int32_t>(n);
}

void from_day_number(DATAC* q, int32_t n, int32_t base) {
  // Whole four-year runs first (each holds 1461 days, whatever the base),
  // then year by year as the calendar has them.
  int64_t offset = int64_t{n} - 1;
  // Day 1522 from 1980 has offset 1521: one four-year run leads to 1984 with 60 left, which is 1
  // March. An n below 1 skips the loops and ends as day n of January, which the bit-field format
  // stores as the zero date.
  int64_t year = base;
  if (offset >= 1461) {
    year += 4 * (offset / 1461);
    offset %= 1461;
  }
  while (offset >= (is_leap(year) ? 366 : 365)) {
    offset -= is_leap(year) ? 366 : 365;
    ++year;
  }
  int32_t month = 1;
  while (month < 12 && offset >= days_before_month(month + 1) + (is_leap(year) && month + 1 > 2)) {
    ++month;
  }
  const int64_t day = offset - days_before_month(month) - (is_leap(year) && month > 2) + 1;
  write_date64(q, {day, month, year});
}

}  // namespace

// The three bytes are joined low byte first, whatever the byte order of the machine; store writes
// them the same way and drops the bits above 23.
uint32_t value_of(const DATAC* q) {
  return uint32_t{q->b[0]} | uint32_t{q->b[1]} << 8 | uint32_t{q->b[2]} << 16;
}

void store(DATAC* q, uint32_t v) {
  q->b[0] = static_cast<uint8_t>(v);
  q->b[1] = static_cast<uint8_t>(v >> 8);
  q->b[2] = static_cast<uint8_t>(v >> 16);
}

// Bit 23 tells the encodings apart per value, so fields written under different formats can be
// read side by side. The bit-field form holds the day in bits 0-4, the month in 5-8 and the year
// in 9-20; the other form is a plain decimal number, 50224 for 5 February of year 24.
Ymd read_date(const DATAC* q) {
  const uint32_t v = value_of(q);
  if (v & kBitFieldEncoding) {
    // Bit 21 lies just above the year and marks a repeated digit kept in the low five bits: 3
    // reads as 33/33/3333.
    if (v & kRepeatedDigits) {
      const int32_t g = v & 0x1F;
      return {11 * g, 11 * g, 1111 * g};
    }
    return {int32_t(v & 0x1F), int32_t((v >> 5) & 0xF), int32_t((v >> 9) & 0xFFF)};
  }
  const int32_t day = int32_t(v / 10000 % 100);
  // Day 0 skips the year's expansion, so the zero date reads as 0/0/0 in both encodings and
  // compares equal across them.
  return {day, int32_t(v / 100 % 100), day != 0 ? CLOCKLIB_ano_com_quatro(int32_t(v % 100)) : 0};
}

int32_t days_in_month(int32_t month, int64_t year) {
  constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (!valid_month(month)) return 0;
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

bool is_calendar_date(const Ymd& d) {
  return valid_month(d.month) && d.day >= 1 && d.day <= days_in_month(d.month, d.year);
}

void write_date(DATAC* q, int32_t format, int32_t day, int32_t month, int32_t year) {
  uint32_t v;
  if (format == 1) {
    if (is_calendar_date({day, month, year})) {
      // The year keeps its low 12 bits, so years 0 to 4095 read back unchanged.
      v = uint32_t(day) | uint32_t(month) << 5 | (uint32_t(year) & 0xFFF) << 9 | kBitFieldEncoding;
    } else if (day == month && day == year && day >= 22 && day <= 99 && day % 11 == 0) {
      v = uint32_t(day / 11) | kRepeatedDigits | kBitFieldEncoding;
    } else {
      // An impossible date keeps just the encoding bit, so it reads as the zero date and is still
      // recognised as the bit-field form.
      v = kBitFieldEncoding;
    }
  } else {
    // Unchecked; numbers out of range keep the low 24 bits of the sum.
    v = static_cast<uint32_t>(int64_t{year % 100} + int64_t{month} * 100 + int64_t{day} * 10000);
  }
  store(q, v);
}

void write_date(DATAC* q, int32_t day, int32_t month, int32_t year) {
  write_date(q, g_date_format, day, month, year);
}

}  // namespace vorn::fieldtypes

namespace ft = vorn::fieldtypes;
using vorn::plat::guarded;
using vorn::plat::guarded_void;

extern "C" {

// Entry 0 is Saturday, the numbering DATAC_dia_da_semana returns. Two literals are split after
// their escape because the letters that follow, b and a, are hexadecimal digits and would be read
// as part of it.
FIELDTYPES_API const char* _DATAC_txt_semana[7] = {
    "S\xE1"
    "bado",
    "Domingo",
    "Segunda-feira",
    "Ter\xE7"
    "a-feira",
    "Quarta-feira",
    "Quinta-feira",
    "Sexta-feira",
};

FIELDTYPES_API DATAC* VR_STDCALL DATAC_fmt_monta(DATAC* q, int32_t formato, int32_t dia,
                                                 int32_t mes, int32_t ano) {
  guarded_void([&] {
    if (q) ft::write_date(q, formato, dia, mes, ano);
  });
  return q;
}

FIELDTYPES_API DATAC* VR_STDCALL DATAC_monta(DATAC* q, int32_t dia, int32_t mes, int32_t ano) {
  return DATAC_fmt_monta(q, ft::g_date_format, dia, mes, ano);
}

FIELDTYPES_API void VR_STDCALL DATAC_fmt_atod(DATAC* q, int32_t formato, int32_t quatro_digitos,
                                              const char* texto) {
  guarded_void([&] {
    if (!q) return;
    int32_t n = vorn::plat::strtol32(texto);
    // A two-digit-year text outside format 1 already is the stored number, so it goes in
    // unchecked. Bit 23 is cleared, or a large number would later be read as a bit-field date.
    if (formato != 1 && !quatro_digitos) {
      ft::store(q, static_cast<uint32_t>(n) & ~ft::kBitFieldEncoding);
      return;
    }
    int32_t year;
    // With four digits 05022024 is the number 5022024: the year 2024 comes off first and leaves
    // 502, which the last line splits into day 5 and month 2.
    if (quatro_digitos) {
      year = n % 10000;
      n /= 10000;
    } else {
      year = CLOCKLIB_ano_com_quatro(n % 100);
      n /= 100;
    }
    ft::write_date(q, formato, n / 100 % 100, n % 100, year);
  });
}

FIELDTYPES_API void VR_STDCALL DATAC_atod(DATAC* q, const char* texto) {
  DATAC_fmt_atod(q, ft::g_date_format, 0, texto);
}

FIELDTYPES_API void VR_STDCALL DATAC_atod_DDMMAAAA(DATAC* q, const char* texto) {
  DATAC_fmt_atod(q, ft::g_date_format, 1, texto);
}

// Returns 1 if the field was re-encoded and 0 if it was left alone, which covers a null q, a field
// already in that format and any formato other than 0 or 1. Going to digits keeps the last two
// digits of the year; going to bit fields turns an impossible date into the zero date.
FIELDTYPES_API int VR_STDCALL DATAC_converteu_formato(DATAC* q, int32_t formato) {
  return guarded(0, [&] {
    if (!q) return 0;
    const bool bit_field = (ft::value_of(q) & ft::kBitFieldEncoding) != 0;
    if (!((formato == 1 && !bit_field) || (formato == 0 && bit_field))) return 0;
    const ft::Ymd d = ft::read_date(q);
    ft::write_date(q, formato, d.day, d.month, d.year);
    return 1;
  });
}

// Hands out the address of the live setting, so a write through it changes how later calls encode.
// Dates already stored stay readable, since each carries its own encoding bit.
FIELDTYPES_API int32_t* VR_STDCALL DATAC_aponta_formato(void) { return &ft::g_date_format; }

FIELDTYPES_API int VR_STDCALL DATAC_dia(const DATAC* q) {
  return guarded(0, [&] { return q ? ft::read_date(q).day : 0; });
}

FIELDTYPES_API int VR_STDCALL DATAC_mes(const DATAC* q) {
  return guarded(0, [&] { return q ? ft::read_date(q).month : 0; });
}

FIELDTYPES_API int VR_STDCALL DATAC_ano1(const DATAC* q) {
  return guarded(0, [&] { return q ? ft::read_date(q).year : 0; });
}

FIELDTYPES_API int VR_STDCALL DATAC_ano(const DATAC* q) {
  return guarded(0, [&] { return q ? ft::read_date(q).year % 100 : 0; });
}

// Gives the DDMMAA number whichever encoding is stored, 50224 for 5 February 2024, and 0 for a
// null q.
FIELDTYPES_API uint32_t VR_STDCALL DATAC_ulong(const DATAC* q) {
  return guarded(0u, [&] {
    if (!q) return 0u;
    const uint32_t v = ft::value_of(q);
    if (!(v & ft::kBitFieldEncoding)) return v;
    const ft::Ymd d = ft::read_date(q);
    return static_cast<uint32_t>(d.day * 10000 + d.month * 100 + d.year % 100);
  });
}

FIELDTYPES_API int VR_STDCALL DATAC_ddmmaa_igual(const DATAC* q, uint32_t ddmmaa) {
  return DATAC_ulong(q) == ddmmaa ? 1 : 0;
}

// The encoding bit is masked out because a zero date in the bit-field form still has it set.
FIELDTYPES_API int VR_STDCALL DATAC_nao_zero(const DATAC* q) {
  return guarded(0, [&] { return q && (ft::value_of(q) & ~ft::kBitFieldEncoding) != 0 ? 1 : 0; });
}

FIELDTYPES_API int VR_STDCALL DATAC_valida(const DATAC* q) {
  return guarded(0, [&] { return q && ft::is_calendar_date(ft::read_date(q)) ? 1 : 0; });
}

FIELDTYPES_API int VR_STDCALL DATAC_compara(const DATAC* q1, const DATAC* q2) {
  return guarded(
      0, [&] { return q1 && q2 ? ft::compare_dates(ft::read_date(q1), ft::read_date(q2)) : 0; });
}

// Tests the pointers itself, since DATAC_compara returns 0 for a null argument as well as for
// equal dates.
FIELDTYPES_API int VR_STDCALL DATAC_igual(const DATAC* q1, const DATAC* q2) {
  return q1 && q2 && DATAC_compara(q1, q2) == 0 ? 1 : 0;
}

FIELDTYPES_API char* VR_STDCALL DATAC_edita_1sep(char* buf, const DATAC* q, char separador,
                                                 int32_t flags) {
  return guarded(buf, [&] { return ft::edit(buf, q, separador, flags); });
}

FIELDTYPES_API char* VR_STDCALL DATAC_edita(char* buf, const DATAC* q) {
  return DATAC_edita_1sep(buf, q, '/', 0);
}

FIELDTYPES_API char* VR_STDCALL DATAC_edita4(char* buf, const DATAC* q) {
  return DATAC_edita_1sep(buf, q, '/', 1);
}

FIELDTYPES_API char* VR_STDCALL DATAC_edita_sep(char* buf, const DATAC* q, char separador) {
  return DATAC_edita_1sep(buf, q, separador, 0);
}

FIELDTYPES_API char* VR_STDCALL DATAC_dtoa(char* buf, const DATAC* q) {
  return guarded(buf, [&] { return ft::digits(buf, q, false); });
}

FIELDTYPES_API char* VR_STDCALL DATAC_dtoa_DDMMAAAA(char* buf, const DATAC* q) {
  return guarded(buf, [&] { return ft::digits(buf, q, true); });
}

FIELDTYPES_API int32_t VR_STDCALL DATAC_vuliano(const DATAC* q) {
  return guarded(0, [&] {
    if (!q) return 0;
    const ft::Ymd d = ft::read_date(q);
    return CLOCKLIB_vuliano(d.day, d.month, d.year);
  });
}

FIELDTYPES_API int32_t VR_STDCALL DATAC_vuliano_desde(const DATAC* q, int32_t ano_base) {
  return guarded(0, [&] { return q ? ft::day_number_since(q, ano_base) : 0; });
}

FIELDTYPES_API DATAC* VR_STDCALL DATAC_de_vuliano_desde(DATAC* q, int32_t dia, int32_t ano_base) {
  guarded_void([&] {
    if (q) ft::from_day_number(q, dia, ano_base);
  });
  return q;
}

FIELDTYPES_API DATAC* VR_STDCALL DATAC_de_vuliano(DATAC* q, int32_t dia) {
  return DATAC_de_vuliano_desde(q, dia, 1980);
}

FIELDTYPES_API int VR_STDCALL DATAC_dia_da_semana(const DATAC* q) {
  // The second remainder keeps the result within 0 to 6 for negative numbers. Day number 1 gives
  // 3, Terça-feira, and 1 January 1980 was a Tuesday.
  const int64_t n = int64_t{DATAC_vuliano(q)} + 2;
  return static_cast<int>((n % 7 + 7) % 7);
}

FIELDTYPES_API int64_t VR_STDCALL DATAC_para_time_t(const DATAC* q) {
  return guarded(int64_t{-1}, [&] {
    if (!q) return int64_t{-1};
    const ft::Ymd d = ft::read_date(q);
    vorn::plat::time::Tm9 tm{};
    tm.year = d.year - 1900;
    tm.mon = d.month - 1;
    tm.mday = d.day;
    // Noon leaves twelve hours on either side, so a clock change of an hour cannot move the result
    // to another date.
    tm.hour = 12;
    return vorn::plat::time::from_local(tm);
  });
}

FIELDTYPES_API DATAC* VR_STDCALL DATAC_de_time_t(DATAC* q, int64_t valor) {
  guarded_void([&] {
    CLOCKLIB_tm tm{};
    // If the conversion fails q keeps its old date.
    if (q && CLOCKLIB_localtime(&valor, &tm)) {
      ft::write_date(q, tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    }
  });
  return q;
}

FIELDTYPES_API DATAC* VR_STDCALL DATAC_avanca_dias(DATAC* q, int32_t dias) {
  guarded_void([&] {
    if (!q) return;
    const ft::Ymd d = ft::read_date(q);
    if (!ft::valid_month(d.month)) return;  // no month length to walk by
    // A zero shift still rewrites the field, which moves it to the current format and applies that
    // format's check, but does not carry a day past the month's end into the next month as the
    // serial path does.
    if (dias == 0) {
      ft::write_date(q, d.day, d.month, d.year);
      return;
    }
    ft::write_date64(q, ft::date_of_serial(ft::serial_of(d.year, d.month, d.day) + dias));
  });
  return q;
}

FIELDTYPES_API DATAC* VR_STDCALL DATAC_avanca_meses(DATAC* q, int32_t meses) {
  guarded_void([&] {
    if (q) ft::shift_months(q, meses, false);
  });
  return q;
}

FIELDTYPES_API DATAC* VR_STDCALL DATAC_avanca_meses_dentro(DATAC* q, int32_t meses) {
  guarded_void([&] {
    if (q) ft::shift_months(q, meses, true);
  });
  return q;
}

FIELDTYPES_API int VR_STDCALL DATAC_dias_no_mes(int32_t mes, int32_t ano) {
  return ft::days_in_month(mes, ano);
}

FIELDTYPES_API int VR_STDCALL DATAC_proximo_ddmm(DATAC* q, const DATAC* ref, int32_t ddmm) {
  // The 1 given for a null argument is also the result of a date found after ref; in the null case
  // q is not written.
  return guarded(1, [&] { return q && ref ? ft::find_anniversary(q, ref, ddmm, 1) : 1; });
}

FIELDTYPES_API int VR_STDCALL DATAC_ultimo_ddmm(DATAC* q, const DATAC* ref, int32_t ddmm) {
  return guarded(-1, [&] { return q && ref ? ft::find_anniversary(q, ref, ddmm, -1) : -1; });
}

}  // extern "C"
