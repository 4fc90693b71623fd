// fpemu_epson through its exports, loaded by its Windows name, against the
// stand-in of InterfaceEpsonNF.dll: the first command opens the printer, a
// fiscal day prints on each model what the text-file build prints, and the
// build unloaded and loaded again between two coupons keeps printing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fpemu/harness.hpp"
#include "fpemu/exports_test.hpp"
#include "fpemu/paper_lines.hpp"
#include "vorn/ecfif.h"
#include "vorn/latin1.h"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::coupon;
using fpemu::testing::day;
using fpemu::testing::Harness;
using fpemu::testing::Row;
using fpemu::testing::rstrip;
using fpemu::testing::split_lf;
using vorn::testing::read_file;

std::vector<std::string> split(const std::string& text, bool crlf) {
  return crlf ? vorn::testing::crlf_lines(text) : split_lf(text);
}

// The text-file build's paper: blank lines dropped, trailing blanks
// removed, characters folded when the model folds them.
std::vector<std::string> reference(const std::string& paper, bool fold) {
  std::vector<std::string> out;
  for (std::string l : split(paper, true)) {
    if (fold)
      for (char& c : l) c = static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(c)));
    // Trimming follows folding, so a trailing character that folds to a blank goes too, and a line
    // left with nothing is dropped.
    l = rstrip(l);
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

