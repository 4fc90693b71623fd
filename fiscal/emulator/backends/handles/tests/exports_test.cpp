// fpemu_elgin, fpemu_snbc and fpemu_perto through their exports, each
// loaded by its Windows name against its maker library's stand-in: the
// first command opens the printer on the library's handle, the status
// reply, and emuhost's fiscal day laid out at each model's width.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fpemu/harness.hpp"
#include "fpemu/paper_lines.hpp"
#include "vorn/latin1.h"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::Harness;
using fpemu::testing::rstrip;
using Lines = std::vector<std::string>;

// 2026-12-17 10:00:00 in S\xE3o Paulo.
constexpr int64_t kInstantUs = int64_t{1'797'512'400} * 1'000'000;

struct Build {
  const char* dll;
  const char* library;
  const char* paper;
  const char* handle;    // as the stand-in journals it
  const char* settings;  // EMUL.INI
  int code, columns, feed;
};
const Build kElgin = {
    "FPEMU_ELGIN.DLL", "ESC_SDK.dll", "ESC_SDK.paper", "4294967521", "", 86, 48, 2};
const Build kElginCondensed = {"FPEMU_ELGIN.DLL",
                               "ESC_SDK.dll",
                               "ESC_SDK.paper",
                               "4294967521",
                               "FW_IMPRIME_CONDENSADO\n",
                               86,
                               58,
                               2};
const Build kSnbc = {"FPEMU_SNBC.DLL", "POSDLL", "POSDLL.paper", "8589934683", "", 88, 58, 1};
const Build kPerto = {"FPEMU_PERTO.DLL",
                      "PertoReceiptPrinter.dll",
                      "PertoReceiptPrinter.paper",
                      "12884902000",
                      "",
                      85,
                      57,
                      0};

Lines split(const std::string& text) { return fpemu::testing::split_lf(text); }

// The stand-in's paper with the build's transformations undone: markers
// and empty lines dropped, the three-blank condensed indent, the blank
// after each letter of an expanded line (marked "[exp]" on Elgin and SNBC;
// Perto's queue carries no marks, so its lines are taken as the reference
// marks them), trailing blanks.
struct PaperLine {
  std::string text;
  bool expanded;
};

std::vector<PaperLine> reference_lines(const Lines& paper) {
  std::vector<PaperLine> out;
  bool expanded = false;
  for (std::string l : paper) {
    if (l == "[exp]") {
      expanded = true;
      continue;
    }
    if (!l.empty() && l.front() == '[' && l.back() == ']') continue;
    for (char& c : l) c = static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(c)));
    l = rstrip(l);
    if (!l.empty()) out.push_back({l, expanded});
    expanded = false;
  }
  return out;
}

std::string unspaced(const std::string& l) {
  std::string out;
  for (std::size_t k = 0; k < l.size(); k += 2) out += l[k];
  return out;
}

Lines normalised(const Lines& paper, const std::vector<PaperLine>& reference, bool indent,
                 bool marked) {
  Lines out;
  bool expanded = false;
  for (std::string l : paper) {
    if (l == "[exp]") {
      expanded = true;
      continue;
    }
    if (!l.empty() && l.front() == '[' && l.back() == ']') continue;
    if (indent && l.compare(0, 3, "   ") == 0) l.erase(0, 3);
    if (rstrip(l).empty()) {
      expanded = false;
      continue;
    }
    const std::size_t k = out.size();
    if (marked ? expanded : k < reference.size() && reference[k].expanded) l = unspaced(l);
    out.push_back(rstrip(l));
    expanded = false;
  }
  return out;
}

