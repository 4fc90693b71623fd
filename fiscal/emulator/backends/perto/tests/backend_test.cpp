// The Perto receipt operations, linked with the core, against the stand-in
// of PertoReceiptPrinter.dll on the virtual clock: the handle PTR_Open
// writes, the 1960-character queue, paper policies, bar and QR codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fpemu/backend_test.hpp"
#include "fpemu/backend.hpp"
#include "fpemu/front.hpp"
#include "perto.hpp"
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
namespace pt = fpemu::perto;

// Equal to 3 * 2^32 + 112, so a handle squeezed through 32 bits would show up in the journal as
// 112.
const std::string kH = "12884902000";
// What set_up sends before a queued text or a QR code; a bar code with nothing queued goes without
// it.
const Lines kSetUp = {"PTR_SetAlign(" + kH + ", 0)", "PTR_SetFont(" + kH + ", 1)"};

// The journal writes a newline as four characters, but the length argument counts it as one: KEPT
// and its newline give 5.
std::string buffer_call(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += c == '\n' ? std::string("\\x0A") : std::string(1, c);
  return "PTR_PrintBuffer(" + kH + ", \"" + escaped + "\", " + std::to_string(text.size()) + ")";
}

class Perto : public fpemu::testing::BackendTest {
 protected:
  Perto()
      : BackendTest({.library = "PertoReceiptPrinter.dll",
                     .paper = "PertoReceiptPrinter.paper",
                     .reset = pt::reset,
                     .unset_paper_env = true}) {}
  // Brings the back-end to an open, identified printer and then forgets the calls and warnings
  // this took, so that a test sees only its own. The tokens come first because the service is
  // chosen when the port opens.
  void ready(std::vector<const char*> tokens = {}) {
    for (const char* t : tokens) EXPECT_EQ(impressora_tratou_argumento(t), 1);
    impressora_inicia();
    // Asking for the columns identifies the model; opening the port alone does not.
    impressora_colunas();
    sim_.run("clear");
    g_warnings.clear();
  }
};

TEST_F(Perto, OpeningWritesTheHandle) {
  impressora_inicia();
  EXPECT_EQ(sim_.take(), (Lines{"PTR_Open(\"ServSerial\", out)", "PTR_Reset(" + kH + ")",
                                "PTR_SetTable(" + kH + ", 0)"}));
  EXPECT_EQ(pt::state().handle, intptr_t{12884902000});
  // Forgets the open port without a PTR_Close, so the next opening starts afresh and the USB
  // option takes effect.
  pt::reset();
  impressora_tratou_argumento("FW_PORTA_USB");
  // Refused, yet with a handle written: the back-end has to give 77 back through PTR_Close and
  // keep nothing of it.
  sim_.script("PTR_Open", "-40001;out=77");
  EXPECT_EQ(pt::open_printer(), 40);
  EXPECT_EQ(sim_.take(), (Lines{"PTR_Open(\"ServUSB\", out)", "PTR_Close(\"ServUSB\", 77)"}));
  EXPECT_EQ(pt::state().handle, 0);
  // Answered 0 without a handle: as failed, and nothing goes out with 0.
  sim_.script("PTR_Open", "0;out=");
  EXPECT_EQ(pt::open_printer(), 40);
  EXPECT_EQ(sim_.take(), (Lines{"PTR_Open(\"ServUSB\", out)", "PTR_Close(\"ServUSB\", 0)"}));
  EXPECT_EQ(impressora_imprime_qrcode("DATA"), 1) << "the next operation opens again";
  // The scripted answers are used up, so this opening gets the usual handle. 51 is the character
  // '3', the size for data of up to 256 bytes.
  EXPECT_EQ(calls("PTR_PrintQRCode"), Lines{"PTR_PrintQRCode(" + kH + ", \"DATA\", 51, 3)"});
}

