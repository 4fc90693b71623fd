// The dpsdk receipt operations, linked with the core, against the stand-in
// of Printing.dll on the virtual clock: what the library is asked and what
// reaches its paper.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dpsdk.hpp"
#include "fpemu/backend.hpp"
#include "fpemu/front.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dp = fpemu::dpsdk;
using vorn::testing::read_file;

class Dpsdk : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    clock_ =
        std::make_unique<vorn::plat::testing::VirtualClock>(int64_t{1'700'000'000} * 1'000'000);
    ASSERT_TRUE(sim_.loaded()) << sim_.error();
    sim_.reset();
    dp::reset();
    // The port number that the expected dpsdk_OpenPrinter calls carry as their first argument.
    fpemu::front_set_port(3);
  }
  void TearDown() override {
    dp::reset();
    clock_.reset();
    TempWorkDir::TearDown();
  }
  // Opens the printer as the given model code and identifies it.
  void as_model(int code) {
    // The answer is set before the port opens, because the first width query afterwards asks for
    // the model and keeps it. The final clear leaves the journal with only the calls the test
    // itself makes. The back-end must have been reset, or an earlier model would stay.
    sim_.set_default("dpsdk_GetPrinterModel", std::to_string(code));
    impressora_inicia();
    impressora_colunas();
    sim_.run("clear");
  }
  // Journal entries that begin with the prefix, in call order. A function whose name starts
  // another's needs the "(" too: "dpsdk_PrintBarcode" alone would also match
  // dpsdk_PrintBarcodeQRCode.
  std::vector<std::string> calls(const std::string& prefix) {
    std::vector<std::string> out;
    for (std::string l : sim_.journal()) {
      if (l.rfind(prefix, 0) != 0) continue;
      // Written compactly here: "f(1,\"a\n\")" for the journal's "f(1, \"a\x0A\")".
      for (std::size_t p = l.find(", "); p != std::string::npos; p = l.find(", ", p))
        l.erase(p + 1, 1);
      for (std::size_t p = l.find("\\x0A"); p != std::string::npos; p = l.find("\\x0A", p))
        l.replace(p, 4, "\\n");
      out.push_back(l);
    }
    return out;
  }
  std::string paper() { return read_file(path("Printing.paper")); }

  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
  vorn::sim::Control sim_{"Printing.dll"};
};

// A speed of 57600 reaches the library as given, with no table or range in between.
TEST_F(Dpsdk, OpeningPassesPortAndSpeedUnchanged) {
  impressora_tratou_argumento("FW_VELOC_SERIAL=57600");
  impressora_inicia();
  EXPECT_EQ(calls("dpsdk_OpenPrinter"), std::vector<std::string>{"dpsdk_OpenPrinter(3,57600,1)"});
  EXPECT_TRUE(dp::state().port_open);
  // A refused open is tried again by the next operation.
  dp::reset();
  // The reset also put the speed back to its default, which is why the later open shows 11 and not
  // 57600.
  sim_.run("clear");
  sim_.script("dpsdk_OpenPrinter", "7");
  impressora_inicia();
  EXPECT_FALSE(dp::state().port_open);
  // The bar code opens the port itself: the scripted 7 served the first open, so this second one
  // succeeds.
  EXPECT_EQ(impressora_imprime_barras(2, "7891234567895"), 1);
  EXPECT_TRUE(dp::state().port_open);
  EXPECT_EQ(calls("dpsdk_OpenPrinter").size(), 2u);
  EXPECT_EQ(calls("dpsdk_OpenPrinter").back(), "dpsdk_OpenPrinter(3,11,1)");
}

