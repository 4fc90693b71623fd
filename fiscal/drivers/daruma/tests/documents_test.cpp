// Text lines, management reports, the X readings that open one, and the
// constant answers, against the simulator's report model and its roll.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "vorn/persistmem.h"
#include "vorn/sim/dev/clock.hpp"

namespace drdocs {

using namespace drtest;
namespace vt = vorn::plat::testing;

class Documents : public DriverCase {
 protected:
  // The expected strings count on 48 columns: a full line takes 1 control byte, 48 characters and
  // 1 line feed, 50 bytes in all.
  void SetUp() override {
    DriverCase::SetUp();
    fpdr::cfg().modelo = 1;
    fpdr::cfg().colunas = 48;
    fpdr::cfg().tipo_relger = 1;
  }
  // Leaves out the register reads and the GS6 polls, so an expected list names only the commands a
  // test is about. Tests that care about the polls walk frames() themselves.
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& f : frames())
      if (f.label.rfind("R200", 0) != 0 && f.label != "GS6") out.push_back(f.label);
    return out;
  }
  // Reads the field as a C string, up to its first zero byte. Zeroing the field is therefore
  // enough to make it empty.
  std::string pending() const { return fpdr::block().pendentes; }
  void idle_printer() {
    printer.set_register(56, "0");
    printer.set_register(57, "0");
  }
  // Adds one for each frame whose whole label matches. Unlike labels() it drops nothing, so other
  // commands in the journal do not disturb the count.
  int count_of(const std::string& label) const {
    int n = 0;
    for (const auto& f : frames()) n += f.label == label;
    return n;
  }
  // Clears the journal after opening, so the opening frame does not show up in later expectations.
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void report_open() {
    ASSERT_EQ(ECFIF_c85_abrir_relatorio(1), 0);
    printer.clear_journal();
  }
};

// The single 0xFF byte that closes a text field in the expected frame arguments.
const std::string kDocFF(1, '\xff');

