// The SNBC receipt operations, linked with the core, against the stand-in
// of POSDLL on the virtual clock: what the library is asked, what reaches
// its paper, what the operator sees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fpemu/backend_test.hpp"
#include "fpemu/backend.hpp"
#include "fpemu/front.hpp"
#include "snbc.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::g_warnings;
using fpemu::testing::join;
using fpemu::testing::Lines;
using fpemu::testing::Warnings;
using vorn::testing::read_file;
namespace sn = fpemu::snbc;

// Checks the back-end from the outside: the tests call the emulator's functions and compare the
// library calls in the simulator's journal, the paper file and the operator's messages with what
// is expected. Scripted answers push a chosen library call into failure or set the status byte it
// returns. The journal is shared by all steps of a test, so it is cleared or taken before the step
// to be judged. Tests that are not about opening start from ready(), which leaves the port open
// and the journal empty.
const Lines kSetUp = {"POS_SetCharSetAndCodePage(0, 0)", "POS_SetMode(0)", "POS_SetRightSpacing(0)",
                      "POS_SetLineSpacing(24)"};

class Snbc : public fpemu::testing::BackendTest {
 protected:
  // Port 1 is the reason the re-opening in ResultTable asks for COM1.
  Snbc()
      : BackendTest({.library = "POSDLL",
                     .paper = "POSDLL.paper",
                     .reset = sn::reset,
                     .port = 1,
                     .unset_paper_env = true}) {}
  // Settings must come before impressora_inicia, because opening the port reads them.
  // impressora_colunas then makes the back-end identify the model, so that set-up is already sent
  // and cleared away before the test's own calls.
  void ready(std::vector<const char*> tokens = {}) {
    for (const char* t : tokens) EXPECT_EQ(impressora_tratou_argumento(t), 1);
    impressora_inicia();
    impressora_colunas();
    sim_.run("clear");
    g_warnings.clear();
  }
};

TEST_F(Snbc, PortTextsAndOpening) {
  struct Case {
    std::vector<const char*> tokens;
    int port;
    const char* call;
  };
  // Both sides of the limits are covered: port 9 becomes COM1 and USB number 8 becomes BYUSB-0,
  // while 7 is still taken as it is.
  const Case cases[] = {
      {{}, 2, "POS_Open(\"COM2\", 9600, 8, 1, 0, 1)"},
      {{"FW_VELOC_SERIAL=38400"}, 9, "POS_Open(\"COM1\", 38400, 8, 1, 0, 1)"},
      {{"FW_PORTA_USB", "FW_NUMERO_PORTA_USB=3"}, 2, "POS_Open(\"BYUSB-3\", 0, 0, 0, 0, 19)"},
      {{"FW_PORTA_USB", "FW_NUMERO_PORTA_USB=8"}, 2, "POS_Open(\"BYUSB-0\", 0, 0, 0, 0, 19)"},
      {{"FW_PORTA_USB", "FW_NUMERO_PORTA_USB=7"}, 2, "POS_Open(\"BYUSB-7\", 0, 0, 0, 0, 19)"},
  };
  for (const auto& c : cases) {
    sn::reset();
    sim_.run("clear");
    for (const char* t : c.tokens) EXPECT_EQ(impressora_tratou_argumento(t), 1);
    fpemu::front_set_port(c.port);
    impressora_inicia();
    // Read before state(), whose column count identifies the printer and adds the set-up calls to
    // the journal.
    EXPECT_EQ(sim_.journal(), Lines{c.call});
    EXPECT_TRUE(sn::state().port_open);
    // This handle needs more than 32 bits; narrowed to an int it would be 91, so the check fails
    // if any step shortens it.
    EXPECT_EQ(sn::state().handle, intptr_t{8589934683});
  }
  sn::reset();
  sim_.run("clear");
  // The script serves one opening only. The port is still COM2 from the last case, because reset
  // does not touch the front's port.
  sim_.script("POS_Open", "-1");
  EXPECT_EQ(sn::open_printer(), 40);
  EXPECT_EQ(sim_.take(), (Lines{"POS_Open(\"COM2\", 9600, 8, 1, 0, 1)", "POS_Close()"}));
  EXPECT_FALSE(sn::state().port_open);
  EXPECT_EQ(impressora_le_papel(), 0) << "the next operation opens again";
  // take() emptied the journal above, so the one POS_Open counted here is the new attempt.
  EXPECT_EQ(calls("POS_Open").size(), 1u);
}

