// Adjustments, cancellations, payments, the closing and its tolerated
// refusals, the waits before it, the day and the drawer, and whole sales,
// against the simulator's receipt model.
#include <sys/stat.h>

#include "receipt_fixture.hpp"
#include "vorn/testing/support.hpp"

using namespace eptest;

namespace {

using Fields = std::vector<std::string>;

// Drives the driver's receipt calls against the simulated printer and checks both the frames sent
// and the state the simulator ends in. A test usually takes a mark, makes one call and then looks
// at the frames since that mark. Canned answers replace the simulator's own behaviour until they
// are cleared, and the document nibble is set directly to put the printer into a receipt, a
// non-fiscal document or none, so the order of these steps matters. The last test runs complete
// sales and compares totals, counters and the paper roll.
std::string closing_blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// A paid receipt of one item of 10.00, ready to close.
void paid_receipt(ReceiptCase& c, sim::Printer& p) {
  // An ASSERT failing in here leaves only this helper, not the test that called it, so a later
  // failure in the caller may have its cause here. The quantity has three decimals and the price
  // two: 1.000 times 10.00.
  ASSERT_EQ(FPEPSON_cf_abertura_txt(nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(FPEPSON_registra_item("1", "ITEM", "1000", "UN", "1000", "T1"), 0);
  ASSERT_EQ(FPEPSON_pagamento(1, "1000", nullptr, nullptr), 0);
  (void)c;
  (void)p;
}

TEST_F(ReceiptCase, AdjustmentsAndTheirFamily) {
  open_receipt();
  ASSERT_EQ(item("1", "A", "2000", "5000"), 0);  // 100.00
  struct Case {
    int (*call)(const char*);
    const char* amount;
    int kind;
    const char* field;
  };
  // Each amount goes out as exactly 11 digits under the extension in kind. The 15-digit one loses
  // its first four, 1234, and keeps 56789012345; shorter ones are filled with zeros on the left.
  const Case cases[] = {
      {FPEPSON_desc_subtot_perc, "1000", 2, "00000001000"},        // 10.00 %
      {FPEPSON_acres_subtot_perc, "0000500", 3, "00000000500"},    // leading zeros dropped
      {FPEPSON_desc_subtot, "123456789012345", 6, "56789012345"},  // rightmost kept
      {ECFIF_desconto_subtot, "100", 6, "00000000100"},
      {ECFIF_acresc_subtot, "250", 7, "00000000250"},
  };
  for (const auto& c : cases) {
    printer.set_answer(0x0A04, -1, {{}, -1});  // the fields only, no model change
    const auto m0 = mark();
    EXPECT_EQ(c.call(c.amount), 0) << c.kind;
    const auto sent = of(0x0A04, m0);
    ASSERT_EQ(sent.size(), 1u) << c.kind;
    EXPECT_EQ(sent[0].extension, c.kind);
    EXPECT_EQ(sent[0].params(), Fields{c.field});
  }
  printer.clear_answers();
  // The model takes them: 10 % off 100.00, then 2.50 on.
  ASSERT_EQ(FPEPSON_desc_subtot_perc("1000"), 0);
  ASSERT_EQ(ECFIF_acresc_subtot("250"), 0);
  // In cents: 10000 less 10 % is 9000, plus 250 is 9250. This works only because the canned
  // answers were cleared above; with them the model would not have changed.
  EXPECT_EQ(printer.model().subtotal, 9250u);
  // A null amount is 11 zeros.
  printer.set_answer(0x0A04, -1, {{}, -1});
  auto m0 = mark();
  EXPECT_EQ(ECFIF_acresc_subtot(nullptr), 0);
  EXPECT_EQ(of(0x0A04, m0).at(0).params(), Fields{"00000000000"});
  // A non-fiscal document open: the 0x0E family.
  printer.update_model([](sim::Model& m) { m.nibble = 8; });
  m0 = mark();
  EXPECT_EQ(FPEPSON_desc_subtot_perc("1000"), 0);
  auto sent = since(m0);
  // The first frame is the status read that finds the open document; the second is the adjustment,
  // with the same extension 2 as in a receipt.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].command, 0x0E16);
  EXPECT_EQ(sent[1].extension, 2);
  // A failed status read still sends the receipt's.
  printer.update_model([](sim::Model& m) { m.nibble = 1; });
  // The fault hits the status read, so the document is unknown to the call and it falls back to
  // the receipt command. Only the last frame is checked, which leaves the number of frames before
  // it open.
  printer.queue_fault(sim::fault(sim::FaultKind::kNak));
  m0 = mark();
  EXPECT_EQ(FPEPSON_desc_subtot_perc("1000"), 0);
  sent = since(m0);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().command, 0x0A04);
}

TEST_F(ReceiptCase, SurchargeOnTheLastItemOnly) {
  open_receipt();
  for (int k = 0; k < 3; ++k) ASSERT_EQ(item("1", "A", "1000", "100"), 0);
  auto m0 = mark();
  // Position 3 is the last of three items here and is accepted. Once a fourth is sold the same
  // position answers 15 and no adjustment frame goes out.
  EXPECT_EQ(ECFIF_acresc_item_pos(3, "50"), 0);
  auto sent = of(0x0A04, m0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].extension, 5);
  ASSERT_EQ(item("1", "A", "1000", "100"), 0);
  m0 = mark();
  EXPECT_EQ(ECFIF_acresc_item_pos(3, "50"), 15);
  EXPECT_TRUE(of(0x0A04, m0).empty());
  // Not offered.
  EXPECT_EQ(ECFIF_desc_item_pos(4, "50"), 15);
  // The discount call just above named position 4, which is the last item, so its 15 does not come
  // from the position rule.
  EXPECT_EQ(ECFIF_canc_desconto("x"), 15);
  EXPECT_EQ(ECFIF_cancela("x"), 15);
}

TEST_F(ReceiptCase, Cancellations) {
  open_receipt();
  for (int k = 0; k < 3; ++k) ASSERT_EQ(item("1", "A", "1000", "100"), 0);
  auto m0 = mark();
  // Only the last three digits of the position are sent: 1003 becomes "003", the third item, found
  // at index 2 of the model. Three items of 1.00 less that one leave 200 cents.
  EXPECT_EQ(ECFIF_canc_it_posic(1003), 0);
  auto sent = of(0x0A18, m0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].extension, 4);
  EXPECT_EQ(sent[0].params(), Fields{"003"});
  EXPECT_TRUE(printer.model().items[2].cancelled);
  EXPECT_EQ(printer.model().subtotal, 200u);
  m0 = mark();
  // Cancelling the whole receipt uses the same command as an item, told apart by extension 8 and
  // position "000".
  EXPECT_EQ(ECFIF_canc_cupom(), 0);
  sent = of(0x0A18, m0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].extension, 8);
  EXPECT_EQ(sent[0].params(), Fields{"000"});
  EXPECT_EQ(printer.model().nibble, 0);
  // In a non-fiscal document: 0x0E18.
  printer.update_model([](sim::Model& m) { m.nibble = 8; });
  m0 = mark();
  EXPECT_EQ(ECFIF_canc_anterior(), 0);
  sent = since(m0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].command, 0x0E18);
  EXPECT_EQ(sent[1].extension, 8);
}

