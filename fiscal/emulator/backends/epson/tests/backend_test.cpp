// The Epson receipt operations, linked with the core, against the stand-in
// of InterfaceEpsonNF.dll on the virtual clock: what the library is asked,
// what reaches its paper, what the operator is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fpemu/backend_test.hpp"
#include "epson.hpp"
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
namespace ep = fpemu::epson;

// Drives the impressora_ entry points and checks three records: the journal of library calls, the
// paper file and the warnings shown to the operator. Answers are scripted through sim_: script
// queues an answer for one call, set_default sets the standing one, and "1;out=X" returns 1 and
// writes X into the caller's buffer. State in the back-end is global, so a test that goes through
// several cases calls ep::reset before each. Models are set up with as_model, which clears the
// journal so that later checks see only the calls under test.
class Epson : public fpemu::testing::BackendTest {
 protected:
  Epson()
      : BackendTest({.library = "InterfaceEpsonNF.dll",
                     .paper = "InterfaceEpsonNF.paper",
                     .reset = ep::reset,
                     .port = 1}) {}
  // Opens the printer as the given model and identifies it.
  void as_model(const std::string& name) {
    // A default, not a single scripted answer, so the name holds however many times the model is
    // asked for before identification succeeds. Asking for the columns then makes the back-end
    // read it, which needs the port opened on the line before.
    sim_.set_default("LeModelo", "1;out=" + name);
    impressora_inicia();
    impressora_colunas();
    sim_.run("clear");
  }
};

// --- Opening and identification ----------------------------------------------

TEST_F(Epson, RefusedOpenClosesAndIsTriedAgain) {
  sim_.script("IniciaPorta", "0");
  impressora_inicia();
  EXPECT_FALSE(ep::state().port_open);
  // Only an answer of 1 counts as an open port, so 2 is refused just like 0 and gives 40.
  sim_.script("IniciaPorta", "2");
  EXPECT_EQ(ep::open_printer(), 40);
  sim_.run("clear");
  sim_.script("IniciaPorta", "0");
  impressora_inicia();
  EXPECT_EQ(calls("IniciaPorta"), std::vector<std::string>{"IniciaPorta(\"COM1\")"});
  // The refused open is still followed by one FechaPorta. The paper query after it opens the port
  // by itself, without another impressora_inicia.
  EXPECT_EQ(calls("FechaPorta").size(), 1u);
  EXPECT_EQ(impressora_le_papel(), 0);
  EXPECT_TRUE(ep::state().port_open);
  EXPECT_EQ(calls("IniciaPorta").size(), 2u);
  EXPECT_EQ(impressora_le_papel(), 0);
  EXPECT_EQ(calls("IniciaPorta").size(), 2u) << "an open port is not opened again";
}

TEST_F(Epson, PortNameAndSpeed) {
  struct Case {
    std::vector<const char*> tokens;
    int port;
    const char* name;
    int speed;
  };
  // Ports 9 and 0 lie outside 1 to 8 and fall back to COM1. USB ignores both the front port and
  // the configured 38400. The setting matches without regard to case but must match whole, so
  // "USB2" leaves the serial port in use.
  const Case cases[] = {
      {{}, 1, "COM1", 9600},
      {{}, 8, "COM8", 9600},
      {{}, 9, "COM1", 9600},
      {{}, 0, "COM1", 9600},
      {{"FW_VELOC_SERIAL=38400"}, 3, "COM3", 38400},
      {{"FW_PORTA_COMUNIC=USB", "FW_VELOC_SERIAL=38400"}, 2, "USB", 115200},
      {{"fw_porta_comunic=usb"}, 2, "USB", 115200},
      {{"FW_PORTA_COMUNIC=USB2"}, 2, "COM2", 9600},
  };
  for (const auto& c : cases) {
    // Settings survive from one case to the next unless reset, and an open port would keep
    // IniciaPorta from being called again.
    ep::reset();
    sim_.run("clear");
    for (const char* t : c.tokens) EXPECT_EQ(impressora_tratou_argumento(t), 1);
    fpemu::front_set_port(c.port);
    impressora_inicia();
    EXPECT_EQ(calls("IniciaPorta"),
              std::vector<std::string>{"IniciaPorta(\"" + std::string(c.name) + "\")"});
    EXPECT_EQ(calls("ConfiguraTaxaSerial"),
              std::vector<std::string>{"ConfiguraTaxaSerial(" + std::to_string(c.speed) + ")"});
  }
}

// The log function is called only with the setting on. The journal escapes backslashes, so the two
// it shows stand for the single one in the path passed.
TEST_F(Epson, LibraryLogOnlyWhenAsked) {
  impressora_inicia();
  EXPECT_TRUE(calls("Habilita_Log").empty());
  ep::reset();
  impressora_tratou_argumento("FW_LOG_BIBLIOTECA=1");
  impressora_inicia();
  EXPECT_EQ(calls("Habilita_Log"), std::vector<std::string>{"Habilita_Log(1, \".\\\\\")"});
}

// Expected answers of the core for one model name. A code of 0 marks a name that is not in the
// table, for which the defaults apply.
struct ModelCase {
  const char* name;
  int code;
  int columns;
  int feed;
  int cutter;
  int capabilities;
  int cheque;
  int cmc7;
  int auth_columns;
};

