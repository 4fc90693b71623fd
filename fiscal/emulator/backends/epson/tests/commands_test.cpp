// fpemu_epson's devices reached through the printer commands, against the
// stand-in of InterfaceEpsonNF.dll on the virtual clock: authentication
// ('n'), cheque ('k'), CMC-7 ('v'), bar codes ('w'), QR codes, logo and SAT
// extracts ('y'), with the operator warnings a recording hook sees.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fpemu/harness.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::Harness;
using vorn::testing::read_file;
using vorn::testing::write_file;
using Warnings = std::vector<std::pair<int, std::string>>;

// The local time in the note holds only once SetUp has put TZ at America/Sao_Paulo, three hours
// behind UTC. The date 14/11/2023 expected in the authentication text comes from this instant.
constexpr int64_t kInstantUs = int64_t{1'700'000'000} * 1'000'000;  // 14/11/2023 19:13:20
// Columns of a printed row. The item and payment rows are padded to exactly this width, and the
// authentication text is cut at it.
constexpr int kWidth = 56;

// Global because the hook is a plain function pointer with no argument through which to reach the
// fixture. It keeps the warnings in order of arrival, and both SetUp and as_model empty it.
Warnings g_warnings;

// A null text is stored as an empty string, since building a std::string from a null pointer is
// undefined.
int record_warning(int motive, const char* text) {
  g_warnings.emplace_back(motive, text ? text : "");
  return 0;
}

// Builds one item row: four blanks, left, filler, right. With "CAFE" (4) and a right part of 17
// characters the filler is 56 - 8 - 17 = 31 blanks. The two parts together must not exceed 52
// characters, as the subtraction is unsigned and would wrap round to a huge count.
std::string line(const std::string& left, const std::string& right) {
  std::string l = "    " + left;
  return l + std::string(kWidth - l.size() - right.size(), ' ') + right;
}

class EpsonCommands : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    TempWorkDir::SetUp();
    clock_ = std::make_unique<vorn::plat::testing::VirtualClock>(kInstantUs);
    ASSERT_TRUE(sim_.loaded()) << sim_.error();
    sim_.reset();
    g_warnings.clear();
    *ECFIF_aponta_pfunc_aviso() = record_warning;
  }
  // The build is unloaded first, while the hook and the virtual clock it may still use are in
  // place; only then are those taken away.
  void TearDown() override {
    if (h_) h_->unload();
    h_.reset();
    *ECFIF_aponta_pfunc_aviso() = nullptr;
    clock_.reset();
    TempWorkDir::TearDown();
  }
  // The build loaded on `model` in a folder of its own, provisioned, the
  // day open; the stand-in's journal cleared.
  Harness& as_model(const std::string& model) {
    // Only one build is loaded at a time. The returned reference points into h_, so a Harness&
    // from an earlier call must not be used after the next one.
    if (h_) h_->unload();
    const std::string folder = path("m" + std::to_string(++folders_));
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(::chdir(folder.c_str()), 0);
    sim_.reset();
    // Has to come after the reset and before load() and provision(), so that the build finds this
    // model when it asks the library.
    sim_.set_default("LeModelo", "1;out=" + model);
    h_ = std::make_unique<Harness>("FPEMU_EPSON.DLL");
    EXPECT_TRUE(h_->load()) << h_->error();
    EXPECT_EQ(h_->provision(), 0);
    EXPECT_EQ(h_->result('1'), 0);
    EXPECT_EQ(h_->result('U', "00"), 0);  // what the opening queued goes out
    sim_.run("clear");
    // Drops what the opening printed, so that a test can compare the whole paper with just its own
    // output.
    std::remove("InterfaceEpsonNF.paper");
    g_warnings.clear();
    return *h_;
  }
  // Journal lines that start with prefix, in order. A line holds the function name and its
  // arguments, so a shared beginning such as "EPSON_SAT" gathers several functions.
  std::vector<std::string> calls(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : sim_.journal())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // The name is relative, so this reads the paper in the folder as_model last changed to; output
  // of an earlier model is not seen.
  std::string paper() { return read_file("InterfaceEpsonNF.paper"); }
  bool on_paper(const std::string& text) { return paper().find(text) != std::string::npos; }
  // Looks only at warnings of motive 3, and the text must match in full.
  static bool shown(const std::string& text) {
    return std::find(g_warnings.begin(), g_warnings.end(), std::make_pair(3, text)) !=
           g_warnings.end();
  }
  // A slip document put in and taken out again.
  void document_in_and_out() {
    // One answer for each status read: 000 stands for no document, 001 for a document in place.
    // Must be queued before the command that reads them.
    sim_.script("Le_Status_Slip", "1;out=000");
    sim_.script("Le_Status_Slip", "1;out=001");
    sim_.script("Le_Status_Slip", "1;out=001");
    sim_.script("Le_Status_Slip", "1;out=000");
  }
  // The counter arrives as three bytes with two decimal digits each: 00 01 23 is printed in hex as
  // "000123" and read back as 123. The casts to unsigned char keep a byte of 80 or more from being
  // sign-extended into extra digits.
  int coo() {
    const auto a = h_->run('P', "118003");
    char b[8];
    std::snprintf(b, sizeof b, "%02x%02x%02x", static_cast<unsigned char>(a.reply[0]),
                  static_cast<unsigned char>(a.reply[1]), static_cast<unsigned char>(a.reply[2]));
    return std::atoi(b);
  }

  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
  vorn::sim::Control sim_{"InterfaceEpsonNF.dll"};
  std::unique_ptr<Harness> h_;
  // Numbers the folders m1, m2 and so on, so that mkdir never meets a name already used in the
  // same test.
  int folders_ = 0;
};

