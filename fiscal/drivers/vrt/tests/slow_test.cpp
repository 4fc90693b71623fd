// A reply that arrives in two pieces on the real clock is taken whole.
#include "fixture.hpp"

using namespace vrtest;

namespace {

using RealClock = PrinterCase;

TEST_F(RealClock, AReplySplitByAPauseIsTakenWhole) {
  printer.set_integer("CRZ", 41);
  printer.queue_fault(sim::device_fault(sim::kSplit, {9, 1500}));
  const int64_t t0 = vorn::plat::time::mono_ms();
  char value[8];
  EXPECT_EQ(fpvrt::le_inteiro("CRZ", value, sizeof value), 0);
  EXPECT_STREQ(value, "41");
  EXPECT_GE(vorn::plat::time::mono_ms() - t0, 1400);
}

}  // namespace
