// The argument texts and the fiscal receipt against the simulated printer:
// each case checks the text on the wire and what the printer made of it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace vrtest {
namespace receipt_cases {

// Formats a digit string counted in hundredths as the driver's 12-character money field: "1250"
// gives 000000012,50. The longest accepted value, 11 digits, gives 999999999,99, so the buffer has
// room to spare. The result is read as a C string, so poe_dinheiro has to leave a terminator
// behind the field.
std::string money(const char* digits) {
  char out[16];
  char* at = out;
  fpvrt::poe_dinheiro(&at, digits);
  return out;
}

// Same for quantities, which are counted in thousandths: "2500" gives 0002,500. The field takes 8
// characters, because a quantity has at most 7 digits.
std::string quantity(const char* digits) {
  char out[16];
  char* at = out;
  fpvrt::poe_quantidade(&at, digits);
  return out;
}

// Fixture of the receipt cases. A case calls the driver's ECFIF_ or FPVRT_ functions and then
// looks at three places: the frames in the printer's journal, the state the simulated printer
// reached, and the driver's own block (bloco()) with its open document, remembered operation and
// payment records.
class Receipt : public PrinterCase {
 protected:
  // The base sets up first and is torn down last, so the settings made here sit on top of its own.
  // Cases start on model 14 with the day open and no summer time.
  void SetUp() override {
    PrinterCase::SetUp();
    use_model(14);
    printer.set_indicator("DiaAberto", true);
    printer.set_indicator("DiaFechado", false);
    printer.set_indicator("HorarioVerao", false);
    // vers_sup keeps its first answer for later calls, so an answer from an earlier case would
    // otherwise decide this one.
    fpvrt::esquece_vers_sup();
  }
  // Undoes what outlives a case inside the driver: the kept firmware answer and the notice
  // callback, which would otherwise be called during later cases.
  void TearDown() override {
    fpvrt::esquece_vers_sup();
    *ECFIF_aponta_pfunc_aviso() = nullptr;
    PrinterCase::TearDown();
  }
  // The simulated printer and the driver's settings must name the same model, or the driver would
  // build arguments for another printer than the one that parses them. The column count goes with
  // the model, 57 for 5 and 10 and 48 for the others, and it decides how names and closing lines
  // are padded.
  void use_model(int code) {
    printer.set_model(code);
    fpvrt::ajustes().modelo = static_cast<uint8_t>(code);
    fpvrt::ajustes().colunas = code == 5 || code == 10 ? 57 : 48;
  }
  // The argument texts of the frames sent since the journal was cleared.
  std::vector<std::string> sent() const {
    // One text per frame, the command and its arguments joined by a bar. A command without
    // arguments keeps the bar, as in "CancelaCupom|".
    std::vector<std::string> out;
    for (const auto& f : frames()) out.push_back(f.name + "|" + f.args);
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& f : frames()) out.push_back(f.name);
    return out;
  }
  // Shorthand for a sale with the usual rate and unit. The order differs from FPVRT_registra_item,
  // which wants the unit before the price. Quantities are thousandths and prices hundredths, so
  // "1000" and "5000" sell one unit at 50,00.
  int item(const char* code, const char* name, const char* qty, const char* price,
           const char* rate = "T1", const char* unit = "UN") {
    return FPVRT_registra_item(code, name, qty, unit, price, rate);
  }
  // The last "PagaCupom" sent.
  sim::Frame paid() const {
    // A recorded payment is followed by a reading of the COO, so last_frame() would return that
    // reading instead. With no payment in the journal the result is an empty frame.
    sim::Frame out;
    for (const auto& f : frames()) {
      if (f.name == "PagaCupom") out = f;
    }
    return out;
  }
  // Clears the journal after the opening, so that a case sees just the frames it causes itself. A
  // failed ASSERT here leaves this helper but not the case that called it.
  void open_receipt() {
    ASSERT_EQ(ECFIF_inicio_venda(), 0);
    printer.clear_journal();
  }
};

// ---------------------------------------------------------------------------
// Formatters.

TEST_F(Receipt, MoneyAndQuantityFieldsMatchPythonsFormatting) {
  // Covers zero, fewer digits than the two decimals, leading zeros, the largest value of 11 digits
  // and blanks around the number.
  const char* values[] = {"0", "1", "12", "1250", "001250", "99999999999", "100", "  7  "};
  // Python works out the expected fields independently of the driver: 1250/100 printed with 012.2f
  // is 000000012.50, and the dot then becomes a comma.
  std::string script =
      "import sys\nfor v in sys.argv[1:]:\n  print(f\"{int(v)/100:012.2f}\".replace('.', ','))\n";
  vorn::testing::write_file(path("money.py"), script);
  std::string args, want;
  for (const char* v : values) {
    char digits[16];
    ASSERT_EQ(fpvrt::digitos_valor(v, 11, digits), 0) << v;
    // digitos_valor runs first because the formatter expects bare digits: it strips the blanks and
    // leading zeros and refuses the rest. The line break matches the one Python's print adds.
    want += money(digits) + "\n";
    std::string t = v;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(0, 1);
    args += " " + t;
  }
  EXPECT_EQ(vorn::testing::command_output("/usr/bin/python3 " + path("money.py") + args), want);
  EXPECT_EQ(money("1250"), "000000012,50");
  EXPECT_EQ(money("0"), "000000000,00");
  // Three decimals here against two for money: the same "1000" would be 10,00 as a price.
  EXPECT_EQ(quantity("1000"), "0001,000");
  EXPECT_EQ(quantity("2500"), "0002,500");
  char digits[16];
  EXPECT_EQ(fpvrt::digitos_valor("001250", 11, digits), 0);
  EXPECT_STREQ(digits, "1250");
  struct Bad {
    const char* text;
    int max;
  };
  // The second number is the most significant digits allowed, so 12 digits against 11 and 8
  // against 7 fail. A blank between digits, a sign or a comma fails too; blanks are accepted at
  // the ends only.
  for (const Bad& b : {Bad{"123456789012", 11}, Bad{"12345678", 7}, Bad{"12a", 11}, Bad{"1 2", 11},
                       Bad{"-5", 11}, Bad{"1,5", 11}}) {
    EXPECT_EQ(fpvrt::digitos_valor(b.text, b.max, digits), 2) << b.text;
  }
  EXPECT_EQ(fpvrt::digitos_valor(nullptr, 11, digits), 2);
  // The limit counts significant digits, not characters: these 15 characters pass a limit of 11
  // because only 1250 is left without the leading zeros.
  EXPECT_EQ(fpvrt::digitos_valor("000000000001250", 11, digits), 0);
  EXPECT_STREQ(digits, "1250");
}

