// Non-fiscal and linked receipts, report text and bar codes against the
// simulator's fiscal model; the paper roll shows what was printed.
#include "docfixture.hpp"
#include "vorn/plat/testing.hpp"

using namespace bmtest;
namespace doc = fpbm::doc;
namespace vt = vorn::plat::testing;

namespace {

// --- Non-fiscal receipts ---------------------------------------------------

TEST_F(DocCase, DriverKeptReceiptOnTheOldSet) {
  // On this model the receipt lives in the driver's block: opening, value and payment send no
  // command of their own, and the closing prints it all with one command 25.
  use_model(1);
  EXPECT_EQ(ECFIF_inicia_cnf(51), 0);
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(fpbm::block().document_state, 3);
  EXPECT_EQ(fpbm::block().opening, 6);
  EXPECT_EQ(ECFBMTC_registra_em_cnf(51, "1000"), 0);
  EXPECT_EQ(ECFBMTC_pagamento(1, "1000", nullptr, nullptr), 0);
  EXPECT_EQ(commands(), std::vector<int>());  // only the form names were read
  EXPECT_EQ(ECFIF_fim_cnf(), 0);
  EXPECT_EQ(commands(), std::vector<int>({25}));
  // The fields are the index, the value in 14 digits and the form's name in 16 places. Index 51
  // goes out as SU.
  EXPECT_EQ(last(25), "SU" + std::string("00000000001000") + padr("Dinheiro", 16));
  EXPECT_TRUE(paper_has("NAO FISCAL SU 00000000001000 Dinheiro"));
  EXPECT_EQ(fpbm::block().document_state, 0);
  // The value is cleared with the state, so the next receipt cannot inherit it.
  EXPECT_EQ(fpbm::get_u64(fpbm::block().nf_value), 0u);
}

TEST_F(DocCase, DriverKeptReceiptIndex29OnTheExtendedSet) {
  // Index 29 stays with the driver even on a model that can open receipts itself, so neither the
  // opening 77 nor the payment 72 is sent. Index 7 in PrinterOpenedReceipt takes the other path.
  EXPECT_EQ(ECFIF_inicia_cnf(29), 0);
  EXPECT_EQ(ECFBMTC_registra_em_cnf(29, "250"), 0);
  EXPECT_EQ(ECFBMTC_pagamento(2, "250", nullptr, nullptr), 0);
  EXPECT_EQ(last(72), "<none>");
  EXPECT_EQ(ECFIF_fim_cnf(), 0);
  EXPECT_EQ(last(25), "29" + std::string("00000000000250") + padr("Cheque", 16));
  EXPECT_EQ(last(77), "<none>");
}

TEST_F(DocCase, DriverKeptReceiptChecks) {
  use_model(1);
  // Order is enforced: a value needs an open receipt, and a payment needs a value.
  EXPECT_EQ(ECFBMTC_registra_em_cnf(5, "1"), 1);  // no receipt open
  ASSERT_EQ(ECFIF_inicia_cnf(5), 0);
  EXPECT_EQ(ECFBMTC_pagamento(1, "100", nullptr, nullptr), 1);  // no value yet
  EXPECT_EQ(ECFBMTC_registra_em_cnf(0, "100"), 2);
  EXPECT_EQ(ECFBMTC_registra_em_cnf(5, "0"), 2);
  EXPECT_EQ(ECFBMTC_registra_em_cnf(5, nullptr), 2);
  EXPECT_EQ(ECFBMTC_registra_em_comprovante(5, "1"), 15);
  EXPECT_EQ(ECFBMTC_registra_em_cnf(5, "100"), 0);
  // No form chosen: nothing is sent (the form would index before the table).
  EXPECT_EQ(ECFIF_fim_cnf(), 2);
  // The refused closing is kept as repeat number 4, so once a form is chosen ECFIF_repete closes
  // the same receipt.
  EXPECT_EQ(fpbm::st().repeat_op, 4);
  EXPECT_EQ(last(25), "<none>");
  EXPECT_EQ(ECFBMTC_pagamento(3, "100", nullptr, nullptr), 0);
  EXPECT_EQ(ECFIF_repete(), 0);
  // The value registered before the failure is still there, and the form is the third one, chosen
  // afterwards.
  EXPECT_EQ(last(25), "05" + std::string("00000000000100") + padr("Cartao Credito", 16));
  // Closing again with no receipt: nothing to do.
  EXPECT_EQ(ECFIF_fim_cnf(), 0);
}

TEST_F(DocCase, DriverKeptClosingToleratedWhenIdle) {
  use_model(1);
  ASSERT_EQ(ECFIF_inicia_cnf(5), 0);
  ASSERT_EQ(ECFBMTC_registra_em_cnf(5, "100"), 0);
  ASSERT_EQ(ECFBMTC_pagamento(1, "100", nullptr, nullptr), 0);
  // The closing answers 1 although command 25 was carried out, so the driver has to judge by the
  // state it reads next.
  printer.refuse_after_doing(25);
  // The state then reads 4 (the receipt the driver keeps): the failure stands.
  EXPECT_EQ(ECFIF_fim_cnf(), 1);
  EXPECT_EQ(fpbm::st().repeat_op, 4);
  // A day closed meanwhile (state 51): accepted.
  printer.set_parameter(17, {std::string(1, '\x08'), 0, 0, 0});
  // The repeat is refused as well, but with the day closed no receipt can still be open. The
  // refusal is therefore taken as done and the block is cleared.
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_TRUE(LogRecorder::has("fim_cnf()=1, tratado como OK."));
  EXPECT_EQ(fpbm::block().document_state, 0);
}

TEST_F(DocCase, PrinterOpenedReceipt) {
  // The document waits in the block until the opening sends it, padded to 29 places, and is then
  // emptied so that it is not used twice.
  ECFIF_identifica_consumidor(1, "DOC");
  EXPECT_EQ(ECFIF_inicia_cnf(7), 0);
  EXPECT_EQ(last(77), padr("DOC", 29));
  EXPECT_STREQ(fpbm::block().consumer_document, "");
  EXPECT_EQ(ECFBMTC_registra_em_cnf(7, "0001500"), 0);
  // The value is normalized to 14 digits whatever leading zeros the host gave.
  EXPECT_EQ(last(78), "07" + std::string("00000000001500"));
  // Both ends outside the index range are refused with 2, where the old model answered 15 to the
  // same call.
  EXPECT_EQ(ECFBMTC_registra_em_comprovante(31, "1"), 2);
  EXPECT_EQ(ECFBMTC_registra_em_comprovante(0, "1"), 2);
  EXPECT_EQ(ECFIF_imprime_total(nullptr), 0);
  EXPECT_EQ(last(79), "d" + z(14));
  EXPECT_EQ(ECFBMTC_pagamento(1, "1500", nullptr, nullptr), 0);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_fim_cnf(), 0);
  EXPECT_EQ(commands(), std::vector<int>({34}));  // no parameter check inside it
  EXPECT_EQ(fpbm::block().document_state, 0);
  EXPECT_EQ(printer.document(), "none");
  EXPECT_TRUE(paper_has("REGISTRO 07 00000000001500"));
}