// Model 4 is the one with a width and prefix of its own; 0 and 12 are the two ends of the accepted
// codes.
TEST_F(Dpsdk, ModelsAndPrefixes) {
  struct Case {
    int code;
    int columns;
    const char* prefix;
    const char* name;
  };
  const Case cases[] = {
      {4, 41, "{=F0}", "DPP-250"}, {0, 47, "{==}", "PP-50"}, {12, 47, "{==}", "DPP-450"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    dp::reset();
    sim_.reset();
    as_model(c.code);
    EXPECT_EQ(impressora_colunas(), c.columns);
    char name[32];
    impressora_le_modelo(name, sizeof name);
    EXPECT_STREQ(name, c.name);
    // The plain line only waits in the queue; the expanded line after it forces it out, which
    // gives two texts in that order.
    EXPECT_EQ(impressora_imprime_linha("LINHA", 0), 0);
    EXPECT_EQ(impressora_imprime_linha("TOTAL", 1), 0);
    const auto texts = calls("dpsdk_PrintText");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], std::string("dpsdk_PrintText(\"") + c.prefix + "LINHA\\n\")");
    EXPECT_EQ(texts[1], std::string("dpsdk_PrintText(\"") + c.prefix + "{+B}T O T A L \\n\")");
    // The model is not asked again after a re-open.
    EXPECT_EQ(calls("dpsdk_GetPrinterModel").size(), 0u);
  }
}

// 13 and -1 lie just outside the codes 0 to 12. The port is open, yet both kinds of line answer 41
// and the width stays at the default 56.
TEST_F(Dpsdk, UnknownModelCodeLeavesThePrinterUnidentified) {
  for (const char* code : {"13", "-1"}) {
    SCOPED_TRACE(code);
    dp::reset();
    sim_.reset();
    sim_.set_default("dpsdk_GetPrinterModel", code);
    impressora_inicia();
    EXPECT_EQ(impressora_colunas(), 56);
    EXPECT_FALSE(dp::state().identified);
    EXPECT_EQ(impressora_imprime_linha("X", 0), 41);
    EXPECT_EQ(impressora_imprime_linha("X", 1), 41);
    EXPECT_EQ(impressora_linhas_corte(), 1);
    impressora_prepara_autenticacao(0, 0, 0, 1);
    EXPECT_EQ(colunas_autenticacao, 47);
    EXPECT_EQ(linhas_autenticacao, 13);
  }
}

// Three lines of 47 characters with their line feeds, the prefix and a
// line of one: 4 + 3 * 48 + 2 = 150 characters queued.
void fill_150() {
  const std::string l47(47, 'a');
  for (int k = 0; k < 3; ++k) impressora_imprime_linha(l47.c_str(), 0);
  impressora_imprime_linha("b", 0);
}

// Both sides of the limit of 192, starting from the same 150 characters queued.
TEST_F(Dpsdk, QueueIsSentBeforeALineThatWouldReachItsCapacity) {
  as_model(5);
  fill_150();
  ASSERT_EQ(dp::state().queued, 150);
  EXPECT_TRUE(calls("dpsdk_PrintText").empty());
  // 150 + 40 + 7 reaches 192: the queue goes first.
  impressora_imprime_linha(std::string(40, 'd').c_str(), 0);
  ASSERT_EQ(calls("dpsdk_PrintText").size(), 1u);
  // The sent queue is gone, and the new one holds the prefix of 4, the 40 letters and a line feed.
  EXPECT_EQ(dp::state().queued, 4 + 41);
  sim_.run("clear");
  impressora_avanca_corta(0);
  dp::reset();
  sim_.reset();
  as_model(5);
  fill_150();
  // 150 + 30 + 7 stays below: the line is added.
  impressora_imprime_linha(std::string(30, 'c').c_str(), 0);
  EXPECT_TRUE(calls("dpsdk_PrintText").empty());
  // The 150 already queued plus 30 letters and a line feed; the prefix is not repeated for a line
  // that joins a queue.
  EXPECT_EQ(dp::state().queued, 181);
}