TEST_F(ReceiptCase, PaymentFieldsAndRefusals) {
  const auto m0 = mark();
  // Form numbers 0 and 21 and a null amount are turned down before any frame is sent, unlike the
  // payment with nothing open, which answers 1.
  EXPECT_EQ(FPEPSON_pagamento(0, "100", nullptr, nullptr), 2);
  EXPECT_EQ(FPEPSON_pagamento(21, "100", nullptr, nullptr), 2);
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, nullptr, nullptr, nullptr), 2);
  EXPECT_TRUE(since(m0).empty());
  EXPECT_EQ(FPEPSON_pagamento(1, "100", nullptr, nullptr), 1);  // nothing open
  open_receipt();
  ASSERT_EQ(item("1", "A", "1000", "5000"), 0);
  auto m1 = mark();
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, "0002000", "LINHA UM", nullptr), 0);
  auto sent = of(0x0A05, m1);
  ASSERT_EQ(sent.size(), 1u);
  // The amount is widened to 13 digits and a given text is padded to 40 characters (8 plus 32
  // blanks), while a null text stays an empty field.
  EXPECT_EQ(sent[0].params(), (Fields{"01", "0000000002000", "LINHA UM" + closing_blanks(32), ""}));
  EXPECT_EQ(printer.model().paid, 2000u);
  EXPECT_EQ(fpep::block().vinculados, 0);  // cash takes no voucher
  // A non-fiscal document: 0x0578 "S" ends it, else 0x0E1A.
  printer.update_model([](sim::Model& m) { m.nibble = 8; });
  printer.set_answer(0x0578, -1, {{"S"}, -1});
  m1 = mark();
  EXPECT_EQ(FPEPSON_pagamento(2, "100", nullptr, nullptr), 0);
  sent = since(m1);
  // Status read, then 0x0578: an "S" finishes the call with success and no payment frame.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].command, 0x0578);
  printer.set_answer(0x0578, -1, {{"N"}, -1});
  m1 = mark();
  EXPECT_EQ(FPEPSON_pagamento(1, "100", "A", "B"), 0);
  sent = since(m1);
  // With "N" the payment follows as the third frame. More frames may come after it, so the count
  // is only a lower bound.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[2].command, 0x0E1A);
  EXPECT_EQ(sent[2].params(),
            (Fields{"01", "0000000000100", "A" + closing_blanks(39), "B" + closing_blanks(39)}));
}