TEST_F(Epson, ModelTable) {
  // The 64-column rows are expected as 58 because of the cap in identify. The _TM-U220 has the
  // CMC-7 flag but neither cheque support nor capabilities; the Cmc7 test shows what the flag
  // leads to there.
  const ModelCase cases[] = {
      {"_TM-H6000IV", 1, 56, 0, 2, 3, 1, 1, 56},
      {"_TM-T20", 2, 58, 0, 2, 0, 0, 0, 58},
      {"_TM-T20X", 3, 58, 0, 2, 0, 0, 0, 58},
      {"_TM-T70II", 4, 56, 0, 2, 0, 0, 0, 56},
      {"_TM-T81", 5, 56, 0, 2, 0, 0, 0, 56},
      {"_TM-T88V", 6, 56, 0, 2, 0, 0, 0, 56},
      {"_TM-U220", 7, 40, 0, 2, 0, 0, 1, 40},
      {"_ELGIN i9", 8, 58, 1, 2, 0, 0, 0, 58},
      {"_ELGIN I9", 8, 58, 1, 2, 0, 0, 0, 58},
      {"_GP-80300", 8, 58, 1, 2, 0, 0, 0, 58},
      {"Perto Printer", 9, 56, 0, 2, 0, 0, 0, 56},
      // Not in the table: the defaults.
      {"TM-T20", 0, 56, 1, 0, 0, 0, 0, 48},
      {"_TM-T2", 0, 56, 1, 0, 0, 0, 0, 48},
      {"_TM-T88VI", 0, 56, 1, 0, 0, 0, 0, 48},
  };
  for (const auto& c : cases) {
    ep::reset();
    as_model(c.name);
    EXPECT_EQ(ep::state().model, c.code) << c.name;
    EXPECT_EQ(impressora_colunas(), c.columns) << c.name;
    EXPECT_EQ(impressora_linhas_corte(), c.feed) << c.name;
    EXPECT_EQ(impressora_tem_guilhotina(), c.cutter) << c.name;
    EXPECT_EQ(impressora_recursos(), c.capabilities) << c.name;
    EXPECT_EQ(impressora_tem_cheque(), c.cheque) << c.name;
    EXPECT_EQ(impressora_tem_cmc7(), c.cmc7) << c.name;
    EXPECT_EQ(impressora_codigo(), 92);
    EXPECT_EQ(impressora_prepara_autenticacao(1, 2, 3, 1), 0);
    EXPECT_EQ(colunas_autenticacao, c.auth_columns) << c.name;
    EXPECT_EQ(linhas_autenticacao, 13);
    // A second preparation with zeros takes the line count from 13 back to 1, so one case leaves
    // nothing behind for the next.
    impressora_prepara_autenticacao(0, 0, 0, 0);
    EXPECT_EQ(linhas_autenticacao, 1);
    // The buffer starts with "x" so that an empty result for an unknown model proves it was
    // written, not merely left alone.
    char name[40] = "x";
    impressora_le_modelo(name, sizeof name);
    EXPECT_STREQ(name, c.code ? c.name : "") << c.name;
  }
}

TEST_F(Epson, IdentificationIsRetriedUntilItSucceedsThenKept) {
  // The failed read leaves the default 56 columns and no identification. The next column query
  // asks again and finds the 40-column model.
  sim_.script("LeModelo", "0");
  impressora_inicia();
  EXPECT_EQ(impressora_colunas(), 56);
  EXPECT_FALSE(ep::state().identified);
  sim_.script("LeModelo", "1;out=_TM-U220");
  EXPECT_EQ(impressora_colunas(), 40);
  sim_.run("clear");
  sim_.set_default("LeModelo", "1;out=_TM-T20");
  EXPECT_EQ(impressora_colunas(), 40);
  EXPECT_TRUE(calls("LeModelo").empty());
  // Five bytes leave room for four characters and the terminator, so the name is cut to "_TM-".
  char name[5];
  impressora_le_modelo(name, sizeof name);
  EXPECT_STREQ(name, "_TM-");
}

TEST_F(Epson, LongModelNameIsReadWithinItsRecord) {
  // The stand-in writes all 200 bytes; only 32 are read back (ASan watches).
  as_model("_TM-T88V" + std::string(192, 'X'));
  // The first 32 characters are "_TM-T88V" followed by X's, which is no entry of the table. The
  // second half pads the same name with null bytes to 32, and that one matches.
  EXPECT_EQ(ep::state().model, 0);
  char name[64];
  impressora_le_modelo(name, sizeof name);
  EXPECT_STREQ(name, "");
  ep::reset();
  as_model(std::string("_TM-T88V") + std::string(24, '\0'));
  EXPECT_EQ(ep::state().model, 6);
}

// --- Lines and the queue ---------------------------------------------------------

TEST_F(Epson, UnidentifiedModelRefusesLines) {
  as_model("TM-T20");
  EXPECT_EQ(impressora_imprime_linha("ABC", 0), 41);
  EXPECT_EQ(impressora_imprime_linha("ABC", 1), 41);
  EXPECT_EQ(impressora_imprime_barras(2, "789012345678"), 1);
  EXPECT_EQ(impressora_imprime_qrcode("DATA"), 1);
  EXPECT_EQ(impressora_avanca_corta(0), 41);
  EXPECT_TRUE(calls("ImprimeTextoTag").empty());
  EXPECT_TRUE(calls("ImprimeCodigo").empty());
  EXPECT_EQ(paper(), "");
}

TEST_F(Epson, QueueFormsPerModel) {
  struct Case {
    const char* model;
    const char* sent;
  };
  // The same three lines in each model's form. The second is empty and becomes "." on the
  // _TM-T88V, and the indent alone on the indented models. The _ELGIN i9 ends with one more line
  // because its table row asks for one feed line before the cut.
  const Case cases[] = {
      {"_TM-T88V", "<cespl>38</cespl><c>AB\n.\nC</c>"},
      {"_TM-T20", "<cespl>38</cespl><c>   AB\n   \n   C</c>"},
      {"_TM-T70II", "<cespl>20</cespl><c>AB\n\nC</c>"},
      {"_TM-U220", "AB\n\nC"},
      {"_ELGIN i9", "<cespl>38</cespl><c>   AB\n   \n   C\n   </c>"},
  };
  for (const auto& c : cases) {
    ep::reset();
    as_model(c.model);
    // Trailing spaces are trimmed here, and two lines below the text after the newline is dropped.
    // None of the three may reach the library before the cut.
    EXPECT_EQ(impressora_imprime_linha("AB   ", 0), 0);
    EXPECT_EQ(impressora_imprime_linha("", 0), 0);
    EXPECT_EQ(impressora_imprime_linha("C\nignored", 0), 0);
    EXPECT_TRUE(calls("ImprimeTextoTag").empty());
    impressora_avanca_corta(0);
    const auto sent = calls("ImprimeTextoTag");
    ASSERT_EQ(sent.size(), 1u) << c.model;
    std::string expected = "ImprimeTextoTag(\"";
    // The journal writes a newline as \x0A, so the readable form in the table is converted before
    // comparing.
    for (const char* p = c.sent; *p; ++p)
      expected += *p == '\n' ? std::string("\\x0A") : std::string(1, *p);
    EXPECT_EQ(sent[0], expected + "\")") << c.model;
    EXPECT_EQ(calls("AcionaGuilhotina"), std::vector<std::string>{"AcionaGuilhotina(0)"});
  }
}

