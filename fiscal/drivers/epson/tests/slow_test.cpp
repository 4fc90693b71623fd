// A printer that keeps the driver waiting on the real clock: intermediate
// replies every 2 s for 20 s, then the reply.
#include "fixture.hpp"

using namespace eptest;

namespace {

TEST_F(DriverCase, IntermediateRepliesForTwentySeconds) {
  printer.queue_fault(sim::intermediate(10, 2000, 2000));
  const int64_t start = vorn::plat::time::mono_ms();
  EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  EXPECT_GE(vorn::plat::time::mono_ms() - start, 20000);
  settle(2);
  const auto f = printer.frames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_TRUE(f[1].ack);
}

}  // namespace
