// fpemu_daruma through its exports, loaded by its Windows name, against
// the stand-in of DarumaFrameWork.dll: the status reply, and E04's day on
// the DR700 at 57 columns and the DR800 at 58: every line within them, and
// the paper, its tags read and the blank after each letter of expanded
// lines taken out, the reference paper of the same scripts at that width.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

class DarumaExports : public fpemu::testing::ExportsTest {
 protected:
  DarumaExports() : ExportsTest("DarumaFrameWork.dll") {}
};

TEST_F(DarumaExports, StatusReply) {
  enter("status");
  Harness h("FPEMU_DARUMA.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  h.set_mode();
  const auto a = h.run('0');
  h.unload();
  ASSERT_EQ(a.result, 0);
  ASSERT_EQ(a.reply.size(), 24u);
  const auto byte = [&](int k) { return static_cast<unsigned char>(a.reply[k]); };
  EXPECT_EQ(byte(2), 93);
  EXPECT_EQ(byte(3), 57);
  EXPECT_EQ(byte(4), 6);
  EXPECT_EQ(byte(7), 0x80) << "no cutter";
  EXPECT_EQ(byte(8), 0);
  EXPECT_EQ(byte(22), 0);
}

// The DR700 at its 57 columns and the DR800 (EMUL.INI) at 58.
TEST_F(DarumaExports, DayWithinTheColumnsAndAsTheReferencePaper) {
  for (const int columns : {57, 58}) {
    SCOPED_TRACE(columns);
    const std::string run = std::to_string(columns);
    std::vector<std::string> scripts;
    ASSERT_NO_FATAL_FAILURE(fpemu::testing::sale_day(path("sale" + run), columns, &scripts));
    const auto reference =
        reference_lines(fpemu::testing::reference_paper(scripts, columns, path("reference" + run)));
    ASSERT_GT(reference.size(), 20u);

    enter("daruma" + run);
    if (columns == 58) vorn::testing::write_file("EMUL.INI", "FW_MODELO_IMPRESSORA=1\n");
    sim_.reset();
    // A printer with the cutter: the cut ends the day.
    sim_.set_default("rConsultaStatusImpressora_DUAL_DarumaFramework", "1;out=1");
    ASSERT_NO_FATAL_FAILURE(fpemu::testing::run_day("FPEMU_DARUMA.DLL", scripts));
    const auto paper = split_lf(vorn::testing::read_file("DarumaFrameWork.paper"));
    bool total = false, cut = false, full = false;
    for (const auto& l : paper) {
      if (l == "[corte]") cut = true;
      if (!l.empty() && l.front() == '[') continue;
      EXPECT_LE(l.size(), static_cast<std::size_t>(columns)) << l;
      if (l.size() == static_cast<std::size_t>(columns)) full = true;
      if (l.find("TOTAL") != std::string::npos) total = true;
    }
    EXPECT_TRUE(total);
    EXPECT_TRUE(cut);
    EXPECT_TRUE(full) << "some line uses every column";
    EXPECT_EQ(undone(paper, reference), fpemu::testing::texts(reference));
  }
}

// A framework without regTermica_DUAL_DarumaFramework and
// regRetornaValorChave_DarumaFramework: both skipped, the port open without
// the values read or written back.
TEST_F(DarumaExports, FunctionsMissingFromTheFrameworkAreSkipped) {
  vorn::sim::Control lean("libdarumaframework_lean.so");
  ASSERT_TRUE(lean.loaded()) << lean.error();
  lean.reset();
  setenv("VORNPLAT_LIB_DARUMAFRAMEWORK_DLL", "libdarumaframework_lean.so", 1);
  enter("lean");
  Harness h("FPEMU_DARUMA.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  h.set_mode();
  const auto a = h.run('0');
  h.unload();
  unsetenv("VORNPLAT_LIB_DARUMAFRAMEWORK_DLL");
  EXPECT_EQ(a.result, 0);
  std::vector<std::string> names, keys;
  for (const auto& l : lean.journal()) {
    names.push_back(l.substr(0, l.find('(')));
    if (names.back() == "regAlterarValor_Daruma") keys.push_back(l);
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), "eBuscarPortaVelocidade_DUAL_DarumaFramework"),
            1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "regEnterFinal_DUAL_DarumaFramework"), 1);
  EXPECT_EQ(keys.size(), 3u) << "no SAT port or speed written";
  // The port opened: the cutter asked, a line printed.
  EXPECT_EQ(
      std::count(names.begin(), names.end(), "rConsultaStatusImpressora_DUAL_DarumaFramework"), 1);
  EXPECT_TRUE(sim_.journal().empty()) << "the full stand-in never called";
}

}  // namespace