// With no value registered, the closing turns into a cancellation, command 81 without parameters.
TEST_F(DocCase, PrinterOpenedReceiptWithoutValueIsCancelled) {
  EXPECT_EQ(ECFIF_inicia_cnf(7), 0);
  // Set so that the check below can show the cancellation drops pending publicity too.
  ECFIF_publicit(0, "X");
  EXPECT_EQ(ECFIF_fim_cnf(), 0);
  EXPECT_EQ(last(81), "");
  EXPECT_TRUE(paper_has("NAO FISCAL CANCELADO"));
  EXPECT_EQ(fpbm::block().publicity[0].set, 0);
  EXPECT_EQ(fpbm::block().document_state, 0);
}

TEST_F(DocCase, PrinterOpenedFailures) {
  // Opening refused while the printer already reads a non-fiscal receipt.
  ASSERT_EQ(ECFIF_inicia_cnf(7), 0);
  printer.clear_journal();
  // The receipt opened above is still open, so the refusal is accepted: the printer is already
  // where the call wanted it.
  EXPECT_EQ(ECFBMTC_abre_cnf(nullptr, nullptr, nullptr), 0);  // the model refuses, state 4
  EXPECT_TRUE(LogRecorder::has("abre_cnf()=1, tratado como OK."));
  // A refused registration clears the value.
  printer.set_answer(78, {"", 0x00, 0x05, 0});
  EXPECT_EQ(ECFBMTC_registra_em_cnf(7, "100"), 1);
  EXPECT_EQ(fpbm::get_u64(fpbm::block().nf_value), 0u);
  // Takes the forced refusal away so that the receipt can be closed normally.
  printer.clear_answers();
  ASSERT_EQ(ECFIF_fim_cnf(), 0);
  // An opening refused in another state records repeat number 8 with its index.
  open_receipt();
  EXPECT_EQ(ECFIF_inicia_cnf(9), 1);
  EXPECT_EQ(fpbm::st().repeat_op, 8);
  // The sale in the way is cancelled, so the repeat can now open the receipt with the index it
  // kept, 9.
  ASSERT_EQ(ECFIF_canc_cupom(), 0);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(fpbm::get_i32(fpbm::block().nf_index), 9);
  EXPECT_EQ(commands(), std::vector<int>({77}));
  EXPECT_EQ(ECFBMTC_abre_cnf(nullptr, nullptr, nullptr), 0);
  use_model(1);
  EXPECT_EQ(ECFBMTC_abre_cnf(nullptr, nullptr, nullptr), 15);
  EXPECT_EQ(ECFIF_inicio_nao_icms(), 15);
}

