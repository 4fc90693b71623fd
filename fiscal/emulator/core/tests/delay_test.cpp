// The core's delay: elapsed time on the monotonic clock, the back-end's
// escala called on every round, so the virtual clock runs it in no time.
#include <gtest/gtest.h>

#include "fpemu/core.hpp"
#include "recorder.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"

namespace {

TEST(Delay, RunsOnTheVirtualClockCallingEscalaEveryRound) {
  rec::reset();
  vorn::plat::testing::VirtualClock clock;
  const int64_t start = vorn::plat::time::mono_ms();
  fpemu::delay(16000);
  const int64_t elapsed = vorn::plat::time::mono_ms() - start;
  EXPECT_GE(elapsed, 16000);
  EXPECT_LE(elapsed, 16001);
  EXPECT_GE(rec::escala_calls(), 16000);
  rec::reset();
  fpemu::delay(0);
  EXPECT_EQ(rec::escala_calls(), 1);
}

}  // namespace
