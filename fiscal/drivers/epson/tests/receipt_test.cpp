// The receipt's opening and its items against the simulator's receipt
// model: the exact fields of each command, and what the model made of them.
#include "receipt_fixture.hpp"

using namespace eptest;

namespace {

using Fields = std::vector<std::string>;

std::string receipt_blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The rows run in order on one block, so each expects what the earlier ones left. Type 1 changes
// only the document (cut to 20 characters), type 2 only the name (30) and type 3 only the address
// (79); a null text clears just its own field. Types 4, -1 and 0 change nothing and still return
// 0. Reordering or removing a row breaks the expectations after it.
TEST_F(ReceiptCase, ConsumerIdentification) {
  const std::string long_text(100, 'x');
  struct Case {
    int type;
    const char* text;
    std::string document, name, address;
  };
  const Case cases[] = {
      {1, long_text.c_str(), std::string(20, 'x'), "", ""},
      {2, "MARIA DA SILVA E SOUZA DOS SANTOS", std::string(20, 'x'),
       "MARIA DA SILVA E SOUZA DOS SAN", ""},
      {3, long_text.c_str(), std::string(20, 'x'), "MARIA DA SILVA E SOUZA DOS SAN",
       std::string(79, 'x')},
      {4, "IGNORED", std::string(20, 'x'), "MARIA DA SILVA E SOUZA DOS SAN", std::string(79, 'x')},
      {-1, "IGNORED", std::string(20, 'x'), "MARIA DA SILVA E SOUZA DOS SAN", std::string(79, 'x')},
      {2, nullptr, std::string(20, 'x'), "", std::string(79, 'x')},
      {1, nullptr, "", "", std::string(79, 'x')},
      {3, nullptr, "", "", ""},
      {1, "123.456.789-09", "123.456.789-09", "", ""},
      {0, nullptr, "", "", ""},
  };
  // A reference to the live block, so the checks in the loop see each call's effect without
  // fetching it again.
  const fpep::Block& b = fpep::block();
  for (const auto& c : cases) {
    EXPECT_EQ(ECFIF_identifica_consumidor(c.type, c.text), 0);
    // strnlen stops at the width given, so a text stored without its terminator fails the
    // comparison instead of being read past that width.
    EXPECT_EQ(std::string(b.documento, strnlen(b.documento, 21)), c.document) << c.type;
    EXPECT_EQ(std::string(b.nome, strnlen(b.nome, 31)), c.name) << c.type;
    EXPECT_EQ(std::string(b.endereco, strnlen(b.endereco, 80)), c.address) << c.type;
  }
  // Stored texts are zero-filled to their fields.
  ECFIF_identifica_consumidor(2, "ANA");
  // Comparing all 31 bytes, not just up to the terminator, would expose old characters left behind
  // "ANA".
  EXPECT_EQ(std::string(b.nome, 31), std::string("ANA") + std::string(28, '\0'));
  EXPECT_EQ(ECFIF_suporta_id_consumidor(), 1);
}

// The name stored beforehand differs from the one passed to the opening, so the frames show which
// is used: the arguments win. The stored name must still be gone afterwards.
TEST_F(ReceiptCase, OpeningSendsTheConsumerDataTwiceThenOpens) {
  // A nonzero count, so that its clearing by a successful opening can be seen.
  fpep::block().vinculados = 3;
  ECFIF_identifica_consumidor(2, "JOSE");
  *FPEPSON_aponta_imprimir_info() = 1;
  const auto m0 = mark();
  ASSERT_EQ(FPEPSON_cf_abertura_txt("12345678909", "JOSE DA SILVA", "RUA A, 10", "CENTRO"), 0);
  const auto sent = since(m0);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].command, 0x0A20);
  EXPECT_EQ(sent[0].extension, 0);
  EXPECT_EQ(sent[0].params(), (Fields{"", "", "", ""}));
  EXPECT_EQ(sent[1].command, 0x0A20);
  EXPECT_EQ(sent[1].extension, 1);
  // Each text is padded with blanks to its field: 11 + 9 = 20 for the document, 13 + 17 = 30 for
  // the name, 9 + 31 = 40 and 6 + 33 = 39 for the two address halves.
  EXPECT_EQ(sent[1].params(),
            (Fields{"12345678909" + receipt_blanks(9), "JOSE DA SILVA" + receipt_blanks(17),
                    "RUA A, 10" + receipt_blanks(31), "CENTRO" + receipt_blanks(33)}));
  EXPECT_EQ(sent[2].command, 0x0A01);
  EXPECT_EQ(sent[2].params(), (Fields{"", ""}));
  // Success consumes the identification and the voucher list, and marks the day.
  EXPECT_EQ(fpep::block().nome[0], 0);
  EXPECT_EQ(fpep::block().vinculados, 0);
  EXPECT_EQ(fpep::block().marca_dia_aberto, 2);
  EXPECT_EQ(printer.model().nibble, 1);
  // The fixture's own model is the copy handed to the printer in SetUp and does not move with it,
  // so it serves as the value before the opening.
  EXPECT_EQ(printer.model().counters[0], model.counters[0] + 1);
  EXPECT_EQ(printer.model().consumer[1], "JOSE DA SILVA" + receipt_blanks(17));
}

