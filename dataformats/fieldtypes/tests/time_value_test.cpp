// Dates to and from C time values against coreutils date, in two zones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dates_common.hpp"
#include "vorn/fieldtypes.h"
#include "vorn/testing/support.hpp"

namespace {

using namespace fieldtypes_test;

// Each case sets its zone; the platform's conversions read TZ again.
class TimeValues : public vorn::testing::TempWorkDir {
 protected:
  void TearDown() override {
    unsetenv("TZ");
    TempWorkDir::TearDown();
  }
};

struct Day {
  int d, m, y;
};

// 12:00 standard time of the day, as GNU date reads it.
int64_t date_noon(const char* zone, const Day& day, const char* offset) {
  char cmd[160];
  std::snprintf(cmd, sizeof cmd, "TZ=%s date -d '%04d-%02d-%02d 12:00 %s' +%%s", zone, day.y, day.m,
                day.d, offset);
  const auto r = vorn::testing::run_command(cmd);
  EXPECT_EQ(r.status, 0) << cmd;
  return std::stoll(r.out);
}

void check_zone(const char* zone, const char* standard_offset) {
  setenv("TZ", zone, 1);
  const Day days[] = {
      {1, 1, 1980},  {29, 2, 2000}, {4, 11, 2018},  {15, 1, 2019},  {17, 2, 2019},
      {31, 3, 2019}, {1, 7, 2021},  {31, 10, 2021}, {25, 12, 2021}, {29, 2, 2024},
      {19, 1, 2038}, {20, 1, 2038}, {31, 12, 2040}, {1, 6, 1950},   {31, 12, 2099},
  };
  for (int format : {0, 1}) {
    DateFormat f(format);
    for (const Day& day : days) {
      if (format == 0 && (day.y < 1941 || day.y > 2040)) continue;
      SCOPED_TRACE(::testing::Message()
                   << zone << " " << day.d << "/" << day.m << "/" << day.y << " format " << format);
      DATAC q{};
      DATAC_monta(&q, day.d, day.m, day.y);
      const int64_t t = DATAC_para_time_t(&q);
      EXPECT_EQ(t, date_noon(zone, day, standard_offset));
      DATAC back{};
      EXPECT_EQ(DATAC_de_time_t(&back, t), &back);
      EXPECT_EQ(raw(back), raw(q));
    }
  }
}

TEST_F(TimeValues, SaoPaulo) { check_zone("America/Sao_Paulo", "-0300"); }

// Summer dates too are noon of standard time, +0100.
TEST_F(TimeValues, Berlin) { check_zone("Europe/Berlin", "+0100"); }

TEST_F(TimeValues, FromTimeValuesOfTheWholeDay) {
  setenv("TZ", "America/Sao_Paulo", 1);
  DateFormat f(1);
  // 2021-03-05 00:00 and 23:59:59 local (-0300), and the instants around them.
  const struct {
    int64_t t;
    Dmy want;
  } cases[] = {
      {1614913200, {5, 3, 2021}}, {1614913199, {4, 3, 2021}}, {1614999599, {5, 3, 2021}},
      {1614999600, {6, 3, 2021}}, {0, {31, 12, 1969}},
  };
  for (const auto& c : cases) {
    DATAC q{};
    DATAC_de_time_t(&q, c.t);
    EXPECT_EQ(dmy(q), c.want) << c.t;
  }
  // A value the C library cannot convert leaves the field.
  DATAC q = from_raw(50321);
  DATAC_de_time_t(&q, INT64_MAX);
  EXPECT_EQ(raw(q), 50321u);
}

}  // namespace