// --- Linked receipts -------------------------------------------------------

void sell_with_cards(DocCase* c, const std::vector<std::pair<int, const char*>>& payments) {
  // A failed ASSERT leaves only this helper and not the case that called it.
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  ASSERT_EQ(ECFBMTC_registra_item("1", "ARROZ", "T1", "1", "100"), 0);
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  for (const auto& [form, amount] : payments)
    ASSERT_EQ(ECFBMTC_pagamento(form, amount, nullptr, nullptr), 0);
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  (void)c;
}

TEST_F(DocCase, LinkedReceiptForTheNewestPayment) {
  // Leaves two payments in the block, 40 by credit and then 60 by debit; the linked receipt takes
  // the last one first.
  sell_with_cards(this, {{3, "40"}, {4, "60"}});
  ASSERT_EQ(fpbm::block().payment_count, 2);
  printer.clear_journal();
  ECFIF_identifica_consumidor(1, "DOC");
  EXPECT_EQ(ECFIF_cnf_vinculado(), 0);
  // The form in 16 places, the amount in 14 digits, the sale's receipt number in 6 and the
  // consumer's document in 29.
  EXPECT_EQ(last(66), padr("Cartao Debito", 16) + "00000000000060" + "000101" + padr("DOC", 29));
  EXPECT_EQ(fpbm::block().payment_count, 1);
  EXPECT_EQ(fpbm::block().document_state, 2);
  EXPECT_TRUE(paper_has("COMPROVANTE VINCULADO COO 101 Cartao Debito 00000000000060"));
  EXPECT_STREQ(fpbm::block().consumer_document, "");
  // Report text inside goes out with 67, then the end.
  EXPECT_EQ(ECFIF_imprime_linha("LINHA UM"), 0);
  EXPECT_EQ(ECFIF_imprime_expandido("GRANDE"), 0);
  EXPECT_EQ(ECFIF_fim_cnf_vinc(), 0);
  // Both lines waited as pending text and leave in one command when the receipt ends. 0E marks the
  // expanded line; the G after it is no hex digit, so the escape ends there.
  EXPECT_EQ(last(67), "LINHA UM\n\x0EGRANDE\n");
  EXPECT_TRUE(paper_has("LINHA UM"));
  EXPECT_TRUE(paper_has("[exp]GRANDE"));
  EXPECT_EQ(fpbm::block().document_state, 0);
  // The copies.
  EXPECT_EQ(ECFIF_copia_de_cnf_vinculado(), 0);
  EXPECT_EQ(ECFBMTC_cnfcd_segunda_via(), 0);
  EXPECT_EQ(ECFBMTC_cnfcd_reimpressao(), 0);
  EXPECT_EQ(commands().back(), 92);
  EXPECT_TRUE(paper_has("SEGUNDA VIA"));
  use_model(1);
  EXPECT_EQ(ECFIF_copia_de_cnf_vinculado(), 15);
  EXPECT_EQ(ECFBMTC_cnfcd_segunda_via(), 15);
}

