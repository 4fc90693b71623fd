// The fiscal coupon through the framework stand-in's coupon model: the
// framework's exact texts (typed here, as the journal shows them), the
// retries and their checks, the payment list, the closing message, the
// cancellations, the rounding mode and the repeat of a failed operation.
#include <filesystem>

#include "block.hpp"
#include "fixture.hpp"
#include "vorn/fpdarumadll.h"

using ddtest::DarumaCase;
using ddtest::Hooks;
using ddtest::LogRecorder;

namespace coupontest {

// The same names serve twice: as the key under which a scripted answer is queued and as the filter
// for reading the calls back from the journal.
constexpr const char* kSell = "iCFVenderSemDesc_ECF_Daruma";
constexpr const char* kSetting = "regAlterarValor_Daruma";

// Fixture shared by all the tests here. It leaves the driver initialised with no coupon open; a
// test then walks the coupon forward with opened(), sold() and totalled(), in that order, since
// the printer takes payments after the totalling.
class Sale : public DarumaCase {
 protected:
  void SetUp() override {
    DarumaCase::SetUp();
    fw().set("model", "MACH 2");
    ASSERT_EQ(ECFIF_versao(), 0);
    // ECFIF_versao and the base set-up may already have left calls and trace lines behind. Both
    // records are emptied so that the counts and the "no call" checks of a test see its own calls
    // alone.
    fw().clear_journal();
    LogRecorder::lines.clear();
  }
  // The argument texts of each call of a function, as the journal shows them.
  std::vector<std::string> sent(const std::string& function) {
    std::vector<std::string> out;
    for (const std::string& l : fw().calls(function)) {
      // Skips the name and its opening parenthesis. Neither search is checked for failure, so a
      // line must hold both marks: a line ending in ("002") ret=1 yields "002" with its quotes.
      const std::size_t a = l.find(function + "(") + function.size() + 1;
      // Searched from the end, so that a parenthesis inside a description or a message text does
      // not cut the arguments short.
      const std::size_t b = l.rfind(") ret=");
      out.push_back(l.substr(a, b - a));
    }
    return out;
  }
  std::string last(const std::string& function) {
    const auto all = sent(function);
    // The expected texts start with a quote, so "(none)" matches none of them and a missing call
    // shows up as a readable mismatch instead of undefined behaviour from back() on an empty
    // vector.
    return all.empty() ? std::string("(none)") : all.back();
  }
  // ASSERT_EQ leaves just this helper, not the test that called it: after a failed opening the
  // test is marked failed but still runs on. The same holds for sold() and totalled().
  void opened() { ASSERT_EQ(FPDARUMADLL_inicia_cf(nullptr, nullptr, nullptr), 0); }
  // The price is in hundredths and the quantity in thousandths: "150" is 1,50 and "1000" is one
  // unit.
  void sold(const char* price = "150") {
    ASSERT_EQ(FPDARUMADLL_registra_item("1", "ARROZ", "1000", "UN", price, "T18"), 0);
  }
  void totalled() { ASSERT_EQ(ECFIF_desconto_subtot("0"), 0); }
  std::string paper() { return vorn::testing::read_file(path("DarumaFrameWork.paper")); }
  // The journal shows text arguments in quotes; with the quotes in the expected text a comparison
  // also fixes the padding and the exact length.
  static std::string q(const std::string& t) { return "\"" + t + "\""; }
};

// ---- The value rule ----------------------------------------------------------

TEST_F(Sale, TheValueRuleOverModelTypesDecimalsAndModes) {
  // Item price and discount have separate columns because they do not follow the same rule. For
  // "150" with three decimals, type 8 sends 0001,500 and 0000001,500, but type 4 sends 0001,500
  // and still 00000001,50. With four decimals type 10 refuses the item with 1 yet takes the
  // discount, while type 1 refuses both.
  const struct {
    int type;
    int casas;
    int modo;
    int item_result;
    const char* price;  // the unit price field sent
    int adjust_result;
    const char* value;  // the discount's field sent
  } rows[] = {
      {1, 2, 3, 0, "00001,50", 0, "00000001,50"}, {8, 3, 3, 0, "0001,500", 0, "0000001,500"},
      {4, 3, 3, 0, "0001,500", 0, "00000001,50"}, {10, 2, 3, 0, "00001,50", 0, "00000001,50"},
      {10, 4, 3, 1, nullptr, 0, "00000001,50"},   {1, 4, 3, 1, nullptr, 1, nullptr},
      {8, 2, 2, 1, nullptr, 1, nullptr},          {4, 3, 2, 1, nullptr, 1, nullptr},
  };
  // The item sold here is position 1, the target of the discounts in the loop.
  opened();
  sold();
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + " " + std::to_string(r.casas) + " " +
                 std::to_string(r.modo));
    // The three inputs of the rule are written straight into the driver's state, so one simulated
    // printer serves all the rows.
    fpdd::st().tipo_modelo = static_cast<uint8_t>(r.type);
    fpdd::st().casas_valor = r.casas;
    fpdd::st().modo_valor = r.modo;
    // Without this a refused row would find the calls of the row before it and the "nothing sent"
    // check would fail.
    fw().clear_journal();
    EXPECT_EQ(FPDARUMADLL_registra_item("2", "FEIJAO", "1000", "KG", "150", "T18"), r.item_result);
    if (r.price) {
      // Code "2" goes out filled with zeros to 14 digits and the unit filled to three characters,
      // whatever the model type.
      EXPECT_EQ(last(kSell), q("T18") + ", " + q("0001,000") + ", " + q(r.price) + ", " +
                                 q("00000000000002") + ", " + q("KG ") + ", " + q("FEIJAO"));
    } else {
      EXPECT_TRUE(sent(kSell).empty());
    }
    EXPECT_EQ(ECFIF_desc_item_pos(1, "150"), r.adjust_result);
    if (r.value) {
      EXPECT_EQ(last("iCFLancarDescontoItem_ECF_Daruma"),
                q("001") + ", " + q("D$") + ", " + q(r.value));
    }
  }
  // Digit limits: 11 digits of a discount, 9 of a unit price.
  fpdd::st().tipo_modelo = 8;
  fpdd::st().casas_valor = 2;
  fpdd::st().modo_valor = 3;
  fw().clear_journal();
  // The field 00000001,50 has 8 + 2 = 10 digits, so an 11-digit value cannot fit. The refusal is
  // 2, a bad argument, unlike the 1 given above when the model and mode do not allow the value.
  EXPECT_EQ(ECFIF_desc_item_pos(1, "12345678901"), 2);
  EXPECT_EQ(ECFIF_acresc_subtot("12345678901"), 2);
  EXPECT_EQ(FPDARUMADLL_registra_item("2", "FEIJAO", "1000", "KG", "123456789", "T18"), 2);
  EXPECT_EQ(ECFIF_desc_item_pos(1, "0"), 2) << "a zero value";
  // Nothing may reach the printer for a refused value: the check comes before the call, not from
  // the printer's answer.
  EXPECT_TRUE(fw().calls("iCFLancarDescontoItem_ECF_Daruma").empty());
  EXPECT_TRUE(sent(kSell).empty());
  // The value mode read from the printer when still unknown (139: "22").
  fpdd::st().modo_valor = 0;
  fw().set("info.139", "22");
  // Gives the same 1 as the table's row for type 8, two decimals and mode 2, now with the mode
  // taken from the printer's answer.
  EXPECT_EQ(ECFIF_desc_item_pos(1, "150"), 1);
}

