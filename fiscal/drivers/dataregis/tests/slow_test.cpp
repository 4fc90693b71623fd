// A fiscal-memory dump that lasts longer than the answer deadline, on the
// real clock: the deadline counts from the last byte, so it completes.
#include <fstream>

#include "fixture.hpp"

namespace {

using drgtest::DriverCase;

TEST_F(DriverCase, ALongDumpCompletesWhole) {
  // 36 blocks, one every 500 ms: 17.5 s in all.
  printer.set_dump(36, 70, 500);
  EXPECT_EQ(ECFDREG_exec_argum('i', "S"), 0);
  std::ifstream in(path("ARQ_MF.TXT"));
  int lines = 0;
  for (std::string l; std::getline(in, l);) ++lines;
  EXPECT_EQ(lines, 36);
  ASSERT_TRUE(printer.wait_frames(2, 3000));
  EXPECT_EQ(printer.labels().back(), "EOT");
}

}  // namespace
