// fpemu_dpsdk through its exports, loaded by its Windows name, against the
// stand-in of Printing.dll: the status reply of each model, and emuhost's
// fiscal day laid out at the model's width.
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
using fpemu::testing::rstrip;
using fpemu::testing::split_lf;

// Markers and empty lines dropped, and with `spaced` the blank after each
// letter taken out of the line after "[exp]": the reference paper's lines
// as they are, the stand-in's (without their model prefix) with the
// build's expanded layout undone.
std::vector<std::string> text_lines(const std::vector<std::string>& paper, bool spaced) {
  std::vector<std::string> out;
  bool expanded = false;
  for (const std::string& l : paper) {
    if (l == "[exp]") {
      expanded = true;
      continue;
    }
    if (!l.empty() && l.front() == '[' && l.back() == ']') continue;
    std::string line = l;
    if (expanded && spaced) {
      line.clear();
      for (std::size_t c = 0; c < l.size(); c += 2) line += l[c];
    }
    expanded = false;
    if (!rstrip(line).empty()) out.push_back(rstrip(line));
  }
  return out;
}

class DpsdkExports : public fpemu::testing::ExportsTest {
 protected:
  DpsdkExports() : ExportsTest("Printing.dll") {}
};

TEST_F(DpsdkExports, StatusReplyOnEachModel) {
  struct Case {
    int code;
    int columns;
  };
  for (const Case c : {Case{0, 47}, Case{4, 41}, Case{13, 56}}) {
    SCOPED_TRACE(c.code);
    sim_.set_default("dpsdk_GetPrinterModel", std::to_string(c.code));
    enter("s" + std::to_string(c.code));
    Harness h("FPEMU_DPSDK.DLL");
    ASSERT_TRUE(h.load()) << h.error();
    h.set_mode();
    const auto a = h.run('0');
    h.unload();
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(a.reply.size(), 24u);
    const auto byte = [&](int k) { return static_cast<unsigned char>(a.reply[k]); };
    EXPECT_EQ(byte(2), 97);
    EXPECT_EQ(byte(3), c.columns);
    EXPECT_EQ(byte(4), 1);
    EXPECT_EQ(byte(7), 0x80);
    EXPECT_EQ(byte(8), 0);
    EXPECT_EQ(byte(17), 125);
    EXPECT_EQ(byte(22), 0);
  }
}

// emuhost's provision and day at the model's width, then a cut: every
// command answers as the script expects, no paper line is wider than the
// model, each expanded line holds a blank after every letter, and every
// text went out with the model's prefix; the paper, expanded lines undone,
// is the reference paper of the same scripts at that width.
TEST_F(DpsdkExports, DayAtEachModelsWidth) {
  struct Case {
    int code;
    std::size_t columns;
    const char* prefix;
  };
  for (const Case c : {Case{0, 47, "{==}"}, Case{4, 41, "{=F0}"}}) {
    SCOPED_TRACE(c.code);
    const std::string run = std::to_string(c.code);
    std::vector<std::string> scripts;
    ASSERT_NO_FATAL_FAILURE(
        fpemu::testing::sale_day(path("sale" + run), static_cast<int>(c.columns), &scripts));
    const auto reference =
        text_lines(fpemu::testing::reference_paper(scripts, static_cast<int>(c.columns),
                                                   path("reference" + run)),
                   false);
    ASSERT_GT(reference.size(), 20u);

    sim_.reset();
    sim_.set_default("dpsdk_GetPrinterModel", std::to_string(c.code));
    enter("day" + run);
    ASSERT_NO_FATAL_FAILURE(fpemu::testing::run_day("FPEMU_DPSDK.DLL", scripts));
    const auto paper = split_lf(vorn::testing::read_file("Printing.paper"));
    ASSERT_GT(paper.size(), 30u);
    bool expanded = false;
    int totals = 0;
    for (const auto& l : paper) {
      if (l == "[exp]") {
        expanded = true;
        continue;
      }
      if (!l.empty() && l.front() == '[') continue;
      EXPECT_LE(l.size(), expanded ? c.columns / 2 * 2 : c.columns) << l;
      if (expanded) {
        for (std::size_t k = 1; k < l.size(); k += 2) EXPECT_EQ(l[k], ' ') << l;
        if (l.rfind("T O T A L", 0) == 0) ++totals;
      }
      expanded = false;
    }
    EXPECT_GE(totals, 1);
    for (const auto& call : sim_.journal()) {
      if (call.rfind("dpsdk_PrintText(", 0) == 0) {
        EXPECT_EQ(call.rfind(std::string("dpsdk_PrintText(\"") + c.prefix, 0), 0u) << call;
      }
    }
    EXPECT_EQ(paper.back(), "[corte]");
    EXPECT_EQ(text_lines(paper, true), reference);
  }
}

}  // namespace