TEST_F(DocCase, LinkedReceiptFallsBackToThePaymentBefore) {
  sell_with_cards(this, {{3, "40"}});
  // A payment the printer does not know: refused, dropped, the one before is used.
  fpbm::Payment bogus{};
  // The fields are filled to their width with no ending zero, as 6, 14 and 16 bytes.
  std::memcpy(bogus.coo, "000999", 6);
  std::memcpy(bogus.amount, "00000000000001", 14);
  std::memcpy(bogus.form, "Cartao Debito   ", 16);
  fpbm::block().payments[1] = bogus;
  fpbm::block().payment_count = 2;
  printer.clear_journal();
  EXPECT_EQ(ECFBMTC_cnfcd_abrir(nullptr, nullptr, nullptr), 0);
  // The first 66 carries the unknown payment and is refused, the second carries the one before it.
  // Both leave the list, which ends empty.
  EXPECT_EQ(commands(), std::vector<int>({66, 66}));
  EXPECT_EQ(fpbm::block().payment_count, 0);
  EXPECT_TRUE(paper_has("COMPROVANTE VINCULADO COO 101 Cartao Credito 00000000000040"));
  ASSERT_EQ(ECFIF_fim_cnf_vinc(), 0);
  // Nothing left: 1.
  EXPECT_EQ(ECFIF_cnf_vinculado(), 1);
  // With no payment left the call fails without a receipt, yet it is still recorded for a repeat,
  // as number 9.
  EXPECT_EQ(fpbm::st().repeat_op, 9);
}

TEST_F(DocCase, LinkedReceiptOnADeadLineKeepsEveryPayment) {
  sell_with_cards(this, {{3, "40"}, {4, "60"}});
  printer.clear_journal();
  {
    // The clock covers only this block, so the repeat below runs on real time again.
    vt::VirtualClock clock;
    printer.queue_fault(sim::fault(sim::FaultKind::kSilence), 50);
    // Silence is not a refusal: the printer has not rejected the payment, so the driver neither
    // drops it nor tries the one before. One 66 goes out and both payments remain for the repeat.
    EXPECT_EQ(ECFIF_cnf_vinculado(), 37);
  }
  printer.clear_faults();
  EXPECT_EQ(fpbm::block().payment_count, 2);
  EXPECT_EQ(commands(), std::vector<int>({66}));
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(fpbm::block().payment_count, 1);
}

TEST_F(DocCase, LinkedReceiptFailureWhileOpenIsAccepted) {
  sell_with_cards(this, {{3, "40"}});
  // The driver had a linked receipt recorded (a restart): the state reads 5.
  fpbm::block().document_state = 2;
  // The printer opens the receipt but answers with a failure. As it then reads a linked receipt
  // open, the call counts as done and the payment is used up.
  printer.refuse_after_doing(66);
  EXPECT_EQ(ECFIF_cnf_vinculado(), 0);
  EXPECT_TRUE(LogRecorder::has("cnf_vinculado()=1, tratado como OK."));
  EXPECT_EQ(fpbm::block().payment_count, 0);
  EXPECT_EQ(fpbm::block().document_state, 2);
}

TEST_F(DocCase, EndOfLinkedReceiptFailures) {
  // Already idle: accepted.
  EXPECT_EQ(ECFIF_fim_cnf_vinc(), 0);
  EXPECT_TRUE(LogRecorder::has("fim_cnf_vinc()=1, tratado como OK."));
  // Refused with a receipt still open: repeat number 5.
  open_receipt();
  EXPECT_EQ(ECFIF_fim_cnf_vinc(), 1);
  EXPECT_EQ(fpbm::st().repeat_op, 5);
}

// --- Report text -----------------------------------------------------------

