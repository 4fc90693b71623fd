// The TGCS SureMark operations, linked with the core, against the stand-in
// of TGCSSureMark.dll on the virtual clock: what the library is asked,
// what reaches its paper, what the operator is shown.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fpemu/backend_test.hpp"
#include "fpemu/backend.hpp"
#include "tgcs.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::g_warnings;
using fpemu::testing::Lines;
using vorn::testing::read_file;
using vorn::testing::write_file;
namespace tg = fpemu::tgcs;

// Start sequences are compared as exact journal text: the bytes in hex, then their count, then two
// zeros. Both condensed and normal modes open with this pair, so a changed start command is
// corrected here once.
const char* const kStart = "cmdDireto(\"1B 74 01\", 3, 0, 0)";
const char* const kSecond = "cmdDireto(\"1B 31\", 2, 0, 0)";

// Passing tg::reset lets the base fixture put the back-end's process-wide state back. Table-driven
// tests call it again for each row, because the model, the tokens and the open port would
// otherwise carry over.
class Tgcs : public fpemu::testing::BackendTest {
 protected:
  Tgcs()
      : BackendTest(
            {.library = "TGCSSureMark.dll", .paper = "TGCSSureMark.paper", .reset = tg::reset}) {}
  // Opens the printer with the given model code byte and identifies it.
  void as_model(int byte) {
    // An answer reads as the library's return code, then the value put in its out parameter:
    // "0;out=128" is a success that reports model byte 0x80.
    sim_.set_default("obterModeloImpressora", "0;out=" + std::to_string(byte));
    impressora_inicia();
    // The column count is dropped on purpose: the call is made so that the model is identified
    // here, before the journal is cleared, and not in the middle of a test's own calls.
    impressora_colunas();
    sim_.run("clear");
    g_warnings.clear();
  }
  // The layout file is written empty because its presence is enough for the slip operations to go
  // ahead. Without it they show ArquivoNaoExiste even on this model.
  void slip_model() {
    write_file(path("checkLayouts.xml"), "");
    as_model(0x9E);
  }
};

// --- Opening, start commands, identification --------------------------------------

TEST_F(Tgcs, StartCommandsAfterOpenAndBeforeEveryText) {
  // The mode field holds the start commands that differ between normal and condensed print; the
  // two fixed ones are added in the loop.
  struct Case {
    const char* token;
    int columns;
    Lines mode;
  };
  const Case cases[] = {
      {"FW_IMPRIME_CONDENSADO",
       56,
       {"cmdDireto(\"1B 20 02\", 3, 0, 0)", "cmdDireto(\"1B 21 02\", 3, 0, 0)"}},
      {"", 44, {"cmdDireto(\"1B 21 00\", 3, 0, 0)"}},
  };
  for (const auto& c : cases) {
    tg::reset();
    sim_.run("clear");
    // The token has to come before impressora_inicia, since the first start settles the condensed
    // choice for good.
    impressora_tratou_argumento(c.token);
    sim_.set_default("obterModeloImpressora", "0;out=128");
    impressora_inicia();
    Lines start = {kStart, kSecond};
    start.insert(start.end(), c.mode.begin(), c.mode.end());
    Lines expected = {"abrirComunicacao()"};
    expected.insert(expected.end(), start.begin(), start.end());
    EXPECT_EQ(sim_.journal(), expected) << c.token;
    EXPECT_EQ(impressora_colunas(), c.columns);
    EXPECT_EQ(tg::state().model, 1);
    sim_.run("clear");
    // Two texts: a queue send and an expanded line, each after the commands.
    impressora_imprime_linha("A", 0);
    // The cut flushes the queue: "A" and its line feed, then the 4 feed lines of model 1, make the
    // 6 bytes expected below.
    impressora_avanca_corta(0);
    impressora_imprime_linha("B", 1);
    // The start commands come back before each text but not before the cut. The expanded text is
    // 10 bytes: 3 for the opening tag, "B" and its blank, 4 for the closing tag and a line feed.
    Lines twice = start;
    twice.push_back("imprimirTexto(\"A\\x0A\\x0A\\x0A\\x0A\\x0A\", 6)");
    twice.push_back("cortarPapel(0)");
    twice.insert(twice.end(), start.begin(), start.end());
    twice.push_back("imprimirTexto(\"<n>B </n>\\x0A\", 10)");
    EXPECT_EQ(sim_.journal(), twice) << c.token;
  }
}