// The library must see nothing until the line that would overflow, then exactly one text. The
// short line shows that the check uses the length of the new line and not a count of lines.
TEST_F(Epson, QueueIsSentWhenTheNextLineWouldReachItsCapacity) {
  as_model("_TM-T88V");
  const std::string line(50, 'x');
  // Opener of 20, then 51 per line: 19 lines hold 989 characters.
  for (int k = 0; k < 19; ++k) ASSERT_EQ(impressora_imprime_linha(line.c_str(), 0), 0);
  EXPECT_TRUE(calls("ImprimeTextoTag").empty());
  ASSERT_EQ(impressora_imprime_linha("short", 0), 0);  // 989 + 5 + 5 < 1024
  EXPECT_TRUE(calls("ImprimeTextoTag").empty());
  ASSERT_EQ(impressora_imprime_linha(line.c_str(), 0), 0);  // 995 + 50 + 5 >= 1024
  EXPECT_EQ(calls("ImprimeTextoTag").size(), 1u);
  // A refused send keeps the text; a queue that cannot be sent is never overrun.
  sim_.set_default("ImprimeTextoTag", "0");
  for (int k = 0; k < 100; ++k) impressora_imprime_linha(line.c_str(), 0);
  // Once the refused text fills the queue, further lines keep prompting a new attempt, hence far
  // more than 50 calls for 100 lines. The size limit below allows four journal characters for each
  // byte, the length of an escape such as \x0A.
  EXPECT_GT(calls("ImprimeTextoTag").size(), 50u);
  for (const auto& l : calls("ImprimeTextoTag")) EXPECT_LT(l.size(), 1024u * 4 + 40);
}

TEST_F(Epson, ExpandedLineIsOneTextAfterTheQueue) {
  as_model("_TM-T81");
  impressora_imprime_linha("before", 0);
  EXPECT_EQ(impressora_imprime_linha("TOTAL", 1), 0);
  const auto sent = calls("ImprimeTextoTag");
  // Two texts prove the order: the queued line leaves first, then the expanded one goes straight
  // to the library without waiting for a cut.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "ImprimeTextoTag(\"<cespl>38</cespl><c>before</c>\")");
  EXPECT_EQ(sent[1], "ImprimeTextoTag(\"<cespl>38</cespl><c><b>T O T A L </b></c>\")");
  EXPECT_EQ(paper(), "before\n[exp]\nT O T A L \n");
  // Half the columns at most.
  sim_.run("clear");
  impressora_imprime_linha(std::string(40, 'E').c_str(), 1);
  const auto wide = calls("ImprimeTextoTag");
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_NE(wide[0].find(std::string(27, 'E').insert(0, "")), 0u);
  std::string spaced;
  // Forty characters on a 56-column model are cut to 56 / 2 = 28, each followed by its space.
  for (int k = 0; k < 28; ++k) spaced += "E ";
  EXPECT_EQ(wide[0], "ImprimeTextoTag(\"<cespl>38</cespl><c><b>" + spaced + "</b></c>\")");
}

TEST_F(Epson, QueueThatCannotReachThePrinterIsDropped) {
  as_model("_TM-T88V");
  EXPECT_EQ(impressora_imprime_linha("lost", 0), 0);
  // Status 77 closes the port while a line is still waiting. The scripted refusal is used up by
  // the open made for that queue, so the queue is dropped; the open made for the expanded line
  // then succeeds and only "BIG" is printed.
  sim_.script("Le_Status", "77");  // unknown: the port is closed
  EXPECT_EQ(impressora_le_papel(), 2);
  sim_.script("IniciaPorta", "0");
  EXPECT_EQ(impressora_imprime_linha("BIG", 1), 0);
  EXPECT_EQ(calls("ImprimeTextoTag"),
            std::vector<std::string>{"ImprimeTextoTag(\"<cespl>38</cespl><c><b>B I G </b></c>\")"});
  // A refused text stays queued and goes out with the next send.
  sim_.run("clear");
  impressora_imprime_linha("kept", 0);
  sim_.script("ImprimeTextoTag", "0");
  // The first cut sends the text and is refused, the second sends the same text again. Equal
  // journal entries show that nothing was lost or added in between.
  impressora_avanca_corta(0);
  impressora_avanca_corta(0);
  const auto sent = calls("ImprimeTextoTag");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_NE(sent[0].find("kept"), std::string::npos);
}

// Input "AB  " followed by a newline also checks that expanded lines are cut and trimmed like
// normal ones. The opener differs by model, and the indent of the _TM-T20 comes inside the bold
// tag.
TEST_F(Epson, ExpandedLineForms) {
  struct Case {
    const char* model;
    const char* sent;
  };
  const Case cases[] = {
      {"_TM-U220", "<b>A B </b></c>"},
      {"_TM-T70II", "<cespl>20</cespl><c><b>A B </b></c>"},
      {"_TM-T20", "<cespl>38</cespl><c><b>   A B </b></c>"},
  };
  for (const auto& c : cases) {
    ep::reset();
    as_model(c.model);
    EXPECT_EQ(impressora_imprime_linha("AB  \nC", 1), 0);
    EXPECT_EQ(calls("ImprimeTextoTag"),
              std::vector<std::string>{"ImprimeTextoTag(\"" + std::string(c.sent) + "\")"});
  }
}

TEST_F(Epson, FoldingOnModelsEightAndNine) {
  for (const char* m : {"_ELGIN i9", "Perto Printer", "_TM-T88V"}) {
    ep::reset();
    as_model(m);
    // The bytes are Latin-1 for a word with a cedilla and a tilde. Codes 8 and 9 must send it as
    // plain "ACAO", while the _TM-T88V receives the bytes unchanged.
    impressora_imprime_linha("A\xC7\xC3O", 0);
    impressora_avanca_corta(0);
    const auto sent = calls("ImprimeTextoTag");
    ASSERT_EQ(sent.size(), 1u);
    const bool folded = std::string(m) != "_TM-T88V";
    EXPECT_EQ(sent[0].find("ACAO") != std::string::npos, folded) << m << sent[0];
  }
}