TEST_F(DocCase, ReportLinesAndFlushBounds) {
  set_columns(40);
  EXPECT_EQ(ECFIF_imprime_linha(nullptr), 2);
  EXPECT_EQ(ECFIF_imprime_expandido(nullptr), 2);
  // The 45 letters are cut to the 40 columns. A line that fills the width gets no line feed, while
  // the 40 letters on 48 columns below get one.
  EXPECT_EQ(ECFIF_imprime_linha(std::string(45, 'c').c_str()), 0);  // cut, no line feed
  EXPECT_EQ(std::string(fpbm::block().pending_text), std::string(40, 'c'));
  fpbm::clear_pending();
  set_columns(48);
  // 15 lines of 41 bytes make 615: the 15th flushes the 14 before it.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(ECFIF_imprime_linha(std::string(40, 'a' + i).c_str()), 0);
  // Outside a linked receipt 67 is refused, and the same text then goes out with 20, which opens
  // the report.
  ASSERT_EQ(commands(), std::vector<int>({67, 20}));  // 67 only inside a linked receipt
  // 14 lines of 41 bytes are 574, and the fifteenth would make 615. It starts the next pending
  // text, hence the 41 bytes left.
  EXPECT_EQ(last(20).size(), 14u * 41u);
  EXPECT_EQ(fpbm::pending_length(), 41u);
  EXPECT_EQ(fpbm::block().document_state, 4);
  EXPECT_TRUE(paper_has("RELATORIO GERENCIAL"));
  // With no column count a line cannot be fitted, so it is refused instead of being stored.
  set_columns(0);
  EXPECT_EQ(ECFIF_imprime_linha("x"), 2);
  set_columns(48);
  EXPECT_EQ(ECFIF_linha_marcacao(3), 0);
  // The end flushes and closes.
  EXPECT_EQ(ECFIF_fim_relat(), 0);
  EXPECT_EQ(fpbm::pending_length(), 0u);
  // The letter o is 'a' + 14, the fifteenth line, which had been waiting since the flush.
  EXPECT_TRUE(paper_has(std::string(40, 'o')));
  EXPECT_TRUE(paper_has("FIM RELATORIO"));
  EXPECT_EQ(fpbm::block().document_state, 0);
}

TEST_F(DocCase, EndOfReportFailures) {
  // Already idle after the failure: accepted.
  EXPECT_EQ(ECFIF_fim_relat(), 0);
  EXPECT_TRUE(LogRecorder::has("fim_relat()=1, tratado como OK."));
  open_receipt();
  EXPECT_EQ(ECFIF_fim_relat(), 1);
  EXPECT_EQ(fpbm::st().repeat_op, 6);
  // The open sale is removed so that the next failure comes from the report text alone.
  ASSERT_EQ(ECFIF_canc_cupom(), 0);
  fpbm::block().document_state = 4;
  // A pending text that cannot go out is dropped rather than printed twice.
  printer.set_answer(20, {"", 0x00, 0x05, 0});
  ASSERT_EQ(ECFIF_imprime_linha("X"), 0);
  EXPECT_EQ(ECFIF_fim_relat(), 1);  // the printer reads a report open (9)
  EXPECT_EQ(fpbm::pending_length(), 0u);
}

// One spacing call: the document state, the lines asked for and the cutter settings, with what
// must stay pending and what must be sent.
struct SpaceCase {
  const char* name;
  int state;
  int n;
  bool cuts;
  bool no_cut;
  std::string pending;  // what stays pending
  std::string sent;     // what the last 67/20 carried ("<none>")
};

class Spacing : public DocCase, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(Spacing, Table) {
  const auto& c = GetParam();
  // A linked receipt must really be open on the printer, or it would refuse the 67 this row
  // expects. For the other rows it is enough to set the driver's own state.
  if (c.state == 2) {
    sell_with_cards(this, {{3, "40"}});
    ASSERT_EQ(ECFIF_cnf_vinculado(), 0);
  }
  fpbm::block().document_state = static_cast<uint8_t>(c.state);
  set_config(3, c.cuts);
  fpbm::settings().desativa_corte = c.no_cut;
  // Drops the frames of the preparation, so last() can find only what the spacing call sent.
  printer.clear_journal();
  EXPECT_EQ(ECFIF_espaceja(c.n), 0);
  EXPECT_EQ(std::string(fpbm::block().pending_text), c.pending);
  EXPECT_EQ(last(c.state == 2 ? 67 : 20), c.sent);
}

