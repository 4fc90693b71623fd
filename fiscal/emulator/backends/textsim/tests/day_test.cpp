// A fiscal day on fpemu_textsim through its exports: the coupon with its
// items, adjustments, total, payment and change, the cancellations, the
// day opening, the X reading and the Z reduction, read back with 'P', 'e'
// and 'Y' and found on the paper.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fpemu/harness.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::Harness;
using fpemu::testing::Row;

constexpr int kWidth = 56;
constexpr int64_t kInstantUs = int64_t{1'700'000'000} * 1'000'000;

// Memory addresses.
constexpr int kState = 1176;
constexpr int kGrandTotal = 1193;
constexpr int kGrandTotalDayStart = 1201;
constexpr int kDayTotals = 1209;
constexpr int kSubtotal = 2185;
constexpr int kPaid = 2193;
constexpr int kChange = 2201;

// A print line of the full width: `left` from column 4, `right` ending at
// the last column.
std::string line(const std::string& left, const std::string& right) {
  std::string l = "    " + left;
  if (l.size() + right.size() > kWidth) l.resize(kWidth - right.size());
  return l + std::string(kWidth - l.size() - right.size(), ' ') + right;
}
// An item: "T18.00%" and the like for T and S, then the amount, a blank,
// the tax code and the mark.
std::string item(const std::string& text, const std::string& tax, const std::string& amount,
                 char mark = '#') {
  const char code = tax[0];
  std::string right = (code == 'T' || code == 'S') ? tax + "  " : "";
  return line(text, right + amount + " " + code + mark);
}
// Total, payment and change lines: the amount and three blanks.
std::string amount_line(const std::string& left, const std::string& amount) {
  std::string l = left;
  return l + std::string(kWidth - l.size() - amount.size() - 3, ' ') + amount + "   ";
}

class Day : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    TempWorkDir::SetUp();
    clock_ = std::make_unique<vorn::plat::testing::VirtualClock>(kInstantUs);
    ASSERT_TRUE(h.load()) << h.error();
    fpemu::testing::Provisioning p;
    p.rates = {"001800", "011200", "020700", "100500"};
    ASSERT_EQ(h.provision(p), 0);
  }
  void TearDown() override {
    h.unload();
    clock_.reset();
    TempWorkDir::TearDown();
  }
  std::string read(int address, int n) {
    char data[16];
    std::snprintf(data, sizeof data, "%04d%02d", address, n);
    const auto a = h.run('P', data);
    EXPECT_EQ(a.result, 0) << data;
    return a.reply;
  }
  int state() { return static_cast<unsigned char>(read(kState, 1)[0]); }
  // An 8-byte amount as its 16 digits without leading zeros ("0" for none).
  std::string amount(int address) {
    std::string digits;
    char b[4];
    for (unsigned char c : read(address, 8)) {
      std::snprintf(b, sizeof b, "%02x", c);
      digits += b;
    }
    const auto p = digits.find_first_not_of('0');
    return p == std::string::npos ? "0" : digits.substr(p);
  }
  bool printed(const std::string& text) { return h.paper().find(text) != std::string::npos; }
  // An expanded line: a blank before every character.
  bool printed_expanded(const std::string& text) {
    std::string e;
    for (char c : text) e += std::string(" ") + c;
    return printed(e);
  }
  void open_day() { ASSERT_EQ(h.result('1'), 0); }

  Harness h{"FPEMU_TEXTSIM.DLL"};
  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
};