// A refusal costs no text: the caller sees 0, and the kept lines go out ahead of what follows
// them.
TEST_F(Dpsdk, RefusedTextStaysQueued) {
  as_model(5);
  fill_150();
  // 150 + 40 + 7 passes the limit, so adding the line triggers the send that this answer refuses.
  sim_.script("dpsdk_PrintText", "9");
  EXPECT_EQ(impressora_imprime_linha(std::string(40, 'z').c_str(), 0), 0);
  EXPECT_EQ(dp::state().queued, 150 + 41) << "kept, and the line added";
  EXPECT_EQ(paper(), "");
  // It goes with the next send, before the cut.
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  EXPECT_EQ(dp::state().queued, 0);
  const auto texts = calls("dpsdk_PrintText");
  // The refused queue sent again with the line added (the feed's empty
  // line would not fit), then the empty line before the cut.
  ASSERT_EQ(texts.size(), 3u);
  // The last two characters of the journal entry, the closing quote and parenthesis, are taken off
  // so that the rest can be matched as the start of the longer text.
  EXPECT_EQ(texts[1].rfind(texts[0].substr(0, texts[0].size() - 2), 0), 0u);
  EXPECT_NE(paper().find(std::string(40, 'z') + "\n\n[corte]"), std::string::npos) << paper();
}

// The model reports no cutter, but a feed of 0 still asks the library to cut; a feed of 3 only
// queues lines.
TEST_F(Dpsdk, FeedAndCutOnEveryModel) {
  as_model(4);
  EXPECT_EQ(impressora_tem_guilhotina(), 0);
  EXPECT_EQ(impressora_avanca_corta(3), 0);
  EXPECT_TRUE(calls("dpsdk_CutPaper").empty());
  // The prefix of 4 and four line feeds make 8.
  EXPECT_EQ(dp::state().queued, 5 + 3);
  sim_.script("dpsdk_CutPaper", "5");
  EXPECT_EQ(impressora_avanca_corta(0), 0) << "a refused cut answers 0";
  EXPECT_EQ(calls("dpsdk_CutPaper").size(), 1u);
  EXPECT_EQ(dp::state().queued, 0);
  // The four line feeds were sent before the cut, and the refused cut left no mark on the paper.
  EXPECT_EQ(paper(), "\n\n\n\n");
}

// Each case gives the two library calls expected. Empty call strings mean that the library must
// not be asked at all, whether the answer is 0 or 1.
TEST_F(Dpsdk, BarCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    int type;
    std::string text;
    int answer;
    std::string settings_call;
    std::string print_call;
  };
  const std::vector<Case> cases = {
      {"EAN-13 of 13 digits",
       {},
       2,
       "7891234567895",
       1,
       "dpsdk_SetBarcodePrintSettings(1,2,0,64)",
       "dpsdk_PrintBarcode(2,\"7891234567895\",12)"},
      {"EAN-8 of 8 digits",
       {"FW_ALTURA_CODBAR=80"},
       1,
       "12345670",
       1,
       "dpsdk_SetBarcodePrintSettings(1,2,0,80)",
       "dpsdk_PrintBarcode(3,\"12345670\",7)"},
      {"ITF of 22 digits with width 4",
       {"FW_LARGURA_CODBAR=4"},
       6,
       std::string(22, '1'),
       1,
       "dpsdk_SetBarcodePrintSettings(1,2,0,64)",
       "dpsdk_PrintBarcode(5,\"" + std::string(22, '1') + "\",22)"},
      {"ITF of 20 digits keeps width 4",
       {"FW_LARGURA_CODBAR=4"},
       6,
       std::string(20, '1'),
       1,
       "dpsdk_SetBarcodePrintSettings(1,4,0,64)",
       "dpsdk_PrintBarcode(5,\"" + std::string(20, '1') + "\",20)"},
      {"type 0 through the setting",
       {"FW_TIPO_CODBAR=4"},
       0,
       "ABC-123",
       1,
       "dpsdk_SetBarcodePrintSettings(1,2,0,64)",
       "dpsdk_PrintBarcode(8,\"ABC-123\",7)"},
      {"CODE39 folded",
       {},
       3,
       "A\xC7\xC3O",
       1,
       "dpsdk_SetBarcodePrintSettings(1,2,0,64)",
       "dpsdk_PrintBarcode(4,\"ACAO\",4)"},
      {"EAN-13 of 11 digits", {}, 2, "78912345678", 0, "", ""},
      {"CODABAR too long", {}, 5, std::string(21, '1'), 0, "", ""},
      {"a letter in an ITF", {}, 6, "12a4", 1, "", ""},
      {"no such type", {}, 9, "1", 0, "", ""},
      {"empty text", {}, 2, "", 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dp::reset();
    sim_.reset();
    as_model(5);
    // Settings come after the reset, which would put them back to their defaults.
    for (const auto& s : c.settings) impressora_tratou_argumento(s.c_str());
    EXPECT_EQ(impressora_imprime_barras(c.type, c.text.c_str()), c.answer);
    const auto set = calls("dpsdk_SetBarcodePrintSettings");
    // The parenthesis keeps QR code calls out of the list.
    const auto print = calls("dpsdk_PrintBarcode(");
    if (c.settings_call.empty()) {
      EXPECT_TRUE(set.empty());
      EXPECT_TRUE(print.empty());
    } else {
      EXPECT_EQ(set, std::vector<std::string>{c.settings_call});
      EXPECT_EQ(print, std::vector<std::string>{c.print_call});
    }
  }
  // The library refusing: nothing printed, 0.
  dp::reset();
  sim_.reset();
  as_model(5);
  sim_.script("dpsdk_PrintBarcode", "3");
  EXPECT_EQ(impressora_imprime_barras(2, "7891234567895"), 0);
  sim_.script("dpsdk_SetBarcodePrintSettings", "3");
  EXPECT_EQ(impressora_imprime_barras(2, "7891234567895"), 0);
  // The count stays at the one call of the first refusal: refused settings stop the second attempt
  // before the code is sent.
  EXPECT_EQ(calls("dpsdk_PrintBarcode(").size(), 1u);
}

