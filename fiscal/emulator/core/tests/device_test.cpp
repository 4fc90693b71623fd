// Sensors, drawer, feed and the programming of voucher types, payment
// forms and tax rates.
#include <gtest/gtest.h>

#include <string>

#include "memory_fixture.hpp"

namespace {

class Devices : public MemoryTest {};

TEST_F(Devices, SensorsDrawerAndFeed) {
  // Bit 0 of the sensors gives the first reply byte and bit 1 the second; the last byte is the
  // intervention flag, not a sensor. The replies contain zero bytes, so each string is built with
  // its length, or it would end at the first of them.
  struct Case {
    uint8_t sensors;
    bool intervention;
    std::string reply;
  } cases[] = {{0x7C, false, std::string("\0\0\1\0", 4)},
               {0x7F, true, std::string("\1\1\1\1", 4)},
               {0x01, false, std::string("\1\0\0\0", 4)},
               {0x82, false, std::string("\0\1\0\0", 4)}};
  for (const auto& c : cases) {
    rec::script().sensors = c.sensors;
    intervention(c.intervention);
    const auto a = run('S');
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.reply, c.reply) << int{c.sensors};
  }
  intervention(false);
  EXPECT_EQ(result('T'), 0);
  EXPECT_EQ(rec::count(rec::Op::kAbreGaveta), 1);
  EXPECT_EQ(result('U', "05"), 0);
  EXPECT_EQ(result('U', "00"), 0);
  EXPECT_EQ(result('U', "5"), fpemu::kBadArgument);
  EXPECT_EQ(result('U', "x1"), fpemu::kBadArgument);
  // Comparing the whole list shows that "00" still reaches the back-end, as a feed of 0, and that
  // the two refused commands fed nothing.
  std::vector<int> feeds;
  for (const auto& c : rec::calls())
    if (c.op == rec::Op::kAvancaCorta) feeds.push_back(c.a);
  EXPECT_EQ(feeds, (std::vector<int>{5, 0}));
  EXPECT_FALSE(vorn::testing::file_exists(file(8)));  // none of them changes the memory
}

// The data is a kind ('+', '-' or 'P'), a two-digit number counted from 1, and a name. Number 20
// is therefore payment_names[19], while 00 and 21 are refused.
TEST_F(Devices, ProgrammingVoucherTypesAndPaymentForms) {
  struct Case {
    const char* data;
    int expected;
  } cases[] = {{"+01SANGRIA", 0},
               {"-02SUPRIMENTO\x01X", 0},
               {"P01DINHEIRO", 0},
               {"P20CARTAO DE CREDITO 123", 0},
               {"P21DINHEIRO", 2},
               {"+00X", 2},
               {"*01X", 2},
               {"P1", 2},
               {"", 2}};
  for (const auto& c : cases) EXPECT_EQ(result('W', c.data), c.expected) << c.data;
  // The length is passed because a name may fill its field with no terminator, and a voucher type
  // can start with a zero byte.
  auto text = [](const uint8_t* p, int n) {
    return std::string(reinterpret_cast<const char*>(p), n);
  };
  // A voucher type is a mark byte, 1 for '-', then 16 characters of name. Short names are padded
  // with blanks, the control character became a blank, and longer names are cut at 16.
  EXPECT_EQ(text(fpemu::image.voucher_types[0], 17), std::string("\0SANGRIA         ", 17));
  EXPECT_EQ(text(fpemu::image.voucher_types[1], 17), std::string("\1SUPRIMENTO X    ", 17));
  EXPECT_EQ(text(fpemu::image.payment_names[0], 16), "DINHEIRO        ");
  EXPECT_EQ(text(fpemu::image.payment_names[19], 16), "CARTAO DE CREDIT");
  EXPECT_TRUE(vorn::testing::file_exists(file(8)));
  // '+' clears the negative mark again.
  EXPECT_EQ(result('W', "+02SUPRIMENTO"), 0);
  EXPECT_EQ(fpemu::image.voucher_types[1][0], 0);
}

// The data is a two-digit slot, counted from 0, and a four-digit rate: "011200" puts 12,00% in
// slot 1. The order of the cases matters, since each is judged against the rates stored by those
// before it: "021800" is refused because slot 0 already holds 18,00%.
TEST_F(Devices, ProgrammingTaxRates) {
  intervention(true);
  ASSERT_EQ(result('2'), 0);
  intervention(false);
  struct Case {
    const char* data;
    int expected;
  } cases[] = {
      {"001800", 0},  {"011200", 0}, {"021800", 1},  // equal to rate 0 of the ICMS group
      {"100500", 0},  {"111800", 0},                 // another group may hold the same rate
      {"120500", 1},  {"140100", 2}, {"99", 2},     {"0012", 2},
      {"00180", 2},   {"001700", 1},  // replacing a non-zero rate outside intervention
      {"050000", 0},  {"060000", 0},  // zero rates may repeat
      {"0018009", 0},                 // the rest is ignored; the same rate again needs intervention
  };
  for (const auto& c : cases) {
    // Intervention starts just before the last case, so "001700" above is still refused outside
    // it. It stays on for the change to 17,00% after the loop.
    if (std::string(c.data) == "0018009") {
      intervention(true);
    }
    EXPECT_EQ(result('Z', c.data), c.expected) << c.data;
  }
  EXPECT_EQ(fpemu::image.tax_rates[0][0], 0x18);
  EXPECT_EQ(fpemu::image.tax_rates[1][0], 0x12);
  EXPECT_EQ(fpemu::image.tax_rates[10][0], 0x05);
  EXPECT_EQ(fpemu::image.tax_rates[11][0], 0x18);
  EXPECT_EQ(result('Z', "001700"), 0);  // in intervention and state 1
  EXPECT_EQ(fpemu::image.tax_rates[0][0], 0x17);
}

}  // namespace