TEST_F(Day, WholeDay) {
  EXPECT_EQ(state(), 1);
  open_day();
  EXPECT_EQ(state(), 2);
  EXPECT_TRUE(
      printed_expanded("IN\xCD"
                       "CIO DE DIA"));
  h.run_rows({
      {'8', "", 0},
      {';', item("ARROZ 5KG", "T18.00%", "10,00"), 0},
      {';', item("FEIJAO 1KG", "T12.00%", "5,50"), 0},
      {'g', "00REFRIGERANTE 2L", 0},
      {';', item("", "F", "2,00", ' '), 0},
      {';', item("SAL 1KG", "I", "1,00"), 0},
      {'<', line("DESCONTO", "0,50 I "), 0},
      {'O', "", 0},
      {'i', amount_line("01 DINHEIRO", "20,00"), 0},
      {'j', "", 0},
      {'9', "", 0},
  });
  EXPECT_EQ(state(), 2);
  EXPECT_EQ(amount(kSubtotal), "1800");
  EXPECT_EQ(amount(kPaid), "2000");
  EXPECT_EQ(amount(kChange), "200");
  EXPECT_EQ(amount(kGrandTotal), "1850");  // gross: discounts do not lower it
  EXPECT_EQ(amount(kDayTotals + 8 * 0), "1000");
  EXPECT_EQ(amount(kDayTotals + 8 * 13), "50");
  EXPECT_EQ(amount(kDayTotals + 8 * 15), "50");
  EXPECT_EQ(amount(kDayTotals + 8 * 41), "1800");  // the payment less the change
  for (const char* t :
       {"001 ARROZ 5KG", "REFRIGERANTE 2L", "003", "TOTAL", "TROCO", "01 DINHEIRO"}) {
    EXPECT_TRUE(printed(t)) << t;
  }
  EXPECT_TRUE(printed_expanded("CUPOM"));
  ASSERT_EQ(h.result('3'), 0);
  EXPECT_EQ(state(), 2);
  EXPECT_TRUE(printed_expanded("LEITURA"));
  EXPECT_TRUE(printed("Comprovantes:"));
  ASSERT_EQ(h.result('4'), 0);
  EXPECT_EQ(state(), 1);
  EXPECT_TRUE(printed_expanded("FIM DE DIA"));
  EXPECT_EQ(amount(kDayTotals), "0");
  EXPECT_EQ(amount(kGrandTotalDayStart), "1850");
  // The reduction's event and record read back with 'Y'.
  bool found = false;
  for (int r = 0; r < 20 && !found; ++r) {
    char data[16];
    std::snprintf(data, sizeof data, "%04d", r);
    const auto a = h.run('Y', data);
    if (a.result != 0) break;
    if (static_cast<unsigned char>(a.reply[17]) != 0xFA) continue;
    found = true;
    EXPECT_EQ(a.reply.substr(7, 2), std::string("\x00\x01", 2));              // CRZ 1
    EXPECT_EQ(a.reply.substr(9, 8), std::string("\0\0\0\0\0\0\x18\x50", 8));  // gross
    // Its totalizers 0-4 and rates 0-9.
    const auto totals = h.run('Y', std::string(data) + "10");
    ASSERT_EQ(totals.result, 0);
    ASSERT_EQ(totals.reply.size(), 40u);
    EXPECT_EQ(totals.reply.substr(0, 8), std::string("\0\0\0\0\0\0\x10\x00", 8));
    EXPECT_EQ(totals.reply.substr(8, 8), std::string("\0\0\0\0\0\0\x05\x50", 8));
    const auto rates = h.run('Y', std::string(data) + "01");
    ASSERT_EQ(rates.result, 0);
    EXPECT_EQ(rates.reply.substr(0, 8), std::string("\x18\x00\x12\x00\x07\x00\x00\x00", 8));
    const auto iss = h.run('Y', std::string(data) + "02");
    EXPECT_EQ(iss.reply, std::string("\x05\x00\x00\x00", 4));
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(h.paper().find("\r\r"), std::string::npos);
}

TEST_F(Day, CouponRefusals) {
  h.run_rows({{'8', "", 1}, {';', item("X", "T18.00%", "1,00"), 1}});  // the day is not open
  open_day();
  h.run_rows({
      {'8', "", 0},
      {'8', "", 0},  // already open: nothing done
      {';', item("SEM MARCA", "T18.00%", "1,00", ' '), 26},
      {';', item("TAXA", "T19.00%", "1,00"), 2},
      {';', item("CODIGO", "X", "1,00"), 2},
      {';', item("MARCA", "T18.00%", "1,00", '*'), 2},
      {';', std::string(kWidth - 8, 'x') + "1,00 T  ", 2},
      {';', "CURTA", 2},
      {';', item("ITEM", "T18.00%", "3,00"), 0},
      {'<', line("DESCONTO", "T18.00%  3,00 T "), 3},  // not below the item's amount
      {'<', line("DESCONTO", "1,00 F "), 2},           // another tax code
      {'<', line("DESCONTO", "T18.00%  1,00 T "), 0},
      {'<', line("DESCONTO", "T18.00%  0,10 T "), 3},  // no last item any more
      {'x', "0001" + line("DESCONTO", "T18.00%  0,10 T "), 19},
      {'e', "0001", 19},
      {'i', amount_line("01 DINHEIRO", "1,00"), 0},  // not in payment: nothing done
      {']', "", 0},
      {'O', "", 0},
      {']', "", 1},
      {'i', amount_line("21 DINHEIRO", "1,00"), 2},
      {'i', amount_line("01 DINHEIRO", "1,0x"), 2},
      {'i', amount_line("01 DINHEIRO", "2,00"), 0},
      {'9', "", 0},
      {'B', "", 0},
  });
  EXPECT_EQ(state(), 2);
}

// '^' of 10,00 over three items of 10,00: 3,33 each, and the cent left to
// the first item of the largest partial.
TEST_F(Day, SubtotalDiscountSpread) {
  open_day();
  h.run_rows({{'8', "", 0},
              {';', item("UM", "T18.00%", "10,00"), 0},
              {';', item("DOIS", "T18.00%", "10,00"), 0},
              {';', item("TRES", "T18.00%", "10,00"), 0},
              {'^', amount_line("DESCONTO", "10,00"), 0}});
  const char* discounts[] = {"\x03\x34", "\x03\x33", "\x03\x33"};
  for (int i = 0; i < 3; ++i) {
    char data[8];
    std::snprintf(data, sizeof data, "%04d", i);
    const auto a = h.run('e', data);
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(a.reply.size(), 26u);
    EXPECT_EQ(a.reply.substr(15, 2), discounts[i]) << i;
    EXPECT_EQ(a.reply.substr(7, 2), std::string("\x10\x00", 2)) << i;
  }
  EXPECT_EQ(amount(kSubtotal), "2000");
}

TEST_F(Day, ItemsCancelledAndCouponCancelled) {
  open_day();
  h.run_rows({{'8', "", 0},
              {';', item("UM", "T18.00%", "10,00"), 0},
              {';', item("DOIS", "F", "4,00"), 0},
              {';', item("TRES", "N", "1,00"), 0},
              {'d', "0001" + line("CANC", "4,00 F "), 0},
              {'d', "0001" + line("CANC", "4,00 F "), 25},
              {'d', "0000" + line("CANC", "T18.00%  9,00 T "), 2},  // not its value
              {'d', "0000" + line("CANC", "T18.00%  10,00 T "), 0},
              {'d', "0002" + line("CANC", "1,00 N "), 0},
              {'O', "", 0}});
  EXPECT_EQ(state(), 2);  // a zero total ends the coupon at once
  EXPECT_TRUE(printed_expanded("ITEM 0002 CANCELADO"));
  EXPECT_TRUE(printed_expanded("CUPOM  CANCELADO"));
  EXPECT_TRUE(printed("VALOR DO CANCELAMENTO:"));
  EXPECT_EQ(h.result('B'), 1);  // a cancelled coupon cannot be cancelled again
  // 'e': tax index 12 (F) reads as 14, 14 (N) as 16.
  EXPECT_EQ(static_cast<unsigned char>(h.run('e', "0001").reply[17]), 14);
  EXPECT_EQ(static_cast<unsigned char>(h.run('e', "0002").reply[17]), 16);
  EXPECT_EQ(h.run('e', "0001").reply[0], 1);  // cancelled
}

TEST_F(Day, EndPaysWhatIsMissingAndCancelsThePrevious) {
  open_day();
  h.run_rows({{'8', "", 0},
              {';', item("UM", "T18.00%", "8,00"), 0},
              {'O', "", 0},
              {'i', amount_line("01 DINHEIRO", "3,00"), 0},
              {'9', "", 0}});
  EXPECT_EQ(state(), 2);
  const auto lines = h.paper_lines();
  bool form20 = false;
  for (const auto& l : lines)
    form20 = form20 || (l.rfind("20:FPG20", 0) == 0 && l.find("5,00") != std::string::npos);
  EXPECT_TRUE(form20) << h.paper();
  EXPECT_EQ(h.result('B'), 0);
  EXPECT_EQ(h.result('@'), 0);
  EXPECT_TRUE(printed_expanded("CANCELAMENTO"));
  EXPECT_TRUE(printed("COO DO CUPOM CANCELADO:     000002"));
  EXPECT_EQ(h.result('B'), 1);
  EXPECT_EQ(h.result('@'), 1);
  EXPECT_EQ(amount(kDayTotals + 8 * 0), "0");
  EXPECT_EQ(amount(kDayTotals + 8 * 16), "800");
}

TEST_F(Day, ReductionEndsAnOpenCoupon) {
  open_day();
  h.run_rows({{'8', "", 0}, {';', item("UM", "T18.00%", "7,00"), 0}, {'4', "", 0}});
  EXPECT_EQ(state(), 1);
  EXPECT_TRUE(printed("20:FPG20"));
  EXPECT_TRUE(printed_expanded("FIM DE DIA"));
  EXPECT_EQ(h.result('4'), 1);  // the day is closed
  EXPECT_EQ(h.result('3'), 0);  // a reading before the opening
  EXPECT_EQ(state(), 1);
  open_day();
  EXPECT_EQ(h.result('3', "1"), 0);  // a management report, left open
  EXPECT_EQ(state(), 9);
  EXPECT_TRUE(printed_expanded("RELAT\xD3RIO"));
  EXPECT_EQ(h.result('9'), 0);
  EXPECT_EQ(state(), 2);
}

// The coupon's state machine: from each state a coupon passes through
// (and from the idle day before and after one), each command's result and
// the state it leaves. Commands with nothing to do in a state answer 0 and
// change nothing; those the state forbids answer 1.
TEST_F(Day, CouponStateMachine) {
  struct Cmd {
    const char* name;
    int code;
    std::string data;
  };
  const Cmd cmds[] = {
      {"open", '8', ""},
      {"item", ';', item("ITEM", "T18.00%", "10,00")},
      {"descriptive", 'g', "00LINHA"},
      {"publicity", 'o', "00OBRIGADO"},
      {"discount last", '<', line("DESCONTO", "T18.00%  1,00 T ")},
      {"discount item", 'x', "0000" + line("DESCONTO", "T18.00%  1,00 T ")},
      {"surcharge last", 's', line("", "T18.00%  1,00 T ")},
      {"cancel item", 'd', "0000" + line("CANC", "T18.00%  10,00 T ")},
      {"read item", 'e', "0000"},
      {"keep subtotal", 'h', amount_line("SUBTOTAL", "10,00")},
      {"discount subtotal", '^', amount_line("DESCONTO", "1,00")},
      {"surcharge subtotal", 'f', amount_line("ACRESCIMO", "1,00")},
      {"can discount", ']', ""},
      {"total", 'O', ""},
      {"payment", 'i', amount_line("01 DINHEIRO", "4,00")},
      {"payment in full", 'i', amount_line("01 DINHEIRO", "20,00")},
      {"change", 'j', ""},
      {"end", '9', ""},
      {"cancel coupon", ':', ""},
      {"cancel previous", '@', ""},
      {"can cancel previous", 'B', ""},
  };
  // Reaching each state from the idle day: 2 before any coupon (a day just
  // opened), 3 with one item of 10,00, 6 totalled, 7 paid, 8 with the
  // change printed, and 2 again right after a coupon ended ("2+").
  const std::vector<Row> sale = {{'8', "", 0}, {';', item("UM", "T18.00%", "10,00"), 0},
                                 {'O', "", 0}, {'i', amount_line("01 DINHEIRO", "20,00"), 0},
                                 {'j', "", 0}, {'9', "", 0}};
  struct From {
    const char* name;
    std::size_t steps;  // of the sale
    int state;
    // Result, then next state, of each command in the order of cmds.
    std::vector<std::pair<int, int>> rows;
  };
  const From froms[] = {
      {"2", 0, 2, {{0, 3}, {1, 2},  {1, 2}, {0, 2}, {1, 2}, {1, 2}, {1, 2},
                   {1, 2}, {19, 2}, {0, 2}, {1, 2}, {1, 2}, {1, 2}, {0, 2},
                   {0, 2}, {0, 2},  {0, 2}, {0, 2}, {0, 2}, {1, 2}, {1, 2}}},
      {"3", 2, 3, {{0, 3}, {0, 3}, {0, 3}, {0, 3}, {0, 3}, {0, 3}, {0, 3},
                   {0, 3}, {0, 3}, {0, 3}, {0, 3}, {0, 3}, {0, 3}, {0, 6},
                   {0, 3}, {0, 3}, {0, 3}, {0, 2}, {0, 2}, {1, 3}, {1, 3}}},
      {"6", 3, 6, {{0, 6}, {1, 6}, {0, 6}, {0, 6}, {1, 6}, {1, 6}, {1, 6},
                   {1, 6}, {0, 6}, {0, 6}, {1, 6}, {1, 6}, {1, 6}, {0, 6},
                   {0, 6}, {0, 7}, {0, 6}, {0, 2}, {0, 2}, {1, 6}, {1, 6}}},
      {"7", 4, 7, {{0, 7}, {1, 7}, {1, 7}, {0, 7}, {1, 7}, {1, 7}, {1, 7},
                   {1, 7}, {0, 7}, {0, 7}, {1, 7}, {1, 7}, {1, 7}, {0, 7},
                   {0, 7}, {0, 7}, {0, 8}, {0, 2}, {0, 2}, {1, 7}, {1, 7}}},
      {"8", 5, 8, {{0, 8}, {1, 8}, {1, 8}, {0, 8}, {1, 8}, {1, 8}, {1, 8},
                   {1, 8}, {0, 8}, {0, 8}, {1, 8}, {1, 8}, {1, 8}, {0, 8},
                   {0, 8}, {0, 8}, {0, 8}, {0, 2}, {0, 2}, {1, 8}, {1, 8}}},
      {"2+", 6, 2, {{0, 3}, {1, 2}, {1, 2}, {0, 2}, {1, 2}, {1, 2}, {1, 2},
                    {1, 2}, {0, 2}, {0, 2}, {1, 2}, {1, 2}, {1, 2}, {0, 2},
                    {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}}},
  };
  open_day();
  for (const auto& from : froms) {
    ASSERT_EQ(from.rows.size(), std::size(cmds)) << from.name;
    for (std::size_t c = 0; c < std::size(cmds); ++c) {
      // Back to the idle day (a coupon left open is cancelled), then along
      // the sale. "2" needs a day with no coupon: a fresh reduction and
      // opening.
      if (state() != 2) {
        ASSERT_EQ(h.result(':'), 0);
      }
      if (from.steps == 0) {
        ASSERT_EQ(h.result('4'), 0);
        open_day();
      }
      for (std::size_t s = 0; s < from.steps; ++s)
        ASSERT_EQ(h.result(sale[s].code, sale[s].data), sale[s].result) << from.name;
      ASSERT_EQ(state(), from.state) << from.name;
      const std::string where = std::string("from ") + from.name + ": " + cmds[c].name;
      EXPECT_EQ(h.result(cmds[c].code, cmds[c].data), from.rows[c].first) << where;
      EXPECT_EQ(state(), from.rows[c].second) << where;
    }
  }
}

// '@' and its query 'B' take back only a coupon that was the last
// document: after a non-fiscal voucher both answer 1, after a coupon that
// followed a voucher both take it.
TEST_F(Day, CancelThePreviousAfterACouponAndAfterAVoucher) {
  open_day();
  const std::vector<Row> coupon = {{'8', "", 0},
                                   {';', item("UM", "T18.00%", "10,00"), 0},
                                   {'O', "", 0},
                                   {'i', amount_line("01 DINHEIRO", "10,00"), 0},
                                   {'9', "", 0}};
  const std::vector<Row> voucher = {{'7', "01", 0},
                                    {';', line("SANGRIA", "25,00   "), 0},
                                    {'O', "", 0},
                                    {'i', amount_line("01 DINHEIRO", "25,00"), 0},
                                    {'9', "", 0}};
  h.run_rows(coupon);
  h.run_rows(voucher);
  h.run_rows({{'B', "", 1}, {'@', "", 1}});
  h.run_rows(coupon);
  h.run_rows({{'B', "", 0}, {'@', "", 0}, {'B', "", 1}, {'@', "", 1}});
  EXPECT_EQ(state(), 2);
  EXPECT_EQ(amount(kDayTotals + 8 * 0), "1000");  // one coupon stands
  EXPECT_EQ(amount(kDayTotals + 8 * 21), "2500");
}

// The reductions recorded in the fiscal memory: (CRZ, gross) of each
// reduction event, read with 'Y'.
std::vector<std::pair<int, std::string>> reductions(Harness& h) {
  std::vector<std::pair<int, std::string>> out;
  for (int r = 0; r < 200; ++r) {
    char data[16];
    std::snprintf(data, sizeof data, "%04d", r);
    const auto a = h.run('Y', data);
    if (a.result != 0) break;
    if (static_cast<unsigned char>(a.reply[17]) != 0xFA) continue;
    const int crz = (a.reply[7] >> 4) * 1000 + (a.reply[7] & 15) * 100 + (a.reply[8] >> 4) * 10 +
                    (a.reply[8] & 15);
    out.emplace_back(crz, a.reply.substr(9, 8));
  }
  return out;
}

const std::string kTen("\0\0\0\0\0\0\x10\x00", 8);
const std::string kZero(8, '\0');

// Killed after the reduction's event and before its image save: the load
// finishes the reduction, and the day is never reduced twice.
TEST_F(Day, ReductionFinishedAtLoad) {
  open_day();
  h.run_rows({{'8', "", 0}, {';', item("UM", "T18.00%", "10,00"), 0}, {'9', "", 0}});
  const std::string before = vorn::testing::read_file(h.memory_file(8));
  ASSERT_EQ(h.result('4'), 0);
  ASSERT_TRUE(vorn::testing::write_file(h.memory_file(8), before));
  ASSERT_TRUE(h.reload());
  h.set_mode();
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(amount(kDayTotals), "0");
  EXPECT_EQ(amount(kGrandTotalDayStart), "1000");
  EXPECT_EQ(read(1180, 3), std::string("\x00\x00\x03", 3));       // the reduction's own COO
  EXPECT_NE(vorn::testing::read_file(h.memory_file(8)), before);  // saved at once
  open_day();
  ASSERT_EQ(h.result('4'), 0);
  EXPECT_EQ(reductions(h), (std::vector<std::pair<int, std::string>>{{1, kTen}, {2, kZero}}));
}

// A reduction whose record cannot be written answers 10 with its number
// counted and the day kept; the next one takes the next number.
TEST_F(Day, FailedReductionKeepsTheDay) {
  open_day();
  h.run_rows({{'8', "", 0}, {';', item("UM", "T18.00%", "10,00"), 0}, {'9', "", 0}});
  {
    // The commits of the count and then of the record.
    vorn::plat::testing::FailFileOp fail(vorn::plat::testing::FileOp::kSync, 2, EIO);
    EXPECT_EQ(h.result('4'), 10);
  }
  EXPECT_EQ(state(), 2);
  EXPECT_EQ(amount(kDayTotals), "1000");
  EXPECT_EQ(h.run('Q').reply.substr(6, 2), std::string("\x00\x01", 2));
  ASSERT_TRUE(h.reload());
  h.set_mode();
  EXPECT_EQ(state(), 2);
  ASSERT_EQ(h.result('4'), 0);
  EXPECT_EQ(reductions(h), (std::vector<std::pair<int, std::string>>{{2, kTen}}));
  EXPECT_EQ(amount(kGrandTotalDayStart), "1000");
}

// The fiscal memory written by hand as a process killed inside a reduction
// leaves it, beside the image of the open day: with the reduction's event
// the load finishes the day (one reduction); with only the count, or the
// count and the record, the day stays open and the next reduction takes
// the next number.
TEST_F(Day, ReconciliationOfAReductionCutShort) {
  struct Case {
    const char* name;
    bool record;
    bool event;
  } cases[] = {{"count", false, false}, {"count and record", true, false}, {"event", true, true}};
  h.unload();  // each case loads the build afresh
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A day of its own: the build keeps its files in a fresh working folder.
    const std::string folder = path(std::string("m") + std::to_string(&c - cases));
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    Harness m("FPEMU_TEXTSIM.DLL");
    ASSERT_TRUE(m.load()) << m.error();
    fpemu::testing::Provisioning p;
    p.rates = {"001800"};
    ASSERT_EQ(m.provision(p), 0);
    ASSERT_EQ(m.result('1'), 0);
    m.run_rows({{'8', "", 0}, {';', item("UM", "T18.00%", "10,00"), 0}, {'9', "", 0}});
    m.unload();
    std::string fm = vorn::testing::read_file(m.memory_file(6));
    ASSERT_EQ(fm.size(), 524288u);
    fm[7376] = static_cast<char>(fm[7376] & 0x7F);  // CRZ 0 -> 1
    if (c.record) {
      // Gross sales and totalizer 0 of 10,00, every byte inverted.
      std::string rec(200, '\0');
      rec.replace(6, 2, "\x10\x00", 2);
      rec.replace(8 + 6, 2, "\x10\x00", 2);
      for (char& b : rec) b = static_cast<char>(~b);
      fm.replace(92640, 200, rec);
    }
    if (c.event) {
      int slot = 0;
      while (static_cast<unsigned char>(fm[8640 + 12 * slot]) != 0xFF) ++slot;
      // 14/11/23 19:13, CRO 1, CRZ 1, kind 202 (a reduction with 2 decimals).
      const std::string ev("\x14\x11\x23\x19\x13\x00\x01\x00\x01\xCA\x00\x00", 12);
      fm.replace(8640 + 12 * static_cast<std::size_t>(slot), 12, ev);
    }
    ASSERT_TRUE(vorn::testing::write_file(m.memory_file(6), fm));
    ASSERT_TRUE(m.load());
    m.set_mode();
    const auto amount_at = [&](int address) {
      char data[16];
      std::snprintf(data, sizeof data, "%04d08", address);
      return m.run('P', data).reply;
    };
    const std::string ten("\0\0\0\0\0\0\x10\x00", 8);
    const std::string five("\0\0\0\0\0\0\x05\x00", 8);
    const std::string zero(8, '\0');
    const int state_after = static_cast<unsigned char>(m.run('P', "117601").reply[0]);
    if (c.event) {
      EXPECT_EQ(state_after, 1);
      EXPECT_EQ(amount_at(kDayTotals), zero);
      EXPECT_EQ(amount_at(kGrandTotalDayStart), ten);
      ASSERT_EQ(m.result('1'), 0);
    } else {
      EXPECT_EQ(state_after, 2);
      EXPECT_EQ(amount_at(kDayTotals), ten);
      EXPECT_EQ(amount_at(kGrandTotalDayStart), zero);
    }
    m.run_rows({{'8', "", 0}, {';', item("DOIS", "T18.00%", "5,00"), 0}, {'9', "", 0}});
    ASSERT_EQ(m.result('4'), 0);
    EXPECT_EQ(m.run('Q').reply.substr(6, 2), std::string("\x00\x02", 2));
    if (c.event) {
      EXPECT_EQ(reductions(m), (std::vector<std::pair<int, std::string>>{{1, ten}, {2, five}}));
    } else {
      const std::string fifteen("\0\0\0\0\0\0\x15\x00", 8);
      EXPECT_EQ(reductions(m), (std::vector<std::pair<int, std::string>>{{2, fifteen}}));
    }
    EXPECT_EQ(amount_at(kGrandTotalDayStart), std::string("\0\0\0\0\0\0\x15\x00", 8));
    m.unload();
    ASSERT_EQ(::chdir(dir().c_str()), 0);
  }
}