TEST_F(EpsonCommands, Authentication) {
  Harness& h = as_model("_TM-H6000IV");
  ASSERT_TRUE(write_file("InterfaceEpsonNF.xml", ""));
  h.run_rows({{'8', "", 0},
              {';', line("CAFE", "T18.00%  12,50 T#"), 0},
              {'O', "", 0},
              {'i', "01 DINHEIRO" + std::string(kWidth - 11 - 5 - 3, ' ') + "12,50   ", 0}});
  document_in_and_out();
  ASSERT_EQ(h.result('n', "]CAIXA 1"), 0);
  char text[96];
  // The command's text after "]" closes the line; the date, the six-digit counter and the total
  // 12,50 are filled in by the build.
  std::snprintf(text, sizeof text, "AUT 14/11/2023 0001 %06d 12,50 CAIXA 1", coo());
  EXPECT_EQ(calls("ImprimeAutenticacao"),
            std::vector<std::string>{"ImprimeAutenticacao(\"128\", \"12\", \"" + std::string(text) +
                                     "\")"});
  EXPECT_TRUE(on_paper("[slip autenticacao " + std::string(text) + "]\n"));
  // Compared as a whole, so a missing, extra or reordered warning fails. The text with motive 3
  // comes between motives 1 and 2, and each of the three is followed by an empty motive 0.
  EXPECT_EQ(g_warnings,
            (Warnings{{1, ""}, {0, ""}, {3, "Autenticando doc"}, {0, ""}, {2, ""}, {0, ""}}));
  // The text is filled up to the model's 56 columns.
  sim_.run("clear");
  sim_.script("Le_Status_Slip", "1;out=001");
  ASSERT_EQ(h.result('n', "]" + std::string(80, 'z')), 0);
  const auto a = calls("ImprimeAutenticacao");
  ASSERT_EQ(a.size(), 1u);
  // "AUT 14/11/2023 0001 NNNNNN 12,50 " takes 33 of them.
  EXPECT_NE(a[0].find(std::string(23, 'z') + "\")"), std::string::npos) << a[0];
  // With the check before it this pins the count: 23 z's stand at the very end and no run of 24
  // exists, so 33 + 23 = 56 and the other 57 of the 80 are cut.
  EXPECT_EQ(a[0].find(std::string(24, 'z')), std::string::npos) << a[0];
  // A refusal at the printer, or no layout file: the core still gets 0.
  sim_.script("Le_Status_Slip", "1;out=001");
  sim_.script("ImprimeAutenticacao", "-1");
  EXPECT_EQ(h.result('n'), 0);
  ASSERT_EQ(std::remove("InterfaceEpsonNF.xml"), 0);
  sim_.script("Le_Status_Slip", "1;out=001");
  // Cleared so that the warning looked for can only come from the run without the layout file.
  g_warnings.clear();
  EXPECT_EQ(h.result('n'), 0);
  EXPECT_TRUE(shown("ArquivoNaoExiste"));
  // A document that never comes: 120 s, then 0.
  sim_.set_default("Le_Status_Slip", "1;out=000");
  // Measured on the virtual clock, so the two minutes are not spent in real time.
  const int64_t start = vorn::plat::time::mono_ms();
  EXPECT_EQ(h.result('n'), 0);
  EXPECT_GE(vorn::plat::time::mono_ms() - start, 120'000);
}

// On a model without a slip station 'n' still answers 0, unlike 'k' and 'v', which answer 15
// there. It does so without reading the slip status, printing or warning the operator.
TEST_F(EpsonCommands, AuthenticationWithoutTheCapability) {
  Harness& h = as_model("_TM-T88V");
  ASSERT_TRUE(write_file("InterfaceEpsonNF.xml", ""));
  EXPECT_EQ(h.result('n', "]X"), 0);
  EXPECT_TRUE(calls("Le_Status_Slip").empty());
  EXPECT_TRUE(calls("ImprimeAutenticacao").empty());
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(EpsonCommands, Cheque) {
  Harness& h = as_model("_TM-H6000IV");
  ASSERT_TRUE(write_file("InterfaceEpsonNF.xml", ""));
  document_in_and_out();
  // The four digits after 9999 are the offset at which the piece is stored. The first piece, from
  // "|3410" to "TAL", is 37 characters long, so the second goes to 0037. 99999999 then prints what
  // has been gathered.
  h.run_rows({{'k', "99990000|3410|100,00|17/12/2026|FULANO DE TAL", 0},
              {'k', "99990037|SAO PAULO|OBS", 0},
              {'k', "99999999", 0}});
  EXPECT_EQ(calls("ImprimeCheque"),
            std::vector<std::string>{"ImprimeCheque(\"3410\", \"100,00\", \"17/12/2026\", "
                                     "\"FULANO DE TAL\", \"SAO PAULO\", \"OBS\")"});
  EXPECT_EQ(paper(), "[slip cheque 3410|100,00|17/12/2026|FULANO DE TAL|SAO PAULO|OBS]\n");
  EXPECT_EQ(g_warnings,
            (Warnings{{1, ""}, {0, ""}, {3, "ImprimindoCheque"}, {0, ""}, {2, ""}, {0, ""}}));
  // Refused at the first try: tried again with bank "1".
  sim_.run("clear");
  // No fields are sent again: the text stored by the earlier rows is still there, which is why
  // "100,00" turns up in the retry.
  sim_.script("Le_Status_Slip", "1;out=001");
  sim_.script("ImprimeCheque", "0");
  EXPECT_EQ(h.result('k', "99999999"), 0);
  const auto c = calls("ImprimeCheque");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1].rfind("ImprimeCheque(\"1\", \"100,00\"", 0), 0u) << c[1];
  // Fewer fields while the sixth holds text: refused by the core.
  h.run_rows({{'k', "99990000|1|2", 0}, {'k', "99999999", 2}});
  // A model without cheques: unsupported.
  Harness& t = as_model("_TM-T88V");
  // Refused already at the first piece of data, before anything reaches the library.
  EXPECT_EQ(t.result('k', "99990000|1|2|3|4|5|6"), 15);
  EXPECT_TRUE(sim_.journal().empty());
}

