// The SI-300 operations, linked with the core, against the stand-in of the
// SI-300 library on the virtual clock: the result table, the models and
// their status items, the slip station and the tagged codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fpemu/backend_test.hpp"
#include "fpemu/backend.hpp"
#include "si300.hpp"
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
namespace si = fpemu::si300;

class Si300 : public fpemu::testing::BackendTest {
 protected:
  Si300() : BackendTest({.library = "SI300", .paper = "SI300.paper", .reset = si::reset}) {}
  // Leaves the port open and the model known. impressora_inicia() does not ask for the model; the
  // later impressora_colunas() does, so the default must be in place before it. The journal and
  // warnings are then emptied, so a test sees just the calls it causes itself. "1;out=NAME" means
  // the function returns 1 and writes NAME to its output buffer.
  void as_model(const std::string& name) {
    sim_.set_default("SI300_ModeloImpressora", "1;out=" + name);
    impressora_inicia();
    impressora_colunas();
    // Empties the journal but keeps the defaults and the printed paper.
    sim_.run("clear");
    g_warnings.clear();
  }
  Lines texts() { return calls("SI300_iImprimirTexto"); }
};

// --- Opening, the result table, identification ----------------------------------------

TEST_F(Si300, Opening) {
  impressora_inicia();
  EXPECT_EQ(sim_.journal(),
            (Lines{"SI300_eBuscarPortaVelocidade()", "SI300_regEnterFinal(\"1\")"}));
  EXPECT_TRUE(si::state().port_open);
  // Without this reset the port would still count as open and open_printer() would have nothing to
  // do.
  si::reset();
  sim_.run("clear");
  sim_.script("SI300_eBuscarPortaVelocidade", "0");
  // A 0 from the port search gives 40 here, although mapped(0) gives 41. The port is closed even
  // though it was not found, and the second step is not tried.
  EXPECT_EQ(si::open_printer(), 40);
  EXPECT_EQ(calls("SI300_fecharPorta").size(), 1u);
  EXPECT_TRUE(calls("SI300_regEnterFinal").empty());
  sim_.script("SI300_regEnterFinal", "0");
  // Here the port was found but the second step was refused, which has its own code, 33, and must
  // not leave the port open. The close count is 2 because it runs on since the last clear.
  EXPECT_EQ(si::open_printer(), 33);
  EXPECT_FALSE(si::state().port_open);
  EXPECT_EQ(calls("SI300_fecharPorta").size(), 2u);
  // Both scripted failures are used up, so the same call now succeeds: a failed opening leaves
  // nothing behind that blocks the next one.
  EXPECT_EQ(si::open_printer(), 0);
}