// ---- Item sale ---------------------------------------------------------------

TEST_F(Sale, ItemArgumentsInBothModes) {
  opened();
  // 24 blanks after the 5 letters of ARROZ make 29, so the extra description line starts right
  // after a first part of 29 characters.
  const std::string pad29 = std::string(24, ' ');
  const std::string sixty(60, 'D');
  // Read the rows in pairs. A leading number is dropped from the description whether it equals the
  // code ("123") or not ("7"). A unit that is empty or holds a digit ("K9") becomes "UN ". A code
  // longer than 14 digits keeps its first 14, and a description ends at the line break. In the
  // last row the extra line brings back the 14-digit code although regitem_1linha is 1. With 60
  // letters, maxperda_descr_item decides the minimum: 0 gives "00", 40 gives "04".
  const struct {
    int one_line;
    const char* line;  // an item description line set first, or null
    int maxperda;
    const char* code;
    const char* description;
    const char* unit;
    const char* minimum;  // TamanhoMinimoDescricao
    std::string code_sent;
    std::string description_sent;
    const char* unit_sent;
  } rows[] = {
      {0, nullptr, 0, "123", "123 ARROZ", "KG", "00", "00000000000123", "ARROZ", "KG "},
      {0, "TIPO 1", 0, "7", "123 ARROZ", "", "00", "00000000000007", "ARROZ" + pad29 + "TIPO 1",
       "UN "},
      {0, "FIM", 0, "7", sixty.c_str(), "K9", "00", "00000000000007",
       sixty + std::string(36, ' ') + "FIM", "UN "},
      {0, nullptr, 0, "123456789012345678", "  PAO\nDOCE", "UNID", "00", "12345678901234", "PAO",
       "UNI"},
      {1, nullptr, 0, "123", "ARROZ", "KG", "04", "123", "ARROZ", "KG "},
      {1, nullptr, 0, "123", sixty.c_str(), "KG", "00", "123", sixty, "KG "},
      {1, nullptr, 40, "123", sixty.c_str(), "KG", "04", "123", sixty, "KG "},
      {1, "LINHA", 0, "9", "12 ARROZ", "KG", "00", "00000000000009", "ARROZ" + pad29 + "LINHA",
       "KG "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.description);
    fpdd::settings().regitem_1linha = r.one_line;
    fpdd::settings().maxperda_descr_item = r.maxperda;
    // Set before the journal is cleared and before the sale, which picks the line up from the
    // block; rows without one rely on the previous sale having cleared it.
    if (r.line) {
      ASSERT_EQ(ECFIF_descritivo(0, r.line), 0);
    }
    fw().clear_journal();
    ASSERT_EQ(FPDARUMADLL_registra_item(r.code, r.description, "1000", r.unit, "150", "T18"), 0);
    // The literal stands for two backslashes in a row, the form in which the journal shows the
    // separator.
    EXPECT_EQ(last(kSetting), q("ECF\\\\CF\\\\TamanhoMinimoDescricao") + ", " + q(r.minimum));
    EXPECT_EQ(last(kSell), q("T18") + ", " + q("0001,000") + ", " + q("00001,50") + ", " +
                               q(r.code_sent) + ", " + q(r.unit_sent) + ", " +
                               q(r.description_sent));
    EXPECT_FALSE(fpdd::block().descritivo[0].set) << "the lines cleared";
  }
  // The trace holds the arguments as the host gave them, "9" and "12 ARROZ", not the padded code
  // and shortened description that went to the printer.
  EXPECT_TRUE(LogRecorder::has("registra_item(9,12 ARROZ,1000,KG,150,T18)=0."));
  // Null code and description are empty, a null unit "UN"; a null quantity,
  // price or tax code is refused before any call.
  fpdd::settings().regitem_1linha = 0;
  fw().clear_journal();
  EXPECT_EQ(FPDARUMADLL_registra_item(nullptr, "X", "1000", nullptr, "150", "T18"), 0);
  // With no code the field is not left empty: it is filled up to 14 zeros.
  EXPECT_EQ(last(kSell), q("T18") + ", " + q("0001,000") + ", " + q("00001,50") + ", " +
                             q("00000000000000") + ", " + q("UN ") + ", " + q("X"));
  fw().clear_journal();
  EXPECT_EQ(FPDARUMADLL_registra_item("1", "X", nullptr, "UN", "150", "T18"), 2);
  EXPECT_EQ(FPDARUMADLL_registra_item("1", "X", "1000", "UN", nullptr, "T18"), 2);
  EXPECT_EQ(FPDARUMADLL_registra_item("1", "X", "1000", "UN", "150", nullptr), 2);
  EXPECT_EQ(FPDARUMADLL_registra_item("1", "X", "1000", "UN", "0", "T18"), 2);
  // The whole journal is checked, not just the sales: a refused item must not even write the
  // minimum description setting.
  EXPECT_TRUE(fw().journal().empty());
}

