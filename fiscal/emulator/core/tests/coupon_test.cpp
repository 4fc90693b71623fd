// Coupons through the executor: the items beyond the thousandth are
// totalled without records, the subtotal spread over a thousand items
// places every cent, and the expanded TOTAL and TROCO lines follow the
// print width. The image is kept in memory (the fiscal memory stays a
// file), so a thousand saves cost no disk commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "memory_fixture.hpp"

namespace {

constexpr int kWidth = 48;  // the recording back-end's

// The image file in memory; every other file through the file store.
std::map<int, std::string>& kept() {
  static std::map<int, std::string> files;
  return files;
}
long read_whole(int number, void* bytes, std::size_t n) {
  if (number != fpemu::kImageFile) return fpemu::kFileStore.read_whole(number, bytes, n);
  const auto it = kept().find(number);
  if (it == kept().end()) return -1;
  const std::size_t m = it->second.size() < n ? it->second.size() : n;
  std::memcpy(bytes, it->second.data(), m);
  return static_cast<long>(m);
}
int write_whole(int number, const void* bytes, std::size_t n) {
  if (number != fpemu::kImageFile) return fpemu::kFileStore.write_whole(number, bytes, n);
  kept()[number].assign(static_cast<const char*>(bytes), n);
  return 0;
}

std::string line(const std::string& left, const std::string& right, std::size_t width = kWidth) {
  std::string l = "    " + left;
  if (l.size() + right.size() > width) l.resize(width - right.size());
  return l + std::string(width - l.size() - right.size(), ' ') + right;
}
std::string item(int k, const std::string& amount) {
  return line("ITEM " + std::to_string(k), "T18.00%  " + amount + " T#");
}
std::string amount_line(const std::string& left, const std::string& amount,
                        std::size_t width = kWidth) {
  return left + std::string(width - left.size() - amount.size() - 3, ' ') + amount + "   ";
}
uint64_t value(const uint8_t* bcd) { return fpemu::bcd_value(bcd, 8); }
int item_count() { return fpemu::image.item_count[0] | (fpemu::image.item_count[1] << 8); }

class LongCoupon : public MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    kept().clear();
    fpemu::store = {fpemu::kFileStore.read_at, fpemu::kFileStore.write_at, read_whole, write_whole};
    provision();
    intervention(true);
    ASSERT_EQ(result('Z', "001800"), 0);
    intervention(false);
    ASSERT_EQ(result('K'), 0);
    ASSERT_EQ(result('1'), 0);
    ASSERT_EQ(result('8'), 0);
  }
  void TearDown() override {
    MemoryTest::TearDown();
    kept().clear();
  }
  // Items 1..n, item k of (k % 7 + 1) reais and k % 100 cents.
  void sell(int from, int to) {
    for (int k = from; k <= to; ++k) {
      char amount[16];
      std::snprintf(amount, sizeof amount, "%d,%02d", k % 7 + 1, k % 100);
      ASSERT_EQ(result(';', item(k, amount).c_str()), 0) << k;
    }
  }
  static uint64_t price(int k) { return static_cast<uint64_t>((k % 7 + 1) * 100 + k % 100); }
};