// The CRZ written straight into the fiscal memory's counter bits.
TEST_F(Day, RemainingDaysAndTheLastReduction) {
  const auto set_crz = [&](int n) {
    std::string fm = vorn::testing::read_file(h.memory_file(6));
    ASSERT_EQ(fm.size(), 524288u);
    for (int i = 0; i < n; ++i) fm[7376 + i / 8] &= static_cast<char>(~(0x80 >> (i % 8)));
    ASSERT_TRUE(vorn::testing::write_file(h.memory_file(6), fm));
  };
  set_crz(2100);
  open_day();
  EXPECT_TRUE(printed_expanded("DIAS RESTANTES:   58"));
  set_crz(2158);
  const std::string paper = h.paper();
  EXPECT_EQ(h.result('4'), 5);
  EXPECT_EQ(h.paper(), paper);  // nothing printed
  EXPECT_EQ(state(), 2);
}

// A subtotal surcharge with nothing to spread it over answers 13: the
// checksum is damaged, the printer answers 13 until the memory reset, and
// another change keeps the damage.
TEST_F(Day, SpreadFailureBlocksUntilTheMemoryReset) {
  open_day();
  h.run_rows({{'8', "", 0},
              {';', item("UM", "T18.00%", "10,00"), 0},
              {'d', "0000" + line("CANC", "T18.00%  10,00 T "), 0},
              {'f', amount_line("ACRESCIMO", "1,00"), 13},
              {'5', "", 13},
              {'g', "00LINHA", 0},
              {'5', "", 13},
              {'1', "", 13}});
  ASSERT_TRUE(h.reload());
  h.set_mode();
  EXPECT_EQ(h.result('5'), 13);  // also after a reload
  EXPECT_EQ(h.special("21"), 0);
  EXPECT_EQ(h.result('2'), 0);
  EXPECT_EQ(h.result('5'), 17);  // ready, in intervention
  EXPECT_EQ(h.special("22"), 0);
  EXPECT_EQ(h.result('5'), 0);
}