TEST_F(EpsonCommands, Cmc7) {
  Harness& h = as_model("_TM-H6000IV");
  ASSERT_TRUE(write_file("InterfaceEpsonNF.xml", ""));
  sim_.script("Le_Status_Slip", "1;out=001");
  // The raw reading is translated before it is stored: the blank is dropped, "/" becomes ":", "="
  // becomes "<" and "^" becomes ">". That gives the 15 characters "<3410001:<123>>", of which the
  // command itself returns the first three.
  sim_.script("LeMICR", "1;out=<341 0001/=123^>");
  auto a = h.run('v');
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.reply, "<34");
  EXPECT_EQ(h.run('P', "0000A20").reply, "A<3410001:<123>>" + std::string(4, '\0'));
  EXPECT_TRUE(shown("Lendo cod. CMC-7"));
  // 600 bytes written by the library: 255 read, nothing overrun.
  sim_.script("Le_Status_Slip", "1;out=001");
  sim_.script("LeMICR", "1;out=" + std::string(600, '7'));
  ASSERT_EQ(h.run('v').reply, "777");
  // The stored area is "A" at 0, the text at 1 to 255 and a closing zero at 256. Ten bytes asked
  // for from 250 therefore come back as seven: six 7s and the zero.
  EXPECT_EQ(h.run('P', "0250A10").reply, std::string(6, '7') + std::string(1, '\0'));
  // A failed read leaves an empty text.
  sim_.script("Le_Status_Slip", "1;out=001");
  sim_.script("LeMICR", "0;out=<1>");
  EXPECT_EQ(h.run('v').reply, std::string(3, '\0'));
  // The length is given explicitly because the literal would otherwise end at its zero byte. The
  // 7s of the previous read must be gone.
  EXPECT_EQ(h.run('P', "0000A02").reply, std::string("A\0", 2));
  // The TM-U220 has the flag but refuses the read; the TM-T88V has none.
  Harness& u = as_model("_TM-U220");
  a = u.run('v');
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.reply, std::string(3, '\0'));
  EXPECT_TRUE(calls("LeMICR").empty());
  Harness& t = as_model("_TM-T88V");
  EXPECT_EQ(t.result('v'), 15);
  EXPECT_TRUE(sim_.journal().empty());
}