TEST_F(ReceiptCase, LinkablePaymentsAreKept) {
  open_receipt();
  ASSERT_EQ(item("1", "A", "1000", "5000"), 0);
  char coo[8];
  // The COO is taken from the model while the receipt is open, in the six-digit form in which the
  // list stores it.
  std::snprintf(coo, sizeof coo, "%06lld", static_cast<long long>(printer.model().counters[0]));
  // A card (0x050D "S") is kept with the COO; cash is not.
  ASSERT_EQ(FPEPSON_pagamento(2, "1500", nullptr, nullptr), 0);
  ASSERT_EQ(FPEPSON_pagamento(1, "500", nullptr, nullptr), 0);
  ASSERT_EQ(fpep::block().vinculados, 1);
  unsigned char entry[25];
  // The entry is 25 bytes: the form number in the first 4, the amount as text from 4 and the COO
  // as text from 18.
  ASSERT_EQ(FPEPSON_le_vinculavel(0, entry), 0);
  uint32_t form = 0;
  std::memcpy(&form, entry, 4);
  EXPECT_EQ(form, 2u);
  EXPECT_STREQ(reinterpret_cast<char*>(entry + 4), "1500");
  EXPECT_STREQ(reinterpret_cast<char*>(entry + 18), coo);
  // Answered 0x0A0A: not kept; answered 0 after it: kept.
  printer.update_model([](sim::Model& m) { m.refuse_after_acting = {{0x0A05, 0x0A0A}}; });
  // The printer takes the payment but answers 0x0A0A. The call still returns 0, so the unchanged
  // count is the only sign that nothing was kept.
  ASSERT_EQ(FPEPSON_pagamento(2, "100", nullptr, nullptr), 0);
  EXPECT_EQ(*FPEPSON_aponta_ultima_falha(), 0x0A0Au);
  EXPECT_EQ(fpep::block().vinculados, 1);
  ASSERT_EQ(FPEPSON_pagamento(2, "200", nullptr, nullptr), 0);
  // The recorded last failure is still the old 0x0A0A although this payment was answered 0.
  // Keeping an entry must therefore depend on this payment's own answer, not on the last failure.
  EXPECT_EQ(*FPEPSON_aponta_ultima_falha(), 0x0A0Au);
  EXPECT_EQ(fpep::block().vinculados, 2);
  // A full list drops its oldest; a restored count of 200 counts as 30.
  for (int count : {30, 200}) {
    fpep::Block& b = fpep::block();
    for (int k = 0; k < 30; ++k) {
      std::memset(&b.lista_vinculados[k], 'z', sizeof b.lista_vinculados[k]);
      // Gives neighbouring entries different first letters so that a shift can be seen: entry 1
      // starts with 'b', and after the oldest is dropped that 'b' must stand at index 0.
      b.lista_vinculados[k].amount[0] = static_cast<char>('a' + k % 26);
    }
    b.vinculados = static_cast<uint8_t>(count);
    const char second = b.lista_vinculados[1].amount[0];
    // One payment on a full list: the count stays at 30 and the new amount lands at index 29. With
    // 200 stored the outcome must be the same, which shows the count is limited before it is used
    // as an index.
    ASSERT_EQ(FPEPSON_pagamento(2, "777", nullptr, nullptr), 0);
    EXPECT_EQ(b.vinculados, 30) << count;
    EXPECT_EQ(b.lista_vinculados[0].amount[0], second) << count;
    EXPECT_STREQ(b.lista_vinculados[29].amount, "777") << count;
  }
}

