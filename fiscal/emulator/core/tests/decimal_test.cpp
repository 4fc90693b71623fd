// Packed-decimal arithmetic against Python's decimal module, the edge
// cases the fiscal documents depend on, and the amount parser.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fpemu/decimal.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::AmountKind;

// Packs the digits of a text (at most 2n of them, right-aligned).
std::vector<uint8_t> pack(const std::string& digits, int n = 8) {
  // Zeros fill on the left up to 2n digits, so pack("1000") ends in the bytes 0x10 0x00. A text
  // longer than 2n digits would make the unsigned subtraction wrap, so callers must stay within
  // it.
  std::string d = std::string(static_cast<std::size_t>(2 * n) - digits.size(), '0') + digits;
  std::vector<uint8_t> out(static_cast<std::size_t>(n));
  // Two characters make one byte, the earlier one in the high half: "12" becomes 0x12.
  for (int i = 0; i < n; ++i)
    out[static_cast<std::size_t>(i)] =
        static_cast<uint8_t>(((d[2 * i] - '0') << 4) | (d[2 * i + 1] - '0'));
  return out;
}

// The inverse of pack, with leading zeros kept, so expected texts are written at full width. A
// half byte above 9 gives a character past '9' (0xE gives '>'), so bytes that are not decimal show
// up in a comparison.
std::string unpack(const uint8_t* p, int n = 8) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += static_cast<char>('0' + (p[i] >> 4));
    s += static_cast<char>('0' + (p[i] & 0x0F));
  }
  return s;
}

struct Row {
  std::string op, a, b, expected;
};

// Reads the generator's output as four blank-separated columns per row. Reading stops at the first
// incomplete row, so empty or cut output only shortens the list; the count check in the test
// catches that.
std::vector<Row> python_rows() {
  std::istringstream in(
      vorn::testing::command_output("/usr/bin/python3 " + vorn::testing::source_dir() +
                                    "/fiscal/emulator/core/tests/gen_decimal.py"));
  std::vector<Row> rows;
  Row r;
  while (in >> r.op >> r.a >> r.b >> r.expected) rows.push_back(r);
  return rows;
}

// Runs one named operation for both the generated rows and the hand-written cases, and returns its
// result as text. bcd_add and bcd_sub leave their result in the first operand, so x is not const;
// the ratio and the share go to a separate buffer.
std::string compute(const std::string& op, const std::string& a, const std::string& b) {
  auto x = pack(a);
  const auto y = pack(b);
  uint8_t out[8] = {};
  if (op == "add") {
    fpemu::bcd_add(x.data(), y.data());
    return unpack(x.data());
  }
  if (op == "sub") {
    fpemu::bcd_sub(x.data(), y.data());
    return unpack(x.data());
  }
  if (op == "cmp") return std::to_string(fpemu::bcd_compare(x.data(), y.data()));
  if (op == "ratio") {
    fpemu::bcd_ratio(x.data(), y.data(), out);
    return unpack(out);
  }
  if (op == "share") {
    fpemu::bcd_share(x.data(), y.data(), out);
    return unpack(out);
  }
  // Counters are 3 or 2 bytes wide, so just the last 2n digits of a are packed, and the result is
  // padded back to 16 digits. The text must have at least 2n characters, or substr would throw. b
  // is ignored.
  if (op == "inc3" || op == "inc2") {
    const int n = op == "inc3" ? 3 : 2;
    auto c = pack(a.substr(a.size() - static_cast<std::size_t>(2 * n)), n);
    fpemu::bcd_increment(c.data(), n);
    return std::string(static_cast<std::size_t>(16 - 2 * n), '0') + unpack(c.data(), n);
  }
  // This text equals no expected number, so a misspelt operation fails its row.
  return "unknown op " + op;
}

TEST(Decimal, AgreesWithPythonDecimalOnEveryGeneratedRow) {
  const auto rows = python_rows();
  // With no rows the loop below would pass without testing anything.
  ASSERT_GT(rows.size(), 10000u) << "the generator gave too few rows";
  int failures = 0;
  for (const auto& r : rows) {
    const std::string got = compute(r.op, r.a, r.b);
    // The first 20 mismatches are printed; later ones are still counted for the final check.
    if (got != r.expected && ++failures <= 20)
      ADD_FAILURE() << r.op << " " << r.a << " " << r.b << ": " << got << ", expected "
                    << r.expected;
  }
  EXPECT_EQ(failures, 0);
}