// Checks each library answer twice: first as the reply to a real queue send, for its side effects,
// then through mapped(), for its code. The cut returns 0 for every row, so the code cannot be seen
// there. Answers 2 and -5 share the result 1177, and the rows marked closes are those where the
// port is dropped and a warning shown.
TEST_F(Si300, ResultTableOnAQueueSend) {
  struct Case {
    int answer;
    int code;
    bool closes;
  };
  const Case cases[] = {
      {1, 0, false},   {0, 41, true},   {-2, 2, false},   {-3, 2, false},   {-99, 2, false},
      {-4, 40, true},  {-8, 40, true},  {-9, 40, true},   {-1, 43, true},   {-27, 34, false},
      {-50, 39, true}, {-52, 39, true}, {-51, 11, false}, {2, 1177, false}, {-5, 1177, false},
  };
  for (const auto& c : cases) {
    si::reset();
    as_model("SI-300");
    impressora_imprime_linha("LINE", 0);
    // Scripted after the line is printed, because that call merely queues it. The one-shot answer
    // then goes to the queue send, and the cut that may follow gets the normal answer.
    sim_.script("SI300_iImprimirTexto", std::to_string(c.answer));
    const int64_t start = now_ms();
    EXPECT_EQ(impressora_avanca_corta(0), c.answer == 1 ? 0 : 0) << c.answer;
    // The queue send is the first text; the cut goes after it (or not at all).
    const Lines sent = texts();
    ASSERT_GE(sent.size(), 1u);
    // The length counts the tags: 17 for the cespl pair, 3 for "<c>", 5 for "LINE" and its LF, 4
    // for "</c>", 29 in all. The cut feeds one more line, and it is that line's LF which is
    // dropped from the end.
    EXPECT_EQ(sent[0], "SI300_iImprimirTexto(\"<cespl>38</cespl><c>LINE\\x0A</c>\", 29)");
    EXPECT_EQ(si::state().queued, 0u) << "sent or lost before the cut";
    if (c.closes) {
      // On the virtual clock the failure warning stays up for at least 5 seconds before it is
      // cleared by the {0, ""} entry.
      EXPECT_GE(now_ms() - start, 5000) << c.answer;
      EXPECT_EQ(g_warnings,
                (std::vector<std::pair<int, std::string>>{{3, "ImpressoraFalhou"}, {0, ""}}))
          << c.answer;
      EXPECT_EQ(calls("SI300_fecharPorta").size(), 1u);
      EXPECT_EQ(calls("SI300_eBuscarPortaVelocidade").size(), 1u) << "the cut opens again";
    } else {
      EXPECT_TRUE(g_warnings.empty()) << c.answer;
      EXPECT_TRUE(calls("SI300_fecharPorta").empty());
    }
    // Called last because mapped() itself closes the port and warns on the lost-printer answers,
    // which would upset the counts above.
    EXPECT_EQ(si::mapped(c.answer), c.code) << c.answer;
  }
}

// Pins the queue's limit. A line that would take it past 1959 bytes forces a send first, and a
// refused send loses both the queue and the new line while the caller still gets 0.
TEST_F(Si300, MappedAnswerOfTheQueueSendIsTheLineResult) {
  as_model("SI-300");
  const std::string line(56, 'x');
  // Opener of 20, then 57 per line: 34 lines hold 1958.
  for (int k = 0; k < 34; ++k) ASSERT_EQ(impressora_imprime_linha(line.c_str(), 0), 0);
  EXPECT_TRUE(texts().empty());
  EXPECT_EQ(si::state().queued, 1958u);
  // 1958 + 1 + 2 > 1959: sent first; the send is refused, and both are lost.
  sim_.script("SI300_iImprimirTexto", "-2");
  EXPECT_EQ(impressora_imprime_linha("y", 0), 0);
  EXPECT_EQ(texts().size(), 1u);
  // The 1958 queued bytes lose their last LF and gain the four of "</c>": 1957 + 4 = 1961.
  EXPECT_NE(texts()[0].find("</c>\", 1961)"), std::string::npos) << "the queue less its LF";
  EXPECT_EQ(si::state().queued, 0u);
  EXPECT_EQ(paper(), "");
  // Accepted: the queue goes and the line starts a new one.
  for (int k = 0; k < 34; ++k) impressora_imprime_linha(line.c_str(), 0);
  EXPECT_EQ(impressora_imprime_linha("y", 0), 0);
  EXPECT_EQ(texts().size(), 2u);
  // After an accepted send the new line opens a fresh queue: 20 for the opener plus "y" and its
  // LF.
  EXPECT_EQ(si::state().queued, 22u);
}