TEST_F(ReceiptCase, ClosingPrintsTheLinesAndTheIdentification) {
  paid_receipt(*this, printer);
  ECFIF_publicit(1, "OBRIGADO PELA PREFERENCIA");
  ECFIF_publicit(3, "VOLTE SEMPRE");
  ECFIF_id_aplicacao("VORN PDV 1.0");
  const auto m0 = mark();
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  const auto sent = since(m0);
  std::vector<int> words;
  for (const auto& f : sent) words.push_back(f.command);
  // The order is fixed: status, the text lines, the application's identification, then the closing
  // itself.
  EXPECT_EQ(words, (std::vector<int>{0x0001, 0x0A22, 0x0A23, 0x0A06}));
  // All eight lines travel in one command, each at its own index. Lines never set go as empty
  // fields, while set ones are padded to 50 characters (25 plus 25, 12 plus 38).
  Fields lines(8, "");
  lines[1] = "OBRIGADO PELA PREFERENCIA" + closing_blanks(25);
  lines[3] = "VOLTE SEMPRE" + closing_blanks(38);
  EXPECT_EQ(sent[1].params(), lines);
  EXPECT_EQ(sent[2].params(), (Fields{"VORN PDV 1.0" + closing_blanks(30), ""}));
  EXPECT_EQ(sent[3].extension, 1);
  // A successful closing clears the lines, so they do not print again on the next receipt.
  for (const auto& l : fpep::block().publicidade) EXPECT_EQ(l.set, 0);
  EXPECT_EQ(printer.model().nibble, 0);
}

TEST_F(ReceiptCase, ClosingTolerance) {
  // Besides the result, each case states whether the text line survives, how many 0x0E06 closings
  // go out and which operation is left for ECFIF_repete, 0 being none.
  struct Case {
    const char* what;
    std::function<void(sim::Printer&)> arrange;
    int result;
    bool lines_kept;
    int nonfiscal_closings;
    int repeat;
  };
  // Keep the last entry last: the code after the loop repeats the closing that it leaves failed,
  // with its receipt still open.
  const Case cases[] = {
      {"0x0A22 refused with 0x0A26: goes on",
       [](sim::Printer& p) {
         p.update_model([](sim::Model& m) { m.refuse_after_acting = {{0x0A22, 0x0A26}}; });
       },
       0, false, 0, 0},
      {"0x0A06 refused with 0x0A27",
       [](sim::Printer& p) {
         p.set_answer(0x0A06, -1, {{}, 0x0A27});
       },
       0, false, 0, 0},
      {"0x0102 with a non-fiscal document",
       [](sim::Printer& p) {
         p.set_answer(0x0A22, -1, {{}, 0x0102});
         p.update_model([](sim::Model& m) { m.nibble = 8; });
       },
       0, true, 1, 0},
      {"0x0102 in a receipt",
       [](sim::Printer& p) {
         p.set_answer(0x0A22, -1, {{}, 0x0102});
       },
       0, false, 0, 0},
      {"nothing open",
       [](sim::Printer& p) {
         p.set_answer(0x0A22, -1, {{}, 0x0101});
         p.update_model([](sim::Model& m) { m.nibble = 0; });
       },
       0, true, 0, 0},
      {"another failure",
       [](sim::Printer& p) {
         p.set_answer(0x0A06, -1, {{}, 0x0001});
       },
       12, true, 0, 5},
  };
  for (const auto& c : cases) {
    // Answers left by the case before would disturb the new receipt, and a document still open
    // would prevent it, so both are reset before paid_receipt.
    printer.clear_answers();
    printer.update_model([](sim::Model& m) { m.nibble = 0; });
    paid_receipt(*this, printer);
    ECFIF_publicit(0, "LINHA");
    // Comes after the payment so that only the closing meets the arranged refusals.
    c.arrange(printer);
    const auto m0 = mark();
    EXPECT_EQ(ECFIF_fim_venda(), c.result) << c.what;
    EXPECT_EQ(fpep::block().publicidade[0].set, c.lines_kept ? 1 : 0) << c.what;
    EXPECT_EQ(static_cast<int>(of(0x0E06, m0).size()), c.nonfiscal_closings) << c.what;
    EXPECT_EQ(fpep::cells().repeat_op, c.repeat) << c.what;
  }
  // The repeat runs the whole closing again.
  printer.clear_answers();
  const auto m0 = mark();
  EXPECT_EQ(ECFIF_repete(), 0);
  // The lines were sent once already in the failed attempt; the repeat sends them again instead of
  // resuming at 0x0A06.
  EXPECT_EQ(of(0x0A22, m0).size(), 1u);
  EXPECT_EQ(of(0x0A06, m0).size(), 1u);
  EXPECT_EQ(printer.model().nibble, 0);
}

