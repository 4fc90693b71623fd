// The Elgin receipt operations, linked with the core, against the stand-in
// of ESC_SDK.dll on the virtual clock: what the library is asked (always
// on the handle it gave), what reaches its paper, what the operator sees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fpemu/backend_test.hpp"
#include "elgin.hpp"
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
using fpemu::testing::Warnings;
using vorn::testing::read_file;
using vorn::testing::write_file;
namespace el = fpemu::elgin;

// 2^32 + 225: a handle cut to 32 bits would show up in the journal as 225.
constexpr const char* kHandle = "4294967521";

class Elgin : public fpemu::testing::BackendTest {
 protected:
  // Port 1 is why tests that set no port expect "COM1,BAUDRATE_9600".
  Elgin()
      : BackendTest({.library = "ESC_SDK.dll",
                     .paper = "ESC_SDK.paper",
                     .reset = el::reset,
                     .port = 1,
                     .unset_paper_env = true}) {}
  // Opened and identified, the journal cleared.
  void ready(std::vector<const char*> tokens = {}) {
    // Settings go in before the opening, since the port text is built from them at that moment.
    for (const char* t : tokens) EXPECT_EQ(impressora_tratou_argumento(t), 1);
    impressora_inicia();
    // Asking for the columns is what identifies the model. Its three set-up calls are then cleared
    // with the rest, so a test sees only its own calls.
    impressora_colunas();
    sim_.run("clear");
  }
  // Every call after the handle was made carries it unchanged.
  void expect_handle_everywhere() {
    for (const auto& l : sim_.journal()) {
      // These two calls come before a handle exists, so their first argument is something else.
      if (l.rfind("PrinterCreatorS(", 0) == 0 || l.rfind("SetLog(", 0) == 0) continue;
      EXPECT_EQ(l.substr(l.find('(') + 1, std::strlen(kHandle)), kHandle) << l;
    }
  }
};

TEST_F(Elgin, PortTextsAndOpening) {
  struct Case {
    std::vector<const char*> tokens;
    int port;
    const char* text;
  };
  // Besides plain ports and speeds: 14400 is unlisted and becomes 9600, port 9 becomes COM1, USB
  // ignores the speed, a token matches in lower case, and "FW_PORTA_USB2" is taken without
  // switching to USB.
  const Case cases[] = {
      {{"FW_VELOC_SERIAL=38400"}, 3, "COM3,BAUDRATE_38400"},
      {{"FW_VELOC_SERIAL=14400"}, 3, "COM3,BAUDRATE_9600"},
      {{}, 9, "COM1,BAUDRATE_9600"},
      {{"FW_VELOC_SERIAL=115200"}, 8, "COM8,BAUDRATE_115200"},
      {{"FW_VELOC_SERIAL=1200"}, 2, "COM2,BAUDRATE_1200"},
      {{"FW_PORTA_USB", "FW_VELOC_SERIAL=38400"}, 3, "USB"},
      {{"fw_porta_usb"}, 3, "USB"},
      {{"FW_PORTA_USB2"}, 4, "COM4,BAUDRATE_9600"},
  };
  for (const auto& c : cases) {
    // Settings outlive a case, so without this the USB flag of one row would decide the port of
    // the next.
    el::reset();
    sim_.run("clear");
    for (const char* t : c.tokens) EXPECT_EQ(impressora_tratou_argumento(t), 1);
    fpemu::front_set_port(c.port);
    impressora_inicia();
    // Exactly three calls: the code page, mode and line spacing wait until something asks for the
    // model. Read the journal before state(), which asks for the columns and would add them.
    EXPECT_EQ(sim_.journal(), (Lines{"PrinterCreatorS(\"i9\")",
                                     std::string("PortOpen(") + kHandle + ", \"" + c.text + "\")",
                                     std::string("PrinterInitialize(") + kHandle + ")"}))
        << c.text;
    EXPECT_TRUE(el::state().port_open);
  }
  el::reset();
  sim_.run("clear");
  impressora_tratou_argumento("FW_ATIVA_LOG");
  impressora_inicia();
  // The log must be switched on before the printer is created. The journal escapes backslashes,
  // hence four in this literal for one in the path.
  EXPECT_EQ(sim_.journal().front(), "SetLog(1, \".\\\\elg_log.txt\")");
}

