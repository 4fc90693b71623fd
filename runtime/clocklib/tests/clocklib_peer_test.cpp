// clocklib against real peers: coreutils date, the C library and real time.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/clocklib.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::read_file;
using vorn::testing::write_file;

// Runs a shell line (fixed text built by the test) and answers its output lines.
std::vector<std::string> run_lines(const std::string& cmd) {
  // A command that cannot be started gives an empty list, which the callers notice because they
  // assert the number of lines.
  std::vector<std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  // fgets takes at most 511 characters at a time, so a longer output line would come back as
  // several entries; the date formats used here stay far below that.
  while (fgets(buf, sizeof buf, p)) {
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    out.push_back(s);
  }
  // pclose also waits for the shell. A non-zero exit status fails the test but still returns the
  // lines read so far.
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

// Gives each test a work directory for the input files of date and puts the process in Sao Paulo
// time. tzset must follow setenv, because localtime_r is not obliged to look at TZ again by
// itself.
class Peers : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
  }
};

// Writes the first and last day of each month to a file, lets date turn them all into seconds in
// one run, and compares whole days from 1979-12-31, which is day 0 of the count.
TEST_F(Peers, DayCountMatchesDateForEveryMonth1980To2040) {
  using namespace std::chrono;
  struct Day {
    int d, m, y;
  };
  std::vector<Day> days;
  std::string input = "1979-12-31\n";
  for (int y = 1980; y <= 2040; ++y) {
    for (int m = 1; m <= 12; ++m) {
      const unsigned last = unsigned(year_month_day_last(year(y), month_day_last(month(m))).day());
      for (const int d : {1, int(last)}) {
        days.push_back({d, m, y});
        char line[40];
        std::snprintf(line, sizeof line, "%04d-%02d-%02d\n", y, m, d);
        input += line;
      }
    }
  }
  ASSERT_TRUE(write_file(path("dates.txt"), input));
  // In UTC each of these days lasts exactly 86400 seconds, so the division below leaves no
  // remainder. In a zone with daylight saving some days would be an hour short or long.
  const auto lines = run_lines("TZ=UTC date -f '" + path("dates.txt") + "' +%s");
  ASSERT_EQ(lines.size(), days.size() + 1);
  const long long origin = std::stoll(lines[0]);
  for (std::size_t i = 0; i < days.size(); ++i) {
    // For 1980-02-29 both sides give 60: 31 days of January plus 29. 1980-03-01 gives 61, where
    // the leap day is added by the month test in CLOCKLIB_vuliano.
    const long long want = (std::stoll(lines[i + 1]) - origin) / 86400;
    EXPECT_EQ(CLOCKLIB_vuliano(days[i].d, days[i].m, days[i].y), want)
        << days[i].d << "/" << days[i].m << "/" << days[i].y;
  }
}

TEST_F(Peers, ConversionsMatchDateAroundDaylightSavingChanges) {
  // Brazil's last changes: 2018-11-04 00:00 -03 became 01:00 -02, and
  // 2019-02-17 00:00 -02 became 23:00 -03 of the day before.
  const long long changes[] = {1541300400LL, 1550368800LL};
  std::vector<long long> instants;
  // The offsets fall on both sides of each change and of the hour around it. At the 2019 change,
  // -1 and +3599 both read 23:59:59 on 16 February, so the daylight saving flag is what tells them
  // apart.
  for (const long long c : changes)
    for (const long long d : {-3601LL, -1LL, 0LL, 1LL, 3599LL, 3600LL}) instants.push_back(c + d);
  std::string input;
  for (const long long t : instants) input += "@" + std::to_string(t) + "\n";
  ASSERT_TRUE(write_file(path("instants.txt"), input));
  const std::string fmt = " '+%Y %m %d %H %M %S %w %j %z'";
  const auto local = run_lines("TZ=America/Sao_Paulo date -f '" + path("instants.txt") + "'" + fmt);
  const auto utc = run_lines("date -u -f '" + path("instants.txt") + "'" + fmt);
  ASSERT_EQ(local.size(), instants.size());
  ASSERT_EQ(utc.size(), instants.size());

  auto text = [](const CLOCKLIB_tm& t, const char* zone) {
    char buf[64];
    // The record counts years from 1900, and months and days of the year from 0, while date prints
    // them from 1900 + n and from 1; %w and tm_wday both take Sunday as 0.
    std::snprintf(buf, sizeof buf, "%04d %02d %02d %02d %02d %02d %d %03d %s", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday + 1,
                  zone);
    return std::string(buf);
  };
  for (std::size_t i = 0; i < instants.size(); ++i) {
    const int64_t v = instants[i];
    CLOCKLIB_tm l{}, u{};
    ASSERT_NE(CLOCKLIB_localtime(&v, &l), nullptr);
    ASSERT_NE(CLOCKLIB_gmtime(&v, &u), nullptr);
    // The record has no zone offset, so the expected text derives it from tm_isdst. A wrong flag
    // then shows up as a mismatch with the %z of date.
    EXPECT_EQ(text(l, l.tm_isdst ? "-0200" : "-0300"), local[i]) << v;
    EXPECT_EQ(text(u, "+0000"), utc[i]) << v;
  }
}

