// The three slip-printer builds through their exports, each loaded by its
// Windows name against its stand-in: the first command opens the printer,
// a fiscal day prints what the text-file build prints, the status reply
// carries each model's figures, and the SI-300 build linked at load loads
// only where the dynamic loader finds the maker's library.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fpemu/harness.hpp"
#include "fpemu/paper_lines.hpp"
#include "vorn/latin1.h"
#include "vorn/plat/proc.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::day;
using fpemu::testing::Harness;
using fpemu::testing::rstrip;
using fpemu::testing::split_lf;
using vorn::testing::read_file;
using Lines = std::vector<std::string>;

// In microseconds: 1,700,000,000 seconds. Together with the time zone set in SetUp it fixes the
// local time at which each test begins, whatever the machine.
constexpr int64_t kInstantUs = int64_t{1'700'000'000} * 1'000'000;

// The text-file build's paper: blank lines dropped, trailing blanks
// removed, characters folded when the build folds them.
Lines reference(const std::string& paper, bool fold) {
  Lines out;
  // Each line is taken as a copy, so that folding and trimming can change it in place.
  for (std::string l : vorn::testing::crlf_lines(paper)) {
    if (fold)
      for (char& c : l) c = static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(c)));
    // Trimmed after folding, so a character that folds to a blank at the end of a line goes as
    // well.
    l = rstrip(l);
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

// A stand-in's paper with the build's transformations undone: markers
// dropped, and the blank after each letter of an expanded line turned into
// the blank before it that the text-file build writes.
Lines normalised(const std::string& paper) {
  Lines out;
  // Set by "[exp]" and holds for the next text line only; another marker in between leaves it
  // pending.
  bool expanded = false;
  for (std::string l : split_lf(paper)) {
    if (l == "[exp]") {
      expanded = true;
      continue;
    }
    // This drops whatever begins with [ and ends with ], so a printed line of that form would
    // vanish from the comparison too.
    if (!l.empty() && l.front() == '[' && l.back() == ']') continue;
    if (expanded) {
      std::string e;
      // Keeps the characters at even positions and puts a blank before each: "T O T A L " becomes
      // " T O T A L".
      for (std::size_t k = 0; k < l.size(); k += 2) e += std::string(" ") + l[k];
      l = e;
      expanded = false;
    }
    l = rstrip(l);
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

// The tables fill this by position, so a change in the order of the fields would silently shift
// their figures.
struct StatusBytes {
  int build, columns, feed, cutter, capabilities, cheque, auth, cmc7;
};

// The asserts leave only this helper; the calling test goes on to its unload and the next case.
void expect_status(Harness& h, const StatusBytes& s, const std::string& what) {
  h.set_mode();
  const auto a = h.run('0');
  ASSERT_EQ(a.result, 0) << what;
  ASSERT_EQ(a.reply.size(), 24u) << what;
  // Unsigned, because bytes such as 0x81 would otherwise come out negative where char is signed.
  const auto byte = [&](int k) { return static_cast<unsigned char>(a.reply[k]); };
  EXPECT_EQ(byte(2), s.build) << what;
  EXPECT_EQ(byte(3), s.columns) << what;
  EXPECT_EQ(byte(4), s.feed) << what;
  // The top bit is expected on each model, with the cutter figure in the low bits: 0x81 for a
  // printer with a cutter.
  EXPECT_EQ(byte(7), 0x80 | s.cutter) << what;
  EXPECT_EQ(byte(8), s.capabilities) << what;
  // Cheque support shows only as the top bit: 125 without it, 253 with it.
  EXPECT_EQ(byte(17), 125 | (s.cheque ? 0x80 : 0)) << what;
  EXPECT_EQ(byte(19), s.auth) << what;
  EXPECT_EQ(byte(22), s.cmc7) << what;
}

// Holds the simulated libraries for the whole test while the builds come and go through Harness.
// Builds and tests use relative file names, so `enter` decides which folder receives EMUL.INI and
// the paper.
class SlipExports : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    // Set before the clock starts and a build is loaded, so that local times don't depend on the
    // machine's own zone.
    setenv("TZ", "America/Sao_Paulo", 1);
    TempWorkDir::SetUp();
    clock_ = std::make_unique<vorn::plat::testing::VirtualClock>(kInstantUs);
    ASSERT_TRUE(tgcs_.loaded()) << tgcs_.error();
    ASSERT_TRUE(si300_.loaded()) << si300_.error();
    tgcs_.reset();
    si300_.reset();
  }
  void TearDown() override {
    clock_.reset();
    TempWorkDir::TearDown();
  }
  static Lines calls(const vorn::sim::Control& c, const std::string& prefix) {
    Lines out;
    for (const auto& l : c.journal())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  void enter(const std::string& name) { fpemu::testing::enter_folder(path(name)); }
  // Runs the fiscal day on the text-file build and hands back its paper, the yardstick for the
  // other builds.
  std::string textsim_day() {
    enter("textsim");
    Harness t("FPEMU_TEXTSIM.DLL");
    // An EXPECT, since ASSERT can't be used in a function that returns a value; a failed load
    // shows up in the test as well.
    EXPECT_TRUE(t.load()) << t.error();
    t.create(9);
    t.create(2);
    day(t);
    // Taken while the build is still loaded, as it is the harness that provides the paper.
    std::string paper = t.paper();
    t.unload();
    return paper;
  }

  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
  // The SI-300 stand-in is loaded before the build that needs it at load.
  vorn::sim::Control tgcs_{"TGCSSureMark.dll"};
  vorn::sim::Control si300_{"SI300"};
};

// Each block loads one build, checks that the first command opens the printer, and unloads it
// before the next block.
TEST_F(SlipExports, FirstCommandOpensThePrinter) {
  {
    Harness h("FPEMU_TGCS.DLL");
    ASSERT_TRUE(h.load()) << h.error();
    EXPECT_TRUE(tgcs_.journal().empty()) << "loading touches no printer";
    h.set_mode();
    h.run('V');
    const Lines j = tgcs_.journal();
    ASSERT_GE(j.size(), 3u);
    EXPECT_EQ(j[0], "abrirComunicacao()");
    EXPECT_EQ(j[1], "cmdDireto(\"1B 74 01\", 3, 0, 0)");
    h.unload();
  }
  {
    Harness h("FPEMU_SI300.DLL");
    ASSERT_TRUE(h.load()) << h.error();
    // The port is found but the enter call is refused, so the journal must show the search, the
    // enter and then the close, in that order.
    si300_.script("SI300_regEnterFinal", "0");
    h.set_mode();
    h.run('V');
    const Lines opened = calls(si300_, "SI300_eBuscarPortaVelocidade");
    ASSERT_GE(opened.size(), 1u);
    EXPECT_EQ(si300_.journal()[1], "SI300_regEnterFinal(\"1\")");
    EXPECT_EQ(si300_.journal()[2], "SI300_fecharPorta()") << "refused: closed";
    h.unload();
  }
  // Both SI-300 builds talk to the same simulated library, so the calls of the one before must go
  // before the next is checked.
  si300_.run("clear");
  {
    Harness h("FPEMU_SI300DLL.DLL");
    ASSERT_TRUE(h.load()) << h.error();
    // The linked build has its functions resolved while loading, but calls none of them until a
    // command arrives.
    EXPECT_TRUE(si300_.journal().empty());
    h.set_mode();
    h.run('V');
    // Exactly one search here, where the other SI-300 build is only held to at least one.
    EXPECT_EQ(calls(si300_, "SI300_eBuscarPortaVelocidade").size(), 1u);
    h.unload();
  }
}

TEST_F(SlipExports, DayPrintsWhatTheTextFileBuildPrints) {
  const std::string textsim = textsim_day();
  // Two empty papers would compare equal, so the yardstick must have content.
  ASSERT_FALSE(textsim.empty());
  struct Case {
    const char* build;
    const char* paper;
    const char* token;  // written to EMUL.INI
    bool fold;
    // Its expanded lines carry no tag: only their spacing shows them.
    bool untagged_expanded;
  };
  const Case cases[] = {
      {"FPEMU_TGCS.DLL", "TGCSSureMark.paper", "FW_IMPRIME_CONDENSADO", true, false},
      {"FPEMU_SI300.DLL", "SI300.paper", nullptr, false, true},
      {"FPEMU_SI300DLL.DLL", "SI300.paper", nullptr, false, false},
  };
  for (const auto& c : cases) {
    tgcs_.reset();
    si300_.reset();
    // Subtracting the array's start gives the case's index, hence day0 to day2. It works because
    // `c` is a reference into the array; a copy would have an unrelated address. Separate folders
    // matter, as two builds write a file named SI300.paper.
    enter(std::string("day") + std::to_string(&c - cases));
    if (c.token) vorn::testing::write_file("EMUL.INI", std::string(c.token) + "\n");
    Harness h(c.build);
    ASSERT_TRUE(h.load()) << h.error();
    day(h);
    h.unload();
    // Read after the unload, from the folder entered above.
    Lines got = normalised(read_file(c.paper));
    Lines want = reference(textsim, c.fold);
    // normalised() only turns the spacing round after an "[exp]" marker, and this build's paper
    // has none.
    if (c.untagged_expanded) {
      // A blank after each letter instead of before it: compare without
      // the leading blanks.
      for (auto* side : {&got, &want})
        for (auto& l : *side) l.erase(0, l.find_first_not_of(' '));
    }
    EXPECT_EQ(got, want) << c.build;
  }
}

// No EMUL.INI is written, unlike the 56-column run of the same build. The narrow layout can't be
// matched line by line with the text-file paper, so width, folding and a few expected words are
// checked instead.
TEST_F(SlipExports, TgcsDayAt44Columns) {
  enter("narrow");
  Harness h("FPEMU_TGCS.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  day(h, 44);
  h.unload();
  const Lines lines = split_lf(read_file("TGCSSureMark.paper"));
  // Keeps a nearly empty paper from passing the loop below, which would have nothing to check.
  ASSERT_GT(lines.size(), 10u);
  std::string all;
  for (const auto& l : lines) {
    if (!l.empty() && l.front() == '[') continue;
    EXPECT_LE(l.size(), 44u) << l;
    // Unsigned on purpose: with a signed char every byte would be below 0x80 and the check could
    // not fail.
    for (unsigned char c : l) EXPECT_LT(c, 0x80) << "folded: " << l;
    all += l + "\n";
  }
  for (const char* s : {"ARROZ 5KG", "FEIJAO 1KG", "SAL 1KG", "DINHEIRO"})
    EXPECT_NE(all.find(s), std::string::npos) << s;
  EXPECT_NE(all.find("TOTAL"), std::string::npos) << all;
}

// emuhost's provision and day (a coupon with discounts and two payments, a
// voucher, the X and Z readings), laid out for `width` columns and run in a
// folder of its own; false when a script did not run.
bool emuhost_day(const std::string& build, const std::string& folder, int width, const char* token,
                 std::string* textsim_paper = nullptr) {
  const std::string tool =
      vorn::testing::source_dir() + "/fiscal/emulator/tests/sales/make_sale.py";
  // mkdir refuses an existing folder, so each call needs a new one. The path must be absolute,
  // because it is used again after the chdir. The process stays in that folder afterwards, and the
  // relative names below depend on it.
  if (::mkdir(folder.c_str(), 0700) != 0 || ::chdir(folder.c_str()) != 0) return false;
  if (vorn::testing::run_command("/usr/bin/python3 " + tool + " " + std::to_string(width) + " " +
                                 folder)
          .status != 0)
    return false;
  // In place before the harness loads the build.
  if (token) vorn::testing::write_file("EMUL.INI", std::string(token) + "\n");
  Harness h(build);
  if (!h.load()) return false;
  // The pointer also tells the builds apart: only the text-file build is given one, and only it
  // gets the two create calls.
  if (textsim_paper) {
    h.create(9);
    h.create(2);
  }
  h.set_mode();
  // The day is skipped when the provision fails, since it would run on an unprepared printer.
  bool ok = h.run_script(folder + "/provision.cmds") && h.run_script(folder + "/day.cmds");
  // The command stands first in the condition, so it runs even after a failed script; `ok` still
  // keeps the earlier failure.
  ok = h.result('U', "00") == 0 && ok;
  if (textsim_paper) *textsim_paper = h.paper();
  h.unload();
  return ok;
}

TEST_F(SlipExports, EmuhostDayAtEachModelsWidth) {
  std::string textsim;
  ASSERT_TRUE(emuhost_day("FPEMU_TEXTSIM.DLL", path("textsim"), 56, nullptr, &textsim));
  // Guards the comparisons below against a day that printed next to nothing.
  ASSERT_GT(reference(textsim, false).size(), 30u);
  struct Case {
    const char* build;
    const char* paper;
    int width;
    const char* token;
    bool fold;
    bool untagged_expanded;
  };
  const Case cases[] = {
      {"FPEMU_TGCS.DLL", "TGCSSureMark.paper", 56, "FW_IMPRIME_CONDENSADO", true, false},
      {"FPEMU_TGCS.DLL", "TGCSSureMark.paper", 44, nullptr, true, false},
      {"FPEMU_SI300.DLL", "SI300.paper", 56, nullptr, false, true},
      {"FPEMU_SI300DLL.DLL", "SI300.paper", 56, nullptr, false, false},
  };
  for (const auto& c : cases) {
    tgcs_.reset();
    si300_.reset();
    const std::string folder = path("emuhost" + std::to_string(&c - cases));
    ASSERT_TRUE(emuhost_day(c.build, folder, c.width, c.token)) << c.build << " " << c.width;
    const std::string paper = read_file(folder + "/" + c.paper);
    for (const auto& l : split_lf(paper)) {
      if (!l.empty() && l.front() == '[') continue;
      // Holds for expanded lines too, whose inserted blanks count towards the width.
      EXPECT_LE(l.size(), static_cast<std::size_t>(c.width)) << c.build << ": " << l;
    }
    // The yardstick was laid out for 56 columns, so the 44-column paper is only checked for width.
    if (c.width != 56) continue;
    Lines got = normalised(paper);
    Lines want = reference(textsim, c.fold);
    if (c.untagged_expanded)
      for (auto* side : {&got, &want})
        for (auto& l : *side) l.erase(0, l.find_first_not_of(' '));
    EXPECT_EQ(got, want) << c.build;
  }
}

// The figures follow the model that the library reports, except in the linked build, which asks
// for none. Its row matches its own constants: build 96, 56 columns, one feed line, capabilities 2
// and 79 authentication columns, with neither cheque nor CMC-7.
TEST_F(SlipExports, StatusReplyOnEachBuildAndModel) {
  struct Case {
    const char* build;
    const char* model;  // a TGCS code byte or an SI-300 name
    StatusBytes s;
  };
  const Case cases[] = {
      {"FPEMU_TGCS.DLL", "128", {94, 44, 4, 1, 0, 0, 0, 0}},
      {"FPEMU_TGCS.DLL", "158", {94, 44, 3, 1, 3, 1, 47, 1}},
      {"FPEMU_SI300.DLL", "SI-150", {89, 56, 1, 1, 0, 0, 0, 0}},
      {"FPEMU_SI300.DLL", "SI-300", {89, 56, 1, 1, 0, 0, 0, 0}},
      {"FPEMU_SI300.DLL", "SI-2500", {89, 56, 1, 1, 3, 1, 70, 1}},
      {"FPEMU_SI300DLL.DLL", "", {96, 56, 1, 1, 2, 0, 79, 0}},
  };
  for (const auto& c : cases) {
    // Both models are set for each case, though a build asks only its own library. The two
    // libraries signal success differently: 0 for TGCS, 1 for the SI-300.
    tgcs_.set_default("obterModeloImpressora", std::string("0;out=") + c.model);
    si300_.set_default("SI300_ModeloImpressora", std::string("1;out=") + c.model);
    enter(std::string("s") + std::to_string(&c - cases));
    Harness h(c.build);
    ASSERT_TRUE(h.load()) << h.error();
    expect_status(h, c.s, std::string(c.build) + " " + c.model);
    h.unload();
  }
}

TEST_F(SlipExports, Si300DllLineCommandsGoStraightToTheLineWriter) {
  Harness h("FPEMU_SI300DLL.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  h.set_mode();
  h.run('V');
  // Drops the calls made when 'V' started the printer, so only the two lines remain.
  si300_.run("clear");
  // The trailing blanks are cut before the line goes out, as the expected text shows.
  EXPECT_EQ(h.result('!', "FREE LINE   "), 0);
  EXPECT_EQ(h.result('"', "BIG"), 0);
  EXPECT_EQ(calls(si300_, "SI300_iImprimirTexto"),
            (Lines{"SI300_iImprimirTexto(\"<cespl>38</cespl><c>FREE LINE\\x0A</c>\", 0)",
                   "SI300_iImprimirTexto(\"<cespl>38</cespl><c><b>B I G \\x0A</b></c>\", 0)"}));
  h.unload();
}

// --- The core's slip and code commands on each build ----------------------------

// The calls of the journal whose names start with one of `names`.
Lines only(const vorn::sim::Control& c, std::initializer_list<const char*> names) {
  // Keeps the journal's order across the names. A call is listed once per matching name, so a name
  // that begins another in the list would double it.
  Lines out;
  for (const auto& l : c.journal())
    for (const char* n : names)
      if (l.rfind(n, 0) == 0) out.push_back(l);
  return out;
}

TEST_F(SlipExports, TgcsSlipAndCodeCommands) {
  vorn::testing::write_file("checkLayouts.xml", "");
  // Model 158 has the slip station and the CMC-7 reader; the second half of the test switches to
  // 128, which has neither.
  tgcs_.set_default("obterModeloImpressora", "0;out=158");
  tgcs_.set_default("lerCMC7", "0;out=xa12345c6789e");
  Harness h("FPEMU_TGCS.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  ASSERT_EQ(h.provision(), 0);
  tgcs_.run("clear");
  EXPECT_EQ(h.result('n', "]CAIXA 1"), 0);
  // Checked piece by piece because the authentication line also holds text that this test doesn't
  // fix.
  const Lines auth = only(tgcs_, {"autenticarDocumento"});
  ASSERT_EQ(auth.size(), 1u);
  EXPECT_NE(auth[0].find("AUT "), std::string::npos) << auth[0];
  EXPECT_NE(auth[0].find("CAIXA 1\", "), std::string::npos) << auth[0];
  h.run_rows({
      {'k', "99990000|341|150,00|25/12/2024|FULANO|SAO PAULO|OBS", 0},
      {'k', "99999999", 0},
  });
  // The two 'k' rows lead to a single call. Each text is followed by its length, as in "FULANO",
  // 6, and the date has lost its slashes.
  EXPECT_EQ(only(tgcs_, {"imprimirCheque"}),
            Lines{"imprimirCheque(341, 0, \"150,00\", 6, \"FULANO\", 6, \"SAO PAULO\", 9, "
                  "\"25122024\", \"OBS\", 3, \"\", 0, \"\", 0, \"\", 0, \"\", 0, \"\", 0)"});
  const auto cmc7 = h.run('v');
  EXPECT_EQ(cmc7.result, 0);
  EXPECT_EQ(cmc7.reply, ":12");
  tgcs_.run("clear");
  // In the 'w' rows the first two digits are the type, the rest the code: "02" and 13 digits print
  // as type 2, while 15 digits are too many and answer 2. The two 'y' rows give one QR code of 100
  // characters.
  h.run_rows({
      {'w', "027891234567895", 0},
      {'w', "02789123456789512", 2},
      {'y', "0000" + std::string(100, 'Q'), 0},
      {'y', "9999", 0},
  });
  EXPECT_EQ(only(tgcs_, {"imprimirCodigoBarras", "imprimirQRcode"}),
            (Lines{"imprimirCodigoBarras(2, \"7891234567895\", 13)",
                   "imprimirQRcode(5, 1, 3, \"" + std::string(100, 'Q') + "\", 100)"}));
  h.unload();
  // The plain model has no slip station: nothing reaches the library.
  tgcs_.set_default("obterModeloImpressora", "0;out=128");
  // Loaded again so that the build asks for the model anew and gets 128.
  ASSERT_TRUE(h.load()) << h.error();
  h.set_mode();
  tgcs_.run("clear");
  // Authentication still answers 0 without a slip station, whereas the cheque and the CMC-7
  // commands answer 15.
  h.run_rows({{'n', "", 0}, {'k', "99990000|1|2|3|4|5|6", 15}, {'v', "", 15}});
  EXPECT_TRUE(
      only(tgcs_, {"autenticar", "imprimirCheque", "lerCMC7", "verificarDocumento"}).empty());
  h.unload();
}

TEST_F(SlipExports, Si300SlipAndCodeCommands) {
  si300_.set_default("SI300_ModeloImpressora", "1;out=SI-2500");
  si300_.set_default("SI300_Ler_CMC7", "1;out=/123=45^");
  // The row for bank 341: after its leading 0341 come the digits that the cheque call must pass on
  // as the layout.
  vorn::testing::write_file("SWENFBCO.TXT", "0341111111111122222222223333333333444444444455555\n");
  vorn::testing::write_file("cfe.xml", "<CFe/>");
  Harness h("FPEMU_SI300.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  ASSERT_EQ(h.provision(), 0);
  si300_.run("clear");
  h.run_rows({
      {'n', "]CAIXA 2", 0},
      {'k', "99990000|341|150,00|25/12/2024|FULANO|SAO PAULO|", 0},
      {'k', "99999999", 0},
      {'w', "0412345", 0},
      {'y', "0000cfe.xml", 0},
      {'y', "9912", 0},
  });
  const Lines auth = only(si300_, {"SI300_Autenticar_Doc"});
  ASSERT_EQ(auth.size(), 1u);
  EXPECT_NE(auth[0].find("CAIXA 2\")"), std::string::npos) << auth[0];
  EXPECT_EQ(only(si300_, {"SI300_iImprimeCheque"}),
            Lines{"SI300_iImprimeCheque(\"111111111122222222223333333333444444444455555\", "
                  "\"150,00\", \"FULANO\", \"SAO PAULO\", \"25/12/2024\", \"\")"});
  // Code 9912 sets the second variant flag, the seventh argument, where 9911 sets the first.
  EXPECT_EQ(only(si300_, {"SI300_iImprimirXMLString"}),
            Lines{"SI300_iImprimirXMLString(\"<CFe/>\", 0, 0, 0, 0, 0, 1, 0)"});
  Lines codes;
  for (const auto& l : only(si300_, {"SI300_iImprimirTexto"}))
    if (l.find("<code128>") != std::string::npos) codes.push_back(l);
  // This build also puts a zero before an odd code 128, turning "12345" into "012345", and passes
  // the length of the whole text, 85 here. The linked build pads only type 6 and passes 0.
  EXPECT_EQ(codes, Lines{"SI300_iImprimirTexto(\"<largbarras>2</largbarras><altbarras>52"
                         "</altbarras><ce><code128>012345</code128></ce>\", 85)"});
  const auto cmc7 = h.run('v');
  EXPECT_EQ(cmc7.result, 0);
  EXPECT_EQ(cmc7.reply, ":12");
  h.unload();
}

TEST_F(SlipExports, Si300DllCodeCommandsAndAuthentication) {
  vorn::testing::write_file("cfe.xml", "<CFe/>");
  Harness h("FPEMU_SI300DLL.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  ASSERT_EQ(h.provision(), 0);
  si300_.run("clear");
  // The "06" row prints five digits padded to six. The "02" row holds 11 digits, one short for
  // ean13, and answers 2. The extract takes the file name from the first 'y' row and its code from
  // the second. Cheque and CMC-7 answer 15, as this printer has neither.
  h.run_rows({
      {'n', "]CAIXA 3", 0},
      {'w', "0612345", 0},
      {'w', "0278912345678", 2},
      {'y', "0000cfe.xml", 0},
      {'y', "9911", 0},
      {'k', "99990000|1|2|3|4|5|6", 15},
      {'v', "", 15},
  });
  EXPECT_EQ(only(si300_, {"SI300_iImprimirTexto", "SI300_iImprimirXMLString"}),
            (Lines{"SI300_iImprimirTexto(\"<largbarras>3</largbarras><altbarras>52</altbarras>"
                   "<ce><i2of5>012345</i2of5></ce>\", 0)",
                   "SI300_iImprimirXMLString(\"<CFe/>\", 0, 0, 1, 0, 0, 0, 0)"}))
      << "authentication prints nothing";
  h.unload();
}

// --- Loading at load time ---------------------------------------------------------

// Run in a child process by LoadNeedsTheLibraryOnTheLoaderPath: loads the
// build, runs one command and writes what happened to $VORN_SLIP_LOAD_OUT.
TEST(SlipLoadChild, LoadAndRunOneCommand) {
  const char* out = std::getenv("VORN_SLIP_LOAD_OUT");
  // In an ordinary run of the suite the variable is not set and the test is skipped.
  if (!out) GTEST_SKIP() << "run by LoadNeedsTheLibraryOnTheLoaderPath";
  vorn::plat::testing::VirtualClock clock(kInstantUs);
  std::string report;
  {
    Harness h("FPEMU_SI300DLL.DLL");
    if (!h.load()) {
      report = "error " + h.error() + "\n";
    } else {
      h.set_mode();
      h.run('V');
      // Made only after the build has loaded: earlier, it would bring in the simulated library
      // itself, and a missing one on the loader's path would go unnoticed. For the same reason
      // this test doesn't use the SlipExports fixture, which holds one from the start.
      vorn::sim::Control si300("SI300");
      report = "loaded\n";
      for (const auto& l : si300.journal()) report += l + "\n";
      h.unload();
    }
  }
  vorn::testing::write_file(out, report);
}

TEST_F(SlipExports, LoadNeedsTheLibraryOnTheLoaderPath) {
  char self[PATH_MAX] = {};
  // readlink adds no NUL; the zeroed buffer, with one byte held back, ends the string.
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string exe = self;
  // Cuts the program's path at the last "/tests/": /build/tests/suite gives /build/sim.
  const std::string sim = exe.substr(0, exe.rfind("/tests/")) + "/sim";
  const char* old = std::getenv("LD_LIBRARY_PATH");
  // Copied, because the pointer from getenv may no longer be valid once the variable is changed.
  const std::string saved = old ? old : "";
  struct Case {
    const char* ld_path;  // null: unset
    bool loads;
  };
  // The loader takes LD_LIBRARY_PATH when a process starts, so each setting needs a child process
  // of its own. The empty path in the last case is not used; `loads` puts the folder of the
  // simulated libraries there.
  for (const Case c : {Case{nullptr, false}, Case{"/nonexistent", false}, Case{"", true}}) {
    const std::string out = path(std::string("load") + (c.loads ? "1" : "0") + ".txt");
    // The two failing cases share load0.txt, so the first one's report must not be there to
    // satisfy the second.
    std::remove(out.c_str());
    setenv("VORN_SLIP_LOAD_OUT", out.c_str(), 1);
    if (c.loads) setenv("LD_LIBRARY_PATH", sim.c_str(), 1);
    else if (c.ld_path) setenv("LD_LIBRARY_PATH", c.ld_path, 1);
    else unsetenv("LD_LIBRARY_PATH");
    const int rc = vorn::plat::proc::run_wait({exe, "--gtest_filter=SlipLoadChild.*"});
    // The environment is put back before the checks, whatever their outcome, so that later tests
    // see it unchanged.
    unsetenv("VORN_SLIP_LOAD_OUT");
    if (old) setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else unsetenv("LD_LIBRARY_PATH");
    // Zero even when the build can't load: the child writes that down as a report instead of
    // failing, and the text is judged here.
    EXPECT_EQ(rc, 0);
    const std::string report = read_file(out);
    if (c.loads) {
      EXPECT_EQ(report.rfind("loaded\n", 0), 0u) << report;
      EXPECT_NE(report.find("SI300_eBuscarPortaVelocidade()"), std::string::npos) << report;
    } else {
      EXPECT_EQ(report.rfind("error ", 0), 0u) << report;
      // The loader's message must name the missing library, which shows that the load failed for
      // this reason and not another.
      EXPECT_NE(report.find("libsi300.so"), std::string::npos) << report;
    }
  }
}

}  // namespace