// The printer refuses each opening with 0x0101, which the driver returns as 1. Whether that counts
// as success depends on the receipt state read from the model: states 3, 6 and 8 turn it into 0
// and mark the day, and only state 3 also drops the voucher list. State 5 lets the 1 through and
// leaves the block alone.
TEST_F(ReceiptCase, RefusedOpeningsInAnOpenReceipt) {
  struct Case {
    int stage;   // of the open receipt
    int nibble;  // fiscal status
    int result;
    int vouchers;
    int mark;
  };
  const Case cases[] = {
      {0, 1, 0, 0, 2},  // state 3: items
      {3, 1, 0, 2, 2},  // state 6: payment, the list kept
      {5, 1, 0, 2, 2},  // state 8: closing
      {0, 2, 1, 2, 0},  // state 5: the refusal stands, nothing changes
  };
  for (const auto& c : cases) {
    // The state is forced straight into the model, so no real items or payments are needed to
    // reach it.
    printer.update_model([&](sim::Model& m) {
      m.nibble = c.nibble;
      m.stage = c.stage;
    });
    printer.set_answer(0x0A01, -1, {{}, 0x0101});  // refused without acting
    // Count and day mark are set again for each row, since the row before may have changed them;
    // otherwise a value left over could pass for a result.
    fpep::block().vinculados = 2;
    fpep::block().marca_dia_aberto = 0;
    ECFIF_identifica_consumidor(2, "KEPT");
    LogRecorder::install(0x01);
    EXPECT_EQ(FPEPSON_cf_abertura_txt(nullptr, nullptr, nullptr, nullptr), c.result) << c.stage;
    EXPECT_EQ(fpep::block().vinculados, c.vouchers) << c.stage;
    EXPECT_EQ(fpep::block().marca_dia_aberto, c.mark) << c.stage;
    // Unlike a true opening, a tolerated refusal does not consume the identification, whatever the
    // state.
    EXPECT_STREQ(fpep::block().nome, "KEPT");
    EXPECT_EQ(LogRecorder::has("cf_abertura_txt()=1, tratado como OK."), c.result == 0);
  }
}