// The report's state sentence through the day.
TEST_F(Day, ReportFollowsTheDay) {
  const auto sentence = [&] {
    EXPECT_EQ(h.describe("R.TXT", 0), 0);
    const std::string r = vorn::testing::read_file(path("R.TXT"));
    const auto end = r.rfind("\n[VR4M");
    const auto begin = r.rfind('\n', end - 1);
    return r.substr(begin + 1, end - begin - 1);
  };
  struct Step {
    int code;
    std::string data;
    const char* sentence;
  } steps[] = {
      {'1', "1", "ECF emitindo Leitura X (estado 11)."},  // the opening, left open
      {'9', "", "ECF em repouso (com dia j\xE1 iniciado)."},
      {'8', "", "ECF com opera\xE7\xE3o de venda iniciada."},
      {';', item("UM", "T18.00%", "10,00"), "ECF com opera\xE7\xE3o de venda iniciada."},
      {'O', "", "ECF com opera\xE7\xE3o iniciada e total j\xE1 impresso."},
      {'i', amount_line("01 DINHEIRO", "12,00"),
       "ECF com opera\xE7\xE3o iniciada e pagamento completo."},
      {'j', "", "ECF com opera\xE7\xE3o iniciada e troco j\xE1 impresso."},
      {'9', "", "ECF em repouso (com dia j\xE1 iniciado)."},
      {'3', "1", "ECF emitindo Leitura X (estado 9)."},
      {'9', "", "ECF em repouso (com dia j\xE1 iniciado)."},
      {'4', "1", "ECF emitindo Redu\xE7\xE3o Z."},
      {'9', "",
       "ECF em repouso (antes do in\xED"
       "cio de dia)."},
  };
  EXPECT_EQ(sentence(),
            "ECF em repouso (antes do in\xED"
            "cio de dia).");
  for (const auto& s : steps) {
    ASSERT_EQ(h.result(s.code, s.data), 0) << char(s.code);
    EXPECT_EQ(sentence(), s.sentence) << char(s.code);
  }
}

