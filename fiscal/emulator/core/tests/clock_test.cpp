// The emulated clock: the computer's local time (an hour ahead in summer
// time), 'R', '\' and 'c', and the header line that shows it. Run under
// the virtual clock in São Paulo time.
#include <gtest/gtest.h>

#include <string>

#include "memory_fixture.hpp"

namespace {

class Clock : public MemoryTest {
 protected:
  // The local time of an instant as DDMMCCYYhhmmss, from coreutils' date.
  static std::string date_digits(int64_t t) {
    auto r = vorn::testing::run_command("TZ=America/Sao_Paulo date -d @" + std::to_string(t) +
                                        " +%d%m%Y%H%M%S");
    EXPECT_EQ(r.status, 0);
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }
  void at(int64_t t) { vorn::plat::testing::set_wall_us(t * 1'000'000); }
  // State 1 outside intervention.
  void day_closed() {
    intervention(true);
    ASSERT_EQ(result('2'), 0);
    intervention(false);
  }
};

TEST_F(Clock, ReadClockIsTheLocalTime) {
  const int64_t instants[] = {
      kInstant,
      946695599,   // 1999-12-31 23:59:59 local: century digits 19
      946695600,   // 2000-01-01 00:00:00: year 00 keeps 20
      1516000000,  // January 2018, summer time in the zone (UTC-2)
      1709251199,  // 2024-02-29 20:59:59
      4102455600,  // 2100-01-01 00:00:00 local
  };
  for (int64_t t : instants) {
    at(t);
    const auto a = run('R');
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(a.reply.size(), 8u);
    EXPECT_EQ(hex(a.reply.substr(0, 7)), date_digits(t)) << t;
    EXPECT_EQ(a.reply[7], 0) << t;
  }
}

TEST_F(Clock, SummerTimeMovesTheClockOneHourAhead) {
  EXPECT_EQ(result('\\', "1"), 0);
  EXPECT_TRUE(vorn::testing::file_exists(file(4)));
  auto a = run('R');
  EXPECT_EQ(hex(a.reply.substr(0, 7)), date_digits(kInstant + 3600));
  EXPECT_EQ(a.reply[7], 1);
  EXPECT_EQ(result('\\', "0"), 0);
  EXPECT_FALSE(vorn::testing::file_exists(file(4)));
  a = run('R');
  EXPECT_EQ(hex(a.reply.substr(0, 7)), date_digits(kInstant));
  EXPECT_EQ(a.reply[7], 0);
  EXPECT_EQ(result('\\', "2"), fpemu::kBadArgument);
  EXPECT_EQ(result('\\', ""), fpemu::kBadArgument);
}

TEST_F(Clock, SetClockOutsideIntervention) {
  day_closed();
  struct Case {
    int64_t offset;
    int expected;
  } cases[] = {{240, fpemu::kClockOutsideIntervention},
               {-240, fpemu::kClockOutsideIntervention},
               {300, fpemu::kClockOutsideIntervention},
               {302, fpemu::kNotAllowed},
               {360, fpemu::kNotAllowed},
               {-360, fpemu::kNotAllowed}};
  for (const auto& c : cases)
    EXPECT_EQ(result('c', date_digits(kInstant + c.offset).c_str()), c.expected) << c.offset;
  const char* bad[] = {"1411202319131",
                       "14112023191320x",
                       "3002202412000",
                       "30022024120000",
                       "29022023120000",
                       "14132023120000",
                       "00112023120000",
                       "14112023240000",
                       "14112023126000",
                       "14112023120060",
                       ""};
  for (const char* b : bad) {
    const int r = result('c', b);
    if (std::string(b) == "14112023191320x") {
      EXPECT_EQ(r, fpemu::kClockOutsideIntervention);  // 14 digits taken, the rest ignored
    } else {
      EXPECT_EQ(r, fpemu::kBadArgument) << b;
    }
  }
  EXPECT_EQ(result('c', "29022024120000"), fpemu::kNotAllowed);  // a leap day, far off
}

TEST_F(Clock, SetClockInIntervention) {
  day_closed();
  intervention(true);
  struct Case {
    int64_t offset;
    int expected;
  } cases[] = {{36 * 86400, fpemu::kClockChangeTooLarge},
               {-36 * 86400, fpemu::kClockChangeTooLarge},
               {35 * 86400 + 2, fpemu::kClockChangeTooLarge},
               {35 * 86400, 0},
               {86400, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(result('c', date_digits(kInstant + c.offset).c_str()), c.expected) << c.offset;
  EXPECT_EQ(fpemu::image.clock_adjusted_today, 1);
  // The emulated clock stays the computer's.
  EXPECT_EQ(hex(run('R').reply.substr(0, 7)), date_digits(kInstant));
  intervention(false);
  // Adjusted today: even a small change is refused now.
  EXPECT_EQ(result('c', date_digits(kInstant + 60).c_str()), fpemu::kNotAllowed);
}

TEST_F(Clock, HeaderLineHasTheLengthOfItsWidthBand) {
  fpemu::image.ecf_number[1] = 0x12;
  fpemu::image.coo[2] = 0x34;
  ASSERT_EQ(result('K'), 0);  // loads the memory; the line reads the clock itself
  fpemu::image.ecf_number[1] = 0x12;
  struct Band {
    int width;
    std::size_t length;
  } bands[] = {{40, 40}, {41, 40}, {42, 42}, {44, 42}, {45, 45}, {47, 45}, {48, 48},
               {49, 48}, {50, 50}, {55, 50}, {56, 56}, {58, 56}, {80, 56}};
  for (const auto& b : bands) {
    rec::reset();
    rec::script().columns = b.width;
    EXPECT_EQ(fpemu::print_header_line(), 0);
    const auto lines = rec::printed();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), b.length) << "width " << b.width << ": '" << lines[0] << "'";
    EXPECT_EQ(lines[0].substr(0, 17), "14/11/2023 19:13 ");
    EXPECT_EQ(lines[0].substr(lines[0].size() - 10), "COO:000034");
  }
  rec::reset();
  rec::script().columns = 48;
  fpemu::print_header_line();
  EXPECT_EQ(rec::printed()[0], "14/11/2023 19:13       Caixa:0012     COO:000034");
}

}  // namespace
