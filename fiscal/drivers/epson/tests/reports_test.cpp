// Management reports, their lines (pending on model 9, at once on model 2
// with the older firmware), spacing, the X reading, non-fiscal receipts and
// linked vouchers against the simulator's model.
#include <fstream>

#include "receipt_fixture.hpp"

using namespace eptest;

namespace {

using Fields = std::vector<std::string>;

std::string reports_padded(const std::string& s, std::size_t width) {
  return s + std::string(width - s.size(), ' ');
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class Reports : public ReceiptCase {
 protected:
  void SetUp() override {
    model.reports.clear();
    for (int k = 1; k <= 9; ++k) model.reports.push_back("R" + std::to_string(k));
    ReceiptCase::SetUp();
  }
  // Model 2 with the older firmware prints each line at once.
  void lines_at_once() {
    printer.update_model([](sim::Model& m) {
      m.model = 2;
      m.firmware = "01.02.00";
    });
    identify();
    fpep::esquece_geracao();
  }
  std::string roll() const {
    std::string t;
    for (const auto& l : printer.paper_roll()) t += l + "\n";
    return t;
  }
};

TEST_F(Reports, OpeningTakesTheReportNumberFromTheFile) {
  struct Case {
    const char* file;  // null: no file
    int number;
  };
  const std::string longer = "07" + std::string(50, 'x');  // past 47 characters
  const std::string longer_crlf = longer + "\r\n";
  const std::string short47 = "07" + std::string(45, 'x') + "\r\n";
  const Case cases[] = {
      {"07", 7},           {"07\r\n", 7}, {"123", 2},          {nullptr, 2},
      {"3 GERENCIAL", 3},  {"", 2},       {longer.c_str(), 2}, {longer_crlf.c_str(), 2},
      {short47.c_str(), 7}};
  LogRecorder::install(0x03);
  for (const auto& c : cases) {
    ::unlink(path("VRELATG.TMP").c_str());
    if (c.file) write_text(path("VRELATG.TMP"), c.file);
    printer.update_model([](sim::Model& m) { m.nibble = 0; });
    const auto m0 = mark();
    EXPECT_EQ(ECFIF_abre_relatorio(), 0) << (c.file ? c.file : "none");
    const auto sent = of(0x0E01, m0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].extension, 4);
    char n[3];
    std::snprintf(n, sizeof n, "%02d", c.number);
    EXPECT_EQ(sent[0].params(), Fields{n});
    EXPECT_EQ(printer.model().nibble, 4);
  }
  // A number the printer refuses (2): once more with the type cell's.
  write_text(path("VRELATG.TMP"), "12");
  printer.update_model([](sim::Model& m) { m.nibble = 0; });
  auto m0 = mark();
  EXPECT_EQ(ECFIF_abre_relatorio(), 0);
  auto sent = of(0x0E01, m0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].params(), Fields{"02"});
  EXPECT_TRUE(LogRecorder::has("assume padrao: abre_relatorio(2)=0."));
  // A report already open: 0 (the opening's refusal in nibble 4).
  EXPECT_EQ(ECFIF_abre_relatorio(), 0);
  // Answers 1 and 16 count as opened.
  for (int code : {0x0101, 0x0804}) {
    printer.set_answer(0x0E01, -1, {{}, code});
    printer.update_model([](sim::Model& m) { m.nibble = 0; });
    EXPECT_EQ(ECFIF_abre_relatorio(), 0) << code;
    EXPECT_TRUE(LogRecorder::starts("abre_relatorio()="));
  }
  // The pending lines go with a new report.
  std::memset(fpep::block().pendentes, 'x', 100);
  printer.clear_answers();
  printer.update_model([](sim::Model& m) { m.nibble = 0; });
  EXPECT_EQ(ECFIF_c85_abrir_relatorio(1), 0);
  EXPECT_EQ(fpep::block().pendentes[0], 0);
}