TEST_F(ReceiptCase, InicioVendaPassesTheAddressHalvesAndRecordsItsRepeat) {
  // 47 characters: the first 40 fill the first address field and the remaining 7 go to the second,
  // padded to 39.
  const std::string address = std::string(40, 'A') + "SEGUNDA";
  ECFIF_identifica_consumidor(1, "DOC");
  ECFIF_identifica_consumidor(3, address.c_str());
  auto m0 = mark();
  ASSERT_EQ(ECFIF_inic_venda_txt("ignored"), 0);
  auto sent = of(0x0A20, m0);
  ASSERT_EQ(sent.size(), 2u);
  // The name was never set, so it goes as an empty field and not as 30 blanks.
  EXPECT_EQ(sent[1].params(), (Fields{"DOC" + receipt_blanks(17), "", std::string(40, 'A'),
                                      "SEGUNDA" + receipt_blanks(32)}));
  // A short address: no second half.
  ASSERT_EQ(ECFIF_canc_cupom(), 0);
  // Only the address is set this time. The empty document expected below also proves that the
  // previous opening consumed "DOC".
  ECFIF_identifica_consumidor(3, "RUA B");
  m0 = mark();
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  sent = of(0x0A20, m0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].params(), (Fields{"", "", "RUA B" + receipt_blanks(35), ""}));
  // A failure is kept for the repeat, which opens again.
  printer.set_answer(0x0A01, -1, {{}, 0x0001});
  // With no receipt open in the model, the refusal cannot be taken for an already open receipt, so
  // 12 reaches the caller.
  printer.update_model([](sim::Model& m) { m.nibble = 0; });
  EXPECT_EQ(ECFIF_inicio_venda(), 12);
  EXPECT_EQ(fpep::cells().repeat_op, 7);
  // The forced refusal has to go before the repeat, or the repeated opening would fail the same
  // way.
  printer.clear_answers();
  m0 = mark();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(of(0x0A01, m0).size(), 1u);
}

// The text is cut to 84 characters. A null one returns 2 but also removes the stored text, so the
// getter gives null afterwards.
TEST_F(ReceiptCase, ApplicationIdentification) {
  const std::string text(100, 'i');
  EXPECT_EQ(ECFIF_id_aplicacao(text.c_str()), 0);
  EXPECT_EQ(std::string(fpep::id_aplicacao()), std::string(84, 'i'));
  EXPECT_EQ(ECFIF_id_aplicacao(nullptr), 2);
  EXPECT_EQ(fpep::id_aplicacao(), nullptr);
  EXPECT_EQ(fpep::imprime_id_aplicacao(nullptr), 2);
}