TEST_F(Epson, FeedAndCut) {
  as_model("_ELGIN i9");
  // Feeding three lines only queues them, so neither the cutter nor the text function is called.
  // The cut then sends them with the model's own feed line, which makes four indented lines on
  // paper.
  EXPECT_EQ(impressora_avanca_corta(3), 0);
  EXPECT_TRUE(calls("AcionaGuilhotina").empty());
  EXPECT_TRUE(calls("ImprimeTextoTag").empty());
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  EXPECT_EQ(paper(), "   \n   \n   \n   \n[corte]\n");
  // A refused cut is one of the failures that does reach the caller, as 41.
  sim_.script("AcionaGuilhotina", "0");
  EXPECT_EQ(impressora_avanca_corta(0), 41);
}

// --- Paper, status and drawer ------------------------------------------------------

TEST_F(Epson, PaperPolicies) {
  struct Case {
    int policy;
    int status;
    int paper;
    const char* shown;
    int sensors;
  };
  // Sensor values share the base 0x7C: paper out adds 0x02, giving 0x7E, and a fault adds 0x80,
  // giving 0xFC. Status 5 moves from a warning to paper out under policy 1, and policy 2 answers 0
  // even for status 32.
  const Case cases[] = {
      {0, 24, 0, "ImpressoraOnLine", 0x7C},
      {0, 32, 1, nullptr, 0x7E},
      {1, 32, 1, nullptr, 0x7E},
      {0, 5, 0, "Pouco papel", 0x7C},
      {1, 5, 1, nullptr, 0x7E},
      {0, 9, 2, "Tampa aberta", 0xFC},
      {0, 77, 2, "Impress. OffLine", 0xFC},
      {2, 32, 0, nullptr, 0x7C},
  };
  for (const auto& c : cases) {
    ep::reset();
    impressora_tratou_argumento(("FW_PAPEL=" + std::to_string(c.policy)).c_str());
    impressora_inicia();
    sim_.set_default("Le_Status", std::to_string(c.status));
    sim_.run("clear");
    g_warnings.clear();
    EXPECT_EQ(impressora_le_papel(), c.paper) << c.status << " policy " << c.policy;
    if (c.policy == 2) {
      EXPECT_TRUE(calls("Le_Status(").empty());
      EXPECT_TRUE(g_warnings.empty());
    } else {
      ASSERT_GE(g_warnings.size(), 1u);
      // The display is cleared before anything is shown, so the first entry is the clearing one.
      // Paper out leaves it at that and shows no text of its own.
      EXPECT_EQ(g_warnings[0], std::make_pair(0, std::string()));
      if (c.shown) {
        ASSERT_EQ(g_warnings.size(), 2u);
        EXPECT_EQ(g_warnings[1], std::make_pair(3, std::string(c.shown)));
      } else {
        EXPECT_EQ(g_warnings.size(), 1u);
      }
    }
    // Only the unknown status 77 closes the port, and under policy 2 no status is read that could
    // close it.
    EXPECT_EQ(ep::state().port_open, c.status != 77 || c.policy == 2);
    impressora_inicia();
    EXPECT_EQ(impressora_le_sensores(), c.sensors) << c.status << " policy " << c.policy;
  }
}

TEST_F(Epson, Drawer) {
  struct Case {
    const char* token;
    int answer;
    int open_bit;
    bool port_open;
  };
  // The drawer bit follows the answer, and the setting swaps 1 and 2. An answer of 0 is a failure:
  // the bit is set with or without inversion, and the port closes. The last token has one letter
  // too many and must not switch the inversion on.
  const Case cases[] = {
      {"", 1, 1, true},
      {"", 2, 0, true},
      {"FW_INVERTE_GAVETA", 1, 0, true},
      {"FW_INVERTE_GAVETA", 2, 1, true},
      {"", 0, 1, false},
      {"FW_INVERTE_GAVETA", 0, 1, false},
      {"FW_INVERTE_GAVETAS", 2, 0, true},
  };
  for (const auto& c : cases) {
    ep::reset();
    impressora_tratou_argumento(c.token);
    // With paper checks off only the drawer query uses the printer, so the sensor value varies in
    // that one bit and the port state comes from that query alone.
    impressora_tratou_argumento("FW_PAPEL=2");
    sim_.set_default("Le_Status_Gaveta", std::to_string(c.answer));
    EXPECT_EQ(impressora_le_sensores(), 0x7C | c.open_bit) << c.token << c.answer;
    EXPECT_EQ(ep::state().port_open, c.port_open);
  }
  impressora_abre_gaveta();
  EXPECT_EQ(calls("AcionaGaveta").size(), 1u);
}

// --- Bar codes ----------------------------------------------------------------------