// The token arrives after the start, so it changes nothing: the normal mode command is seen twice,
// once at the opening and once before the text, and the width stays 44.
TEST_F(Tgcs, CondensedChoiceIsKeptFromTheFirstStart) {
  impressora_inicia();
  impressora_tratou_argumento("FW_IMPRIME_CONDENSADO");
  impressora_imprime_linha("A", 1);
  EXPECT_TRUE(calls("cmdDireto(\"1B 21 02\"").empty());
  EXPECT_EQ(calls("cmdDireto(\"1B 21 00\"").size(), 2u);
  EXPECT_EQ(impressora_colunas(), 44);
}

TEST_F(Tgcs, RefusedOpenClosesAndAnswers40) {
  // A scripted answer serves one call, while set_default stays in force. The second open below
  // therefore succeeds with no further setup.
  sim_.script("abrirComunicacao", "5");
  EXPECT_EQ(tg::open_printer(), 40);
  EXPECT_FALSE(tg::state().port_open);
  // The port is closed even though it never opened, and no start command is sent to it.
  EXPECT_EQ(calls("fecharComunicacao").size(), 1u);
  EXPECT_TRUE(calls("cmdDireto").empty());
  EXPECT_EQ(tg::open_printer(), 0);
  EXPECT_TRUE(tg::state().port_open);
}