// Names must match exactly: "SI-300 PLUS" and "SI-3000" begin like a known model yet give model 0.
// For known models the cutter is reported (2, feed 1) when the return value and item 4 agree, 1
// with 1 or 0 with 0; when they differ there is none (0, feed 4). An unknown model has no cutter
// but keeps a feed of 1.
TEST_F(Si300, ModelsAndTheCutterItem) {
  struct Case {
    const char* name;
    const char* item4;  // null: the stand-in's own ("1")
    int code;
    int columns;
    int cutter;
    int feed;
    int cmc7;
    int capabilities;
  };
  const Case cases[] = {
      {"SI-150", nullptr, 1, 56, 2, 1, 0, 0},      {"SI-300", nullptr, 2, 56, 2, 1, 0, 0},
      {"SI-2500", nullptr, 3, 56, 2, 1, 1, 3},     {"SI-300", "1;out=0", 2, 56, 0, 4, 0, 0},
      {"SI-150", "0;out=1", 1, 56, 0, 4, 0, 0},    {"SI-300", "0;out=0", 2, 56, 2, 1, 0, 0},
      {"SI-300 PLUS", nullptr, 0, 56, 0, 1, 0, 0}, {"SI-3000", nullptr, 0, 56, 0, 1, 0, 0},
  };
  // The name is read within its first 10 characters, whatever the library wrote.
  const std::string long_name = "SI-2500" + std::string(300, 'Z');
  // Cut to 10 characters the name reads "SI-2500ZZZ", which is no known model. Case holds a bare
  // pointer, so long_name has to outlive the loop.
  const Case long_case = {long_name.c_str(), nullptr, 0, 56, 0, 1, 0, 0};
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back(long_case);
  for (const auto& c : all) {
    si::reset();
    sim_.reset();
    if (c.item4) sim_.set_default("SI300_rConsultaStatusImpressora.4", c.item4);
    as_model(c.name);
    EXPECT_EQ(si::state().model, c.code) << c.name;
    EXPECT_EQ(impressora_colunas(), c.columns) << c.name;
    EXPECT_EQ(impressora_tem_guilhotina(), c.cutter) << c.name << c.item4;
    EXPECT_EQ(impressora_linhas_corte(), c.feed) << c.name;
    EXPECT_EQ(impressora_tem_cmc7(), c.cmc7);
    EXPECT_EQ(impressora_recursos(), c.capabilities);
    EXPECT_EQ(impressora_codigo(), 89);
    // Filled beforehand so that an unknown model is seen to write an empty name, not to leave the
    // buffer alone.
    char name[16] = "x";
    impressora_le_modelo(name, sizeof name);
    EXPECT_STREQ(name, c.code ? c.name : "");
  }
  si::reset();
  sim_.reset();
  // The return value 0 outweighs the valid name in the buffer. Columns fall back to 56, the model
  // stays unidentified, and the next query asks the library again.
  sim_.script("SI300_ModeloImpressora", "0;out=SI-300");
  impressora_inicia();
  EXPECT_EQ(impressora_colunas(), 56);
  EXPECT_FALSE(si::state().identified);
  EXPECT_EQ(impressora_colunas(), 56);
  EXPECT_EQ(si::state().model, 2) << "asked again until it answers";
  // The results come back in the two globals: the last argument picks 13 lines when 1 and a single
  // line when 0, with 70 columns.
  EXPECT_EQ(impressora_prepara_autenticacao(0, 0, 0, 1), 0);
  EXPECT_EQ(colunas_autenticacao, 70);
  EXPECT_EQ(linhas_autenticacao, 13);
  impressora_prepara_autenticacao(0, 0, 0, 0);
  EXPECT_EQ(linhas_autenticacao, 1);
}

// Three paths of the same operation: with a cutter it feeds one line, sends the queue and cuts;
// without one it feeds and returns 1; for an unknown model it sends nothing and returns 0.
TEST_F(Si300, CutAndFeedFollowTheCutterItem) {
  as_model("SI-300");
  impressora_imprime_linha("A\xC7", 0);
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  EXPECT_EQ(texts(), (Lines{"SI300_iImprimirTexto(\"<cespl>38</cespl><c>A\\xC7\\x0A</c>\", 27)",
                            "SI300_iImprimirTexto(\"<gui></gui>\", 11)"}));
  // The queue's last LF is dropped before "</c>": the fed line ends the text.
  EXPECT_EQ(paper(), "A\xC7\n[corte]\n");
  si::reset();
  sim_.set_default("SI300_rConsultaStatusImpressora.4", "1;out=0");
  as_model("SI-300");
  EXPECT_EQ(impressora_avanca_corta(0), 1) << "no cutter: no cut";
  // Four fed lines make four LFs, and the last is dropped as in any queue send, so three remain.
  EXPECT_EQ(texts(),
            Lines{"SI300_iImprimirTexto(\"<cespl>38</cespl><c>\\x0A\\x0A\\x0A</c>\", 27)"});
  si::reset();
  as_model("XX");
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  EXPECT_TRUE(texts().empty());
}