TEST_F(Sale, TheDescriptionLimitTheFoldAndTheColumns) {
  opened();
  const std::string sixty(60, 'A');
  // 29 is the smallest limit shown to cut. With 28 all 60 letters go out, so a limit below 29 is
  // not applied as a cut; 300 is longer than the text and leaves it whole too.
  const struct {
    int tammax;
    std::size_t kept;
  } rows[] = {{40, 40}, {28, 60}, {300, 60}, {29, 29}};
  fpdd::settings().regitem_1linha = 1;
  for (const auto& r : rows) {
    fpdd::settings().tammax_descr_item = r.tammax;
    fw().clear_journal();
    ASSERT_EQ(FPDARUMADLL_registra_item("1", sixty.c_str(), "1000", "UN", "150", "T18"), 0);
    const std::string s = last(kSell);
    // The quotes on both sides make this an exact length check: a run of 60 letters does not
    // contain a quoted run of 40.
    EXPECT_NE(s.find(q(std::string(r.kept, 'A'))), std::string::npos) << r.tammax << s;
  }
  fpdd::settings().tammax_descr_item = 233;
  fw().clear_journal();
  ASSERT_EQ(FPDARUMADLL_registra_item("1", "CAF\xc9", "1000", "UN", "150", "T18"), 0);
  // The expected letter comes from ECFIF_ajusta_carac itself. The test therefore fixes that a sale
  // uses that conversion, not which letter it yields.
  const std::string folded = std::string("CAF") + static_cast<char>(ECFIF_ajusta_carac(0xC9));
  EXPECT_NE(last(kSell).find(q(folded)), std::string::npos) << last(kSell);
  // A column count the host set beyond what a description can be built for.
  const int kept = *FPDARUMADLL_aponta_colunas_ecf();
  *FPDARUMADLL_aponta_colunas_ecf() = 234;
  EXPECT_EQ(FPDARUMADLL_registra_item("1", "X", "1000", "UN", "150", "T18"), 2);
  *FPDARUMADLL_aponta_colunas_ecf() = 0;
  // Zero columns are refused as well. The host changes the count through the returned pointer, so
  // the first value has to be put back afterwards.
  EXPECT_EQ(FPDARUMADLL_registra_item("1", "X", "1000", "UN", "150", "T18"), 2);
  *FPDARUMADLL_aponta_colunas_ecf() = kept;
}

TEST_F(Sale, TheCounterDecidesWhetherAFailedSaleTookEffect) {
  opened();
  sold();
  // In a scripted answer acted=1 makes the printer carry out the sale although the answer reports
  // a failure. The driver compares the item counter before it thinks of a resend: "ret=0;acted=1"
  // ends as 0 after one send, so the item is not sold twice. With the counter unchanged, 41, 43
  // and 39 are sent once more, while 11, 12, 37 and 40 go back to the caller.
  const struct {
    const char* first;   // the sale's answer
    const char* second;  // the resend's answer, if any
    int result;
    int sends;
  } rows[] = {
      {"ret=-3;err=72;acted=1", nullptr, 0, 1},   // 11, the counter moved
      {"ret=-3;err=72", nullptr, 11, 1},          // 11, unchanged
      {"ret=-3;err=1", nullptr, 12, 1},           // 12, unchanged
      {"ret=-28;acted=1", nullptr, 0, 1},         // 37, moved
      {"ret=-28", nullptr, 37, 1},                // 37, unchanged
      {"ret=-5;acted=1", nullptr, 0, 1},          // 40, moved
      {"ret=-5", nullptr, 40, 1},                 // 40, unchanged
      {"ret=0;acted=1", nullptr, 0, 1},           // 41, moved
      {"ret=0", "ret=1", 0, 2},                   // 41, unchanged, the resend's 0
      {"ret=-1", "ret=-5", 40, 2},                // 43, the resend's 40 unchanged
      {"ret=-3;err=144", "ret=-3;err=21", 2, 2},  // 39, the resend's 2
      {"ret=0", "ret=-5;acted=1", 0, 2},          // the resend's 40, moved
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.first);
    // The line also acts as a witness: a successful sale clears it, a failed one must leave it for
    // the host's next try.
    ASSERT_EQ(ECFIF_descritivo(0, "LINHA"), 0);
    fw().queue(kSell, r.first);
    // Used up by the resend, if there is one; the first answer is taken by the original call.
    if (r.second) fw().queue(kSell, r.second);
    fw().clear_journal();
    EXPECT_EQ(FPDARUMADLL_registra_item("1", "ARROZ", "1000", "UN", "150", "T18"), r.result);
    EXPECT_EQ(static_cast<int>(sent(kSell).size()), r.sends);
    EXPECT_EQ(fpdd::block().descritivo[0].set != 0, r.result != 0) << "lines cleared on success";
    // Drops an answer that was not used, which would otherwise be given to the next row's sale.
    fw().clear_scripts();
  }
  // The counter cannot be read after the failure: the result.
  fpdd::st().modo_valor = 3;
  // Mode and decimals are preset so that the queued information answers go to the reads of the
  // counter and not to those two values.
  fpdd::st().casas_valor = 2;
  fw().queue(kSell, "ret=-3;err=72;acted=1");
  // The first read, before the sale, succeeds; the ones after it fail, with enough failures queued
  // to cover repeated reads.
  fw().queue(ddtest::kInfo, "ret=1");
  for (int k = 0; k < 15; ++k) fw().queue(ddtest::kInfo, "ret=-3;err=12");
  // The same answer gave 0 in the table's first row. Here the printer sold the item too, but
  // without a counter to prove it the failure stands.
  EXPECT_EQ(FPDARUMADLL_registra_item("1", "ARROZ", "1000", "UN", "150", "T18"), 11);
  // 30 is the number under which ECFIF_repete finds the item sale.
  EXPECT_EQ(fpdd::st().registro_repete, 30);
}

// ---- Adjustments and totals ----------------------------------------------------