TEST_F(Elgin, NoHandleAnswers40AndNoCallGoesWithoutOne) {
  // A default answers every call until it is changed; a script, used in other tests, answers just
  // the next one.
  sim_.set_default("PrinterCreatorS", "0");
  impressora_inicia();
  EXPECT_EQ(el::open_printer(), 40);
  EXPECT_FALSE(el::state().port_open);
  EXPECT_EQ(impressora_imprime_barras(2, "7891234567895"), 0);
  EXPECT_EQ(impressora_imprime_qrcode("DATA"), 0);
  impressora_abre_gaveta();
  impressora_avanca_corta(0);
  // Without this flag reading the sensors never asks for the drawer, and so would not try to open
  // the port.
  impressora_tratou_argumento("FW_FLAGS=2");
  impressora_le_sensores();
  // 41 and not 40: no model was ever identified, and print_line checks that before it tries the
  // port.
  EXPECT_EQ(impressora_imprime_linha("LINE", 0), 41);
  for (const auto& l : sim_.journal()) EXPECT_EQ(l, "PrinterCreatorS(\"i9\")");
  EXPECT_GE(calls("PrinterCreatorS").size(), 5u) << "every operation tries again";
  sim_.set_default("PrinterCreatorS", kHandle);
  EXPECT_EQ(el::open_printer(), 0);
  EXPECT_EQ(el::state().handle, intptr_t{4294967521});
}

TEST_F(Elgin, RefusedPortOpenDestroysThatPrinter) {
  sim_.script("PortOpen", "-1104");
  EXPECT_EQ(el::open_printer(), 41);
  EXPECT_FALSE(el::state().port_open);
  EXPECT_EQ(el::state().handle, 0);
  EXPECT_EQ(calls("PrinterDestroy"), Lines{std::string("PrinterDestroy(") + kHandle + ")"});
  // PortClose is only for a port that opened; a refused one goes straight to PrinterDestroy.
  EXPECT_TRUE(calls("PortClose").empty());
  EXPECT_TRUE(g_warnings.empty()) << "a port that never opened is not reported as failed";
  EXPECT_EQ(el::open_printer(), 0);
}

TEST_F(Elgin, HandleAbove32BitsReachesEveryCall) {
  // An empty file is enough, since the back-end only checks that it exists and passes its name on.
  write_file(path("VR4M_LOGO_C.BMP"), "");
  impressora_tratou_argumento("FW_FLAGS=2");
  impressora_inicia();
  impressora_imprime_linha("LINE", 0);
  impressora_imprime_linha("BIG", 1);
  impressora_imprime_barras(5, "12345");
  impressora_imprime_qrcode("DATA");
  impressora_imprime_logotipo();
  impressora_le_sensores();
  impressora_abre_gaveta();
  impressora_avanca_corta(0);
  // -351 closes the port, which brings PortClose and PrinterDestroy into the journal, so their
  // handle is checked too.
  sim_.script("FeedLine", "-351");
  impressora_avanca_corta(2);
  // Keeps the loop over the journal from passing because hardly anything was sent.
  EXPECT_GE(sim_.journal().size(), 18u);
  expect_handle_everywhere();
}