// The lengths sit on either side of the two steps, at 64 and 192. No model is set up: the first QR
// code opens the port by itself.
TEST_F(Dpsdk, QrCodeSizes) {
  struct Case {
    std::size_t length;
    int size;
  };
  for (const Case c : {Case{63, 4}, Case{64, 14}, Case{191, 14}, Case{192, 19}}) {
    SCOPED_TRACE(c.length);
    sim_.run("clear");
    const std::string data(c.length, 'q');
    EXPECT_EQ(impressora_imprime_qrcode(data.c_str()), 1);
    EXPECT_EQ(calls("dpsdk_PrintBarcodeQRCode"),
              std::vector<std::string>{"dpsdk_PrintBarcodeQRCode(" + std::to_string(c.size) +
                                       ",3,\"" + data + "\"," + std::to_string(c.length) + ")"});
  }
  sim_.script("dpsdk_PrintBarcodeQRCode", "2");
  EXPECT_EQ(impressora_imprime_qrcode("abc"), 0);
  EXPECT_EQ(impressora_imprime_qrcode(""), 1);
  EXPECT_EQ(impressora_imprime_qrcode_texto(nullptr, "x"), 15);
  EXPECT_EQ(impressora_imprime_qrcode_texto("abc", "not printed"), 1);
}

// Answers that come from the core and the fixed tables. The model is identified first, so that no
// query here has to ask the library for it.
TEST_F(Dpsdk, FixedAnswers) {
  as_model(5);
  EXPECT_EQ(impressora_codigo(), 97);
  EXPECT_EQ(impressora_le_papel(), 0);
  EXPECT_EQ(impressora_le_sensores(), 0x7C);
  EXPECT_EQ(impressora_recursos(), 0);
  EXPECT_EQ(impressora_tem_cheque(), 0);
  EXPECT_EQ(impressora_tem_cmc7(), 0);
  EXPECT_EQ(impressora_limite_barras(2), 22);
  EXPECT_EQ(impressora_imprime_logotipo(), 0);
  EXPECT_EQ(impressora_extrato_sat(9910, ""), 2);
  EXPECT_EQ(impressora_extrato_sat(9910, "x"), 1);
  char cmc7[256] = "junk";
  EXPECT_EQ(impressora_le_cmc7(cmc7), 1);
  EXPECT_STREQ(cmc7, "");
  EXPECT_EQ(impressora_autentica("x"), 0);
  impressora_prepara_autenticacao(0, 0, 0, 0);
  EXPECT_EQ(colunas_autenticacao, 47);
  EXPECT_EQ(linhas_autenticacao, 1);
  // Holds because as_model() cleared the journal after its own open and model query.
  EXPECT_EQ(sim_.journal().size(), 0u) << "none of them calls the library";
}

}  // namespace