TEST_F(Receipt, CommonFieldWritersAsTheArgumentsUseThem) {
  char out[32];
  char* at = out;
  // The width of 14 is the whole field, and the 3 covers the comma with the two decimals: 11
  // digits, then ",45".
  vorn::drv::formata_valor_com_virgula(&at, "12345", 14, 3);
  EXPECT_STREQ(out, "00000000123,45");
  at = out;
  vorn::drv::formata_valor_com_virgula(&at, "", 14, 3);
  EXPECT_STREQ(out, "00000000000,00");
  at = out;
  // Null and empty differ: an empty text still gets its comma, while null fills all 14 places with
  // zeros.
  vorn::drv::formata_valor_com_virgula(&at, nullptr, 14, 3);
  EXPECT_STREQ(out, "00000000000000");
  // The unit: a blank or an empty text takes the default cell, which is put
  // back to "UN" when it holds no unit.
  char unit[4];
  std::strcpy(fpvrt::ajustes().unidade, "KG");
  // The KG comes from the default cell and not from closing up the blank: in ItemSale the same "K
  // G" is sent as UN.
  vorn::drv::formata_unidade(unit, "K G");
  EXPECT_STREQ(unit, "KG");
  vorn::drv::formata_unidade(unit, "");
  EXPECT_STREQ(unit, "KG");
  std::strcpy(fpvrt::ajustes().unidade, "?");
  // The call repairs the setting as well as its own output, which is why the cell itself is
  // checked below.
  vorn::drv::formata_unidade(unit, "");
  EXPECT_STREQ(unit, "UN");
  EXPECT_STREQ(fpvrt::ajustes().unidade, "UN");
  // A unit of one letter is filled with a blank to two characters.
  vorn::drv::formata_unidade(unit, "L");
  EXPECT_STREQ(unit, "L ");
  char copy[8];
  // The return value is the number of characters copied, without the terminator, so the target
  // needs one byte more than the limit. Null gives an empty text and 0.
  EXPECT_EQ(fpvrt::copia_limitada(copy, 5, "ABCDEFG"), 5);
  EXPECT_STREQ(copy, "ABCDE");
  EXPECT_EQ(fpvrt::copia_limitada(copy, 5, nullptr), 0);
  EXPECT_STREQ(copy, "");
}

TEST_F(Receipt, ConsumerPairsAndTheProductName) {
  struct Row {
    const char *doc, *name, *address;
    std::string want;
  };
  const std::string doc29(29, 'D'), doc35(35, 'D'), addr(90, 'E');
  // The pairs go out in the order address, document, name, whatever is missing. The address opens
  // the text without a blank, while the other two bring a blank in front, so a text without an
  // address starts with one. The document is cut at 29 characters and the address at 80. A quote
  // becomes a blank, since it would end the quoted value, and a backslash is doubled.
  const Row rows[] = {
      {doc29.c_str(), nullptr, nullptr, " IdConsumidor=\"" + doc29 + "\""},
      {doc35.c_str(), nullptr, nullptr, " IdConsumidor=\"" + doc29 + "\""},
      {nullptr, "JOSE", nullptr, " NomeConsumidor=\"JOSE\""},
      {"1", "A\"B", "RUA \\1",
       "EnderecoConsumidor=\"RUA \\\\1\" IdConsumidor=\"1\" NomeConsumidor=\"A B\""},
      {nullptr, nullptr, addr.c_str(), "EnderecoConsumidor=\"" + std::string(80, 'E') + "\""},
      {"", "", "", ""},
  };
  for (const Row& r : rows) {
    char out[600];
    EXPECT_EQ(fpvrt::monta_identifica_consumidor(out, r.doc, r.name, r.address), 0);
    EXPECT_EQ(std::string(out), r.want);
  }
  EXPECT_EQ(fpvrt::monta_identifica_consumidor(nullptr, "1", "2", "3"), 2);
  // 40 columns, a 35-character name and a 10-character line: 45 padded to 70.
  fpvrt::ajustes().colunas = 40;
  // Name and first line are joined directly, 35 + 10 = 45 characters. The padding goes to the end
  // of a printed line, and the first one has room for 30 characters of the name whatever the
  // columns; the next ones take the full width. At 40 columns the ends are 30, 70, 110, so 45 is
  // filled up to 70.
  ECFIF_descritivo(0, "0123456789");
  char name[fpvrt::kMaxNomeProduto + 1];
  EXPECT_EQ(fpvrt::monta_nome_produto(name, ("  " + std::string(35, 'N')).c_str()), 70);
  EXPECT_EQ(std::string(name), std::string(35, 'N') + "0123456789" + std::string(25, ' '));
  // A second line starts a printed line of its own; '"' and '\' are blanks.
  ECFIF_descritivo(1, "L2");
  EXPECT_EQ(fpvrt::monta_nome_produto(name, "A\"B\\C"), 30 + 40);
  EXPECT_EQ(std::string(name).substr(0, 5), "A B C");
  // Never past 200.
  for (int k = 0; k < 4; ++k) ECFIF_descritivo(k, std::string(40, 'X').c_str());
  EXPECT_EQ(fpvrt::monta_nome_produto(name, std::string(300, 'Y').c_str()), 200);
}

TEST_F(Receipt, ClosingLinesAreCutAtTheColumns) {
  struct Row {
    int columns;
    std::string line, want;
  };
  // A leading '!' asks for wide print: it is dropped and a blank follows each character, so ten
  // columns hold five of them. A doubled backslash still counts as one column, which makes that
  // text 11 characters long for 10 columns. Shorter lines are padded, longer ones cut, and zero
  // columns leave nothing.
  const Row rows[] = {
      {10, "ABC", "ABC       "},         {10, "!AB", "A B       "},
      {10, "!A\\", "A \\\\       "},     {10, "0123456789XYZ", "0123456789"},
      {10, "!0123456789", "0 1 2 3 4 "}, {10, "", "          "},
      {10, "Q\"T", "Q T       "},        {0, "ABC", ""},
  };
  for (const Row& r : rows) {
    fpvrt::ajustes().colunas = r.columns;
    char out[64] = "";
    fpvrt::formata_linha_texto(out, r.line.c_str());
    EXPECT_EQ(std::string(out), r.want) << r.line;
  }
  char out[8] = "";
  EXPECT_EQ(fpvrt::formata_linha_texto(out, nullptr), 0);
}

TEST_F(Receipt, FirmwareComparisonKeepsItsFirstAnswer) {
  struct Row {
    const char* firmware;
    int want;
  };
  // The equal version, 01.00.15 against 1, 0, 15, answers 0. The kept answer is dropped before
  // each row, or the first row would decide the others.
  for (const Row& r : {Row{"01.00.16", 1}, Row{"01.00.15", 0}, Row{"00.05.00", 1}}) {
    fpvrt::esquece_vers_sup();
    printer.set_text("VersaoSW", r.firmware);
    EXPECT_EQ(fpvrt::vers_sup(1, 0, 15), r.want) << r.firmware;
    printer.clear_journal();
    // The second question uses quite different numbers on purpose: the kept answer must come back
    // without a frame to the printer. A caller that needs a new comparison has to call
    // esquece_vers_sup first.
    EXPECT_EQ(fpvrt::vers_sup(9, 9, 99), r.want) << r.firmware;
    EXPECT_TRUE(frames().empty());
  }
  // A failed reading answers 0 and reads again next time.
  fpvrt::esquece_vers_sup();
  // The fault hits one reading. The 0 it causes must not be kept, or a single bad reading would
  // fix the answer for the calls that follow.
  printer.queue_fault(sim::device_fault(sim::kResult, {15018}));
  EXPECT_EQ(fpvrt::vers_sup(1, 0, 15), 0);
  printer.set_text("VersaoSW", "02.00.00");
  EXPECT_EQ(fpvrt::vers_sup(1, 0, 15), 1);
}