TEST_F(ReceiptCase, NonFiscalClosing) {
  struct Case {
    int nibble;
    int result;
  };
  // The same refusal is judged by the document state: with nothing open the closing counts as
  // done, with a document still open it answers 1.
  for (const Case c : {Case{0, 0}, Case{2, 1}, Case{3, 1}}) {
    printer.set_answer(0x0E06, -1, {{}, 0x0E03});
    printer.update_model([&](sim::Model& m) { m.nibble = c.nibble; });
    EXPECT_EQ(FPEPSON_cnf_fechamento(1), c.result) << c.nibble;
  }
  // A fiscal receipt still open is closed.
  printer.update_model([](sim::Model& m) { m.nibble = 0; });
  paid_receipt(*this, printer);
  auto m0 = mark();
  // The canned 0x0E03 for 0x0E06 is still in force, so it is the 0x0A06 sent from here that brings
  // the nibble back to 0.
  EXPECT_EQ(ECFIF_fim_cnf(), 0);
  EXPECT_EQ(of(0x0A06, m0).size(), 1u);
  EXPECT_EQ(printer.model().nibble, 0);
  // A printer that keeps showing a non-fiscal document and a receipt in turn
  // ends with the failure instead of going round for ever.
  printer.set_answer(0x0A22, -1, {{}, 0x0102});
  printer.update_model([](sim::Model& m) {
    m.nibble = 1;
    m.status_nibbles = {1, 8, 8};
  });
  m0 = mark();
  EXPECT_EQ(ECFIF_fim_cnf(), 1);
  EXPECT_LE(of(0x0E06, m0).size(), 1u);
  // The operation left to repeat is 4, the non-fiscal closing that was asked for, and not the
  // receipt's 5.
  EXPECT_EQ(fpep::cells().repeat_op, 4);
}

// The printer recovers at a virtual moment, from the yield hook.
sim::Printer* g_printer = nullptr;
int64_t g_recover_at = 0;
// Runs from inside the driver's wait, which is how the status can change while ECFIF_fim_venda has
// not returned. Clearing g_printer makes the recovery happen once.
void recover() {
  throttle();
  if (g_printer && vorn::plat::time::mono_ms() >= g_recover_at) {
    g_printer->set_status(0, 0);
    g_printer = nullptr;
  }
}