// Repeats the back-end's table on purpose, so that a changed row fails here. The last two answers,
// 1 and -1, are not in the table and give 1177 with the port left open.
TEST_F(Perto, ResultTable) {
  struct Case {
    int answer;
    int code;
    bool close;
  };
  const Case cases[] = {
      {0, 0, false},       {-90005, 41, true},  {-90002, 41, true},  {-90001, 41, true},
      {-40002, 41, true},  {-40001, 41, true},  {-40012, 37, true},  {-50004, 34, false},
      {-50003, 15, false}, {-50001, 15, false}, {-50002, 2, false},  {-20006, 2, false},
      {-20002, 2, false},  {-20001, 2, false},  {-40005, 83, false}, {-20003, 83, false},
      {1, 1177, false},    {-1, 1177, false},
  };
  for (const auto& c : cases) {
    pt::reset();
    ready();
    // The queue is empty, so the cut makes no other mapped call and the scripted answer alone
    // decides the code.
    sim_.script("PTR_Eject", std::to_string(c.answer));
    const int64_t start = now_ms();
    EXPECT_EQ(impressora_avanca_corta(0), c.code) << c.answer;
    EXPECT_EQ(pt::state().port_open, !c.close) << c.answer;
    if (!c.close) {
      EXPECT_TRUE(calls("PTR_Close").empty()) << c.answer;
      EXPECT_TRUE(g_warnings.empty()) << c.answer;
      continue;
    }
    EXPECT_EQ(calls("PTR_Close"), Lines{"PTR_Close(\"ServSerial\", " + kH + ")"}) << c.answer;
    EXPECT_EQ(g_warnings, (Warnings{{3, "ImpressoraFalhou"}, {0, ""}})) << c.answer;
    // The failure message holds the virtual clock for its five seconds.
    EXPECT_GE(now_ms() - start, 5000);
    EXPECT_EQ(pt::state().handle, 0);
    // Reading the paper needs the port and so opens it again after the loss.
    EXPECT_EQ(impressora_le_papel(), 0);
    EXPECT_TRUE(pt::state().port_open) << "opened again";
    // Has to come before the check below: the new opening cleared the identification, and this
    // call restores it.
    EXPECT_EQ(impressora_colunas(), 57);
    EXPECT_TRUE(pt::state().identified) << "identified again";
  }
}

TEST_F(Perto, QueueGathersLinesAndGoesOutBeforeACut) {
  ready();
  EXPECT_EQ(impressora_colunas(), 57);
  const std::string text(70, 'p');
  EXPECT_EQ(impressora_imprime_linha(text.c_str(), 0), 0);
  EXPECT_EQ(impressora_imprime_linha("TOTAL", 1), 0);
  EXPECT_EQ(impressora_imprime_linha("  ", 0), 0);
  EXPECT_EQ(impressora_imprime_linha("A\xC7\xC3O\nrest", 0), 0);
  EXPECT_TRUE(sim_.journal().empty()) << "nothing sent yet";
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  // The 70 letters are cut at 57, each letter of the expanded TOTAL is followed by a blank, the
  // two spaces shrink to an empty line, and the last line loses its accents and what follows its
  // newline.
  const std::string queued = std::string(57, 'p') + "\nT O T A L \n\nACAO\n";
  EXPECT_EQ(sim_.take(), join(kSetUp, {buffer_call(queued), "PTR_Eject(" + kH + ")"}));
  EXPECT_EQ(paper(), std::string(57, 'p') + "\nT O T A L \n\nACAO\n[corte]\n");
  // A positive count only feeds: the two empty lines wait in the queue and the library is not
  // called.
  EXPECT_EQ(impressora_avanca_corta(2), 0);
  EXPECT_EQ(pt::state().queued, 2u) << "two empty lines queued, no cut";
  EXPECT_TRUE(sim_.journal().empty());
}

TEST_F(Perto, QueueIsSentWhenFullAndNeverPassesItsCapacity) {
  ready();
  const std::string line(57, 'q');
  // 33 lines of 58 characters make 1914; the 34th would pass 1959.
  for (int k = 0; k < 33; ++k) EXPECT_EQ(impressora_imprime_linha(line.c_str(), 0), 0);
  EXPECT_TRUE(calls("PTR_PrintBuffer").empty());
  EXPECT_EQ(impressora_imprime_linha(line.c_str(), 0), 0);
  ASSERT_EQ(calls("PTR_PrintBuffer").size(), 1u);
  EXPECT_NE(calls("PTR_PrintBuffer")[0].find(", 1914)"), std::string::npos);
  // The 34th line waits alone after the send: 57 characters and its newline.
  EXPECT_EQ(pt::state().queued, 58u);
  // A printer that refuses every send: the text is kept and the queue stays
  // within 1960 characters, whatever is appended.
  sim_.set_default("PTR_PrintBuffer", "-50002");
  sim_.run("clear");
  for (int k = 0; k < 100; ++k) {
    // Odd rounds print expanded, so lines of 56 and of 57 characters both press against the limit.
    EXPECT_EQ(impressora_imprime_linha(line.c_str(), k % 2), 0);
    EXPECT_LE(pt::state().queued, pt::kQueueCapacity);
  }
  EXPECT_EQ(pt::state().queued, pt::kQueueCapacity);
  // The length is the last argument of the call, hence the search from the end of the entry.
  for (const auto& l : calls("PTR_PrintBuffer"))
    EXPECT_LE(std::stoul(l.substr(l.rfind(", ") + 2)), pt::kQueueCapacity) << l.substr(0, 40);
  sim_.set_default("PTR_PrintBuffer", "0");
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  EXPECT_EQ(pt::state().queued, 0u);
}