class HandleExports : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    unsetenv("VORN_RECEIPTKIT_PAPER");
    TempWorkDir::SetUp();
    clock_ = std::make_unique<vorn::plat::testing::VirtualClock>(kInstantUs);
  }
  void TearDown() override {
    clock_.reset();
    TempWorkDir::TearDown();
  }
  // One folder a run: the builds keep their files in the working folder.
  void enter(const Build& b, const std::string& name) {
    const std::string folder = path(name);
    fpemu::testing::enter_folder(folder);
    if (HasFatalFailure()) return;
    if (*b.settings) {
      ASSERT_TRUE(vorn::testing::write_file(folder + "/EMUL.INI", b.settings));
    }
  }
  // Every journaled call that takes the handle carries the stand-in's
  // handle unchanged.
  static void expect_handle(const Build& b, const Lines& journal) {
    const std::string h = b.handle;
    for (const auto& l : journal) {
      const std::size_t open = l.find('(');
      const std::string name = l.substr(0, open);
      if (name == "PrinterCreatorS" || name == "SetLog" || name == "POS_Open" ||
          name == "PTR_Open" || (name.rfind("POS_", 0) == 0 && name != "POS_S_BarcodeQR"))
        continue;
      const std::size_t at = name == "PTR_Close" ? l.find(", ") + 2 : open + 1;
      EXPECT_EQ(l.substr(at, h.size()), h) << l;
    }
  }

  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
};

TEST_F(HandleExports, FirstCommandOpensThePrinter) {
  struct Case {
    const Build* build;
    Lines opening;
  };
  const Case cases[] = {
      {&kElgin,
       {"PrinterCreatorS(\"i9\")", "PortOpen(4294967521, \"COM4,BAUDRATE_9600\")",
        "PrinterInitialize(4294967521)"}},
      {&kSnbc, {"POS_Open(\"COM4\", 9600, 8, 1, 0, 1)"}},
      {&kPerto,
       {"PTR_Open(\"ServSerial\", out)", "PTR_Reset(12884902000)", "PTR_SetTable(12884902000, 0)"}},
  };
  for (const auto& c : cases) {
    vorn::sim::Control sim(c.build->library);
    ASSERT_TRUE(sim.loaded()) << sim.error();
    sim.reset();
    enter(*c.build, std::string("open") + std::to_string(&c - cases));
    Harness h(c.build->dll);
    ASSERT_TRUE(h.load()) << h.error();
    EXPECT_TRUE(sim.journal().empty()) << "loading touches no printer";
    h.set_port(4);
    h.set_mode();
    h.run('V');
    const Lines j = sim.journal();
    ASSERT_GE(j.size(), c.opening.size()) << c.build->dll;
    EXPECT_EQ(Lines(j.begin(), j.begin() + static_cast<long>(c.opening.size())), c.opening);
    h.unload();
  }
}

TEST_F(HandleExports, StatusReplyOnEachBuild) {
  for (const Build* b : {&kElgin, &kElginCondensed, &kSnbc, &kPerto}) {
    vorn::sim::Control sim(b->library);
    ASSERT_TRUE(sim.loaded()) << sim.error();
    sim.reset();
    enter(*b, std::string("status") + std::to_string(b->code) + std::to_string(b->columns));
    Harness h(b->dll);
    ASSERT_TRUE(h.load()) << h.error();
    h.set_mode();
    const auto a = h.run('0');
    h.unload();
    ASSERT_EQ(a.result, 0) << b->dll;
    ASSERT_EQ(a.reply.size(), 24u) << b->dll;
    const auto byte = [&](int k) { return static_cast<unsigned char>(a.reply[k]); };
    EXPECT_EQ(byte(2), b->code);
    EXPECT_EQ(byte(3), b->columns) << b->dll;
    EXPECT_EQ(byte(4), b->feed) << b->dll;
    EXPECT_EQ(byte(7), 0x81) << b->dll;
    EXPECT_EQ(byte(8), 0) << b->dll;
    EXPECT_EQ(byte(17), 125) << b->dll;
    EXPECT_EQ(byte(19), 0) << b->dll;
    EXPECT_EQ(byte(22), 0) << b->dll;
  }
}

