// optfile: argument matching and the value conversions of the pegou_ calls;
// Python's int with the 32-bit clamp is the reference of the integer forms.
#include "vorn/optfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::read_file;
using vorn::testing::TempWorkDir;
using vorn::testing::write_file;

// One call of OPTFILE_compara and its result; the test hands the strings over as they stand, and
// name also becomes the test's name.
struct CompareCase {
  const char* name;
  const char* argument;
  const char* option;
  // Bit 1 folds the a to z of the argument to capitals, never the name; bit 2 takes a match only
  // when nothing follows the name; 3 asks for both.
  int32_t flags;
  const char* want;  // null: no match
  // GoogleTest finds this friend by argument-dependent lookup and prints the row's name instead of
  // the raw bytes of the struct.
  friend void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }
};

class OptfileCompare : public TempWorkDir, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(OptfileCompare, MatchesTheName) {
  const CompareCase& c = GetParam();
  const char* got = OPTFILE_compara(c.argument, c.option, c.flags);
  if (!c.want) {
    EXPECT_EQ(got, nullptr);
    return;
  }
  ASSERT_NE(got, nullptr);
  // For porta=3 against PORTA= the name has 6 characters, so the result must be argument + 6, the
  // "3". A copy would pass this check and fail the next one.
  EXPECT_STREQ(got, c.want);
  // the value is the rest of the argument itself, not a copy
  EXPECT_EQ(got, c.argument + std::strlen(c.option));
}

// Several rows guard the limits of the folding. E7 and C7, like backquote and @, differ by 20 hex
// just as a and A do, so clearing that bit without testing for a to z would match them, and would
// turn { into [ and lose a good match. The generator's names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptfileCompare,
    ::testing::Values(
        CompareCase{"lower_argument_folded", "porta=3", "PORTA=", 1, "3"},
        CompareCase{"lower_argument_exact", "porta=3", "PORTA=", 0, nullptr},
        CompareCase{"empty_value", "PORTA=", "PORTA=", 0, ""},
        CompareCase{"argument_shorter_than_name", "PORT", "PORTA=", 0, nullptr},
        CompareCase{"differs_in_the_middle", "PORTB=1", "PORTA=", 1, nullptr},
        CompareCase{"whole_argument_with_value", "PORTA=3", "PORTA=", 2, nullptr},
        CompareCase{"whole_argument_alone", "PORTA=", "PORTA=", 2, ""},
        CompareCase{"whole_argument_folded", "porta=", "PORTA=", 3, ""},
        CompareCase{"whole_argument_folded_with_value", "porta=9", "PORTA=", 3, nullptr},
        CompareCase{"name_is_not_folded", "PORTA=3", "porta=", 1, nullptr},
        CompareCase{"name_lower_exact", "porta=3", "porta=", 0, "3"},
        CompareCase{"latin1_letters_not_folded", "\xe7=1", "\xc7=", 1, nullptr},
        CompareCase{"latin1_letters_exact", "\xc7=1", "\xc7=", 1, "1"},
        CompareCase{"only_ascii_letters_folded", "{a}=1", "{A}=", 1, "1"},
        CompareCase{"backquote_is_not_at_sign", "`=1", "@=", 1, nullptr},
        CompareCase{"name_without_equals", "ECF_INICIO_DIA_COM_LX", "ECF_INICIO_DIA_COM_LX", 3, ""},
        CompareCase{"prefix_name", "ECFSW_X=1", "ECFSW_", 1, "X=1"},
        CompareCase{"empty_name_matches_all", "abc", "", 0, "abc"},
        CompareCase{"empty_name_whole", "abc", "", 2, nullptr},
        CompareCase{"both_empty_whole", "", "", 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class OptfileCompareNull : public vorn::testing::TempWorkDir {};

// A null name is no match, unlike the empty name, which matches any argument when the flags are 0.
TEST_F(OptfileCompareNull, NullArgumentOrNameGivesNull) {
  EXPECT_EQ(OPTFILE_compara(nullptr, "A=", 0), nullptr);
  EXPECT_EQ(OPTFILE_compara("A=1", nullptr, 0), nullptr);
}

class OptfileString : public vorn::testing::TempWorkDir {};

TEST_F(OptfileString, CopiesOnlyWhatFits) {
  struct Row {
    const char* argument;
    // The room in the destination, with the NUL counted. Zero and negative sizes copy nothing; -1
    // taken as unsigned would look like a huge buffer.
    int32_t size;
    int want;
    const char* dest;  // the destination afterwards
  };
  const Row rows[] = {
      {"NOME=abc", 4, 1, "abc"},       // size - 1 characters fit with the NUL
      {"NOME=abcd", 4, 0, "#######"},  // size characters do not
      {"nome=abc", 4, 0, "#######"},   // exact flags 0: no match
      {"NOME=", 1, 1, ""},
      {"NOME=", 0, 0, "#######"},
      {"NOME=a", -1, 0, "#######"},
      {"OUTRO=a", 8, 0, "#######"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.argument) + " size " + std::to_string(r.size));
    // Seven marks and the NUL fill the array, and each row gets a new one, so a refused copy that
    // wrote even one character shows up.
    char dest[8] = "#######";
    EXPECT_EQ(OPTFILE_pegou_string(dest, r.size, r.argument, "NOME=", 0), r.want);
    EXPECT_STREQ(dest, r.dest);
  }
  char dest[8] = "#######";
  // Only the comparison folds: the value arrives as abc, not ABC.
  EXPECT_EQ(OPTFILE_pegou_string(dest, 8, "nome=abc", "NOME=", 1), 1);
  EXPECT_STREQ(dest, "abc");
  EXPECT_EQ(OPTFILE_pegou_string(nullptr, 8, "NOME=abc", "NOME=", 0), 0);
  // The call with flag 1 left abc here; the marks are put back so that the next two refusals can
  // be seen to write nothing.
  std::strcpy(dest, "#######");
  EXPECT_EQ(OPTFILE_pegou_string(dest, 8, nullptr, "NOME=", 0), 0);
  EXPECT_EQ(OPTFILE_pegou_string(dest, 8, "NOME=abc", nullptr, 0), 0);
  EXPECT_STREQ(dest, "#######");
}

// ---------------------------------------------------------------------------
// Integers: the table of the Windows conversion and random texts, each
// against Python's int of the matched prefix, clamped to 32 bits.

const char kIntReference[] = R"PY(import re, sys
for line in open(sys.argv[1]):
    b = bytes.fromhex(line.strip())
    m = re.match(rb'[ \t\n\v\f\r]*([+-]?[0-9]+)', b)
    v = int(m.group(1)) if m else 0
    print(max(-2**31, min(2**31 - 1, v)))
)PY";