// Each row opens its own receipt, registers one item and compares all six fields. With a line set,
// code "123" on model 9 gives 36 + 14 - 3 = 47, so "ARROZ" takes 42 blanks before the line; the
// empty code on model 3 gives 30 + 14 = 44, so 39 blanks. A code over 14 characters keeps its last
// 14, leaving 36. Numbers too long for their fields keep their rightmost digits, 7 for the
// quantity and 8 for the price.
TEST_F(ReceiptCase, ItemFields) {
  const std::string long_description(250, 'D');
  const std::string code20 = "12345678901234567890";
  struct Case {
    const char* what;
    int model;
    bool single_line;
    const char* line;  // a description line set before the item
    std::string code, description;
    const char* quantity;
    const char* unit;
    const char* price;
    Fields expected;
  };
  // Budgets: 36 on model 9 and 2, 30 on model 3, plus 14 minus the code's
  // length; the rest pads to the budget and then to whole 49-character lines.
  const Case cases[] = {
      {"plain",
       9,
       false,
       nullptr,
       "123",
       "ARROZ",
       "1000",
       "UN",
       "250",
       {"123", "ARROZ", "0001000", "UN", "00000250", "T1"}},
      {"leading blanks",
       9,
       false,
       nullptr,
       "123",
       "   ARROZ  ",
       "1000",
       "UN",
       "250",
       {"123", "ARROZ", "0001000", "UN", "00000250", "T1"}},
      {"line set",
       9,
       false,
       "TIPO 1",
       "123",
       "ARROZ",
       "1000",
       "UN",
       "250",
       {"123", "ARROZ" + receipt_blanks(42) + "TIPO 1", "0001000", "UN", "00000250", "T1"}},
      {"line set, single-line switch",
       9,
       true,
       "TIPO 1",
       "123",
       "ARROZ",
       "1000",
       "UN",
       "250",
       {"123", "ARROZ" + receipt_blanks(42) + "TIPO 1", "0001000", "UN", "00000250", "T1"}},
      {"model 3",
       3,
       false,
       "X",
       "",
       "ARROZ",
       "1000",
       "UN",
       "250",
       {"", "ARROZ" + receipt_blanks(39) + "X", "0001000", "UN", "00000250", "T1"}},
      {"233 characters",
       9,
       false,
       nullptr,
       "1",
       long_description,
       "1000",
       "UN",
       "250",
       {"1", std::string(233, 'D'), "0001000", "UN", "00000250", "T1"}},
      {"20-character code",
       9,
       false,
       "L",
       code20,
       "ARROZ",
       "1000",
       "UN",
       "250",
       {"78901234567890", "ARROZ" + receipt_blanks(31) + "L", "0001000", "UN", "00000250", "T1"}},
      {"long numbers",
       9,
       false,
       nullptr,
       "1",
       "A",
       "123456789",
       "UN",
       "1234567890",
       {"1", "A", "3456789", "UN", "34567890", "T1"}},
      {"unit cut",
       9,
       false,
       nullptr,
       "1",
       "A",
       "1000",
       "LITROS",
       "250",
       {"1", "A", "0001000", "LIT", "00000250", "T1"}},
      {"no unit",
       9,
       false,
       nullptr,
       "1",
       "A",
       "1000",
       "",
       "250",
       {"1", "A", "0001000", "UND", "00000250", "T1"}},
      {"odd unit",
       9,
       false,
       nullptr,
       "1",
       "A",
       "1000",
       "K G",
       "250",
       {"1", "A", "0001000", "UND", "00000250", "T1"}},
      // One line: 47 - q - p - t - 11 characters. Models 7-9 count the
      // estimated total ("3.00", 4), the others 9.
      {"one line, model 9",
       9,
       true,
       nullptr,
       "123",
       "  FEIJAO PRETO TIPO 1 PACOTE 1KG EXTRA",
       "2000",
       "UN",
       "000150",
       {"123", "FEIJAO PRETO TIPO 1 PACOTE", "0002000", "UN", "00000150", "T1"}},
      {"one line, model 2",
       2,
       true,
       nullptr,
       "123",
       "FEIJAO PRETO TIPO 1 PACOTE 1KG EXTRA",
       "2000",
       "UN",
       "000150",
       {"123", "FEIJAO PRETO TIPO 1 PA", "0002000", "UN", "00000150", "T1"}},
      {"one line, 2500",
       2,
       true,
       nullptr,
       "123",
       "FEIJAO PRETO TIPO 1 PACOTE 1KG EXTRA",
       "2500",
       "UN",
       "000150",
       {"123", "FEIJAO PRETO TIPO 1", "0002500", "UN", "00000150", "T1"}},
      {"one line, no room",
       2,
       true,
       nullptr,
       "12345678901234",
       "FEIJAO",
       "1234567",
       "UN",
       "12345678",
       {"12345678901234", "", "1234567", "UN", "12345678", "T1"}},
  };
  for (const auto& c : cases) {
    // A new model number alone would not reach the driver, which works from the model and columns
    // it read earlier; hence the identification that follows. Clearing nibble and stage lets the
    // receipt open.
    printer.update_model([&](sim::Model& m) {
      m.model = c.model;
      m.nibble = 0;
      m.stage = 0;
    });
    identify();
    open_receipt();
    // With the switch on and no line set, the description gets what the other columns leave. For
    // quantity 2 at 1.50, 1 + 4 characters, model 9 leaves 47 - 5 - 4 - 11 = 27, which ends in a
    // blank that is dropped, and model 2 leaves 47 - 5 - 9 - 11 = 22. A description line set
    // beforehand overrides the switch, as the row with both shows.
    fpep::settings().regitem_1linha = c.single_line ? 1 : 0;
    // The unit cell is spoiled on purpose; finding "UND" there after the item proves that the call
    // rewrote it, even when the row passes a valid unit. The 4 bytes include the terminator.
    std::memcpy(fpep::driver_cells().unidade, "K G", 4);
    if (c.line) ECFIF_descritivo(0, c.line);
    const auto m0 = mark();
    ASSERT_EQ(FPEPSON_registra_item(c.code.c_str(), c.description.c_str(), c.quantity, c.unit,
                                    c.price, "T1"),
              0)
        << c.what;
    const auto sent = of(0x0A02, m0);
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(sent[0].params(), c.expected) << c.what;
    EXPECT_STREQ(fpep::driver_cells().unidade, "UND") << c.what;
    // The description lines went with the item.
    for (const auto& l : fpep::block().descritivo) EXPECT_EQ(l.set, 0) << c.what;
    // Closes the row's receipt, so the next row starts without one.
    ASSERT_EQ(ECFIF_canc_cupom(), 0);
  }
}