TEST_F(Epson, LibraryBarCodes) {
  struct Case {
    const char* model;
    int type;
    std::string text;
    int answer;
    std::vector<std::string> sent;  // the calls after opening, in order
  };
  const std::string c31(31, '7');
  // The last number of the first call is the offset: 12 digits give 113 - 24 = 89, three
  // characters 107, and 31 characters of CODE128 give 54 - 31 = 23. Those 31 go out as tagged text
  // on the _TM-T20 and _TM-T81 but through the CODE128 function on the _TM-H6000IV.
  const Case cases[] = {
      {"_TM-T88V",
       2,
       "7890123456789",
       1,
       {"ConfiguraCodigoBarras(72, 0, 0, 0, 89)", "ImprimeCodigoBarrasEAN13(\"789012345678\")",
        "ConfiguraCodigoBarras(72, 0, 0, 0, 0)"}},
      {"_TM-T88V", 2, "78901234567", 0, {}},
      {"_TM-T88V", 1, "789A123", 1, {}},
      {"_TM-T88V", 9, "123", 0, {}},
      {"_TM-T20",
       4,
       c31,
       1,
       {"ConfiguraCodigoBarras(72, 0, 0, 0, 23)",
        "ImprimeTextoTag(\"<ce><code128c>" + c31 + "</code128c></ce>\")",
        "ConfiguraCodigoBarras(72, 0, 0, 0, 0)"}},
      {"_TM-T81",
       4,
       c31,
       1,
       {"ConfiguraCodigoBarras(72, 0, 0, 0, 23)",
        "ImprimeTextoTag(\"<ce><code128c>" + c31 + "</code128c></ce>\")",
        "ConfiguraCodigoBarras(72, 0, 0, 0, 0)"}},
      {"_TM-H6000IV",
       4,
       c31,
       1,
       {"ConfiguraCodigoBarras(72, 0, 0, 0, 23)", "ImprimeCodigoBarrasCODE128(\"" + c31 + "\")",
        "ConfiguraCodigoBarras(72, 0, 0, 0, 0)"}},
      {"_TM-T20X",
       4,
       "ABC",
       1,
       {"ConfiguraCodigoBarras(72, 1, 0, 0, 107)", "ImprimeCodigoBarrasCODE128(\"ABC\")",
        "ConfiguraCodigoBarras(72, 0, 0, 0, 0)"}},
      {"_TM-T88V",
       3,
       "ABCDEFGHIJ",
       1,
       {"ConfiguraCodigoBarras(72, 0, 0, 0, 93)", "ImprimeCodigoBarrasCODE39(\"ABCDEFGHIJ\")",
        "ConfiguraCodigoBarras(72, 0, 0, 0, 0)"}},
      {"_TM-T88V",
       6,
       "12345",
       1,
       {"ConfiguraCodigoBarras(72, 0, 0, 0, 103)", "ImprimeCodigoBarrasITF(\"12345\")",
        "ConfiguraCodigoBarras(72, 0, 0, 0, 0)"}},
  };
  for (const auto& c : cases) {
    ep::reset();
    as_model(c.model);
    EXPECT_EQ(impressora_imprime_barras(c.type, c.text.c_str()), c.answer) << c.model << c.text;
    std::vector<std::string> sent;
    // Keeps the bar code configuration and the printing calls in their order. ConfiguraTaxaSerial
    // begins with the same word but belongs to opening the port, so it is left out.
    for (const auto& l : sim_.journal())
      if (l.rfind("Configura", 0) == 0 ? l.rfind("ConfiguraTaxa", 0) != 0
                                       : l.rfind("Imprime", 0) == 0)
        sent.push_back(l);
    EXPECT_EQ(sent, c.sent) << c.model << " " << c.text;
  }
  EXPECT_EQ(impressora_imprime_barras(2, ""), 1);
}

TEST_F(Epson, BarCodeSettingsAndRefusals) {
  as_model("_TM-T88V");
  impressora_tratou_argumento("FW_TIPO_CODBAR=4");
  impressora_tratou_argumento("FW_ALTURA_CODBAR=100");
  impressora_tratou_argumento("FW_LARGURA_CODBAR=2");
  // Type 0 is replaced by the configured type 4. Two characters give the offset 113 - 4 = 109, and
  // height 100 and width 2 are in range, so they pass unchanged.
  EXPECT_EQ(impressora_imprime_barras(0, "AB"), 1);
  EXPECT_EQ(calls("ConfiguraCodigoBarras")[0], "ConfiguraCodigoBarras(100, 2, 0, 0, 109)");
  EXPECT_EQ(impressora_limite_barras(0), 44);
  EXPECT_EQ(impressora_limite_barras(1), 7);
  EXPECT_EQ(impressora_limite_barras(7), 22);
  // A refusal by the printing function and one by the configuration both end in 0, each scripted
  // for a single call.
  sim_.script("ImprimeCodigoBarrasCODE128", "0");
  EXPECT_EQ(impressora_imprime_barras(4, "AB"), 0);
  sim_.script("ConfiguraCodigoBarras", "0");
  EXPECT_EQ(impressora_imprime_barras(4, "AB"), 0);
  // Models outside codes 2, 4, 5 and 6 answer 22 whatever the type; for EAN-13 the table itself
  // would say 12. The same 22 comes back when the port cannot be opened.
  for (const char* m : {"_TM-H6000IV", "_TM-U220", "_ELGIN i9", "Perto Printer", "TM-T20"}) {
    ep::reset();
    as_model(m);
    EXPECT_EQ(impressora_limite_barras(2), 22) << m;
  }
  ep::reset();
  sim_.set_default("IniciaPorta", "0");
  EXPECT_EQ(impressora_limite_barras(2), 22);
  EXPECT_EQ(impressora_imprime_barras(2, "789012345678"), 0);
}

TEST_F(Epson, TextFallbackOnTheU220) {
  // Code 7 prints a bar code as ordinary lines between rulers, 40 columns wide. They pass through
  // the queue, so the paper shows them only after the cut.
  as_model("_TM-U220");
  EXPECT_EQ(impressora_imprime_barras(5, "A123B"), 1);
  impressora_avanca_corta(0);
  EXPECT_EQ(paper(),
            "\n------------ C\xF3"
            "digo de barras05 --------\nA123B\n" +
                std::string(40, '-') + "\n\n[corte]\n");
}

TEST_F(Epson, RawBarCodesOnThePertoPrinter) {
  struct Case {
    int type;
    const char* text;
    const char* settings;
    const char* hex;
  };
  // The settings can be traced in the bytes: the default height 48 is 30 in hex, the configured
  // 200 is C8, and the default width is 3. Width 7 and height 256 are out of range and fall back
  // to those defaults. An ITF text of odd length gets a leading zero, so "123" is sent as "0123".
  const Case cases[] = {
      {4, "12345", "", "1D 77 03 1D 68 30 1D 48 00 1D 66 01 1D 6B 49 05 7B 43 0C 22 32"},
      {4, "ABCD", "", "1D 77 03 1D 68 30 1D 48 00 1D 66 01 1D 6B 49 04 7B 43 0C 22"},
      {5, "A1B", "", "1D 77 03 1D 68 30 1D 48 00 1D 66 01 1D 6B 06 41 31 42 00"},
      {3, "AB", "", "1D 77 03 1D 68 30 1D 48 00 1D 66 01 1D 6B 04 41 42 00"},
      {2, "789012345678", "",
       "1D 77 03 1D 68 30 1D 48 00 1D 66 01 1D 6B 02 37 38 39 30 31 32 33 34 35 36 37 38 00"},
      {1, "1234567", "", "1D 77 03 1D 68 30 1D 48 00 1D 66 01 1D 6B 03 31 32 33 34 35 36 37 00"},
      {6, "123", "", "1D 77 03 1D 68 30 1D 48 00 1D 66 01 1D 6B 05 30 31 32 33 00"},
      {6, "1234", "FW_ALTURA_CODBAR=200",
       "1D 77 03 1D 68 C8 1D 48 00 1D 66 01 1D 6B 05 31 32 33 34 00"},
      {3, "AB", "FW_LARGURA_CODBAR=6", "1D 77 06 1D 68 30 1D 48 00 1D 66 01 1D 6B 04 41 42 00"},
      {3, "AB", "FW_LARGURA_CODBAR=7", "1D 77 03 1D 68 30 1D 48 00 1D 66 01 1D 6B 04 41 42 00"},
      {3, "AB", "FW_ALTURA_CODBAR=256", "1D 77 03 1D 68 30 1D 48 00 1D 66 01 1D 6B 04 41 42 00"},
  };
  for (const auto& c : cases) {
    ep::reset();
    ::remove(path("InterfaceEpsonNF.paper").c_str());
    as_model("Perto Printer");
    impressora_tratou_argumento(c.settings);
    EXPECT_EQ(impressora_imprime_barras(c.type, c.text), 1) << c.text;
    impressora_avanca_corta(0);
    // The raw command goes out at once and the blank line behind it waits in the queue until the
    // cut, which accounts for the empty line between the two.
    EXPECT_EQ(paper(), "[tx " + std::string(c.hex) + "]\n\n[corte]\n") << c.type << " " << c.text;
  }
  // Lengths outside the raw table's rows fail.
  ep::reset();
  as_model("Perto Printer");
  EXPECT_EQ(impressora_imprime_barras(4, "1"), 0);
  EXPECT_EQ(impressora_imprime_barras(3, std::string(29, 'A').c_str()), 0);
  // A refusal of the raw command itself also has to come back as 0.
  sim_.script("ComandoTX", "0");
  EXPECT_EQ(impressora_imprime_barras(3, "AB"), 0);
}