// For share, b is a fraction in millionths: 3 x 500000 / 1000000 = 1.5, a tie that goes to the
// even 2. Ratio is the reverse, a x 1000000 / b cut off: 1000 over 3000 gives 333333, and a zero
// divisor gives zero. Add and sub wrap at 16 digits, while the counters go from all nines to 1,
// skipping zero.
TEST(Decimal, EdgeCasesOfTheDocuments) {
  struct Case {
    const char* op;
    const char* a;
    const char* b;
    const char* expected;
  } cases[] = {
      {"share", "1000", "333333", "0000000000000333"},  // 10,00 x 0,333333 = 3,33
      {"share", "1", "500000", "0000000000000000"},     // 0,005: even digit kept
      {"share", "3", "500000", "0000000000000002"},     // 0,015: odd digit rounded up
      {"share", "5", "500000", "0000000000000002"},     // 0,025: even digit kept
      {"share", "7", "500001", "0000000000000004"},     // just above half
      {"inc3", "999999", "0", "0000000000000001"},
      {"inc2", "9999", "0", "0000000000000001"},
      {"inc3", "000000", "0", "0000000000000001"},
      {"inc3", "000099", "0", "0000000000000100"},
      {"ratio", "0", "1000", "0000000000000000"},
      {"ratio", "1000", "0", "0000000000000000"},
      {"ratio", "1000", "3000", "0000000000333333"},
      {"ratio", "2", "3", "0000000000666666"},  // truncated, not rounded
      {"add", "9999999999999999", "1", "0000000000000000"},
      {"sub", "0", "1", "9999999999999999"},
      {"cmp", "0100000000000000", "0099999999999999", "1"},
      {"cmp", "5", "5", "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compute(c.op, c.a, c.b), c.expected) << c.op << " " << c.a << " " << c.b;
}

TEST(Decimal, ZeroTest) {
  EXPECT_TRUE(fpemu::bcd_is_zero(pack("0").data()));
  EXPECT_FALSE(fpemu::bcd_is_zero(pack("1").data()));
  // The one digit set is in the first byte, so a check of the low bytes alone would miss it.
  EXPECT_FALSE(fpemu::bcd_is_zero(pack("1000000000000000").data()));
}

// The share of a product near 10^32 keeps its low 16 digits; no 64-bit
// overflow on the way.
TEST(Decimal, ShareOfLargeOperands) {
  uint8_t out[8];
  // 1000000 millionths is a factor of one, so the amount must come back unchanged, although the
  // product, about 10^22, does not fit in 64 bits.
  fpemu::bcd_share(pack("9999999999999999").data(), pack("1000000").data(), out);
  EXPECT_EQ(unpack(out), "9999999999999999");
  fpemu::bcd_share(pack("9999999999999999").data(), pack("0500000").data(), out);
  EXPECT_EQ(unpack(out), "5000000000000000");  // 4999999999999999.5, odd: up
}

// One text for the parser and what it should yield. Refused cases carry "" and 0 as fillers, which
// the test does not read.
struct ParseCase {
  const char* text;
  AmountKind kind;
  bool ok;
  const char* digits;  // the value in hundredths (when ok)
  int left;            // index left of the number (when ok)
};

// GoogleTest finds this by argument-dependent lookup and shows the text in messages; otherwise it
// would dump the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Parser : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parser, ReadsTheNumberEndingTheLine) {
  const ParseCase& c = GetParam();
  // A rate fills 2 bytes, both kinds of amount fill 8.
  const int n = c.kind == AmountKind::kRate ? 2 : 8;
  uint8_t out[8];
  // The fill is not valid decimal, so a byte the parser leaves unwritten fails the comparison
  // instead of passing as a zero.
  std::memset(out, 0xEE, sizeof out);
  // Parsing starts at the last character and goes left. For the empty text this is -1, which must
  // be refused.
  const int pos = static_cast<int>(std::strlen(c.text)) - 1;
  const auto r = fpemu::parse_amount(c.text, pos, c.kind, out);
  ASSERT_EQ(r.ok, c.ok) << "'" << c.text << "'";
  if (!c.ok) return;
  EXPECT_EQ(unpack(out, n),
            std::string(static_cast<std::size_t>(2 * n) - std::strlen(c.digits), '0') + c.digits)
      << c.text;
  EXPECT_EQ(r.left, c.left) << c.text;
}

// The case's text made a test name.
std::string case_name(const ::testing::TestParamInfo<ParseCase>& info) {
  // Test names must be unique and hold just letters, digits and underscores. The index keeps apart
  // texts that become alike: "1.234,56" and "1,234.56" give 0_1_234_56 and 10_1_234_56.
  std::string name = std::to_string(info.index) + "_";
  for (const char* p = info.param.text; *p; ++p) {
    const char c = *p;
    name += ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ? c : '_';
  }
  return name;
}

constexpr AmountKind kA = AmountKind::kAmount;
constexpr AmountKind kL = AmountKind::kLongAmount;
constexpr AmountKind kR = AmountKind::kRate;

// '.' groups thousands and ',' starts the decimals; absent decimals count as zeros, so "12,5" is
// 1250. The limit is 11 typed digits, decimals included: 999999999,99 passes and 9999999999,99
// does not. A letter or blank ends the number, and left is its index, or -1 when the number opens
// the line.
INSTANTIATE_TEST_SUITE_P(
    Amounts, Parser,
    ::testing::Values(ParseCase{"1.234,56", kA, true, "123456", -1},
                      ParseCase{"1234,56", kA, true, "123456", -1},
                      ParseCase{"TOTAL     1.234,56", kA, true, "123456", 9},
                      ParseCase{"X12", kA, true, "1200", 0},
                      ParseCase{"A 12,5", kA, true, "1250", 1},
                      ParseCase{"12,", kA, true, "1200", -1},
                      ParseCase{"1.234.567,89", kA, true, "123456789", -1},
                      ParseCase{"99999999999", kA, true, "9999999999900", -1},
                      ParseCase{"999999999,99", kA, true, "99999999999", -1},
                      ParseCase{"12.34,56", kA, false, "", 0},
                      ParseCase{"1,234.56", kA, false, "", 0}, ParseCase{"", kA, false, "", 0},
                      ParseCase{"ABC ", kA, false, "", 0}, ParseCase{"1.,50", kA, false, "", 0},
                      ParseCase{"1..234", kA, false, "", 0}, ParseCase{"1,2,3", kA, false, "", 0},
                      ParseCase{"1,234", kA, false, "", 0},         // three decimals
                      ParseCase{"1,2.345", kA, false, "", 0},       // decimal left of thousands
                      ParseCase{"999999999999", kA, false, "", 0},  // 12 digits
                      ParseCase{"9999999999,99", kA, false, "", 0},
                      ParseCase{"1.000.000.000.000", kA, false, "", 0}  // 13 digits
                      ),
    case_name);

// Up to 14 integer digits, which with two decimals fill the 16 digits of the 8 bytes exactly.
INSTANTIATE_TEST_SUITE_P(
    LongAmounts, Parser,
    ::testing::Values(ParseCase{"99999999999999,99", kL, true, "9999999999999999", -1},
                      ParseCase{"12.345.678.901.234", kL, true, "1234567890123400", -1},
                      ParseCase{"x 123456789012", kL, true, "12345678901200", 1},
                      ParseCase{"999999999999999", kL, false, "", 0},          // 15 integer digits
                      ParseCase{"9999999999999999,9", kL, false, "", 0},       // 17 digits
                      ParseCase{"1.000.000.000.000.000,0", kL, false, "", 0},  // 17 digits
                      ParseCase{"1,001", kL, false, "", 0}),
    case_name);

// The separators swap roles: '.' starts the decimals, so "1.234" has one too many. Two integer and
// two decimal digits fill the 2 bytes, "7.5" becoming 0750.
INSTANTIATE_TEST_SUITE_P(
    Rates, Parser,
    ::testing::Values(ParseCase{"18.00", kR, true, "1800", -1},
                      ParseCase{"T 7.5", kR, true, "0750", 1},
                      ParseCase{"12", kR, true, "1200", -1},
                      ParseCase{"123", kR, false, "", 0},  // three integer digits
                      ParseCase{"1.234", kR, false, "", 0},
                      ParseCase{"18,00", kR, false, "", 0},  // ',' groups thousands here
                      ParseCase{"12345", kR, false, "", 0}),
    case_name);

// Takes two numbers from one line. From index 9 the parser reads 12,00 and stops at the blank at
// 4; from 16 it reads 18.00 and stops at the 'T' at 11.
TEST(Parser, StartsAtTheGivenPosition) {
  uint8_t out[8];
  const char* line = "ITEM 12,00 T18.00";
  auto r = fpemu::parse_amount(line, 9, AmountKind::kAmount, out);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(unpack(out), "0000000000001200");
  EXPECT_EQ(r.left, 4);
  r = fpemu::parse_amount(line, 16, AmountKind::kRate, out);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(unpack(out, 2), "1800");
  EXPECT_EQ(r.left, 11);
  // A negative position or a null text is refused, not read.
  EXPECT_FALSE(fpemu::parse_amount(line, -1, AmountKind::kAmount, out).ok);
  EXPECT_FALSE(fpemu::parse_amount(nullptr, 3, AmountKind::kAmount, out).ok);
}

}  // namespace