TEST_F(EpsonCommands, BarCodes) {
  // One row of the table. The first two characters of data choose the type of bar code, the rest
  // is its content.
  struct Case {
    const char* model;
    const char* data;
    int result;
    const char* on_paper;  // null: nothing printed
  };
  // In the last printed case the digits 12345 go out in pairs as 12, 34 and 50, a zero filling the
  // odd place: 0C 22 32. The 05 ahead counts these three bytes and the two of the code set prefix
  // 7B 43. A single digit is refused.
  const Case cases[] = {
      {"_TM-T88V", "02789012345678", 0, "[barras EAN13 789012345678]"},
      {"_TM-T88V", "027890123456789", 0,
       "[barras EAN13 789012345678]"},            // 13: the check digit dropped
      {"_TM-T88V", "0278901234567", 2, nullptr},  // 11 digits are too short
      {"_TM-T88V", "011234567", 0, "[barras EAN8 1234567]"},
      {"_TM-T88V", "011234A67", 0, nullptr},  // not digits: nothing printed, accepted
      {"_TM-T88V", "04ABC-123", 0, "[barras CODE128 ABC-123]"},
      {"_TM-T88V", "07ABC", 2, nullptr},  // no such type
      {"_TM-U220", "05A123B", 0, "digo de barras05"},
      {"Perto Printer", "0412345", 0,
       "[tx 1D 77 03 1D 68 30 1D 48 00 1D 66 01 1D 6B 49 05 7B 43 0C 22 32]"},
      {"Perto Printer", "041", 2, nullptr},
  };
  for (const auto& c : cases) {
    // A fresh model for each row gives it an empty paper, so one case cannot satisfy the check of
    // another.
    Harness& h = as_model(c.model);
    EXPECT_EQ(h.result('w', c.data), c.result) << c.model << " " << c.data;
    ASSERT_EQ(h.result('U', "00"), 0);  // the queue goes out with the cut
    if (c.on_paper) {
      EXPECT_TRUE(on_paper(c.on_paper)) << c.model << " " << c.data << "\n" << paper();
    } else {
      // Only bar code output is ruled out, as the cut just requested may leave marks of its own.
      EXPECT_EQ(paper().find("[barras"), std::string::npos) << c.data << "\n" << paper();
      EXPECT_EQ(paper().find("[tx"), std::string::npos) << c.data << "\n" << paper();
    }
  }
  // A refusal at the library is a refusal of the command.
  Harness& h = as_model("_TM-T88V");
  sim_.script("ImprimeCodigoBarrasEAN13", "0");
  EXPECT_EQ(h.result('w', "02789012345678"), 2);
}

TEST_F(EpsonCommands, QrCodes) {
  Harness& h = as_model("_TM-T88V");
  const std::string d300(300, 'q');
  // 0000 stores data at offset 0 and 9999 prints all of it as the code. For 9998 the data opens
  // with a four-digit length: 0003 takes "abc" as the code and leaves "shown" as text below it. In
  // the long case the length 0300 fills offsets 0 to 3, so the data follows at 0004.
  h.run_rows({{'y', "0000abc", 0},
              {'y', "9999", 0},
              {'y', "00000003abcshown", 0},
              {'y', "9998", 0},
              {'y', "00000300", 0},
              {'y', "0004" + d300 + "t3", 0},
              {'y', "9998", 0}});
  EXPECT_EQ(paper(), "[qrcode abc]\n[qrcode abc]\nshown\n[qrcode " + d300 + "]\nt3\n");
  const auto sent = calls("ImprimeTextoTag");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], "ImprimeTextoTag(\"<ce><qrcode>abc</qrcode></ce>\")");
  // The 300-character code carries explicit correction and module tags, while the short one above
  // is sent without them.
  EXPECT_NE(sent[2].find("<correcao>L</correcao><lmodulo>2</lmodulo>"), std::string::npos);
  // The library's refusal.
  sim_.script("ImprimeTextoTag", "0");
  EXPECT_EQ(h.result('y', "9999"), 2);
  // The TM-U220 prints the data as text.
  Harness& u = as_model("_TM-U220");
  // The 50 characters are wrapped at 40, giving rows of 40 and 10. The 'U' is needed to get them
  // onto the paper.
  u.run_rows({{'y', "0000" + std::string(50, 'z'), 0}, {'y', "9999", 0}, {'U', "00", 0}});
  EXPECT_TRUE(on_paper("QR Code")) << paper();
  EXPECT_TRUE(on_paper(std::string(40, 'z') + "\n" + std::string(10, 'z') + "\n")) << paper();
}