TEST_F(Tgcs, ModelTable) {
  struct Case {
    const char* answer;
    int code;
    int columns;
    int feed;
    int cutter;
    int cmc7;
    int capabilities;
    int cheque;
  };
  // 128 is 0x80 and 158 is 0x9E. An unknown byte such as 129, or a failed call whatever its out
  // value, leaves model 0 with the default 56 columns, a feed of 1 and no cutter.
  const Case cases[] = {
      {"0;out=128", 1, 44, 4, 2, 0, 0, 0},
      {"0;out=158", 2, 44, 3, 2, 1, 3, 1},
      {"0;out=129", 0, 56, 1, 0, 0, 0, 0},
      {"7;out=158", 0, 56, 1, 0, 0, 0, 0},
      // A 16-bit answer: 65536 would be 0 in 16 bits; the stand-in answers -1.
      {"-1;out=158", 0, 56, 1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    tg::reset();
    sim_.set_default("obterModeloImpressora", c.answer);
    impressora_inicia();
    EXPECT_EQ(impressora_colunas(), c.columns) << c.answer;
    EXPECT_EQ(tg::state().model, c.code) << c.answer;
    EXPECT_EQ(impressora_linhas_corte(), c.feed) << c.answer;
    EXPECT_EQ(impressora_tem_guilhotina(), c.cutter);
    EXPECT_EQ(impressora_tem_cmc7(), c.cmc7);
    EXPECT_EQ(impressora_recursos(), c.capabilities);
    EXPECT_EQ(impressora_tem_cheque(), c.cheque);
    EXPECT_EQ(impressora_codigo(), 94);
    // The buffer starts non-empty so that the check proves the call writes the empty string
    // itself.
    char name[16] = "x";
    impressora_le_modelo(name, sizeof name);
    EXPECT_STREQ(name, "");
  }
}

TEST_F(Tgcs, AuthenticationLayout) {
  struct Case {
    bool back;
    int flag;
    int columns;
    int lines;
  };
  // Either the back-of-cheque token or the flag gives 86 columns; 47 needs both absent. The line
  // count follows the flag alone: 3 with it, 1 without.
  const Case cases[] = {{true, 1, 86, 3}, {true, 0, 86, 1}, {false, 1, 86, 3}, {false, 0, 47, 1}};
  for (const auto& c : cases) {
    tg::reset();
    if (c.back) impressora_tratou_argumento("FW_IMPRIME_VERSO_CHEQUE");
    EXPECT_EQ(impressora_prepara_autenticacao(0, 0, 0, c.flag), 0);
    EXPECT_EQ(colunas_autenticacao, c.columns);
    EXPECT_EQ(linhas_autenticacao, c.lines);
  }
}

// --- Lines and the queue ---------------------------------------------------------------

TEST_F(Tgcs, QueueHasNoTagsAndIsSentBeforeItPasses511) {
  as_model(0x80);
  EXPECT_EQ(impressora_imprime_linha("AB   ", 0), 0);
  EXPECT_EQ(impressora_imprime_linha("", 0), 0);
  // The text ends at the line feed and 0xC7 is folded to a plain C. The 11 bytes sent are AB and
  // its line feed, one for the empty line, CC and its line feed, and 4 feed lines.
  EXPECT_EQ(impressora_imprime_linha("C\xC7\nignored", 0), 0);
  EXPECT_TRUE(calls("imprimirTexto").empty());
  impressora_avanca_corta(0);
  EXPECT_EQ(calls("imprimirTexto")[0],
            "imprimirTexto(\"AB\\x0A\\x0ACC\\x0A\\x0A\\x0A\\x0A\\x0A\", 11)")
      << "folded, trailing blanks cut, the feed lines queued";
  EXPECT_EQ(paper(), "AB\n\nCC\n\n\n\n\n[corte]\n");
  sim_.run("clear");
  const std::string line(44, 'x');
  // 45 per line: 11 lines hold 495; 495 + 14 + 2 = 511 still fits.
  for (int k = 0; k < 11; ++k) ASSERT_EQ(impressora_imprime_linha(line.c_str(), 0), 0);
  ASSERT_EQ(impressora_imprime_linha(std::string(14, 'y').c_str(), 0), 0);
  EXPECT_TRUE(calls("imprimirTexto").empty());
  EXPECT_EQ(tg::state().port_open, true);
  ASSERT_EQ(impressora_imprime_linha("z", 0), 0);  // 510 + 1 + 2 > 511
  const Lines sent = calls("imprimirTexto");
  ASSERT_EQ(sent.size(), 1u);
  // The send carries the eleven x lines and the y line, 495 + 15 = 510 bytes; the z that forced it
  // waits in the queue.
  EXPECT_NE(sent[0].find(", 510)"), std::string::npos) << sent[0];
  // A refused send keeps the text; the queue never passes 512.
  sim_.set_default("imprimirTexto", "1");
  // Forty lines come to 1800 bytes, several times what the queue holds, so refused sends cannot be
  // hidden by spare room.
  for (int k = 0; k < 40; ++k) impressora_imprime_linha(line.c_str(), 0);
  // A byte takes up to 4 characters in the journal, as \x0A does, so 512 bytes give at most 2048;
  // the 40 more cover the call's name and its length argument.
  for (const auto& l : calls("imprimirTexto")) EXPECT_LT(l.size(), 512u * 4 + 40);
}

TEST_F(Tgcs, ExpandedLineIsSentAtOnce) {
  as_model(0x80);
  impressora_imprime_linha("before", 0);
  EXPECT_EQ(impressora_imprime_linha(std::string(40, 'E').c_str(), 1), 0);
  const Lines sent = calls("imprimirTexto");
  // The queued line goes out first, in a send of its own, which keeps the paper in the order of
  // the calls.
  ASSERT_EQ(sent.size(), 2u);
  std::string spaced;
  // Each expanded character is followed by a blank and so takes two of the 44 columns: 22 of the
  // 40 letters are kept. The length is 3 + 44 + 4 + 1 = 52.
  for (int k = 0; k < 22; ++k) spaced += "E ";
  EXPECT_EQ(sent[1], "imprimirTexto(\"<n>" + spaced + "</n>\\x0A\", 52)");
  EXPECT_EQ(paper(), "before\n[exp]\n" + spaced + "\n");
}

// With an unknown model byte a line is refused with 41, while bar codes and QR codes answer 1
// although no print call reaches the library.
TEST_F(Tgcs, UnidentifiedPrinterRefusesLinesAndPrintsCodesAsText) {
  as_model(0x11);
  EXPECT_EQ(impressora_imprime_linha("A", 0), 41);
  EXPECT_EQ(impressora_imprime_linha("A", 1), 41);
  EXPECT_EQ(impressora_imprime_barras(2, "7891234567895"), 1);
  EXPECT_EQ(impressora_imprime_qrcode("DATA"), 1);
  EXPECT_TRUE(calls("imprimirCodigoBarras").empty());
  EXPECT_TRUE(calls("imprimirQRcode").empty());
  EXPECT_TRUE(calls("imprimirTexto").empty());
}

// --- Paper, drawer, cut --------------------------------------------------------------

TEST_F(Tgcs, PaperAndSensors) {
  struct Case {
    const char* answer;
    int paper;
    const char* warning;
    int sensors;
  };
  // Values 1 and 2 both warn of low paper and still count as paper present; 3 is the paper end and
  // adds bit 0x02 to the sensors, 0x7C becoming 0x7E. A failed call counts as paper present, even
  // with 3 in its out value.
  const Case cases[] = {
      {"0;out=0", 0, nullptr, 0x7C},       {"0;out=1", 0, "Pouco papel", 0x7C},
      {"0;out=2", 0, "Pouco papel", 0x7C}, {"0;out=3", 1, nullptr, 0x7E},
      {"4;out=3", 0, nullptr, 0x7C},
  };
  for (const auto& c : cases) {
    tg::reset();
    impressora_inicia();
    sim_.set_default("verificarPapel", c.answer);
    g_warnings.clear();
    EXPECT_EQ(impressora_le_papel(), c.paper) << c.answer;
    if (c.warning) {
      EXPECT_TRUE(shown(c.warning)) << c.answer;
    } else if (std::string(c.answer)[0] == '0') {
      EXPECT_EQ(motives(), std::vector<int>{0});
    }
    EXPECT_EQ(impressora_le_sensores(), c.sensors) << c.answer;
  }
  tg::reset();
  sim_.script("abrirComunicacao", "1");
  EXPECT_EQ(impressora_le_papel(), 0);
}

TEST_F(Tgcs, Drawer) {
  struct Case {
    const char* token;
    const char* answer;
    int bit;
  };
  // Bit 0 of the sensors is the drawer reading, and FW_INVERTE_GAVETA swaps its two values.
  const Case cases[] = {{"", "0;out=1", 1},
                        {"", "0;out=0", 0},
                        {"FW_INVERTE_GAVETA", "0;out=1", 0},
                        {"FW_INVERTE_GAVETA", "0;out=0", 1}};
  for (const auto& c : cases) {
    tg::reset();
    impressora_tratou_argumento(c.token);
    impressora_inicia();
    sim_.set_default("verificarGaveta", c.answer);
    EXPECT_EQ(impressora_le_sensores() & 1, c.bit) << c.token << c.answer;
  }
  sim_.run("clear");
  impressora_abre_gaveta();
  EXPECT_EQ(calls("abrirGaveta"), Lines{"abrirGaveta()"});
  tg::reset();
  sim_.script("abrirComunicacao", "1");
  EXPECT_EQ(impressora_le_sensores() & 1, 0) << "a printer that cannot be opened: closed";
}

TEST_F(Tgcs, Cut) {
  as_model(0x9E);
  EXPECT_EQ(impressora_avanca_corta(2), 0);
  EXPECT_TRUE(calls("cortarPapel").empty());
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  EXPECT_EQ(calls("cortarPapel"), Lines{"cortarPapel(0)"});
  // Five line feeds: the 2 asked for by the first call, which cuts nothing, then the 3 feed lines
  // of the slip model before the cut.
  EXPECT_EQ(paper(), "\n\n\n\n\n[corte]\n");
  sim_.script("cortarPapel", "3");
  EXPECT_EQ(impressora_avanca_corta(0), 41);
}

// --- Slip documents ---------------------------------------------------------------

TEST_F(Tgcs, AuthenticationWithAndWithoutTheBackOfTheCheque) {
  slip_model();
  EXPECT_EQ(impressora_autentica("AUT 123"), 0);
  EXPECT_EQ(calls("posicionarDocumento").size(), 1u);
  EXPECT_EQ(calls("autenticarDocumento"), Lines{"autenticarDocumento(\"AUT 123\", 7, \" \", 1)"});
  EXPECT_TRUE(shown("Autenticando doc"));
  EXPECT_EQ(paper(), "[slip autenticacao AUT 123]\n");
  // The removal is asked after an ejection.
  const Lines j = sim_.journal();
  ASSERT_GE(j.size(), 2u);
  EXPECT_EQ(j[j.size() - 2], "ejetarDocumento()");
  EXPECT_EQ(j.back(), "verificarDocumento(out)");

  tg::reset();
  sim_.run("clear");
  // The token is offered before slip_model starts the printer; from then on the text goes through
  // imprimirVersoCheque and autenticarDocumento is left out.
  impressora_tratou_argumento("FW_IMPRIME_VERSO_CHEQUE");
  slip_model();
  EXPECT_EQ(impressora_autentica("AUT"), 0);
  EXPECT_EQ(calls("imprimirVersoCheque"),
            Lines{"imprimirVersoCheque(1, \"AUT\", 3, \"\", 0, \"\", 0)"});
  EXPECT_TRUE(calls("autenticarDocumento").empty());
  g_warnings.clear();
  sim_.script("imprimirVersoCheque", "2");
  // A refused slip print is reported to the operator but still answers 0, so the caller cannot
  // tell it from success by the result.
  EXPECT_EQ(impressora_autentica("AUT"), 0);
  EXPECT_TRUE(shown("ImpressoraFalhou"));
}

TEST_F(Tgcs, SlipNeedsTheLayoutFileAndTheSlipModel) {
  as_model(0x9E);
  EXPECT_EQ(impressora_autentica("AUT"), 0);
  EXPECT_TRUE(shown("ArquivoNaoExiste"));
  EXPECT_TRUE(calls("autenticarDocumento").empty());
  // The plain model has no slip station: nothing asked, nothing printed.
  tg::reset();
  write_file(path("checkLayouts.xml"), "");
  as_model(0x80);
  // Old content shows that the reader empties the buffer even when the model has no slip station
  // and the library is not asked.
  char cmc7[256] = "old";
  EXPECT_EQ(impressora_autentica("AUT"), 0);
  EXPECT_EQ(impressora_le_cmc7(cmc7), 0);
  EXPECT_STREQ(cmc7, "");
  EXPECT_EQ(impressora_imprime_cheque("1", "10,00", "25/12/2024", "X", "Y", "Z"), 0);
  EXPECT_TRUE(sim_.journal().empty());
  EXPECT_TRUE(g_warnings.empty());
}

TEST_F(Tgcs, Cmc7IsMappedAndReadWithinItsBuffer) {
  struct Case {
    std::string answer;
    std::string expected;
  };
  // The first character and the blanks are dropped, digits are kept, and a, c and e become ':',
  // '<' and '>'. So "x a1 2 e" gives ":12>". A line of 600 digits is cut to 254, which with its
  // NUL fits the 256 bytes callers provide.
  const Case cases[] = {
      {"0;out=xa12345c6789e", ":12345<6789>"},
      {"0;out=x a1 2 e", ":12>"},
      {"0;out=x", ""},
      {"0;out=", ""},
      {"3;out=xa1", ""},
      {"0;out=x" + std::string(600, '7'), std::string(254, '7')},
  };
  for (const auto& c : cases) {
    tg::reset();
    slip_model();
    sim_.set_default("lerCMC7", c.answer);
    char out[256];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(impressora_le_cmc7(out), 0);
    EXPECT_EQ(std::string(out), c.expected) << c.answer.substr(0, 20);
    EXPECT_EQ(calls("posicionarDocumento").size(), 1u);
    if (c.answer[0] == '3') {
      EXPECT_TRUE(shown("ImpressoraFalhou"));
    }
    if (!c.expected.empty()) {
      EXPECT_TRUE(shown("Lendo cod. CMC-7"));
    }
  }
}

TEST_F(Tgcs, ChequeDateBankAndRetry) {
  slip_model();
  EXPECT_EQ(
      impressora_imprime_cheque("341", "150,00", "25/12/2024", "FULANO", "SAO PAULO", nullptr), 0);
  // Five empty text and length pairs close every cheque call. The null sixth argument of the first
  // cheque likewise becomes an empty text of length 0.
  const std::string tail = ", \"\", 0, \"\", 0, \"\", 0, \"\", 0, \"\", 0)";
  EXPECT_EQ(calls("imprimirCheque"),
            Lines{"imprimirCheque(341, 0, \"150,00\", 6, \"FULANO\", 6, \"SAO PAULO\", 9, "
                  "\"25122024\", \"\", 0" +
                  tail});
  EXPECT_TRUE(shown("ImprimindoCheque"));
  sim_.run("clear");
  // The single refusal makes the back-end try again with bank 1 in place of the given number. The
  // retry succeeds, so the answer is 0.
  sim_.script("imprimirCheque", "9");
  EXPECT_EQ(impressora_imprime_cheque("99999999999", "1", "5/1/24", "A", "B", "C"), 0);
  EXPECT_EQ(
      calls("imprimirCheque"),
      (Lines{"imprimirCheque(2147483647, 0, \"1\", 1, \"A\", 1, \"B\", 1, \"5//20000\", "
             "\"C\", 1" +
                 tail,
             "imprimirCheque(1, 0, \"1\", 1, \"A\", 1, \"B\", 1, \"5//20000\", \"C\", 1" + tail}))
      << "a bank number past the bounds saturates; a short date gets '0's";
}

TEST_F(Tgcs, MotivesOfTheWaitsAndTheirBound) {
  slip_model();
  // The five answers play one document: absent twice, then inserted, still there after the first
  // ejection, and gone after the second. Hence the two ejections counted below.
  sim_.script("verificarDocumento", "0;out=0");
  sim_.script("verificarDocumento", "0;out=0");
  sim_.script("verificarDocumento", "0;out=1");
  sim_.script("verificarDocumento", "0;out=1");
  sim_.script("verificarDocumento", "0;out=0");
  EXPECT_EQ(impressora_autentica("A"), 0);
  std::vector<int> seen;
  // Repeats in a row are folded into one, since a wait may show the same notice on many rounds;
  // what is checked is the order of the changes.
  for (int m : motives())
    if (seen.empty() || seen.back() != m) seen.push_back(m);
  EXPECT_EQ(seen, (std::vector<int>{ECFIF_AVISO_INSIRA, 0, 3, 0, ECFIF_AVISO_RETIRE, 0}));
  EXPECT_EQ(calls("ejetarDocumento").size(), 2u);
  // A document never reported ends the wait at 120 s, with nothing printed.
  sim_.run("clear");
  sim_.set_default("verificarDocumento", "0;out=0");
  // The time is virtual, so the 120 s limit costs no real waiting. The upper bound leaves 5 s for
  // the wait's own steps.
  const int64_t start = now_ms();
  EXPECT_EQ(impressora_autentica("A"), 0);
  EXPECT_GE(now_ms() - start, 120000);
  EXPECT_LT(now_ms() - start, 125000);
  EXPECT_TRUE(calls("autenticarDocumento").empty());
  // The last notice has motive 0, so the request to insert a document does not stay on display
  // after the wait gives up.
  EXPECT_EQ(g_warnings.back().first, 0);
  // A failing library shows the failure and gives up.
  sim_.set_default("verificarDocumento", "1;out=1");
  g_warnings.clear();
  EXPECT_EQ(impressora_autentica("A"), 0);
  EXPECT_TRUE(shown("ImpressoraFalhou"));
}

// --- Bar codes and QR codes -----------------------------------------------------------

TEST_F(Tgcs, BarCodes) {
  struct Case {
    int type;
    std::string text;
    int answer;
    const char* call;  // null: not printed
    int width;
  };
  // The library numbers the types differently: 1 becomes 3, 3 becomes 4, 4 becomes 9, and 5 and 6
  // change places. Texts that are too long and the unknown type 7 answer 0; an empty text or a
  // wrong character answers 1 with nothing printed. Longer texts get width 2 although 1 is
  // configured.
  const Case cases[] = {
      {2, "7891234567895", 1, "imprimirCodigoBarras(2, \"7891234567895\", 13)", 1},
      {2, "7891234567", 1, "imprimirCodigoBarras(2, \"7891234567\", 10)", 1},
      {2, "78912345678951", 0, nullptr, 0},
      {1, "12345670", 1, "imprimirCodigoBarras(3, \"12345670\", 8)", 1},
      {1, "1234A", 1, nullptr, 0},
      {3, "ABC123", 1, "imprimirCodigoBarras(4, \"ABC123\", 6)", 1},
      {3, "ABCDEFGHIJ", 1, "imprimirCodigoBarras(4, \"ABCDEFGHIJ\", 10)", 2},
      {4, "12345", 1, "imprimirCodigoBarras(9, \"12345\", 5)", 1},
      {4, std::string(29, 'C'), 1, nullptr, 2},
      {4, std::string(43, 'C'), 0, nullptr, 0},
      {5, "A12345B", 1, "imprimirCodigoBarras(6, \"A12345B\", 7)", 1},
      {6, "1234567890", 1, "imprimirCodigoBarras(5, \"1234567890\", 10)", 1},
      {6, "123456789012345678901", 1, "imprimirCodigoBarras(5, \"123456789012345678901\", 21)", 2},
      {7, "123", 0, nullptr, 0},
      {2, "", 1, nullptr, 0},
  };
  for (const auto& c : cases) {
    tg::reset();
    impressora_tratou_argumento("FW_LARGURA_CODBAR=1");
    as_model(0x80);
    EXPECT_EQ(impressora_imprime_barras(c.type, c.text.c_str()), c.answer) << c.text;
    const Lines printed = calls("imprimirCodigoBarras");
    if (c.call) {
      EXPECT_EQ(printed, Lines{c.call}) << c.text;
    }
    // A non-zero width means the height and width are set before printing. For the 29-character
    // row the null call only leaves the printed text uncompared; the print itself is checked for
    // absence when the width is 0.
    if (c.width) {
      EXPECT_EQ(calls("selecionaAlturaCodigoBarras"), Lines{"selecionaAlturaCodigoBarras(64)"});
      EXPECT_EQ(calls("selecionaLarguraCodigoBarras"),
                Lines{"selecionaLarguraCodigoBarras(" + std::to_string(c.width) + ")"})
          << c.text;
    } else {
      EXPECT_TRUE(printed.empty()) << c.text;
    }
  }
  tg::reset();
  as_model(0x80);
  sim_.script("imprimirCodigoBarras", "1");
  EXPECT_EQ(impressora_imprime_barras(2, "7891234567895"), 0);
  // The limit depends on the bar width: with no width token it is 22 for type 4, while the table's
  // width of 1 let 29 characters through.
  EXPECT_EQ(impressora_limite_barras(4), 22);
}

TEST_F(Tgcs, QrCodeSizes) {
  struct Case {
    std::size_t n;
    int size;
  };
  // The lengths sit on both sides of each step: up to 63 characters size 2, from 64 to 191 size 1,
  // from 192 size 0.
  for (const Case c : {Case{63, 2}, Case{64, 1}, Case{100, 1}, Case{191, 1}, Case{192, 0}}) {
    tg::reset();
    as_model(0x80);
    const std::string data(c.n, 'Q');
    EXPECT_EQ(impressora_imprime_qrcode(data.c_str()), 1);
    // The whole journal is compared, so a QR code must be framed by its own two commands and,
    // unlike a text, is not preceded by the start commands.
    EXPECT_EQ(sim_.journal(), (Lines{"cmdDireto(\"1B 61 01\", 3, 0, 0)",
                                     "imprimirQRcode(5, " + std::to_string(c.size) + ", 3, \"" +
                                         data + "\", " + std::to_string(c.n) + ")",
                                     "cmdDireto(\"1B 61 00\", 3, 0, 0)"}));
  }
  sim_.script("imprimirQRcode", "2");
  EXPECT_EQ(impressora_imprime_qrcode("X"), 0);
  // A null data pointer only probes for support, and anything but 0 means no. A real call still
  // prints the code, but its text does not reach the paper.
  EXPECT_EQ(impressora_imprime_qrcode_texto(nullptr, "t"), 15);
  sim_.run("clear");
  // The paper still holds the codes printed by the loop, so the file is removed before the exact
  // comparison.
  std::remove(path("TGCSSureMark.paper").c_str());
  EXPECT_EQ(impressora_imprime_qrcode_texto("D", "shown"), 1);
  EXPECT_EQ(paper(), "[qrcode D]\n");
  EXPECT_EQ(impressora_imprime_logotipo(), 0);
  // An empty text answers 2, not supported, whereas naming a file answers 1, failed.
  EXPECT_EQ(impressora_extrato_sat(9910, ""), 2);
  EXPECT_EQ(impressora_extrato_sat(9910, "x.xml"), 1);
}

}  // namespace