// ':' from every state of an open coupon ends it as a cancelled coupon.
TEST_F(Day, CancelTheCouponInProgress) {
  open_day();
  EXPECT_EQ(h.result(':'), 0);  // state 2: nothing to cancel
  struct Case {
    std::vector<Row> to_state;
    int state;
  } cases[] = {
      {{}, 3},
      {{{'O', "", 0}}, 6},
      {{{'O', "", 0}, {'i', amount_line("01 DINHEIRO", "12,00"), 0}}, 7},
      {{{'O', "", 0}, {'i', amount_line("01 DINHEIRO", "12,00"), 0}, {'j', "", 0}}, 8},
  };
  int cancelled = 0;
  for (const auto& c : cases) {
    h.run_rows({{'8', "", 0}, {';', item("UM", "T18.00%", "10,00"), 0}});
    h.run_rows(c.to_state);
    ASSERT_EQ(state(), c.state);
    const std::size_t before = h.paper().size();
    EXPECT_EQ(h.result(':'), 0) << c.state;
    EXPECT_EQ(state(), 2) << c.state;
    std::string e;
    for (char ch : std::string("CUPOM  CANCELADO")) e += std::string(" ") + ch;
    EXPECT_NE(h.paper().find(e, before), std::string::npos) << c.state;
    cancelled += 1000;
    EXPECT_EQ(amount(kDayTotals + 8 * 16), std::to_string(cancelled)) << c.state;
    EXPECT_EQ(h.result('B'), 1) << c.state;
  }
  EXPECT_EQ(amount(kDayTotals + 8 * 41), "0");  // the payments were taken back
  EXPECT_EQ(amount(kDayTotals), "0");
}