TEST_F(Sale, PositionsDiscountsAndTotals) {
  // Three items of 1,50 make 4,50, the base of the total checked at the end.
  opened();
  for (int k = 0; k < 3; ++k) sold();
  fw().clear_journal();
  EXPECT_EQ(ECFIF_desc_item_pos(1, "10"), 0);
  EXPECT_EQ(last("iCFLancarDescontoItem_ECF_Daruma"), "\"001\", \"D$\", \"00000000,10\"");
  EXPECT_EQ(ECFIF_acresc_item_pos(3, "20"), 0);
  EXPECT_EQ(last("iCFLancarAcrescimoItem_ECF_Daruma"), "\"003\", \"A$\", \"00000000,20\"");
  // 999 goes out as it is (the printer has no such item).
  EXPECT_EQ(ECFIF_desc_item_pos(999, "10"), 2);
  EXPECT_EQ(last("iCFLancarDescontoItem_ECF_Daruma"), "\"999\", \"D$\", \"00000000,10\"");
  fw().clear_journal();
  for (int p : {0, -5, 1000}) {
    // 77 is a mark that none of the tried positions equals. A refused call must not overwrite the
    // kept position.
    fpdd::put_i32(fpdd::block().item_posicao, 77);
    EXPECT_EQ(ECFIF_desc_item_pos(p, "10"), 2) << p;
    EXPECT_EQ(ECFIF_acresc_item_pos(p, "10"), 2) << p;
    EXPECT_EQ(fpdd::get_i32(fpdd::block().item_posicao), 77) << "nothing kept";
  }
  EXPECT_EQ(ECFIF_desc_item_pos(1, nullptr), 2);
  EXPECT_TRUE(fw().journal().empty());
  // The discount of the last item: the counter's.
  EXPECT_EQ(ECFIF_desconto_item("5"), 0);
  EXPECT_EQ(last("iCFLancarDescontoItem_ECF_Daruma"), "\"003\", \"D$\", \"00000000,05\"");
  EXPECT_TRUE(LogRecorder::has("RegItLib:3."));
  // A zero surcharge is refused; a zero discount is the plain totalling.
  fw().clear_journal();
  EXPECT_EQ(ECFIF_acresc_subtot("0"), 2);
  EXPECT_TRUE(fw().journal().empty());
  // Unlike the surcharge, a zero here is a valid request, which is why totalled() can use it to
  // close the item part.
  EXPECT_EQ(ECFIF_desconto_subtot("0"), 0);
  EXPECT_EQ(sent("iCFTotalizarCupomPadrao_ECF_Daruma").size(), 1u);
  EXPECT_TRUE(sent("iCFTotalizarCupom_ECF_Daruma").empty());
  // 4,50 - 0,10 + 0,20 - 0,05 = 4,55. The discount on item 999 was refused by the printer and does
  // not count.
  EXPECT_NE(paper().find("TOTAL R$ 4,55"), std::string::npos) << paper();
}

TEST_F(Sale, SubtotalAdjustmentsAndThePrintedTotal) {
  opened();
  sold();
  // A null value is a bad argument, whereas the text "0" would total the coupon.
  EXPECT_EQ(ECFIF_desconto_subtot(nullptr), 2);
  // ECFIF_imprime_total: nothing open (information 56 '0') is 0 with no call.
  fw().set("info.56", "0");
  fw().clear_journal();
  EXPECT_EQ(ECFIF_imprime_total("x"), 0);
  EXPECT_TRUE(sent("iCFTotalizarCupomPadrao_ECF_Daruma").empty());
  fw().set("info.56", "1");
  for (const char* err : {"114", "115"}) {
    // Errors 114 and 115 are answered with 0 and a trace line, so the host carries on as if the
    // totalling had worked.
    fw().queue("iCFTotalizarCupomPadrao_ECF_Daruma", std::string("ret=-3;err=") + err);
    EXPECT_EQ(ECFIF_imprime_total("x"), 0) << err;
    EXPECT_TRUE(
        LogRecorder::has(std::string("imprime_total()=1(err=") + err + "), tratado como OK."));
  }
  // Three attempts; the third's result.
  fw().clear_journal();
  // The last answer differs from the first two on purpose: error 1 gives 12 and error 21 gives 2,
  // so the result shows which attempt was reported.
  fw().queue("iCFTotalizarCupomPadrao_ECF_Daruma", "ret=-3;err=1");
  fw().queue("iCFTotalizarCupomPadrao_ECF_Daruma", "ret=-3;err=1");
  fw().queue("iCFTotalizarCupomPadrao_ECF_Daruma", "ret=-3;err=21");
  EXPECT_EQ(ECFIF_imprime_total("x"), 2);
  EXPECT_EQ(sent("iCFTotalizarCupomPadrao_ECF_Daruma").size(), 3u);
  EXPECT_TRUE(LogRecorder::has("executa_retentando[2/3]=12."));
  // The number kept for the repeat is that of the printed total, 21, and not the result of the
  // call.
  EXPECT_EQ(fpdd::st().registro_repete, 21);
  // A non-fiscal receipt open: its own totalling, whose failure counts as 0.
  fw().set("info.56", "2");
  fw().clear_journal();
  // Counted as 0 and sent once: the three attempts of the coupon's totalling do not apply to this
  // call.
  fw().queue("iCNFTotalizarComprovantePadrao_ECF_Daruma", "ret=-3;err=1");
  EXPECT_EQ(ECFIF_desconto_subtot("0"), 0);
  EXPECT_EQ(sent("iCNFTotalizarComprovantePadrao_ECF_Daruma").size(), 1u);
  EXPECT_TRUE(LogRecorder::has("imprime_total()=12, tratado como OK."));
  // The coupon still open for its items: a surcharge on the subtotal.
  fw().clear_journal();
  EXPECT_EQ(ECFIF_acresc_subtot("25"), 0);
  EXPECT_EQ(last("iCFTotalizarCupom_ECF_Daruma"), "\"A$\", \"00000000,25\"");
  EXPECT_NE(paper().find("ACRESCIMO 0,25"), std::string::npos) << paper();
}

// ---- Payments ------------------------------------------------------------------