// A receipt is open throughout, so the 2 comes from the driver's own checks and not from the
// receipt state. The empty journal confirms that even the item counter is not read first.
TEST_F(ReceiptCase, ItemRefusedBeforeAnythingIsSent) {
  open_receipt();
  struct Case {
    const char* what;
    int columns, model;
    const char *quantity, *price, *tax;
    int result;
  };
  const Case cases[] = {
      {"no columns", 0, 9, "1000", "100", "T1", 2},
      {"no model", 48, 0, "1000", "100", "T1", 2},
      {"model 10", 48, 10, "1000", "100", "T1", 2},
      {"null quantity", 48, 9, nullptr, "100", "T1", 2},
      {"null price", 48, 9, "1000", nullptr, "T1", 2},
      {"null tax", 48, 9, "1000", "100", nullptr, 2},
  };
  for (const auto& c : cases) {
    // These are the driver's cells, not the simulator's model, so values the printer would not
    // report can be tried without identifying again.
    fpep::driver_cells().colunas = c.columns;
    fpep::driver_cells().modelo_ecf = static_cast<uint8_t>(c.model);
    const auto m0 = mark();
    EXPECT_EQ(FPEPSON_registra_item("1", "A", c.quantity, "UN", c.price, c.tax), c.result)
        << c.what;
    EXPECT_TRUE(since(m0).empty()) << c.what;
  }
  // A null code and description are empty fields.
  fpep::driver_cells().colunas = 48;
  fpep::driver_cells().modelo_ecf = 9;
  const auto m0 = mark();
  ASSERT_EQ(FPEPSON_registra_item(nullptr, nullptr, "1000", "UN", "100", "T1"), 0);
  const auto sent = of(0x0A02, m0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].params()[0], "");
  EXPECT_EQ(sent[0].params()[1], "");
}

// A refusal may arrive although the item was registered. For codes that come out as 12, 71 or 11
// the driver compares the item counter before and after: if it moved, the item counts as a
// success, otherwise the error is returned. 0x0201 comes back as 2 even when the item was
// registered.
TEST_F(ReceiptCase, ItemToleranceReadsTheCounter) {
  open_receipt();
  LogRecorder::install(0x21);
  struct Case {
    int code;   // the printer's refusal
    bool acts;  // the model registered the item anyway
    int result;
  };
  const Case cases[] = {
      {0x0001, true, 0}, {0x0301, true, 0},   {0x0302, true, 0},  // 12, 12, 71
      {0x0304, true, 0}, {0x0001, false, 12}, {0x0304, false, 11},
      {0x0201, true, 2},  // another refusal stands
  };
  for (const auto& c : cases) {
    LogRecorder::lines.clear();
    if (c.acts) {
      // Here the model adds the item and then answers with the refusal, so its counter moves; the
      // forced answer in the other branch leaves the items untouched.
      printer.update_model([&](sim::Model& m) { m.refuse_after_acting = {{0x0A02, c.code}}; });
    } else {
      printer.set_answer(0x0A02, -1, {{}, c.code});
    }
    const auto before = printer.model().items.size();
    EXPECT_EQ(item("1", "A", "1000", "100"), c.result) << std::hex << c.code;
    // Checks the simulator itself, so the result is known to match what was really registered.
    EXPECT_EQ(printer.model().items.size(), before + (c.acts ? 1 : 0));
    EXPECT_EQ(LogRecorder::has("RegItLib:tratando como sucesso."), c.result == 0);
    EXPECT_TRUE(LogRecorder::starts("RegItLib:"));
    printer.clear_answers();
  }
}

