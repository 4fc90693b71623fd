// The Bematech receipt operations, linked with the core, against the
// stand-in of mp2032.dll on the virtual clock: what the library is asked,
// the raw bytes it is handed (read back by the ESC/POS interpreter in its
// Bematech reading) and what reaches its paper.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fpemu/backend_test.hpp"
#include "bematech.hpp"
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
namespace bm = fpemu::bematech;
using vorn::testing::read_file;

class Bematech : public fpemu::testing::BackendTest {
 protected:
  Bematech() : BackendTest({.library = "mp2032.dll", .reset = bm::reset, .port = 2}) {}
  // A fresh start on a model, with the journal and files emptied.
  void as_model(int code) {
    bm::reset();
    sim_.reset();
    impressora_tratou_argumento(("FW_MODELO_IMPRESSORA=" + std::to_string(code)).c_str());
    impressora_inicia();
    impressora_colunas();
    sim_.run("clear");
    std::remove(path("mp2032.paper").c_str());
    std::remove(path("mp2032.tx").c_str());
  }
  // Journal lines of one function, written compactly ("f(1,2)").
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
  Lines paper(const char* file = "mp2032.paper") {
    Lines out;
    const std::string t = read_file(path(file));
    std::size_t start = 0;
    while (start < t.size()) {
      const std::size_t nl = t.find('\n', start);
      out.push_back(t.substr(start, nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return out;
  }
  bool warned(const std::string& text) {
    for (const auto& w : g_warnings)
      if (w.first == 3 && w.second == text) return true;
    return false;
  }
};

TEST_F(Bematech, OpeningAndIdentification) {
  impressora_tratou_argumento("FW_VELOC_SERIAL=38400");
  impressora_inicia();
  EXPECT_EQ(calls("ConfiguraModeloImpressora"), Lines{"ConfiguraModeloImpressora(7)"});
  EXPECT_EQ(calls("ConfiguraTaxaSerial"), Lines{"ConfiguraTaxaSerial(38400)"});
  EXPECT_EQ(calls("IniciaPorta"), Lines{"IniciaPorta(\"COM2\")"});
  EXPECT_EQ(impressora_colunas(), 58) << "the MP-4200 TH's 64 within the core's 58";
  EXPECT_EQ(bm::state().model, 7);
  char name[40];
  impressora_le_modelo(name, sizeof name);
  EXPECT_STREQ(name, "MP-4200 TH");
  // The start commands as raw bytes: ESC 3 18 and ESC SI, no paper.
  EXPECT_EQ(paper("mp2032.tx"), (Lines{"1B 33 12", "1B 0F"}));
  EXPECT_EQ(paper(), Lines{});
  EXPECT_EQ(impressora_tem_guilhotina(), 2);
  EXPECT_EQ(impressora_linhas_corte(), 1);
  // Through USB the speed is 115200 whatever the setting.
  bm::reset();
  sim_.reset();
  impressora_tratou_argumento("FW_PORTA_USB");
  impressora_tratou_argumento("FW_VELOC_SERIAL=4800");
  impressora_inicia();
  EXPECT_EQ(calls("ConfiguraTaxaSerial"), Lines{"ConfiguraTaxaSerial(115200)"});
  EXPECT_EQ(calls("IniciaPorta"), Lines{"IniciaPorta(\"USB\")"});
}

TEST_F(Bematech, UnknownModelOrRefusedOpening) {
  // A model number without a row: the port opens, nothing is identified.
  as_model(3);
  EXPECT_TRUE(bm::state().port_open);
  EXPECT_FALSE(bm::state().identified);
  EXPECT_EQ(impressora_colunas(), 58);
  EXPECT_EQ(impressora_imprime_linha("X", 0), 41);
  EXPECT_EQ(impressora_tem_guilhotina(), 0);
  // The model refused by the library: the port is closed again, 40.
  bm::reset();
  sim_.reset();
  sim_.set_default("ConfiguraModeloImpressora", "0");
  impressora_inicia();
  EXPECT_FALSE(bm::state().port_open);
  EXPECT_EQ(calls("FechaPorta").size(), 1u);
  EXPECT_EQ(impressora_imprime_linha("X", 0), 41);
  // So is a port that does not open.
  bm::reset();
  sim_.reset();
  sim_.set_default("IniciaPorta", "0");
  impressora_inicia();
  EXPECT_FALSE(bm::state().port_open);
}

TEST_F(Bematech, LinesGoWithThreeBlanks) {
  as_model(7);
  EXPECT_EQ(impressora_imprime_linha("A\xC7\xC3O  ", 0), 0);
  EXPECT_EQ(impressora_imprime_linha("TOTAL", 1), 0);
  EXPECT_EQ(bm::state().queued, 3 + 4 + 1 + 3 + 10 + 1);
  EXPECT_TRUE(calls("BematechTX").empty());
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  EXPECT_EQ(calls("BematechTX").size(), 1u);
  EXPECT_EQ(calls("AcionaGuilhotina"), Lines{"AcionaGuilhotina(0)"});
  // Before the queue: the start commands again.
  EXPECT_EQ(paper("mp2032.tx"), (Lines{"1B 33 12", "1B 0F"}));
  EXPECT_EQ(paper(), (Lines{"   A\xC7\xC3O", "   T O T A L ", "   ", "[corte]"}));
  // An expanded line holds half the columns.
  as_model(7);
  impressora_imprime_linha(std::string(40, 'w').c_str(), 1);
  EXPECT_EQ(bm::state().queued, 3 + 58 + 1);
}

TEST_F(Bematech, QueueIsSentBeforeItOverflows) {
  as_model(7);
  const std::string line(58, 'x');
  // 16 lines of 3 + 58 with their line feeds hold 992: one more would
  // reach the margin of 5 before 1024.
  for (int k = 0; k < 16; ++k) impressora_imprime_linha(line.c_str(), 0);
  EXPECT_EQ(bm::state().queued, 992);
  EXPECT_TRUE(calls("BematechTX").empty());
  impressora_imprime_linha(line.c_str(), 0);
  EXPECT_EQ(calls("BematechTX").size(), 1u);
  EXPECT_EQ(bm::state().queued, 62);
  // A queue the library refuses counts as not sent: emptied with the line
  // dropped (0), never past its capacity.
  for (int k = 0; k < 15; ++k) impressora_imprime_linha(line.c_str(), 0);
  sim_.script("BematechTX", "-2");
  EXPECT_EQ(impressora_imprime_linha(line.c_str(), 0), 0);
  EXPECT_EQ(bm::state().queued, 0);
  EXPECT_TRUE(bm::state().port_open) << "-2 does not close the port";
  // A "close" answer: the same, with the port closed; the next send opens
  // it again and identifies again.
  for (int k = 0; k < 16; ++k) impressora_imprime_linha(line.c_str(), 0);
  sim_.script("BematechTX", "0");
  EXPECT_EQ(impressora_imprime_linha(line.c_str(), 0), 0);
  EXPECT_FALSE(bm::state().port_open);
  EXPECT_EQ(bm::state().queued, 0);
  EXPECT_EQ(impressora_imprime_linha(line.c_str(), 0), 0);
  EXPECT_EQ(bm::state().queued, 62);
  EXPECT_EQ(calls("IniciaPorta").size(), 0u);
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  EXPECT_TRUE(bm::state().port_open);
  EXPECT_TRUE(bm::state().identified);
  EXPECT_EQ(calls("IniciaPorta").size(), 1u);
  EXPECT_EQ(calls("ConfiguraModeloImpressora").size(), 1u);
  EXPECT_EQ(calls("BematechTX").size(), 4u);
}

// The library's answers through the result table; "close" rows close the
// port (FechaPorta) and show the failure for five seconds.
TEST_F(Bematech, ResultTable) {
  struct Row {
    int answer;
    int code;
    bool closes;
  };
  const Row rows[] = {{1, 0, false},   {0, 41, true},    {-1, 43, true},
                      {-2, 2, false},  {-3, 43, true},   {-4, 2, false},
                      {-5, 29, false}, {7, 1177, false}, {-6, 1177, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    bool closes = !r.closes;
    EXPECT_EQ(bm::mapped(r.answer, &closes), r.code);
    EXPECT_EQ(closes, r.closes);
    // On a queue send.
    as_model(7);
    g_warnings.clear();
    impressora_imprime_linha("X", 0);
    sim_.script("BematechTX", std::to_string(r.answer));
    const int64_t before = vorn::plat::time::mono_ms();
    impressora_avanca_corta(1);
    impressora_avanca_corta(0);
    EXPECT_EQ(calls("FechaPorta").size(), r.closes ? 1u : 0u);
    EXPECT_EQ(warned("ImpressoraFalhou"), r.closes);
    if (r.closes) {
      EXPECT_GE(vorn::plat::time::mono_ms() - before, 5000);
    }
  }
  // A refused cut closes the port and answers 41.
  as_model(7);
  sim_.script("AcionaGuilhotina", "0");
  EXPECT_EQ(impressora_avanca_corta(0), 41);
  EXPECT_FALSE(bm::state().port_open);
}

TEST_F(Bematech, PaperAndDrawer) {
  as_model(7);
  sim_.script("Le_Status", "24");
  EXPECT_EQ(impressora_le_papel(), 0);
  sim_.script("Le_Status", "32");
  EXPECT_EQ(impressora_le_papel(), 1);
  // On this maker's printers the drawer reads 1 when closed.
  sim_.script("Le_Status_Gaveta", "1");
  EXPECT_EQ(impressora_le_sensores(), 0x7C);
  sim_.script("Le_Status_Gaveta", "0");
  EXPECT_EQ(impressora_le_sensores(), 0x7D);
  sim_.script("Le_Status", "32");
  EXPECT_EQ(impressora_le_sensores(), 0x7E);
  impressora_tratou_argumento("FW_INVERTE_GAVETA");
  sim_.script("Le_Status_Gaveta", "1");
  EXPECT_EQ(impressora_le_sensores() & 0x01, 1);
  // The pulse as ESC v 50, read by the interpreter as the drawer.
  impressora_abre_gaveta();
  EXPECT_EQ(paper("mp2032.tx"), Lines{"1B 76 32"});
  EXPECT_EQ(paper(), Lines{"[gaveta]"});
}

TEST_F(Bematech, BarCodes) {
  struct Case {
    const char* name;
    int type;
    std::string text;
    int answer;
    std::string configure;
    std::string print;
  };
  const std::vector<Case> cases = {
      {"EAN-13 with its check digit", 2, "7891234567895", 1, "ConfiguraCodigoBarras(48,2,0,1,89)",
       "ImprimeCodigoBarrasEAN13(\"789123456789\")"},
      {"EAN-13 of 12", 2, "789123456789", 1, "ConfiguraCodigoBarras(48,2,0,1,89)",
       "ImprimeCodigoBarrasEAN13(\"789123456789\")"},
      {"EAN-13 with a wrong check digit", 2, "7891234567890", 2, "", ""},
      {"EAN-8 of 7", 1, "1234567", 1, "ConfiguraCodigoBarras(48,2,0,1,99)",
       "ImprimeCodigoBarrasEAN8(\"1234567\")"},
      {"EAN-8 of 6", 1, "123456", 0, "", ""},
      {"CODE39 of 9 keeps the width", 3, "ABCDEFGHI", 1, "ConfiguraCodigoBarras(48,2,0,1,95)",
       "ImprimeCodigoBarrasCODE39(\"ABCDEFGHI\")"},
      {"CODE39 of 10 narrow", 3, "ABCDEFGHIJ", 1, "ConfiguraCodigoBarras(48,0,0,1,93)",
       "ImprimeCodigoBarrasCODE39(\"ABCDEFGHIJ\")"},
      {"CODE128 of 44", 4, std::string(44, '7'), 1, "ConfiguraCodigoBarras(48,0,0,1,12)",
       "ImprimeCodigoBarrasCODE128(\"" + std::string(44, '7') + "\")"},
      {"CODE128 of 45", 4, std::string(45, '7'), 0, "", ""},
      {"a letter in an ITF", 6, "12a4", 1, "", ""},
      {"empty", 2, "", 2, "", ""},
      {"unknown type", 9, "1", 34, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    as_model(7);
    impressora_tratou_argumento("FW_LARGURA_CODBAR=2");
    EXPECT_EQ(impressora_imprime_barras(c.type, c.text.c_str()), c.answer);
    if (c.configure.empty()) {
      EXPECT_TRUE(calls("ConfiguraCodigoBarras").empty());
    } else {
      // The type's set-up, the code, the library's defaults again.
      EXPECT_EQ(calls("ConfiguraCodigoBarras"),
                (Lines{c.configure, "ConfiguraCodigoBarras(48,0,0,1,0)"}));
      EXPECT_EQ(calls("ImprimeCodigoBarras"), Lines{c.print});
    }
  }
  // The final set-up's answer is the operation's, raw.
  as_model(7);
  sim_.script("ConfiguraCodigoBarras", "1");
  sim_.script("ConfiguraCodigoBarras", "0");
  EXPECT_EQ(impressora_imprime_barras(2, "789123456789"), 0);
  // A refused code: the mapped answer, no set-up back.
  as_model(7);
  sim_.script("ImprimeCodigoBarrasEAN13", "-2");
  EXPECT_EQ(impressora_imprime_barras(2, "789123456789"), 2);
  EXPECT_EQ(calls("ConfiguraCodigoBarras").size(), 1u);
  // The MP-20 MI: the text fallback.
  as_model(1);
  EXPECT_EQ(impressora_imprime_barras(2, "7891234567895"), 1);
  EXPECT_TRUE(calls("ImprimeCodigoBarras").empty());
  EXPECT_EQ(impressora_limite_barras(4), 44);
  EXPECT_EQ(impressora_limite_barras(9), 22);
}

// On the MP-4200 TH the QR code goes raw as GS k 'Q' with a two-byte
// length, centred; the interpreter's Bematech reading prints it.
TEST_F(Bematech, QrCodeRaw) {
  for (std::size_t n : {std::size_t{3}, std::size_t{300}, fpemu::bematech::kQrMaximum}) {
    SCOPED_TRACE(n);
    as_model(7);
    const std::string data(n, 'q');
    EXPECT_EQ(impressora_imprime_qrcode(data.c_str()), 1);
    const Lines tx = paper("mp2032.tx");
    ASSERT_EQ(tx.size(), 2u);
    char head[64];
    std::snprintf(head, sizeof head, "1B 61 01 1D 6B 51 02 04 09 01 %02X %02X 71",
                  static_cast<unsigned>(n & 0xFF), static_cast<unsigned>(n >> 8));
    EXPECT_EQ(tx[0].substr(0, std::strlen(head)), head);
    EXPECT_EQ(tx[0].size(), 12 * 3 + n * 3 - 1);
    EXPECT_EQ(tx[1], "1B 61 00");
    EXPECT_EQ(paper(), Lines{"[qrcode " + data + "]"});
  }
  // Past the maximum, or empty: 2 and nothing sent.
  as_model(7);
  EXPECT_EQ(impressora_imprime_qrcode(std::string(fpemu::bematech::kQrMaximum + 1, 'q').c_str()),
            2);
  EXPECT_EQ(impressora_imprime_qrcode(""), 2);
  EXPECT_TRUE(calls("ComandoTX").empty());
  // Other models: the text fallback.
  as_model(5);
  EXPECT_EQ(impressora_imprime_qrcode("abc"), 1);
  EXPECT_TRUE(calls("ComandoTX").empty());
  EXPECT_EQ(impressora_imprime_qrcode_texto(nullptr, "x"), 15);
  // The text first, through BematechTX.
  as_model(7);
  EXPECT_EQ(impressora_imprime_qrcode_texto("abc", "Consulte"), 1);
  EXPECT_EQ(paper(), (Lines{"Consulte", "[qrcode abc]"}));
}

TEST_F(Bematech, LogoAndFixedAnswers) {
  as_model(7);
  EXPECT_EQ(impressora_imprime_logotipo(), 0) << "no logo file";
  std::ofstream(path("VR4M_LOGO_C.BMP")) << "BM";
  EXPECT_EQ(impressora_imprime_logotipo(), 1);
  EXPECT_EQ(calls("PrintNVBitmap"), Lines{"PrintNVBitmap(1,0)"});
  sim_.script("PrintNVBitmap", "0");
  EXPECT_EQ(impressora_imprime_logotipo(), 0);
  as_model(0);
  std::ofstream(path("VR4M_LOGO_C.BMP")) << "BM";
  EXPECT_EQ(impressora_imprime_logotipo(), 0);
  EXPECT_TRUE(calls("PrintNVBitmap").empty());
  EXPECT_EQ(impressora_codigo(), 95);
  EXPECT_EQ(impressora_extrato_sat(9910, ""), 2);
  EXPECT_EQ(impressora_extrato_sat(9910, "x"), 1);
  char cmc7[256] = "junk";
  EXPECT_EQ(impressora_le_cmc7(cmc7), 1);
  EXPECT_STREQ(cmc7, "");
  impressora_prepara_autenticacao(0, 0, 0, 1);
  EXPECT_EQ(colunas_autenticacao, 58);
  EXPECT_EQ(linhas_autenticacao, 13);
}

}  // namespace