// A count of 0 or -1 takes the configured three feeds. Without a cutter the feeds wait as pending
// text; with one they are sent at once, followed by the cut code 1B m unless cutting is disabled.
// With no document or in a fiscal receipt nothing is added.
INSTANTIATE_TEST_SUITE_P(
    Table, Spacing,
    ::testing::Values(SpaceCase{"TwoLines", 4, 2, false, false, "\n\n", "<none>"},
                      SpaceCase{"FeedLines", 4, 0, false, false, "\n\n\n", "<none>"},
                      SpaceCase{"CutterSends", 4, 0, true, false, "", "\n\n\n\x1bm\n"},
                      SpaceCase{"CutterLinked", 2, 1, true, false, "", "\n\x1bm\n"},
                      SpaceCase{"NoCutSends", 4, -1, true, true, "", "\n\n\n"},
                      SpaceCase{"Idle", 0, 5, true, false, "", "<none>"},
                      SpaceCase{"FiscalReceipt", 1, 5, true, false, "", "<none>"}),
    [](const auto& i) { return std::string(i.param.name); });

// --- Bar codes -------------------------------------------------------------

TEST_F(DocCase, BarCodesByModel) {
  for (int m = 1; m <= 14; ++m) {
    use_model(m);
    // Models 5 to 7 and 9 to 14 can print bar codes; 8 lies between them and cannot.
    const bool can = (m >= 5 && m <= 7) || (m >= 9 && m <= 14);
    EXPECT_EQ(ECFIF_permite_imprimir_codbarras(), can ? 0 : 15) << m;
  }
  // The configuration cannot be read.
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  *ECFIF_aponta_versao_firmware() = 0;
  // The configuration and firmware version were just zeroed, so the driver has to ask the printer,
  // and parameter 14 is refused. An unknown model counts as one without bar codes.
  printer.set_parameter(14, {std::string(2, '\0'), 0x04, 0x01, 0});
  EXPECT_EQ(ECFIF_permite_imprimir_codbarras(), 15);
}

// One bar code call. The configured type matters when the call itself passes type 0.
struct BarCase {
  const char* name;
  int type;
  const char* code;
  int configured;
  int result;
};

class BarCodes : public DocCase, public ::testing::WithParamInterface<BarCase> {};

TEST_P(BarCodes, Checks) {
  const auto& c = GetParam();
  sell_with_cards(this, {{3, "40"}});
  ASSERT_EQ(ECFIF_cnf_vinculado(), 0);
  fpbm::settings().tipo_codbar = c.configured;
  printer.clear_journal();
  EXPECT_EQ(ECFIF_imprime_codbarras(c.type, c.code, nullptr), c.result);
  // An accepted code is five settings and the code itself, six frames. A refused one must send
  // nothing, not even the settings.
  EXPECT_EQ(commands().size(), c.result == 0 ? 6u : 0u);
}

