// The simulated printer's fiscal model seen through the driver: raw command
// sequences and the counters they leave, the refusals of a real printer,
// the readers' values taken from the same counters, the paper roll of a
// sale, and bemasim restarted on its saved state.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

#include "docfixture.hpp"
#include "session_fixture.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/proc.hpp"

namespace bmtest {
namespace {

// A wire-format amount of 14 digits (cents).
std::string amount14(uint64_t cents) {
  char t[24];
  std::snprintf(t, sizeof t, "%014llu", static_cast<unsigned long long>(cents));
  return t;
}

// Command 9 on models 7 and 10: code 14, description 29, tax 2, quantity 7
// (3 decimals), price 8, discount 8.
std::string item9(const char* desc, const char* tax, int qty_milli, int price, int discount = 0) {
  char t[128];
  std::snprintf(t, sizeof t, "%014d%-29s%-2s%07d%08d%08d", 123, desc, tax, qty_milli, price,
                discount);
  return t;
}

struct Step {
  int command;
  std::string params;
  int result;
};

struct ModelCase {
  const char* name;
  int model;
  bool fs;
  const char* movement;  // "" keeps today's open day; "y" yesterday
  std::vector<Step> steps;
  int coo, ccf, crz;
  uint64_t gt;
  std::vector<std::pair<int, uint64_t>> totals;  // tax slot, total
  uint64_t discounts, cancellations, due, paid;
};

class SimModel : public DocCase, public ::testing::WithParamInterface<ModelCase> {};

const std::string kId(29, ' ');
const std::string kPaid = "01" + amount14(2000);

std::string yesterday() {
  const int64_t now = vorn::plat::time::wall_us() / 1000000 - 86400;
  vorn::plat::time::Tm9 t{};
  vorn::plat::time::to_local(now, &t);
  char s[40];  // room for any int, so the compiler sees no truncation
  std::snprintf(s, sizeof s, "%02d%02d%02d", t.mday, t.mon + 1, t.year % 100);
  return s;
}

TEST_P(SimModel, CountersAndRefusals) {
  const auto& c = GetParam();
  use_model(c.model);
  use_fs(c.fs);
  if (std::string(c.movement) == "y") printer.set_movement_date(yesterday());
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const auto& s = c.steps[i];
    // The driver sends command 34 of a non-fiscal receipt without its check.
    if (s.command == 77) fpbm::block().document_state = 3;
    EXPECT_EQ(ECFBMTC_exec_argum(s.command, s.params.data(), static_cast<int>(s.params.size())),
              s.result)
        << "step " << i << " command " << s.command;
  }
  const sim::Counters k = printer.counters();
  EXPECT_EQ(k.coo, c.coo);
  EXPECT_EQ(k.ccf, c.ccf);
  EXPECT_EQ(k.crz, c.crz);
  EXPECT_EQ(k.gt, c.gt);
  std::array<uint64_t, 22> want{};
  for (auto [slot, v] : c.totals) want[static_cast<std::size_t>(slot)] = v;
  EXPECT_EQ(k.totals, want);
  EXPECT_EQ(k.discounts, c.discounts);
  EXPECT_EQ(k.cancellations, c.cancellations);
  EXPECT_EQ(k.due, c.due);
  EXPECT_EQ(k.paid, c.paid);
  // The driver reads the same amounts: command 29 and parameter 22.
  if (c.due != 0 || c.paid != 0) {
    ASSERT_EQ(ECFBMTC_exec_argum(29, nullptr, 0), 0);
    EXPECT_EQ(reply().substr(3, 7), bcd_bytes(amount14(c.due)));
    ASSERT_EQ(ECFBMTC_le_parametro(22), 0);
    EXPECT_EQ(reply().substr(3, 7), bcd_bytes(amount14(c.paid)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimModel,
    ::testing::Values(
        // Two items on two rates, a discount on the second, paid and closed.
        ModelCase{"SaleOnTwoRates",
                  7,
                  false,
                  "",
                  {{0, kId, 0},
                   {9, item9("ARROZ", "01", 2000, 250), 0},
                   {9, item9("FEIJAO", "03", 1000, 799, 99), 0},
                   {32, "D0000", 0},
                   {72, kPaid, 0},
                   {34, "OBRIGADO\n", 0}},
                  101,
                  1,
                  0,
                  1299,
                  {{0, 500}, {2, 700}},
                  99,
                  0,
                  0,
                  0},
        // Closing before the payment covers the amount due is refused.
        ModelCase{"CloseBeforePaid",
                  7,
                  false,
                  "",
                  {{0, kId, 0},
                   {9, item9("ARROZ", "01", 1000, 500), 0},
                   {32, "D0000", 0},
                   {72, "01" + amount14(300), 0},
                   {34, "", 1}},
                  101,
                  1,
                  0,
                  500,
                  {{0, 500}},
                  0,
                  0,
                  500,
                  300},
        // A payment before totalling: refused (extended status 23 on FS).
        ModelCase{"PayBeforeTotalEsc",
                  7,
                  false,
                  "",
                  {{0, kId, 0}, {9, item9("ARROZ", "01", 1000, 500), 0}, {72, kPaid, 1}},
                  101,
                  1,
                  0,
                  500,
                  {{0, 500}},
                  0,
                  0,
                  500,
                  0},
        ModelCase{"PayBeforeTotalFs",
                  7,
                  true,
                  "",
                  {{0, kId, 0}, {9, item9("ARROZ", "01", 1000, 500), 0}, {72, kPaid, 1}},
                  101,
                  1,
                  0,
                  500,
                  {{0, 500}},
                  0,
                  0,
                  500,
                  0},
        // Item cancelled, an item discount, a subtotal surcharge of 10%.
        ModelCase{"CancelDiscountSurcharge",
                  7,
                  false,
                  "",
                  {{0, kId, 0},
                   {9, item9("A", "01", 1000, 1000), 0},
                   {9, item9("B", "02", 1000, 500), 0},
                   {31, "0001", 0},
                   {93, "D002" + std::string("00000050"), 0},
                   {32, "A1000", 0}},
                  101,
                  1,
                  0,
                  1545,
                  {{1, 450}},
                  50,
                  1000,
                  495,
                  0},
        // A receipt cancelled while open: its totals go to cancellations.
        ModelCase{"ReceiptCancelled",
                  7,
                  false,
                  "",
                  {{0, kId, 0},
                   {9, item9("A", "01", 1000, 1000), 0},
                   {14, kId + std::string(30, ' '), 0}},
                  101,
                  1,
                  0,
                  1000,
                  {},
                  0,
                  1000,
                  0,
                  0},
        // The previous receipt cancelled while nothing came after it.
        ModelCase{"PreviousReceiptCancelled",
                  1,
                  false,
                  "",
                  {{0, std::string(29, ' '), 0},
                   {9,
                    "0000000000123" + std::string("A") + std::string(28, ' ') + "01" + "0001000" +
                        "00001000" + "00000000",
                    0},
                   {32, "D0000", 0},
                   {72, "01" + amount14(1000), 0},
                   {34, "", 0},
                   {14, "", 0}},
                  102,
                  1,
                  0,
                  1000,
                  {},
                  0,
                  1000,
                  0,
                  0},
        // A linked receipt once per card payment; text only inside it.
        ModelCase{"LinkedOnce",
                  7,
                  false,
                  "",
                  {{67, "FORA\n", 1},
                   {0, kId, 0},
                   {9, item9("A", "01", 1000, 1000), 0},
                   {32, "D0000", 0},
                   {72, "03" + amount14(1000), 0},
                   {34, "", 0},
                   {66, "Cartao Credito  " + amount14(1000) + "000101", 0},
                   {67, "VIA DO CLIENTE\n", 0},
                   {21, "", 0},
                   {66, "Cartao Credito  " + amount14(1000) + "000101", 1},
                   {67, "FORA\n", 1}},
                  102,
                  1,
                  0,
                  1000,
                  {{0, 1000}},
                  0,
                  0,
                  0,
                  0},
        // A printer-opened non-fiscal receipt: values, totalling, payment.
        ModelCase{"NonFiscal",
                  7,
                  false,
                  "",
                  {{77, kId, 0},
                   {78, "02" + amount14(1500), 0},
                   {79, "d" + amount14(0), 0},
                   {72, "01" + amount14(1000), 0},
                   {34, "", 1},
                   {72, "01" + amount14(500), 0},
                   {34, "", 0}},
                  101,
                  0,
                  0,
                  0,
                  {},
                  0,
                  0,
                  0,
                  0},
        // A Z closes the day: the counters go on, the day's totals restart,
        // and no fiscal document is taken until the next day.
        ModelCase{"ZClosesTheDay",
                  7,
                  false,
                  "",
                  {{0, kId, 0},
                   {9, item9("A", "01", 1000, 1000), 0},
                   {32, "D0000", 0},
                   {72, kPaid, 0},
                   {34, "", 0},
                   {5, "", 0},
                   {0, kId, 1},
                   {6, "", 1}},
                  102,
                  1,
                  1,
                  1000,
                  {},
                  0,
                  0,
                  0,
                  0},
        // The day before is still open: a Z is due and documents refused
        // (16 on FS through extended status 63; ST1 0x20 on ESC).
        ModelCase{"ZDueEsc",
                  7,
                  false,
                  "y",
                  {{0, kId, 1}, {77, kId, 1}, {5, "", 0}, {0, kId, 1}},
                  101,
                  0,
                  1,
                  0,
                  {},
                  0,
                  0,
                  0,
                  0},
        ModelCase{"ZDueFs",
                  7,
                  true,
                  "y",
                  {{0, kId, 16}, {83, "01", 16}, {6, "", 16}, {5, "", 0}},
                  101,
                  0,
                  1,
                  0,
                  {},
                  0,
                  0,
                  0,
                  0},
        // Old set: the driver-kept non-fiscal receipt in one command 25.
        ModelCase{"OldSetDriverKept",
                  1,
                  false,
                  "",
                  {{25, "SU" + amount14(1000) + "Dinheiro        ", 0}, {77, kId, 1}},
                  101,
                  0,
                  0,
                  0,
                  {},
                  0,
                  0,
                  0,
                  0}),
    [](const auto& i) { return std::string(i.param.name); });

// The readers answer what the counters hold after a sale.
TEST_F(DocCase, ReadersFollowTheCounters) {
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  ASSERT_EQ(ECFBMTC_registra_item("7", "ARROZ", "01", "2000", "250"), 0);
  ASSERT_EQ(ECFBMTC_registra_item("8", "SERVICO", "04", "1000", "300"), 0);
  char t[200];
  ASSERT_EQ(ECFIF_le_info(t, 1), 0);
  EXPECT_STREQ(t, "00000000000800");
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  ASSERT_EQ(ECFBMTC_pagamento(2, "1000", nullptr, nullptr), 0);
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  const sim::Counters k = printer.counters();
  ASSERT_EQ(k.gt, 800u);
  ASSERT_EQ(ECFIF_le_info(t, 21), 0);
  EXPECT_STREQ(t, "0000000000000000800");
  ASSERT_EQ(ECFIF_le_info(t, 51), 0);
  EXPECT_STREQ(t, "000101");
  // Rate 01 is the first ICMS rate, 04 the first ISS rate.
  ASSERT_EQ(ECFIF_le_info(t, 200), 0);
  EXPECT_STREQ(t, "000000000000500");
  ASSERT_EQ(ECFIF_le_info(t, 250), 0);
  EXPECT_STREQ(t, "000000000000300");
  ECFIF_tributacao rec;
  ASSERT_EQ(ECFIF_le_tributacao(3, &rec), 0);
  const auto* r = reinterpret_cast<const unsigned char*>(&rec);
  EXPECT_EQ(r[0], 20);
  EXPECT_STREQ(reinterpret_cast<const char*>(r + 4), "05.00");
  // After a Z: the last Z's grand total (20), the day's gross (22) is
  // nothing, the last Z's COO (52) and the X data of the new day.
  ASSERT_EQ(ECFBMTC_exec_argum(5, nullptr, 0), 0);
  ASSERT_EQ(ECFIF_le_info(t, 20), 0);
  EXPECT_STREQ(t, "000000000000000800");
  ASSERT_EQ(ECFIF_le_info(t, 22), 0);
  EXPECT_STREQ(t, "0");
  ASSERT_EQ(ECFIF_le_info(t, 52), 0);
  EXPECT_STREQ(t, "000102");
  ASSERT_EQ(ECFIF_le_info(t, 70), 0);
  EXPECT_STREQ(t, "800");
  ASSERT_EQ(ECFIF_le_info(t, 53), 0);
  EXPECT_STREQ(t, "0001");
}

// Every item format reaches the same totals: commands 9 and 56, 63, 6273
// and 6287 (rounding when asked), and a long description through 6252.
TEST_F(DocCase, ItemFormatsGiveTheSameTotals) {
  struct Case {
    int model, flags, multiplic, command;
    bool three;  // the 3-decimal call
    uint64_t total;
  };
  const Case cases[] = {
      {7, 0, 0, 9, false, 617},      {5, 0, 0, 56, true, 617},      {5, 16, 0, 63, false, 617},
      {7, 4, 0, kW6273, false, 617}, {7, 8, 0, kW6287, false, 617}, {12, 0, 2, kW6287, true, 618},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    printer.set_fiscal(false);
    printer.set_fiscal(true);
    use_model(c.model);
    fpbm::st().flags_word = c.flags;
    fpbm::settings().multiplic = c.multiplic;
    ASSERT_EQ(ECFIF_inicio_venda(), 0);
    // 2.5 x 2.47 = 6.175: truncated to 6.17; rounded to 6.18 when 6287
    // carries 'A' (MULTIPLIC=2).
    const int r = c.three ? ECFBMTC_registra_item_3casas("42", "ARROZ", "01", "2500", "2470", "0")
                          : ECFBMTC_registra_item("42", "ARROZ", "01", "2500", "247");
    ASSERT_EQ(r, 0);
    EXPECT_NE(last(c.command), "<none>");
    EXPECT_EQ(printer.counters().totals[0], c.total) << paper_text();
    EXPECT_EQ(printer.counters().due, printer.counters().totals[0]);
    ASSERT_EQ(ECFBMTC_cancela_cupom(nullptr, nullptr, nullptr), 0);
  }
  fpbm::st().flags_word = 0;
  fpbm::settings().multiplic = 0;
  // A description longer than the item's field goes whole in 6252 first.
  printer.set_fiscal(false);
  printer.set_fiscal(true);
  use_model(7);
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  const std::string longer = "ARROZ TIPO 1 PACOTE DE CINCO QUILOS MARCA BOA";
  ASSERT_EQ(ECFBMTC_registra_item("42", longer.c_str(), "01", "1000", "100"), 0);
  EXPECT_NE(last(kW6252), "<none>");
  // The whole description reaches the paper, continued on the next line of
  // the model's 48 columns.
  EXPECT_TRUE(paper_has("ITEM 001 00000000000042 ARROZ TIPO 1 PACOTE DE C")) << paper_text();
  EXPECT_TRUE(paper_has("INCO QUILOS MARCA BOA")) << paper_text();
}

// Discounts, surcharges and cancellations: the X data (command 87) and the
// day's totals (command 27) answer the same counters.
TEST_F(DocCase, AdjustmentTotalsInTheXDataAndTheDayTotals) {
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  ASSERT_EQ(ECFBMTC_registra_item_desc("7", "ARROZ", "01", "1000", "1000", "100"), 0);
  ASSERT_EQ(ECFBMTC_registra_item("8", "FEIJAO", "02", "1000", "200"), 0);
  ASSERT_EQ(ECFBMTC_canc_item(2), 0);
  ASSERT_EQ(ECFIF_acresc_subtot("50"), 0);
  ASSERT_EQ(ECFBMTC_pagamento(1, "950", nullptr, nullptr), 0);
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  const struct {
    int index;
    const char* text;
  } cases[] = {{300, "200"},
               {330, "100"},
               {360, "50"},
               {100, "000000000000200"},
               {110, "000000000000100"},
               {120, "000000000000050"},
               {200, "000000000000900"},
               {21, "0000000000000001250"}};
  char t[200];
  for (const auto& c : cases) {
    ASSERT_EQ(ECFIF_le_info(t, c.index), 0) << c.index;
    EXPECT_STREQ(t, c.text) << c.index;
  }
  const sim::Counters k = printer.counters();
  EXPECT_EQ(k.gt, k.totals[0] + k.totals[1] + k.discounts + k.surcharges + k.cancellations);
}

// Parameter 17 bit 5: the previous receipt can be cancelled right after it.
TEST_F(DocCase, PreviousReceiptCancellation) {
  EXPECT_EQ(ECFIF_pode_canc_anterior(), 0);
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  ASSERT_EQ(ECFBMTC_registra_item("7", "ARROZ", "01", "1000", "1000"), 0);
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  ASSERT_EQ(ECFBMTC_pagamento(3, "1000", nullptr, nullptr), 0);
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  EXPECT_EQ(ECFIF_pode_canc_anterior(), 1);
  ASSERT_EQ(ECFIF_canc_anterior(), 0);
  EXPECT_EQ(ECFIF_pode_canc_anterior(), 0);
  EXPECT_EQ(printer.counters().cancellations, 1000u);
  EXPECT_EQ(printer.counters().totals[0], 0u);
  // Its card payment can no longer be linked.
  EXPECT_EQ(ECFIF_cnf_vinculado(), 1);
}

// The old set reads the last Z from command 6255 (its grand total with the
// status byte on top), and its other totals from parameters.
TEST_F(DocCase, OldSetReadersFollowTheCounters) {
  use_model(1);
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  ASSERT_EQ(ECFBMTC_registra_item("7", "ARROZ", "01", "1000", "800"), 0);
  ASSERT_EQ(ECFBMTC_registra_item("8", "FEIJAO", "02", "1000", "200"), 0);
  ASSERT_EQ(ECFBMTC_canc_item(2), 0);
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  ASSERT_EQ(ECFBMTC_pagamento(1, "800", nullptr, nullptr), 0);
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  char t[200];
  ASSERT_EQ(ECFIF_le_info(t, 300), 0);  // cancellations: parameter 4
  EXPECT_STREQ(t, "00000000000200");
  ASSERT_EQ(ECFBMTC_exec_argum(5, nullptr, 0), 0);
  ASSERT_EQ(ECFIF_le_info(t, 20), 0);
  EXPECT_STREQ(t, "000000000000001000");
  ASSERT_EQ(ECFIF_le_info(t, 52), 0);
  EXPECT_STREQ(t, "000102");
  ASSERT_EQ(ECFIF_le_info(t, 70), 0);  // cancellations, discounts and the slots
  EXPECT_STREQ(t, "1000");
  ASSERT_EQ(ECFIF_le_info(t, 22), 0);
  EXPECT_STREQ(t, "0");
}

// The state reader over a whole receipt and the Z after it, and the day
// check on the printer's clock: set here, so the hour of the run never
// counts.
TEST_F(DocCase, StateFollowsTheDocument) {
  auto state = [] {
    unsigned char e = 0;
    const int r = ECFBMTC_le_estado_do_ecf(&e);
    return r == 0 ? static_cast<int>(e) : -r;
  };
  printer.set_clock("151226120000");
  printer.set_movement_date("151226");
  EXPECT_EQ(state(), 2);
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  EXPECT_EQ(state(), 3);
  ASSERT_EQ(ECFBMTC_registra_item("7", "ARROZ", "01", "1000", "1000"), 0);
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  EXPECT_EQ(state(), 6);
  ASSERT_EQ(ECFBMTC_pagamento(1, "500", nullptr, nullptr), 0);
  EXPECT_EQ(state(), 6);
  ASSERT_EQ(ECFBMTC_pagamento(2, "500", nullptr, nullptr), 0);
  EXPECT_EQ(state(), 7);
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  EXPECT_EQ(state(), 2);
  ASSERT_EQ(ECFBMTC_exec_argum(5, nullptr, 0), 0);
  EXPECT_EQ(state(), 51);
  EXPECT_EQ(fpbm::block().document_state, 5);
  // The next day: no day open until its first document.
  printer.set_clock("161226120000");
  fpbm::block().document_state = 0;
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(ECFIF_verifica(), 0);
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  EXPECT_EQ(printer.counters().movement_date, "161226");
  // A day opened yesterday may be worked until 02:00; after that it must be
  // closed first.
  printer.set_clock("171226013000");
  EXPECT_EQ(ECFIF_verifica(), 0);
  printer.set_clock("171226020000");
  EXPECT_EQ(ECFIF_verifica(), 16);
  printer.set_clock("181226120000");
  EXPECT_EQ(ECFIF_verifica(), 16);
}

// The last-Z record carries the Z's counters and its rates by kind.
TEST_F(DocCase, LastZRecordFromTheModel) {
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  ASSERT_EQ(ECFBMTC_registra_item("7", "ARROZ", "01", "1000", "1000"), 0);
  ASSERT_EQ(ECFBMTC_registra_item("8", "SERVICO", "04", "1000", "200"), 0);
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  ASSERT_EQ(ECFBMTC_pagamento(1, "1200", nullptr, nullptr), 0);
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  ASSERT_EQ(ECFBMTC_exec_argum(5, nullptr, 0), 0);
  ECFIF_rz rz{};
  ASSERT_EQ(ECFIF_le_rz(&rz, 0), 0);
  const auto* rec = reinterpret_cast<const uint64_t*>(&rz);
  EXPECT_EQ(rec[1], 102u);    // COO of the Z
  EXPECT_EQ(rec[2], 1u);      // CRZ
  EXPECT_EQ(rec[3], 1u);      // CRO
  EXPECT_EQ(rec[6], 1200u);   // grand total
  EXPECT_EQ(rec[40], 1000u);  // first ICMS rate: 01
  EXPECT_EQ(rec[60], 1800u);  // its percentage
  EXPECT_EQ(rec[80], 200u);   // first ISS rate: 04
  EXPECT_EQ(rec[100], 500u);
  EXPECT_EQ(rec[5], 0u);  // nothing left after the subtractions
}

// A sold receipt on the paper roll: header, items with their values, the
// total, the payment, the change, the message and the cut.
TEST_F(DocCase, PaperRollOfASale) {
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  ASSERT_EQ(ECFBMTC_registra_item("7", "ARROZ", "01", "2000", "250"), 0);
  ASSERT_EQ(ECFIF_imprime_total(nullptr), 0);
  ASSERT_EQ(ECFBMTC_pagamento(1, "1000", nullptr, nullptr), 0);
  ECFIF_publicit(0, "VOLTE SEMPRE");
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  const auto p = printer.paper();
  const std::vector<std::string> want = {
      "CUPOM FISCAL COO 101", "ITEM 001 00000000000007 ARROZ",
      "  2 x 2,50 01 5,00",   "SUBTOTAL 5,00",
      "TOTAL R$ 5,00",        "PAGAMENTO Dinheiro 00000000001000",
      "TROCO R$ 5,00",        "VOLTE SEMPRE",
      "FIM COO 101",          std::string(48, '='),
  };
  EXPECT_EQ(p, want) << paper_text();
}

// A clock change of more than five minutes with the Z is refused; within
// five minutes the clock takes it.
TEST_F(DocCase, ClockSetWithTheZ) {
  auto text = [](int64_t offset) {
    vorn::plat::time::Tm9 t{};
    vorn::plat::time::to_local(vorn::plat::time::wall_us() / 1000000 + offset, &t);
    char s[72];  // room for any int, so the compiler sees no truncation
    std::snprintf(s, sizeof s, "%02d%02d%02d%02d%02d%02d", t.mday, t.mon + 1, t.year % 100, t.hour,
                  t.min, t.sec);
    return std::string(s);
  };
  EXPECT_EQ(ECFBMTC_exec_argum(5, text(600).c_str(), 12), 1);
  EXPECT_EQ(printer.counters().crz, 0);
  const std::string spaced = text(120).insert(6, " ");
  ASSERT_EQ(ECFBMTC_exec_argum(5, spaced.c_str(), 13), 0);
  EXPECT_EQ(printer.counters().crz, 1);
  EXPECT_NEAR(static_cast<double>(printer.clock_offset()), 120.0, 3.0);
  // Summer time toggles bit 2 of parameter 17.
  ASSERT_EQ(ECFIF_entra_verao(), 0);
  ASSERT_EQ(ECFBMTC_le_parametro(17), 0);
  EXPECT_EQ(reply()[3] & 0x04, 0x04);
  EXPECT_EQ(reply()[3] & 0x08, 0x08);  // the day is closed by the Z
}

// Fiscal-memory readings built from the Z history, streamed to a file.
TEST_F(DocCase, FiscalMemoryReadingFromTheZHistory) {
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(ECFBMTC_exec_argum(5, nullptr, 0), 0);
    printer.set_movement_date("");
    printer.set_clock_offset(printer.clock_offset() + 86400);
  }
  ASSERT_EQ(ECFBMTC_exec_argum(8, "000001000001R", 13), 0);
  const std::string text = vorn::testing::read_file(path("ARQ_MF.TXT"));
  EXPECT_NE(text.find("\xAB\xAB LEITURA DA MEMORIA FISCAL"), std::string::npos) << text;
  EXPECT_NE(text.find("\xB5 REDUCOES 0001 A 0001"), std::string::npos);
  EXPECT_NE(text.find("Z 0001 "), std::string::npos);
  EXPECT_EQ(text.find("Z 0002 "), std::string::npos);
  EXPECT_NE(text.find("TOTAL 1 REDUCOES"), std::string::npos);
  // Printed by date range: onto the roll, as a document of its own.
  const int coo = printer.counters().coo;
  ASSERT_EQ(ECFBMTC_exec_argum(8, "010100311299I", 13), 0);
  EXPECT_EQ(printer.counters().coo, coo + 1);
  EXPECT_TRUE(paper_has("TOTAL 2 REDUCOES VB 0,00")) << paper_text();
}

// Drawer: command 22 pulses are counted, command 23 answers the byte set.
TEST_F(DocCase, DrawerAndSensors) {
  ASSERT_EQ(ECFIF_abre_gaveta(), 0);
  ASSERT_EQ(ECFIF_abre_gaveta(), 0);
  EXPECT_EQ(printer.drawer_pulses(), 2);
  printer.set_drawer(1);
  ASSERT_EQ(ECFIF_le_selec_sensores(3), 0);
  EXPECT_EQ(ECFIF_aponta_retornado()[0], 1);
  EXPECT_EQ(ECFIF_aponta_retornado()[3], 1);  // parameter 20 is 0xAA
  printer.set_drawer(0);
  ASSERT_EQ(ECFIF_le_selec_sensores(2), 0);
  EXPECT_EQ(ECFIF_aponta_retornado()[0], 0);
}

// bemasim as its own process: stopped with SIGTERM and started again on the
// same state file, it continues the day and its counters. Its clock starts at
// a fixed noon and is kept in the state file, so the day never turns during
// the case, whatever the computer's hour.
class BemasimProcess : public DriverCase {
 protected:
  void start_sim() {
    ::unlink(path("BEMA").c_str());
    pid_ =
        vorn::plat::proc::start({VORN_BEMASIM, "--link", path("BEMA"), "--state", path("state.txt"),
                                 "--paper", path("paper.txt"), "--clock", "171226120000"});
    ASSERT_GT(pid_, 0);
    for (int i = 0; i < 500 && !vorn::plat::fs::exists(path("BEMA")); ++i)
      vorn::plat::time::sleep_ms(10);
    ASSERT_TRUE(vorn::plat::fs::exists(path("BEMA")));
    vorn::plat::time::sleep_ms(100);
  }
  int stop_sim() {
    fpbm::release_port();
    SERIALPORT_encerra_serial();
    ::kill(pid_, SIGTERM);
    const int r = vorn::plat::proc::wait(pid_);
    pid_ = -1;
    return r;
  }
  void SetUp() override {
    DriverCase::SetUp();
    setenv("VORNPLAT_COM6", path("BEMA").c_str(), 1);
    *ECFIF_aponta_porta_serial() = 6;
  }
  void TearDown() override {
    if (pid_ > 0) stop_sim();
    unsetenv("VORNPLAT_COM6");
    DriverCase::TearDown();
  }
  int run(int command, const std::string& p) {
    return ECFBMTC_exec_argum(command, p.empty() ? nullptr : p.data(), static_cast<int>(p.size()));
  }
  std::string param_data(int n, int bytes) {
    if (ECFBMTC_le_parametro(n) != 0) return "<failed>";
    return reply().substr(3, static_cast<std::size_t>(bytes));
  }
  int pid_ = -1;
};

TEST_F(BemasimProcess, RestartContinuesTheCounters) {
  start_sim();
  ASSERT_EQ(run(0, kId), 0);
  ASSERT_EQ(run(9, item9("ARROZ", "01", 1000, 700)), 0);
  EXPECT_EQ(stop_sim(), 0);
  EXPECT_NE(vorn::testing::read_file(path("paper.txt")).find("ITEM 001 00000000000123 ARROZ\n"),
            std::string::npos);
  // The receipt is still open after the restart, with its item.
  start_sim();
  EXPECT_EQ(param_data(6, 3), bcd_bytes("000101"));
  EXPECT_EQ(param_data(17, 1)[0] & 0x01, 0x01);
  ASSERT_EQ(run(9, item9("FEIJAO", "01", 1000, 300)), 0);
  ASSERT_EQ(run(32, "D0000"), 0);
  ASSERT_EQ(run(72, "01" + amount14(1000)), 0);
  ASSERT_EQ(run(34, ""), 0);
  EXPECT_EQ(param_data(3, 9), bcd_bytes("000000000000001000"));
  EXPECT_EQ(stop_sim(), 0);
  start_sim();
  EXPECT_EQ(param_data(3, 9), bcd_bytes("000000000000001000"));
  ASSERT_EQ(run(0, kId), 0);
  EXPECT_EQ(param_data(6, 3), bcd_bytes("000102"));
  EXPECT_EQ(stop_sim(), 0);
  const std::string paper = vorn::testing::read_file(path("paper.txt"));
  EXPECT_NE(paper.find("FIM COO 101\n"), std::string::npos) << paper;
  EXPECT_NE(paper.find("CUPOM FISCAL COO 102\n"), std::string::npos);
  // A state file that is not one is refused at start.
  vorn::testing::write_file(path("bad.txt"), "nonsense\n");
  EXPECT_EQ(
      vorn::plat::proc::run_wait({VORN_BEMASIM, "--link", path("BAD"), "--state", path("bad.txt")}),
      1);
}

}  // namespace
}  // namespace bmtest
