// fpemu_cis through its exports, loaded by its Windows name, against the
// stand-in of miniImpressorasCIS.dll: the status reply, and E04's day on
// the PR-3000 at 56 columns: every line within them, and the paper, with
// the reference folded to ASCII and the blank after each letter of expanded
// lines taken out, the reference paper of the same scripts at 56.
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
#include "vorn/latin1.h"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::Harness;
using fpemu::testing::reference_lines;
using fpemu::testing::split_lf;
using fpemu::testing::undone;

char folded(char c) {
  return static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(c)));
}

class CisExports : public fpemu::testing::ExportsTest {
 protected:
  CisExports() : ExportsTest("miniImpressorasCIS.dll") {}
};

TEST_F(CisExports, StatusReply) {
  enter("status");
  Harness h("FPEMU_CIS.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  h.set_mode();
  const auto a = h.run('0');
  h.unload();
  ASSERT_EQ(a.result, 0);
  ASSERT_EQ(a.reply.size(), 24u);
  const auto byte = [&](int k) { return static_cast<unsigned char>(a.reply[k]); };
  EXPECT_EQ(byte(2), 98);
  EXPECT_EQ(byte(3), 56);
  EXPECT_EQ(byte(4), 2);
  EXPECT_EQ(byte(7), 0x81);
  EXPECT_EQ(byte(8), 0);
  EXPECT_EQ(byte(22), 0);
}

TEST_F(CisExports, DayWithinTheColumnsAndAsTheReferencePaper) {
  std::vector<std::string> scripts;
  ASSERT_NO_FATAL_FAILURE(fpemu::testing::sale_day(path("sale"), 56, &scripts));
  // Folded to ASCII as this build sends it.
  const auto reference =
      reference_lines(fpemu::testing::reference_paper(scripts, 56, path("reference")), folded);
  ASSERT_GT(reference.size(), 20u);

  enter("cis");
  ASSERT_NO_FATAL_FAILURE(fpemu::testing::run_day("FPEMU_CIS.DLL", scripts));
  const auto paper = split_lf(vorn::testing::read_file("miniImpressorasCIS.paper"));
  bool total = false, cut = false;
  for (const auto& l : paper) {
    if (l == "[corte]") cut = true;
    if (!l.empty() && l.front() == '[') continue;
    EXPECT_LE(l.size(), 56u) << l;
    if (l.find("TOTAL") != std::string::npos) total = true;
  }
  EXPECT_TRUE(total);
  EXPECT_TRUE(cut);
  EXPECT_EQ(undone(paper, reference), fpemu::testing::texts(reference));
}

}  // namespace