// --- QR codes, logo, SAT extract ---------------------------------------------------

TEST_F(Epson, QrCodeForms) {
  as_model("_TM-T88V");
  // The lengths 300 and 600 fall on either side of 576 and above 256, so together with "abc" all
  // three captioned forms are covered.
  const std::string d300(300, 'q');
  const std::string d600(600, 'Q');
  EXPECT_EQ(impressora_imprime_qrcode_texto(nullptr, nullptr), 0);
  EXPECT_EQ(impressora_imprime_qrcode("abc"), 1);
  EXPECT_EQ(impressora_imprime_qrcode_texto("abc", "shown"), 1);
  EXPECT_EQ(impressora_imprime_qrcode_texto(d300.c_str(), "t3"), 1);
  EXPECT_EQ(impressora_imprime_qrcode_texto(d600.c_str(), "t6"), 1);
  const auto sent = calls("ImprimeTextoTag");
  // Five texts for four printed codes: with 600 characters the caption cannot go inside the tag
  // and follows as a text of its own. The call with null data sends nothing.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], "ImprimeTextoTag(\"<ce><qrcode>abc</qrcode></ce>\")");
  EXPECT_EQ(sent[1],
            "ImprimeTextoTag(\"<qrcode>abc<texto_qrcode>\\x0A<c>shown</c>\\x0A</texto_qrcode>"
            "</qrcode>\")");
  EXPECT_EQ(sent[2], "ImprimeTextoTag(\"<qrcode>" + d300 +
                         "<correcao>L</correcao><lmodulo>2</lmodulo><texto_qrcode>\\x0A<c>t3</c>"
                         "\\x0A</texto_qrcode></qrcode>\")");
  EXPECT_EQ(sent[3], "ImprimeTextoTag(\"<ce><qrcode>" + d600 + "</qrcode></ce>\")");
  EXPECT_EQ(sent[4], "ImprimeTextoTag(\"<c>t6</c>\")");
  EXPECT_EQ(paper(), "[qrcode abc]\n[qrcode abc]\nshown\n[qrcode " + d300 + "]\nt3\n[qrcode " +
                         d600 + "]\nt6\n");
  // A refused code returns 0, while empty data returns 1 without asking the library.
  sim_.script("ImprimeTextoTag", "0");
  EXPECT_EQ(impressora_imprime_qrcode("abc"), 0);
  EXPECT_EQ(impressora_imprime_qrcode(""), 1);
}

TEST_F(Epson, QrCodeTextFallback) {
  as_model("_TM-U220");
  // Fifty characters are wrapped at the 40 columns of this model into lines of 40 and 10. The
  // caption does not appear in the text fallback.
  EXPECT_EQ(impressora_imprime_qrcode_texto(std::string(50, 'z').c_str(), "not printed"), 1);
  impressora_avanca_corta(0);
  EXPECT_EQ(paper(), "\n------------------ QR Code  ------------\n" + std::string(40, 'z') + "\n" +
                         std::string(10, 'z') + "\n" + std::string(40, '-') + "\n\n[corte]\n");
}

TEST_F(Epson, LogoAndSatExtract) {
  as_model("_TM-T88V");
  // Both files are still absent, so the logo answers 0 and the extract query 2. Empty files are
  // enough to change both answers, since only their existence is checked.
  EXPECT_EQ(impressora_imprime_logotipo(), 0);
  EXPECT_EQ(impressora_extrato_sat(9910, ""), 2);
  ASSERT_TRUE(write_file(path("VR4M_LOGO_C.BMP"), ""));
  ASSERT_TRUE(write_file(path("VR4M_EPSON_EXTRATOSAT.TXT"), ""));
  EXPECT_EQ(impressora_imprime_logotipo(), 1);
  // An empty text is a question about support and prints nothing, which the paper check further
  // down confirms. The neighbouring codes 9909 and 9914 stay unsupported even with the marker
  // present.
  for (int code : {9910, 9911, 9912, 9913}) EXPECT_EQ(impressora_extrato_sat(code, ""), 0);
  EXPECT_EQ(impressora_extrato_sat(9909, ""), 2);
  EXPECT_EQ(impressora_extrato_sat(9914, nullptr), 2);
  EXPECT_EQ(impressora_extrato_sat(9910, "X1"), 0);
  EXPECT_EQ(impressora_extrato_sat(9913, "X2"), 0);
  EXPECT_EQ(impressora_extrato_sat(9914, "X3"), 1);
  sim_.script("EPSON_SAT_Imprimir", "0");
  EXPECT_EQ(impressora_extrato_sat(9911, "X4"), 1);
  EXPECT_EQ(paper(), "[logo VR4M_LOGO_C.BMP]\n[extrato C X1]\n[extrato S X2]\n");
  ep::reset();
  // The files are still in place, so these refusals come from the model alone.
  as_model("_TM-U220");
  EXPECT_EQ(impressora_imprime_logotipo(), 0);
  EXPECT_EQ(impressora_extrato_sat(9910, ""), 2);
  EXPECT_EQ(impressora_extrato_sat(9910, "X"), 1);
}