// An expanded line bypasses the queue, so the queued text has to be sent first to keep the
// printing order. Each character is followed by a space and takes two columns, so 40 characters
// are cut to 28 to fit 56 columns.
TEST_F(Si300, ExpandedLine) {
  as_model("SI-300");
  impressora_imprime_linha("before", 0);
  EXPECT_EQ(impressora_imprime_linha(std::string(40, 'E').c_str(), 1), 0);
  std::string spaced;
  for (int k = 0; k < 28; ++k) spaced += "E ";
  EXPECT_EQ(texts(), (Lines{"SI300_iImprimirTexto(\"<cespl>38</cespl><c>before</c>\", 30)",
                            "SI300_iImprimirTexto(\"<cespl>38</cespl><c>" + spaced + "</c>\", " +
                                std::to_string(24 + spaced.size()) + ")"}));
  sim_.script("SI300_iImprimirTexto", "-27");
  EXPECT_EQ(impressora_imprime_linha("X", 1), 0) << "its errors are not answered";
  si::reset();
  as_model("XX");
  // Without a known model both kinds of line are refused with 41.
  EXPECT_EQ(impressora_imprime_linha("X", 1), 41);
  EXPECT_EQ(impressora_imprime_linha("X", 0), 41);
}

// --- Paper and drawer ------------------------------------------------------------------

TEST_F(Si300, PaperPolicies) {
  struct Case {
    int policy;
    const char* item3;
    const char* item6;
    int paper;
    const char* warning;
  };
  const Case cases[] = {
      {0, "1;out=0", "1;out=0", 0, nullptr},       {0, "1;out=1", "1;out=1", 1, "Papel no fim"},
      {1, "1;out=0", "1;out=0", 0, "Pouco papel"}, {1, "1;out=1", "1;out=0", 1, "Papel no fim"},
      {1, "1;out=0", "1;out=1", 0, nullptr},       {2, "1;out=1", "1;out=0", 0, nullptr},
      {0, "-2;out=1", "1;out=1", 0, nullptr},
  };
  for (const auto& c : cases) {
    si::reset();
    sim_.reset();
    impressora_tratou_argumento(("FW_PAPEL=" + std::to_string(c.policy)).c_str());
    impressora_inicia();
    sim_.set_default("SI300_rConsultaStatusImpressora.3", c.item3);
    sim_.set_default("SI300_rConsultaStatusImpressora.6", c.item6);
    // Removes the opening calls, so that the empty journal expected under policy 2 speaks for the
    // paper query alone.
    sim_.run("clear");
    g_warnings.clear();
    EXPECT_EQ(impressora_le_papel(), c.paper) << c.policy << c.item3 << c.item6;
    if (c.warning) {
      EXPECT_TRUE(shown(c.warning)) << c.policy << c.item3 << c.item6;
    }
    // Item 6 is asked under policy 1 even when item 3 has already reported the end of the paper.
    EXPECT_EQ(calls("SI300_rConsultaStatusImpressora.6").size(), c.policy == 1 ? 1u : 0u);
    if (c.policy == 2) {
      EXPECT_TRUE(sim_.journal().empty());
    }
    // Bit 0 belongs to the drawer and is masked off. Bit 1 carries the end of paper, so 0x7C
    // becomes 0x7E; the other bits do not change.
    EXPECT_EQ(impressora_le_sensores() & 0xFE, c.paper == 1 ? 0x7E : 0x7C);
  }
}