TEST_F(Elgin, LinesNormalCondensedExpanded) {
  const std::string long_text(70, 'x');
  std::string spaced;
  // 24 letters, each followed by a blank, fill the 48 columns: an expanded line takes half the
  // width in characters.
  for (int k = 0; k < 24; ++k) spaced += "x ";
  const std::string h = kHandle;
  const std::string feed = "FeedLine(" + h + ", 1)";
  ready();
  EXPECT_EQ(impressora_colunas(), 48);
  // Two cuts at once: the text ends at the line break, and the 70 letters before it are cut to 48.
  EXPECT_EQ(impressora_imprime_linha((long_text + "\nnext").c_str(), 0), 0);
  // The two accented bytes fold to "Ca" and the trailing blanks go, while the blanks inside the
  // line stay.
  EXPECT_EQ(impressora_imprime_linha("ITEM  \xC7\xE3o  ", 0), 0);
  EXPECT_EQ(impressora_imprime_linha(long_text.c_str(), 1), 0);
  EXPECT_EQ(sim_.take(), (Lines{"PrintText(" + h + ", \"" + std::string(48, 'x') + "\", 0, 0, 0)",
                                feed, "PrintText(" + h + ", \"ITEM  Cao\", 0, 0, 0)", feed,
                                "PrintText(" + h + ", \"" + spaced + "\", 0, 2, 0)", feed}));
  el::reset();
  ready({"FW_IMPRIME_CONDENSADO"});
  EXPECT_EQ(impressora_colunas(), 58);
  EXPECT_EQ(impressora_imprime_linha(long_text.c_str(), 0), 0);
  EXPECT_EQ(impressora_imprime_linha("TOTAL", 1), 0);
  // Condensed lines start with three blanks beyond the 58 columns. The attribute is 1 for
  // condensed, 2 for expanded and 3 for both.
  EXPECT_EQ(sim_.take(),
            (Lines{"PrintText(" + h + ", \"   " + std::string(58, 'x') + "\", 0, 1, 0)", feed,
                   "PrintText(" + h + ", \"   T O T A L \", 0, 3, 0)", feed}));
  // The paper file is not touched by el::reset(), so it holds the lines of both halves of the
  // test.
  EXPECT_EQ(paper(), std::string(48, 'x') + "\nITEM  Cao\n[exp]\n" + spaced + "\n[cond]\n   " +
                         std::string(58, 'x') + "\n[cond]\n[exp]\n   T O T A L \n");
}

TEST_F(Elgin, UnknownModelRefusesLines) {
  // The port opens, but no kModels row has number 3, so every answer below is the one given
  // without a model: 58 columns, 1 feed line, no cutter, an empty name.
  ready({"FW_MODELO_IMPRESSORA=3"});
  EXPECT_EQ(impressora_colunas(), 58);
  EXPECT_EQ(impressora_linhas_corte(), 1);
  EXPECT_EQ(impressora_tem_guilhotina(), 0);
  EXPECT_EQ(impressora_imprime_linha("LINE", 0), 41);
  EXPECT_TRUE(calls("PrintText").empty());
  char name[8] = "x";
  impressora_le_modelo(name, sizeof name);
  EXPECT_STREQ(name, "");
}