TEST(RealClock, OneSecondGivesEighteenTicks) {
  // The tick count must follow real time here, since the upper bound is measured with
  // steady_clock.
  vorn::plat::testing::use_real_clock();
  // This reading comes before the first tick reading and the closing one after the second, so the
  // measured span covers the whole interval between the two tick counts.
  const auto start = std::chrono::steady_clock::now();
  const int32_t t0 = CLOCKLIB_ticks();
  vorn::plat::time::sleep_ms(1000);
  const int32_t n = CLOCKLIB_ticks() - t0;
  const int64_t spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
  // A CPU-time clock would give 0 here. On a loaded machine the pause can
  // overrun: the ticks follow the time that really passed.
  EXPECT_GE(n, 17);
  // 1000 ms are 18.2 ticks. Both counts are rounded down, so their difference can be one above the
  // whole ticks of the span: for 1000 ms the limit is 18 + 1 = 19.
  EXPECT_LE(n, spent * 182 / 10000 + 1);
}

// Places guard bytes right behind the caller's record to show that a conversion writes its 36
// bytes and no more.
TEST_F(Peers, CopiesWriteExactlyNineFields) {
  struct Guarded {
    CLOCKLIB_tm tm;
    unsigned char guard[16];
  };
  const int64_t v = 1541300400LL;
  using Conv = CLOCKLIB_tm* (*)(CLOCKLIB_tm*);
  // Captureless lambdas convert to plain function pointers, which brings the conversions that take
  // a value and those that read the current time to one signature.
  const Conv convs[] = {
      [](CLOCKLIB_tm* d) {
        const int64_t x = 1541300400LL;
        return CLOCKLIB_localtime(&x, d);
      },
      [](CLOCKLIB_tm* d) {
        const int64_t x = 1541300400LL;
        return CLOCKLIB_gmtime(&x, d);
      },
      [](CLOCKLIB_tm* d) { return CLOCKLIB_agora_localtime(d); },
      [](CLOCKLIB_tm* d) { return CLOCKLIB_agora_gmtime(d); },
  };
  static_assert(sizeof(CLOCKLIB_tm) == 36);
  for (const Conv c : convs) {
    Guarded g;
    std::memset(&g, 0xA5, sizeof g);
    CLOCKLIB_tm* r = c(&g.tm);
    ASSERT_NE(r, nullptr);
    // The result is the library's own per-thread record, not the destination. The next conversion
    // on this thread overwrites it, so it is compared before the loop goes on.
    EXPECT_NE(r, &g.tm);
    EXPECT_EQ(std::memcmp(r, &g.tm, 36), 0);
    for (const unsigned char b : g.guard) EXPECT_EQ(b, 0xA5);
  }
  // The library's record matches the C library's own conversion.
  const time_t tt = static_cast<time_t>(v);
  // The instant is the first second of daylight saving time, so a conversion that ignored the zone
  // rules would differ in both the hour and the flag.
  struct tm ref {};
  localtime_r(&tt, &ref);
  CLOCKLIB_tm l{};
  CLOCKLIB_localtime(&v, &l);
  EXPECT_EQ(l.tm_hour, ref.tm_hour);
  EXPECT_EQ(l.tm_isdst, ref.tm_isdst);
}

