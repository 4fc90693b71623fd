// The SI-300 build linked at load: its operations, linked with the core and
// the stand-in of SI300.DLL, on the virtual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fpemu/backend.hpp"
#include "si300dll.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::read_file;
using vorn::testing::write_file;
namespace sd = fpemu::si300dll;
using Lines = std::vector<std::string>;

// The journal line expected for one text. Bytes outside printable ASCII appear in hexadecimal, so
// LF is \x0A and 0xC7 is \xC7; the closing 0 is the length this build passes with its texts.
std::string sent(const std::string& text) {
  std::string out = "SI300_iImprimirTexto(\"";
  // Read as unsigned, or bytes from 0x80 up could be negative and fail the test against 0x7E.
  for (const unsigned char c : text) {
    // Room for the backslash, the x, two digits and the NUL.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += c < 0x20 || c > 0x7E ? std::string(hex) : std::string(1, static_cast<char>(c));
  }
  return out + "\", 0)";
}

// The work folder is where the build looks for its markers and where the simulated library leaves
// SI300.paper, so each test sees only the files it writes.
class Si300Dll : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    clock_ =
        std::make_unique<vorn::plat::testing::VirtualClock>(int64_t{1'700'000'000} * 1'000'000);
    ASSERT_TRUE(sim_.loaded()) << sim_.error();
    sim_.reset();
    // The build is linked into this program and its state outlives a test; without the reset,
    // `started` would stay true and the next test would keep the old markers.
    sd::reset();
  }
  void TearDown() override {
    sd::reset();
    clock_.reset();
    TempWorkDir::TearDown();
  }
  // The markers must exist before impressora_inicia, which notes them. The journal is cleared
  // afterwards, so the port search doesn't turn up in the tests' comparisons.
  void start(std::initializer_list<const char*> markers = {}) {
    for (const char* m : markers) write_file(path(m), "\n");
    impressora_inicia();
    sim_.run("clear");
  }
  Lines calls(const std::string& prefix) {
    Lines out;
    // rfind at position 0 matches only at the start of the line, which makes it a prefix test.
    for (const auto& l : sim_.journal())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  Lines texts() { return calls("SI300_iImprimirTexto"); }
  int64_t now_ms() { return vorn::plat::time::mono_ms(); }

  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
  vorn::sim::Control sim_{"SI300"};
};

TEST_F(Si300Dll, StartNotesTheMarkersOnceAndPauses) {
  write_file(path("VR4M_SI300_PAPEL.TXT"), "\n");
  // Time is read from the virtual clock, so the 1200 ms pause can be checked exactly.
  const int64_t t0 = now_ms();
  impressora_inicia();
  EXPECT_EQ(now_ms() - t0, 1200);
  EXPECT_EQ(sim_.journal(), Lines{"SI300_eBuscarPortaVelocidade()"});
  EXPECT_TRUE(sd::state().paper_marker);
  EXPECT_FALSE(sd::state().drawer_marker);
  // Markers made later count from the next load.
  write_file(path("VR4M_SI300_GAVETA.TXT"), "\n");
  write_file(path("VR4M_SI300_SEM_GUILHOTINA.TXT"), "\n");
  impressora_inicia();
  // The second start pauses again, 2400 ms in all, but neither searches for the port nor looks for
  // markers.
  EXPECT_EQ(now_ms() - t0, 2400);
  EXPECT_EQ(calls("SI300_eBuscarPortaVelocidade").size(), 1u);
  EXPECT_FALSE(sd::state().drawer_marker);
  EXPECT_FALSE(sd::state().no_cutter);
  // One line still, though the no-cutter marker now exists: that flag was noted at the first
  // start.
  EXPECT_EQ(impressora_linhas_corte(), 1);
}

// Covers both limits: a plain line of 70 is cut to 60, an expanded one of 40 to 30, each followed
// by a blank. Text after an LF is lost, and so are the blanks before it.
TEST_F(Si300Dll, LinesAreSentOneByOne) {
  start();
  EXPECT_EQ(impressora_imprime_linha("AB\xC7   \nlost", 0), 0);
  EXPECT_EQ(impressora_imprime_linha(std::string(70, 'x').c_str(), 0), 0);
  EXPECT_EQ(impressora_imprime_linha("TOTAL", 1), 0);
  EXPECT_EQ(impressora_imprime_linha(std::string(40, 'E').c_str(), 1), 0);
  std::string spaced;
  for (int k = 0; k < 30; ++k) spaced += "E ";
  EXPECT_EQ(texts(), (Lines{sent("<cespl>38</cespl><c>AB\xC7\n</c>"),
                            sent("<cespl>38</cespl><c>" + std::string(60, 'x') + "\n</c>"),
                            sent("<cespl>38</cespl><c><b>T O T A L \n</b></c>"),
                            sent("<cespl>38</cespl><c><b>" + spaced + "\n</b></c>")}));
  // With 0 as the answer the simulated library puts nothing on paper, so the X is missing from the
  // file read below, yet the build still answers 0.
  sim_.set_default("SI300_iImprimirTexto", "0");
  EXPECT_EQ(impressora_imprime_linha("X", 0), 0) << "the answer is not used";
  EXPECT_EQ(read_file(path("SI300.paper")),
            "AB\xC7\n" + std::string(60, 'x') + "\n[exp]\nT O T A L \n[exp]\n" + spaced + "\n");
}

// Unlike impressora_imprime_linha, '!' keeps an LF inside the data and stops at 56 characters, not
// 60; '"' takes 28, which double to 56.
TEST_F(Si300Dll, LineCommandsTakeTheDataUpToItsNul) {
  start();
  struct Case {
    int code;
    std::string data;
    std::string text;
  };
  const Case cases[] = {
      {'!', "AB  ", "<cespl>38</cespl><c>AB\n</c>"},
      {'!', std::string(70, 'y'), "<cespl>38</cespl><c>" + std::string(56, 'y') + "\n</c>"},
      {'!', "A\nB", "<cespl>38</cespl><c>A\nB\n</c>"},
      {'"', std::string(40, 'z'),
       [] {
         std::string s = "<cespl>38</cespl><c><b>";
         for (int k = 0; k < 28; ++k) s += "z ";
         return s + "\n</b></c>";
       }()},
      {'"', "AB", "<cespl>38</cespl><c><b>A B \n</b></c>"},
  };
  // Called through the build table, the way the core reaches it, because line_command has no name
  // outside its own source.
  ASSERT_NE(fpemu::build.line_command, nullptr);
  for (const auto& c : cases) {
    sim_.run("clear");
    EXPECT_EQ(fpemu::build.line_command(c.code, c.data.c_str()), 0);
    EXPECT_EQ(texts(), Lines{sent(c.text)}) << c.data;
  }
}

TEST_F(Si300Dll, FeedAndCut) {
  start();
  EXPECT_EQ(impressora_avanca_corta(3), 1);
  EXPECT_EQ(impressora_avanca_corta(0), 1);
  EXPECT_EQ(texts(), (Lines{sent("<sl>3</sl>"), sent("\n<gui></gui>")}));
  // A negative answer shows that the value is passed on as it is, not turned into 0 or 1.
  sim_.script("SI300_iImprimirTexto", "-7");
  EXPECT_EQ(impressora_avanca_corta(0), -7) << "the library's answer";
  EXPECT_EQ(impressora_tem_guilhotina(), 1);
  // Needed before the second start: while `started` is set, the new marker would not be looked for
  // and a cut would still be sent.
  sd::reset();
  start({"VR4M_SI300_SEM_GUILHOTINA.TXT"});
  EXPECT_EQ(impressora_avanca_corta(0), 1);
  EXPECT_EQ(texts(), Lines{sent("<sl>10</sl>")});
  EXPECT_EQ(impressora_linhas_corte(), 10);
}

// In the sensor byte the cases move two bits over a base of 0x7C: 0x02 when the paper answer is 1
// or 2, and 0x01 when the drawer answers '1'.
TEST_F(Si300Dll, PaperAndDrawerOnlyWithTheirMarkers) {
  start();
  EXPECT_EQ(impressora_le_papel(), 0);
  EXPECT_EQ(impressora_le_sensores(), 0x7C);
  EXPECT_TRUE(sim_.journal().empty()) << "never asked";
  struct Case {
    const char* item3;
    const char* item6;
    const char* item7;
    int paper;
    int sensors;
  };
  // Each answer is the library's result, then the reply text. In the third case items 3 and 7
  // fail, so the paper gives 2 and the drawer's '1' is ignored: 0x7E. In the last, the drawer's
  // '2' is not '1' and counts as 0.
  const Case cases[] = {
      {"1;out=0", "1;out=1", "1;out=0", 0, 0x7C}, {"1;out=1", "1;out=1", "1;out=1", 1, 0x7F},
      {"0;out=0", "1;out=1", "0;out=1", 2, 0x7E}, {"1;out=0", "1;out=0", "1;out=0", 1, 0x7E},
      {"1;out=0", "0;out=1", "1;out=1", 2, 0x7F}, {"1;out=0", "1;out=1", "1;out=2", 0, 0x7C},
  };
  for (const auto& c : cases) {
    // Both sides start afresh for each case: the build notes its markers again, and the library
    // loses the answers of the case before.
    sd::reset();
    sim_.reset();
    start({"VR4M_SI300_PAPEL.TXT", "VR4M_SI300_GAVETA.TXT"});
    sim_.set_default("SI300_rConsultaStatusImpressora.3", c.item3);
    sim_.set_default("SI300_rConsultaStatusImpressora.6", c.item6);
    sim_.set_default("SI300_rConsultaStatusImpressora.7", c.item7);
    EXPECT_EQ(impressora_le_papel(), c.paper) << c.item3 << c.item6;
    EXPECT_EQ(impressora_le_sensores(), c.sensors) << c.item3 << c.item6 << c.item7;
  }
  impressora_abre_gaveta();
  EXPECT_EQ(calls("SI300_iAcionarGaveta"), Lines{"SI300_iAcionarGaveta()"});
}

TEST_F(Si300Dll, BarCodesByTheTagTable) {
  start();
  struct Case {
    int type;
    std::string text;
    int answer;
    std::string sent;  // empty: nothing sent
  };
  // The expected text at the default height of 52; `w` is the bar width after the code 128 cap.
  const auto tagged = [](int w, const char* tag, const std::string& t) {
    return "<largbarras>" + std::to_string(w) + "</largbarras><altbarras>52</altbarras><ce><" +
           tag + ">" + t + "</" + tag + "></ce>";
  };
  // The refused rows each break one rule: 11 digits where ean13 needs 12, a letter in an ean8, 29
  // characters against 28 for code39, an unknown type, an empty text. For code 128, 7 and 10
  // characters keep width 3, 15 get 2 and 21 get 1.
  const Case cases[] = {
      {6, "12345", 1, tagged(3, "i2of5", "012345")},
      {6, "123456", 1, tagged(3, "i2of5", "123456")},
      {4, std::string(15, 'C'), 1, tagged(2, "code128", std::string(15, 'C'))},
      {4, std::string(21, 'C'), 1, tagged(1, "code128", std::string(21, 'C'))},
      {4, std::string(7, 'C'), 1, tagged(3, "code128", std::string(7, 'C'))},
      {4, std::string(10, 'C'), 1, tagged(3, "code128", std::string(10, 'C'))},
      {2, "78912345678", 0, ""},
      {2, "7891234567895", 1, tagged(3, "ean13", "7891234567895")},
      {1, "1234567", 1, tagged(3, "ean8", "1234567")},
      {1, "123456A", 0, ""},
      {3, std::string(29, 'A'), 0, ""},
      {5, "A1B", 1, tagged(3, "codabar", "A1B")},
      {0, "123", 0, ""},
      {4, "", 0, ""},
  };
  for (const auto& c : cases) {
    sim_.run("clear");
    EXPECT_EQ(impressora_imprime_barras(c.type, c.text.c_str()), c.answer) << c.text;
    EXPECT_EQ(texts(), c.sent.empty() ? Lines{} : Lines{sent(c.sent)}) << c.text;
  }
  // The settings file, read before every bar code from its defaults.
  write_file(path("CODBAR91.CFG"),
             "REM ALTURA_CODBAR=9\nALTURA_CODBAR=80\nBARRA_CODBAR=7\nbarra_codbar=5\n");
  sim_.run("clear");
  impressora_imprime_barras(3, "AB");
  // The REM line sets nothing, 7 is outside 1 to 6, and the lower-case name is accepted, which
  // leaves width 5 and height 80. Only code 128 is capped, so code39 keeps the 5.
  EXPECT_EQ(texts(), Lines{sent("<largbarras>5</largbarras><altbarras>80</altbarras><ce><code39>"
                                "AB</code39></ce>")});
  // Height 0 is below the minimum of 1 and is dropped. The width is back at 3 because the 5 from
  // the earlier file is not carried over.
  write_file(path("CODBAR91.CFG"), "ALTURA_CODBAR=0\n");
  sim_.run("clear");
  impressora_imprime_barras(3, "AB");
  EXPECT_EQ(texts(), Lines{sent(tagged(3, "code39", "AB"))}) << "back to the defaults";
  sim_.script("SI300_iImprimirTexto", "0");
  EXPECT_EQ(impressora_imprime_barras(3, "AB"), 0);
  EXPECT_EQ(impressora_limite_barras(4), 22);
}

TEST_F(Si300Dll, QrCodeAndExtract) {
  start();
  EXPECT_EQ(impressora_imprime_qrcode("DATA"), 1);
  // The empty text answers 1 but leaves no line in the list compared below.
  EXPECT_EQ(impressora_imprime_qrcode(""), 1);
  EXPECT_EQ(impressora_imprime_qrcode_texto(nullptr, "x"), 15);
  EXPECT_EQ(impressora_imprime_qrcode_texto("D2", "x"), 1);
  EXPECT_EQ(texts(),
            (Lines{sent("<ce><qrcode>DATA</qrcode></ce>"), sent("<ce><qrcode>D2</qrcode></ce>")}));
  sim_.script("SI300_iImprimirTexto", "0");
  EXPECT_EQ(impressora_imprime_qrcode("DATA"), 0);

  EXPECT_EQ(impressora_extrato_sat(9911, ""), 2);
  // Written after start on purpose: this marker is looked up when asked, so the next call already
  // finds it.
  write_file(path("VR4M_SI300_EXTRATOSAT.TXT"), "\n");
  EXPECT_EQ(impressora_extrato_sat(9911, ""), 0);
  // 9909 lies just below the range 9910 to 9913, so the marker doesn't help.
  EXPECT_EQ(impressora_extrato_sat(9909, ""), 2);
  write_file(path("cfe.xml"), "<CFe/>");
  sim_.run("clear");
  EXPECT_EQ(impressora_extrato_sat(9911, "cfe.xml"), 0);
  // Code 9911 sets the first of the two variant flags, the fourth argument; the XML is the file's
  // content, not its name.
  EXPECT_EQ(sim_.journal(), Lines{"SI300_iImprimirXMLString(\"<CFe/>\", 0, 0, 1, 0, 0, 0, 0)"});
  // Three different failures share the answer 1: a file that can't be read, a code without
  // variants, and below, a 0 from the library.
  EXPECT_EQ(impressora_extrato_sat(9911, "missing.xml"), 1);
  EXPECT_EQ(impressora_extrato_sat(9915, "cfe.xml"), 1);
  sim_.script("SI300_iImprimirXMLString", "0");
  EXPECT_EQ(impressora_extrato_sat(9913, "cfe.xml"), 1);
}

TEST_F(Si300Dll, FixedAnswers) {
  start();
  EXPECT_EQ(impressora_codigo(), 96);
  EXPECT_EQ(impressora_colunas(), 56);
  EXPECT_EQ(impressora_recursos(), 2);
  EXPECT_EQ(impressora_tem_cmc7(), 0);
  EXPECT_EQ(impressora_tem_cheque(), 0);
  EXPECT_EQ(impressora_tratou_argumento("FW_PAPEL=1"), 1);
  char name[8] = "x";
  impressora_le_modelo(name, sizeof name);
  EXPECT_STREQ(name, "");
  // Filled beforehand to show that the core empties the buffer even when there is no CMC-7 reader.
  char cmc7[256] = "old";
  EXPECT_EQ(impressora_le_cmc7(cmc7), 1);
  EXPECT_STREQ(cmc7, "");
  // Must come before the preparation below, since that flag stays set until the state is reset.
  EXPECT_EQ(impressora_autentica("A"), 1) << "not prepared";
  // Only the last argument reaches the build's flag: 1 gives 13 lines, 0 gives 2.
  EXPECT_EQ(impressora_prepara_autenticacao(0, 0, 0, 1), 0);
  EXPECT_EQ(colunas_autenticacao, 79);
  EXPECT_EQ(linhas_autenticacao, 13);
  impressora_prepara_autenticacao(0, 0, 0, 0);
  EXPECT_EQ(linhas_autenticacao, 2);
  EXPECT_EQ(impressora_autentica("A"), 0);
  EXPECT_EQ(impressora_imprime_cheque("1", "2", "3", "4", "5", "6"), 0);
  EXPECT_EQ(impressora_imprime_logotipo(), 0);
  EXPECT_TRUE(sim_.journal().empty()) << "none of these reaches the printer";
}

}  // namespace