TEST_F(Day, AdjustmentRefusals) {
  ASSERT_EQ(h.special("21"), 0);
  ASSERT_EQ(h.result('_', "117201"), 0);  // the ISS discount block
  ASSERT_EQ(h.special("22"), 0);
  open_day();
  h.run_rows({
      {'8', "", 0},
      {';', item("SERVICO", "S05.00%", "10,00"), 0},
      {'<', line("DESCONTO", "S05.00%  1,00 S "), 1},  // ISS discounts are blocked
      {';', item("UM", "T18.00%", "10,00"), 0},
      {'^', amount_line("DESCONTO", "1,00"), 1},  // an ISS partial is not zero
      {'s', "  T18.00%" + std::string(kWidth - 9 - 7, ' ') + "1,00 T ",
       2},  // no room for the label
      {'s', line("", "T18.00%  1,00 T "), 0},
      {'s', line("", "T18.00%  1,00 T "), 2},  // no last item any more
      {'d', "0001" + line("CANC", "T18.00%  11,00 T "), 0},
      {'x', "0001" + line("DESCONTO", "T18.00%  1,00 T "), 25},
      {'d', "0001" + line("CANC", "T18.00%  11,00 T "), 25},
      {'x', "0000" + line("DESCONTO", "S05.00%  1,00 S "), 1},
      {'x', "00x0" + line("DESCONTO", "S05.00%  1,00 S "), 2},
      {'e', "0005", 19},
      {'h', amount_line("SUBTOTAL", "9,00"), 2},  // not the subtotal
      {'h', amount_line("SUBTOTAL", "10,00"), 0},
      {'f', amount_line("ACRESCIMO", "1,00"), 0},
  });
  EXPECT_TRUE(printed("ACR\xC9SCIMO"));
  EXPECT_TRUE(printed("SUBTOTAL10,00"));
  EXPECT_EQ(amount(kSubtotal), "1100");
}