TEST_F(Elgin, ResultTable) {
  struct Case {
    int answer;
    int code;
    bool close;
  };
  // The rows of kResults, then two answers it does not list, 1 and -9999, which both become 1177.
  // A positive answer is thus not taken as success.
  const Case cases[] = {
      {0, 0, false},     {-1108, 37, true},    {-332, 37, true},  {-322, 37, true},
      {-1104, 41, true}, {-311, 41, true},     {-309, 41, true},  {-6, 41, true},
      {-372, 39, true},  {-351, 40, true},     {-331, 83, false}, {-321, 82, false},
      {-8, 2, false},    {-3, 2, false},       {-1, 2, false},    {-2, 44, false},
      {1, 1177, false},  {-9999, 1177, false},
  };
  for (const auto& c : cases) {
    el::reset();
    ready();
    g_warnings.clear();
    sim_.script("FeedLine", std::to_string(c.answer));
    const int64_t start = now_ms();
    // A positive count feeds without cutting, so the scripted FeedLine answer is the one returned.
    // With 0 the cut's answer would replace it.
    EXPECT_EQ(impressora_avanca_corta(3), c.code) << c.answer;
    EXPECT_EQ(el::state().port_open, !c.close) << c.answer;
    if (c.close) {
      EXPECT_EQ(calls("PortClose"), Lines{std::string("PortClose(") + kHandle + ")"}) << c.answer;
      EXPECT_EQ(calls("PrinterDestroy"), Lines{std::string("PrinterDestroy(") + kHandle + ")"});
      // The message is shown and then taken down again; the wait between the two is the 5000 ms
      // checked below.
      EXPECT_EQ(g_warnings, (Warnings{{3, "ImpressoraFalhou"}, {0, ""}})) << c.answer;
      EXPECT_GE(now_ms() - start, 5000);
      EXPECT_EQ(el::state().handle, 0);
      // The next operation opens again and identifies the model again.
      sim_.run("clear");
      // The line reopens the port but does not identify the model again; the columns on the next
      // line do. Both are needed before the set-up calls are counted.
      EXPECT_EQ(impressora_imprime_linha("AGAIN", 0), 0);
      EXPECT_EQ(impressora_colunas(), 48);
      EXPECT_EQ(calls("PortOpen").size(), 1u);
      EXPECT_EQ(calls("SetCodePage"), Lines{std::string("SetCodePage(") + kHandle + ", 860, 1)"});
      EXPECT_EQ(calls("SelectStandardMode").size(), 1u);
      EXPECT_EQ(calls("SetTextLineSpace"),
                Lines{std::string("SetTextLineSpace(") + kHandle + ", 38)"});
    } else {
      EXPECT_TRUE(calls("PortClose").empty()) << c.answer;
      EXPECT_TRUE(g_warnings.empty()) << c.answer;
    }
  }
}

TEST_F(Elgin, FailedLineClosesWarnsAnswers0AndTheNextOpens) {
  ready();
  sim_.script("PrintText", "-351");
  // The clock is virtual, so the five seconds of the warning cost no real time.
  const int64_t start = now_ms();
  EXPECT_EQ(impressora_imprime_linha("FIRST", 0), 0);
  EXPECT_GE(now_ms() - start, 5000);
  EXPECT_EQ(g_warnings, (Warnings{{3, "ImpressoraFalhou"}, {0, ""}}));
  EXPECT_FALSE(el::state().port_open);
  EXPECT_TRUE(calls("FeedLine").empty()) << "nothing more on the closed port";
  sim_.run("clear");
  EXPECT_EQ(impressora_imprime_linha("SECOND", 0), 0);
  const std::string h = kHandle;
  // No set-up calls appear: the line took its width from the earlier identification before it
  // reopened the port, and nothing asked for the model afterwards.
  EXPECT_EQ(sim_.journal(),
            (Lines{"PrinterCreatorS(\"i9\")", "PortOpen(" + h + ", \"COM1,BAUDRATE_9600\")",
                   "PrinterInitialize(" + h + ")", "PrintText(" + h + ", \"SECOND\", 0, 0, 0)",
                   "FeedLine(" + h + ", 1)"}));
  EXPECT_EQ(paper(), "SECOND\n");
}