// emuhost's provision and day at the model's width, then a cut: every
// command answers as the script expects, no paper line is wider than the model, and every
// call reached the library on its handle.
TEST_F(HandleExports, DayAtEachModelsWidth) {
  const std::string tool =
      vorn::testing::source_dir() + "/fiscal/emulator/tests/sales/make_sale.py";
  for (const Build* b : {&kElgin, &kElginCondensed, &kSnbc, &kPerto}) {
    vorn::sim::Control sim(b->library);
    ASSERT_TRUE(sim.loaded()) << sim.error();
    sim.reset();
    const std::string name =
        std::string("day") + std::to_string(b->code) + "_" + std::to_string(b->columns);
    enter(*b, name);
    ASSERT_EQ(vorn::testing::run_command("/usr/bin/python3 " + tool + " " +
                                         std::to_string(b->columns) + " " + path(name))
                  .status,
              0);
    Harness h(b->dll);
    ASSERT_TRUE(h.load()) << h.error();
    h.set_mode();
    ASSERT_TRUE(h.run_script(path(name + "/provision.cmds")));
    ASSERT_TRUE(h.run_script(path(name + "/day.cmds")));
    // Feed and cut: what is still queued goes out.
    EXPECT_EQ(h.result('U', "00"), 0);
    h.unload();
    const Lines paper = split(vorn::testing::read_file(path(name + "/" + b->paper)));
    ASSERT_GT(paper.size(), 30u) << b->dll;
    const std::size_t indent = *b->settings ? 3 : 0;
    for (const auto& l : paper) {
      if (!l.empty() && l.front() == '[') continue;
      EXPECT_LE(l.size(), b->columns + indent) << b->dll << ": " << l;
    }
    expect_handle(*b, sim.journal());
  }
}

// Unloaded and loaded again between two days, the build makes a new
// printer on the library still loaded and carries on printing.
TEST_F(HandleExports, ReloadBetweenDaysOpensAgain) {
  const std::string tool =
      vorn::testing::source_dir() + "/fiscal/emulator/tests/sales/make_sale.py";
  vorn::sim::Control sim(kElgin.library);
  ASSERT_TRUE(sim.loaded()) << sim.error();
  sim.reset();
  enter(kElgin, "reload");
  ASSERT_EQ(vorn::testing::run_command("/usr/bin/python3 " + tool + " 48 " + path("reload")).status,
            0);
  Harness h(kElgin.dll);
  ASSERT_TRUE(h.load()) << h.error();
  h.set_mode();
  ASSERT_TRUE(h.run_script(path("reload/provision.cmds")));
  ASSERT_TRUE(h.run_script(path("reload/day.cmds")));
  const std::size_t first = vorn::testing::read_file(path("reload/ESC_SDK.paper")).size();
  ASSERT_TRUE(h.reload());
  h.set_mode();
  ASSERT_TRUE(h.run_script(path("reload/day.cmds")));
  h.unload();
  Lines creators;
  for (const auto& l : sim.journal())
    if (l.rfind("PrinterCreatorS(", 0) == 0) creators.push_back(l);
  EXPECT_EQ(creators.size(), 2u);
  EXPECT_GT(vorn::testing::read_file(path("reload/ESC_SDK.paper")).size(), first + 500);
  expect_handle(kElgin, sim.journal());
}

// emuhost's day and a cut at each model's width on each build equal the
// reference paper of the same scripts at that width, once the build's own
// transformations are undone.
TEST_F(HandleExports, DayEqualsTheReferencePaper) {
  const std::string ident = fpemu::testing::kSaleIdent;
  struct Case {
    const Build* build;
    bool indent;
    bool marked;  // expanded lines carry "[exp]" on the stand-in's paper
  };
  const Case cases[] = {{&kElgin, false, true},
                        {&kElginCondensed, true, true},
                        {&kSnbc, false, true},
                        {&kPerto, false, false}};
  for (const auto& c : cases) {
    const Build& b = *c.build;
    const std::string run = std::to_string(b.code) + "_" + std::to_string(b.columns);
    SCOPED_TRACE(run);
    Lines scripts;
    ASSERT_NO_FATAL_FAILURE(fpemu::testing::sale_day(path("sale" + run), b.columns, &scripts));
    const auto reference = reference_lines(
        fpemu::testing::reference_paper(scripts, b.columns, path("reference" + run), ident));
    ASSERT_GT(reference.size(), 40u);

    vorn::sim::Control sim(b.library);
    ASSERT_TRUE(sim.loaded()) << sim.error();
    sim.reset();
    enter(b, "build" + run);
    ASSERT_TRUE(vorn::testing::write_file("VR4M_IDENT.TXT", ident));
    ASSERT_NO_FATAL_FAILURE(fpemu::testing::run_day(b.dll, scripts));
    Lines want;
    for (const auto& r : reference) want.push_back(r.text);
    EXPECT_EQ(normalised(split(vorn::testing::read_file(b.paper)), reference, c.indent, c.marked),
              want);
    ASSERT_EQ(::chdir(dir().c_str()), 0);
  }
}

}  // namespace