TEST_F(Reports, PendingLinesGoOutTogether) {
  printer.update_model([](sim::Model& m) { m.nibble = 0; });
  ASSERT_EQ(ECFIF_c85_abrir_relatorio(1), 0);
  auto m0 = mark();
  for (int k = 0; k < 15; ++k) {
    ASSERT_EQ(ECFIF_imprime_linha(("LINHA " + std::to_string(k)).c_str()), 0);
  }
  EXPECT_TRUE(since(m0).empty()) << "kept, not sent";
  EXPECT_EQ(strnlen(fpep::block().pendentes, 750), 750u);
  // The 16th line prints the 15 as one command first.
  ASSERT_EQ(ECFIF_imprime_linha("LINHA\t15"), 0);
  auto sent = of(0x0E32, m0);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].params().size(), 15u);
  EXPECT_EQ(sent[0].params()[0], reports_padded("LINHA 0", 50));
  EXPECT_EQ(sent[0].params()[14], reports_padded("LINHA 14", 50));
  // The 16th is pending, its tab a blank; the closing prints it.
  EXPECT_EQ(std::string(fpep::block().pendentes, 50), reports_padded("LINHA 15", 50));
  m0 = mark();
  ASSERT_EQ(ECFIF_fim_relat(), 0);
  sent = since(m0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].command, 0x0E02);
  EXPECT_EQ(sent[1].command, 0x0E06);
  EXPECT_EQ(fpep::block().pendentes[0], 0);
  EXPECT_NE(roll().find("LINHA 15\n"), std::string::npos);
  // A long text flushes when it would pass 749 with the pending ones.
  printer.update_model([](sim::Model& m) { m.nibble = 0; });
  ASSERT_EQ(ECFIF_c85_abrir_relatorio(1), 0);
  for (int k = 0; k < 14; ++k) ASSERT_EQ(ECFIF_imprime_linha("X"), 0);
  m0 = mark();
  ASSERT_EQ(ECFIF_imprime_linha(std::string(48, 'L').c_str()), 0);
  EXPECT_EQ(of(0x0E02, m0).size(), 14u);
  // Expanded: ESC 0x05 and 48 characters in a report; 24 elsewhere.
  ASSERT_EQ(ECFIF_imprime_expandido("GRANDE"), 0);
  EXPECT_EQ(std::string(fpep::block().pendentes + 50, 50),
            "\x1B\x05" + reports_padded("GRANDE", 48));
  printer.update_model([](sim::Model& m) { m.nibble = 1; });
  EXPECT_EQ(ECFIF_imprime_expandido("GRANDE"), 24);
  EXPECT_EQ(ECFIF_imprime_linha(nullptr), 2);
}

TEST_F(Reports, PendingLinesRefusedAndDropped) {
  printer.update_model([](sim::Model& m) { m.nibble = 0; });
  ASSERT_EQ(ECFIF_c85_abrir_relatorio(1), 0);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(ECFIF_imprime_linha("A"), 0);
  // Line by line, 24 in another state (4, a non-fiscal receipt) skips the
  // line and goes on.
  printer.update_model([](sim::Model& m) { m.nibble = 8; });
  LogRecorder::install(0x01);
  auto m0 = mark();
  printer.queue_fault(sim::code_fault(0x0E01));
  EXPECT_EQ(ECFIF_espaceja(2), 0);
  EXPECT_EQ(of(0x0E02, m0).size(), 3u);
  EXPECT_EQ(fpep::block().pendentes[0], 0);
  // Another failure keeps them; spacing then drops them with its trace.
  for (int k = 0; k < 2; ++k) ASSERT_EQ(ECFIF_imprime_linha("B"), 0);
  printer.set_answer(0x0E02, -1, {{}, 0x0001});
  m0 = mark();
  EXPECT_EQ(ECFIF_espaceja(1), 0);
  EXPECT_TRUE(LogRecorder::has("dispara_impressao_linhas()=12, tratado como OK."));
  EXPECT_EQ(fpep::block().pendentes[0], 0);
  printer.clear_answers();
  // As one 0x0E32, 24 ends the printing and leaves the lines.
  for (int k = 0; k < 15; ++k) ASSERT_EQ(ECFIF_imprime_linha("C"), 0);
  printer.set_answer(0x0E32, -1, {{}, 0x0E01});
  LogRecorder::lines.clear();
  EXPECT_EQ(ECFIF_fim_relat(), 0);  // the closing goes on; the lines are dropped
  EXPECT_TRUE(LogRecorder::has("dispara_impressao_linhas()=24, tratado como OK."));
}