// ---------------------------------------------------------------------------
// The receipt's commands, as sent and as the printer took them.

TEST_F(Receipt, OpeningWithAndWithoutConsumer) {
  struct Row {
    int model;
    bool consumer;
    std::string want;
  };
  // Model 14 takes the consumer in the opening command. Models 1 and 2 get a bare opening even
  // though a consumer was given.
  const Row rows[] = {
      {14, true,
       "AbreCupomFiscal|EnderecoConsumidor=\"RUA A\" IdConsumidor=\"123\" "
       "NomeConsumidor=\"ANA\""},
      {14, false, "AbreCupomFiscal|"},
      {1, true, "AbreCupomFiscal|"},
      {2, true, "AbreCupomFiscal|"},
  };
  for (const Row& r : rows) {
    use_model(r.model);
    printer.set_integer("EstadoFiscal", 1);
    if (r.consumer) {
      ECFIF_identifica_consumidor(1, "123");
      ECFIF_identifica_consumidor(2, "ANA");
      ECFIF_identifica_consumidor(3, "RUA A");
    }
    // The COO counter runs on from row to row, so its growth is checked and not its value.
    const int64_t coo = printer.integer("COO");
    printer.clear_journal();
    EXPECT_EQ(ECFIF_inicio_venda(), 0);
    EXPECT_EQ(sent(), std::vector<std::string>{r.want}) << r.model;
    EXPECT_EQ(printer.integer("COO"), coo + 1);
    EXPECT_EQ(printer.integer("EstadoFiscal"), 2);
    EXPECT_EQ(fpvrt::bloco().documento_aberto, 8);
    EXPECT_EQ(fpvrt::bloco().marca_dia, 16);
    // The pending consumer went with the opening (or is dropped on 1 and 2).
    EXPECT_EQ(fpvrt::bloco().consumidor_doc[0], 0);
    // The printer lists the consumer in the order of the pairs on the wire, not in the order of
    // the three calls above.
    if (r.model == 14 && r.consumer) {
      EXPECT_EQ(printer.receipt().consumer, (std::vector<std::string>{"RUA A", "123", "ANA"}));
    }
    // The receipt has to be closed before the next row can open one.
    ASSERT_EQ(ECFIF_canc_cupom(), 0);
  }
  // FPVRT_inicia_cf: the given consumer; an empty document sends none.
  use_model(14);
  printer.clear_journal();
  EXPECT_EQ(FPVRT_inicia_cf("999", "BIA", ""), 0);
  EXPECT_EQ(sent(), std::vector<std::string>{"AbreCupomFiscal| IdConsumidor=\"999\" "
                                             "NomeConsumidor=\"BIA\""});
  ASSERT_EQ(ECFIF_canc_cupom(), 0);
  printer.clear_journal();
  // Without a document the name and address are left out too, although both are given.
  EXPECT_EQ(FPVRT_inicia_cf("", "BIA", "RUA"), 0);
  EXPECT_EQ(sent(), std::vector<std::string>{"AbreCupomFiscal|"});
  LogRecorder::install(0x20);
  ASSERT_EQ(ECFIF_canc_cupom(), 0);
  EXPECT_EQ(ECFIF_inic_venda_txt("X"), 0);
  EXPECT_TRUE(LogRecorder::has("inic_venda_txt(X)..."));
}

TEST_F(Receipt, ItemSale) {
  open_receipt();
  struct Row {
    int multiplic;
    const char *code, *name, *qty, *unit, *price, *rate;
    std::string want;
  };
  // The first row drops leading blanks and zeros and sends 13 characters of the code; the rate is
  // set to the right in three places. The second has multiplic 1, which adds CodDepartamento, and
  // an empty unit, which takes the default. In the third the quote inside the name becomes a
  // blank, so its "Quantidade=9" stays part of the name and does not become a second quantity.
  const Row rows[] = {
      {0, "  7891000100103XYZ", "  ARROZ", "1000", "KG", "001250", "T1",
       "CodAliquota= T1 CodProduto=\"7891000100103\" NomeProduto=\"ARROZ\" "
       "PrecoUnitario=000000012,50 Quantidade=0001,000 Unidade=\"KG\""},
      {1, "1", "FEIJAO", "2500", "", "399", "F",
       "CodAliquota=  F CodDepartamento=0 CodProduto=\"1\" NomeProduto=\"FEIJAO\" "
       "PrecoUnitario=000000003,99 Quantidade=0002,500 Unidade=\"UN\""},
      {0, "A\"\\B", "X\" Quantidade=9", "1", "K G", "1", "I1",
       "CodAliquota= I1 CodProduto=\"A \\\\B\" NomeProduto=\"X  Quantidade=9\" "
       "PrecoUnitario=000000000,01 Quantidade=0000,001 Unidade=\"UN\""},
  };
  int n = 0;
  for (const Row& r : rows) {
    fpvrt::ajustes().multiplic = static_cast<uint8_t>(r.multiplic);
    printer.clear_journal();
    EXPECT_EQ(FPVRT_registra_item(r.code, r.name, r.qty, r.unit, r.price, r.rate), 0);
    ASSERT_EQ(frames().size(), 1u);
    const sim::Frame f = last_frame();
    EXPECT_EQ(f.name, "VendeItem");
    EXPECT_EQ(f.args, r.want);
    // The printer's parse: the pairs of the row, in order, nothing more.
    std::vector<std::string> keys;
    // Comparing the text is not enough: the simulated printer must also split it into the expected
    // pairs, with none it could not read and none that came out of a product text.
    for (const auto& p : f.params) {
      EXPECT_NE(p.kind, sim::Param::kBad) << p.name;
      keys.push_back(p.name);
    }
    std::vector<std::string> want = {"CodAliquota",   "CodProduto", "NomeProduto",
                                     "PrecoUnitario", "Quantidade", "Unidade"};
    // The pairs are in alphabetical order, which puts CodDepartamento right after CodAliquota.
    if (r.multiplic == 1) want.insert(want.begin() + 1, "CodDepartamento");
    EXPECT_EQ(keys, want);
    ++n;
  }
  const auto rec = printer.receipt();
  ASSERT_EQ(rec.items.size(), 3u);
  EXPECT_EQ(rec.items[0].code, "7891000100103");
  EXPECT_EQ(rec.items[0].total, 1250);
  // The exact product is 9,975; rounding would give 998.
  EXPECT_EQ(rec.items[1].total, 997);  // 3,99 x 2,5 truncated
  EXPECT_EQ(rec.items[2].name, "X  Quantidade=9");
  // The remembered item: significant digits and the texts cut.
  EXPECT_STREQ(fpvrt::bloco().item.valor, "1");
  // The code is remembered as the caller gave it, with its quote and single backslash. The changes
  // for the wire are made on what is sent, not on the remembered text.
  EXPECT_STREQ(fpvrt::bloco().item.codigo, "A\"\\B");
}