TEST_F(Snbc, ResultTable) {
  struct Case {
    int answer;
    int code;
    bool close;
  };
  // All eight rows of the table, then 0 and -1, which have no row and so give the unlisted code
  // and leave the port open.
  const Case cases[] = {{1001, 0, false}, {1002, 41, true}, {1101, 41, true}, {1102, 2, false},
                        {1103, 2, false}, {1104, 2, false}, {1106, 2, false}, {1105, 44, false},
                        {0, 1177, false}, {-1, 1177, false}};
  for (const auto& c : cases) {
    sn::reset();
    ready();
    sim_.script("POS_FeedLine", std::to_string(c.answer));
    const int64_t start = now_ms();
    EXPECT_EQ(impressora_avanca_corta(2), c.code) << c.answer;
    EXPECT_EQ(sn::state().port_open, !c.close) << c.answer;
    // Two feeds are asked for, and only the first gets the scripted answer; after 1001 the second
    // still runs.
    EXPECT_EQ(calls("POS_FeedLine").size(), c.code == 0 ? 2u : 1u) << "a failed feed stops";
    if (!c.close) {
      EXPECT_TRUE(calls("POS_Close").empty()) << c.answer;
      EXPECT_TRUE(g_warnings.empty()) << c.answer;
      continue;
    }
    EXPECT_EQ(calls("POS_Close").size(), 1u) << c.answer;
    EXPECT_EQ(g_warnings, (Warnings{{3, "ImpressoraFalhou"}, {0, ""}})) << c.answer;
    // The message is held for five seconds of the virtual clock before the call returns.
    EXPECT_GE(now_ms() - start, 5000);
    EXPECT_EQ(sn::state().handle, 0);
    sim_.run("clear");
    // The line is accepted because identified outlived the closing; opening the port again is what
    // clears it.
    EXPECT_EQ(impressora_imprime_linha("AGAIN", 0), 0);
    EXPECT_EQ(sim_.take(), join(join({"POS_Open(\"COM1\", 9600, 8, 1, 0, 1)"}, kSetUp),
                                {"POS_S_TextOut(\"AGAIN\", 20, 1, 1, 1, 0)", "POS_FeedLine()"}));
    // state() copies identified before it works out the columns, and that second step identifies
    // the printer. The single set-up taken below therefore comes from this line, and
    // impressora_colunas adds none.
    EXPECT_FALSE(sn::state().identified);
    EXPECT_EQ(impressora_colunas(), 58);
    EXPECT_TRUE(sn::state().identified) << "identified again after the re-open";
    EXPECT_EQ(sim_.take(), kSetUp);
  }
}

TEST_F(Snbc, LinesAreCondensedWithTheSetUpBeforeEach) {
  ready();
  EXPECT_EQ(impressora_colunas(), 58);
  const std::string text(70, 'y');
  EXPECT_EQ(impressora_imprime_linha(text.c_str(), 0), 0);
  // The accents are folded and the trailing blanks dropped before the spacing, so the two inner
  // blanks become four, after the one that follows the o.
  EXPECT_EQ(impressora_imprime_linha("S\xE3o  Jo\xE3o  ", 1), 0);
  EXPECT_EQ(sim_.take(),
            join(join(kSetUp, {"POS_S_TextOut(\"" + std::string(58, 'y') + "\", 20, 1, 1, 1, 0)",
                               "POS_FeedLine()"}),
                 join(kSetUp, {"POS_S_TextOut(\"S a o     J o a o \", 20, 1, 1, 1, 8)",
                               "POS_FeedLine()"})));
  EXPECT_EQ(paper(), "[cond]\n" + std::string(58, 'y') + "\n[cond]\n[exp]\nS a o     J o a o \n");
  sn::reset();
  // No model has number 1, so identification fails: lines answer 41 and the width falls back to
  // 58.
  ready({"FW_MODELO_IMPRESSORA=1"});
  EXPECT_EQ(impressora_imprime_linha("X", 0), 41);
  EXPECT_EQ(impressora_colunas(), 58);
  EXPECT_TRUE(calls("POS_S_TextOut").empty());
}

