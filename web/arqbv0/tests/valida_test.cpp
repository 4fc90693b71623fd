// The field check with its expiry on the virtual clock.
#include <gtest/gtest.h>

#include <string>

#include "vorn/arqbv0.h"
#include "vorn/plat/testing.hpp"

namespace {

// The clock counts microseconds and the expiry texts whole seconds, so 1'700'000'000'000'000
// stands for the instant written "1700000000".
TEST(Arqbv0Validity, CountsAndExpiry) {
  // 2023-11-14 22:13:20 UTC.
  vorn::plat::testing::VirtualClock clock(1'700'000'000'000'000);
  char past[] = "1699999999", now[] = "1700000000", future[] = "1700000001", empty[] = "",
       junk[] = "soon", blanks[] = "  1800000000";
  struct Case {
    const char* what;
    char* expiry;
    int count;
    int check;
    int rc;
  };
  // A count below 2 gives 80 even with the check off. The comparison is strict: an expiry equal to
  // the current second still gives 0, one second earlier gives 82.
  const Case cases[] = {
      {"count 1", future, 1, 1, 80},
      {"count 0 without check", future, 0, 0, 80},
      {"no check", past, 2, 0, 0},
      {"field 1 missing", nullptr, 4, 1, 81},
      {"past", past, 2, 1, 82},
      {"this second", now, 2, 1, 0},
      {"future", future, 4, 1, 0},
      {"empty: no expiry", empty, 2, 1, 0},
      {"unreadable counts as past", junk, 2, 1, 82},
      {"leading blanks", blanks, 2, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char zero[] = "0";
    // The expiry sits at index 1. Fields 2 and 3 stay null, and a count of 4 must still pass.
    char* f[4] = {zero, c.expiry, nullptr, nullptr};
    EXPECT_EQ(ARQBV0_valida_campos(f, c.count, c.check), c.rc);
  }
  // The clock moves on: the future instant passes.
  vorn::plat::testing::set_wall_us(1'700'000'002'000'000);
  char zero[] = "0";
  char* f[2] = {zero, future};
  EXPECT_EQ(ARQBV0_valida_campos(f, 2, 1), 82);
}

}  // namespace
