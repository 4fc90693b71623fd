// Compact dates against the C++20 calendar of libstdc++, the encodings and
// their edges, dates that are no calendar dates, and the anniversaries.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "dates_common.hpp"
#include "vorn/clocklib.h"
#include "vorn/fieldtypes.h"
#include "vorn/testing/support.hpp"

namespace {

using namespace std::chrono;
using namespace fieldtypes_test;

using Dates = vorn::testing::TempWorkDir;

// Bit 23 marks the bit-field encoding: day in bits 0-4, month in 5-8, year from bit 9, with bit 21
// set for repeated-digit dates. A decimal DDMMYY is at most 999999 and cannot reach bit 23.
// Standing alone, the bit is the zero date of format 1.
constexpr uint32_t kBitField = 1u << 23;

Dmy dmy_of(const year_month_day& ymd) {
  return {int(unsigned(ymd.day())), int(unsigned(ymd.month())), int(ymd.year())};
}

// Where this calendar and the proleptic Gregorian one agree.
bool same_calendar(sys_days d) {
  // The upper end is the day before 29 February 2100, which this calendar has and chrono does not;
  // beyond it the two are a day apart.
  return d >= sys_days{1901y / 3 / 1} && d <= sys_days{2100y / 2 / 28};
}

// The years each encoding can hold: the decimal one through the pivot.
bool representable(int format, int year) {
  // Two decimal digits 41-99 mean 1941-1999 and 00-40 mean 2000-2040. Format 1 keeps the full year
  // in 12 bits, hence 4095.
  return format == 1 ? year >= 0 && year <= 4095 : year >= 1941 && year <= 2040;
}

// Stops a sweep after a few reports instead of a million.
struct Reports {
  // A call to more() uses up one report, so it has to come after the failure condition in an &&
  // and not before it.
  int left = 20;
  bool more() { return left-- > 0; }
};

TEST_F(Dates, DayNumbersAndWeekdaysOfEveryDay1980To2099) {
  const sys_days origin = sys_days{1980y / 1 / 1};
  Reports r;
  for (int format : {0, 1}) {
    // DATAC_monta and DATAC_de_vuliano write in the current format, which this object sets for one
    // pass of the loop and then puts back.
    DateFormat f(format);
    for (sys_days day = origin; day <= sys_days{2099y / 12 / 31}; day += days{1}) {
      const year_month_day ymd{day};
      const Dmy want = dmy_of(ymd);
      // For format 0 this ends the sweep's work after 31 December 2040.
      if (!representable(format, want.y)) continue;
      DATAC q{};
      DATAC_monta(&q, want.d, want.m, want.y);
      // Day numbers start at 1, so 1 January 1980 is day 1 and not day 0.
      const int32_t n = int32_t((day - origin).count() + 1);
      // chrono counts from Sunday as 0, while these fields count from Saturday. 1 January 1980 was
      // a Tuesday: 2 + 1 gives 3.
      const int wd = int((weekday{day}.c_encoding() + 1) % 7);  // 0 = Saturday
      DATAC back{};
      DATAC_de_vuliano(&back, n);
      // The way back is compared by raw value, so the day number must restore the same encoding
      // and not merely the same date.
      const bool ok = DATAC_valida(&q) == 1 && dmy(q) == want && DATAC_vuliano(&q) == n &&
                      DATAC_vuliano_desde(&q, 1980) == n && DATAC_dia_da_semana(&q) == wd &&
                      raw(back) == raw(q);
      if (!ok && r.more()) {
        ADD_FAILURE() << "format " << format << " " << want << ": day " << DATAC_vuliano(&q)
                      << " want " << n << ", weekday " << DATAC_dia_da_semana(&q) << " want " << wd
                      << ", back " << dmy(back);
      }
    }
  }
}

TEST_F(Dates, DayShiftsFollowChrono) {
  // The larger steps cross a whole year and a whole decade, in both directions.
  const int shifts[] = {1, -1, 31, -31, 400, -400, 4000, -4000};
  Reports r;
  for (int format : {0, 1}) {
    DateFormat f(format);
    for (sys_days day = sys_days{1980y / 1 / 1}; day <= sys_days{2099y / 12 / 31}; day += days{1}) {
      const Dmy start = dmy_of(year_month_day{day});
      if (!representable(format, start.y)) continue;
      for (int k : shifts) {
        const sys_days target = day + days{k};
        const Dmy want = dmy_of(year_month_day{target});
        // Skips targets that the format cannot hold, such as the day after 31 December 2040 in
        // format 0, and those past the point where the calendars part.
        if (!same_calendar(target) || !representable(format, want.y)) continue;
        DATAC q{};
        DATAC_monta(&q, start.d, start.m, start.y);
        EXPECT_EQ(DATAC_avanca_dias(&q, k), &q);
        if (dmy(q) != want && r.more()) {
          ADD_FAILURE() << "format " << format << " " << start << " by " << k << " gives " << dmy(q)
                        << ", want " << want;
        }
      }
    }
  }
}

TEST_F(Dates, MonthShiftsFollowChrono) {
  Reports r;
  for (int format : {0, 1}) {
    DateFormat f(format);
    for (sys_days day = sys_days{1980y / 1 / 1}; day <= sys_days{2099y / 12 / 31}; day += days{1}) {
      const year_month_day ymd{day};
      const Dmy start = dmy_of(ymd);
      if (!representable(format, start.y)) continue;
      for (int n = -25; n <= 25; ++n) {
        const year_month target = ymd.year() / ymd.month() + months{n};
        // February 2100 has 29 days here and 28 in chrono, so chrono cannot serve as the reference
        // for that one month.
        if (target == 2100y / February || !representable(format, int(target.year()))) continue;
        const year_month_day exact = target / ymd.day();
        const year_month_day last = target / std::chrono::last;
        // When the target month lacks the day, avanca_meses goes to the first of the following
        // month and avanca_meses_dentro stays on the last day. 31 January 2021 plus 1 gives 1
        // March with the first and 28 February with the second. The surplus days are not carried
        // over, so it is never 3 March.
        const Dmy overflow = exact.ok() ? dmy_of(exact) : dmy_of(sys_days{last} + days{1});
        const Dmy clamped = exact.ok() ? dmy_of(exact) : dmy_of(last);
        DATAC a{}, b{};
        DATAC_monta(&a, start.d, start.m, start.y);
        // Both calls must start from the same date, so the copy is taken before either of them
        // moves it.
        b = a;
        EXPECT_EQ(DATAC_avanca_meses(&a, n), &a);
        EXPECT_EQ(DATAC_avanca_meses_dentro(&b, n), &b);
        if ((dmy(a) != overflow || dmy(b) != clamped) && r.more()) {
          ADD_FAILURE() << "format " << format << " " << start << " by " << n
                        << " months: " << dmy(a) << " / " << dmy(b) << ", want " << overflow
                        << " / " << clamped;
        }
      }
    }
  }
}

// This calendar has 29 February in 1900 and 2100.
TEST_F(Dates, TwentyNinthOfFebruaryIn1900And2100) {
  // Format 1 is needed here, as the decimal years only run from 1941 to 2040.
  DateFormat f(1);
  for (int year : {1900, 2100}) {
    SCOPED_TRACE(year);
    EXPECT_EQ(DATAC_dias_no_mes(2, year), 29);
    DATAC q = date(1, 29, 2, year);
    EXPECT_EQ(DATAC_valida(&q), 1);
    EXPECT_EQ(dmy(q), (Dmy{29, 2, year}));
    DATAC p = date(1, 28, 2, year);
    DATAC_avanca_dias(&p, 1);
    EXPECT_EQ(dmy(p), (Dmy{29, 2, year}));
    DATAC_avanca_dias(&p, 1);
    EXPECT_EQ(dmy(p), (Dmy{1, 3, year}));
    DATAC_avanca_dias(&p, -1);
    EXPECT_EQ(dmy(p), (Dmy{29, 2, year}));
    DATAC m = date(1, 29, 1, year);
    DATAC_avanca_meses(&m, 1);
    EXPECT_EQ(dmy(m), (Dmy{29, 2, year}));
    // From one leap day to the next, 48 months on: 29 February 1896 to 1900, and 2096 to 2100.
    DATAC y = date(1, 29, 2, year - 4);
    DATAC_avanca_meses(&y, 48);
    EXPECT_EQ(dmy(y), (Dmy{29, 2, year}));
  }
  // Counted from 1980, 2100's leap day is a day of its own.
  const DATAC feb28 = date(1, 28, 2, 2100), mar1 = date(1, 1, 3, 2100);
  // The difference is 2 because 29 February lies between the two dates.
  EXPECT_EQ(DATAC_vuliano(&mar1) - DATAC_vuliano(&feb28), 2);
  DATAC q{};
  DATAC_de_vuliano(&q, DATAC_vuliano(&feb28) + 1);
  EXPECT_EQ(dmy(q), (Dmy{29, 2, 2100}));
}

TEST_F(Dates, Edges) {
  {
    DateFormat f(0);
    DATAC q{};
    DATAC_monta(&q, 5, 3, 2021);
    // Decimal DDMMYY: 5 * 10000 + 3 * 100 + 21 is 50321.
    EXPECT_EQ(raw(q), 50321u);
    EXPECT_EQ(DATAC_ano1(&q), 2021);
    EXPECT_EQ(DATAC_ano(&q), 21);
    DATAC_monta(&q, 5, 3, 1941);
    EXPECT_EQ(DATAC_ano1(&q), 1941);
    // Only the 41 is stored, and it reads back as 1941: a year outside 1941-2040 comes back in
    // another century without any error.
    DATAC_monta(&q, 5, 3, 2041);
    EXPECT_EQ(DATAC_ano1(&q), 1941);
  }
  {
    DateFormat f(1);
    // Format 1 does not keep a date that is not in the calendar; it stores the zero date.
    DATAC q = date(1, 31, 2, 2021);
    EXPECT_EQ(raw(q), kBitField);
    EXPECT_EQ(DATAC_nao_zero(&q), 0);
    // Day, month and year all 99 is a special value, kept as bit 21 and the single digit 9, and it
    // reads back as 99/99/9999.
    q = date(1, 99, 99, 99);
    EXPECT_EQ(raw(q), kBitField | 1u << 21 | 9u);
    EXPECT_EQ(dmy(q), (Dmy{99, 99, 9999}));
    // 11/11/11 has repeated digits too, but it is a calendar date, so it is stored in the ordinary
    // way and its year is 11.
    q = date(1, 11, 11, 11);
    EXPECT_EQ(raw(q), kBitField | 11u | 11u << 5 | 11u << 9);
    EXPECT_EQ(dmy(q), (Dmy{11, 11, 11}));
    EXPECT_EQ(DATAC_valida(&q), 1);
  }
  const DATAC dec = date(0, 31, 12, 99), bits = date(1, 1, 1, 2000);
  EXPECT_EQ(DATAC_compara(&dec, &bits), -1);
  EXPECT_EQ(DATAC_compara(&bits, &dec), 1);
  EXPECT_EQ(DATAC_dias_no_mes(2, 1900), 29);
  const DATAC first = date(1, 1, 1, 1980);
  EXPECT_EQ(DATAC_vuliano(&first), 1);
  EXPECT_EQ(DATAC_dia_da_semana(&first), 3);
  // The literal is split so that the a does not become part of the hex escape.
  EXPECT_STREQ(_DATAC_txt_semana[3],
               "Ter\xE7"
               "a-feira");
  for (int format : {0, 1}) {
    SCOPED_TRACE(format);
    DateFormat f(format);
    DATAC q = date(format, 31, 12, 2020);
    DATAC_avanca_dias(&q, 1);
    EXPECT_EQ(dmy(q), (Dmy{1, 1, 2021}));
    q = date(format, 1, 3, 2020);
    DATAC_avanca_dias(&q, -1);
    EXPECT_EQ(dmy(q), (Dmy{29, 2, 2020}));
    q = date(format, 31, 1, 2021);
    DATAC_avanca_meses(&q, 1);
    EXPECT_EQ(dmy(q), (Dmy{1, 3, 2021}));
    q = date(format, 31, 1, 2021);
    DATAC_avanca_meses_dentro(&q, 1);
    EXPECT_EQ(dmy(q), (Dmy{28, 2, 2021}));
    q = date(format, 15, 1, 2021);
    // Thirteen months back from January 2021 crosses two year ends and lands in December 2019.
    DATAC_avanca_meses(&q, -13);
    EXPECT_EQ(dmy(q), (Dmy{15, 12, 2019}));
  }
  {
    DateFormat f(0);
    DATAC q{};
    DATAC_fmt_atod(&q, 0, 0, "311299");
    EXPECT_EQ(raw(q), 311299u);
  }
}

TEST_F(Dates, ReEncoding) {
  // result is 1 when the field was rewritten in the other encoding, and 0 when it already had the
  // requested one or the format is neither 0 nor 1.
  struct Case {
    DATAC from;
    int32_t format;
    int result;
    uint32_t want;
  };
  // Converting can lose information: 31/02/2021 becomes the zero date in format 1, and 1900 keeps
  // only its 00 in format 0, which reads back as 2000.
  const Case cases[] = {
      {date(0, 5, 3, 2021), 1, 1, kBitField | 5 | 3 << 5 | 2021 << 9},
      {date(1, 5, 3, 2021), 0, 1, 50321},
      {date(0, 5, 3, 2021), 0, 0, 50321},
      {date(1, 5, 3, 2021), 1, 0, kBitField | 5 | 3 << 5 | 2021 << 9},
      {date(1, 5, 3, 2021), 2, 0, kBitField | 5 | 3 << 5 | 2021 << 9},
      {date(0, 31, 2, 2021), 1, 1, kBitField},  // no calendar date: the zero date
      {date(0, 0, 0, 0), 1, 1, kBitField},      // the zero date in the other encoding
      {from_raw(kBitField), 0, 1, 0},
      {date(1, 99, 99, 99), 0, 1, 999999},   // 99/99/9999 as DDMMYY
      {date(1, 29, 2, 1900), 0, 1, 290200},  // the century does not survive
  };
  for (const Case& c : cases) {
    DATAC q = c.from;
    EXPECT_EQ(DATAC_converteu_formato(&q, c.format), c.result) << raw(c.from) << " " << c.format;
    EXPECT_EQ(raw(q), c.want) << raw(c.from) << " " << c.format;
  }
}

TEST_F(Dates, ParsingTexts) {
  // four tells whether the text carries a four-digit year, as DDMMAAAA, or a two-digit one.
  struct Case {
    int32_t format, four;
    const char* text;
    uint32_t want;
  };
  // Format 0 stores the number as it comes, but bit 23 must stay clear or the field would read as
  // format 1: 9999999 becomes 1611391. Format 1 checks the calendar and stores the zero date when
  // the check fails.
  const Case cases[] = {
      {0, 0, "050321", 50321},
      {0, 0, "  311299", 311299},  // stored unchecked
      {0, 0, "320121", 320121},
      {0, 0, "9999999", 9999999 & ~kBitField},  // bit 23 cleared
      {2, 0, "050321", 50321},                  // any format but 1 is decimal
      {0, 1, "05032021", 50321},
      {0, 1, "05031941", 50341},
      {0, 1, "31022021", 310221},
      {1, 0, "050321", kBitField | 5 | 3 << 5 | 2021 << 9},
      {1, 0, "010540", kBitField | 1 | 5 << 5 | 2040 << 9},  // pivot 41
      {1, 0, "010541", kBitField | 1 | 5 << 5 | 1941 << 9},
      {1, 0, "310221", kBitField},  // no calendar date
      {1, 1, "01052041", kBitField | 1 | 5 << 5 | 2041 << 9},
      {1, 1, "29021900", kBitField | 29 | 2 << 5 | 1900 << 9},
      {1, 1, "99999999", kBitField},  // 99/99/9999 is not "all 99"
      {1, 0, "999999", kBitField},    // 99/99/1999 neither
      {1, 0, "", kBitField},
      {0, 0, nullptr, 0},
  };
  for (const Case& c : cases) {
    // A start value unlike the expected ones shows a field that was left untouched.
    DATAC q = from_raw(0x123456);
    DATAC_fmt_atod(&q, c.format, c.four, c.text);
    EXPECT_EQ(raw(q), c.want) << (c.text ? c.text : "null") << " " << c.format << " " << c.four;
  }
  DateFormat f(1);
  DATAC q{};
  DATAC_atod(&q, "050321");
  EXPECT_EQ(dmy(q), (Dmy{5, 3, 2021}));
  // 2051 lies beyond the decimal pivot, so this year survives only because the current format is
  // 1.
  DATAC_atod_DDMMAAAA(&q, "05032051");
  EXPECT_EQ(dmy(q), (Dmy{5, 3, 2051}));
}

TEST_F(Dates, ComparisonAcrossEncodings) {
  struct Case {
    DATAC a, b;
    int want;
  };
  // Fields are ordered by the date they stand for and not by their bytes, so the two encodings mix
  // freely. Both zero dates are equal and come before real dates.
  const Case cases[] = {
      {date(0, 31, 12, 99), date(1, 1, 1, 2000), -1},
      {date(0, 1, 1, 2000), date(1, 1, 1, 2000), 0},
      {date(0, 2, 1, 2000), date(1, 1, 1, 2000), 1},
      {date(0, 1, 2, 2000), date(1, 31, 1, 2000), 1},
      {date(1, 5, 3, 1941), date(0, 5, 3, 41), 0},
      {date(1, 5, 3, 2041), date(0, 5, 3, 41), 1},  // decimal 41 is 1941
      {date(0, 0, 0, 0), from_raw(kBitField), 0},   // the two zero dates
      {date(0, 0, 0, 0), date(1, 1, 1, 1980), -1},
      {date(1, 22, 22, 22), date(1, 31, 12, 2222), 1},  // month 22 after December
      {date(1, 99, 99, 99), date(1, 88, 88, 88), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DATAC_compara(&c.a, &c.b), c.want) << raw(c.a) << " " << raw(c.b);
    // The swapped call must give the opposite sign, and igual must agree with a result of 0.
    EXPECT_EQ(DATAC_compara(&c.b, &c.a), -c.want) << raw(c.a) << " " << raw(c.b);
    EXPECT_EQ(DATAC_igual(&c.a, &c.b), c.want == 0 ? 1 : 0);
  }
}

TEST_F(Dates, FieldsAndChecks) {
  // ulong is the date as a DDMMYY number whichever encoding the field has, so the century is lost:
  // 44/44/4444 gives 444444.
  struct Case {
    DATAC q;
    Dmy want;
    uint32_t ulong;
    int valid, nonzero;
  };
  // A decimal field with day 00 reads its year as 0, but the number keeps it: 321 reads as 0/3/0
  // and still gives 321.
  const Case cases[] = {
      {date(0, 5, 3, 2021), {5, 3, 2021}, 50321, 1, 1},
      {date(1, 5, 3, 2021), {5, 3, 2021}, 50321, 1, 1},
      {date(0, 31, 12, 99), {31, 12, 1999}, 311299, 1, 1},
      {date(0, 0, 0, 0), {0, 0, 0}, 0, 0, 0},
      {from_raw(kBitField), {0, 0, 0}, 0, 0, 0},
      {from_raw(321), {0, 3, 0}, 321, 0, 1},            // day 00: year 0
      {from_raw(320121), {32, 1, 2021}, 320121, 0, 1},  // day 32
      {from_raw(11321), {1, 13, 2021}, 11321, 0, 1},    // month 13
      {from_raw(290221), {29, 2, 2021}, 290221, 0, 1},
      {from_raw(290220), {29, 2, 2020}, 290220, 1, 1},
      {date(1, 44, 44, 44), {44, 44, 4444}, 444444, 0, 1},
      {date(1, 11, 11, 11), {11, 11, 11}, 111111, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(raw(c.q));
    EXPECT_EQ(dmy(c.q), c.want);
    EXPECT_EQ(DATAC_ano(&c.q), c.want.y % 100);
    EXPECT_EQ(DATAC_ulong(&c.q), c.ulong);
    EXPECT_EQ(DATAC_ddmmaa_igual(&c.q, c.ulong), 1);
    EXPECT_EQ(DATAC_ddmmaa_igual(&c.q, c.ulong + 1), 0);
    EXPECT_EQ(DATAC_valida(&c.q), c.valid);
    EXPECT_EQ(DATAC_nao_zero(&c.q), c.nonzero);
  }
  // A month outside 1-12 has 0 days, which makes the result usable as a check of the month.
  EXPECT_EQ(DATAC_dias_no_mes(0, 2021), 0);
  EXPECT_EQ(DATAC_dias_no_mes(13, 2021), 0);
  EXPECT_EQ(DATAC_dias_no_mes(-1, 2021), 0);
  EXPECT_EQ(DATAC_dias_no_mes(2, 2021), 28);
  EXPECT_EQ(DATAC_dias_no_mes(2, 2024), 29);
  EXPECT_EQ(DATAC_dias_no_mes(12, 2021), 31);
}

// Every date that is no calendar date ends every call, changes nothing
// where it has no month to walk by, and sorts the repeated-digit dates at
// the end of their year.
TEST_F(Dates, DatesThatAreNoCalendarDates) {
  // Zero dates, days or months out of range, a 31 February, and the largest value without bit 23:
  // 8388607, which splits into day 838, month 86, year 07.
  std::vector<DATAC> table = {date(0, 0, 0, 0),  from_raw(kBitField), from_raw(320121),
                              from_raw(11321),   from_raw(991341),    from_raw(310221),
                              from_raw(0x7FFFFF)};
  // Starts at 2 because 11/11/11 is a calendar date in both encodings.
  for (int g = 2; g <= 9; ++g) {
    table.push_back(date(1, 11 * g, 11 * g, 11 * g));
    table.push_back(date(0, 11 * g, 11 * g, 11 * g));
  }
  // Bit 21 with values other than the digits 2 to 9, set directly in the raw field.
  for (int g : {0, 10, 31}) table.push_back(from_raw(kBitField | 1u << 21 | unsigned(g)));
  const DATAC ref = date(1, 15, 6, 2021);
  for (int format : {0, 1}) {
    DateFormat f(format);
    for (const DATAC& q0 : table) {
      SCOPED_TRACE(::testing::Message() << "format " << format << " raw " << raw(q0));
      const Dmy d = dmy(q0);
      EXPECT_EQ(DATAC_valida(&q0), 0);
      const int32_t n = DATAC_vuliano(&q0);
      // The two day counts are compared only from 1980 on, the year the second call is told to
      // count from.
      if (d.y >= 1980) {
        EXPECT_EQ(DATAC_vuliano_desde(&q0, 1980), n);
      }
      const int wd = DATAC_dia_da_semana(&q0);
      EXPECT_TRUE(wd >= 0 && wd <= 6);
      // Day 1 was a Tuesday, which is 3, hence the + 2. The weekday must follow the day number
      // even for dates that do not exist.
      EXPECT_EQ(wd, (n + 2) % 7);
      // A month above 12 counts as December: such dates sort at the end of
      // their year.
      if (d.m > 12 && d.y >= 1980) {
        // The day number of 1 December plus the days after it: 22/22/2222 gets the number of 22
        // December 2222.
        EXPECT_EQ(n, CLOCKLIB_vuliano(1, 12, d.y) + d.d - 1);
      }
      // Only the month decides this. 32 January is no calendar date either, but its month lets the
      // arithmetic start.
      const bool walkable = d.m >= 1 && d.m <= 12;
      // Both ends of int32_t are included. The lowest is written as a subtraction because
      // 2147483648 does not fit an int.
      for (int k : {1, -1, 400, -400, 2147483647, -2147483647 - 1}) {
        DATAC q = q0;
        DATAC_avanca_dias(&q, k);
        if (!walkable) {
          EXPECT_EQ(raw(q), raw(q0)) << k;
        }
        q = q0;
        DATAC_avanca_meses(&q, k);
        if (!walkable) {
          EXPECT_EQ(raw(q), raw(q0)) << k;
        }
        q = q0;
        DATAC_avanca_meses_dentro(&q, k);
        if (!walkable) {
          EXPECT_EQ(raw(q), raw(q0)) << k;
        }
      }
      // The results of these calls are not compared with anything; the point is that they return
      // for such dates.
      DATAC q{};
      DATAC_proximo_ddmm(&q, &q0, 2902);
      DATAC_ultimo_ddmm(&q, &q0, 3102);
      // Dividing by 100 drops the year and leaves DDMM: 320121 gives 3201.
      DATAC_proximo_ddmm(&q, &ref, DATAC_ulong(&q0) / 100);
      DATAC_para_time_t(&q0);
      char buf[16];
      DATAC_edita4(buf, &q0);
      DATAC_dtoa_DDMMAAAA(buf, &q0);
    }
  }
}

// Days past the end of a valid month move by the day arithmetic: 32 January
// is 1 February.
TEST_F(Dates, DaysOutOfRangeInAValidMonth) {
  DateFormat f(1);
  struct Case {
    uint32_t from;
    int days;
    Dmy want;
  };
  // 32 January counts as 1 February, so one day on is the 2nd and one day back is 31 January. 31
  // February 2021 counts as 3 March. 99 January is 9 April, as 99 - 31 - 28 - 31 is 9, and one day
  // more is the 10th.
  const Case cases[] = {
      {320121, 0, {0, 0, 0}},  // written again in the current format: no calendar date
      {320121, 1, {2, 2, 2021}},  {320121, -1, {31, 1, 2021}}, {310221, 1, {4, 3, 2021}},
      {310221, -1, {2, 3, 2021}}, {990121, 1, {10, 4, 2021}},
  };
  for (const Case& c : cases) {
    // The field comes in as decimal while the current format is 1, so the move also changes its
    // encoding.
    DATAC q = from_raw(c.from);
    DATAC_avanca_dias(&q, c.days);
    EXPECT_EQ(dmy(q), c.want) << c.from << " " << c.days;
  }
  DATAC q = from_raw(320121);
  // February has no day 32, so the rule for a missing day applies: on to 1 March here, back to 28
  // February in the call below.
  DATAC_avanca_meses(&q, 1);
  EXPECT_EQ(dmy(q), (Dmy{1, 3, 2021}));
  q = from_raw(320121);
  DATAC_avanca_meses_dentro(&q, 1);
  EXPECT_EQ(dmy(q), (Dmy{28, 2, 2021}));
}

TEST_F(Dates, DayNumbersFromOtherBases) {
  DateFormat f(1);
  struct Case {
    Dmy d;
    int32_t base, n;
  };
  // 1 January of the base year is day 1. For 1 March 2004 from 2000, four years make 1461 days,
  // January and February 60 more, and the day itself brings it to 1522.
  const Case cases[] = {
      {{1, 1, 2000}, 2000, 1},    {{31, 12, 2000}, 2000, 366}, {{1, 1, 2001}, 2000, 367},
      {{1, 3, 2004}, 2000, 1522}, {{1, 1, 1999}, 2000, 0},     {{1, 1, 2024}, 2024, 1},
  };
  for (const Case& c : cases) {
    const DATAC q = date(1, c.d.d, c.d.m, c.d.y);
    EXPECT_EQ(DATAC_vuliano_desde(&q, c.base), c.n) << c.d;
    // A date before the base year gives 0, which does not lead back to that date, so the return
    // trip is tried only from 1 up.
    if (c.n >= 1) {
      DATAC back{};
      DATAC_de_vuliano_desde(&back, c.n, c.base);
      EXPECT_EQ(dmy(back), c.d);
    }
  }
  // Day numbers below 1 are days of January of the base year.
  DATAC q{};
  DATAC_de_vuliano_desde(&q, 0, 2000);
  EXPECT_EQ(raw(q), kBitField);  // day 0: no calendar date in format 1
  {
    // Nested inside the format 1 object, so format 1 is back in force after the brace. Decimal
    // fields are stored unchecked, which is why day 0 stays visible here.
    DateFormat dec(0);
    DATAC_de_vuliano(&q, 0);
    EXPECT_EQ(raw(q), 180u);  // 00/01/80
  }
  // The largest day number ends at once.
  DATAC_de_vuliano(&q, 2147483647);
  EXPECT_EQ(DATAC_valida(&q), 1);
}

// next and last are return values: 1 and -1 for a date after or before ref, 0 when ref itself
// falls on the day. ddmm is a plain number, so 101 is 1 January and 2902 is 29 February.
struct Anniversary {
  int32_t format;
  DATAC ref;
  int32_t ddmm;
  int next;
  uint32_t next_raw;
  int last;
  uint32_t last_raw;
};

// Builds the expected raw value independently of the library and checks nothing, so the arguments
// have to be real dates.
uint32_t bits(int d, int m, int y) {
  return kBitField | unsigned(d) | unsigned(m) << 5 | unsigned(y) << 9;
}

TEST_F(Dates, Anniversaries) {
  // Format 1 looks on for a year that has the day, so 2902 from March 2021 gives 2024 and 2020.
  // Format 0 takes the nearest year unchecked and gives 29/02/22 and 29/02/21. If no year has the
  // day, format 1 stores the zero date, yet the return values are still 1 and -1.
  const Anniversary cases[] = {
      // 29 February: the next leap year, the last one (not the zero date).
      {1, date(1, 1, 3, 2021), 2902, 1, bits(29, 2, 2024), -1, bits(29, 2, 2020)},
      {1, date(1, 29, 2, 2024), 2902, 0, bits(29, 2, 2024), 0, bits(29, 2, 2024)},
      {1, date(1, 28, 2, 2024), 2902, 1, bits(29, 2, 2024), -1, bits(29, 2, 2020)},
      {1, date(1, 1, 3, 2024), 2902, 1, bits(29, 2, 2028), -1, bits(29, 2, 2024)},
      {0, date(0, 1, 3, 2021), 2902, 1, 290222, -1, 290221},
      {0, date(0, 29, 2, 2024), 2902, 0, 290224, 0, 290224},
      // 31 February: no year has it in format 1.
      {1, date(1, 1, 3, 2021), 3102, 1, kBitField, -1, kBitField},
      {0, date(0, 1, 3, 2021), 3102, 1, 310222, -1, 310221},
      // 22/22: only the repeated-digit year 22 would have it.
      {1, date(1, 1, 3, 2021), 2222, 1, kBitField, -1, kBitField},
      {0, date(0, 1, 3, 2021), 2222, 1, 222221, -1, 222220},
      // 1 January.
      {1, date(1, 1, 3, 2021), 101, 1, bits(1, 1, 2022), -1, bits(1, 1, 2021)},
      {1, date(1, 1, 1, 2021), 101, 0, bits(1, 1, 2021), 0, bits(1, 1, 2021)},
      {1, date(1, 31, 12, 2020), 101, 1, bits(1, 1, 2021), -1, bits(1, 1, 2020)},
      {0, date(0, 1, 3, 2021), 101, 1, 10122, -1, 10121},
      {0, date(0, 1, 1, 2021), 101, 0, 10121, 0, 10121},
      // Day and month 0.
      {0, date(0, 1, 3, 2021), 0, 1, 0, -1, 21},  // 00/00/21: day 0 reads as year 0
      {1, date(1, 1, 3, 2021), 0, 1, kBitField, -1, kBitField},
  };
  for (const Anniversary& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "format " << c.format << " ref " << raw(c.ref) << " ddmm " << c.ddmm);
    DateFormat f(c.format);
    // The same filler goes in before both calls, so a call that left its output alone would fail.
    DATAC q = from_raw(0x123456);
    EXPECT_EQ(DATAC_proximo_ddmm(&q, &c.ref, c.ddmm), c.next);
    EXPECT_EQ(raw(q), c.next_raw);
    q = from_raw(0x123456);
    EXPECT_EQ(DATAC_ultimo_ddmm(&q, &c.ref, c.ddmm), c.last);
    EXPECT_EQ(raw(q), c.last_raw);
  }
}

TEST_F(Dates, NullFields) {
  // With a null field the numeric getters give 0, the time_t conversion gives -1 and the calls
  // that return their field give null.
  EXPECT_EQ(DATAC_monta(nullptr, 1, 1, 2000), nullptr);
  DATAC_fmt_atod(nullptr, 0, 0, "010100");
  EXPECT_EQ(DATAC_converteu_formato(nullptr, 1), 0);
  EXPECT_EQ(DATAC_dia(nullptr), 0);
  EXPECT_EQ(DATAC_valida(nullptr), 0);
  EXPECT_EQ(DATAC_nao_zero(nullptr), 0);
  EXPECT_EQ(DATAC_vuliano(nullptr), 0);
  EXPECT_EQ(DATAC_para_time_t(nullptr), -1);
  EXPECT_EQ(DATAC_avanca_dias(nullptr, 1), nullptr);
  DATAC q{};
  // A missing reference or output still gives 1 for the next and -1 for the last, so these return
  // values alone do not prove that a date was stored.
  EXPECT_EQ(DATAC_proximo_ddmm(&q, nullptr, 101), 1);
  EXPECT_EQ(DATAC_ultimo_ddmm(nullptr, &q, 101), -1);
  EXPECT_EQ(DATAC_edita(nullptr, &q), nullptr);
  // The buffer starts with text so that the empty result must have been written by the call.
  char buf[16] = "x";
  EXPECT_STREQ(DATAC_edita(buf, nullptr), "");
}

}  // namespace