TEST_F(Snbc, PaperAndSensors) {
  struct Case {
    const char* answer;
    int paper;
    uint8_t sensors;
    Warnings paper_warnings;
    Warnings sensor_warnings;
  };
  // The number after out= is the status byte. In the last case the read itself fails, so its
  // paper-end bit is ignored and not even the clearing of the message takes place.
  const Case cases[] = {
      {"1001;out=4", 0, 0x7C, {{0, ""}}, {{0, ""}}},
      {"1001;out=132", 1, 0x7E, {{0, ""}, {3, "Papel no fim"}}, {{0, ""}, {3, "Papel no fim"}}},
      {"1001;out=196",
       1,
       0x7E,
       {{0, ""}, {3, "Papel no fim"}},
       {{0, ""}, {3, "Pouco papel"}, {3, "Papel no fim"}}},
      {"1001;out=68", 0, 0x7C, {{0, ""}, {3, "Pouco papel"}}, {{0, ""}, {3, "Pouco papel"}}},
      {"1001;out=0", 0, 0xFC, {{0, ""}}, {{0, ""}, {3, "Tampa aberta"}}},
      {"1001;out=20", 0, 0xFC, {{0, ""}}, {{0, ""}, {3, "Tampa aberta"}}},
      {"1102;out=128", 0, 0x7C, {}, {}},
  };
  for (const auto& c : cases) {
    ready();
    sim_.script("POS_RTQueryStatus", c.answer);
    EXPECT_EQ(impressora_le_papel(), c.paper) << c.answer;
    EXPECT_EQ(g_warnings, c.paper_warnings) << c.answer;
    g_warnings.clear();
    // Scripted a second time, since the paper read has used up the first answer.
    sim_.script("POS_RTQueryStatus", c.answer);
    EXPECT_EQ(impressora_le_sensores(), c.sensors) << c.answer;
    EXPECT_EQ(g_warnings, c.sensor_warnings) << c.answer;
    EXPECT_EQ(calls("POS_RTQueryStatus"),
              (Lines{"POS_RTQueryStatus(out)", "POS_RTQueryStatus(out)"}));
  }
  // A default applies to every opening, so both reads below fail to open and give their fallback
  // answers.
  sim_.set_default("POS_Open", "-1");
  sn::reset();
  impressora_inicia();
  EXPECT_EQ(impressora_le_papel(), 0);
  EXPECT_EQ(impressora_le_sensores(), 0x7C);
  impressora_abre_gaveta();
  EXPECT_TRUE(calls("POS_KickOutDrawer").empty());
}

TEST_F(Snbc, FeedAndCut) {
  ready();
  // Zero lines means one feed and a cut, while a positive count feeds that many lines without
  // cutting.
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  EXPECT_EQ(sim_.take(), (Lines{"POS_FeedLine()", "POS_CutPaper(0, 0)"}));
  EXPECT_EQ(impressora_avanca_corta(3), 0);
  EXPECT_EQ(sim_.take(), (Lines{"POS_FeedLine()", "POS_FeedLine()", "POS_FeedLine()"}));
  sim_.script("POS_FeedLine", "1102");
  EXPECT_EQ(impressora_avanca_corta(0), 2);
  EXPECT_EQ(sim_.take(), Lines{"POS_FeedLine()"}) << "no cut after a failed feed";
  // One feed before the cut and three after it; the failed feed leaves nothing on the paper.
  EXPECT_EQ(paper(), "\n[corte]\n\n\n\n");
}

TEST_F(Snbc, Barcodes) {
  struct Case {
    std::vector<const char*> tokens;
    int type;
    const char* text;
    int answer;
    const char* call;
  };
  // One character more than CODE128 allows.
  const std::string too_long(43, 'c');
  // The answer alone does not tell whether a code was printed: letters in ITF give 1 and an
  // unknown type gives 0, both without a library call. Width 7 and height 0 are out of range and
  // become 2 and 50.
  const Case cases[] = {
      {{}, 5, "12345", 1, "\"A12345A\", 125, 71, 2, 50, 1, 0, 7"},
      {{}, 6, "123", 1, "\"0123\", 126, 70, 2, 50, 1, 0, 4"},
      {{}, 4, "12345", 1, "\"{C012345\", 125, 73, 2, 50, 1, 0, 8"},
      {{}, 2, "789123456789", 1, "\"789123456789\", 122, 67, 2, 50, 1, 0, 12"},
      {{}, 4, too_long.c_str(), 0, nullptr},
      {{}, 6, "12A", 1, nullptr},
      {{}, 9, "1", 0, nullptr},
      {{"FW_LARGURA_CODBAR=1", "FW_ALTURA_CODBAR=80"},
       3,
       "AB",
       1,
       "\"AB\", 127, 69, 1, 80, 1, 0, 2"},
      {{"FW_LARGURA_CODBAR=7", "FW_ALTURA_CODBAR=0"},
       3,
       "AB",
       1,
       "\"AB\", 127, 69, 2, 50, 1, 0, 2"},
  };
  for (const auto& c : cases) {
    sn::reset();
    ready(c.tokens);
    EXPECT_EQ(impressora_imprime_barras(c.type, c.text), c.answer) << c.text;
    if (!c.call) {
      EXPECT_TRUE(calls("POS_S_SetBarcode").empty()) << c.text;
      continue;
    }
    EXPECT_EQ(sim_.journal(),
              join(kSetUp, {std::string("POS_S_SetBarcode(") + c.call + ")", "POS_FeedLine()"}))
        << c.text;
  }
  EXPECT_EQ(impressora_limite_barras(4), 22);
  // 1103 maps to 2, and any code but 0 makes the barcode answer 0.
  sim_.script("POS_S_SetBarcode", "1103");
  EXPECT_EQ(impressora_imprime_barras(3, "X"), 0);
}