// An expanded line counts with its blanks: one that would not fit whole
// sends the queue first instead of being cut at the capacity.
TEST_F(Perto, ExpandedLineNearTheEndIsNotCut) {
  ready();
  const std::string line(57, 'q');
  for (int k = 0; k < 33; ++k) impressora_imprime_linha(line.c_str(), 0);
  // The 40 letters are folded to 28 and take 56 characters with their blanks: 1914 + 56 + 2 is
  // above 1959, so the queue is sent. Counted as 28 they would seem to fit, and the line would
  // lose its end at 1960.
  EXPECT_EQ(impressora_imprime_linha(std::string(40, 'E').c_str(), 1), 0);
  const Lines sent = calls("PTR_PrintBuffer");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find(", 1914)"), std::string::npos);
  EXPECT_EQ(pt::state().queued, 57u);
}

TEST_F(Perto, RefusedSendKeepsTheTextForTheNext) {
  ready();
  impressora_imprime_linha("KEPT", 0);
  sim_.script("PTR_PrintBuffer", "-50002");
  // The bar code succeeds although the text before it was refused, since send_queue answers 0 for
  // such a refusal.
  EXPECT_EQ(impressora_imprime_barras(6, "12"), 1);
  EXPECT_EQ(pt::state().queued, 5u);
  impressora_imprime_linha("NEXT", 0);
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  // The second send carries the kept line and the new one together, in the order they were queued.
  EXPECT_EQ(calls("PTR_PrintBuffer"), (Lines{buffer_call("KEPT\n"), buffer_call("KEPT\nNEXT\n")}));
  // The refused text comes out after the bar code, although it was queued before it.
  EXPECT_EQ(paper(), "[barras ITF 12]\nKEPT\nNEXT\n[corte]\n");
  // A printer that never opens: lines are refused and nothing is sent.
  sim_.set_default("PTR_Open", "-40001");
  pt::reset();
  ready();
  EXPECT_EQ(impressora_imprime_linha("LINE", 0), 41);
  EXPECT_EQ(impressora_imprime_barras(6, "12"), 0);
  EXPECT_TRUE(calls("PTR_PrintBarcode").empty());
}

// In these cases the sensor byte differs from 0x7C only by bit 0x02, which is set when the paper
// read answers 1. The case with answer -20001 expects no warnings at all, since the display is
// cleared only after a good status.
TEST_F(Perto, PaperPolicies) {
  struct Case {
    const char* token;
    const char* status;
    int paper;
    uint8_t sensors;
    Warnings warnings;  // of the paper read
  };
  const Case cases[] = {
      {"FW_PAPEL=1", "0;out=4", 1, 0x7E, {{0, ""}}},
      {"FW_PAPEL=0", "0;out=4", 0, 0x7C, {{0, ""}, {3, "Pouco papel"}}},
      {"FW_PAPEL=0", "0;out=2", 1, 0x7E, {{0, ""}}},
      {"FW_PAPEL=0", "0;out=16", 1, 0x7E, {{0, ""}}},
      {"FW_PAPEL=0", "0;out=20", 1, 0x7E, {{0, ""}, {3, "Pouco papel"}}},
      {"FW_PAPEL=0", "0;out=0", 0, 0x7C, {{0, ""}}},
      {"FW_PAPEL=1", "0;out=16", 1, 0x7E, {{0, ""}}},
      {"FW_PAPEL=1", "0;out=1", 0, 0x7C, {{0, ""}}},
      {"FW_PAPEL=0", "-20001;out=2", 0, 0x7C, {}},
      {"FW_PAPEL=2", nullptr, 0, 0x7C, {}},
  };
  for (const auto& c : cases) {
    pt::reset();
    ready({c.token});
    // Set as the default because the status is read twice in a case, by the paper read and by the
    // sensors.
    if (c.status) sim_.set_default("PTR_GetDeviceStatus", c.status);
    EXPECT_EQ(impressora_le_papel(), c.paper) << c.token << " " << (c.status ? c.status : "");
    // Checked before the sensors are read, because that reads the paper again and could add
    // warnings.
    EXPECT_EQ(g_warnings, c.warnings) << c.token << " " << (c.status ? c.status : "");
    EXPECT_EQ(impressora_le_sensores(), c.sensors) << c.token;
    EXPECT_EQ(calls("PTR_GetDeviceStatus").size(), c.status ? 2u : 0u);
    sim_.set_default("PTR_GetDeviceStatus", "0;out=0");
  }
}