TEST_F(Reports, LinesAtOnce) {
  lines_at_once();
  printer.update_model([](sim::Model& m) { m.nibble = 0; });
  ASSERT_EQ(ECFIF_c85_abrir_relatorio(1), 0);
  auto m0 = mark();
  ASSERT_EQ(ECFIF_imprime_linha(std::string(60, 'a').c_str()), 0);
  auto sent = of(0x0E02, m0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].params(), Fields{std::string(48, 'a')});  // the columns
  // Expanded in a report: ESC 0x05 and the text.
  m0 = mark();
  ASSERT_EQ(ECFIF_imprime_expandido("TOTAL"), 0);
  sent = of(0x0E02, m0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].params(), Fields{"\x1B\x05TOTAL"});
  // In a linked voucher (nibble 2): the spaced form, half the columns at most.
  printer.update_model([](sim::Model& m) { m.nibble = 2; });
  m0 = mark();
  ASSERT_EQ(ECFIF_imprime_expandido(std::string(30, 'b').c_str()), 0);
  sent = of(0x0E02, m0);
  ASSERT_EQ(sent.size(), 1u);
  std::string spaced;
  for (int k = 0; k < 24; ++k) spaced += " b";
  EXPECT_EQ(sent[0].params(), Fields{spaced});
  // Outside a text document: 24.
  printer.update_model([](sim::Model& m) { m.nibble = 1; });
  EXPECT_EQ(ECFIF_imprime_expandido("X"), 24);
  EXPECT_EQ(ECFIF_imprime_linha(nullptr), 2);
  // 24 in state 5 (a linked voucher): the voucher closes, a report opens,
  // the line goes there; a printer that keeps refusing ends with 24.
  printer.update_model([](sim::Model& m) { m.nibble = 2; });
  printer.update_model([](sim::Model& m) { m.refuse_after_acting = {}; });
  printer.set_answer(0x0E02, -1, {{}, 0x0E01});
  m0 = mark();
  EXPECT_EQ(ECFIF_imprime_linha("NO RELATORIO"), 24);
  EXPECT_EQ(of(0x0E06, m0).size(), 1u);
  EXPECT_EQ(of(0x0E01, m0).size(), 1u);
  EXPECT_EQ(of(0x0E02, m0).size(), 2u);
  printer.clear_answers();
  printer.update_model([](sim::Model& m) { m.nibble = 2; });
  printer.queue_fault(sim::code_fault(0x0E01));
  m0 = mark();
  EXPECT_EQ(ECFIF_imprime_linha("NO RELATORIO"), 0);
  EXPECT_EQ(printer.model().nibble, 4);
  EXPECT_NE(roll().find("RELATORIO GERENCIAL R2\nNO RELATORIO\n"), std::string::npos) << roll();
}

TEST_F(Reports, SpacingAndTheXReading) {
  struct Case {
    int lines;
    int command;
    const char* field;
  };
  const Case cases[] = {
      {-1, 0, nullptr}, {0, 0x0702, nullptr}, {3, 0x0701, "03"}, {150, 0x0701, "99"}};
  for (const auto& c : cases) {
    const auto m0 = mark();
    EXPECT_EQ(ECFIF_espaceja(c.lines), 0);
    const auto sent = since(m0);
    ASSERT_EQ(sent.size(), c.command ? 1u : 0u) << c.lines;
    if (!c.command) continue;
    EXPECT_EQ(sent[0].command, c.command);
    EXPECT_EQ(sent[0].params(), c.field ? Fields{c.field} : Fields{});
  }
  // The X reading survives the printer's intermediate replies.
  printer.queue_fault(sim::intermediate(3, 50, 50));
  EXPECT_EQ(ECFIF_leitura_x(), 0);
  EXPECT_NE(roll().find("LEITURA X\n"), std::string::npos);
  EXPECT_EQ(ECFIF_leit_x_troca1(), 0);
  EXPECT_EQ(ECFIF_leit_x_troca2(), 0);
  // With a report after it; the report's failure is taken as success.
  printer.set_answer(0x0E01, -1, {{}, 0x0001});
  auto m0 = mark();
  EXPECT_EQ(ECFIF_leitura_x_com_relat(), 0);
  EXPECT_EQ(of(0x0802, m0).size(), 1u);
  EXPECT_EQ(of(0x0E01, m0).size(), 1u);
  printer.clear_answers();
  printer.update_model([](sim::Model& m) { m.nibble = 1; });
  EXPECT_EQ(ECFIF_leitura_x_com_relat(), 1);
}

