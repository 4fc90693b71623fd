#include <gtest/gtest.h>

#include <chrono>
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
             std::chrono::steady_clock::now().time_since_epoch()).count();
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
      0, 946684800,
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

TEST(UtcTime, Table) {
  struct Case { int64_t s; t::Tm9 want; };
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
