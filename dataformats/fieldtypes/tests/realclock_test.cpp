// The date read from the real clock, against coreutils date.
#include <gtest/gtest.h>

#include <string>

#include "vorn/fieldtypes.h"
#include "vorn/testing/support.hpp"

namespace {

using RealClock = vorn::testing::TempWorkDir;

std::string date_ddmmyy() {
  const auto r = vorn::testing::run_command("date +%d%m%y");
  EXPECT_EQ(r.status, 0);
  return r.out.substr(0, r.out.find('\n'));
}

TEST_F(RealClock, TodayAsDate) {
  for (int format : {0, 1}) {
    *DATAC_aponta_formato() = format;
    // Read again once when midnight passed in between.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const std::string before = date_ddmmyy();
      DATAC q{};
      char mine[16];
      DATAC_dtoa(mine, DATAC_le(&q));
      const std::string after = date_ddmmyy();
      if (before != after && attempt == 0) continue;
      EXPECT_EQ(mine, after) << "format " << format;
      EXPECT_EQ(DATAC_valida(&q), 1);
      break;
    }
  }
  *DATAC_aponta_formato() = 0;
}

}  // namespace
