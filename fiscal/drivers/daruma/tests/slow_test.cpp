// A deadline the printer's DSR sets, on the real clock.
#include <chrono>

#include "fixture.hpp"
#include "vorn/plat/serial.hpp"

namespace {

using namespace drtest;

using Slow = DriverCase;

TEST_F(Slow, DsrHeldLowEndsTheSendAtFiveSeconds) {
  ASSERT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 0);
  printer.set_line(vorn::plat::serial::kDsr, false);
  // Wait, for at most 1000 sleeps of 1 ms, until the driver's side reads DSR as low; the timed
  // send must not start before that.
  for (int i = 0; i < 1000 && nSERIAL_DSRativo(5) != 0; ++i) {
    vorn::plat::time::sleep_ms(1);
  }
  // Drops the first command's traffic, so the final check sees only the second send.
  printer.clear_journal();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(FPDARUMA_exec_argum('C', 200, "1"), 37);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, std::chrono::seconds(5));
  EXPECT_LT(took, std::chrono::seconds(7));
  EXPECT_TRUE(frames().empty());
}

}  // namespace