TEST_F(Reports, NonFiscalReceipt) {
  ECFIF_identifica_consumidor(1, "123");
  fpep::block().vinculados = 2;
  auto m0 = mark();
  ASSERT_EQ(ECFIF_inicia_cnf(5), 0);
  auto sent = since(m0);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].command, 0x0A20);
  EXPECT_EQ(sent[1].params()[0], reports_padded("123", 20));
  EXPECT_EQ(sent[2].command, 0x0E01);
  EXPECT_EQ(sent[2].extension, 0);
  EXPECT_EQ(sent[2].params(), Fields{"05"});
  EXPECT_EQ(fpep::block().documento[0], 0);
  EXPECT_EQ(fpep::block().vinculados, 0);
  EXPECT_EQ(fpep::block().marca_dia_aberto, 2);
  EXPECT_EQ(fpep::get_u32(fpep::block().argumento_inicia_cnf), 5u);
  // Amounts on totalizers; 21 is refused before anything is sent.
  m0 = mark();
  EXPECT_EQ(ECFIF_registra_em_cnf(21, "100"), 2);
  EXPECT_EQ(FPEPSON_registra_em_cnf(0, "100"), 2);
  EXPECT_TRUE(since(m0).empty());
  EXPECT_EQ(ECFIF_registra_em_cnf(1, "1500"), 0);
  sent = of(0x0E15, m0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].params(), (Fields{"01", "00000001500"}));
  printer.set_answer(0x0E15, -1, {{}, 0x0202});  // 15 from the printer
  EXPECT_EQ(FPEPSON_registra_em_cnf(2, "100"), 4);
  printer.clear_answers();
  // Paid through 0x0578 and 0x0E1A, then closed.
  EXPECT_EQ(FPEPSON_pagamento(1, "1500", nullptr, nullptr), 0);
  EXPECT_EQ(printer.model().paid, 1500u);
  m0 = mark();
  EXPECT_EQ(FPEPSON_pagamento(1, "100", nullptr, nullptr), 0);  // paid: "S", nothing more
  EXPECT_TRUE(of(0x0E1A, m0).empty());
  EXPECT_EQ(ECFIF_fim_cnf(), 0);
  EXPECT_EQ(printer.model().nibble, 0);
  // Already open (nibble 8): 0; a failure keeps repeat value 6.
  printer.update_model([](sim::Model& m) { m.nibble = 8; });
  EXPECT_EQ(ECFIF_inicia_cnf(5), 0);
  printer.update_model([](sim::Model& m) { m.nibble = 1; });
  EXPECT_EQ(ECFIF_inicia_cnf(5), 1);
  EXPECT_EQ(fpep::cells().repeat_op, 6);
  printer.update_model([](sim::Model& m) { m.nibble = 0; });
  m0 = mark();
  EXPECT_EQ(ECFIF_repete(), 0);
  sent = of(0x0E01, m0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].params(), Fields{"05"});
  // 16 from the printer: the day marked open.
  fpep::block().marca_dia_aberto = 0;
  printer.set_answer(0x0E01, -1, {{}, 0x0804});
  EXPECT_EQ(ECFIF_inicia_cnf(5), 0);
  EXPECT_EQ(fpep::block().marca_dia_aberto, 2);
  EXPECT_EQ(ECFIF_inicio_nao_icms(), 15);
  EXPECT_EQ(ECFIF_final_nao_icms(), 15);
}