TEST_F(Sale, PaymentsTheirTextsAndRefusals) {
  // The item costs 100,00, well above the sum of the payments below, so none of them is turned
  // down for lack of an open balance.
  opened();
  sold("10000");
  totalled();
  fw().clear_journal();
  // The form's name first: forms 0 and 21 are not in the table.
  EXPECT_EQ(ECFIF_forma_de_pagamento(0, "100", nullptr, nullptr), 19);
  EXPECT_EQ(ECFIF_forma_de_pagamento(21, "100", nullptr, nullptr), 19);
  EXPECT_TRUE(sent("iCFEfetuarPagamentoFormatado_ECF_Daruma").empty());
  // Both values zero: 0, traced; a zero value with a kept value text: 2.
  std::memset(fpdd::block().valor_texto, 0, sizeof fpdd::block().valor_texto);
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, "0", nullptr, nullptr), 0);
  EXPECT_TRUE(LogRecorder::has("forma_de_pagamento()=2, tratado como OK."));
  // The kept text stands for a value from an earlier payment; with it in place the same zero
  // payment changes from 0 to 2.
  std::strcpy(fpdd::block().valor_texto, "100");
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, "0", nullptr, nullptr), 2);
  // This 19 is the repeat number of the payment operation. The 19 returned above for an unknown
  // form is a result code; the two are unrelated.
  EXPECT_EQ(fpdd::st().registro_repete, 19);
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, nullptr, nullptr, nullptr), 2);
  // Texts without a column count.
  const int columns = *FPDARUMADLL_aponta_colunas_ecf();
  *FPDARUMADLL_aponta_colunas_ecf() = 0;
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, "100", "A", nullptr), 2);
  *FPDARUMADLL_aponta_colunas_ecf() = columns;
  // None of the refusals so far may have reached the printer.
  EXPECT_TRUE(fw().calls("iCFEfetuarPagamento_ECF_Daruma").empty());
  // The formatted call for null texts; text1 and text2 cut and padded.
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, "1000", nullptr, ""), 0);
  // An empty second text counts as no text, just like null. The form's name is filled to 15
  // characters.
  EXPECT_EQ(last("iCFEfetuarPagamentoFormatado_ECF_Daruma"),
            "\"Dinheiro       \", \"00000010,00\"");
  // 60 digits are cut to 48, the column count, so that the second text starts on a line of its
  // own. A shorter first text would be filled with blanks to the same width.
  const std::string long1(60, '1');
  EXPECT_EQ(ECFIF_forma_de_pagamento(2, "1000", long1.c_str(), "SEGUNDA"), 0);
  EXPECT_EQ(last("iCFEfetuarPagamento_ECF_Daruma"),
            "\"Cartao         \", \"00000010,00\", " + q(std::string(48, '1') + "SEGUNDA"));
  // 119 is taken as done; the accumulated value.
  fw().queue("iCFEfetuarPagamentoFormatado_ECF_Daruma", "ret=-3;err=119;acted=1");
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, "500", nullptr, nullptr), 0);
  EXPECT_TRUE(LogRecorder::has("forma_de_pagamento()=1(err=119), tratado como OK."));
  // 1000 + 1000 + 500 = 2500: the payment answered with error 119 is added like the others, and
  // the refused ones left no trace in the sum.
  EXPECT_EQ(fpdd::get_u64(fpdd::block().valor_documento), 2500u);
  // One resend after a lost line (41), none after 40.
  fw().clear_journal();
  // One failing answer is queued; the resend then gets the printer's normal one.
  fw().queue("iCFEfetuarPagamentoFormatado_ECF_Daruma", "ret=0");
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, "100", nullptr, nullptr), 0);
  EXPECT_EQ(sent("iCFEfetuarPagamentoFormatado_ECF_Daruma").size(), 2u);
  fw().clear_journal();
  fw().queue("iCFEfetuarPagamentoFormatado_ECF_Daruma", "ret=-5");
  // Result 40 goes straight back to the host, which has to decide about the payment itself; the
  // item sale also sends just once on 40.
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, "100", nullptr, nullptr), 40);
  EXPECT_EQ(sent("iCFEfetuarPagamentoFormatado_ECF_Daruma").size(), 1u);
  // A withdrawal or supply the driver keeps: no call.
  fpdd::block().documento_aberto = 2;
  // The block holds its integers as plain bytes, hence the copy of four bytes instead of an
  // assignment.
  const int32_t kind = 1;
  std::memcpy(fpdd::block().tipo_cnf, &kind, 4);
  fw().clear_journal();
  EXPECT_EQ(ECFIF_forma_de_pagamento(1, "100", nullptr, nullptr), 0);
  EXPECT_TRUE(LogRecorder::has("forma_de_pagamento(), tratado como OK."));
  EXPECT_TRUE(sent("iCFEfetuarPagamentoFormatado_ECF_Daruma").empty());
}

TEST_F(Sale, ThePaymentListKeepsTwentyLinkablePayments) {
  // Forms numbered 2 and up go into the list. Form 1, used first, must stay out of it.
  fpdd::st().forma_vinculavel = 2;
  opened();
  sold("1000000");
  totalled();
  ASSERT_EQ(ECFIF_forma_de_pagamento(1, "100", nullptr, nullptr), 0);
  EXPECT_EQ(fpdd::n_pagamentos(), 0) << "below forma_vinculavel";
  // Odd k pays with form 3 and even k with form 2, and the value equals k, so an entry tells which
  // round it came from. 21 rounds are one more than the list holds.
  for (int k = 1; k <= 21; ++k) {
    const std::string v = std::to_string(k);
    ASSERT_EQ(ECFIF_forma_de_pagamento(2 + k % 2, v.c_str(), nullptr, nullptr), 0) << k;
  }
  ASSERT_EQ(fpdd::n_pagamentos(), 20);
  const fpdd::Pagamento& first = fpdd::block().pagamentos[0];
  // Round 1 was pushed out, so the list now starts at round 2: value "2", form 2 + 0 = 2.
  EXPECT_STREQ(first.value, "2") << "the oldest dropped";
  EXPECT_EQ(fpdd::get_i32(first.form), 2);
  EXPECT_STREQ(first.name, "Cartao         ");
  EXPECT_STREQ(first.coo, "000002");
  // Round 21 is odd and so was paid with form 3, whose name is Cheque.
  EXPECT_STREQ(fpdd::block().pagamentos[19].value, "21");
  EXPECT_STREQ(fpdd::block().pagamentos[19].name, "Cheque         ");
}

// ---- Closing -------------------------------------------------------------------