TEST_F(Receipt, ItemDescriptionLinesGoWithTheNameAndAreClearedWhateverTheResult) {
  open_receipt();
  ECFIF_descritivo(0, "LINHA UM");
  ECFIF_descritivo(1, "LINHA DOIS");
  // The canned answer stands in for the printer's own, so the sale fails with 12 and no item is
  // registered. That is why the receipt holds one item, not two, after the repetition.
  printer.can("VendeItem", 15018, "");
  EXPECT_EQ(item("1", "PRODUTO", "1000", "100"), 12);
  printer.clear_canned();
  const std::string name = last_frame().param("NomeProduto");
  // "PRODUTOLINHA UM" has 15 characters and is filled to the 30 of the first printed line; "LINHA
  // DOIS" has 10 and is filled to the 48 columns of model 14.
  EXPECT_EQ(name, "PRODUTOLINHA UM" + std::string(15, ' ') + "LINHA DOIS" + std::string(38, ' '));
  for (const auto& line : fpvrt::bloco().descritivo) EXPECT_EQ(line[0], 0);
  // A failed sale is run again with its texts (the lines went with the first).
  EXPECT_EQ(fpvrt::operacao_lembrada(), 29);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(last_frame().param("NomeProduto"), "PRODUTO");
  ASSERT_EQ(printer.receipt().items.size(), 1u);
  EXPECT_EQ(printer.receipt().items[0].name, "PRODUTO");
}

TEST_F(Receipt, CancellationsAndAdjustments) {
  open_receipt();
  ASSERT_EQ(item("1", "A", "1000", "1000"), 0);
  ASSERT_EQ(item("2", "B", "1000", "2000"), 0);
  ASSERT_EQ(item("3", "C", "1000", "3000"), 0);
  printer.clear_journal();
  // A discount without a position goes to the last item sold, here item 3, and its frame carries
  // no NumItem. The later FPVRT_desc_item goes to the same item.
  EXPECT_EQ(ECFIF_desconto_item("050"), 0);
  EXPECT_EQ(ECFIF_desc_item_pos(1, "100"), 0);
  EXPECT_EQ(ECFIF_acresc_item_pos(2, "25"), 0);
  EXPECT_EQ(FPVRT_canc_item(2), 0);
  EXPECT_EQ(ECFIF_canc_it_posic(1), 0);
  EXPECT_EQ(FPVRT_desc_item("10"), 0);
  EXPECT_EQ(ECFIF_desconto_subtot("200"), 0);
  EXPECT_EQ(ECFIF_acresc_subtot("30"), 0);
  // Discounts and surcharges share one command and differ by the sign. A surcharge on an item has
  // a blank in the place of the sign, one on the subtotal has nothing there. Item numbers are
  // always written with three digits.
  const std::vector<std::string> want = {
      "AcresceItemFiscal|Cancelar=0 ValorAcrescimo=-000000000,50",
      "AcresceItemFiscal|Cancelar=0 NumItem=001 ValorAcrescimo=-000000001,00",
      "AcresceItemFiscal|Cancelar=0 NumItem=002 ValorAcrescimo= 000000000,25",
      "CancelaItemFiscal|NumItem=002",
      "CancelaItemFiscal|NumItem=001",
      "AcresceItemFiscal|Cancelar=0 ValorAcrescimo=-000000000,10",
      "AcresceSubtotal|Cancelar=0 ValorAcrescimo=-000000002,00",
      "AcresceSubtotal|Cancelar=0 ValorAcrescimo=000000000,30",
  };
  EXPECT_EQ(sent(), want);
  const auto rec = printer.receipt();
  // 0,50 and 0,10 were taken off the same item, which adds up to 60.
  EXPECT_EQ(rec.items[2].adjustment, -60);
  EXPECT_EQ(rec.items[0].adjustment, -100);
  EXPECT_EQ(rec.items[1].adjustment, 25);
  EXPECT_TRUE(rec.items[0].cancelled);
  EXPECT_TRUE(rec.items[1].cancelled);
  EXPECT_EQ(rec.subtotal_adjustment, -170);
  // The two cancelled items no longer count, though their adjustments stay on record. What remains
  // is item 3 with 3000 - 60, less the subtotal's 200 off and 30 on: 2770.
  EXPECT_EQ(rec.total(), 3000 - 60 - 170);
  EXPECT_EQ(printer.integer("EstadoFiscal"), 4);
  // Cancelling the receipt.
  printer.clear_journal();
  EXPECT_EQ(ECFIF_canc_cupom(), 0);
  EXPECT_EQ(sent(), std::vector<std::string>{"CancelaCupom|"});
  EXPECT_EQ(ECFIF_canc_anterior(), 0);
  EXPECT_EQ(printer.integer("EstadoFiscal"), 1);
  EXPECT_EQ(fpvrt::bloco().documento_aberto, 0);
}

TEST_F(Receipt, BadArgumentsAnswer2WithNothingSent) {
  open_receipt();
  struct Row {
    const char* what;
    // A plain function pointer is enough because none of the lambdas below captures anything.
    // Keeping the calls unrun in the table lets the loop clear the journal before each one.
    int (*call)();
    int remembered;
  };
  // The last number is the operation the driver remembers. It is stored even when the arguments
  // are refused, so a later ECFIF_repete runs the refused call again instead of an older one.
  const Row rows[] = {
      {"price 12 digits",
       [] { return FPVRT_registra_item("1", "A", "1", "UN", "123456789012", "T1"); }, 29},
      {"quantity 8 digits",
       [] { return FPVRT_registra_item("1", "A", "12345678", "UN", "1", "T1"); }, 29},
      {"zero price", [] { return FPVRT_registra_item("1", "A", "1", "UN", "0000", "T1"); }, 29},
      {"null price", [] { return FPVRT_registra_item("1", "A", "1", "UN", nullptr, "T1"); }, 29},
      {"null quantity", [] { return FPVRT_registra_item("1", "A", nullptr, "UN", "1", "T1"); }, 29},
      {"price not digits", [] { return FPVRT_registra_item("1", "A", "1", "UN", "1,00", "T1"); },
       29},
      {"rate T;1", [] { return FPVRT_registra_item("1", "A", "1", "UN", "1", "T;1"); }, 29},
      {"rate 1 2", [] { return FPVRT_registra_item("1", "A", "1", "UN", "1", "1 2"); }, 29},
      {"rate null", [] { return FPVRT_registra_item("1", "A", "1", "UN", "1", nullptr); }, 29},
      {"rate of 4", [] { return FPVRT_registra_item("1", "A", "1", "UN", "1", "T018"); }, 29},
      {"item 1000", [] { return ECFIF_canc_it_posic(1000); }, 7},
      {"item 0", [] { return FPVRT_canc_item(0); }, 7},
      {"discount 000", [] { return ECFIF_desconto_item("000"); }, 8},
      {"discount null", [] { return ECFIF_desconto_item(nullptr); }, 8},
      {"discount item 1000", [] { return ECFIF_desc_item_pos(1000, "1"); }, 9},
      {"surcharge 12 digits", [] { return ECFIF_acresc_item_pos(1, "123456789012"); }, 10},
      {"subtotal zero", [] { return ECFIF_desconto_subtot("0"); }, 11},
      {"subtotal x", [] { return ECFIF_acresc_subtot("1x"); }, 12},
      {"payment null", [] { return ECFIF_forma_de_pagamento(1, nullptr, "", ""); }, 20},
      {"payment form 16", [] { return ECFIF_forma_de_pagamento(16, "100", "", ""); }, 20},
      {"payment form -1", [] { return FPVRT_pagamento(-1, "100", "", ""); }, 20},
      {"payment 12 digits", [] { return ECFIF_forma_de_pagamento(1, "123456789012", "", ""); }, 20},
  };
  for (const Row& r : rows) {
    printer.clear_journal();
    EXPECT_EQ(r.call(), 2) << r.what;
    EXPECT_TRUE(frames().empty()) << r.what;
    EXPECT_EQ(fpvrt::operacao_lembrada(), r.remembered) << r.what;
  }
  // The remembered discount fails again when repeated.
  EXPECT_EQ(ECFIF_desconto_item("000"), 2);
  printer.clear_journal();
  // The remembered text is checked again when it is repeated, so the zero discount is refused a
  // second time and still nothing reaches the printer.
  EXPECT_EQ(ECFIF_repete(), 2);
  EXPECT_TRUE(frames().empty());
  // A null clock output.
  EXPECT_EQ(ECFIF_le_datalida(nullptr), 2);
  // Columns 0 or a model outside 1-16: no sale.
  fpvrt::ajustes().colunas = 0;
  EXPECT_EQ(item("1", "A", "1", "1"), 2);
  // Put back so that the next check fails because of the model alone.
  fpvrt::ajustes().colunas = 48;
  fpvrt::ajustes().modelo = 17;
  EXPECT_EQ(item("1", "A", "1", "1"), 2);
  EXPECT_TRUE(frames().empty());
}