TEST_F(Documents, TextLinesOnFortyEightColumns) {
  struct Case {
    const char* text;
    bool expanded;
    std::string pending;
  };
  // A null text gives an empty line, and the expanded form differs only in its leading byte, 0x0E
  // in place of 0x14. The last literal is split after "\x14" because the C, A, F and e that follow
  // are hexadecimal digits and would be read into the escape.
  const Case cases[] = {
      {"LINHA", false, "\x14LINHA\n"},
      {nullptr, false, "\x14\n"},
      {"GRANDE", true, "\x0eGRANDE\n"},
      // Folded, 0xFF included: no host byte ends the field.
      {"CAF\xe9 \xff", false,
       "\x14"
       "CAFe y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pending);
    // Printed lines are appended to what is pending, so the field is emptied to let each case see
    // its own line alone.
    std::memset(fpdr::block().pendentes, 0, sizeof fpdr::block().pendentes);
    ASSERT_EQ(c.expanded ? ECFIF_imprime_expandido(c.text) : ECFIF_imprime_linha(c.text), 0);
    EXPECT_EQ(pending(), c.pending);
  }
  std::memset(fpdr::block().pendentes, 0, sizeof fpdr::block().pendentes);
  // 60 characters keep 48.
  ASSERT_EQ(ECFIF_imprime_linha(std::string(60, 'x').c_str()), 0);
  EXPECT_EQ(pending(), "\x14" + std::string(48, 'x') + "\n");
  EXPECT_TRUE(frames().empty());
  // With no column width configured the line is refused with 2 and not queued at some default
  // width.
  fpdr::cfg().colunas = 0;
  EXPECT_EQ(ECFIF_imprime_linha("X"), 2);
}

// Lines pile up in the block and are sent only when the next one would not fit. At 50 bytes a
// line, nine make 450 and a tenth would make 500, past 479, so the nine leave and the tenth stays
// pending.
TEST_F(Documents, TheLinesGoInOneFrameBeforeTheyPassTheField) {
  report_open();
  const std::string full(48, 'L');
  for (int i = 0; i < 9; ++i) ASSERT_EQ(ECFIF_imprime_linha(full.c_str()), 0);
  EXPECT_TRUE(labels().empty());
  // The tenth would pass 479: the nine go first, in one 'F' 231.
  ASSERT_EQ(ECFIF_imprime_linha(full.c_str()), 0);
  ASSERT_EQ(labels(), std::vector<std::string>{"F231"});
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "\x14" + full + "\n";
  EXPECT_EQ(frames().back().args, nine + kDocFF);
  EXPECT_EQ(pending(), "\x14" + full + "\n");
  // 300 empty lines: every frame and the field within 480 characters.
  printer.clear_journal();
  // An empty line is 2 bytes, so 300 of them make 600, and 650 with the full line already pending.
  // That is more than one field and less than two, hence exactly one frame.
  ASSERT_EQ(ECFIF_espaceja(300), 0);
  std::size_t sent = 0;
  for (const auto& f : frames()) {
    if (f.label != "F231") continue;
    EXPECT_LE(f.args.size(), 481u);
    // The last byte of the arguments is the closing 0xFF, which is not part of the lines, so it is
    // taken off the sum.
    sent += f.args.size() - 1;
  }
  EXPECT_LE(pending().size(), 480u);
  EXPECT_EQ(labels(), std::vector<std::string>{"F231"});
  // Nothing lost: the full line and 300 empty ones, sent or pending.
  EXPECT_EQ(sent + pending().size(), 50u + 300u * 2);
}

// Register 56 decides which command carries the lines: '3' sends them by 'F' 213, '4' by 'F' 231.
// With '2' the call gives 24, sends nothing and keeps the lines for a later attempt.
TEST_F(Documents, TheSendByRegister056) {
  struct Case {
    const char* r56;
    int result;
    const char* label;
  };
  for (const Case& c : {Case{"3", 0, "F213"}, Case{"4", 0, "F231"}, Case{"2", 24, nullptr}}) {
    SCOPED_TRACE(c.r56);
    printer.set_register(56, c.r56);
    std::memset(fpdr::block().pendentes, 0, sizeof fpdr::block().pendentes);
    ASSERT_EQ(ECFIF_imprime_linha("UMA"), 0);
    printer.clear_journal();
    EXPECT_EQ(fpdr::dispara_impressao_linhas(), c.result);
    if (c.label) {
      EXPECT_EQ(labels(), std::vector<std::string>{c.label});
      EXPECT_EQ(frames().back().args, "\x14UMA\n" + kDocFF);
      EXPECT_EQ(pending(), "");
    } else {
      EXPECT_TRUE(labels().empty());
      EXPECT_EQ(pending(), "\x14UMA\n");
    }
  }
  // No work area: 44, the lines kept.
  printer.set_register(56, "4");
  {
    // The braces end the forced failure before the next send, which needs its work area and must
    // still find the line pending.
    vt::FailAllocation fail(1);
    EXPECT_EQ(fpdr::dispara_impressao_linhas(), 44);
  }
  EXPECT_EQ(pending(), "\x14UMA\n");
  // A host hook that comes back in while the lines go starts no frame.
  static int inner = -1;
  inner = -1;
  *ECFIF_aponta_pfunc_envelope() = [](int fase, int*) {
    // The test on -1 lets the hook call back in once only. The nested call must return 0 at once,
    // and the single 'F' 231 checked below shows that it sent nothing.
    if (fase == ECFIF_ENVELOPE_INICIA && inner == -1) inner = fpdr::dispara_impressao_linhas();
  };
  printer.clear_journal();
  EXPECT_EQ(fpdr::dispara_impressao_linhas(), 0);
  *ECFIF_aponta_pfunc_envelope() = nullptr;
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(labels(), std::vector<std::string>{"F231"});
  // Nothing pending: nothing sent.
  printer.clear_journal();
  EXPECT_EQ(fpdr::dispara_impressao_linhas(), 0);
  EXPECT_TRUE(frames().empty());
}

// Inside a report, a count above zero only queues empty lines, while 0 adds eight, sends
// everything and cuts the paper if there is a cutter. Each case closes its report at the end so
// that the next one can open its own.
TEST_F(Documents, SpacingByStateAndTheCut) {
  // Outside a linked document or a report: nothing.
  EXPECT_EQ(ECFIF_espaceja(3), 0);
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(pending(), "");
  struct Case {
    int model;
    int cutter;
    std::vector<std::string> sent;
    const char* cut_args;
  };
  const Case cases[] = {
      {1, 1, {"F231", "N202"}, ""},   // FS600: no argument
      {2, 1, {"F231", "N202"}, ""},   // FS2100T
      {5, 1, {"F231", "N202"}, "1"},  // MACH 1
      {5, 0, {"F231"}, nullptr},      // no cutter
  };
  for (const Case& c : cases) {
    // Model and cutter make one number for the trace: 51 is model 5 with a cutter, 50 the same
    // model without.
    SCOPED_TRACE(c.model * 10 + c.cutter);
    idle_printer();
    report_open();
    fpdr::cfg().modelo = static_cast<uint8_t>(c.model);
    fpdr::cfg().guilhotina = c.cutter;
    // Three lines in a report: added, nothing sent.
    ASSERT_EQ(ECFIF_espaceja(3), 0);
    EXPECT_EQ(pending(), "\x14\n\x14\n\x14\n");
    EXPECT_TRUE(labels().empty());
    // 0: eight more, sent, then the cut.
    ASSERT_EQ(ECFIF_espaceja(0), 0);
    EXPECT_EQ(labels(), c.sent);
    // Counting back by the length of the expected list lands on the 'F' 231 frame, before the cut
    // if there is one. It holds 3 + 8 = 11 empty lines of 2 bytes and the closing 0xFF, 23 bytes.
    EXPECT_EQ(frames().at(frames().size() - c.sent.size()).args.size(), 11u * 2 + 1);
    if (c.cut_args) {
      EXPECT_EQ(frames().back().args, c.cut_args);
    }
    EXPECT_EQ(pending(), "");
    ASSERT_EQ(ECFIF_fim_relat(), 0);
  }
}

// The index comes from VRELATG.TMP when the file exists, otherwise from the cell, which is 1 here
// and goes out as "01". The forced printer codes reach the caller as driver results: 21 as 2, 17
// as 1 and 60 as 16.
TEST_F(Documents, OpeningAReport) {
  struct Case {
    const char* file;  // VRELATG.TMP, none when null
    int forced;        // the printer's code for the first 'F' 230
    int result;
    std::vector<std::string> sent;  // the 'F' 230 arguments
  };
  const Case cases[] = {
      {"07\n", 0, 0, {"07"}},
      // Refused with 2: the cell's index instead.
      {"07\n", 21, 0, {"07", "01"}},
      {nullptr, 0, 0, {"01"}},
      // 1 and 16 count as opened.
      {nullptr, 17, 0, {"01"}},
      {nullptr, 60, 0, {"01"}},
      // A 2 for the cell's own index is returned.
      {nullptr, 21, 2, {"01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file ? c.file : "-") + std::to_string(c.forced));
    idle_printer();
    ::unlink("VRELATG.TMP");
    if (c.file) {
      ASSERT_TRUE(vorn::testing::write_file(path("VRELATG.TMP"), c.file));
    }
    printer.clear_journal();
    // The code is spent on the first 'F' 230. In the second case "07" is refused and the retry
    // with "01" goes through, which is why two arguments are expected and the result is 0.
    if (c.forced) printer.force_code(c.forced);
    EXPECT_EQ(ECFIF_abre_relatorio(), c.result);
    std::vector<std::string> sent;
    // Keeps every 'F' 230 in order, so that a retry appears as a second entry.
    for (const auto& f : frames())
      if (f.label == "F230") sent.push_back(f.args);
    EXPECT_EQ(sent, c.sent);
  }
  ::unlink("VRELATG.TMP");
  // The index's last two digits; below 0, 2 with nothing sent.
  idle_printer();
  printer.clear_journal();
  ASSERT_EQ(ECFIF_c85_abrir_relatorio(123), 0);
  EXPECT_EQ(frames().back().args, "23");
  idle_printer();
  printer.clear_journal();
  EXPECT_EQ(ECFIF_c85_abrir_relatorio(-1), 2);
  EXPECT_TRUE(frames().empty());
  // With a non-fiscal receipt open (056 '2') it is closed first, and its
  // failure is returned.
  int kind = 5;
  // The kind is kept as raw bytes in the block, so it is copied in and not assigned. It has to be
  // above 2: a receipt of kind 2 or less closes without any frame, and 'F' 226 would not appear.
  std::memcpy(fpdr::block().tipo_cnf, &kind, 4);
  printer.set_register(56, "2");
  printer.clear_journal();
  ASSERT_EQ(ECFIF_c85_abrir_relatorio(2), 0);
  EXPECT_EQ(labels(), (std::vector<std::string>{"F226", "F230"}));
  // Still open after the refusal (057 '5'): the failure is returned.
  printer.set_register(56, "2");
  printer.set_register(57, "5");
  // The refusal falls on the closing of the receipt, the first command sent. Since register 57
  // still shows it open, its 2 is returned and the report is not attempted.
  printer.force_code(21);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_c85_abrir_relatorio(2), 2);
  EXPECT_EQ(count_of("F230"), 0);
  // The opening of the day fails: operation 3, no report.
  idle_printer();
  *ECFIF_aponta_inicio_dia_com_lx() = 1;
  // Code 60 is spent on the opening of the day, so 16 comes back before any 'F' 230. Operation 3
  // stays remembered, and ECFIF_repete below sends the report and sets the memory back to 0.
  printer.force_code(60);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_abre_com_relat(), 16);
  EXPECT_EQ(fpdr::st().remembered, 3);
  EXPECT_EQ(count_of("F230"), 0);
  *ECFIF_aponta_inicio_dia_com_lx() = 0;
  printer.clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(count_of("F230"), 1);
  EXPECT_EQ(fpdr::st().remembered, 0);
}

// The X reading is 'F' 235, with "0" for the printed one and "1" for the one read over the serial
// line. The report that follows is optional: its refusal is swallowed, whereas a failure of the
// reading itself is returned and stops the sequence.
TEST_F(Documents, XReadingsAndTheirReport) {
  ASSERT_EQ(ECFIF_leitura_x_com_relat(), 0);
  EXPECT_EQ(labels(), (std::vector<std::string>{"F235", "F230"}));
  EXPECT_EQ(frames()[0].args, "0");
  // A refused report still gives 0; a failed X opens nothing.
  idle_printer();
  printer.clear_journal();
  printer.queue_fault(dev::fault(dev::FaultKind::kSilence), 1);
  {
    // The silent printer is waited for under the virtual clock, which is limited to this block.
    vt::VirtualClock clock;
    EXPECT_EQ(ECFIF_leitura_x_com_relat(), 37);
  }
  EXPECT_EQ(count_of("F230"), 0);
  idle_printer();
  printer.set_register(56, "4");  // a report already open: 230 refused
  printer.clear_journal();
  EXPECT_EQ(ECFIF_leitura_x_com_relat(), 0);
  EXPECT_EQ(count_of("F230"), 1);
  for (auto fn : {ECFIF_leit_x_troca1, ECFIF_leit_x_troca2}) {
    printer.clear_journal();
    ASSERT_EQ(fn(), 0);
    EXPECT_EQ(labels(), std::vector<std::string>{"F235"});
    EXPECT_EQ(frames()[0].args, "0");
  }
  printer.set_reading_lines({"LEITURA X", "GT 0,00"});
  ASSERT_EQ(FPDARUMA_leitura_x_pela_serial(), 0);
  EXPECT_EQ(frames().back().args, "1");
  // The lines the printer returns are written to ARQ_LX.TXT, each ended by CR LF.
  EXPECT_EQ(vorn::testing::read_file(path("ARQ_LX.TXT")), "LEITURA X\r\nGT 0,00\r\n");
}

TEST_F(Documents, ConstantAnswers) {
  struct Case {
    int (*fn)();
    int result;
    // A null here means that only the returned value is checked.
    const char* log;
  };
  LogRecorder::install(0x02);
  const Case cases[] = {
      {ECFIF_pode_ler_rz, 1, "pode_ler_rz()"},
      {ECFIF_pode_ler_dados_antes_da_rz, 1, "pode_ler_dados_antes_da_rz()"},
      {ECFIF_inicio_nao_icms, 15, "inicio_nao_icms()"},
      {ECFIF_espera_terminar_reducao, 0, "espera_terminar_reducao()"},
      {ECFIF_final_nao_icms, 15, nullptr},
      {ECFIF_sensores_ok, 0, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.fn(), c.result);
    if (c.log) {
      EXPECT_TRUE(LogRecorder::has(c.log)) << c.log;
    }
  }
  EXPECT_EQ(ECFIF_linha_marcacao(3), 0);
  EXPECT_TRUE(frames().empty());
}

// The receipt is followed from opening to closing, with kind 2, which stays off the wire, and kind
// 5, which uses it. The later parts set the registers by hand to put the printer back into an open
// receipt before each refused closing.
TEST_F(Documents, TheNonFiscalReceipt) {
  // Kind 2 or less: nothing sent, the document open.
  EXPECT_EQ(ECFIF_inicia_cnf(2), 0);
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(fpdr::doc_state(), 1);
  EXPECT_EQ(ECFIF_fim_cnf(), 0);
  EXPECT_TRUE(frames().empty());
  // Kind 5: 'F' 219 with the stored consumer lines, cleared with the queue.
  ASSERT_EQ(ECFIF_identifica_consumidor(1, "12345678901"), 0);
  // A count left over from earlier payments, there to show that opening the receipt empties the
  // queue.
  fpdr::block().vinculados = 3;
  ASSERT_EQ(ECFIF_inicia_cnf(5), 0);
  EXPECT_EQ(frames().back().label, "F219");
  // The first consumer line is padded from 11 to 20 characters. The two lines that were not given
  // are sent as bare 0xFF bytes.
  EXPECT_EQ(frames().back().args, "12345678901" + std::string(9, ' ') + kDocFF + kDocFF + kDocFF);
  EXPECT_EQ(fpdr::block().consumidor1[0], 0);
  EXPECT_EQ(fpdr::linked_count(), 0);
  struct Case {
    int totalizer;
    const char* value;
    int result;
    const char* label;  // null: nothing sent
    std::string args;
  };
  // Totalizers 1 and 2 have commands of their own; 7 goes by 'F' 220 with its number in two
  // digits. Values are brought to 11 digits after leading zeros are dropped: the 15 characters of
  // "000000000001234" fit as "00000001234", but "123456789012" has 12 significant digits and is
  // refused with 2. A value of zero succeeds without a frame.
  const Case cases[] = {
      {1, "1250", 0, "F227", "00000001250" + kDocFF},
      {2, "000000000001234", 0, "F236", "00000001234" + kDocFF},
      {7, "990", 0, "F220", "07000000009901" + std::string(11, '0')},
      {0, "1", 2, nullptr, ""},
      {21, "1", 2, nullptr, ""},
      {5, "0000", 0, nullptr, ""},
      {5, "123456789012", 2, nullptr, ""},
      {5, nullptr, 2, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.totalizer);
    printer.clear_journal();
    EXPECT_EQ(ECFIF_registra_em_cnf(c.totalizer, c.value), c.result);
    if (c.label) {
      ASSERT_EQ(labels(), std::vector<std::string>{c.label});
      EXPECT_EQ(frames().back().args, c.args);
    } else {
      EXPECT_TRUE(frames().empty());
    }
  }
  // The closing with the publicity lines, which are cleared.
  ASSERT_EQ(ECFIF_publicit(0, "VOLTE SEMPRE"), 0);
  printer.clear_journal();
  ASSERT_EQ(ECFIF_fim_cnf(), 0);
  EXPECT_EQ(labels(), std::vector<std::string>{"F226"});
  EXPECT_EQ(frames().back().args, "VOLTE SEMPRE\n" + kDocFF);
  for (const auto& line : fpdr::block().publicidade) EXPECT_EQ(line[0], 0);
  EXPECT_EQ(fpdr::doc_state(), 0);
  // 226 refused with 1: 229.
  printer.set_register(56, "2");
  // Code 17 arrives as result 1, the only refusal here that makes the closing try 'F' 229.
  printer.force_code(17);
  printer.clear_journal();
  ASSERT_EQ(ECFIF_fim_cnf(), 0);
  EXPECT_EQ(labels(), (std::vector<std::string>{"F226", "F229"}));
  // Refused with the printer idle: done.
  printer.force_code(21);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_fim_cnf(), 0);
  EXPECT_TRUE(LogRecorder::has("fim_cnf()=2, tratado como OK."));
  // Refused with the receipt still open: returned, and repeated.
  printer.set_register(56, "2");
  printer.set_register(57, "5");
  // This is the same refusal as the one just accepted, but register 57 now says the receipt is
  // open. So 2 is returned and operation 4 is remembered for ECFIF_repete.
  printer.force_code(21);
  EXPECT_EQ(ECFIF_fim_cnf(), 2);
  EXPECT_EQ(fpdr::st().remembered, 4);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(labels(), std::vector<std::string>{"F226"});
}

