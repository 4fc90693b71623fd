// The period dates against coreutils date in UTC and in
// America/Sao_Paulo, and the shapes that are not dates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "vorn/paf.hpp"
#include "vorn/testing/support.hpp"

namespace {

// Seconds since 1970 of a local time under a zone, by coreutils date.
int64_t date_s(const char* tz, const std::string& when) {
  const std::string out =
      vorn::testing::command_output(std::string("TZ=") + tz + " date -d '" + when + "' +%s");
  return std::strtoll(out.c_str(), nullptr, 10);
}

class Zone : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", GetParam(), 1);
    ::tzset();
  }
  void TearDown() override {
    if (had_) ::setenv("TZ", old_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST_P(Zone, DatesAreLocalMidnightsInStandardTime) {
  const char* tz = GetParam();
  const bool sao_paulo = std::string(tz) != "UTC";
  struct Row {
    const char* text;
    const char* when;  // for date -d
    bool summer;       // summer time in force at that midnight in Sao Paulo
  };
  const Row rows[] = {
      {"01/02/21", "1921-02-01 00:00", false},   {"01/02/20", "2020-02-01 00:00", false},
      {"010221", "1921-02-01 00:00", false},     {"010200", "2000-02-01 00:00", true},
      {"01022021", "2021-02-01 00:00", false},   {"01/02/2021", "2021-02-01 00:00", false},
      {"31/12/2019", "2019-12-31 00:00", false}, {"29/02/2024", "2024-02-29 00:00", false},
      {"31/12/1969", "1969-12-31 00:00", false}, {"13/12/1901", "1901-12-13 00:00", false},
      {"31/02/2021", "2021-03-03 00:00", false},  // carried over, as the run-time does
      {"00/01/2020", "2019-12-31 00:00", false}, {"15/01/2018", "2018-01-15 00:00", true},
  };
  for (const Row& r : rows) {
    const auto t = Paf::converte_data(r.text);
    ASSERT_TRUE(t.has_value()) << r.text;
    // Under summer time the standard-time midnight is 01:00 on the clock.
    const std::string when = std::string(r.when) + (sao_paulo && r.summer ? " -0300" : "");
    EXPECT_EQ(*t, date_s(tz, when)) << r.text << " in " << tz;
    if (sao_paulo && r.summer) {
      EXPECT_EQ(*t, date_s(tz, std::string(r.when, 10) + " 01:00"));
    }
  }
}

TEST_P(Zone, OtherShapesAreNotDates) {
  for (const char* text : {"1/2/2021", "01-02-2021", "01/02/2021x", "0102202100", "", "0102",
                           "01/0220", "01/02/021", "01/02-2021", "0102/2021", "01/02/20211",
                           "ab/cd/efgh", "01 02 2021", "0102202", "01/02/2", "+1022021"}) {
    EXPECT_FALSE(Paf::converte_data(text).has_value()) << text;
  }
  EXPECT_FALSE(Paf::converte_data(nullptr).has_value());
}

// A real date whose midnight is the epoch itself is a date.
TEST(Dates, TheEpochIsADate) {
  const char* old = std::getenv("TZ");
  const std::string kept = old ? old : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const auto t = Paf::converte_data("01/01/1970");
  if (old) ::setenv("TZ", kept.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(*t, 0);
}

INSTANTIATE_TEST_SUITE_P(Zones, Zone, ::testing::Values("UTC", "America/Sao_Paulo"),
                         [](const auto& info) {
                           return std::string(info.param[0] == 'U' ? "Utc" : "SaoPaulo");
                         });

}  // namespace