TEST_F(ReceiptCase, WaitsBeforeTheClosing) {
  struct Case {
    uint16_t stp;
    int motivo;
    const char* text;
  };
  const Case cases[] = {
      {0x2000, 3, "TAMPA ABERTA"},
      {0x0002, 3, "PAPEL NO FIM"},
      {0x0020, 2, ""},
      {0x0040, 2, ""},
  };
  *ECFIF_aponta_pfunc_aviso() = record_warning;
  for (const auto& c : cases) {
    printer.update_model([](sim::Model& m) { m.nibble = 0; });
    paid_receipt(*this, printer);
    // Created after the receipt is paid and afresh for each case, so the 7 s are measured on
    // virtual time without really waiting.
    vt::VirtualClock clock;
    g_warnings.clear();
    printer.set_status(c.stp, 0);
    g_printer = &printer;
    g_recover_at = vorn::plat::time::mono_ms() + 7000;
    *FPCOMMON_aponta_pfunc_escalador() = recover;
    const int64_t start = vorn::plat::time::mono_ms();
    EXPECT_EQ(ECFIF_fim_venda(), 0) << c.text;
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    // At least two warnings of the condition and the final one that clears it, so the warning is
    // seen to be shown again while the wait lasts.
    ASSERT_GE(g_warnings.size(), 3u) << c.text;
    for (std::size_t k = 0; k + 1 < g_warnings.size(); ++k) {
      EXPECT_EQ(g_warnings[k], (std::pair<int, std::string>{c.motivo, c.text})) << c.text;
    }
    EXPECT_EQ(g_warnings.back().first, 0);
    // Rounds of 3 whole seconds (2 to 3 s of the clock) until the recovery
    // at 7 s.
    const int64_t took = vorn::plat::time::mono_ms() - start;
    EXPECT_GE(took, 7000) << c.text;
    // A round under way at 7 s ends by about 10 s, so this bound leaves room while still catching
    // a wait that goes on.
    EXPECT_LT(took, 14000) << c.text;
  }
  // A failed status read shows the failure.
  printer.update_model([](sim::Model& m) { m.nibble = 0; });
  paid_receipt(*this, printer);
  vt::VirtualClock clock;
  g_warnings.clear();
  *FPCOMMON_aponta_pfunc_escalador() = throttle;
  printer.queue_fault(sim::fault(sim::FaultKind::kNak));
  // An unreadable status does not hold the sale back: the failure is shown once, cleared, and the
  // closing succeeds.
  EXPECT_EQ(ECFIF_fim_venda(), 0);
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  ASSERT_EQ(g_warnings.size(), 2u);
  EXPECT_EQ(g_warnings[0].first, 3);
  EXPECT_EQ(g_warnings[0].second.rfind("ECF: FALHA ", 0), 0u) << g_warnings[0].second;
  EXPECT_EQ(g_warnings[1].first, 0);
}

TEST_F(ReceiptCase, DayAndDrawer) {
  printer.update_model([](sim::Model& m) { m.day_open = false; });
  const std::string coo_file = path("EPSCOOIN.TXT");
  // The file must be absent beforehand, or the check below could pass on an old one.
  ASSERT_NE(::access(coo_file.c_str(), F_OK), 0);
  const auto m0 = mark();
  ASSERT_EQ(ECFIF_abre(), 0);
  // The file holds the COO after the model's starting one, written without leading zeros.
  EXPECT_EQ(vorn::testing::read_file(coo_file), std::to_string(model.counters[0] + 1));
  EXPECT_EQ(of(0x0805, m0).size(), 1u);
  EXPECT_EQ(fpep::block().marca_dia_aberto, 2);
  EXPECT_TRUE(printer.model().day_open);
  // Refused (the day is open): the mark stays as it was.
  fpep::block().marca_dia_aberto = 0;
  // The mark was set to 0 just before so that a refused opening that touched it would show.
  EXPECT_EQ(ECFIF_abre(), 1);
  EXPECT_EQ(fpep::block().marca_dia_aberto, 0);
  // The drawer's extension: 1, then the start key's.
  EXPECT_EQ(ECFIF_abre_gaveta(), 0);
  EXPECT_EQ(ECFIF_tratou_argumento("FPEPSON_GAVETA=3"), 1);
  EXPECT_EQ(ECFIF_abre_gaveta(), 0);
  // Pulses are counted by extension: one for the default 1 and one for the 3 that the start key
  // selected.
  EXPECT_EQ(printer.model().drawer_pulses[1], 1);
  EXPECT_EQ(printer.model().drawer_pulses[3], 1);
  EXPECT_EQ(ECFIF_cabecalho(), 0);
  EXPECT_EQ(ECFIF_consiste_linha("x"), 0);
  EXPECT_EQ(ECFIF_guarda_subtotal("1"), 0);
  EXPECT_EQ(ECFIF_imprime_total("1"), 0);
  EXPECT_EQ(ECFIF_troco("1"), 0);
}

