// fpemu_bematech through its exports, loaded by its Windows name, against
// the stand-in of mp2032.dll: the status reply, and E04's day on the
// MP-4200 TH at 58 columns: every line within them after the three blanks,
// and the paper, the three blanks and the blank after each letter of
// expanded lines taken out, the reference paper of the same scripts at 58.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fpemu/harness.hpp"
#include "fpemu/exports_test.hpp"
#include "fpemu/paper_lines.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::Harness;
using fpemu::testing::reference_lines;
using fpemu::testing::split_lf;
using fpemu::testing::undone;

class BematechExports : public fpemu::testing::ExportsTest {
 protected:
  BematechExports() : ExportsTest("mp2032.dll") {}
};

TEST_F(BematechExports, StatusReply) {
  enter("status");
  Harness h("FPEMU_BEMATECH.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  h.set_mode();
  const auto a = h.run('0');
  h.unload();
  ASSERT_EQ(a.result, 0);
  ASSERT_EQ(a.reply.size(), 24u);
  const auto byte = [&](int k) { return static_cast<unsigned char>(a.reply[k]); };
  EXPECT_EQ(byte(2), 95);
  EXPECT_EQ(byte(3), 58);
  EXPECT_EQ(byte(4), 1);
  EXPECT_EQ(byte(7), 0x81);
  EXPECT_EQ(byte(8), 0);
  EXPECT_EQ(byte(22), 0);
}

TEST_F(BematechExports, DayWithinTheColumnsAndAsTheReferencePaper) {
  std::vector<std::string> scripts;
  ASSERT_NO_FATAL_FAILURE(fpemu::testing::sale_day(path("sale"), 58, &scripts));
  const auto reference =
      reference_lines(fpemu::testing::reference_paper(scripts, 58, path("reference")));
  ASSERT_GT(reference.size(), 20u);

  enter("bematech");
  ASSERT_NO_FATAL_FAILURE(fpemu::testing::run_day("FPEMU_BEMATECH.DLL", scripts));
  const auto paper = split_lf(vorn::testing::read_file("mp2032.paper"));
  bool total = false, cut = false;
  for (const auto& l : paper) {
    if (l == "[corte]") cut = true;
    if (!l.empty() && l.front() == '[') continue;
    EXPECT_EQ(l.substr(0, 3), "   ") << l;
    EXPECT_LE(l.size(), 61u) << l;
    if (l.find("TOTAL") != std::string::npos) total = true;
  }
  EXPECT_TRUE(total);
  EXPECT_TRUE(cut);
  EXPECT_EQ(undone(paper, reference, "   "), fpemu::testing::texts(reference));
}

}  // namespace