TEST_F(Receipt, ArgumentBuffersRefusedAnswer44) {
  open_receipt();
  ASSERT_EQ(item("1", "A", "1", "100"), 0);
  printer.clear_journal();
  struct Row {
    const char* what;
    int (*call)();
  };
  const Row rows[] = {
      {"item", [] { return FPVRT_registra_item("1", "A", "1", "UN", "100", "T1"); }},
      {"discount", [] { return ECFIF_desconto_item("1"); }},
      {"payment", [] { return ECFIF_forma_de_pagamento(1, "1", "", ""); }},
      {"opening", [] { return ECFIF_inicio_venda(); }},
  };
  for (const Row& r : rows) {
    // The guard is made anew for each row and ends with it, so that no row depends on the
    // allocations of the one before. The driver must answer 44 before it has sent anything.
    pt::FailAllocation fail(1);
    EXPECT_EQ(r.call(), 44) << r.what;
  }
  EXPECT_TRUE(frames().empty());
}

TEST_F(Receipt, PaymentsAndTheirRecord) {
  printer.set_payment_form(0, "DINHEIRO");
  open_receipt();
  ASSERT_EQ(item("1", "A", "1000", "5000"), 0);
  printer.clear_journal();
  // The two texts are joined as they are, so the blank after CARTAO is what separates them. The
  // COO is read after the payment because the record keeps the number of its receipt.
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, "0002000", "CARTAO ", "1234"), 0);
  EXPECT_EQ(sent(),
            (std::vector<std::string>{"PagaCupom|CodMeioPagamento=01 TextoAdicional=\"CARTAO "
                                      "1234\" Valor=000000020,00",
                                      "LeInteiro|NomeInteiro=\"COO\""}));
  EXPECT_EQ(paid().param("TextoAdicional"), "CARTAO 1234");
  EXPECT_EQ(printer.integer("EstadoFiscal"), 8);
  ASSERT_EQ(fpvrt::num_pagamentos(), 1);
  const auto& rec = fpvrt::bloco().pagamentos[0];
  EXPECT_EQ(fpvrt::le_int32(rec.forma), 1);
  // The record keeps the significant digits only, without the leading zeros of the call.
  EXPECT_STREQ(rec.valor, "2000");
  EXPECT_EQ(std::string(rec.coo), std::to_string(printer.integer("COO")));
  // INDICE_ZERO: form 3 is sent and recorded as 2; form 0 is not recorded.
  fpvrt::ajustes().indice_zero = 1;
  printer.clear_journal();
  EXPECT_EQ(ECFIF_forma_de_pagamento(3, "100", nullptr, nullptr), 0);
  EXPECT_EQ(paid().param("CodMeioPagamento"), "02");
  EXPECT_EQ(fpvrt::le_int32(fpvrt::bloco().pagamentos[1].forma), 2);
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, "100", nullptr, nullptr), 0);
  EXPECT_EQ(paid().param("CodMeioPagamento"), "00");
  EXPECT_EQ(fpvrt::num_pagamentos(), 2);
  EXPECT_EQ(FPVRT_pagamento(0, "100", nullptr, nullptr), 2);
  fpvrt::ajustes().indice_zero = 0;
  // Texts of 40 characters each at most.
  EXPECT_EQ(
      ECFIF_forma_de_pagamento(2, "1", std::string(60, 'A').c_str(), std::string(60, 'B').c_str()),
      0);
  // Each text is cut at 40 before they are joined. Cutting the joined text instead would lose all
  // of the second one.
  EXPECT_EQ(paid().param("TextoAdicional"), std::string(40, 'A') + std::string(40, 'B'));
  // The 31st payment drops the first record; the count stays 30.
  for (int k = fpvrt::num_pagamentos(); k < 30; ++k) {
    // Three payments are on record by now, so this adds the values 4 to 30. Different values make
    // it visible which record moves when the list is full.
    ASSERT_EQ(ECFIF_forma_de_pagamento(5, std::to_string(k + 1).c_str(), "", ""), 0);
  }
  EXPECT_EQ(fpvrt::num_pagamentos(), 30);
  // Copied into a string because the records move with the next payment. This one holds "100" and
  // must end up in first place.
  const std::string second = fpvrt::bloco().pagamentos[1].valor;
  EXPECT_EQ(ECFIF_forma_de_pagamento(6, "777", "", ""), 0);
  EXPECT_EQ(fpvrt::num_pagamentos(), 30);
  EXPECT_EQ(std::string(fpvrt::bloco().pagamentos[0].valor), second);
  EXPECT_STREQ(fpvrt::bloco().pagamentos[29].valor, "777");
  EXPECT_EQ(fpvrt::le_int32(fpvrt::bloco().pagamentos[29].forma), 6);
  // A COO that cannot be read records nothing.
  fpvrt::bloco().num_pagamentos = 3;
  printer.can("LeInteiro", 11006, "");
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, "100", "", ""), 0);
  printer.clear_canned();
  EXPECT_EQ(fpvrt::num_pagamentos(), 3);
}