TEST_F(EpsonCommands, LogoAndSatExtract) {
  Harness& h = as_model("_TM-T88V");
  // What is stored decides the meaning: 9921 acts on the word LOGO, and an empty store turns 9910
  // into a mere probe.
  h.run_rows({{'y', "0000LOGO", 0},
              {'y', "9921", 0},  // no logo file: nothing
              // the probe (an empty buffer) without the marker file: 15
              {'y', "0000", 0},
              {'y', "9910", 15}});
  ASSERT_TRUE(write_file("VR4M_LOGO_C.BMP", ""));
  ASSERT_TRUE(write_file("VR4M_EPSON_EXTRATOSAT.TXT", ""));
  // 9914 is refused both times, but with 15 while the store is empty and with 19 once it holds
  // text. 9910 and 9913 print the extracts marked C and S on the paper.
  h.run_rows({{'y', "9910", 0},  // the probe with the marker
              {'y', "9914", 15},
              {'y', "0000LOGO", 0},
              {'y', "9921", 0},
              {'y', "0000EXTRATO 1", 0},
              {'y', "9910", 0},
              {'y', "0000EXTRATO 2", 0},
              {'y', "9913", 0},
              {'y', "9914", 19}});
  sim_.script("EPSON_SAT_Imprimir", "0");
  EXPECT_EQ(h.result('y', "9911"), 19);
  // The exact match also shows that the probes, the refused extracts and the logo request made
  // before its file existed printed nothing.
  EXPECT_EQ(paper(), "[logo VR4M_LOGO_C.BMP]\n[extrato C EXTRATO 1]\n[extrato S EXTRATO 2]\n");
  Harness& u = as_model("_TM-U220");
  // Written again because as_model moved to a new folder. Even with the marker this model refuses
  // the probe and the extract, and the library is not called.
  ASSERT_TRUE(write_file("VR4M_EPSON_EXTRATOSAT.TXT", ""));
  u.run_rows({{'y', "9910", 15}, {'y', "0000X", 0}, {'y', "9910", 19}});
  EXPECT_TRUE(calls("EPSON_SAT").empty());
}

// A library without ImprimeCheque: the cheque prints nothing (the core
// still gets 0), every other operation goes on.
TEST_F(EpsonCommands, LibraryWithoutTheChequeFunction) {
  vorn::sim::Control lean("libinterfaceepsonnf_nocheque.so");
  ASSERT_TRUE(lean.loaded()) << lean.error();
  lean.reset();
  lean.set_default("LeModelo", "1;out=_TM-H6000IV");
  // Must be set before as_model, which loads the build. From there on the calls go to this
  // library, so the model, scripts and journal are handled through lean, and as_model's own
  // settings on sim_ do not reach it.
  setenv("VORNPLAT_LIB_INTERFACEEPSONNF_DLL", "libinterfaceepsonnf_nocheque.so", 1);
  Harness& h = as_model("_TM-H6000IV");
  ASSERT_TRUE(write_file("InterfaceEpsonNF.xml", ""));
  // as_model clears only the journal of sim_, so the calls made while opening the day have to be
  // cleared here.
  lean.run("clear");
  lean.script("Le_Status_Slip", "1;out=001");
  h.run_rows({{'k', "99990000|1|2|3|4|5|6", 0}, {'k', "99999999", 0}});
  lean.script("Le_Status_Slip", "1;out=001");
  EXPECT_EQ(h.result('n'), 0);
  h.run_rows({{'!', "AINDA IMPRIME", 0}, {'U', "00", 0}});
  unsetenv("VORNPLAT_LIB_INTERFACEEPSONNF_DLL");
  std::vector<std::string> names;
  // Keeps the function name, the part before the parenthesis; a line without one is kept whole.
  for (const auto& l : lean.journal()) names.push_back(l.substr(0, l.find('(')));
  EXPECT_EQ(std::count(names.begin(), names.end(), "ImprimeAutenticacao"), 1);
  EXPECT_EQ(paper().find("[slip cheque"), std::string::npos);
  EXPECT_NE(paper().find("[slip autenticacao AUT "), std::string::npos) << paper();
  EXPECT_NE(paper().find("AINDA IMPRIME\n"), std::string::npos) << paper();
  EXPECT_TRUE(sim_.journal().empty());
}

}  // namespace