// Sub-command 02 changes the closing line of every document, and 23 the
// COO the next document follows.
TEST_F(Day, IdentificationTextAndCooSetBySubCommands) {
  EXPECT_EQ(h.special("02LOJA 7 CAIXA 2"), 0);
  EXPECT_EQ(h.special("23000150"), 0);
  open_day();
  EXPECT_EQ(read(1180, 3), std::string("\x00\x01\x51", 3));
  const auto lines = h.paper_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Velmora  FPEMU  LOJA 7 CAIXA 2");
  EXPECT_TRUE(printed("COO:000151"));
}

// emuhost's provision and day scripts run in process through the harness,
// at the instant the end-to-end golden was printed: the same paper byte
// for byte, also with the build reloaded between the items and the total.
class Scripts : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    TempWorkDir::SetUp();
    // 2026-12-17 10:00:00 in S\xE3o Paulo.
    clock_ =
        std::make_unique<vorn::plat::testing::VirtualClock>(int64_t{1'797'512'400} * 1'000'000);
    ASSERT_TRUE(vorn::testing::write_file(
        path("VR4M_IDENT.TXT"),
        "ECF=0001\nSERIE=00001234\nPROPRIETARIO1=MERCADO BOA VISTA LTDA\n"
        "PROPRIETARIO2=RUA DAS ACACIAS 120 - CENTRO\nPROPRIETARIO3=CNPJ 12.345.678/0001-95\n"));
    ASSERT_TRUE(h.load()) << h.error();
    h.set_mode();
  }
  void TearDown() override {
    h.unload();
    clock_.reset();
    TempWorkDir::TearDown();
  }
  const std::string hostdir = vorn::testing::source_dir() + "/examples/emuhost";
  Harness h{"FPEMU_TEXTSIM.DLL"};
  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
};