TEST_F(Perto, Barcodes) {
  struct Case {
    std::vector<const char*> tokens;
    int type;
    const char* text;
    int answer;
    const char* call;  // null: nothing sent
  };
  // Declared outside the table because the cases hold bare pointers into these strings.
  const std::string long_itf(22, '1');
  // The configured width is 5, but an ITF code of more than 20 digits is narrowed to 2.
  const std::string long_call = "\"" + std::string(22, '1') + "\", 64, 2, 49, 0";
  // The call column holds the arguments after the handle. Answer and call are independent: AB12
  // asked as type 3 turns into ITF and answers 1 with nothing sent, while an EAN-13 of 12 digits
  // answers 0.
  const Case cases[] = {
      {{}, 3, "12345", 1, "\"012345\", 64, 2, 49, 0"},
      {{}, 3, "AB12", 1, nullptr},
      {{}, 1, "1234", 1, "\"1234\", 64, 2, 49, 0"},
      {{}, 5, "123", 1, "\"0123\", 64, 2, 49, 0"},
      {{}, 2, "789123456789", 0, nullptr},
      {{"FW_LARGURA_CODBAR=2"}, 2, "7891234567895", 1, "\"7891234567895\", 64, 3, 48, 0"},
      {{"FW_LARGURA_CODBAR=5"}, 2, "7891234567895", 1, "\"7891234567895\", 64, 5, 48, 0"},
      {{"FW_LARGURA_CODBAR=5"}, 6, long_itf.c_str(), 1, long_call.c_str()},
      {{"FW_LARGURA_CODBAR=5"}, 6, "12", 1, "\"12\", 64, 5, 49, 0"},
      {{"FW_LARGURA_CODBAR=7", "FW_ALTURA_CODBAR=200"}, 6, "12", 1, "\"12\", 200, 2, 49, 0"},
      {{"FW_TIPO_CODBAR=4"}, 0, "Ab\xC7", 1, "\"{BAbC\", 64, 2, 6, 0"},
      {{"FW_TIPO_CODBAR=3"}, 0, "AB", 0, nullptr},
      {{}, 8, "12", 0, nullptr},
      {{}, 6, "", 1, nullptr},
  };
  for (const auto& c : cases) {
    pt::reset();
    ready(c.tokens);
    EXPECT_EQ(impressora_imprime_barras(c.type, c.text), c.answer) << c.text;
    if (!c.call) {
      EXPECT_TRUE(calls("PTR_PrintBarcode").empty()) << c.text;
      continue;
    }
    // No font call is expected: set_up belongs to sending the queue, which is empty here.
    EXPECT_EQ(sim_.journal(), (Lines{"PTR_SetAlign(" + kH + ", 1)",
                                     "PTR_PrintBarcode(" + kH + ", " + c.call + ")"}))
        << c.text;
  }
  sim_.script("PTR_PrintBarcode", "-50002");
  EXPECT_EQ(impressora_imprime_barras(6, "12"), 0);
  EXPECT_EQ(impressora_limite_barras(6), 22);
  // A queue waiting goes out first.
  sim_.run("clear");
  impressora_imprime_linha("BEFORE", 0);
  EXPECT_EQ(impressora_imprime_barras(6, "12"), 1);
  // The alignment is sent twice, first 0 for the queued text and then 1 for the bar code.
  EXPECT_EQ(sim_.journal(), join(kSetUp, {buffer_call("BEFORE\n"), "PTR_SetAlign(" + kH + ", 1)",
                                          "PTR_PrintBarcode(" + kH + ", \"12\", 64, 2, 49, 0)"}));
}

