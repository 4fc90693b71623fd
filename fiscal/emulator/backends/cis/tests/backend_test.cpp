// The CIS receipt operations, linked with the core, against the stand-in of
// miniImpressorasCIS.dll on the virtual clock: what the library is asked,
// the raw bytes it is handed (read back by the ESC/POS interpreter) and
// what reaches its paper.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fpemu/backend_test.hpp"
#include "cis.hpp"
#include "fpemu/backend.hpp"
#include "fpemu/front.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::g_warnings;
using fpemu::testing::Lines;
namespace cs = fpemu::cis;
using vorn::testing::read_file;

class Cis : public fpemu::testing::BackendTest {
 protected:
  // Port 2 is what makes the back-end open COM2.
  Cis() : BackendTest({.library = "miniImpressorasCIS.dll", .reset = cs::reset, .port = 2}) {}
  // Opens and identifies, then clears the journal, so that a test counts only its own calls. The
  // two start commands stay in the .tx file.
  void as_model(const std::string& name) {
    sim_.set_default("CIS_LeModelo", "1;out=" + name);
    impressora_inicia();
    impressora_colunas();
    sim_.run("clear");
  }
  // Journal lines of one function, written compactly ("f(1,2)").
  std::vector<std::string> calls(const std::string& prefix) {
    std::vector<std::string> out;
    // The prefix may cover several functions: "CIS_ImprimeCodigoBarras" finds the calls of all the
    // bar code types. Lines are taken by value because the loop edits them.
    for (std::string l : sim_.journal()) {
      if (l.rfind(prefix, 0) != 0) continue;
      for (std::size_t p = l.find(", "); p != std::string::npos; p = l.find(", ", p))
        l.erase(p + 1, 1);
      out.push_back(l);
    }
    return out;
  }
  std::vector<std::string> paper(const char* file = "miniImpressorasCIS.paper") {
    std::vector<std::string> out;
    const std::string t = read_file(path(file));
    std::size_t start = 0;
    while (start < t.size()) {
      const std::size_t nl = t.find('\n', start);
      // Without a final line feed nl is npos, and substr then stops at the end of the text. An
      // empty file gives no lines at all.
      out.push_back(t.substr(start, nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return out;
  }
};

TEST_F(Cis, OpeningAndIdentification) {
  // The speed has to be set before impressora_inicia(), because it is read when the port is
  // opened.
  impressora_tratou_argumento("FW_VELOC_SERIAL=38400");
  sim_.set_default("CIS_LeModelo", "1;out=_PR-1800");
  impressora_inicia();
  EXPECT_EQ(calls("CIS_ConfiguraTaxaSerial"),
            std::vector<std::string>{"CIS_ConfiguraTaxaSerial(38400)"});
  EXPECT_EQ(calls("CIS_IniciaPorta"), std::vector<std::string>{"CIS_IniciaPorta(\"COM2\")"});
  // The model's row says 64 columns; the back-end holds it to its default of 56.
  EXPECT_EQ(impressora_colunas(), 56);
  EXPECT_EQ(cs::state().model, 1);
  // The start commands as raw bytes: ESC 3 40 and ESC ! 1.
  EXPECT_EQ(calls("CIS_ComandoTX").size(), 2u);
  EXPECT_EQ(paper("miniImpressorasCIS.tx"), (std::vector<std::string>{"1B 33 28", "1B 21 01"}));
  EXPECT_EQ(paper(), std::vector<std::string>{}) << "modes leave no paper";
  char name[40];
  impressora_le_modelo(name, sizeof name);
  EXPECT_STREQ(name, "_PR-1800");
  EXPECT_EQ(impressora_linhas_corte(), 2);
  EXPECT_EQ(impressora_tem_guilhotina(), 1);
}

TEST_F(Cis, UnknownOrUnreadModelLeavesItUnidentified) {
  struct Case {
    const char* answer;
    int columns;
  };
  // The first answer is a name missing from the model table; the second is a known name with a
  // refused result, which must not be used.
  for (const Case c : {Case{"1;out=_PR-9000", 56}, Case{"0;out=_PR-3000", 56}}) {
    SCOPED_TRACE(c.answer);
    cs::reset();
    sim_.reset();
    sim_.set_default("CIS_LeModelo", c.answer);
    impressora_inicia();
    EXPECT_EQ(impressora_colunas(), c.columns);
    EXPECT_FALSE(cs::state().identified);
    // Without identification a line is refused with 41 and never queued.
    EXPECT_EQ(impressora_imprime_linha("X", 0), 41);
    // The start commands follow a recognised name, so none may appear here.
    EXPECT_TRUE(calls("CIS_ComandoTX").empty());
  }
  // A long name is read within its first 32 characters.
  cs::reset();
  sim_.reset();
  sim_.set_default("CIS_LeModelo", "1;out=_PR-3000" + std::string(300, ' '));
  impressora_inicia();
  // The answer begins with a known name, yet the padded whole must not pass for that model.
  EXPECT_FALSE(cs::state().identified);
}

TEST_F(Cis, LinesAreFoldedAndQueued) {
  as_model("_PR-3000");
  // Accented letters are folded and the two trailing blanks dropped, which leaves "ACAO".
  EXPECT_EQ(impressora_imprime_linha("A\xC7\xC3O  ", 0), 0);
  EXPECT_EQ(impressora_imprime_linha("TOTAL", 1), 0);
  EXPECT_TRUE(calls("CIS_ImprimeTexto").empty());
  // Nothing was sent until now: the cut empties the queue first. The two empty lines before the
  // cut on the paper agree with the model's 2 feed lines.
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  EXPECT_EQ(calls("CIS_AcionaGuilhotina"), std::vector<std::string>{"CIS_AcionaGuilhotina(0)"});
  EXPECT_EQ(paper(), (std::vector<std::string>{"ACAO", "T O T A L ", "", "", "[corte]"}));
  sim_.script("CIS_AcionaGuilhotina", "0");
  EXPECT_EQ(impressora_avanca_corta(0), 41);
}

TEST_F(Cis, QueueIsSentBeforeItOverflows) {
  as_model("_PR-3000");
  const std::string line(55, 'x');
  // 9 lines of 56 with their line feeds hold 504: a tenth would pass 511.
  for (int k = 0; k < 9; ++k) impressora_imprime_linha(line.c_str(), 0);
  EXPECT_EQ(cs::state().queued, 504);
  EXPECT_TRUE(calls("CIS_ImprimeTexto").empty());
  // 504 and another 56 make 560, so the nine lines go out in one send and the tenth is queued
  // alone.
  impressora_imprime_linha(line.c_str(), 0);
  EXPECT_EQ(calls("CIS_ImprimeTexto").size(), 1u);
  EXPECT_EQ(cs::state().queued, 56);
  // A refused send: the line refused with 2, the queue kept within 512;
  // the next line sends it.
  for (int k = 0; k < 8; ++k) impressora_imprime_linha(line.c_str(), 0);
  sim_.script("CIS_ImprimeTexto", "0");
  // One line was waiting and eight more make 504 again. The refused line is not added, so the
  // count stays there.
  EXPECT_EQ(impressora_imprime_linha(line.c_str(), 0), 2);
  EXPECT_EQ(cs::state().queued, 504);
  EXPECT_EQ(impressora_imprime_linha(line.c_str(), 0), 0);
  // The sends are the first overflow, the refused one and its repeat, which carries the same 504
  // characters.
  EXPECT_EQ(calls("CIS_ImprimeTexto").size(), 3u);
  EXPECT_EQ(cs::state().queued, 56);
}

TEST_F(Cis, PaperAndDrawer) {
  struct Case {
    const char* setting;
    const char* status;
    int paper;
    const char* warning;
  };
  // Each row gives the setting, the library's answer, the expected result and the warning. An
  // answer of 0 gives 1 because the printer is identified and 0 then counts as 32.
  const Case cases[] = {
      {"", "24", 0, ""},           {"", "0", 1, ""},  {"", "9", 2, "Tampa aberta"},
      {"", "5", 0, "Pouco papel"}, {"", "32", 1, ""}, {"FW_PAPEL=1", "5", 1, ""},
      {"FW_PAPEL=2", "32", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + c.status);
    cs::reset();
    sim_.reset();
    as_model("_PR-3000");
    if (*c.setting) impressora_tratou_argumento(c.setting);
    // Identification comes before this, so only warnings of the paper read itself are compared.
    g_warnings.clear();
    sim_.script("CIS_Le_Status", c.status);
    EXPECT_EQ(impressora_le_papel(), c.paper);
    std::string shown;
    // The last warning whose first member is 3 is kept; none leaves the text empty, as most rows
    // expect.
    for (const auto& w : g_warnings)
      if (w.first == 3) shown = w.second;
    EXPECT_EQ(shown, c.warning);
    EXPECT_TRUE(cs::state().port_open) << "the paper read never closes the port";
  }
  cs::reset();
  sim_.reset();
  as_model("_PR-3000");
  sim_.script("CIS_Le_Status_Gaveta", "1");
  EXPECT_EQ(impressora_le_sensores() & 0x01, 1);
  impressora_tratou_argumento("FW_INVERTE_GAVETA");
  sim_.script("CIS_Le_Status_Gaveta", "1");
  // The library gives the same 1 as before, and the inverted setting alone turns the bit off.
  EXPECT_EQ(impressora_le_sensores() & 0x01, 0);
  impressora_abre_gaveta();
  EXPECT_EQ(calls("CIS_AcionaGaveta").size(), 1u);
}

TEST_F(Cis, BarCodes) {
  // An empty configure means the library must not be asked for a bar code at all.
  struct Case {
    const char* name;
    int type;
    std::string text;
    int answer;
    std::string configure;
    std::string print;
  };
  // The last configured number is 113 less twice the length: 89 for 12 digits, 93 for 10
  // characters, 29 for 42. The height of 48 stands in for the unset 0, and the width falls to 0
  // for the longer codes.
  const std::vector<Case> cases = {
      {"EAN-13 of 13 digits", 2, "7891234567895", 1, "CIS_ConfiguraCodigoBarras(48,3,0,0,89)",
       "CIS_ImprimeCodigoBarrasEAN13(\"789123456789\")"},
      {"CODE39 of 10", 3, "ABCDEFGHIJ", 1, "CIS_ConfiguraCodigoBarras(48,0,0,0,93)",
       "CIS_ImprimeCodigoBarrasCODE39(\"ABCDEFGHIJ\")"},
      {"CODE128 of 42", 4, std::string(42, '7'), 1, "CIS_ConfiguraCodigoBarras(48,0,0,0,29)",
       "CIS_ImprimeCodigoBarrasCODE128(\"" + std::string(42, '7') + "\")"},
      {"CODE128 of 43", 4, std::string(43, '7'), 0, "", ""},
      {"a letter in an ITF", 6, "12a4", 1, "", ""},
      {"unknown type", 9, "1", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cs::reset();
    sim_.reset();
    as_model("_PR-3000");
    EXPECT_EQ(impressora_imprime_barras(c.type, c.text.c_str()), c.answer);
    if (c.configure.empty()) {
      EXPECT_TRUE(calls("CIS_ConfiguraCodigoBarras").empty());
    } else {
      EXPECT_EQ(calls("CIS_ConfiguraCodigoBarras"), std::vector<std::string>{c.configure});
      EXPECT_EQ(calls("CIS_ImprimeCodigoBarras"), std::vector<std::string>{c.print});
    }
  }
  // Not identified: the text fallback.
  cs::reset();
  sim_.reset();
  sim_.set_default("CIS_LeModelo", "0");
  // No impressora_inicia() is needed: printing opens the port itself. The answer is 1 although
  // only the text fallback was used.
  EXPECT_EQ(impressora_imprime_barras(2, "7891234567895"), 1);
  EXPECT_TRUE(calls("CIS_ImprimeCodigoBarras").empty());
}

// On the PR-3000 the QR code goes as raw GS ( k commands; the position
// comes from the store command's length (data + 8): 208 for 200
// characters, whose first limit above is 220, position 164.
TEST_F(Cis, QrCodeRawOnThePr3000) {
  struct Case {
    std::size_t length;
    int position;
  };
  // 182 and 183 lie on the two sides of a limit: lengths of 190 and 191 give positions 174 and
  // 170. At 1055 the position is down to 0.
  for (const Case c : {Case{200, 164}, Case{182, 174}, Case{183, 170}, Case{1055, 0}}) {
    SCOPED_TRACE(c.length);
    cs::reset();
    sim_.reset();
    as_model("_PR-3000");
    // Both files still hold what as_model() caused, since it clears only the journal; without this
    // the five lines of tx would not be alone.
    std::remove(path("miniImpressorasCIS.paper").c_str());
    std::remove(path("miniImpressorasCIS.tx").c_str());
    const std::string data(c.length, 'q');
    EXPECT_EQ(impressora_imprime_qrcode(data.c_str()), 1);
    // Model, size with level, position, store and print: size and level share one send.
    ASSERT_EQ(calls("CIS_ComandoTX").size(), 5u);
    const auto tx = paper("miniImpressorasCIS.tx");
    ASSERT_EQ(tx.size(), 5u);
    char at[32];
    // The position goes low byte first: 164 is written as A4 00.
    std::snprintf(at, sizeof at, "1B 24 %02X %02X", c.position & 0xFF, c.position >> 8);
    EXPECT_EQ(tx[0], "1D 28 6B 04 00 31 41 32 00");
    EXPECT_EQ(tx[1], "1D 28 6B 03 00 31 43 04 1D 28 6B 03 00 31 45 30");
    EXPECT_EQ(tx[2], at);
    EXPECT_EQ(tx[4], "1D 28 6B 03 00 31 51 30");
    // The store command, tx[3], is not compared byte by byte; the data read back onto the paper
    // checks it.
    EXPECT_EQ(paper(), std::vector<std::string>{"[qrcode " + data + "]"});
  }
  // A refused send stops the sequence.
  cs::reset();
  sim_.reset();
  as_model("_PR-3000");
  // The first send is accepted and the second refused, so exactly two calls are made and the data
  // is never stored.
  sim_.script("CIS_ComandoTX", "1");
  sim_.script("CIS_ComandoTX", "0");
  EXPECT_EQ(impressora_imprime_qrcode("abc"), 0);
  EXPECT_EQ(calls("CIS_ComandoTX").size(), 2u);
  // The PR-1800: the text fallback.
  cs::reset();
  sim_.reset();
  as_model("_PR-1800");
  EXPECT_EQ(impressora_imprime_qrcode("abc"), 1);
  // as_model() cleared the journal, so a raw command here could only come from the QR code.
  EXPECT_TRUE(calls("CIS_ComandoTX").empty());
  EXPECT_EQ(impressora_imprime_qrcode_texto(nullptr, "x"), 15);
}

// kPrinter names no function for the logo, the CMC-7 reading or the authentication, so those
// answers are not made in the back-end's own code.
TEST_F(Cis, FixedAnswers) {
  as_model("_PR-3000");
  // This is kBuildNumber, passed through kPrinter.
  EXPECT_EQ(impressora_codigo(), 98);
  EXPECT_EQ(impressora_limite_barras(4), 22);
  EXPECT_EQ(impressora_imprime_logotipo(), 0);
  EXPECT_EQ(impressora_extrato_sat(9910, ""), 2);
  EXPECT_EQ(impressora_extrato_sat(9910, "x"), 1);
  char cmc7[256] = "junk";
  EXPECT_EQ(impressora_le_cmc7(cmc7), 1);
  EXPECT_EQ(impressora_autentica("x"), 0);
  impressora_prepara_autenticacao(0, 0, 0, 1);
  EXPECT_EQ(colunas_autenticacao, 56);
  EXPECT_EQ(linhas_autenticacao, 13);
}

}  // namespace