// A whole sale: what the model counted equals what the calls sent.
TEST_F(ReceiptCase, WholeSale) {
  // Both printer models start from the same fixture state, so totals of the first pass cannot leak
  // into the second. The driver then identifies the printer again and forgets the receipt it knew.
  for (int m : {2, 9}) {
    printer.update_model([&](sim::Model& x) {
      x = model;
      x.model = m;
      x.quantity_decimals = 3;
    });
    identify();
    fpep::esquece_recibo();
    const sim::Model before = printer.model();
    ASSERT_EQ(ECFIF_inicio_venda(), 0) << m;
    ASSERT_EQ(FPEPSON_registra_item("789100001", "ARROZ 5KG", "2000", "UN", "2150", "T1"), 0);
    ASSERT_EQ(FPEPSON_registra_item_3casas("2", "QUEIJO", "1250", "KG", "4000", "T2"), 0);
    const std::string long_description =
        "SABAO EM PO PARA ROUPAS BRANCAS E COLORIDAS 1KG "
        "FRAGRANCIA FLORAL CAMPESTRE COM AMACIANTE";
    ASSERT_EQ(FPEPSON_registra_item("3", long_description.c_str(), "1000", "UN", "1290", "S1"), 0);
    ASSERT_EQ(FPEPSON_desc_subtot("300"), 0);
    // 43.00 + 50.00 + 12.90 - 3.00 = 102.90: 50.00 cash, 60.00 by card.
    ASSERT_EQ(FPEPSON_pagamento(1, "5000", nullptr, nullptr), 0);
    ASSERT_EQ(FPEPSON_pagamento(2, "6000", "CARTAO 1234", nullptr), 0);
    ECFIF_publicit(0, "OBRIGADO");
    ASSERT_EQ(ECFIF_fim_venda(), 0) << m;
    const sim::Model after = printer.model();
    EXPECT_EQ(after.counters[0], before.counters[0] + 1) << m;
    EXPECT_EQ(after.counters[4], before.counters[4] + 1) << m;
    // 4300 + 5000 + 1290 is 10590, less the discount of 300 is 10290. The rate totals below take
    // the items' full amounts, without the discount.
    EXPECT_EQ(after.grand_total, before.grand_total + 10290) << m;
    EXPECT_EQ(after.rates[0].total, before.rates[0].total + 4300) << m;
    EXPECT_EQ(after.rates[1].total, before.rates[1].total + 5000) << m;
    EXPECT_EQ(after.rates[2].total, before.rates[2].total + 1290) << m;
    EXPECT_EQ(after.forms[0].total, before.forms[0].total + 5000) << m;
    // The card form records the full 60.00; the change of 7.10 (110.00 paid less 102.90) is not
    // taken from it.
    EXPECT_EQ(after.forms[1].total, before.forms[1].total + 6000) << m;
    EXPECT_EQ(after.nibble, 0) << m;
    // The card payment waits for its voucher with the receipt's COO.
    unsigned char entry[25];
    ASSERT_EQ(FPEPSON_le_vinculavel(0, entry), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(entry + 4), "6000");
    char coo[8];
    std::snprintf(coo, sizeof coo, "%06lld", static_cast<long long>(after.counters[0]));
    EXPECT_STREQ(reinterpret_cast<char*>(entry + 18), coo);
    // The paper roll shows the receipt.
    const auto roll = printer.paper_roll();
    std::string text;
    for (const auto& l : roll) text += l + "\n";
    EXPECT_NE(text.find(std::string("COO:") + coo), std::string::npos) << text;
    EXPECT_NE(text.find("ARROZ 5KG"), std::string::npos);
    EXPECT_NE(text.find("QUEIJO"), std::string::npos);
    EXPECT_NE(text.find("DESCONTO 3,00"), std::string::npos);
    EXPECT_NE(text.find("TOTAL R$ 102,90"), std::string::npos);
    EXPECT_NE(text.find("TROCO R$ 7,10"), std::string::npos);
    EXPECT_NE(text.find("OBRIGADO"), std::string::npos);
    // No printed line may exceed the 48 columns, which the long description above would do if it
    // were not broken or cut.
    for (const auto& l : roll) EXPECT_LE(l.size(), 48u);
  }
}

}  // namespace