TEST_F(Perto, QrCodesPrintedRefusedAndClosed) {
  struct Case {
    std::size_t length;
    int size;
  };
  // 256 is the last length that gets size '3'; 300 and 1100 fall into the next two ranges.
  for (const Case c : {Case{100, '3'}, Case{256, '3'}, Case{300, '2'}, Case{1100, '1'}}) {
    pt::reset();
    ready();
    const std::string data(c.length, 'r');
    EXPECT_EQ(impressora_imprime_qrcode(data.c_str()), 1);
    EXPECT_EQ(sim_.journal(), join(kSetUp, {"PTR_SetAlign(" + kH + ", 1)",
                                            "PTR_PrintQRCode(" + kH + ", \"" + data + "\", " +
                                                std::to_string(c.size) + ", 3)"}));
  }
  sim_.script("PTR_PrintQRCode", "-50002");
  // The refused code is printed as text between two rulers, its 60 characters folded into 57 and
  // 3.
  EXPECT_EQ(impressora_imprime_qrcode(std::string(60, 'd').c_str()), 1);
  EXPECT_EQ(impressora_avanca_corta(0), 0);
  // The simulated paper keeps the codes of the loop above, because pt::reset clears only the
  // back-end's state.
  EXPECT_EQ(paper(),
            "[qrcode " + std::string(100, 'r') + "]\n[qrcode " + std::string(256, 'r') +
                "]\n[qrcode " + std::string(300, 'r') + "]\n[qrcode " + std::string(1100, 'r') +
                "]\n\n------------------ QR Code  ------------------\n" + std::string(57, 'd') +
                "\nddd\n"
                "----------------------------------------------\n\n[corte]\n");
  pt::reset();
  sim_.set_default("PTR_Open", "-40001");
  EXPECT_EQ(impressora_imprime_qrcode("DATA"), 0);
  EXPECT_EQ(impressora_imprime_qrcode_texto(nullptr, "t"), 15);
}

TEST_F(Perto, HandleAbove32BitsReachesEveryCall) {
  ready({"FW_TIPO_CODBAR=2"});
  impressora_imprime_linha("LINE", 0);
  impressora_imprime_barras(3, "12345");
  impressora_imprime_linha("LINE", 1);
  impressora_imprime_qrcode("DATA");
  impressora_le_sensores();
  impressora_avanca_corta(0);
  // The lost printer brings PTR_Close into the journal, so its handle is checked as well.
  sim_.script("PTR_Eject", "-40001");
  impressora_avanca_corta(0);
  const auto j = sim_.journal();
  // Guards the loop below, which would pass on an empty journal.
  EXPECT_GE(j.size(), 14u);
  for (const auto& l : j) {
    if (l.rfind("PTR_Open(", 0) == 0) continue;
    // PTR_Close takes the service name first and the handle second; in the other calls the handle
    // leads.
    const std::size_t at = l.rfind("PTR_Close(", 0) == 0 ? l.find(", ") + 2 : l.find('(') + 1;
    EXPECT_EQ(l.substr(at, kH.size()), kH) << l;
  }
}

TEST_F(Perto, FixedAnswersAndTheLineCommands) {
  ready();
  EXPECT_EQ(impressora_codigo(), 85);
  EXPECT_EQ(impressora_linhas_corte(), 0);
  EXPECT_EQ(impressora_tem_guilhotina(), 3);
  EXPECT_EQ(impressora_tem_cmc7(), 0);
  char name[20] = "x";
  impressora_le_modelo(name, sizeof name);
  EXPECT_STREQ(name, "FTP-639MCL354");
  impressora_prepara_autenticacao(0, 0, 0, 1);
  EXPECT_EQ(colunas_autenticacao, 57);
  EXPECT_EQ(impressora_imprime_logotipo(), 0);
  EXPECT_EQ(impressora_extrato_sat(9910, ""), 2);
  EXPECT_EQ(impressora_extrato_sat(9910, "x"), 1);
  impressora_abre_gaveta();
  // Neither the fixed answers nor the logo, extract and drawer requests reach the library.
  EXPECT_TRUE(sim_.journal().empty());
  const std::string data(70, 'w');
  fpemu::build.line_command('!', data.c_str());
  fpemu::build.line_command('"', data.c_str());
  std::string spaced;
  for (int k = 0; k < 28; ++k) spaced += "w ";
  // The first command keeps 57 of the 70 letters and the second 28 with their blanks, each with a
  // newline: 57 + 1 + 56 + 1 = 115.
  EXPECT_EQ(pt::state().queued, 57u + 1 + spaced.size() + 1);
  pt::reset();
  // Number 1 has no row in the model table, so the port opens but the printer stays unidentified,
  // and both lines and the cut answer 41.
  impressora_tratou_argumento("FW_MODELO_IMPRESSORA=1");
  impressora_inicia();
  EXPECT_EQ(impressora_colunas(), 57);
  EXPECT_EQ(impressora_linhas_corte(), 1);
  impressora_prepara_autenticacao(0, 0, 0, 0);
  EXPECT_EQ(colunas_autenticacao, 48);
  EXPECT_EQ(impressora_imprime_linha("X", 0), 41);
  EXPECT_EQ(impressora_avanca_corta(0), 41);
  EXPECT_TRUE(calls("PTR_Eject").empty());
}

}  // namespace