// --- Slip documents ------------------------------------------------------------------

TEST_F(Epson, AuthenticationWarnings) {
  as_model("_TM-H6000IV");
  ASSERT_TRUE(write_file(path("InterfaceEpsonNF.xml"), ""));
  // The four answers cover both waits: the first "000" prompts for a document, "001" finds it in
  // place, the second "001" prompts for its removal, and the last "000" ends that wait.
  sim_.script("Le_Status_Slip", "1;out=000");
  sim_.script("Le_Status_Slip", "1;out=001");
  sim_.script("Le_Status_Slip", "1;out=001");
  sim_.script("Le_Status_Slip", "1;out=000");
  const int64_t start = now_ms();
  EXPECT_EQ(impressora_autentica("AUT 123"), 0);
  // Read in order, the warnings are the request for the document, its clearing, the message during
  // printing, its clearing, then the request for removal and its clearing.
  EXPECT_EQ(g_warnings,
            (Warnings{{1, ""}, {0, ""}, {3, "Autenticando doc"}, {0, ""}, {2, ""}, {0, ""}}));
  EXPECT_GE(now_ms() - start, 7000);
  EXPECT_EQ(calls("ImprimeAutenticacao"),
            std::vector<std::string>{"ImprimeAutenticacao(\"128\", \"12\", \"AUT 123\")"});
  EXPECT_EQ(paper(), "[slip autenticacao AUT 123]\n");
}

TEST_F(Epson, AuthenticationRefusals) {
  struct Case {
    const char* model;
    bool layout;
    const char* answer;
    Warnings shown;  // between the document and its removal
  };
  // All three refusals still return 0 to the core and differ only in what is shown. The answer -1
  // shows nothing extra, and a missing layout file keeps the library function from being called.
  const Case cases[] = {
      {"_TM-H6000IV", true, "-1", {}},
      {"_TM-H6000IV", true, "0", {{3, "ImpressoraFalhou"}, {0, ""}}},
      {"_TM-H6000IV", false, "1", {{3, "ArquivoNaoExiste"}, {0, ""}}},
  };
  for (const auto& c : cases) {
    ep::reset();
    ::remove(path("InterfaceEpsonNF.xml").c_str());
    as_model(c.model);
    if (c.layout) {
      ASSERT_TRUE(write_file(path("InterfaceEpsonNF.xml"), ""));
    }
    sim_.script("Le_Status_Slip", "1;out=001");
    sim_.script("ImprimeAutenticacao", c.answer);
    g_warnings.clear();
    EXPECT_EQ(impressora_autentica("T"), 0);
    Warnings expected{{0, ""}};
    expected.insert(expected.end(), c.shown.begin(), c.shown.end());
    expected.emplace_back(0, "");
    EXPECT_EQ(g_warnings, expected) << c.answer << c.layout;
    EXPECT_EQ(calls("ImprimeAutenticacao").size(), c.layout ? 1u : 0u);
  }
  ep::reset();
  // A model without the capability is turned away before the first slip poll, so nobody is asked
  // to insert a document.
  as_model("_TM-T88V");
  EXPECT_EQ(impressora_autentica("T"), 0);
  EXPECT_TRUE(calls("Le_Status_Slip").empty());
}

TEST_F(Epson, SlipWaitIsBounded) {
  as_model("_TM-H6000IV");
  ASSERT_TRUE(write_file(path("InterfaceEpsonNF.xml"), ""));
  // The document never arrives. The wait has to end after about 120 seconds with the prompt
  // cleared and nothing printed; the virtual clock makes this quick to run.
  sim_.set_default("Le_Status_Slip", "1;out=000");
  const int64_t start = now_ms();
  EXPECT_EQ(impressora_autentica("T"), 0);
  const int64_t waited = now_ms() - start;
  EXPECT_GE(waited, 120000);
  EXPECT_LT(waited, 125000);
  EXPECT_TRUE(calls("ImprimeAutenticacao").empty());
  ASSERT_FALSE(g_warnings.empty());
  EXPECT_EQ(g_warnings.front(), std::make_pair(1, std::string()));
  EXPECT_EQ(g_warnings.back(), std::make_pair(0, std::string()));
  EXPECT_GE(calls("Le_Status_Slip").size(), 100u);
  // A library that fails the poll: "ImpressoraFalhou" for 5 s.
  g_warnings.clear();
  // A poll that fails ends the wait at once, unlike a "000" that just means not yet.
  sim_.set_default("Le_Status_Slip", "0");
  EXPECT_EQ(impressora_autentica("T"), 0);
  EXPECT_EQ(g_warnings, (Warnings{{3, "ImpressoraFalhou"}, {0, ""}}));
}

TEST_F(Epson, ChequeRetriedWithBankOne) {
  as_model("_TM-H6000IV");
  ASSERT_TRUE(write_file(path("InterfaceEpsonNF.xml"), ""));
  sim_.script("Le_Status_Slip", "1;out=001");
  // Only the first attempt is refused. The second differs in the bank alone, "1" instead of "341",
  // and is the one that reaches the paper. The null sixth text arrives as an empty string in both.
  sim_.script("ImprimeCheque", "0");
  EXPECT_EQ(impressora_imprime_cheque("341", "100,00", "17/12/2026", "FULANO", "CIDADE", nullptr),
            0);
  EXPECT_EQ(calls("ImprimeCheque"),
            (std::vector<std::string>{
                "ImprimeCheque(\"341\", \"100,00\", \"17/12/2026\", \"FULANO\", \"CIDADE\", \"\")",
                "ImprimeCheque(\"1\", \"100,00\", \"17/12/2026\", \"FULANO\", \"CIDADE\", \"\")"}));
  EXPECT_EQ(paper(), "[slip cheque 1|100,00|17/12/2026|FULANO|CIDADE|]\n");
  EXPECT_NE(std::find(g_warnings.begin(), g_warnings.end(),
                      std::make_pair(3, std::string("ImprimindoCheque"))),
            g_warnings.end());
  // Without the layout file: shown for 5 s, nothing printed, still 0.
  ::remove(path("InterfaceEpsonNF.xml").c_str());
  sim_.run("clear");
  sim_.script("Le_Status_Slip", "1;out=001");
  const int64_t start = now_ms();
  EXPECT_EQ(impressora_imprime_cheque("1", "2", "3", "4", "5", "6"), 0);
  EXPECT_GE(now_ms() - start, 5000);
  EXPECT_TRUE(calls("ImprimeCheque").empty());
  // Without the capability nothing is asked.
  ep::reset();
  // The journal must be wholly empty: a model without cheque support is refused before any library
  // call.
  as_model("_TM-T88V");
  EXPECT_EQ(impressora_imprime_cheque("1", "2", "3", "4", "5", "6"), 0);
  EXPECT_TRUE(sim_.journal().empty());
}