// A receipt paid with two card payments and closed: two vouchers wait.
void two_card_payments(ReceiptCase& c) {
  ASSERT_EQ(FPEPSON_cf_abertura_txt(nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(FPEPSON_registra_item("1", "A", "1000", "UN", "1000", "T1"), 0);
  ASSERT_EQ(FPEPSON_pagamento(2, "400", nullptr, nullptr), 0);
  ASSERT_EQ(FPEPSON_pagamento(2, "600", nullptr, nullptr), 0);
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  (void)c;
}

TEST_F(Reports, LinkedVouchers) {
  two_card_payments(*this);
  ASSERT_EQ(fpep::block().vinculados, 2);
  char coo[8];
  std::snprintf(coo, sizeof coo, "%06lld", static_cast<long long>(printer.model().counters[0]));
  auto m0 = mark();
  ASSERT_EQ(ECFIF_cnf_vinculado(), 0);
  auto sent = of(0x0E30, m0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].extension, 0);
  EXPECT_EQ(sent[0].params(), (Fields{"02", "0000000000600", "001", coo}));  // the newest
  EXPECT_EQ(fpep::block().vinculados, 1);
  EXPECT_EQ(printer.model().nibble, 2);
  ASSERT_EQ(ECFIF_imprime_linha("VIA DO CLIENTE"), 0);
  ASSERT_EQ(ECFIF_fim_cnf_vinc(), 0);
  EXPECT_NE(roll().find("VIA DO CLIENTE\n"), std::string::npos);
  // The copy.
  m0 = mark();
  ASSERT_EQ(ECFIF_copia_de_cnf_vinculado(), 0);
  sent = of(0x0E30, m0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].extension, 4);
  EXPECT_EQ(sent[0].params(), (Fields{"00", "0000000000000", "000", "000000"}));
  ASSERT_EQ(ECFIF_fim_cnf_vinc(), 0);
  // The newest refused (19): the older one opens.
  fpep::block().vinculados = 2;
  std::memcpy(fpep::block().lista_vinculados[1].coo, "999999", 7);
  m0 = mark();
  ASSERT_EQ(ECFIF_cnf_vinculado(), 0);
  EXPECT_EQ(of(0x0E30, m0).size(), 2u);
  EXPECT_EQ(fpep::block().vinculados, 0);
  ASSERT_EQ(ECFIF_fim_cnf_vinc(), 0);
  // None left, or every one refused: 1.
  EXPECT_EQ(ECFIF_cnf_vinculado(), 1);
  // A restored count of 200 reads the 30th entry as the newest.
  fpep::Block& b = fpep::block();
  for (auto& e : b.lista_vinculados) {
    std::memset(&e, 0, sizeof e);
    e.form[0] = 2;
    std::memcpy(e.amount, "100", 4);
    std::memcpy(e.coo, "999999", 7);
  }
  b.vinculados = 200;
  m0 = mark();
  EXPECT_EQ(ECFIF_cnf_vinculado(), 1);
  EXPECT_EQ(of(0x0E30, m0).size(), 30u);
  EXPECT_EQ(b.vinculados, 0);
  // A silent printer keeps the entries (37).
  b.vinculados = 1;
  {
    vt::VirtualClock clock;
    *FPCOMMON_aponta_pfunc_escalador() = throttle;
    printer.queue_fault(sim::fault(sim::FaultKind::kSilence));
    EXPECT_EQ(ECFIF_cnf_vinculado(), 37);
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  }
  EXPECT_EQ(b.vinculados, 1);
}

TEST_F(Reports, DayWithReport) {
  printer.update_model([](sim::Model& m) { m.day_open = false; });
  printer.set_answer(0x0E01, -1, {{}, 0x0001});
  EXPECT_EQ(ECFIF_abre_com_relat(), 0);
  EXPECT_TRUE(printer.model().day_open);
  printer.clear_answers();
  EXPECT_EQ(ECFIF_abre_com_relat(), 1);  // the day is open already
  EXPECT_EQ(fpep::cells().repeat_op, 3);
  printer.update_model([](sim::Model& m) { m.day_open = false; });
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(printer.model().nibble, 4);
}

}  // namespace