// Payments made in a sale are queued in the block, and ECFIF_cnf_vinculado takes them from the end
// of the queue. The order of the steps matters: each part relies on the count the previous one
// left.
TEST_F(Documents, LinkedDocumentsForTheQueuedPayments) {
  fpdr::cfg().limite_vinculo = 3;
  // A receipt paid with two card forms.
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  ASSERT_EQ(FPDARUMA_registra_item("1", "ARROZ", "1000", "KG", "3000", "1"), 0);
  ASSERT_EQ(ECFIF_forma_de_pagamento(3, "1000", nullptr, nullptr), 0);
  ASSERT_EQ(ECFIF_forma_de_pagamento(4, "2000", nullptr, nullptr), 0);
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  ASSERT_EQ(fpdr::linked_count(), 2);
  // The newest first: form 4.
  ASSERT_EQ(ECFIF_identifica_consumidor(2, "FULANO"), 0);
  printer.clear_journal();
  ASSERT_EQ(ECFIF_cnf_vinculado(), 0);
  EXPECT_EQ(labels(), std::vector<std::string>{"F212"});
  // The digits are form 04, then 01, receipt 000002 and the value in 12 digits, 000000002000. The
  // three consumer lines follow, the second padded from 6 to 30 characters and the others empty.
  EXPECT_EQ(frames().back().args,
            "0401000002000000002000" + kDocFF + "FULANO" + std::string(24, ' ') + kDocFF + kDocFF);
  EXPECT_EQ(fpdr::linked_count(), 1);
  EXPECT_EQ(fpdr::block().consumidor2[0], 0);
  // Its lines in 'F' 213, then 214.
  ASSERT_EQ(ECFIF_imprime_linha("PARCELA 1/1"), 0);
  printer.clear_journal();
  ASSERT_EQ(ECFIF_fim_cnf_vinc(), 0);
  EXPECT_EQ(labels(), (std::vector<std::string>{"F213", "F214"}));
  // The reprint and the second copy.
  for (auto fn : {FPDARUMA_cnfcd_reimpressao, ECFIF_copia_de_cnf_vinculado}) {
    printer.clear_journal();
    ASSERT_EQ(fn(), 0);
    EXPECT_EQ(labels(), std::vector<std::string>{"F217"});
  }
  printer.clear_journal();
  ASSERT_EQ(FPDARUMA_cnfcd_segunda_via(), 0);
  EXPECT_EQ(labels(), std::vector<std::string>{"F216"});
  // 11 keeps the record and is returned; a payment the printer cannot link
  // (1) is dropped and the next tried, and an empty queue gives 1.
  printer.force_code(72);
  EXPECT_EQ(ECFIF_cnf_vinculado(), 11);
  EXPECT_EQ(fpdr::linked_count(), 1);
  // A record is placed by hand behind the one for form 3, which is still queued. Being the newest,
  // it is tried first and dropped when the printer refuses it; form 3 then succeeds, which gives
  // the two 'F' 212 frames and an empty queue.
  fpdr::LinkedRecord& extra = fpdr::block().fila[1];
  const int32_t form = 5;
  // The form is held as raw bytes in the record, hence the copy of four bytes.
  std::memcpy(extra.forma, &form, 4);
  std::strcpy(extra.coo, "000999");
  std::strcpy(extra.valor, "000000000500");
  fpdr::block().vinculados = 2;
  printer.clear_journal();
  ASSERT_EQ(ECFIF_cnf_vinculado(), 0);
  EXPECT_EQ(labels(), (std::vector<std::string>{"F212", "F212"}));
  EXPECT_EQ(fpdr::linked_count(), 0);
  ASSERT_EQ(ECFIF_fim_cnf_vinc(), 0);
  EXPECT_EQ(ECFIF_cnf_vinculado(), 1);
  // A refused 213 is taken as sent and its lines dropped; a refused 214
  // with the document still open is remembered.
  printer.set_register(56, "3");
  ASSERT_EQ(ECFIF_imprime_linha("X"), 0);
  // Two refusals are queued, one for the 'F' 213 that carries the line and one for the 'F' 214
  // that closes. Register 56 stays at '3', so the document still counts as open although register
  // 57 is '0'.
  printer.force_code(21, 2);
  printer.set_register(57, "0");
  EXPECT_EQ(ECFIF_fim_cnf_vinc(), 2);
  EXPECT_EQ(pending(), "");
  EXPECT_TRUE(LogRecorder::has("dispara_impressao_linhas()=2, tratado como OK."));
  EXPECT_EQ(fpdr::st().remembered, 2);
  // Bad arguments of the direct call: nothing sent.
  printer.clear_journal();
  // Each call breaks one rule: a receipt number of 7 digits where 6 fit, a value of 13 digits
  // where 12 fit, form 21, and a second argument of 0.
  EXPECT_EQ(FPDARUMA_cnfcd_abertura(3, 1, "1234567", "100", nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(FPDARUMA_cnfcd_abertura(3, 1, "1", "1234567890123", nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(FPDARUMA_cnfcd_abertura(21, 1, "1", "100", nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(FPDARUMA_cnfcd_abertura(3, 0, "1", "100", nullptr, nullptr, nullptr), 2);
  EXPECT_TRUE(frames().empty());
}

// The number written to DRMCOOIN.TXT is register 26 plus 2, and it wraps from 999999 to 1: 123
// gives 125, 999998 + 2 = 1000000 gives 1, and 999999 + 2 = 1000001 gives 2. A reduction that
// succeeds also empties the linked queue and leaves the day not opened.
TEST_F(Documents, TheZReduction) {
  struct Case {
    const char* r26;
    const char* cooin;
  };
  for (const Case& c : {Case{"000123", "125"}, Case{"999998", "1"}, Case{"999999", "2"}}) {
    SCOPED_TRACE(c.r26);
    idle_printer();
    printer.set_register(26, c.r26);
    printer.set_clock("31122024235959");
    fpdr::block().vinculados = 2;
    fpdr::set_day_state(2);
    printer.clear_journal();
    // The waits of the reduction run on virtual time, and mono_ms() is read under the same clock,
    // so the 16 seconds can be checked.
    vt::VirtualClock clock;
    const int64_t start = vorn::plat::time::mono_ms();
    ASSERT_EQ(ECFIF_reducao_z(), 0);
    EXPECT_GE(vorn::plat::time::mono_ms() - start, 16000);
    EXPECT_EQ(vorn::testing::read_file(path("DRMCOOIN.TXT")), c.cooin);
    ASSERT_EQ(count_of("F234"), 1);
    for (const auto& f : frames()) {
      if (f.label == "F234") {
        // The printer's own date and time are sent back with the century removed: 31122024235959
        // becomes 311224235959.
        EXPECT_EQ(f.args, "311224235959");
      }
    }
    EXPECT_EQ(fpdr::linked_count(), 0);
    EXPECT_FALSE(fpdr::day_opened());
  }
  // Busy for three polls, 4 s apart; the pending summer time after them.
  idle_printer();
  printer.set_z_busy(3);
  fpdr::set_verao_pendente(1);
  printer.clear_journal();
  {
    vt::VirtualClock clock;
    const int64_t start = vorn::plat::time::mono_ms();
    ASSERT_EQ(ECFIF_reducao_z(), 0);
    // The fixed 16 s plus three busy polls at 4 s each, 28 s in all.
    EXPECT_GE(vorn::plat::time::mono_ms() - start, 16000 + 3 * 4000);
  }
  std::vector<std::string> after;
  bool z_seen = false;
  for (const auto& f : frames()) {
    z_seen = z_seen || f.label == "F234";
    // Only register reads are dropped here, since the polls are the point. Three GS6 answers say
    // busy and a fourth says free, and the summer time command C200 must come after all four.
    if (z_seen && f.label.rfind("R200", 0) != 0) after.push_back(f.label);
  }
  EXPECT_EQ(after, (std::vector<std::string>{"F234", "GS6", "GS6", "GS6", "GS6", "C200"}));
  EXPECT_EQ(fpdr::block().verao_pendente, 0);
  printer.set_z_busy(0);
  // 11 and 18 count as done; 16 is remembered and repeated.
  for (int code : {72, 19}) {
    // Results 11 and 18 leave the same state as a success, so the queued record has to be gone
    // although the printer gave an error code.
    idle_printer();
    fpdr::block().vinculados = 1;
    printer.force_code(code);
    vt::VirtualClock clock;
    EXPECT_EQ(ECFIF_reducao_z(), 0);
    EXPECT_EQ(fpdr::linked_count(), 0);
  }
  idle_printer();
  printer.force_code(60);
  EXPECT_EQ(ECFIF_reducao_z(), 16);
  EXPECT_EQ(fpdr::st().remembered, 8);
  printer.clear_journal();
  {
    vt::VirtualClock clock;
    EXPECT_EQ(ECFIF_repete(), 0);
  }
  EXPECT_EQ(count_of("F234"), 1);
  // A status command that fails: operation 8, nothing sent.
  printer.queue_raw_answer(sim::Printer::register_reply("026", "000001"));
  printer.queue_raw_answer(sim::Printer::register_reply("066", "31122024235959"));
  printer.queue_raw_answer(bytes({':', '0', '0', 0x0D, 0x37}));
  printer.clear_journal();
  EXPECT_EQ(ECFIF_reducao_z(), 30);
  EXPECT_EQ(fpdr::st().remembered, 8);
  EXPECT_EQ(count_of("F234"), 0);
  // A folder named DRMCOOIN.TXT is logged and the Z is sent.
  ::unlink("DRMCOOIN.TXT");
  // A folder with the file's name makes the write fail. The number file is not essential, so the
  // failure goes to the log and the reduction is still sent.
  ASSERT_EQ(::mkdir("DRMCOOIN.TXT", 0755), 0);
  idle_printer();
  printer.clear_journal();
  {
    vt::VirtualClock clock;
    EXPECT_EQ(ECFIF_rz_sem_esperar(), 0);
  }
  EXPECT_EQ(count_of("F234"), 1);
  EXPECT_TRUE(LogRecorder::starts("gr(DRMCOOIN.TXT,"));
}

// The correction is limited to 293 s in either direction: 600 s ahead moves back 293, 3600 s
// behind moves forward 293. A difference of 30 s is left alone.
TEST_F(Documents, TheClockMovedTowardsTheComputersAtTheZ) {
  fpdr::cfg().acerta_relogio = true;
  // Printer ahead by 10 minutes: back 293 s; by 30 s: as it is.
  struct Case {
    int64_t offset;
    int64_t moved;
  };
  for (const Case& c : {Case{600, -293}, Case{30, 0}, Case{-3600, 293}}) {
    SCOPED_TRACE(c.offset);
    idle_printer();
    printer.set_clock_offset(c.offset);
    printer.clear_journal();
    vt::VirtualClock clock;
    ASSERT_EQ(ECFIF_reducao_z(), 0);
    std::string read, sent;
    for (const auto& f : frames()) {
      // The 14 digits after the first five characters of the answer are day, month, four-digit
      // year, hour, minute and second. Starting from the value the driver itself read keeps the
      // expectation exact even if time passes during the test.
      if (f.label == "R200 066") read = f.answer.substr(5, 14);
      if (f.label == "F234") sent = f.args;
    }
    ASSERT_EQ(read.size(), 14u);
    auto n = [](const std::string& s, std::size_t at) { return std::stoi(s.substr(at, 2)); };
    // The date is turned into seconds before the shift and back into a date afterwards, so a move
    // across midnight, or across the end of a month or year, carries over correctly.
    const int64_t t =
        dev::civil_days(std::stoi(read.substr(4, 4)), n(read, 2), n(read, 0)) * 86400 +
        n(read, 8) * 3600 + n(read, 10) * 60 + n(read, 12) + c.moved;
    int y = 0, m = 0, d = 0;
    dev::civil_date(t / 86400, y, m, d);
    char want[48];
    std::snprintf(want, sizeof want, "%02d%02d%02d%02d%02d%02d", d, m, y % 100,
                  static_cast<int>(t % 86400 / 3600), static_cast<int>(t % 3600 / 60),
                  static_cast<int>(t % 60));
    EXPECT_EQ(sent, want);
  }
  EXPECT_TRUE(LogRecorder::starts("ECF: "));
  fpdr::cfg().acerta_relogio = false;
}

TEST_F(Documents, WhetherTheDayMayBeClosed) {
  struct Case {
    const char* status;
    int day;
    int answer;
  };
  // With day state 0, the third digit of the status must be odd (1 or 3 pass, 0 and 2 do not) and
  // the fourth must not contain the bit of value 8, as 8, A and B do. Day state 2 gives 1 even
  // with a status that would otherwise say no.
  const Case cases[] = {
      {"000000040", 0, 0}, {"002000040", 0, 0}, {"001000040", 0, 1}, {"003000040", 0, 1},
      {"001800040", 0, 0}, {"001A00040", 0, 0}, {"001B00040", 0, 0}, {"000000040", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + std::to_string(c.day));
    printer.set_status(c.status);
    fpdr::set_day_state(c.day);
    EXPECT_EQ(ECFIF_pode_reduzir(), c.answer);
  }
  // Back to 0, so that the 1 below can come only from the failed status command and not from the
  // day state.
  fpdr::set_day_state(0);
  printer.queue_raw_answer(bytes({':', '0', '0', 0x0D, 0x37}));
  EXPECT_EQ(ECFIF_pode_reduzir(), 1);
}

// The folder both processes of the restart share (see the receipt's).
std::string report_restart_folder(const std::string& mine) {
  // The first folder wins: a process that inherits the variable ignores its own path and works in
  // the shared one.
  if (!getenv("DRTEST_REPORT_DIR")) setenv("DRTEST_REPORT_DIR", mine.c_str(), 1);
  return getenv("DRTEST_REPORT_DIR");
}

// The first process opens a report, queues three lines and saves the block; the second loads the
// block and closes the report. The printer's state and roll are kept in files of the shared
// folder, so the simulator also carries on where it stopped.
TEST_F(Documents, AReportClosesAfterARestart) {
  const std::string dir = report_restart_folder(path(""));
  vorn::testing::in_fresh_process([&] {
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_TRUE(printer.set_state_file(dir + "/printer.state"));
    ASSERT_TRUE(printer.set_paper_file(dir + "/roll.txt"));
    ASSERT_EQ(ECFIF_c85_abrir_relatorio(3), 0);
    for (const char* line : {"PRIMEIRA", "SEGUNDA", "TERCEIRA"})
      ASSERT_EQ(ECFIF_imprime_linha(line), 0);
    // Nothing has been printed of the three lines yet. They exist only in the block, and this save
    // is what carries them to the second process.
    ASSERT_EQ(
        PERSISTMEM_salva_se_alterado(reinterpret_cast<PERSISTMEM_BLOCO*>(ECFIF_aponta_nvmem())), 0);
  });
  vorn::testing::in_fresh_process([&] {
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_TRUE(printer.set_state_file(dir + "/printer.state"));
    ASSERT_TRUE(printer.set_paper_file(dir + "/roll.txt"));
    // Must come before the closing, which finds the pending lines in the restored block and sends
    // them by 'F' 231 ahead of 'F' 232.
    ASSERT_EQ(PERSISTMEM_le(reinterpret_cast<PERSISTMEM_BLOCO*>(ECFIF_aponta_nvmem())), 0);
    ASSERT_EQ(ECFIF_fim_relat(), 0);
    std::vector<std::string> sent;
    for (const auto& f : printer.frames())
      if (f.label.rfind("R200", 0) != 0) sent.push_back(f.label);
    EXPECT_EQ(sent, (std::vector<std::string>{"F231", "F232"}));
  });
  // Both processes write to one roll. The heading comes from the first and the lines and the
  // ending from the second, under the same COO.
  EXPECT_EQ(vorn::testing::read_file(dir + "/roll.txt"),
            "COO:000002 RELATORIO GERENCIAL 03\n"
            "PRIMEIRA\n"
            "SEGUNDA\n"
            "TERCEIRA\n"
            "FIM RELATORIO COO:000002\n");
  // Removed so that a later run in this process picks its own folder.
  unsetenv("DRTEST_REPORT_DIR");
}

}  // namespace drdocs
