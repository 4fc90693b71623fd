#include <gtest/gtest.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "helpers.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace t = vorn::plat::time;
using vorn::plat::test::EnvVar;

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(VirtualClock, SleepAdvancesBothClocksAtOnce) {
  vorn::plat::testing::VirtualClock clock(1'600'000'000'000'000, 5'000'000);
  ASSERT_TRUE(vorn::plat::testing::virtual_clock_active());
  const int64_t w0 = t::wall_us(), m0 = t::mono_ms(), l0 = t::since_load_ms();
  EXPECT_EQ(w0, 1'600'000'000'000'000);
  EXPECT_EQ(m0, 5'000'000);
  const int64_t real0 = steady_ms();
  t::sleep_ms(5000);
  EXPECT_LT(steady_ms() - real0, 1000);
  EXPECT_EQ(t::wall_us(), w0 + 5'000'000'000 / 1000);
  EXPECT_EQ(t::mono_ms(), m0 + 5000);
  EXPECT_EQ(t::since_load_ms(), l0 + 5000);
  // The wall clock set back an hour: monotonic time stays where it was.
  vorn::plat::testing::set_wall_us(w0 - 3'600'000'000);
  EXPECT_EQ(t::wall_us(), w0 - 3'600'000'000);
  EXPECT_EQ(t::mono_ms(), m0 + 5000);
  vorn::plat::testing::advance_ms(250);
  EXPECT_EQ(t::mono_ms(), m0 + 5250);
  EXPECT_EQ(t::wall_us(), w0 - 3'600'000'000 + 250'000);
  t::sleep_ms(-5);  // a negative delay is none
  EXPECT_EQ(t::mono_ms(), m0 + 5250);
}

TEST(VirtualClock, RealClockBackAfterTheGuard) {
  { vorn::plat::testing::VirtualClock clock(0, 0); }
  EXPECT_FALSE(vorn::plat::testing::virtual_clock_active());
  const int64_t now_s = t::wall_us() / 1'000'000;
  EXPECT_GT(now_s, 1'700'000'000);  // after 2023: the real clock
  EXPECT_GE(t::since_load_ms(), 0);
  EXPECT_GE(t::uptime_ms(), t::since_load_ms());
}

TEST(RealClock, SleepLastsAtLeastItsTime) {
  const int64_t m0 = t::mono_ms();
  const int64_t s0 = steady_ms();
  t::sleep_ms(50);
  EXPECT_GE(t::mono_ms() - m0, 50);
  EXPECT_GE(steady_ms() - s0, 50);
  EXPECT_LT(t::mono_ms() - m0, 2000);
}

// coreutils date for one instant under the current TZ:
// year month day hour minute second weekday day-of-year offset
std::string date_fields(int64_t s) {
  const std::string cmd = "date -d @" + std::to_string(s) + " '+%Y %m %d %H %M %S %w %j %z'";
  return vorn::testing::command_output(cmd);
}

TEST(LocalTime, AgreesWithDateInSaoPaulo) {
  EnvVar tz("TZ", "America/Sao_Paulo");
  // Around the start (2018-11-04 03:00 UTC) and end (2019-02-17 02:00 UTC) of
  // the last daylight-saving period, a November 2019 day without one, and 2038.
  const int64_t instants[] = {
      1541300399, 1541300400, 1541303999, 1541304000,  // 2018-11-04 02:59:59Z ...
      1550368799, 1550368800, 1550372400,              // 2019-02-17 01:59:59Z ...
      1572750000,                                      // 2019-11-03 03:00Z
      2147483647, 2147483648, 2153000000,              // 2038
      0,          946684800,
  };
  for (int64_t s : instants) {
    t::Tm9 tm{};
    ASSERT_TRUE(t::to_local(s, &tm));
    std::istringstream ref(date_fields(s));
    int year, mon, mday, hour, min, sec, wday, yday;
    std::string offset;
    ASSERT_TRUE(ref >> year >> mon >> mday >> hour >> min >> sec >> wday >> yday >> offset) << s;
    EXPECT_EQ(tm.year + 1900, year) << s;
    EXPECT_EQ(tm.mon + 1, mon) << s;
    EXPECT_EQ(tm.mday, mday) << s;
    EXPECT_EQ(tm.hour, hour) << s;
    EXPECT_EQ(tm.min, min) << s;
    EXPECT_EQ(tm.sec, sec) << s;
    EXPECT_EQ(tm.wday, wday) << s;
    EXPECT_EQ(tm.yday + 1, yday) << s;
    EXPECT_EQ(tm.isdst, offset == "-0200" ? 1 : 0) << s << " " << offset;
  }
  // The DST jump itself: 00:00 local does not exist on 2018-11-04.
  t::Tm9 before{}, after{};
  ASSERT_TRUE(t::to_local(1541300399, &before));
  ASSERT_TRUE(t::to_local(1541300400, &after));
  EXPECT_EQ(before.hour, 23);
  EXPECT_EQ(after.hour, 1);
  EXPECT_EQ(after.isdst, 1);
}

TEST(LocalTime, FollowsAChangedTz) {
  t::Tm9 tm{};
  {
    EnvVar tz("TZ", "UTC");
    ASSERT_TRUE(t::to_local(0, &tm));
    EXPECT_EQ(tm.hour, 0);
  }
  EnvVar tz("TZ", "America/Sao_Paulo");
  ASSERT_TRUE(t::to_local(0, &tm));
  EXPECT_EQ(tm.hour, 21);
  EXPECT_EQ(tm.year, 69);
}

// from_local against the C library's own mktime, in two zones, with fields
// out of range and the three daylight-saving requests.
TEST(LocalTime, FromLocalAgreesWithMktime) {
  const t::Tm9 cases[] = {
      {0, 0, 12, 5, 2, 121, 0, 0, 0},  // 2021-03-05 12:00 standard time
      {0, 0, 12, 5, 2, 121, 0, 0, -1},    {0, 0, 12, 1, 6, 121, 0, 0, 0},  // July: summer in Berlin
      {0, 0, 12, 1, 6, 121, 0, 0, 1},     {0, 0, 12, 1, 6, 121, 0, 0, -1},
      {30, 15, 0, 4, 10, 118, 0, 0, -1},  // 2018-11-04 00:15: no such time in Sao Paulo
      {0, 0, 12, 15, 0, 119, 0, 0, -1},   // Sao Paulo summer of 2019
      {0, 0, 25, 31, 1, 121, 0, 0, -1},   // 31 February 25:00
      {61, 61, 23, 31, 11, 199, 0, 0, 0}, {0, 0, 12, 1, 0, 50, 0, 0, 0},    // 1950: before 1970
      {0, 0, 0, 1, 0, 70, 0, 0, 0},       {7, 14, 3, 19, 0, 138, 0, 0, 0},  // past 2038
  };
  for (const char* zone : {"America/Sao_Paulo", "Europe/Berlin"}) {
    EnvVar tz("TZ", zone);
    for (const t::Tm9& c : cases) {
      struct tm ref {};
      ref.tm_sec = c.sec;
      ref.tm_min = c.min;
      ref.tm_hour = c.hour;
      ref.tm_mday = c.mday;
      ref.tm_mon = c.mon;
      ref.tm_year = c.year;
      ref.tm_isdst = c.isdst;
      const int64_t want = mktime(&ref);
      EXPECT_EQ(t::from_local(c), want) << zone << " " << c.year << "-" << c.mon << "-" << c.mday
                                        << " " << c.hour << ":" << c.min << " dst " << c.isdst;
      // A plain local time comes back from to_local.
      if (c.isdst == -1 && c.hour < 24 && c.min < 60 && c.mday <= 28) {
        t::Tm9 back{};
        ASSERT_TRUE(t::to_local(want, &back));
        EXPECT_EQ(back.mday, ref.tm_mday);
        EXPECT_EQ(back.hour, ref.tm_hour);
      }
    }
  }
  // Standard time of a Berlin summer day is an hour before its summer time.
  EnvVar tz("TZ", "Europe/Berlin");
  const t::Tm9 standard{0, 0, 12, 1, 6, 121, 0, 0, 0}, summer{0, 0, 12, 1, 6, 121, 0, 0, 1};
  EXPECT_EQ(t::from_local(standard) - t::from_local(summer), 3600);
  // A year past what the conversion can give.
  EXPECT_EQ(t::from_local(t::Tm9{0, 0, 0, 1, 12, INT32_MAX, 0, 0, 0}), -1);
}

// The setter under the virtual clock: the virtual wall time moves to the
// local time asked, monotonic time stays, and the refusal seam holds.
TEST(LocalTime, SetLocalMovesOnlyTheVirtualWallClock) {
  vorn::plat::testing::VirtualClock clock(1'600'000'000'000'000, 7'000'000);
  ASSERT_TRUE(vorn::plat::testing::virtual_clock_active());
  EnvVar tz("TZ", "America/Sao_Paulo");
  const t::Tm9 noon{0, 30, 12, 5, 2, 121, 0, 0, -1};  // 2021-03-05 12:30 -0300
  EXPECT_EQ(t::set_local(noon), 0);
  EXPECT_EQ(t::wall_us(), int64_t{1614958200} * 1'000'000);
  EXPECT_EQ(t::mono_ms(), 7'000'000);
  t::Tm9 now{};
  ASSERT_TRUE(t::to_local(t::wall_us() / 1'000'000, &now));
  EXPECT_EQ(now.hour, 12);
  EXPECT_EQ(now.min, 30);

  vorn::plat::testing::refuse_clock_setting(true);
  EXPECT_EQ(t::set_local(t::Tm9{0, 0, 8, 1, 0, 125, 0, 0, -1}), EPERM);
  EXPECT_EQ(t::wall_us(), int64_t{1614958200} * 1'000'000);
  vorn::plat::testing::refuse_clock_setting(false);

  EXPECT_EQ(t::set_local(t::Tm9{0, 0, 0, 1, 12, INT32_MAX, 0, 0, 0}), EOVERFLOW);
  // A time the conversion gives but the microsecond clock cannot hold.
  EXPECT_EQ(t::set_local(t::Tm9{0, 0, 0, 1, 0, INT32_MAX, 0, 0, 0}), EOVERFLOW);
  EXPECT_EQ(t::wall_us(), int64_t{1614958200} * 1'000'000);
  EXPECT_EQ(t::mono_ms(), 7'000'000);
}

TEST(UtcTime, Table) {
  struct Case {
    int64_t s;
    t::Tm9 want;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 1, 0, 70, 4, 0, 0}},
      {951782400, {0, 0, 0, 29, 1, 100, 2, 59, 0}},  // 2000-02-29
      {2147483647, {7, 14, 3, 19, 0, 138, 2, 18, 0}},
      {4102444799, {59, 59, 23, 31, 11, 199, 4, 364, 0}},  // 2099-12-31
  };
  for (const auto& c : cases) {
    t::Tm9 tm{};
    ASSERT_TRUE(t::to_utc(c.s, &tm));
    EXPECT_EQ(0, std::memcmp(&tm, &c.want, sizeof tm)) << c.s;
  }
  EXPECT_FALSE(t::to_utc(0, nullptr));
  EXPECT_FALSE(t::to_local(0, nullptr));
}

}  // namespace