TEST_F(Sale, TheClosingMessage) {
  opened();
  sold();
  totalled();
  // Paid with 2,00 for an item of 1,50, so that the closing has change to print.
  ASSERT_EQ(ECFIF_forma_de_pagamento(1, "200", nullptr, nullptr), 0);
  const std::string cols48(48, 'X');
  // A leading "!" asks for the enlarged style. The lines cover a plain text, a marked one, a mark
  // with no text, a marked one that is too long (filled in below) and an accented letter.
  const char* lines[] = {"OBRIGADO", "!VOLTE",  "!",       nullptr,
                         "LINHA 5",  "LINHA 6", "LINHA 7", "\xe9"};
  const std::string long_line = "!" + cols48;
  lines[3] = long_line.c_str();
  // Positions 0 to 7 are valid; 8 and -1, tried next, are refused with 2 and change nothing in the
  // message.
  for (int k = 0; k < 8; ++k) ASSERT_EQ(ECFIF_publicit(k, lines[k]), 0);
  EXPECT_EQ(ECFIF_publicit(8, "X"), 2);
  EXPECT_EQ(ECFIF_publicit(-1, "X"), 2);
  fw().clear_journal();
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  const std::string e = std::string(1, static_cast<char>(ECFIF_ajusta_carac(0xE9)));
  // Lines are joined with a carriage return and line feed after each, the last included. The long
  // line is cut to 48 characters with its opening tag counted, 3 + 45 X, so its closing tag is
  // lost.
  EXPECT_EQ(last("iCFEncerrar_ECF_Daruma"),
            "\"0\", \"OBRIGADO\\x0D\\x0A<e>VOLTE</e>\\x0D\\x0A<e></e>\\x0D\\x0A<e>" +
                std::string(45, 'X') +
                "\\x0D\\x0ALINHA 5\\x0D\\x0ALINHA 6\\x0D\\x0ALINHA 7\\x0D\\x0A" + e +
                "\\x0D\\x0A\"");
  // The trace numbers the lines from 000 and shows them after the "!" has been replaced by the
  // tags.
  EXPECT_TRUE(LogRecorder::has("linha_da_mensagem(001:<e>VOLTE</e>)."));
  for (const auto& l : fpdd::block().mensagem) EXPECT_FALSE(l.set) << "cleared on success";
  EXPECT_EQ(fpdd::documento_aberto(), 0);
  // 2,00 - 1,50 = 0,50.
  EXPECT_NE(paper().find("TROCO R$ 0,50"), std::string::npos) << paper();
  EXPECT_NE(paper().find("VOLTE"), std::string::npos);
}

TEST_F(Sale, ClosingRetriesAndTheirChecks) {
  // The closing treats failures differently from a sale: 37 and 40, which a sale hands back at
  // once, are sent a second time here. Error 1 gives 12 without a resend, unless the coupon turns
  // out to be closed after all, which counts as 0.
  const struct {
    const char* first;
    const char* second;
    const char* day;  // status character 3 after the failure
    int result;
    int sends;
  } rows[] = {
      {nullptr, nullptr, nullptr, 0, 1},             // empty message: the plain call
      {"ret=-28", "ret=1", nullptr, 0, 2},           // 37 sent again
      {"ret=-5", "ret=1", nullptr, 0, 2},            // 40 sent again
      {"ret=-3;err=1", nullptr, nullptr, 12, 1},     // not sent again, still open
      {"ret=-3;err=1;acted=1", nullptr, "1", 0, 1},  // the coupon closed: state 2
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.first ? r.first : "plain");
    opened();
    sold();
    totalled();
    ASSERT_EQ(ECFIF_forma_de_pagamento(1, "200", nullptr, nullptr), 0);
    if (r.first) fw().queue("iCFEncerrarPadrao_ECF_Daruma", r.first);
    if (r.second) fw().queue("iCFEncerrarPadrao_ECF_Daruma", r.second);
    fw().clear_journal();
    EXPECT_EQ(ECFIF_fim_venda(), r.result);
    EXPECT_EQ(static_cast<int>(sent("iCFEncerrarPadrao_ECF_Daruma").size()), r.sends);
    // The coupon is still open in this case and the next row could not start its own. The script
    // is used up by now, so the repeat gets a normal answer and closes it.
    if (r.result != 0) {
      EXPECT_EQ(fpdd::st().registro_repete, 18);
      ASSERT_EQ(ECFIF_repete(), 0) << "closed by the repeat";
    }
    fw().clear_scripts();
  }
  // No memory for the message.
  opened();
  {
    // The inner scope ends the forced allocation failure before the cancellation below, which
    // needs the driver to work normally again.
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(ECFIF_fim_venda(), 44);
  }
  // The closing failed before it was carried out, so the coupon is still open and can be
  // cancelled.
  ASSERT_EQ(ECFIF_canc_cupom(), 0);
  EXPECT_EQ(ECFIF_cancela("x"), 15);
  EXPECT_EQ(ECFIF_canc_desconto("x"), 15);
}

// ---- Cancellations and rounding --------------------------------------------------