// The drawer state is bit 0 of the sensors, and FW_INVERTE_GAVETA flips it. The setting has to be
// given again after si::reset(), which is why the last row, with no token, reads normally. That
// row also writes 301 characters to show that a long answer does no harm to the reading.
TEST_F(Si300, DrawerAndItsStatusBufferIsReadWithinTwoCharacters) {
  struct Case {
    const char* token;
    std::string answer;
    int bit;
  };
  const Case cases[] = {{"", "1;out=1", 1},
                        {"", "1;out=0", 0},
                        {"FW_INVERTE_GAVETA", "1;out=1", 0},
                        {"FW_INVERTE_GAVETA", "1;out=0", 1},
                        {"", "1;out=1" + std::string(300, 'x'), 1}};
  for (const auto& c : cases) {
    si::reset();
    impressora_tratou_argumento(c.token);
    impressora_inicia();
    sim_.set_default("SI300_rStatusGaveta", c.answer);
    EXPECT_EQ(impressora_le_sensores() & 1, c.bit) << c.token << c.answer.substr(0, 10);
  }
  sim_.run("clear");
  impressora_abre_gaveta();
  EXPECT_EQ(calls("SI300_iAcionarGaveta"), Lines{"SI300_iAcionarGaveta()"});
  sim_.script("SI300_iAcionarGaveta", "0");
  impressora_abre_gaveta();
  EXPECT_FALSE(si::state().port_open) << "mapped: a lost printer closes";
}

// --- Slip documents ----------------------------------------------------------------

TEST_F(Si300, Authentication) {
  as_model("SI-2500");
  EXPECT_EQ(impressora_autentica("AUT 1"), 0);
  EXPECT_EQ(calls("SI300_Autenticar_Doc"), Lines{"SI300_Autenticar_Doc(\"AUT 1\")"});
  EXPECT_EQ(calls("SI300_rConsultaStatusImpressora.8").size(), 2u) << "inserted, removed";
  EXPECT_TRUE(shown("Autenticando doc"));
  EXPECT_EQ(paper(), "[slip autenticacao AUT 1]\n");
  g_warnings.clear();
  sim_.script("SI300_Autenticar_Doc", "0");
  EXPECT_EQ(impressora_autentica("AUT 2"), 0);
  EXPECT_TRUE(shown("ImpressoraFalhou"));
  EXPECT_TRUE(si::state().port_open) << "compared with 1 directly, not mapped";
}