TEST_F(Scripts, DayGivesTheGoldenPaper) {
  ASSERT_TRUE(h.run_script(hostdir + "/provision.cmds"));
  ASSERT_TRUE(h.run_script(hostdir + "/day.cmds"));
  EXPECT_EQ(h.paper(), vorn::testing::read_file(hostdir + "/tests/day.paper"));
}

TEST_F(Scripts, ReloadBeforeTheTotalGivesTheSamePaper) {
  ASSERT_TRUE(h.run_script(hostdir + "/provision.cmds"));
  std::string day = vorn::testing::read_file(hostdir + "/day.cmds");
  const auto at = day.find("\n'O'");
  ASSERT_NE(at, std::string::npos);
  day.insert(at + 1, "reload\n");
  ASSERT_TRUE(vorn::testing::write_file(path("day.cmds"), day));
  ASSERT_TRUE(h.run_script(path("day.cmds")));
  EXPECT_EQ(h.paper(), vorn::testing::read_file(hostdir + "/tests/day.paper"));
}

// The reference paper the recording build writes for make_sale.py's
// scripts at 56 columns is the text-file build's paper line for line, once
// rendered as the text file renders it: a blank before each character of
// an expanded line, a fed line as a blank, lines cut at 56.
std::vector<std::string> as_text_file(const std::vector<std::string>& reference) {
  std::vector<std::string> out;
  bool expanded = false;
  for (const auto& l : reference) {
    if (l == "[exp]") {
      expanded = true;
      continue;
    }
    int feed = 0;
    if (std::sscanf(l.c_str(), "[avanca %d]", &feed) == 1) {
      for (int i = 0; i < (feed == 0 ? 6 : feed); ++i) out.push_back(" ");
      continue;
    }
    std::string t;
    for (char c : l) t += expanded ? std::string(" ") + c : std::string(1, c);
    expanded = false;
    out.push_back(t.substr(0, kWidth));
  }
  return out;
}

TEST_F(Scripts, ReferencePaperIsTheTextFilePaper) {
  const std::string tool =
      vorn::testing::source_dir() + "/fiscal/emulator/tests/sales/make_sale.py";
  ASSERT_EQ(::mkdir(path("sale").c_str(), 0700), 0);
  ASSERT_EQ(vorn::testing::run_command("/usr/bin/python3 " + tool + " 56 " + path("sale")).status,
            0);
  // Then a feed of six lines.
  ASSERT_TRUE(vorn::testing::write_file(path("sale/feed.cmds"), "'U' \"00\" = 0\n"));
  const std::vector<std::string> scripts = {path("sale/provision.cmds"), path("sale/day.cmds"),
                                            path("sale/feed.cmds")};
  for (const auto& s : scripts) ASSERT_TRUE(h.run_script(s));
  const auto reference = fpemu::testing::reference_paper(
      scripts, kWidth, path("reference"), vorn::testing::read_file(path("VR4M_IDENT.TXT")));
  ASSERT_GT(reference.size(), 50u);
  EXPECT_EQ(reference.back(), "[avanca 0]");
  EXPECT_EQ(as_text_file(reference), h.paper_lines());
}

// make_sale.py writes the example scripts at 56 columns, and at any width
// every print line it writes is that wide.
TEST_F(Scripts, MakeSaleLaysTheScriptsOut) {
  const std::string tool =
      vorn::testing::source_dir() + "/fiscal/emulator/tests/sales/make_sale.py";
  ASSERT_EQ(vorn::testing::run_command("/usr/bin/python3 " + tool + " 56 " + dir()).status, 0);
  EXPECT_EQ(vorn::testing::read_file(path("day.cmds")),
            vorn::testing::read_file(hostdir + "/day.cmds"));
  EXPECT_EQ(vorn::testing::read_file(path("provision.cmds")),
            vorn::testing::read_file(hostdir + "/provision.cmds"));
  for (int width : {40, 48}) {
    ASSERT_EQ(vorn::testing::run_command("/usr/bin/python3 " + tool + " " + std::to_string(width) +
                                         " " + dir())
                  .status,
              0);
    const std::string day = vorn::testing::read_file(path("day.cmds"));
    int lines = 0;
    for (std::size_t p = day.find("\n';' \""); p != std::string::npos;
         p = day.find("\n';' \"", p + 1)) {
      const std::size_t start = p + 6;
      const std::size_t end = day.find('"', start);
      EXPECT_EQ(static_cast<int>(end - start), width) << day.substr(start, end - start);
      ++lines;
    }
    EXPECT_EQ(lines, 4) << width;
  }
}

}  // namespace