TEST_F(Elgin, Barcodes) {
  struct Case {
    std::vector<const char*> tokens;
    int type;
    const char* text;
    int answer;
    // What follows the handle: symbology, built text, width, height and two fixed arguments.
    const char* call;  // null: nothing sent
  };
  // Built texts differ from the input: CODABAR gains an A at each end, an odd ITF text a leading
  // zero, CODE128 the prefix "{C0". A letter in an EAN-8 text answers 1 with nothing sent, while
  // nine digits or the unknown type 7 answer 0. In the last rows height 256 and widths 8 and 1
  // fall back to 50 and 2, but height 1 stands.
  const Case cases[] = {
      {{}, 5, "12345", 1, "71, \"A12345A\", 2, 50, 1, 0"},
      {{}, 6, "123", 1, "70, \"0123\", 2, 50, 1, 0"},
      {{}, 6, "1234", 1, "70, \"1234\", 2, 50, 1, 0"},
      {{}, 4, "12345", 1, "73, \"{C012345\", 2, 50, 1, 0"},
      {{}, 4, "AB\xC7", 1, "73, \"{C0ABC\", 2, 50, 1, 0"},
      {{}, 2, "7891234567895", 1, "67, \"7891234567895\", 2, 50, 1, 0"},
      {{}, 2, "789123", 1, "67, \"789123\", 2, 50, 1, 0"},
      {{}, 1, "1234567A", 1, nullptr},
      {{}, 1, "123456789", 0, nullptr},
      {{}, 3, "CODE39", 1, "69, \"CODE39\", 2, 50, 1, 0"},
      {{}, 7, "123", 0, nullptr},
      {{}, 5, "", 1, nullptr},
      {{"FW_TIPO_CODBAR=6"}, 0, "12", 1, "70, \"12\", 2, 50, 1, 0"},
      {{"FW_ALTURA_CODBAR=255", "FW_LARGURA_CODBAR=7"}, 3, "X", 1, "69, \"X\", 7, 255, 1, 0"},
      {{"FW_ALTURA_CODBAR=256", "FW_LARGURA_CODBAR=8"}, 3, "X", 1, "69, \"X\", 2, 50, 1, 0"},
      {{"FW_ALTURA_CODBAR=1", "FW_LARGURA_CODBAR=1"}, 3, "X", 1, "69, \"X\", 2, 1, 1, 0"},
  };
  for (const auto& c : cases) {
    el::reset();
    ready(c.tokens);
    EXPECT_EQ(impressora_imprime_barras(c.type, c.text), c.answer) << c.text;
    const Lines sent = calls("PrintBarCode");
    if (!c.call) {
      EXPECT_TRUE(sent.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(sent, Lines{std::string("PrintBarCode(") + kHandle + ", " + c.call + ")"}) << c.text;
    EXPECT_EQ(calls("FeedLine"), Lines{std::string("FeedLine(") + kHandle + ", 2)"});
  }
  el::reset();
  ready();
  // -331 leaves the port open, so the missing feed comes from print_barcode returning early and
  // not from a closed port.
  sim_.script("PrintBarCode", "-331");
  EXPECT_EQ(impressora_imprime_barras(5, "1"), 0);
  EXPECT_TRUE(calls("FeedLine").empty());
  EXPECT_EQ(impressora_limite_barras(4), 44);
  // Type 9 is not in the table and gets 22. Type 0 stands for the configured type, here EAN-8 with
  // its 8 digits.
  EXPECT_EQ(impressora_limite_barras(9), 22);
  impressora_tratou_argumento("FW_TIPO_CODBAR=1");
  EXPECT_EQ(impressora_limite_barras(0), 8);
}

TEST_F(Elgin, QrCodes) {
  struct Case {
    std::size_t length;
    const char* levels;
  };
  // 256 and 1024 are the last lengths of their steps; 300 and 1100 lie beyond them.
  const Case cases[] = {{100, "50, 4, 4"},
                        {256, "50, 4, 4"},
                        {300, "49, 3, 3"},
                        {1024, "49, 3, 3"},
                        {1100, "48, 2, 2"}};
  for (const auto& c : cases) {
    el::reset();
    ready();
    const std::string data(c.length, 'q');
    EXPECT_EQ(impressora_imprime_qrcode(data.c_str()), 1);
    EXPECT_EQ(calls("PrintSymbol"), Lines{std::string("PrintSymbol(") + kHandle + ", 104, \"" +
                                          data + "\", " + c.levels + ", 1)"});
    EXPECT_EQ(calls("FeedLine").size(), 1u);
  }
  EXPECT_EQ(impressora_imprime_qrcode(""), 1);
  EXPECT_EQ(impressora_imprime_qrcode_texto(nullptr, "x"), 15);
  // Removes what the symbols above left, so the paper shows only the text printed in place of the
  // refused one.
  std::remove(path("ESC_SDK.paper").c_str());
  sim_.script("PrintSymbol", "-331");
  EXPECT_EQ(impressora_imprime_qrcode_texto(std::string(60, 'd').c_str(), "shown?"), 1);
  // The 60 characters break at 48 columns into 48 and 12. The second argument, "shown?", does not
  // reach the paper.
  EXPECT_EQ(paper(), "\n------------------ QR Code  ------------------\n" + std::string(48, 'd') +
                         "\n" + std::string(12, 'd') +
                         "\n----------------------------------------------\n\n");
}

TEST_F(Elgin, DrawerOnlyWhenAskedAndItsPins) {
  struct Case {
    std::vector<const char*> tokens;
    const char* answer;  // null: never asked
    uint8_t sensors;
  };
  // Only bit 0x02 of the flags makes the library be asked, so 1 does not and 3 does. The drawer is
  // the lowest sensor bit: 0x7D open, 0x7C closed. A plain "0" writes no state, so the starting 1
  // stands and reads closed; in the last row the written 0 is ignored because the call failed.
  const Case cases[] = {
      {{}, nullptr, 0x7C},
      {{"FW_FLAGS=1"}, nullptr, 0x7C},
      {{"FW_FLAGS=2"}, "0;out=0", 0x7D},
      {{"FW_FLAGS=2"}, "0;out=1", 0x7C},
      {{"FW_FLAGS=2"}, "0", 0x7C},
      {{"FW_FLAGS=3", "FW_INVERTE_GAVETA"}, "0;out=1", 0x7D},
      {{"FW_FLAGS=2", "FW_INVERTE_GAVETA"}, "0;out=0", 0x7C},
      {{"FW_FLAGS=2"}, "-331;out=0", 0x7C},
  };
  for (const auto& c : cases) {
    el::reset();
    ready(c.tokens);
    if (c.answer) sim_.script("GetCashDrawerState", c.answer);
    EXPECT_EQ(impressora_le_sensores(), c.sensors) << (c.answer ? c.answer : "-");
    EXPECT_EQ(calls("GetCashDrawerState").size(), c.answer ? 1u : 0u);
    EXPECT_EQ(impressora_le_papel(), 0);
  }
  sim_.run("clear");
  impressora_abre_gaveta();
  // -331 keeps the port open, so the second try, with 1 in place of 0, can still go out.
  sim_.script("OpenCashDrawer", "-331");
  impressora_abre_gaveta();
  const std::string h = kHandle;
  EXPECT_EQ(calls("OpenCashDrawer"),
            (Lines{"OpenCashDrawer(" + h + ", 0, 25, 25)", "OpenCashDrawer(" + h + ", 0, 25, 25)",
                   "OpenCashDrawer(" + h + ", 1, 25, 25)"}));
}

TEST_F(Elgin, FeedAndCut) {
  ready();
  const std::string h = kHandle;
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  // With 0 the feed takes the model's 2 lines, and the same count goes to CutPaper.
  EXPECT_EQ(sim_.take(), (Lines{"FeedLine(" + h + ", 2)", "CutPaper(" + h + ", 1, 2)"}));
  EXPECT_EQ(impressora_avanca_corta(3), 0);
  EXPECT_EQ(sim_.take(), Lines{"FeedLine(" + h + ", 3)"});
  sim_.script("FeedLine", "-331");
  EXPECT_EQ(impressora_avanca_corta(0), 0) << "the cut's answer is the last";
  EXPECT_EQ(sim_.take(), (Lines{"FeedLine(" + h + ", 2)", "CutPaper(" + h + ", 1, 2)"}));
  sim_.script("CutPaper", "-321");
  EXPECT_EQ(impressora_avanca_corta(0), 82);
  // Calls that fail leave nothing: two lines and a cut, three lines, a cut alone because its feed
  // failed, then two lines alone because their cut failed.
  EXPECT_EQ(paper(), "\n\n[corte]\n\n\n\n[corte]\n\n\n");
}

TEST_F(Elgin, FixedAnswersLogoAndTheLineCommands) {
  ready();
  EXPECT_EQ(impressora_codigo(), 86);
  EXPECT_EQ(impressora_linhas_corte(), 2);
  EXPECT_EQ(impressora_tem_guilhotina(), 2);
  EXPECT_EQ(impressora_tem_cmc7(), 0);
  EXPECT_EQ(impressora_recursos(), 0);
  EXPECT_EQ(impressora_tem_cheque(), 0);
  char name[8] = "x";
  impressora_le_modelo(name, sizeof name);
  EXPECT_STREQ(name, "i9");
  // The size includes the closing null, so 2 leaves room for one letter.
  impressora_le_modelo(name, 2);
  EXPECT_STREQ(name, "i");
  EXPECT_EQ(impressora_prepara_autenticacao(1, 2, 3, 1), 0);
  EXPECT_EQ(colunas_autenticacao, 48);
  EXPECT_EQ(linhas_autenticacao, 13);
  impressora_prepara_autenticacao(0, 0, 0, 0);
  EXPECT_EQ(linhas_autenticacao, 1);
  EXPECT_EQ(impressora_autentica("AUT"), 0);
  EXPECT_EQ(impressora_imprime_cheque("1", "2", "3", "4", "5", "6"), 0);
  char cmc7[256] = "old";
  EXPECT_EQ(impressora_le_cmc7(cmc7), 0);
  EXPECT_STREQ(cmc7, "");
  EXPECT_EQ(impressora_extrato_sat(9910, ""), 2);
  EXPECT_EQ(impressora_extrato_sat(9910, "text"), 1);
  // Read, without effect: the paper is never asked.
  EXPECT_EQ(impressora_tratou_argumento("FW_PAPEL=1"), 1);
  EXPECT_EQ(impressora_le_papel(), 0);
  // Covers everything since ready(): none of these answers called the library.
  EXPECT_TRUE(sim_.journal().empty());
  EXPECT_EQ(impressora_imprime_logotipo(), 0) << "no logo file";
  write_file(path("VR4M_LOGO_C.BMP"), "");
  EXPECT_EQ(impressora_imprime_logotipo(), 1);
  sim_.script("PrintImage", "-331");
  EXPECT_EQ(impressora_imprime_logotipo(), 0);
  EXPECT_EQ(calls("PrintImage").front(),
            std::string("PrintImage(") + kHandle + ", \"VR4M_LOGO_C.BMP\", 0)");
  sim_.run("clear");
  // The line command prints up to the first line break, so "b" never appears; '!' prints normal
  // and '"' expanded.
  const std::string data = std::string(60, 'a') + "\nb";
  EXPECT_EQ(fpemu::build.line_command('!', data.c_str()), 0);
  EXPECT_EQ(fpemu::build.line_command('"', data.c_str()), 0);
  EXPECT_EQ(fpemu::build.line_command('!', "AB\nCD"), 0);
  std::string spaced;
  for (int k = 0; k < 24; ++k) spaced += "a ";
  EXPECT_EQ(
      calls("PrintText"),
      (Lines{std::string("PrintText(") + kHandle + ", \"" + std::string(48, 'a') + "\", 0, 0, 0)",
             std::string("PrintText(") + kHandle + ", \"" + spaced + "\", 0, 2, 0)",
             std::string("PrintText(") + kHandle + ", \"AB\", 0, 0, 0)"}));
}

}  // namespace