TEST_F(Epson, ChequeAndCmc7Warnings) {
  as_model("_TM-H6000IV");
  ASSERT_TRUE(write_file(path("InterfaceEpsonNF.xml"), ""));
  sim_.script("Le_Status_Slip", "1;out=000");
  sim_.script("Le_Status_Slip", "1;out=001");
  sim_.script("Le_Status_Slip", "1;out=001");
  sim_.script("Le_Status_Slip", "1;out=000");
  EXPECT_EQ(impressora_imprime_cheque("1", "2", "3", "4", "5", "6"), 0);
  EXPECT_EQ(g_warnings,
            (Warnings{{1, ""}, {0, ""}, {3, "ImprimindoCheque"}, {0, ""}, {2, ""}, {0, ""}}));
  g_warnings.clear();
  // Here the document is already in place at the first poll, so no prompt appears and the warnings
  // begin with a clearing entry.
  sim_.script("Le_Status_Slip", "1;out=001");
  char out[256];
  EXPECT_EQ(impressora_le_cmc7(out), 0);
  EXPECT_EQ(g_warnings, (Warnings{{0, ""}, {3, "Lendo cod. CMC-7"}, {0, ""}, {0, ""}}));
}

TEST_F(Epson, Cmc7) {
  as_model("_TM-H6000IV");
  ASSERT_TRUE(write_file(path("InterfaceEpsonNF.xml"), ""));
  char out[256];
  struct Case {
    std::string answer;
    std::string read;
  };
  // The first case covers each translated symbol and the dropped space. Blanks alone and both
  // failure answers must give an empty string, and the long answer is cut at 255 characters, which
  // with the terminator fills out exactly.
  const Case cases[] = {
      {"1;out=<341 0001/=123^>", "<3410001:<123>>"},
      {"1;out=   ", ""},
      {"-1;out=<1>", ""},
      {"0;out=<1>", ""},
      // The stand-in writes 600 bytes; 255 are read back.
      {"1;out=" + std::string(600, '7'), std::string(255, '7')},
  };
  for (const auto& c : cases) {
    sim_.script("Le_Status_Slip", "1;out=001");
    sim_.script("LeMICR", c.answer);
    // Filling the buffer beforehand shows that failed reads also end in a terminated empty string
    // instead of leaving old contents.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(impressora_le_cmc7(out), 0);
    EXPECT_EQ(std::string(out), c.read);
  }
  ep::reset();
  as_model("_TM-U220");  // the flag is set but reading is refused
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(impressora_le_cmc7(out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(calls("LeMICR").empty());
}

// --- Binding ---------------------------------------------------------------------------

TEST_F(Epson, BindsThroughTheRegistryOnEveryCall) {
  as_model("_TM-T88V");
  for (int k = 0; k < 3; ++k) impressora_le_papel();
  EXPECT_EQ(calls("Le_Status(").size(), 3u);
}

// Each case runs in a process of its own, so the registry binds afresh.
TEST_F(Epson, MissingLibraryShowsAtTheFirstOperationThatNeedsIt) {
  // The variable has to be set before the first bind, because this is where the library is looked
  // up. Each operation then fails in its own way: opening with a binding code, a line with 41 for
  // want of a model, the paper query with 2, and the columns with their default.
  setenv("VORNPLAT_LIB_INTERFACEEPSONNF_DLL", path("missing.so").c_str(), 1);
  EXPECT_EQ(ep::open_printer(), 20903);
  EXPECT_EQ(impressora_imprime_linha("A", 0), 41);
  EXPECT_EQ(impressora_le_papel(), 2);
  EXPECT_EQ(impressora_colunas(), 56);
  unsetenv("VORNPLAT_LIB_INTERFACEEPSONNF_DLL");
  EXPECT_TRUE(sim_.journal().empty());
}

TEST_F(Epson, MissingFunctionFailsOnlyItsOperation) {
  vorn::sim::Control lean("libinterfaceepsonnf_nocheque.so");
  ASSERT_TRUE(lean.loaded());
  lean.reset();
  setenv("VORNPLAT_LIB_INTERFACEEPSONNF_DLL", "libinterfaceepsonnf_nocheque.so", 1);
  lean.set_default("LeModelo", "1;out=_TM-H6000IV");
  ASSERT_TRUE(write_file(path("InterfaceEpsonNF.xml"), ""));
  EXPECT_EQ(ep::open_printer(), 0);
  // Cheque support comes from the model table, so it is reported even though the function cannot
  // be bound. The cheque itself still returns 0, and line and cut work afterwards.
  EXPECT_EQ(impressora_tem_cheque(), 1);
  lean.script("Le_Status_Slip", "1;out=001");
  EXPECT_EQ(impressora_imprime_cheque("1", "2", "3", "4", "5", "6"), 0);
  EXPECT_EQ(impressora_imprime_linha("still printing", 0), 0);
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  unsetenv("VORNPLAT_LIB_INTERFACEEPSONNF_DLL");
  std::vector<std::string> names;
  for (const auto& l : lean.journal()) names.push_back(l.substr(0, l.find('(')));
  // One poll finds the document and one sees it removed, so the slip procedure runs to its end
  // although nothing was printed on it.
  EXPECT_EQ(std::count(names.begin(), names.end(), "Le_Status_Slip"), 2);
  EXPECT_EQ(std::count(names.begin(), names.end(), "ImprimeTextoTag"), 1);
  EXPECT_EQ(read_file(path("InterfaceEpsonNF.paper")), "still printing\n[corte]\n");
  EXPECT_TRUE(sim_.journal().empty());
}

}  // namespace