// The stand-in's paper with this build's transformations undone: markers,
// the three-blank indent, "." for an empty line, and the blank after each
// letter of an expanded line (the text-file build writes one before).
std::vector<std::string> normalised(const std::string& paper, bool indent, bool dot) {
  std::vector<std::string> out;
  // Set by a "[exp]" marker and spent by the next printed line. Another marker in between leaves
  // it set, because its `continue` skips the reset.
  bool expanded = false;
  for (std::string l : split(paper, false)) {
    // Tested before the general bracket rule below, which would drop "[exp]" without noting that
    // the next line is expanded.
    if (l == "[exp]") {
      expanded = true;
      continue;
    }
    if (!l.empty() && l.front() == '[' && l.back() == ']') continue;
    // The indent goes before the "." test: on a model with both, an empty line is "   ." and
    // matches only once the three blanks are gone.
    if (indent && l.compare(0, 3, "   ") == 0) l.erase(0, 3);
    if (dot && l == ".") l.clear();
    if (expanded) {
      std::string e;
      // Letters sit at the even positions, so "A B C " is read at 0, 2 and 4 and becomes " A B C",
      // with the blank moved in front of each letter.
      for (std::size_t k = 0; k < l.size(); k += 2) e += std::string(" ") + l[k];
      l = e;
      expanded = false;
    }
    l = rstrip(l);
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

class EpsonExports : public fpemu::testing::ExportsTest {
 protected:
  EpsonExports() : ExportsTest("InterfaceEpsonNF.dll") {}
  // Keeps journal order, so `front()` is the earliest matching call and `size()` the number of
  // calls so far.
  std::vector<std::string> calls(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : sim_.journal())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  std::string paper() { return read_file("InterfaceEpsonNF.paper"); }
};

TEST_F(EpsonExports, FirstCommandOpensThePrinter) {
  Harness h("FPEMU_EPSON.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  EXPECT_TRUE(sim_.journal().empty()) << "loading touches no printer";
  sim_.script("IniciaPorta", "0");
  h.set_port(4);
  h.set_mode();
  h.run('V');
  EXPECT_EQ(calls("IniciaPorta").front(), "IniciaPorta(\"COM4\")");
  // Counted before `unload`, so this close belongs to the commands run above and not to the
  // unloading.
  EXPECT_EQ(calls("FechaPorta").size(), 1u);
  h.unload();
}

struct ModelCase {
  const char* model;
  bool indent;
  bool dot;
  bool fold;
};

TEST_F(EpsonExports, DayPrintsWhatTheTextFileBuildPrints) {
  const ModelCase cases[] = {
      {"_TM-T88V", false, true, false},
      {"Perto Printer", false, false, true},
      {"_TM-H6000IV", false, false, false},
  };
  // Declared outside the block because the text-file harness ends there, while its paper serves as
  // the reference for every model below.
  std::string textsim_paper;
  {
    enter("textsim");
    Harness t("FPEMU_TEXTSIM.DLL");
    ASSERT_TRUE(t.load()) << t.error();
    t.create(9);
    t.create(2);
    day(t);
    textsim_paper = t.paper();
    t.unload();
  }
  ASSERT_FALSE(textsim_paper.empty());
  for (const auto& c : cases) {
    sim_.reset();
    sim_.set_default("LeModelo", std::string("1;out=") + c.model);
    // `&c - cases` is the row's index, giving epson0, epson1 and epson2. It works only while `c`
    // is a reference into the array.
    enter(std::string("epson") + std::to_string(&c - cases));
    Harness h("FPEMU_EPSON.DLL");
    ASSERT_TRUE(h.load()) << h.error();
    day(h);
    h.unload();
    EXPECT_EQ(normalised(paper(), c.indent, c.dot), reference(textsim_paper, c.fold)) << c.model;
  }
}

TEST_F(EpsonExports, WidthAndIndentOnNarrowAndWideModels) {
  struct Case {
    const char* model;
    std::size_t width;
    bool indent;
  };
  const Case cases[] = {{"_TM-T20", 58, true}, {"_TM-U220", 40, false}, {"_ELGIN i9", 58, true}};
  for (const auto& c : cases) {
    sim_.reset();
    sim_.set_default("LeModelo", std::string("1;out=") + c.model);
    enter(std::string("w") + std::to_string(&c - cases));
    Harness h("FPEMU_EPSON.DLL");
    ASSERT_TRUE(h.load()) << h.error();
    day(h, static_cast<int>(c.width));
    h.unload();
    const auto lines = split(paper(), false);
    // Without this an empty paper would pass, since the loop below would check nothing.
    ASSERT_GT(lines.size(), 5u) << c.model;
    for (const auto& l : lines) {
      if (!l.empty() && l.front() == '[') continue;
      // The indent comes on top of the text width: up to 61 characters for a 58-column model with
      // indent, 40 for the one without.
      EXPECT_LE(l.size(), c.width + (c.indent ? 3 : 0)) << c.model << ": " << l;
      if (c.indent) {
        // Blank lines need the indent as well: a line shorter than three characters compares
        // unequal and fails.
        EXPECT_EQ(l.compare(0, 3, "   "), 0) << c.model << ": " << l;
      }
    }
  }
}

// The recording build's reference paper with the same rendering undone:
// markers dropped, an expanded line with a blank before each letter, blank
// lines dropped, trailing blanks removed.
std::vector<std::string> reference_lines(const std::vector<std::string>& reference) {
  std::vector<std::string> out;
  bool expanded = false;
  for (const auto& l : reference) {
    if (l == "[exp]") {
      expanded = true;
      continue;
    }
    if (!l.empty() && l.front() == '[' && l.back() == ']') continue;
    std::string t;
    for (char c : l) t += expanded ? std::string(" ") + c : std::string(1, c);
    expanded = false;
    t = rstrip(t);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

// The example day laid out by make_sale.py for the model's width: the
// stand-in's paper, with this build's transformations undone, is the
// reference paper of the same scripts at that width.
TEST_F(EpsonExports, DayAtTheModelsWidthIsTheReferencePaper) {
  struct Case {
    const char* model;
    int width;
    bool indent;
  };
  const Case cases[] = {{"_TM-T20", 58, true}, {"_TM-U220", 40, false}};
  const std::string ident = fpemu::testing::kSaleIdent;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    std::vector<std::string> scripts;
    // A fatal failure inside the helper returns only from the helper; the macro makes it end this
    // test too.
    ASSERT_NO_FATAL_FAILURE(
        fpemu::testing::sale_day(path("sale" + std::to_string(c.width)), c.width, &scripts));
    const auto reference = fpemu::testing::reference_paper(
        scripts, c.width, path("reference" + std::to_string(c.width)), ident);
    ASSERT_GT(reference.size(), 50u);

    sim_.reset();
    sim_.set_default("LeModelo", std::string("1;out=") + c.model);
    enter("epson" + std::to_string(c.width));
    // Written after `enter` and before the day runs, with the same identification the reference
    // paper was made with.
    ASSERT_TRUE(vorn::testing::write_file("VR4M_IDENT.TXT", ident));
    ASSERT_NO_FATAL_FAILURE(fpemu::testing::run_day("FPEMU_EPSON.DLL", scripts));
    const auto printed = normalised(paper(), c.indent, false);
    EXPECT_EQ(printed, reference_lines(reference));
    // The indent is already removed, so the limit is the bare width; an expanded line counts with
    // the blanks between its letters.
    for (const auto& l : printed) EXPECT_LE(static_cast<int>(l.size()), c.width) << l;
    // Leaves this row's directory, so the next row starts again from the fixture's own.
    ASSERT_EQ(::chdir(dir().c_str()), 0);
  }
}

TEST_F(EpsonExports, StatusReplyOnEachModel) {
  // Expected reply bytes: columns at 3, feed at 4, cutter at 7, capabilities at 8, cheque at 17,
  // auth at 19 and cmc7 at 22.
  struct Case {
    const char* model;
    int columns, feed, cutter, capabilities, cheque, cmc7, auth;
  };
  // The leading underscore matters: "_TM-T20" expects 58 columns and a cutter, "TM-T20" 56
  // columns, feed 1 and no cutter. Both spellings of the ELGIN name expect the same values.
  const Case cases[] = {
      {"_TM-H6000IV", 56, 0, 1, 3, 1, 1, 56},  {"_TM-T20", 58, 0, 1, 0, 0, 0, 0},
      {"_TM-T20X", 58, 0, 1, 0, 0, 0, 0},      {"_TM-T70II", 56, 0, 1, 0, 0, 0, 0},
      {"_TM-T81", 56, 0, 1, 0, 0, 0, 0},       {"_TM-T88V", 56, 0, 1, 0, 0, 0, 0},
      {"_TM-U220", 40, 0, 1, 0, 0, 1, 0},      {"_ELGIN i9", 58, 1, 1, 0, 0, 0, 0},
      {"_ELGIN I9", 58, 1, 1, 0, 0, 0, 0},     {"_GP-80300", 58, 1, 1, 0, 0, 0, 0},
      {"Perto Printer", 56, 0, 1, 0, 0, 0, 0}, {"TM-T20", 56, 1, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    sim_.set_default("LeModelo", std::string("1;out=") + c.model);
    enter(std::string("s") + std::to_string(&c - cases));
    Harness h("FPEMU_EPSON.DLL");
    ASSERT_TRUE(h.load()) << h.error();
    h.set_mode();
    const auto a = h.run('0');
    h.unload();
    ASSERT_EQ(a.result, 0) << c.model;
    // Fatal, because the checks below index the reply up to byte 22.
    ASSERT_EQ(a.reply.size(), 24u) << c.model;
    // Without the unsigned cast a byte such as 0x81 could read as -127 instead of 129 where `char`
    // is signed.
    const auto byte = [&](int k) { return static_cast<unsigned char>(a.reply[k]); };
    EXPECT_EQ(byte(2), 92) << c.model;
    EXPECT_EQ(byte(3), c.columns) << c.model;
    EXPECT_EQ(byte(4), c.feed) << c.model;
    EXPECT_EQ(byte(7), 0x80 | c.cutter) << c.model;
    EXPECT_EQ(byte(8), c.capabilities) << c.model;
    // 125 is 0x7D with the top bit free; a model with cheque sets that bit, giving 253.
    EXPECT_EQ(byte(17), 125 | (c.cheque ? 0x80 : 0)) << c.model;
    EXPECT_EQ(byte(19), c.auth) << c.model;
    EXPECT_EQ(byte(22), c.cmc7) << c.model;
  }
}

TEST_F(EpsonExports, ReloadBetweenCouponsKeepsPrinting) {
  Harness h("FPEMU_EPSON.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  day(h);
  const auto first = calls("IniciaPorta").size();
  EXPECT_GE(first, 1u);
  const std::string before = paper();
  ASSERT_TRUE(h.reload());
  h.set_mode();
  coupon(h, 56);
  EXPECT_GT(calls("IniciaPorta").size(), first) << "the port is opened again";
  // One coupon is added to a whole day's paper, so a file started afresh by the reload would come
  // out shorter and fail here.
  EXPECT_GT(paper().size(), before.size());
  h.unload();
}

}  // namespace