// Gives each value a line of its own in the reference's input, even when the value holds line
// feeds or blanks. The unsigned loop variable keeps 80 hex at two digits; a sign-extended char
// would print eight and overrun what b can hold.
std::string hex(const std::string& s) {
  std::string out;
  char b[3];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

class OptfileInt : public TempWorkDir {};

// Values go to Python as hex lines, its answers come back in the same order, and both conversions
// are compared with them by index. So 4294967295 must give 2147483647, "12 34" gives 12, 0x1F
// gives 0 and "+-5" gives 0, since only one sign may precede the digits.
TEST_F(OptfileInt, ConvertsAsPythonIntWithClamp) {
  std::vector<std::string> values = {
      "12",
      "  -12abc",
      "+7",
      "",
      "x",
      "4294967295",
      "-99999999999999999999",
      "\t42",
      "2147483647",
      "2147483648",
      "-2147483648",
      "-2147483649",
      "\n\v\f\r 5",
      "- 5",
      "+-5",
      "-",
      "+",
      "007",
      "-0",
      "12 34",
      "9223372036854775808",
      "18446744073709551617",
      "1e5",
      "0x1F",
      "\xa0"
      "5",  // a Latin-1 blank is no blank
      "00000000000000000000000000000000000000001",
  };
  // The standard fixes the output of mt19937 for a seed, and plain remainders avoid the
  // library-dependent distributions, so a failing text comes back in the next run.
  std::mt19937 rng(20261216);
  // Holds no NUL, because the argument is passed as a C string and would end there while Python
  // went on reading.
  const std::string alphabet = " \t\n\r+-0123456789x\x80";
  for (int i = 0; i < 3000; ++i) {
    std::string v;
    // Lengths run from 0 to 23, enough for numbers beyond 64 bits, which have 20 digits or more.
    const int n = static_cast<int>(rng() % 24);
    for (int k = 0; k < n; ++k) v += alphabet[rng() % alphabet.size()];
    values.push_back(v);
  }
  std::string in;
  for (const std::string& v : values) in += hex(v) + "\n";
  ASSERT_TRUE(write_file("values.txt", in));
  ASSERT_TRUE(write_file("ref.py", kIntReference));
  ASSERT_EQ(std::system("/usr/bin/python3 ref.py values.txt > want.txt"), 0);
  const std::string want_text = read_file("want.txt");
  std::vector<int64_t> want;
  for (const char* p = want_text.c_str(); *p;) {
    char* end;
    want.push_back(std::strtoll(p, &end, 10));
    // Steps over the line feed only if there is one, so the loop also ends properly on a last line
    // without it.
    p = end + (*end == '\n');
  }
  // Must hold before the loop below, which uses one index for both vectors.
  ASSERT_EQ(want.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string arg = "VALOR=" + values[i];
    // Starting at 99 shows that a value without digits is stored as 0 and not just left alone.
    int32_t a = 99, b = 99;
    // The result tells that the name matched, not that a number was found: it is 1 for an empty
    // value and for "x" too.
    ASSERT_EQ(OPTFILE_pegou_int(&a, arg.c_str(), "VALOR=", 0), 1);
    ASSERT_EQ(OPTFILE_pegou_long(&b, arg.c_str(), "VALOR=", 0), 1);
    EXPECT_EQ(a, want[i]) << "value hex " << hex(values[i]);
    EXPECT_EQ(b, want[i]) << "value hex " << hex(values[i]);
  }
}

class OptfileIntMatch : public vorn::testing::TempWorkDir {};

TEST_F(OptfileIntMatch, UntouchedWhenTheNameDoesNotMatch) {
  int32_t v = 77;
  EXPECT_EQ(OPTFILE_pegou_int(&v, "VELOC=9600", "PORTA=", 0), 0);
  EXPECT_EQ(OPTFILE_pegou_long(&v, "veloc=9600", "VELOC=", 0), 0);
  // Flag 2 allows nothing after the name, so an argument with a value can't match.
  EXPECT_EQ(OPTFILE_pegou_int(&v, "VELOC=9600", "VELOC=", 2), 0);
  EXPECT_EQ(OPTFILE_pegou_int(&v, nullptr, "VELOC=", 0), 0);
  EXPECT_EQ(OPTFILE_pegou_int(&v, "VELOC=1", nullptr, 0), 0);
  EXPECT_EQ(v, 77);
  EXPECT_EQ(OPTFILE_pegou_int(nullptr, "VELOC=9600", "VELOC=", 0), 0);
  EXPECT_EQ(OPTFILE_pegou_long(nullptr, "VELOC=9600", "VELOC=", 0), 0);
  // Comes last because it is the one call here that changes v.
  EXPECT_EQ(OPTFILE_pegou_long(&v, "veloc=9600", "VELOC=", 1), 1);
  EXPECT_EQ(v, 9600);
}

// ---------------------------------------------------------------------------
// N-byte numbers.

struct BinCase {
  std::string value;
  // Bytes to store, 1 to 8; other widths are refused.
  int32_t width;
  int want;
  std::vector<unsigned char> bytes;  // the low width bytes when taken
};

class OptfileBinary : public vorn::testing::TempWorkDir {};

TEST_F(OptfileBinary, WidthsAtTheirLimits) {
  std::vector<BinCase> cases;
  // Stops at 7 because a shift by 64 bits is undefined; width 8 has its own rows below.
  for (int w = 1; w < 8; ++w) {
    // For w = 2 this is 65535: it fills two bytes, 65536 is refused at width 2, and at width 3 it
    // is stored as 00 00 01.
    const uint64_t max = (uint64_t{1} << (8 * w)) - 1;
    cases.push_back({std::to_string(max), w, 1, std::vector<unsigned char>(w, 0xFF)});
    cases.push_back({std::to_string(max + 1), w, 0, {}});
    // one width more takes the same number
    std::vector<unsigned char> wider(w + 1, 0);
    wider[w] = 1;
    cases.push_back({std::to_string(max + 1), w + 1, 1, wider});
  }
  cases.push_back({"18446744073709551615", 8, 1, std::vector<unsigned char>(8, 0xFF)});
  // above 64 bits: no width holds it, although the wrapped value would fit
  cases.push_back({"18446744073709551616", 8, 0, {}});
  cases.push_back({"18446744073709551616", 1, 0, {}});
  cases.push_back({"18446744073709551617", 1, 0, {}});
  cases.push_back({"36893488147419103232", 8, 0, {}});
  cases.push_back({"99999999999999999999999999", 8, 0, {}});
  // Leading zeros don't count towards the limit; the value decides, not the number of digits.
  cases.push_back({"0000000000000000000000000000255", 1, 1, {0xFF}});
  // 66051 is 010203 hex and is stored lowest byte first.
  cases.push_back({"66051", 3, 1, {0x03, 0x02, 0x01}});
  cases.push_back({" \t255", 1, 1, {0xFF}});
  cases.push_back({"255abc", 1, 1, {0xFF}});
  cases.push_back({"12.9", 1, 1, {12}});
  // The fraction is cut, not rounded; rounding up would pass the 64-bit limit.
  cases.push_back({"18446744073709551615.99", 8, 1, std::vector<unsigned char>(8, 0xFF)});
  cases.push_back({"-5", 1, 1, {0}});  // a sign ends the number at once
  // No digits means the number 0, which is stored and counts as taken.
  cases.push_back({"", 2, 1, {0, 0}});
  cases.push_back({"x", 2, 1, {0, 0}});
  cases.push_back({"1", 0, 0, {}});
  cases.push_back({"1", 9, 0, {}});
  cases.push_back({"1", -1, 0, {}});
  for (const BinCase& c : cases) {
    SCOPED_TRACE("value " + c.value + " width " + std::to_string(c.width));
    unsigned char dest[8];
    std::memset(dest, 0xEE, sizeof dest);
    const std::string arg = "N=" + c.value;
    ASSERT_EQ(OPTFILE_pegou_binario(dest, c.width, arg.c_str(), "N=", 0), c.want);
    // Starts from the same filling as dest, so the bytes above the width, or all eight after a
    // refusal, must be unchanged.
    std::vector<unsigned char> want(8, 0xEE);
    if (c.want) std::copy(c.bytes.begin(), c.bytes.end(), want.begin());
    EXPECT_EQ(std::vector<unsigned char>(dest, dest + 8), want);
  }
}

TEST_F(OptfileBinary, NoMatchOrNullArguments) {
  unsigned char dest[4] = {1, 2, 3, 4};
  EXPECT_EQ(OPTFILE_pegou_binario(dest, 4, "M=5", "N=", 0), 0);
  EXPECT_EQ(OPTFILE_pegou_binario(dest, 4, "n=5", "N=", 0), 0);
  EXPECT_EQ(OPTFILE_pegou_binario(dest, 4, nullptr, "N=", 0), 0);
  EXPECT_EQ(OPTFILE_pegou_binario(dest, 4, "N=5", nullptr, 0), 0);
  EXPECT_EQ(OPTFILE_pegou_binario(nullptr, 4, "N=5", "N=", 0), 0);
  EXPECT_EQ(std::vector<unsigned char>(dest, dest + 4), (std::vector<unsigned char>{1, 2, 3, 4}));
  // 258 is 0102 hex, so 2 and 1 are written and the last two bytes keep 3 and 4.
  EXPECT_EQ(OPTFILE_pegou_binario(dest, 2, "n=258", "N=", 1), 1);
  EXPECT_EQ(std::vector<unsigned char>(dest, dest + 4), (std::vector<unsigned char>{2, 1, 3, 4}));
}

}  // namespace
