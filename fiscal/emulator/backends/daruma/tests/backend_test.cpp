// The Daruma receipt operations, linked with the core, against the stand-in
// of DarumaFrameWork.dll on the virtual clock: the framework settings at
// opening, the tagged texts it is handed and what reaches its paper.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fpemu/backend_test.hpp"
#include "daruma.hpp"
#include "fpemu/backend.hpp"
#include "fpemu/front.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::g_warnings;
using fpemu::testing::Lines;
namespace dr = fpemu::daruma;
using vorn::testing::read_file;

constexpr const char* kText = "iImprimirTexto_DUAL_DarumaFramework";

// Each test drives the public impressora_ functions and then looks at three traces: the journal of
// library calls, the simulated paper file and the warnings shown. sim_ also decides the library's
// answers, with script() for the next calls of a function and set_default() for the rest.
class Daruma : public fpemu::testing::BackendTest {
 protected:
  Daruma() : BackendTest({.library = "DarumaFrameWork.dll", .reset = dr::reset, .port = 2}) {}
  // Leaves an opened, identified printer and empty traces. The order matters: the cutter's answer
  // must be in place before impressora_inicia and impressora_colunas, because identification asks
  // for it only once. By default the printer reports no cutter.
  void as_model(int code, const char* cutter = "1;out=0") {
    dr::reset();
    sim_.reset();
    sim_.set_default("rConsultaStatusImpressora_DUAL_DarumaFramework", cutter);
    impressora_tratou_argumento(("FW_MODELO_IMPRESSORA=" + std::to_string(code)).c_str());
    impressora_inicia();
    impressora_colunas();
    // The opening's own calls go out of the journal here, so a port search seen later in a test
    // means that the port was opened again.
    sim_.run("clear");
    std::remove(path("DarumaFrameWork.paper").c_str());
    g_warnings.clear();
  }
  // The space after each comma is removed, so expected calls are written without it. This also
  // touches a comma and space inside an argument.
  Lines calls(const std::string& prefix) {
    Lines out;
    for (std::string l : sim_.journal()) {
      if (l.rfind(prefix, 0) != 0) continue;
      for (std::size_t p = l.find(", "); p != std::string::npos; p = l.find(", ", p))
        l.erase(p + 1, 1);
      out.push_back(l);
    }
    return out;
  }
  // The texts handed to iImprimirTexto, without the length.
  Lines texts() {
    Lines out;
    for (const std::string& l : calls(kText)) {
      // The text lies between the first (" and the last ", so quotes within it survive. A line of
      // another shape is kept whole, which makes a failed comparison show it.
      const std::size_t open = l.find("(\""), close = l.rfind("\",");
      out.push_back(open == std::string::npos || close == std::string::npos
                        ? l
                        : l.substr(open + 2, close - open - 2));
    }
    return out;
  }
  // A final newline adds no empty line at the end, and a last line without one is still returned.
  Lines paper() {
    Lines out;
    const std::string t = read_file(path("DarumaFrameWork.paper"));
    std::size_t start = 0;
    while (start < t.size()) {
      const std::size_t nl = t.find('\n', start);
      out.push_back(t.substr(start, nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return out;
  }
  // Warnings pile up until as_model clears them, so a text shown earlier in the same test still
  // counts.
  bool warned(const std::string& text) {
    for (const auto& w : g_warnings)
      if (w.first == 3 && w.second == text) return true;
    return false;
  }
};

TEST_F(Daruma, OpeningSettingsInOrder) {
  // Scripted answers are used in call order, and open_port reads the port before the speed: COM7
  // goes to the first call, 115200 to the second.
  sim_.script("regRetornaValorChave_DarumaFramework", "1;out=COM7");
  sim_.script("regRetornaValorChave_DarumaFramework", "1;out=115200");
  impressora_inicia();
  EXPECT_TRUE(dr::state().port_open);
  Lines names;
  for (std::string l : sim_.journal()) names.push_back(l.substr(0, l.find('(')));
  // A full opening makes 11 calls: the search, three settings of one argument, five of two and two
  // reads. The assertion also stops the test before the positions below are read from a short
  // list.
  ASSERT_GE(names.size(), 11u);
  EXPECT_EQ(calls("regAlterarValor_Daruma"),
            (Lines{"regAlterarValor_Daruma(\"START\\\\LocalArquivos\",\".\\\\\")",
                   "regAlterarValor_Daruma(\"DUAL\\\\FormataTexto\",\"IMP\")",
                   "regAlterarValor_Daruma(\"DUAL\\\\ControleAutomatico\",\"1\")",
                   "regAlterarValor_Daruma(\"SAT\\\\IMPRESSORA\\\\PortaComunicacao\",\"COM7\")",
                   "regAlterarValor_Daruma(\"SAT\\\\IMPRESSORA\\\\Velocidade\",\"115200\")"}))
      << "the values read are written back";
  EXPECT_EQ(names[0], "eBuscarPortaVelocidade_DUAL_DarumaFramework");
  // Positions 1 and 2 are the first two regAlterarValor calls, checked above.
  EXPECT_EQ(names[3], "regAguardarProcesso_DUAL_DarumaFramework");
  EXPECT_EQ(names[4], "regEnterFinal_DUAL_DarumaFramework");
  EXPECT_EQ(names[5], "regTermica_DUAL_DarumaFramework");
  // The port search refused: 40, closed.
  dr::reset();
  sim_.reset();
  sim_.set_default("eBuscarPortaVelocidade_DUAL_DarumaFramework", "0");
  impressora_inicia();
  EXPECT_FALSE(dr::state().port_open);
  // The search comes before the settings, so a refused search must leave no setting written.
  EXPECT_TRUE(calls("regAlterarValor_Daruma").empty());
}

TEST_F(Daruma, EachRefusedSettingClosesWith33) {
  struct Case {
    const char* function;
    int nth;  // which call of it refuses
  };
  // In opening order. The third regAlterarValor sets the automatic control, the fourth and fifth
  // copy the port and the speed, so each comes after the read it depends on.
  const Case cases[] = {
      {"regAlterarValor_Daruma", 1},
      {"regAlterarValor_Daruma", 2},
      {"regAguardarProcesso_DUAL_DarumaFramework", 1},
      {"regEnterFinal_DUAL_DarumaFramework", 1},
      {"regTermica_DUAL_DarumaFramework", 1},
      {"regAlterarValor_Daruma", 3},
      {"regRetornaValorChave_DarumaFramework", 1},
      {"regAlterarValor_Daruma", 4},
      {"regRetornaValorChave_DarumaFramework", 2},
      {"regAlterarValor_Daruma", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.nth));
    dr::reset();
    sim_.reset();
    // The earlier calls of the same function are accepted, so that the refusal falls on the nth
    // one: for nth 4, three answers of 1 and then the 0.
    for (int k = 1; k < c.nth; ++k) sim_.script(c.function, "1;out=X");
    sim_.script(c.function, "0");
    impressora_tratou_argumento("FW_MODELO_IMPRESSORA=0");
    // Twelve digits are a valid EAN-13 and would answer 1 with the port open, so the 0 comes from
    // the opening.
    EXPECT_EQ(impressora_imprime_barras(2, "789123456789"), 0) << "the opening refused";
    EXPECT_FALSE(dr::state().port_open);
  }
  // A value longer than the framework's 100 bytes goes on within 99.
  dr::reset();
  sim_.reset();
  sim_.script("regRetornaValorChave_DarumaFramework", "1;out=" + std::string(300, 'p'));
  impressora_inicia();
  EXPECT_TRUE(dr::state().port_open);
  const Lines set = calls("regAlterarValor_Daruma");
  ASSERT_EQ(set.size(), 5u);
  // The quotes on both sides make this exactly 99 characters, and the next check rules out a
  // hundredth.
  EXPECT_NE(set[3].find("\"" + std::string(99, 'p') + "\")"), std::string::npos);
  EXPECT_EQ(set[3].find(std::string(100, 'p')), std::string::npos);
}

// No settings: the DR700 at 57 columns, lines after "<c>"; status item 5
// answering '1' gives cutter 2 and 5 feed lines, so the cut is sent.
TEST_F(Daruma, Dr700WithNoSettings) {
  dr::reset();
  sim_.reset();
  // Set before the opening, since the cutter is asked about during identification.
  sim_.set_default("rConsultaStatusImpressora_DUAL_DarumaFramework", "1;out=1");
  impressora_inicia();
  EXPECT_EQ(impressora_colunas(), 57);
  EXPECT_EQ(dr::state().model, 0);
  EXPECT_EQ(dr::state().cutter, 2);
  EXPECT_EQ(dr::state().feed_lines, 5);
  char name[40];
  impressora_le_modelo(name, sizeof name);
  EXPECT_STREQ(name, "DR700");
  EXPECT_EQ(calls("rConsultaStatusImpressora_DUAL_DarumaFramework"),
            Lines{"rConsultaStatusImpressora_DUAL_DarumaFramework(\"5\",\"0\",out)"});
  sim_.run("clear");
  EXPECT_EQ(impressora_imprime_linha("CUPOM", 0), 0);
  EXPECT_EQ(impressora_imprime_linha("TOTAL", 1), 0);
  // Lines only gather in the queue; nothing is handed to the library until the cut.
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  // Five newlines follow the total, not six: its own and the five feed lines make six, and the
  // last one gives way to the closing tag.
  EXPECT_EQ(texts(),
            (Lines{"<c>CUPOM\\x0A<b>T O T A L </b>\\x0A\\x0A\\x0A\\x0A\\x0A</c>", "<gui></gui>"}));
  EXPECT_EQ(paper(), (Lines{"CUPOM", "T O T A L ", "", "", "", "", "[corte]"}));
  // Without the cutter, no cut is sent; the DR800 has 58 of its 64.
  as_model(1);
  EXPECT_EQ(impressora_colunas(), 58);
  EXPECT_EQ(dr::state().cutter, 0);
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  // The one text is the queue with its feed lines; the cut would have been a second.
  EXPECT_EQ(texts().size(), 1u);
  // Another model number: unidentified, lines 41.
  as_model(4);
  // No row has code 4, so the width is the default 58 and not that of a model.
  EXPECT_EQ(impressora_colunas(), 58);
  EXPECT_EQ(impressora_imprime_linha("X", 0), 41);
}

TEST_F(Daruma, QueueSentBeforeItOverflows) {
  as_model(0);
  const std::string line(57, 'x');
  // "<c>" and 33 lines of 58 hold 1917: one more would pass 1959 with 13.
  for (int k = 0; k < 33; ++k) impressora_imprime_linha(line.c_str(), 0);
  // 3 characters for the opening tag, and 58 for each line: 57 and its newline.
  EXPECT_EQ(dr::state().queued, 3 + 33 * 58);
  EXPECT_TRUE(texts().empty());
  // 1917 with 57 more and the margin of 13 makes 1987, over the capacity of 1960, so the 33 lines
  // go out first and this one starts a new queue.
  impressora_imprime_linha(line.c_str(), 0);
  EXPECT_EQ(texts().size(), 1u);
  EXPECT_EQ(dr::state().queued, 3 + 58);
  // A send that fails empties the queue and drops the line (0).
  for (int k = 0; k < 32; ++k) impressora_imprime_linha(line.c_str(), 0);
  // One line was left in the queue and 32 have joined it, so it is full again and the next line
  // forces the send that this answer refuses.
  sim_.script(kText, "-2");
  EXPECT_EQ(impressora_imprime_linha(line.c_str(), 0), 0);
  EXPECT_EQ(dr::state().queued, 0);
  // -2 maps to code 2, which does not close the port.
  EXPECT_TRUE(dr::state().port_open);
}

// Every row of the result table on a queue send; "close" rows mark the
// port closed with "ImpressoraFalhou" for 5 s, and the next send opens it.
TEST_F(Daruma, ResultTable) {
  struct Row {
    int answer;
    int code;
    bool closes;
  };
  const Row rows[] = {{1, 0, false},    {0, 41, true},     {-2, 2, false},  {-3, 2, false},
                      {-4, 40, true},   {-5, 1177, false}, {-1, 43, true},  {-8, 40, true},
                      {-9, 40, true},   {-27, 34, false},  {-50, 39, true}, {-52, 39, true},
                      {-51, 11, false}, {-99, 2, false},   {7, 1177, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    // Starts as the opposite of what is expected, so the check fails if mapped() leaves it
    // unwritten.
    bool closes = !r.closes;
    EXPECT_EQ(dr::mapped(r.answer, &closes), r.code);
    EXPECT_EQ(closes, r.closes);
    // A printer with a cutter is needed, so that the second call below has a cut to send after the
    // failed text.
    as_model(0, "1;out=1");
    impressora_imprime_linha("X", 0);
    // One answer is scripted, and the queued text uses it up; the cut then gets the default
    // answer.
    sim_.script(kText, std::to_string(r.answer));
    const int64_t before = vorn::plat::time::mono_ms();
    impressora_avanca_corta(1);
    EXPECT_EQ(impressora_avanca_corta(0), 0) << "the cut goes after the failed queue";
    EXPECT_EQ(warned("ImpressoraFalhou"), r.closes);
    if (r.closes) {
      // The five seconds of the warning pass on the virtual clock, so the test itself does not
      // wait.
      EXPECT_GE(vorn::plat::time::mono_ms() - before, 5000);
      // as_model has cleared the journal, so a single search is the reopening and not the first
      // opening.
      EXPECT_EQ(calls("eBuscarPortaVelocidade").size(), 1u) << "opened again for the cut";
    }
  }
}

TEST_F(Daruma, PaperAndDrawer) {
  as_model(0);
  sim_.script("rStatusImpressora_DUAL_DarumaFramework", "1");
  EXPECT_EQ(impressora_le_papel(), 0);
  EXPECT_TRUE(warned("ImpressoraOnLine"));
  sim_.script("rStatusImpressora_DUAL_DarumaFramework", "-51");
  EXPECT_EQ(impressora_le_papel(), 1);
  EXPECT_TRUE(warned("Papel no fim"));
  EXPECT_TRUE(dr::state().port_open);
  // Neither 1 nor -51, so read_paper takes the printer as offline and marks the port closed.
  sim_.script("rStatusImpressora_DUAL_DarumaFramework", "-6");
  EXPECT_EQ(impressora_le_papel(), 2);
  EXPECT_TRUE(warned("Impress. OffLine"));
  EXPECT_FALSE(dr::state().port_open);
  // From here the paper is answered without a library call, even though the port was just marked
  // closed.
  impressora_tratou_argumento("FW_PAPEL=2");
  sim_.run("clear");
  EXPECT_EQ(impressora_le_papel(), 0);
  EXPECT_TRUE(calls("rStatusImpressora").empty());
  // Drawer: 1 written back is open; a refused read answers the value as
  // it was (1).
  as_model(0);
  sim_.script("rStatusGaveta_DUAL_DarumaFramework", "1;out=1");
  // Bit 0 follows the drawer and bit 1 the paper: an open drawer with paper gives 7D, a closed one
  // with paper near its end gives 7E.
  EXPECT_EQ(impressora_le_sensores(), 0x7D);
  sim_.script("rStatusGaveta_DUAL_DarumaFramework", "1;out=0");
  sim_.script("rStatusImpressora_DUAL_DarumaFramework", "-51");
  EXPECT_EQ(impressora_le_sensores(), 0x7E);
  // The refusal writes no value, so the drawer keeps the 1 it started with.
  sim_.script("rStatusGaveta_DUAL_DarumaFramework", "-2");
  EXPECT_EQ(impressora_le_sensores() & 1, 1);
  // With the setting on, the same value of 1 that read as open above now reads as closed.
  impressora_tratou_argumento("FW_INVERTE_GAVETA");
  sim_.script("rStatusGaveta_DUAL_DarumaFramework", "1;out=1");
  EXPECT_EQ(impressora_le_sensores() & 1, 0);
  impressora_abre_gaveta();
  // The sensor reads leave nothing on the paper; the one mark is the opening of the drawer.
  EXPECT_EQ(paper(), Lines{"[gaveta]"});
}

TEST_F(Daruma, BarCodesInTags) {
  // settings is a list of arguments separated by spaces, and an empty sent means that no text may
  // reach the library.
  struct Case {
    const char* name;
    int type;
    std::string text;
    const char* settings;
    int answer;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"EAN-13 with its digit", 2, "7891234567895", "", 1,
       "<ce><ean13><h72><w2>789123456789</w2></h72></ean13></ce>"},
      {"EAN-8 tall and wide", 1, "1234567", "FW_ALTURA_CODBAR=200 FW_LARGURA_CODBAR=5", 1,
       "<ce><ean8><h200><w5>1234567</w5></h200></ean8></ce>"},
      {"out of range: the defaults", 1, "1234567", "FW_ALTURA_CODBAR=201 FW_LARGURA_CODBAR=6", 1,
       "<ce><ean8><h72><w2>1234567</w2></h72></ean8></ce>"},
      {"CODE39 of 10 narrow", 3, "ABCDEFGHIJ", "FW_LARGURA_CODBAR=4", 1,
       "<ce><code39><h72><w2>ABCDEFGHIJ</w2></h72></code39></ce>"},
      {"CODE39 of 9 wide", 3, "ABCDEFGHI", "FW_LARGURA_CODBAR=4", 1,
       "<ce><code39><h72><w4>ABCDEFGHI</w4></h72></code39></ce>"},
      {"ITF", 6, "1234", "", 1, "<ce><i2of5><h72><w2>1234</w2></h72></i2of5></ce>"},
      {"CODABAR", 5, "A123B", "", 1, "<ce><codabar><h72><w2>A123B</w2></h72></codabar></ce>"},
      {"CODE128", 4, "abc", "", 1, "<ce><code128><h72><w2>abc</w2></h72></code128></ce>"},
      {"wrong EAN digit", 2, "7891234567890", "", 2, ""},
      {"a letter in an ITF", 6, "12a4", "", 1, ""},
      {"unknown type", 9, "1", "", 0, ""},
      {"empty", 2, "", "", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts over for each case, or the height and width of one would carry into the next.
    as_model(0);
    std::string s = c.settings;
    // Hands over one argument per turn. At the last one find returns npos, and substr then takes
    // the rest of the string.
    for (std::size_t p = 0; p < s.size();) {
      const std::size_t sp = s.find(' ', p);
      impressora_tratou_argumento(s.substr(p, sp - p).c_str());
      p = sp == std::string::npos ? s.size() : sp + 1;
    }
    EXPECT_EQ(impressora_imprime_barras(c.type, c.text.c_str()), c.answer);
    // The answer alone is not enough: 1 is given for a printed code, but also for an empty text
    // and for a letter in an ITF, so the texts sent are compared too.
    EXPECT_EQ(texts(), c.sent.empty() ? Lines{} : Lines{c.sent});
  }
  as_model(0);
  impressora_imprime_barras(2, "7891234567895");
  EXPECT_EQ(paper(), Lines{"[barras EAN13 789123456789]"});
  as_model(0);
  // A refused send answers 0, while a code refused for its content answers 1 or 2.
  sim_.script(kText, "-2");
  EXPECT_EQ(impressora_imprime_barras(2, "7891234567895"), 0);
  EXPECT_EQ(impressora_limite_barras(4), 44);
  EXPECT_EQ(impressora_limite_barras(8), 22);
}

TEST_F(Daruma, QrCodesByModel) {
  const std::string qr = "<qrcode>abc<lmodulo>3</lmodulo><correcao>M</correcao></qrcode>";
  // The DR700: the raw answer 1 prints; the text goes alone before it.
  as_model(0);
  EXPECT_EQ(impressora_imprime_qrcode("abc"), 1);
  EXPECT_EQ(texts(), Lines{"<ce>" + qr + "</ce>"});
  EXPECT_EQ(paper(), Lines{"[qrcode abc]"});
  as_model(0);
  // On the DR700 the raw answer is compared with 1, so -2 gives 0 without passing through the
  // result table.
  sim_.script(kText, "-2");
  EXPECT_EQ(impressora_imprime_qrcode("abc"), 0);
  as_model(0);
  EXPECT_EQ(impressora_imprime_qrcode_texto("abc", "Consulte"), 1);
  EXPECT_EQ(texts(), (Lines{"Consulte", "<ce>" + qr + "</ce>"}));
  // Without data the DR700 answers kUnknownCommand, 15; the DR800 answers 0 below. In neither case
  // is the text printed.
  EXPECT_EQ(impressora_imprime_qrcode_texto(nullptr, "x"), 15);
  // Empty data counts as done: 1, with nothing sent.
  EXPECT_EQ(impressora_imprime_qrcode(""), 1);
  // The DR800: the text inside the QR code's tags.
  as_model(1);
  EXPECT_EQ(impressora_imprime_qrcode_texto(nullptr, "x"), 0);
  EXPECT_EQ(impressora_imprime_qrcode_texto("abc", "Consulte"), 1);
  EXPECT_EQ(texts(), Lines{"<qrcode>abc<lmodulo>3</lmodulo><correcao>M</correcao><txtl><c>"
                           "Consulte</c></txtl></qrcode>"});
  EXPECT_EQ(paper(), (Lines{"[qrcode abc]", "Consulte"}));
}

TEST_F(Daruma, LogoSatAndFixedAnswers) {
  as_model(1);
  EXPECT_EQ(impressora_imprime_logotipo(), 0);
  // The logo is looked up as a file by its bare name, so creating it is what turns the answer from
  // 0 to 1.
  std::ofstream(path("VR4M_LOGO_C.BMP")) << "BM";
  EXPECT_EQ(impressora_imprime_logotipo(), 1);
  EXPECT_EQ(texts(), Lines{"<ce><ibmp>VR4M_LOGO_C.BMP</ibmp></ce>"});
  as_model(0);
  // The file is there again, so the 0 below is due to the model and not to a missing logo.
  std::ofstream(path("VR4M_LOGO_C.BMP")) << "BM";
  EXPECT_EQ(impressora_imprime_logotipo(), 0) << "the DR700 has none";
  // SAT extract: the probe by the marker file.
  EXPECT_EQ(impressora_extrato_sat(9910, ""), 2);
  // Only the marker's presence counts; an empty file will do.
  std::ofstream(path("VR4M_DARUMA_EXTRATOSAT.TXT")) << "";
  EXPECT_EQ(impressora_extrato_sat(9910, ""), 0);
  // 9914 lies just past the last known code: the probe answers 2 even with the marker there, and a
  // real text answers 1.
  EXPECT_EQ(impressora_extrato_sat(9914, ""), 2);
  EXPECT_EQ(impressora_extrato_sat(9914, "x"), 1);
  sim_.run("clear");
  EXPECT_EQ(impressora_extrato_sat(9911, "<CFe/>"), 0);
  // 9911 asks for the short extract, hence "0"; the port is already open, so no opening settings
  // mix into this list.
  EXPECT_EQ(calls("regAlterarValor_Daruma"),
            Lines{"regAlterarValor_Daruma(\"SAT\\\\ImpressaoCompleta\",\"0\")"});
  EXPECT_EQ(calls("iImprimirCFe_SAT_Daruma"), Lines{"iImprimirCFe_SAT_Daruma(\"<CFe/>\",\"1\")"});
  // The refusal is not reported: the extract answers 0 once the print function has been called.
  sim_.script("iImprimirCFe_SAT_Daruma", "-2");
  EXPECT_EQ(impressora_extrato_sat(9912, "<CFe/>"), 0);
  EXPECT_EQ(impressora_codigo(), 93);
  char cmc7[256] = "junk";
  EXPECT_EQ(impressora_le_cmc7(cmc7), 1);
  impressora_prepara_autenticacao(0, 0, 0, 0);
  EXPECT_EQ(colunas_autenticacao, 57);
  EXPECT_EQ(linhas_autenticacao, 1);
}

}  // namespace