// The counter is read before the item is sent, and without it no item goes out. A reply lacking
// the field is worth up to four tries in all, ending in 36, while a refusal from the printer ends
// the call on the first.
TEST_F(ReceiptCase, ItemCounterTries) {
  open_receipt();
  LogRecorder::install(0x20);
  // No counter in the reply: four tries, then no item.
  printer.set_answer(0x0903, -1, {{}, -1});
  auto m0 = mark();
  EXPECT_EQ(item("1", "A", "1000", "100"), 36);
  EXPECT_EQ(of(0x0903, m0).size(), 4u);
  EXPECT_TRUE(of(0x0A02, m0).empty());
  EXPECT_TRUE(LogRecorder::has("RegItLib:poucos campos."));
  // A refusal is returned at once.
  printer.set_answer(0x0903, -1, {{"001"}, 0x0101});
  m0 = mark();
  EXPECT_EQ(item("1", "A", "1000", "100"), 1);
  EXPECT_EQ(of(0x0903, m0).size(), 1u);
  // A short reply is tried again, and the next one counts.
  printer.clear_answers();
  // The fault is queued for one reply only, so the second read is a good one. The count before the
  // item is 0, because the failed calls above sent no items.
  printer.queue_fault(sim::fault(sim::FaultKind::kFewFields, 3));
  m0 = mark();
  EXPECT_EQ(item("1", "A", "1000", "100"), 0);
  EXPECT_EQ(of(0x0903, m0).size(), 2u);
  EXPECT_TRUE(LogRecorder::has("RegItLib:0 antes."));
}

// The item goes out only if the printer is set for three decimals.
TEST_F(ReceiptCase, ThreeDecimalItems) {
  open_receipt();
  // Not set for 3 decimals: 1, and 0x0585 is read once per process.
  auto m0 = mark();
  EXPECT_EQ(FPEPSON_registra_item_3casas("1", "A", "1500", "KG", "100", "T1"), 1);
  EXPECT_EQ(FPEPSON_registra_item_3casas("1", "A", "1500", "KG", "100", "T1"), 1);
  auto sent = since(m0);
  // One frame for two calls: the second answers from the remembered setting, and neither sends an
  // item.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 0x0585);
  // Drops the remembered setting; without this the change made to the model below would go
  // unnoticed and the call would still return 1.
  fpep::esquece_recibo();
  printer.update_model([](sim::Model& m) { m.quantity_decimals = 3; });
  m0 = mark();
  EXPECT_EQ(FPEPSON_registra_item_3casas("1", "A", "1500", "KG", "100", "T1"), 0);
  EXPECT_EQ(of(0x0A02, m0).size(), 1u);
  // 1500 arrives unscaled, which with three decimals stands for 1.500.
  EXPECT_EQ(printer.model().items.back().quantity, 1500u);
}

TEST_F(ReceiptCase, DescriptionLines) {
  // Set directly in the driver's cell: lines are cut to the columns, so 16 letters become 10.
  fpep::driver_cells().colunas = 10;
  EXPECT_EQ(ECFIF_descritivo(1, "ABCDEFGHIJKLMNOP"), 0);
  EXPECT_EQ(fpep::block().descritivo[1].set, 1);
  EXPECT_STREQ(fpep::block().descritivo[1].text, "ABCDEFGHIJ");
  EXPECT_EQ(ECFIF_descritivo(2, ""), 0);  // an empty line with its flag set
  EXPECT_EQ(fpep::block().descritivo[2].set, 1);
  EXPECT_EQ(ECFIF_descritivo(4, "X"), 0);      // outside: nothing
  EXPECT_EQ(ECFIF_descritivo(0, nullptr), 0);  // index 0 and no text: all cleared
  for (const auto& l : fpep::block().descritivo) EXPECT_EQ(l.set, 0);
}

}  // namespace