TEST_F(Receipt, ToleratedOutcomes) {
  // An opening refused while the printer has a receipt with items: done.
  printer.set_integer("EstadoFiscal", 2);
  printer.clear_journal();
  LogRecorder::install(0x01);
  EXPECT_EQ(ECFIF_inicio_venda(), 0);
  EXPECT_TRUE(LogRecorder::has("cnf_vinculado()=1, tratado como OK."));
  EXPECT_EQ(fpvrt::bloco().documento_aberto, 8);
  // In another state the refusal, remembered.
  printer.set_integer("EstadoFiscal", 16);
  // Reset so that the check below shows that a refused opening does not mark a document as open.
  fpvrt::bloco().documento_aberto = 0;
  EXPECT_EQ(ECFIF_inicio_venda(), 1);
  EXPECT_EQ(fpvrt::operacao_lembrada(), 22);
  EXPECT_EQ(fpvrt::bloco().documento_aberto, 0);
  // Payment result 1 is 0; in a non-fiscal receipt it is recorded too.
  printer.set_integer("EstadoFiscal", 1);
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  // The printer takes the payment and reports a refusal all the same. The driver turns that result
  // into 0, but with a fiscal receipt open, mark 8, it writes no payment record.
  printer.act_then_refuse("PagaCupom", 8000);
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, "100", "", ""), 0);
  EXPECT_TRUE(LogRecorder::has("forma_de_pagamento()=1, tratado como OK."));
  EXPECT_EQ(fpvrt::num_pagamentos(), 0);
  // The same answer with mark 2, the non-fiscal receipt, does leave a record.
  fpvrt::bloco().documento_aberto = 2;
  printer.act_then_refuse("PagaCupom", 8000);
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, "100", "", ""), 0);
  EXPECT_EQ(fpvrt::num_pagamentos(), 1);
  fpvrt::bloco().documento_aberto = 8;
  // A closing refused in states 1 and 2 is done and clears the lines; in 6
  // the refusal.
  struct Row {
    int estado_fiscal;
    int want;
  };
  struct Closing {
    int estado_fiscal;
    bool day_closed;
    int want;  // the contract's state 2, 1, then 6
  };
  for (const Closing& r : {Closing{1, false, 0}, Closing{1, true, 0}, Closing{4, false, 1}}) {
    // Set again in each pass because a closing that counts as done clears the line. A refused one
    // must keep it, so that the closing can be repeated with its text.
    ECFIF_publicit(0, "VOLTE SEMPRE");
    fpvrt::bloco().marca_dia = 16;
    printer.set_integer("EstadoFiscal", r.estado_fiscal);
    printer.set_indicator("DiaFechado", r.day_closed);
    printer.can("EncerraDocumento", 8000, "");
    EXPECT_EQ(ECFIF_fim_venda(), r.want) << r.estado_fiscal;
    EXPECT_EQ(fpvrt::bloco().publicidade[0][0] == 0, r.want == 0) << r.estado_fiscal;
    printer.clear_canned();
  }
  // Put back the day's normal state. The remembered 19 comes from the last row, the closing that
  // was really refused.
  printer.set_indicator("DiaFechado", false);
  EXPECT_EQ(fpvrt::operacao_lembrada(), 19);
}