// Type 1 takes 7 digits and type 2 takes 12, without the check digit. Type 0 uses the configured
// type, so with 1 set "1234567" passes, and with none set it answers 69 like the unknown types 7
// and -1. A bad code for a known type answers 2.
INSTANTIATE_TEST_SUITE_P(
    Table, BarCodes,
    ::testing::Values(BarCase{"Ean8", 1, "1234567", 0, 0}, BarCase{"Ean8Short", 1, "123456", 0, 2},
                      BarCase{"Ean13", 2, "123456789012", 0, 0},
                      BarCase{"Ean13Eleven", 2, "12345678901", 0, 2},
                      BarCase{"Ean13Letter", 2, "12345678901A", 0, 2},
                      BarCase{"Code39AtMost", 3, "ABC-123", 0, 0},
                      BarCase{"Code39Long", 3, "ABCDEFGHIJKLMNOP", 0, 2},
                      BarCase{"Type4At42", 4, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOP", 0, 0},
                      BarCase{"Type5Long", 5, "ABCDEFGHIJKLMNOPQRSTU", 0, 2},
                      BarCase{"Type6Letter", 6, "12A", 0, 2}, BarCase{"Type6", 6, "123456", 0, 0},
                      BarCase{"Type0Unset", 0, "123", 0, 69},
                      BarCase{"Type0Configured", 0, "1234567", 1, 0},
                      BarCase{"Type7", 7, "123", 0, 69}, BarCase{"TypeNegative", -1, "123", 0, 69},
                      BarCase{"NullCode", 1, nullptr, 0, 2}, BarCase{"EmptyCode", 1, "", 0, 2}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(DocCase, BarCodeWireAndPaper) {
  sell_with_cards(this, {{3, "40"}});
  ASSERT_EQ(ECFIF_cnf_vinculado(), 0);
  fpbm::settings().margem_codbar = 200;
  fpbm::settings().altura_codbar = 200;  // above 127: must not be folded
  // Pending text must leave before the bar code, or the paper would show them in the wrong order.
  ASSERT_EQ(ECFIF_imprime_linha("ANTES"), 0);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_imprime_codbarras(2, "789012345678", nullptr), 0);
  const auto f = frames();
  std::vector<std::string> p;
  for (const auto& x : f) {
    if (x.command == 67) p.push_back(x.params);
  }
  ASSERT_EQ(p.size(), 7u);  // the pending line first
  EXPECT_EQ(p[0], "ANTES\n");
  EXPECT_EQ(p[1], bytes({0x1D, 'w', 2}));
  // The margin is sent low byte first: 200 is C8 00.
  EXPECT_EQ(p[2], bytes({0x1D, 'k', 0x84, 0xC8, 0x00}));
  EXPECT_EQ(p[3], bytes({0x1D, 'h', 200}));
  EXPECT_EQ(p[4], bytes({0x1D, 'f', 0}));
  EXPECT_EQ(p[5], bytes({0x1D, 'H', 2}));
  // The code's length goes before its digits, 12 here.
  EXPECT_EQ(p[6], bytes({0x1D, 'k', 'C', 12}) + "789012345678");
  EXPECT_TRUE(paper_has("[margem 200]"));
  EXPECT_TRUE(paper_has("[barras C 789012345678]"));
}

TEST_F(DocCase, BarCodeSettingsOutOfRangeFallBack) {
  sell_with_cards(this, {{3, "40"}});
  ASSERT_EQ(ECFIF_cnf_vinculado(), 0);
  // Each setting is put outside its range and must be replaced on its own: margin 600 by 2, bar
  // width 5 by 2, height 1 by 60, font 2 by 0 and text position 4 by 2.
  fpbm::settings().margem_codbar = 600;
  fpbm::settings().barra_codbar = 5;
  fpbm::settings().altura_codbar = 1;
  fpbm::settings().fonte_codbar = 2;
  fpbm::settings().postxt_codbar = 4;
  printer.clear_journal();
  EXPECT_EQ(ECFIF_imprime_codbarras(1, "1234567", nullptr), 0);
  const auto f = frames();
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0].params, bytes({0x1D, 'w', 2}));
  EXPECT_EQ(f[1].params, bytes({0x1D, 'k', 0x84, 2, 0}));
  EXPECT_EQ(f[2].params, bytes({0x1D, 'h', 60}));
  EXPECT_EQ(f[3].params, bytes({0x1D, 'f', 0}));
  EXPECT_EQ(f[4].params, bytes({0x1D, 'H', 2}));
}

TEST_F(DocCase, BarCodeInsideAManagementReportIsRefused) {
  fpbm::block().document_state = 4;
  ASSERT_EQ(ECFIF_imprime_linha("RELATORIO"), 0);
  ASSERT_EQ(ECFIF_espaceja(1), 0);
  // A report is open, not a linked receipt, so the answer is 1. On model 1 the same call answers
  // 15, so the model is checked before the document.
  EXPECT_EQ(ECFIF_imprime_codbarras(1, "1234567", nullptr), 1);
  use_model(1);
  EXPECT_EQ(ECFIF_imprime_codbarras(1, "1234567", nullptr), 15);
}

}  // namespace