TEST_F(Sale, CancellationsByDocumentKind) {
  opened();
  sold();
  sold();
  fw().clear_journal();
  EXPECT_EQ(ECFIF_canc_it_posic(2), 0);
  EXPECT_EQ(last("iCFCancelarItem_ECF_Daruma"), "\"002\"");
  EXPECT_EQ(ECFIF_canc_it_posic(0), 2);
  EXPECT_EQ(ECFIF_canc_it_posic(1000), 2);
  // Still the one call for position 2: positions 0 and 1000 were refused without asking the
  // printer.
  EXPECT_EQ(sent("iCFCancelarItem_ECF_Daruma").size(), 1u);
  EXPECT_EQ(ECFIF_canc_cupom(), 0);
  EXPECT_EQ(sent("iCFCancelar_ECF_Daruma").size(), 1u);
  EXPECT_NE(paper().find("CUPOM CANCELADO"), std::string::npos);
  // A non-fiscal receipt open: its own calls.
  fw().set("info.56", "2");
  fw().clear_journal();
  // The results are left unchecked here; what counts is which pair of functions the driver picks
  // when information 56 says "2".
  ECFIF_canc_cupom();
  ECFIF_canc_it_posic(1);
  EXPECT_EQ(sent("iCNFCancelar_ECF_Daruma").size(), 1u);
  EXPECT_EQ(last("iCNFCancelarItem_ECF_Daruma"), "\"001\"");
  // The previous document by information 46.
  const struct {
    const char* last;
    const char* call;
    int can;
  } rows[] = {
      {"1", "iCFCancelar_ECF_Daruma", 0}, {"2", "iCNFCancelar_ECF_Daruma", 0}, {"9", nullptr, 1}};
  for (const auto& r : rows) {
    fw().set("info.46", r.last);
    fw().clear_journal();
    EXPECT_EQ(ECFIF_pode_canc_anterior(), r.can) << r.last;
    ECFIF_canc_anterior();
    if (r.call) {
      EXPECT_EQ(sent(r.call).size(), 1u) << r.last;
    } else {
      EXPECT_EQ(ECFIF_canc_anterior(), 1);
      EXPECT_TRUE(sent("iCFCancelar_ECF_Daruma").empty());
    }
  }
  // A failed cancellation is cancelled again by the repeat.
  fw().set("info.46", "1");
  fw().queue("iCFCancelar_ECF_Daruma", "ret=-3;err=1");
  fw().clear_journal();
  EXPECT_EQ(ECFIF_canc_anterior(), 12);
  // 6 belongs to the previous document; the cancellation of the current coupon is kept as 5.
  EXPECT_EQ(fpdd::st().registro_repete, 6);
  ECFIF_repete();
  // One send from the failed call and one from the repeat. The repeat must choose the cancellation
  // again from the same information.
  EXPECT_EQ(sent("iCFCancelar_ECF_Daruma").size(), 2u);
}

TEST_F(Sale, TheRoundingMode) {
  // On type 1 the multiplic setting decides: 1 writes "A" and answers 0, 2 writes "T" and answers
  // 1, 3 writes "T" and answers 2, and other values write nothing. On type 4 the printer's
  // information 165 decides instead: "1" gives "A" and 0, "0" gives "T" and 2, even where
  // multiplic says otherwise. If that read fails, the setting counts again, so multiplic 2 gives
  // "T" and 1.
  const struct {
    int type;
    int multiplic;
    const char* info165;  // null: the read fails
    int answer;
    const char* setting;  // null: none written
  } rows[] = {
      {1, 0, "0", 2, nullptr}, {1, 1, "0", 0, "A"},     {1, 2, "0", 1, "T"}, {1, 3, "0", 2, "T"},
      {1, 4, "0", 2, nullptr}, {1, 7, "0", 2, nullptr}, {4, 0, "1", 0, "A"}, {4, 1, "0", 2, "T"},
      {4, 2, nullptr, 1, "T"}, {4, 7, "0", 2, "T"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.type) + " " + std::to_string(r.multiplic));
    fpdd::st().tipo_modelo = static_cast<uint8_t>(r.type);
    fpdd::settings().multiplic = r.multiplic;
    // A value set for an earlier row stays in place, so the failing read has to be queued on top
    // of it.
    if (r.info165) fw().set("info.165", r.info165);
    else fw().queue(ddtest::kInfo, "ret=-3;err=12");
    fw().clear_journal();
    EXPECT_EQ(ECFIF_modo_multiplicacao(), r.answer);
    if (r.setting) {
      EXPECT_EQ(last(kSetting), q("ECF\\\\ArredondarTruncar") + ", " + q(r.setting));
    } else {
      EXPECT_TRUE(sent(kSetting).empty());
    }
    // Type 4 asks the printer once, also when the read fails; type 1 must not ask at all.
    EXPECT_EQ(static_cast<int>(sent(ddtest::kInfo).size()), r.type == 4 ? 1 : 0);
    fw().clear_scripts();
  }
}

// ---- Repeat, opening, constants ----------------------------------------------------

TEST_F(Sale, EachFailedOperationIsRepeatedWithItsArguments) {
  opened();
  sold();
  // The order of the rows matters. They share one coupon, and a successful repeat moves it on:
  // items and their adjustments, totalling, payment, closing, cancellation, then a new opening. A
  // row placed elsewhere would meet a coupon in the wrong state.
  const struct {
    int number;
    const char* function;
    int (*operation)();
    int again;  // the repeat's result
  } rows[] = {
      {30, kSell,
       [] { return FPDARUMADLL_registra_item("5", "MILHO", "2000", "KG", "300", "T18"); }, 0},
      {8, "iCFLancarDescontoItem_ECF_Daruma", [] { return ECFIF_desc_item_pos(1, "7"); }, 0},
      {9, "iCFLancarAcrescimoItem_ECF_Daruma", [] { return ECFIF_acresc_item_pos(1, "8"); }, 0},
      {7, "iCFCancelarItem_ECF_Daruma", [] { return ECFIF_canc_it_posic(1); }, 0},
      {11, "iCFTotalizarCupom_ECF_Daruma", [] { return ECFIF_acresc_subtot("9"); }, 0},
      // Totalled already: the printer refuses the repeat too.
      {10, "iCFTotalizarCupom_ECF_Daruma", [] { return ECFIF_desconto_subtot("4"); }, 12},
      {19, "iCFEfetuarPagamento_ECF_Daruma",
       [] { return ECFIF_forma_de_pagamento(2, "100000", "T1", "T2"); }, 0},
      {18, "iCFEncerrarPadrao_ECF_Daruma", [] { return ECFIF_fim_venda(); }, 0},
      {5, "iCFCancelar_ECF_Daruma", [] { return ECFIF_canc_cupom(); }, 0},
      {23, "iCFAbrirPadrao_ECF_Daruma", [] { return ECFIF_inicio_venda(); }, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.number);
    // A single failure with error 1, which these operations do not send again by themselves, so
    // the second send must come from ECFIF_repete.
    fw().queue(r.function, "ret=-3;err=1");
    fw().clear_journal();
    EXPECT_NE(r.operation(), 0);
    EXPECT_EQ(fpdd::st().registro_repete, r.number);
    const auto before = sent(r.function);
    ASSERT_EQ(before.size(), 1u);
    // The block as the host saved and restored it.
    const fpdd::Block saved = fpdd::block();
    // Wiped before the copy goes back, so the repeat can rely on nothing but the saved bytes: the
    // arguments must lie in the block itself, not behind pointers to the host's texts.
    std::memset(&fpdd::block(), 0, sizeof(fpdd::Block));
    fpdd::block() = saved;
    EXPECT_EQ(ECFIF_repete(), r.again);
    const auto after = sent(r.function);
    // At least two, because a repeat that the printer refuses may send more than once.
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after.back(), before.back()) << "the same arguments";
    // A successful repeat clears the number; a refused one keeps it, so the host can try again.
    EXPECT_EQ(fpdd::st().registro_repete, r.again == 0 ? 0 : r.number);
  }
}