TEST_F(Receipt, AClosingWithADocumentInTheSlotWaitsForItsRemoval) {
  pt::VirtualClock clock;
  // The callback is a plain function pointer and cannot capture, so the list it fills has to be
  // static. A static list outlives the case, hence the clear.
  static std::vector<int> motives;
  motives.clear();
  *ECFIF_aponta_pfunc_aviso() = [](int motivo, const char*) {
    motives.push_back(motivo);
    return 0;
  };
  // Both endings take the same way through the wait. In the first the repeated closing succeeds;
  // in the second the canned answer refuses it and the call ends with 12.
  for (bool taken : {true, false}) {
    printer.set_integer("EstadoFiscal", 1);
    ASSERT_EQ(ECFIF_inicio_venda(), 0);
    ASSERT_EQ(item("1", "A", "1000", "100"), 0);
    ASSERT_EQ(ECFIF_forma_de_pagamento(1, "100", "", ""), 0);
    motives.clear();
    printer.put_document_in_slot(3);
    if (!taken) printer.can("EncerraDocumento", 15018, "");
    printer.clear_journal();
    const int64_t t0 = vorn::plat::time::mono_ms();
    EXPECT_EQ(
        FPVRT_fecha_cupom(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        taken ? 0 : 12);
    EXPECT_GE(vorn::plat::time::mono_ms() - t0, 2000);
    // The closing is sent, the sensor is read until the slot is free, and the closing is sent once
    // more. Three readings go with two requests to remove the document and a final notice that
    // clears the message, over at least two seconds.
    EXPECT_EQ(names(), (std::vector<std::string>{"EncerraDocumento", "LeIndicador", "LeIndicador",
                                                 "LeIndicador", "EncerraDocumento"}));
    EXPECT_EQ(motives,
              (std::vector<int>{ECFIF_AVISO_RETIRE, ECFIF_AVISO_RETIRE, ECFIF_AVISO_LIMPA}));
    printer.clear_canned();
    // The canned answer left the receipt open, so it is closed here without it.
    if (!taken) {
      ASSERT_EQ(
          FPVRT_fecha_cupom(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
          0);
    }
  }
  // The removal wait ends after a warning when the sensor cannot be read.
  motives.clear();
  printer.queue_fault(sim::device_fault(sim::kResult, {15018}));
  fpvrt::espera_retirar_documento();
  EXPECT_EQ(motives, (std::vector<int>{3, 0, 0}));
  // The insertion wait: '1' ends it.
  motives.clear();
  // The sensor already reports a document, so the wait ends at its first reading.
  printer.set_indicator("SensorAutenticacao", true);
  fpvrt::espera_inserir_documento();
  EXPECT_EQ(motives, (std::vector<int>{0}));
}

TEST_F(Receipt, ClosingTexts) {
  struct Row {
    int model;
    bool consumer;
    std::vector<std::string> names;
  };
  // On model 1 a pending consumer splits the closing in three: the lines as free text, the
  // consumer, and then a closing without arguments. With no consumer, or on model 5, the lines
  // travel inside the closing command.
  const Row rows[] = {
      {1, true, {"ImprimeTexto", "IdentificaConsumidor", "EncerraDocumento"}},
      {1, false, {"EncerraDocumento"}},
      {5, true, {"EncerraDocumento"}},
  };
  for (const Row& r : rows) {
    use_model(r.model);
    printer.set_integer("EstadoFiscal", 1);
    ASSERT_EQ(ECFIF_inicio_venda(), 0);
    ASSERT_EQ(item("1", "A", "1000", "100"), 0);
    ASSERT_EQ(ECFIF_forma_de_pagamento(1, "100", "", ""), 0);
    // Given after the opening on purpose: an opening uses up or drops the consumer that is
    // pending.
    if (r.consumer) {
      ECFIF_identifica_consumidor(1, "123");
      ECFIF_identifica_consumidor(2, "ANA");
    }
    ECFIF_publicit(0, "OBRIGADO");
    ECFIF_publicit(1, "!VOLTE");
    printer.clear_journal();
    ASSERT_EQ(ECFIF_fim_venda(), 0) << r.model;
    EXPECT_EQ(names(), r.names) << r.model;
    const int cols = fpvrt::ajustes().colunas;
    // The lines follow each other without a separator, so each must fill its columns exactly. At
    // 48 columns OBRIGADO takes 8 and 40 blanks, and the wide VOLTE takes 10 and 38 blanks.
    const std::string lines =
        "OBRIGADO" + std::string(cols - 8, ' ') + "V O L T E " + std::string(cols - 10, ' ');
    const auto f = frames();
    if (r.names.size() == 3) {
      EXPECT_EQ(f[0].args, "TextoLivre=\"" + lines + "\"");
      EXPECT_EQ(f[1].args, " IdConsumidor=\"123\" NomeConsumidor=\"ANA\"");
      EXPECT_EQ(f[2].args, "");
    } else {
      EXPECT_EQ(f[0].args, "TextoPromocional=\"" + lines + "\"");
    }
    EXPECT_EQ(printer.integer("EstadoFiscal"), 1);
    EXPECT_EQ(fpvrt::bloco().publicidade[0][0], 0);
    EXPECT_EQ(fpvrt::bloco().documento_aberto, 0);
  }
  // Eight null lines: an empty quoted text.
  use_model(14);
  printer.set_integer("EstadoFiscal", 1);
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  ASSERT_EQ(item("1", "A", "1000", "100"), 0);
  ASSERT_EQ(ECFIF_forma_de_pagamento(1, "100", "", ""), 0);
  printer.clear_journal();
  EXPECT_EQ(
      FPVRT_fecha_cupom(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // The argument is sent even with nothing in it; null lines are not padded with blanks.
  EXPECT_EQ(sent(), std::vector<std::string>{"EncerraDocumento|TextoPromocional=\"\""});
  // Eight lines of 500 characters are cut at the columns.
  fpvrt::ajustes().colunas = 40;
  const std::string long_line(500, 'L');
  char out[1024];
  const char* const l8[8] = {long_line.c_str(), long_line.c_str(), long_line.c_str(),
                             long_line.c_str(), long_line.c_str(), long_line.c_str(),
                             long_line.c_str(), long_line.c_str()};
  // The caller supplies the buffer, so the size the driver announces must cover the longest text:
  // eight full lines plus the argument name and quotes.
  ASSERT_LE(8 * 40 + 32, fpvrt::tamanho_texto_fechamento());
  // 17 characters of argument name, 2 quotes and 320 of text make 339.
  EXPECT_EQ(fpvrt::monta_texto_fechamento(out, "TextoPromocional=", l8), 17 + 2 + 8 * 40);
}

TEST_F(Receipt, RepetitionRunsTheRememberedOperationOnce) {
  open_receipt();
  for (int k = 0; k < 3; ++k) ASSERT_EQ(item("1", "A", "1000", "100"), 0);
  // A failed cancellation of item 3 cancels item 3 again.
  printer.can("CancelaItemFiscal", 15018, "");
  // The canned answer is removed before the repetition, so the second attempt reaches the
  // simulated printer and really cancels the item.
  EXPECT_EQ(ECFIF_canc_it_posic(3), 12);
  printer.clear_canned();
  printer.clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(sent(), std::vector<std::string>{"CancelaItemFiscal|NumItem=003"});
  EXPECT_TRUE(printer.receipt().items[2].cancelled);
  // A failed payment: paid once with the remembered form, value and texts.
  printer.can("PagaCupom", 15018, "");
  EXPECT_EQ(ECFIF_forma_de_pagamento(2, "150", "A", "B"), 12);
  printer.clear_canned();
  EXPECT_EQ(fpvrt::operacao_lembrada(), 20);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  // The repetition runs the whole operation, including the COO reading for the payment record, and
  // not just the frame that failed.
  EXPECT_EQ(names(), (std::vector<std::string>{"PagaCupom", "LeInteiro"}));
  EXPECT_EQ(frames()[0].args, "CodMeioPagamento=02 TextoAdicional=\"AB\" Valor=000000001,50");
  // A repetition that succeeds leaves nothing remembered, so the payment cannot be made twice by
  // repeating again.
  EXPECT_EQ(fpvrt::operacao_lembrada(), 0);
  EXPECT_EQ(printer.integer("EstadoFiscal"), 8);
  // A failed closing: the sensors answer for themselves, then the repetition
  // closes the receipt.
  ASSERT_EQ(ECFIF_forma_de_pagamento(1, "50", "", ""), 0);
  printer.can("EncerraDocumento", 8000, "");
  EXPECT_EQ(ECFIF_fim_venda(), 1);
  printer.clear_canned();
  EXPECT_EQ(fpvrt::operacao_lembrada(), 19);
  printer.clear_journal();
  // Asking the sensors between the failure and the repetition must not replace the remembered
  // closing, or ECFIF_repete would repeat the wrong operation.
  ECFIF_le_sensores();
  for (const auto& f : frames()) EXPECT_EQ(f.name, "LeIndicador");
  EXPECT_EQ(fpvrt::operacao_lembrada(), 19);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(names().front(), "EncerraDocumento");
  EXPECT_FALSE(printer.receipt().open);
  EXPECT_EQ(printer.integer("EstadoFiscal"), 1);
}

TEST_F(Receipt, ClockAndModes) {
  printer.set_date("Data", 7, 3, 2026);
  printer.set_time("Hora", 9, 8, 5);
  printer.set_indicator("HorarioVerao", true);
  EXPECT_EQ(ECFIF_le_relogio(), 0);
  // Eight bytes with two decimal digits in each: day, month, century, year, hour, minute, second
  // and the summer time flag. The year 2026 is split into 0x20 and 0x26.
  EXPECT_EQ(copy_text(), std::string("\x07\x03\x20\x26\x09\x08\x05\x01", 8));
  ECFIF_datalida d{};
  printer.set_indicator("HorarioVerao", false);
  EXPECT_EQ(ECFIF_le_datalida(&d), 0);
  EXPECT_EQ(d.dia, 0x07);
  EXPECT_EQ(d.seculo, 0x20);
  EXPECT_EQ(d.ano, 0x26);
  EXPECT_EQ(d.verao, 0);
  // A short date: fewer than 8 bytes gives 30.
  printer.can("LeData", 0, "ValorData=#07/03/26#");
  EXPECT_EQ(ECFIF_le_datalida(&d), 30);
  printer.clear_canned();
  // A failure is remembered as 24.
  printer.queue_fault(sim::device_fault(sim::kResult, {15018}));
  EXPECT_EQ(ECFIF_le_relogio(), 12);
  EXPECT_EQ(fpvrt::operacao_lembrada(), 24);
  // The printer's own clock: the computer's plus an offset.
  printer.clear_values();
  printer.set_indicator("HorarioVerao", false);
  printer.set_clock_offset(0);
  EXPECT_EQ(ECFIF_le_relogio(), 0);
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 8);
  // The free-day check.
  printer.set_integer("CRZRestantes", 10);
  EXPECT_EQ(ECFIF_mf_dia_livre(), 0);
  // A failed reading gives 0, the same answer as when there is room left.
  printer.queue_fault(sim::device_fault(sim::kResult, {15018}));
  EXPECT_EQ(ECFIF_mf_dia_livre(), 0);
  // The literal is split because a hex escape takes in all hex digits that follow: "\xB123" would
  // be read as one character that does not fit.
  printer.can("LeInteiro", 0, std::string("ValorInteiro=") + "\xB1" + "23");
  EXPECT_EQ(ECFIF_mf_dia_livre(), 5);
  printer.clear_canned();
}

TEST_F(Receipt, MultiplicationMode) {
  LogRecorder::install(0x01);
  struct Row {
    int multiplic, model;
    const char* firmware;
    const char* rounding;  // null: the reading fails
    int want;
  };
  // A multiplic of 1, 2 or 3 decides alone and answers one less. With 0 the model and firmware
  // decide: model 1 above 01.00.15 answers 2; otherwise the printer's Arredondamento is read,
  // where 0 gives 0, 1 gives 2, and another value or a failed reading gives -1. Model 2 has its
  // limit at 01.03.21. Model 14 answers -1.
  const Row rows[] = {
      {1, 14, "", "0", 0},          {2, 1, "", "0", 1},
      {3, 1, "", "0", 2},           {0, 1, "01.00.16", "0", 2},
      {0, 1, "01.00.15", "0", 0},   {0, 1, "01.00.15", "1", 2},
      {0, 1, "01.00.15", "7", -1},  {0, 1, "01.00.15", nullptr, -1},
      {0, 2, "01.03.22", "0", 2},   {0, 2, "01.03.21", "1", 2},
      {0, 14, "09.09.99", "1", -1},
  };
  for (const Row& r : rows) {
    fpvrt::esquece_vers_sup();
    fpvrt::ajustes().multiplic = static_cast<uint8_t>(r.multiplic);
    // Only the driver's setting changes here, since the choice is made from it. The columns stay
    // as they were.
    fpvrt::ajustes().modelo = static_cast<uint8_t>(r.model);
    printer.set_text("VersaoSW", r.firmware);
    if (r.rounding) {
      printer.set_integer("Arredondamento", r.rounding[0] - '0');
    } else {
      printer.can("LeInteiro", 15018, "");
    }
    EXPECT_EQ(ECFIF_modo_multiplicacao(), r.want)
        << r.multiplic << " " << r.model << " " << r.firmware;
    printer.clear_canned();
  }
  // The trace only when the answer changes.
  LogRecorder::install(0x01);
  fpvrt::ajustes().multiplic = 2;
  ECFIF_modo_multiplicacao();
  ECFIF_modo_multiplicacao();
  int traced = 0;
  for (const auto& l : LogRecorder::lines) traced += l.find("Multipl=") != std::string::npos;
  EXPECT_EQ(traced, 1);
}

TEST_F(Receipt, FixedAnswers) {
  struct Row {
    const char* name;
    int got, want;
  };
  LogRecorder::install(0x20);
  // The calls run while the table is built, so the recorder must be in place before it. The loop
  // only compares the stored answers.
  const Row rows[] = {
      {"maximo_de_itens", ECFIF_maximo_de_itens(), 999},
      {"pode_canc_anterior", ECFIF_pode_canc_anterior(), 0},
      {"pode_desc_item", ECFIF_pode_desc_item(), 0},
      {"pode_acres_item", ECFIF_pode_acres_item(), 0},
      {"suporta_desc_item_pos", ECFIF_suporta_desc_item_pos(), 1},
      {"suporta_id_consumidor", ECFIF_suporta_id_consumidor(), 1},
      {"id_aplicacao", ECFIF_id_aplicacao("PDV"), 15},
      {"cabecalho", ECFIF_cabecalho(), 0},
      {"consiste_linha", ECFIF_consiste_linha("X"), 0},
      {"guarda_subtotal", ECFIF_guarda_subtotal("1"), 0},
      {"imprime_total", ECFIF_imprime_total("1"), 0},
      {"troco", ECFIF_troco("1"), 0},
      {"sensores_ok", ECFIF_sensores_ok(), 0},
      {"cancela", ECFIF_cancela("X"), 15},
      {"canc_desconto", ECFIF_canc_desconto("X"), 15},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
  EXPECT_TRUE(frames().empty());
  EXPECT_TRUE(LogRecorder::has("suporta_id_consumidor()=1."));
  EXPECT_TRUE(LogRecorder::has("id_aplicacao(PDV)"));
}

// A whole sale: what the printer totals equals what the calls said, and its
// roll shows the receipt at the model's columns.
TEST_F(Receipt, AWholeSale) {
  // The two models cover both paper widths, 48 and 57 columns.
  for (int model : {14, 5}) {
    use_model(model);
    printer.set_integer("EstadoFiscal", 1);
    // Counters and totals carry over from one round to the next, so the values before the sale are
    // needed to check its own share.
    const int64_t coo = printer.integer("COO"), ccf = printer.integer("CCF");
    const int64_t gt = printer.grand_total();
    ASSERT_EQ(ECFIF_inicio_venda(), 0);
    ECFIF_descritivo(0, "COM DESCRICAO");
    ASSERT_EQ(item("789", "ARROZ TIPO 1", "2000", "1250", "T1"), 0);
    ASSERT_EQ(item("790", "FEIJAO", "1000", "850", "T2"), 0);
    ASSERT_EQ(item("791", "SAL", "3000", "199", "F"), 0);
    ASSERT_EQ(ECFIF_desconto_subtot("100"), 0);
    ASSERT_EQ(ECFIF_forma_de_pagamento(0, "2000", "", ""), 0);
    // 2000 + 1947 = 3947 against a total of 3847: the customer pays 1,00 too much, so paid() and
    // total() must differ.
    ASSERT_EQ(ECFIF_forma_de_pagamento(1, "1947", "CARTAO", ""), 0);
    ECFIF_publicit(0, "OBRIGADO PELA PREFERENCIA");
    ASSERT_EQ(ECFIF_fim_venda(), 0);
    // 2 x 12,50, 8,50 and 3 x 1,99, less the discount of 1,00.
    const int64_t total = 2500 + 850 + 597 - 100;
    const auto rec = printer.receipt();
    EXPECT_EQ(rec.total(), total);
    EXPECT_EQ(rec.paid(), 3947);
    EXPECT_EQ(printer.integer("COO"), coo + 1);
    EXPECT_EQ(printer.integer("CCF"), ccf + 1);
    EXPECT_EQ(printer.grand_total(), gt + total);
    // At least, because the second round adds to the totals of the first.
    EXPECT_GE(printer.rate_total("T1"), 2500);
    EXPECT_GE(printer.rate_total("F"), 597);
    EXPECT_GE(printer.form_total(1), 1947);
    const int cols = model == 5 ? 57 : 48;
    bool closing = false, wide = false;
    for (const auto& line : printer.roll()) {
      EXPECT_LE(line.size(), static_cast<std::size_t>(cols));
      closing = closing || line.starts_with("OBRIGADO PELA PREFERENCIA");
      // The limit above would also hold for lines that are all too short. One line of the exact
      // width shows that the model's columns are really used.
      wide = wide || line.size() == static_cast<std::size_t>(cols);
    }
    EXPECT_TRUE(closing);
    EXPECT_TRUE(wide);
  }
}

}  // namespace receipt_cases
}  // namespace vrtest
