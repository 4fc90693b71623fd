// fpemu_daruma through its exports, loaded by its Windows name, against
// the stand-in of DarumaFrameWork.dll: the status reply, and E04's day on
// the DR700 at 57 columns: every line within them, and, with runs of
// blanks taken as one, the same text as the text-file build prints at its
// 56.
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
#include "vorn/latin1.h"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::Harness;

constexpr int64_t kInstantUs = int64_t{1'700'000'000} * 1'000'000;

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  std::size_t k = 0;
  while (k < s.size() && s[k] == ' ') ++k;
  return s.substr(k);
}

// Lines folded to ASCII (as this build prints them), blanks trimmed at both
// ends (an expanded line here has its blank after each letter, the
// text-file build's before), blank lines and markers dropped.
std::vector<std::string> normalised(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (std::string l : lines) {
    if (!l.empty() && l.front() == '[' && l.back() == ']') continue;
    for (char& c : l) c = static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(c)));
    l = trim(l);
    std::string one;
    for (char c : l)
      if (c != ' ' || one.empty() || one.back() != ' ') one += c;
    if (!one.empty()) out.push_back(one);
  }
  return out;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

class DarumaExports : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    TempWorkDir::SetUp();
    clock_ = std::make_unique<vorn::plat::testing::VirtualClock>(kInstantUs);
    ASSERT_TRUE(sim_.loaded()) << sim_.error();
    sim_.reset();
  }
  void TearDown() override {
    clock_.reset();
    TempWorkDir::TearDown();
  }
  void enter(const std::string& name) {
    const std::string folder = path(name);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
  }
  void day(Harness& h, int columns) {
    const std::string tool =
        vorn::testing::source_dir() + "/fiscal/emulator/tests/sales/make_sale.py";
    ASSERT_EQ(vorn::testing::run_command("/usr/bin/python3 " + tool + " " +
                                         std::to_string(columns) + " .")
                  .status,
              0);
    h.set_mode();
    ASSERT_TRUE(h.run_script("provision.cmds"));
    ASSERT_TRUE(h.run_script("day.cmds"));
    EXPECT_EQ(h.result('U', "00"), 0);
  }

  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
  vorn::sim::Control sim_{"DarumaFrameWork.dll"};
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
TEST_F(DarumaExports, DayWithinTheColumnsAndAsTheTextFileBuild) {
  std::vector<std::string> expected;
  {
    enter("textsim");
    Harness t("FPEMU_TEXTSIM.DLL");
    ASSERT_TRUE(t.load()) << t.error();
    t.create(9);
    t.create(2);
    day(t, 56);
    expected = normalised(t.paper_lines());
    t.unload();
  }
  ASSERT_GT(expected.size(), 20u);
  for (const int columns : {57, 58}) {
    SCOPED_TRACE(columns);
    enter("daruma" + std::to_string(columns));
    if (columns == 58) vorn::testing::write_file("EMUL.INI", "FW_MODELO_IMPRESSORA=1\n");
    sim_.reset();
    // A printer with the cutter: the cut ends the day.
    sim_.set_default("rConsultaStatusImpressora_DUAL_DarumaFramework", "1;out=1");
    Harness h("FPEMU_DARUMA.DLL");
    ASSERT_TRUE(h.load()) << h.error();
    day(h, columns);
    h.unload();
    const auto paper = split(vorn::testing::read_file("DarumaFrameWork.paper"));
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
    EXPECT_EQ(normalised(paper), expected);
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