TEST_F(Snbc, QrCodesTakeTheHandle) {
  struct Case {
    std::size_t length;
    int position;
    int level;
  };
  // 256 and 1024 are the last lengths of their levels; the position stops changing at 256.
  const Case cases[] = {
      {100, 178, 2}, {256, 100, 2}, {300, 100, 1}, {1024, 100, 1}, {1100, 100, 0}};
  for (const auto& c : cases) {
    ready();
    const std::string data(c.length, 'q');
    EXPECT_EQ(impressora_imprime_qrcode(data.c_str()), 1);
    // The whole journal is compared, so this also shows that a QR code sends no set-up and no feed
    // of its own.
    EXPECT_EQ(
        sim_.journal(),
        Lines{"POS_S_BarcodeQR(8589934683, \"" + data + "\", " + std::to_string(c.position) +
              ", 3, 2, 0, " + std::to_string(c.length) + ", " + std::to_string(c.level) + ")"});
  }
  // Removes what was printed so far, so that the paper holds only the text printed in place of the
  // refused code.
  std::remove(path("POSDLL.paper").c_str());
  sim_.script("POS_S_BarcodeQR", "1104");
  EXPECT_EQ(impressora_imprime_qrcode("DATA"), 1);
  EXPECT_EQ(paper(),
            "[cond]\n\n[cond]\n------------------ QR Code  ------------------\n[cond]\nDATA\n"
            "[cond]\n----------------------------------------------\n[cond]\n\n");
  EXPECT_EQ(impressora_imprime_qrcode_texto(nullptr, "t"), 15);
}

TEST_F(Snbc, FixedAnswersAndTheLineCommands) {
  ready();
  EXPECT_EQ(impressora_codigo(), 88);
  EXPECT_EQ(impressora_linhas_corte(), 1);
  EXPECT_EQ(impressora_tem_guilhotina(), 2);
  EXPECT_EQ(impressora_recursos(), 0);
  char name[16] = "x";
  impressora_le_modelo(name, sizeof name);
  EXPECT_STREQ(name, "BK-C310");
  impressora_prepara_autenticacao(0, 0, 0, 1);
  EXPECT_EQ(colunas_autenticacao, 58);
  EXPECT_EQ(linhas_autenticacao, 13);
  EXPECT_EQ(impressora_imprime_logotipo(), 0);
  EXPECT_EQ(impressora_extrato_sat(9911, nullptr), 2);
  EXPECT_EQ(impressora_extrato_sat(9911, "x"), 1);
  // None of the answers above may reach the library; ready() left the journal empty.
  EXPECT_TRUE(sim_.journal().empty());
  const std::string data(70, 'z');
  // The command code chooses the print: the exclamation mark gives a normal line and the quotation
  // mark an expanded one.
  fpemu::build.line_command('!', data.c_str());
  fpemu::build.line_command('"', data.c_str());
  const auto out = calls("POS_S_TextOut");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], "POS_S_TextOut(\"" + std::string(58, 'z') + "\", 20, 1, 1, 1, 0)");
  std::string spaced;
  // Half of 58 columns is 29 characters, each followed by a blank.
  for (int k = 0; k < 29; ++k) spaced += "z ";
  EXPECT_EQ(out[1], "POS_S_TextOut(\"" + spaced + "\", 20, 1, 1, 1, 8)");
  sn::reset();
  impressora_tratou_argumento("FW_MODELO_IMPRESSORA=2");
  impressora_prepara_autenticacao(0, 0, 0, 0);
  EXPECT_EQ(colunas_autenticacao, 45);
}

}  // namespace