TEST_F(Peers, AsctimeAndCtimeMatchTheCLibrary) {
  struct Case {
    int year, mon, mday, hour, min, sec, wday;
  };
  // The years 9999 and 1000 are the ends of the four-digit range. Weekday 9 and month 12 lie
  // outside their tables, and the reference call must still give a text for them.
  const Case cases[] = {
      {124, 1, 29, 12, 0, 0, 4}, {80, 0, 1, 0, 0, 0, 2}, {8099, 11, 31, 23, 59, 59, 5},
      {-900, 5, 9, 7, 5, 3, 0},  {70, 0, 1, 0, 0, 0, 9}, {124, 12, 1, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    CLOCKLIB_tm t{c.sec, c.min, c.hour, c.mday, c.mon, c.year, c.wday, 0, 0};
    struct tm ref {};
    ref.tm_sec = c.sec;
    ref.tm_min = c.min;
    ref.tm_hour = c.hour;
    ref.tm_mday = c.mday;
    ref.tm_mon = c.mon;
    ref.tm_year = c.year;
    ref.tm_wday = c.wday;
    char want[64] = {};
    ASSERT_NE(asctime_r(&ref, want), nullptr);
    char got[CLOCKLIB_TAM_ASCTIME + 8];
    std::memset(got, 0x5A, sizeof got);
    EXPECT_EQ(CLOCKLIB_asctime(&t, got), got);
    EXPECT_STREQ(got, want);
    // The buffer is 8 bytes longer than the text form, and those bytes must keep their fill.
    for (std::size_t i = CLOCKLIB_TAM_ASCTIME; i < sizeof got; ++i) EXPECT_EQ(got[i], 0x5A);
  }
  // A year above 9999 has no text: the destination gets an empty one.
  CLOCKLIB_tm big{0, 0, 0, 1, 0, 10000 - 1900, 6, 0, 0};
  char got[CLOCKLIB_TAM_ASCTIME + 8];
  std::memset(got, 0x5A, sizeof got);
  EXPECT_EQ(CLOCKLIB_asctime(&big, got), got);
  EXPECT_STREQ(got, "");
  // An empty text writes the terminator alone, so the second byte still holds the fill.
  EXPECT_EQ(got[1], 0x5A);

  for (const int64_t v : {int64_t(0), int64_t(1541300400), int64_t(1709218800)}) {
    const time_t tt = static_cast<time_t>(v);
    char want[64] = {};
    ASSERT_NE(ctime_r(&tt, want), nullptr);
    // Exactly 26 bytes: 24 characters, the line feed and the terminator.
    char buf[CLOCKLIB_TAM_ASCTIME];
    EXPECT_EQ(CLOCKLIB_ctime(&v, buf), buf);
    EXPECT_STREQ(buf, want);
  }
  const int64_t far = 400'000'000'000LL;  // year above 9999
  // The old content shows that an empty text is really written and not just found there.
  char buf[CLOCKLIB_TAM_ASCTIME] = "x";
  EXPECT_STREQ(CLOCKLIB_ctime(&far, buf), "");
}

TEST(MonthsOutsideTheTable, ReadInsideIt) {
  struct Case {
    int d, m, y;
    int32_t want;
  };
  // Comes to 3654: 10 years of 365 days, 3 leap days and day 1. Month 0 gives the same, as both
  // table entries are 0.
  const int32_t jan1990 = CLOCKLIB_vuliano(1, 1, 1990);
  const int32_t dec1992 = CLOCKLIB_vuliano(1, 12, 1992);
  const Case cases[] = {
      {1, 0, 1990, jan1990},   // month 0: no days before it
      {1, -7, 1990, jan1990},  // below 0: as month 0
      {1, 13, 1990, CLOCKLIB_vuliano(1, 12, 1990)},
      {1, 99, 1992, dec1992},        // leap year: still one day after February
      {99, 99, 1992, dec1992 + 98},  // the repeated-digit maximum date
  };
  for (const auto& c : cases) EXPECT_EQ(CLOCKLIB_vuliano(c.d, c.m, c.y), c.want) << c.m;
  // The maximum date of a year sorts after every real day of it.
  EXPECT_GT(CLOCKLIB_vuliano(99, 99, 1992), CLOCKLIB_vuliano(31, 12, 1992));
  // Day 99 of December runs over into March 1993, so the maximum date of 1992 sorts after the
  // first days of 1993; the upper limit is therefore taken from 1994.
  EXPECT_LT(CLOCKLIB_vuliano(99, 99, 1992), CLOCKLIB_vuliano(1, 1, 1994));
  const unsigned char max_record[6] = {0x99, 0x99, 0x99, 0x23, 0x59, 0x59};
  // Year byte 0x99 reads as 99 and becomes 1999 through the pivot; 23:59:59 adds 86399 seconds.
  EXPECT_EQ(CLOCKLIB_calc_momento(max_record), CLOCKLIB_vuliano(99, 99, 1999) * 86400 + 86399);
}

}  // namespace