// Other models skip the slip operations quietly: result 0, no warning, and no library call beyond
// the model and cutter queries. The CMC-7 buffer is still emptied, so a caller cannot take old
// text for a reading.
TEST_F(Si300, SlipOperationsNeedTheSlipModel) {
  for (const char* m : {"SI-300", "SI-150", "XX"}) {
    si::reset();
    as_model(m);
    char out[256] = "old";
    EXPECT_EQ(impressora_autentica("AUT"), 0);
    EXPECT_EQ(impressora_le_cmc7(out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(impressora_imprime_cheque("341", "1,00", "01/01/2025", "A", "B", "C"), 0);
    for (const auto& l : sim_.journal())
      EXPECT_TRUE(l.rfind("SI300_ModeloImpressora", 0) == 0 ||
                  l.rfind("SI300_rConsultaStatusImpressora.4", 0) == 0)
          << m << ": " << l;
    EXPECT_TRUE(g_warnings.empty());
  }
}

// The separators are translated and blanks dropped: '/' or 'Y' becomes ':', '=' or 'W' becomes
// '<', '^' or 'X' becomes '>'. So "/123 45=678^9" gives ":12345<678>9". The result is cut at 50
// characters, and a return value of 0 discards the text and warns.
TEST_F(Si300, Cmc7) {
  struct Case {
    std::string answer;
    std::string expected;
  };
  const Case cases[] = {
      {"1;out=/123 45=678^9", ":12345<678>9"},
      {"1;out=Y1W2X3", ":1<2>3"},
      {"1;out=   ", ""},
      {"0;out=/1", ""},
      {"1;out=" + std::string(400, '5'), std::string(50, '5')},
  };
  for (const auto& c : cases) {
    si::reset();
    as_model("SI-2500");
    sim_.set_default("SI300_Ler_CMC7", c.answer);
    char out[256];
    // With no zero byte in the buffer beforehand, the comparison below depends on the terminator
    // the operation writes.
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(impressora_le_cmc7(out), 0);
    EXPECT_EQ(std::string(out), c.expected) << c.answer.substr(0, 20);
    EXPECT_TRUE(shown("Lendo cod. CMC-7"));
    if (c.answer[0] == '0') {
      EXPECT_TRUE(shown("ImpressoraFalhou"));
    }
  }
}

// A line of the bank file is a four-digit bank number followed by a layout of up to 45 characters.
// The bank asked for is padded with zeros, so "1" finds "0001", while "34" becomes "0034" and
// matches neither "034" nor "0341". Text past 45 characters is dropped, a shorter layout is passed
// as it stands, and the built-in one serves when no line matches.
TEST_F(Si300, ChequeLayoutFromTheBankFile) {
  const std::string builtin = "134067031061008056009049115041156013012175004";
  const std::string l341 = "111111111122222222223333333333444444444455555";
  const std::string l1 = "999999999988888888887777777777666666666655555";
  struct Case {
    const char* file;  // null: no file
    const char* bank;
    std::string layout;
  };
  const std::string text = "0001" + l1 + "\r\n034\n0341" + l341 + "XXXXXXXX\r\n";
  const Case cases[] = {
      {nullptr, "341", builtin},   {text.c_str(), "341", l341},    {text.c_str(), "1", l1},
      {text.c_str(), "0001", l1},  {text.c_str(), "237", builtin}, {text.c_str(), "34", builtin},
      {"0341ABC\n", "341", "ABC"},
  };
  for (const auto& c : cases) {
    si::reset();
    std::remove(path("SWENFBCO.TXT").c_str());
    if (c.file) write_file(path("SWENFBCO.TXT"), c.file);
    as_model("SI-2500");
    EXPECT_EQ(impressora_imprime_cheque(c.bank, "150,00", "25/12/2024", "FULANO", "SP", nullptr),
              0);
    // The library takes the date after the two names, not before them, and the null last argument
    // reaches it as an empty string.
    EXPECT_EQ(calls("SI300_iImprimeCheque"),
              Lines{"SI300_iImprimeCheque(\"" + c.layout +
                    "\", \"150,00\", \"FULANO\", \"SP\", \"25/12/2024\", \"\")"})
        << c.bank << (c.file ? " file" : " none");
    EXPECT_TRUE(shown("ImprimindoCheque"));
  }
  sim_.run("clear");
  sim_.script("SI300_iImprimeCheque", "0");
  EXPECT_EQ(impressora_imprime_cheque("1", "1", "1", "1", "1", "1"), 0);
  EXPECT_EQ(calls("SI300_iImprimeCheque").size(), 1u) << "no retry";
  EXPECT_TRUE(shown("ImpressoraFalhou"));
}

TEST_F(Si300, WaitsPollItemEightAndAreBounded) {
  as_model("SI-2500");
  // Item 8 reads 1 with no slip in place and 0 with one. The first two answers are the wait for
  // insertion, the last two the wait for removal.
  sim_.script("SI300_rConsultaStatusImpressora.8", "1;out=1");
  sim_.script("SI300_rConsultaStatusImpressora.8", "1;out=0");
  sim_.script("SI300_rConsultaStatusImpressora.8", "1;out=0");
  sim_.script("SI300_rConsultaStatusImpressora.8", "1;out=1");
  const int64_t start = now_ms();
  EXPECT_EQ(impressora_autentica("A"), 0);
  EXPECT_EQ(now_ms() - start, 2000) << "one poll more each way, 1000 ms apart";
  // Repeated warnings collapse to one, so the check is on the order of the messages and not on how
  // often a wait renews them.
  std::vector<int> seen;
  for (const auto& w : g_warnings)
    if (seen.empty() || seen.back() != w.first) seen.push_back(w.first);
  EXPECT_EQ(seen, (std::vector<int>{ECFIF_AVISO_INSIRA, 0, 3, 0, ECFIF_AVISO_RETIRE, 0}));
  // Never reported: the wait ends at 120 s and nothing is printed.
  sim_.run("clear");
  // A default, not a script, because the answer must hold for each poll until the wait gives up.
  sim_.set_default("SI300_rConsultaStatusImpressora.8", "1;out=1");
  const int64_t again = now_ms();
  EXPECT_EQ(impressora_autentica("A"), 0);
  EXPECT_GE(now_ms() - again, 120000);
  EXPECT_LT(now_ms() - again, 125000);
  EXPECT_TRUE(calls("SI300_Autenticar_Doc").empty());
  // Another answer: the failure is shown and the operation skipped.
  sim_.set_default("SI300_rConsultaStatusImpressora.8", "0;out=0");
  g_warnings.clear();
  EXPECT_EQ(impressora_autentica("A"), 0);
  EXPECT_TRUE(shown("ImpressoraFalhou"));
  EXPECT_TRUE(calls("SI300_Autenticar_Doc").empty());
}

// --- Bar codes, QR codes, extracts --------------------------------------------------

TEST_F(Si300, TaggedBarCodes) {
  struct Case {
    int type;
    std::string text;
    int answer;
    const char* sent;  // null: nothing sent
  };
  const std::string c29(29, 'C');
  const std::string sent29 =
      "<largbarras>1</largbarras><altbarras>52</altbarras><ce><code128>0" + c29 + "</code128></ce>";
  const Case cases[] = {
      {4, "12345", 1,
       "<largbarras>2</largbarras><altbarras>52</altbarras><ce><code128>012345</code128></ce>"},
      {4, "1234", 1,
       "<largbarras>2</largbarras><altbarras>52</altbarras><ce><code128>1234</code128></ce>"},
      {4, c29, 1, sent29.c_str()},
      {6, "12345", 1,
       "<largbarras>2</largbarras><altbarras>52</altbarras><ce><i2of5>012345</i2of5></ce>"},
      {2, "7891234567895", 1,
       "<largbarras>2</largbarras><altbarras>52</altbarras><ce><ean13>789123456789</ean13></ce>"},
      {2, "78912345678", 0, nullptr},
      {1, "1234567", 1,
       "<largbarras>2</largbarras><altbarras>52</altbarras><ce><ean8>1234567</ean8></ce>"},
      {3, "ABCDEFGHIJ", 1,
       "<largbarras>2</largbarras><altbarras>52</altbarras><ce><code39>ABCDEFGHIJ</code39></ce>"},
      {5, "A1B", 1,
       "<largbarras>2</largbarras><altbarras>52</altbarras><ce><codabar>A1B</codabar></ce>"},
      {6, "12A4", 1, nullptr},
      {9, "12", 0, nullptr},
  };
  for (const auto& c : cases) {
    si::reset();
    as_model("SI-300");
    EXPECT_EQ(impressora_imprime_barras(c.type, c.text.c_str()), c.answer) << c.text;
    if (c.sent) {
      EXPECT_EQ(texts(), Lines{"SI300_iImprimirTexto(\"" + std::string(c.sent) + "\", " +
                               std::to_string(std::strlen(c.sent)) + ")"})
          << c.text;
    } else {
      EXPECT_TRUE(texts().empty()) << c.text;
    }
  }
  // Settings: width 1-6, height 1-255.
  si::reset();
  // Given after the reset, which would otherwise put the default width and height back.
  impressora_tratou_argumento("FW_LARGURA_CODBAR=5");
  impressora_tratou_argumento("FW_ALTURA_CODBAR=80");
  as_model("SI-300");
  impressora_imprime_barras(3, "AB");
  EXPECT_NE(texts()[0].find("<largbarras>5</largbarras><altbarras>80</altbarras>"),
            std::string::npos);
  sim_.script("SI300_iImprimirTexto", "-51");
  EXPECT_EQ(impressora_imprime_barras(3, "AB"), 0);
  EXPECT_EQ(impressora_limite_barras(4), 44);
  EXPECT_EQ(impressora_limite_barras(9), 22);
  // The paper still holds the codes of the loop above, because si::reset() and the clear leave it
  // alone.
  const std::string printed = paper();
  EXPECT_NE(printed.find("[barras CODE128 012345]\n"), std::string::npos);
  EXPECT_EQ(printed.substr(printed.size() - 19), "[barras CODE39 AB]\n")
      << "a refused one prints nothing";
}

// Here 1 means printed and 0 refused, the reverse of the line operations. The variant with a text
// returns 15 for null data, and its text does not reach the paper.
TEST_F(Si300, QrCode) {
  as_model("SI-300");
  EXPECT_EQ(impressora_imprime_qrcode("DATA"), 1);
  EXPECT_EQ(texts(), Lines{"SI300_iImprimirTexto(\"<ce><qrcode>DATA</qrcode></ce>\", 30)"});
  sim_.script("SI300_iImprimirTexto", "-2");
  EXPECT_EQ(impressora_imprime_qrcode("DATA"), 0);
  EXPECT_EQ(impressora_imprime_qrcode_texto(nullptr, "t"), 15);
  EXPECT_EQ(impressora_imprime_qrcode_texto("D", "shown"), 1);
  EXPECT_EQ(paper(), "[qrcode DATA]\n[qrcode D]\n");
  EXPECT_EQ(impressora_imprime_logotipo(), 0);
}

// A marker file in the directory enables the extracts, and an empty name merely asks whether a
// code is supported: 0 for 9910 to 9913, otherwise 2. With a name, failures become 1 for an
// unsupported code or a missing file.
TEST_F(Si300, SatExtract) {
  EXPECT_EQ(impressora_extrato_sat(9910, ""), 2);
  write_file(path("VR4M_SI300_EXTRATOSAT.TXT"), "\n");
  for (int code : {9910, 9911, 9912, 9913}) EXPECT_EQ(impressora_extrato_sat(code, ""), 0);
  EXPECT_EQ(impressora_extrato_sat(9914, ""), 2);
  write_file(path("CFE.xml"), "<CFe>1</CFe>");
  EXPECT_EQ(impressora_extrato_sat(9912, "CFE.xml"), 0);
  // Under this marker the library receives the file's contents; under the other one, below, it
  // receives the file's name.
  EXPECT_EQ(calls("SI300_iImprimirXMLString"),
            Lines{"SI300_iImprimirXMLString(\"<CFe>1</CFe>\", 0, 0, 0, 0, 0, 1, 0)"});
  EXPECT_EQ(impressora_extrato_sat(9914, "CFE.xml"), 1);
  EXPECT_EQ(impressora_extrato_sat(9911, "missing.xml"), 1) << "nothing printed: a failure";
  write_file(path("VR4M_SWEDA_EXTRATOSAT.TXT"), "\n");
  sim_.run("clear");
  // Both markers exist at this point, and the one written last in this test takes precedence.
  EXPECT_EQ(impressora_extrato_sat(9913, "CFE.xml"), 0);
  EXPECT_EQ(sim_.journal(), Lines{"SI300_iImprimirXML(\"CFE.xml\", 0, 0, 1, 0, 0, 1, 0)"});
  std::remove(path("VR4M_SI300_EXTRATOSAT.TXT").c_str());
  EXPECT_EQ(impressora_extrato_sat(9911, ""), 0) << "either marker";
  sim_.script("SI300_iImprimirXML", "-4");
  // The answer -4 maps to 40, but the caller gets 0 and the paper shows no third extract.
  EXPECT_EQ(impressora_extrato_sat(9910, "CFE.xml"), 0) << "mapped errors become 0";
  EXPECT_EQ(paper(), "[extrato XMLString 01 <CFe>1</CFe>]\n[extrato XML 11 CFE.xml]\n");
}

}  // namespace