TEST_F(Sale, TheOpeningWithAndWithoutTheConsumer) {
  EXPECT_EQ(ECFIF_identifica_consumidor(1, "123.456.789-09"), 0);
  EXPECT_EQ(ECFIF_identifica_consumidor(2, "JOSE DA SILVA"), 0);
  // An unknown kind is accepted with 0 but leaves no trace in the opening checked below.
  EXPECT_EQ(ECFIF_identifica_consumidor(7, "IGNORADO"), 0);
  // Leftovers of an earlier document are planted here, so that the checks below can see the
  // opening clear them.
  std::strcpy(fpdd::block().valor_texto, "123");
  fpdd::block().n_pagamentos = 3;
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  // The document is filled to 20 characters and the name to 30 (13 + 17 blanks); the third text
  // was not given and goes out empty.
  EXPECT_EQ(
      last("iCFAbrir_ECF_Daruma"),
      q("123.456.789-09      ") + ", " + q("JOSE DA SILVA" + std::string(17, ' ')) + ", " + q(""));
  const fpdd::Block& b = fpdd::block();
  EXPECT_EQ(b.consumidor_documento[0], 0) << "the consumer cleared";
  EXPECT_EQ(b.valor_texto[0], 0);
  EXPECT_EQ(b.n_pagamentos, 0);
  EXPECT_EQ(b.documento_aberto, 8);
  EXPECT_EQ(b.subestado_dia, 16);
  EXPECT_NE(paper().find("CPF/CNPJ: 123.456.789-09"), std::string::npos) << paper();
  // A second opening while the coupon is open: state 3, taken as done.
  fw().clear_journal();
  EXPECT_EQ(FPDARUMADLL_inicia_cf("", nullptr, nullptr), 0);
  // An empty document is still filled to 20 blanks, while a null name and a null third text stay
  // empty.
  EXPECT_EQ(last("iCFAbrir_ECF_Daruma"), q(std::string(20, ' ')) + ", " + q("") + ", " + q(""));
  EXPECT_TRUE(LogRecorder::has("inicia_cnf()=5, tratado como OK."));
  // The consumer was cleared by the first opening, so this one goes out as the plain call without
  // texts.
  EXPECT_EQ(ECFIF_inic_venda_txt("x"), 0);
  EXPECT_EQ(sent("iCFAbrirPadrao_ECF_Daruma").size(), 1u);
  // The constant entries.
  EXPECT_EQ(ECFIF_suporta_id_consumidor(), 1);
  // The two families answer in opposite senses: the pode_ entries say yes with 0, the suporta_
  // entries with 1.
  EXPECT_EQ(ECFIF_pode_desc_item(), 0);
  EXPECT_EQ(ECFIF_pode_acres_item(), 0);
  EXPECT_EQ(ECFIF_suporta_desc_item_pos(), 1);
  EXPECT_EQ(ECFIF_troco("100"), 0);
  EXPECT_EQ(ECFIF_guarda_subtotal("100"), 0);
  EXPECT_EQ(ECFIF_cabecalho(), 0);
  EXPECT_EQ(ECFIF_consiste_linha("x"), 0);
  EXPECT_EQ(ECFIF_descritivo(4, "x"), 2);
  EXPECT_EQ(ECFIF_descritivo(-1, "x"), 2);
  const struct {
    int setting;
    int answer;
  } rows[] = {{0, 999}, {1, 1}, {500, 500}, {999, 999}, {1000, 999}, {-3, 999}};
  // Values from 1 to 999 are taken as they are and anything outside falls back to 999, the highest
  // position the item calls accept.
  for (const auto& r : rows) {
    fpdd::settings().maximo_de_itens = r.setting;
    EXPECT_EQ(ECFIF_maximo_de_itens(), r.answer) << r.setting;
    EXPECT_EQ(ECFIF_max_itens_anteriores(), r.answer) << r.setting;
  }
}

TEST_F(Sale, AWholeSaleOnThePaperRoll) {
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  ASSERT_EQ(FPDARUMADLL_registra_item("1", "ARROZ", "2000", "KG", "550", "T18"), 0);
  ASSERT_EQ(FPDARUMADLL_registra_item("2", "FEIJAO", "1000", "KG", "820", "T18"), 0);
  ASSERT_EQ(FPDARUMADLL_registra_item("3", "CAFE", "1000", "UN", "1290", "T07"), 0);
  // 2 x 5,50 + 8,20 + 12,90 = 32,10, less 1,00 leaves the 31,10 looked for on the roll.
  ASSERT_EQ(ECFIF_desconto_subtot("100"), 0);
  ASSERT_EQ(ECFIF_forma_de_pagamento(1, "2000", nullptr, nullptr), 0);
  // 20,00 + 11,10 = 31,10 pays the total exactly, so the coupon can be closed.
  ASSERT_EQ(ECFIF_forma_de_pagamento(2, "1110", "AUT 1234", nullptr), 0);
  ASSERT_EQ(ECFIF_publicit(0, "OBRIGADO"), 0);
  ASSERT_EQ(ECFIF_publicit(1, "!VOLTE SEMPRE"), 0);
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  const std::string roll = paper();
  // Each text is looked for on its own, so their order on the roll is not checked.
  for (const char* text :
       {"COO:000002", "ARROZ", "FEIJAO", "CAFE", "DESCONTO -1,00", "TOTAL R$ 31,10",
        "Dinheiro 20,00", "Cartao 11,10", "AUT 1234", "OBRIGADO", "VOLTE SEMPRE", "FIM COO:000002"})
    EXPECT_NE(roll.find(text), std::string::npos) << text << "\n" << roll;
  uint8_t state = 0;
  ASSERT_EQ(ECFIF_le_estado_do_ecf(&state), 0);
  EXPECT_EQ(state, 2) << "the day open, nothing open";
}

}  // namespace coupontest