TEST_F(LongCoupon, ItemsBeyondTheThousandthAreTotalledWithoutRecords) {
  sell(1, 1000);
  EXPECT_EQ(result(']'), 0);
  EXPECT_EQ(result('e', "0999"), 0);
  sell(1001, 1002);
  EXPECT_EQ(item_count(), 1002);
  uint64_t sum = 0;
  for (int k = 1; k <= 1002; ++k) sum += price(k);
  EXPECT_EQ(value(fpemu::image.subtotal), sum);
  EXPECT_EQ(value(fpemu::image.grand_total), sum);
  EXPECT_EQ(value(fpemu::image.partials[0]), sum);
  // The item number is the count modulo 1000.
  const auto lines = rec::printed();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().substr(0, 12), "002 ITEM 100");
  // The 1000th has its record, the 1001st none.
  const auto e = run('e', "0999");
  ASSERT_EQ(e.result, 0);
  EXPECT_EQ(value(reinterpret_cast<const uint8_t*>(e.reply.data()) + 1), price(1000));
  struct Row {
    int code;
    std::string data;
    int result;
  } rows[] = {
      {'e', "1000", fpemu::kBeyondEnd},
      {'e', "1001", fpemu::kBeyondEnd},
      {'x', "1000" + line("DESCONTO", "T18.00%  0,01 T "), fpemu::kBeyondEnd},
      {'d', "1001" + line("CANC", "T18.00%  7,01 T "), fpemu::kBeyondEnd},
      {'^', amount_line("DESCONTO", "1,00"), fpemu::kNotAllowed},
      {'f', amount_line("ACRESCIMO", "1,00"), fpemu::kNotAllowed},
      {']', "", 0},  // the query does not count items
      // The last item has no record, and still takes its discount.
      {'<', line("DESCONTO", "T18.00%  0,50 T "), 0},
      {'x', "0000" + line("DESCONTO", "T18.00%  0,10 T "), 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(result(r.code, r.data.c_str()), r.result) << char(r.code) << " " << r.data;
  EXPECT_EQ(value(fpemu::image.subtotal), sum - 60);
  EXPECT_EQ(value(fpemu::image.partials[15]), 60u);
  EXPECT_EQ(item_count(), 1002);
  // Paid and closed: the day holds the whole coupon.
  ASSERT_EQ(result('O'), 0);
  char pay[32];
  std::snprintf(pay, sizeof pay, "%llu,%02llu", static_cast<unsigned long long>((sum - 60) / 100),
                static_cast<unsigned long long>((sum - 60) % 100));
  ASSERT_EQ(result('i', amount_line("01 DINHEIRO", pay).c_str()), 0);
  ASSERT_EQ(result('9'), 0);
  EXPECT_EQ(fpemu::image.state, 2);
  EXPECT_EQ(value(fpemu::image.day_totals[0]), sum - 60);
  EXPECT_EQ(value(fpemu::image.day_totals[41]), sum - 60);
}

// '^' and 'f' over a thousand items: the shares booked on the items add up
// to the adjustment, and the partials and subtotal move by exactly it.
TEST_F(LongCoupon, SpreadOverAThousandItemsPlacesEveryCent) {
  sell(1, 1000);
  uint64_t sum = 0;
  for (int k = 1; k <= 1000; ++k) sum += price(k);
  const auto item_field = [](int i, int offset) {
    return fpemu::bcd_value(fpemu::image.items[i] + offset, 8);
  };
  struct Case {
    char code;
    const char* amount;
    uint64_t cents;
    int offset;  // the item record's discount or surcharge
  } cases[] = {{'^', "1.234,57", 123457, 1}, {'f', "99,99", 9999, 9}};
  uint64_t subtotal = sum;
  for (const auto& c : cases) {
    ASSERT_EQ(result(c.code, amount_line("AJUSTE", c.amount).c_str()), 0) << c.code;
    uint64_t booked = 0;
    for (int i = 0; i < 1000; ++i) booked += item_field(i, c.offset);
    EXPECT_EQ(booked, c.cents) << c.code;
    subtotal = c.code == '^' ? subtotal - c.cents : subtotal + c.cents;
    EXPECT_EQ(value(fpemu::image.subtotal), subtotal) << c.code;
    EXPECT_EQ(value(fpemu::image.partials[0]), subtotal) << c.code;
  }
  EXPECT_EQ(value(fpemu::image.partials[15]), 123457u);
  EXPECT_EQ(value(fpemu::image.partials[17]), 9999u);
  EXPECT_EQ(result('5'), 0);  // the checksum still matches
}

// 'O' "!" and 'j' "!" print the expanded TOTAL and TROCO lines of the
// print width: the label, the width's gap and the amount (13 characters, 17
// for TOTAL at 56), which fills the expanded line at the named widths; a
// subtotal or change of more than 10 integer digits gets the normal-width
// line instead (after a short rule, for TOTAL).
TEST_F(LongCoupon, ExpandedTotalAndChangeByWidth) {
  ASSERT_EQ(result(':'), 0);
  struct Case {
    int width;
    int total_gap;
    int change_gap;
  } cases[] = {{40, 2, 2}, {42, 3, 3}, {45, 4, 4},  {48, 5, 5},
               {50, 7, 7}, {52, 2, 2}, {56, 6, 10}, {58, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const std::size_t w = static_cast<std::size_t>(c.width);
    rec::script().columns = c.width;
    rec::calls().clear();
    ASSERT_EQ(result('8'), 0);
    ASSERT_EQ(result(';', line("UM", "T18.00%  10,00 T#", w).c_str()), 0);
    ASSERT_EQ(result('O', "!"), 0);
    ASSERT_EQ(result('i', amount_line("01 DINHEIRO", "50,00", w).c_str()), 0);
    ASSERT_EQ(result('j', "!"), 0);
    ASSERT_EQ(result('9'), 0);
    const std::string total_amount = c.width == 56 ? "            10,00" : "        10,00";
    const std::string total = "!TOTAL" + std::string(c.total_gap, ' ') + total_amount;
    const std::string change = "!TROCO" + std::string(c.change_gap, ' ') + "        40,00";
    const auto lines = rec::printed();
    const auto at = std::find(lines.begin(), lines.end(), total);
    ASSERT_NE(at, lines.end()) << total;
    EXPECT_NE(std::find(at, lines.end(), change), lines.end()) << change;
    if (c.width == 42 || c.width == 45 || c.width == 50 || c.width == 56) {
      EXPECT_EQ(total.size() - 1, w / 2);
    }
    if (c.width == 56) {
      EXPECT_EQ(change.size() - 1, w / 2);
    }
  }
  // Eleven integer digits: the normal-width lines.
  rec::script().columns = kWidth;
  ASSERT_EQ(result('8'), 0);
  for (int k = 0; k < 12; ++k) ASSERT_EQ(result(';', item(k, "999.999.999,99").c_str()), 0) << k;
  ASSERT_EQ(result('O', "!"), 0);
  ASSERT_EQ(result('i', amount_line("01 DINHEIRO", "23.999.999.999,76").c_str()), 0);
  ASSERT_EQ(result('j', "!"), 0);
  const auto lines = rec::printed();
  ASSERT_GE(lines.size(), 3u);
  // The label ending 10 columns left of the 17-character amount, from
  // character 60 - w of the template.
  const auto normal = [](const std::string& label, const std::string& amount) {
    return (std::string(25, ' ') + label + std::string(10, ' ') + amount).substr(60 - kWidth);
  };
  const std::string total = normal("TOTAL", "   11999999999,88");
  const auto at = std::find(lines.begin(), lines.end(), total);
  ASSERT_NE(at, lines.end()) << total;
  ASSERT_NE(at, lines.begin());
  const std::string& rule = *std::prev(at);  // blanks, then dashes
  EXPECT_EQ(rule.find_first_not_of(" -"), std::string::npos) << rule;
  EXPECT_NE(rule.find('-'), std::string::npos) << rule;
  EXPECT_EQ(lines.back(), normal("TROCO", "   11999999999,88"));
}

}  // namespace
