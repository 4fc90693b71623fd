// The formatter against glibc's printf on their common ground, its own
// rules, the two argument paths, and the reader against sscanf.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common.hpp"
#include "vorn/moneyval2.h"

using namespace mvtest;

namespace {

// Drives the formatter and the reader and compares what they give with fixed texts, snprintf or
// sscanf. The formatter is reached two ways: through variadic arguments into a buffer, and through
// an array of word-sized slots with a callback that takes one character at a time. The helpers
// words and scan reset the collected text or the input position before each run, and leave it
// afterwards for the test to inspect. The refusal limit is not reset by words, so a test that sets
// it must also clear it.
class Printf : public MoneyTest {};

// Output function: collects, and refuses from a chosen character on.
std::string g_out;
// A negative limit refuses nothing. Otherwise it is the number of characters accepted first: with
// 2, the characters met at sizes 0 and 1 pass and the third is refused.
int g_refuse_at = -1;
int VR_CDECL collect(int c) {
  // The low 16 bits are all ones, which is -1 as a 16-bit number, yet the whole int is positive. A
  // formatter that only compared the full int with -1 would miss this refusal.
  if (g_refuse_at >= 0 && static_cast<int>(g_out.size()) >= g_refuse_at) return 0x1234FFFF;
  g_out += static_cast<char>(c);
  return c;
}

// No slot count is passed on, so args must hold one slot for each conversion that takes an
// argument and one more for each '*'. The result is the character count, or -1 after a refusal.
std::string words(const char* fmt, std::vector<intptr_t> args, int* result = nullptr) {
  g_out.clear();
  const int n = MONEYVAL_format(collect, fmt, args.data());
  if (result) *result = n;
  return g_out;
}

// A generated table over d, u, o, X, s and c with widths, '-' and '0' on
// non-negative numbers and no precision: the same text as snprintf.
TEST_F(Printf, AgreesWithGlibc) {
  // The fixed seed gives the same 3000 draws on every run, so a failing row can be reproduced.
  std::mt19937 rng(1604);
  const char letters[] = {'d', 'u', 'o', 'X', 's', 'c'};
  const char* texts[] = {"", "a", "ab", "caixa", "Velmora PDV"};
  for (int i = 0; i < 3000; ++i) {
    const char letter = letters[rng() % 6];
    const int flag = rng() % 3;  // none, '-', '0'
    // -1 stands for no width in the format; about a quarter of the rows get it, the others 0 to
    // 14.
    const int width = rng() % 4 == 0 ? -1 : static_cast<int>(rng() % 15);
    int32_t number = static_cast<int32_t>(rng());
    // Full-range numbers often fill the field by themselves. Cutting about a third of them to
    // -999..999 makes padding show more often.
    if (rng() % 3 == 0) number %= 1000;
    const bool is_number = letter == 'd' || letter == 'u' || letter == 'o' || letter == 'X';
    if (flag == 2 && !is_number) continue;                 // '0' on texts is undefined in C
    // For -12, "%05d" gives "-0012" in C but "00-12" here. The mask clears the sign bit; u, o and
    // X read the bits as unsigned and need none.
    if (flag == 2 && letter == 'd') number &= 0x7FFFFFFF;  // and differs on negatives
    std::string fmt = "<%";
    if (flag == 1) fmt += '-';
    if (flag == 2) fmt += '0';
    if (width >= 0) fmt += std::to_string(width);
    fmt += letter;
    fmt += ">";
    char want[128], got[128];
    const char* text = texts[rng() % 5];
    const int c = 'A' + static_cast<int>(rng() % 26);
    // The calls are split because a variadic argument must have the type its letter reads: a
    // pointer for s, an int for the rest.
    if (letter == 's') {
      std::snprintf(want, sizeof want, fmt.c_str(), text);
      _MONEYVAL_sprintf(got, fmt.c_str(), text);
    } else if (letter == 'c') {
      std::snprintf(want, sizeof want, fmt.c_str(), c);
      _MONEYVAL_sprintf(got, fmt.c_str(), c);
    } else {
      std::snprintf(want, sizeof want, fmt.c_str(), number);
      _MONEYVAL_sprintf(got, fmt.c_str(), number);
    }
    ASSERT_STREQ(got, want) << fmt << " " << number;
  }
}

TEST_F(Printf, OwnRules) {
  char out[256];
  MONEYVAL big = mv(123456789), small = mv(-5);
  struct Row {
    std::string got;
    const char* want;
  };
  // Each call overwrites out, so the text is copied into a string before the next row is built.
  auto sp = [&](auto... args) {
    _MONEYVAL_sprintf(out, args...);
    return std::string(out);
  };
  // In the "%8v" row the last 8 of 12 characters are "4.567,89", and the mark then replaces the
  // first of them, so the field stays 8 wide. In the "%c%c" row 0x100 + 'k' prints as k because
  // only the low byte counts.
  const Row rows[] = {
      {sp("%.2d", 12345), "12"},   // precision cuts numbers
      {sp("%05d", -12), "00-12"},  // zero padding before the sign
      {sp("%x|%X", 255, 48879), "FF|BEEF"},
      {sp("%8v", &big), "^.567,89"},  // too wide: the last 8, marked
      {sp("%v", &big), "1.234.567,89"},
      {sp("%12v|%-8v|", &small, &small), "       -0,05|-0,05   |"},
      {sp("%ld %hd %lu", 7, 8, 9u), "7 8 9"},
      {sp("%-6s|", "ab"), "ab    |"},
      {sp("%.3s", "abcdef"), "abc"},
      {sp("%*d|%-*d|", 4, 7, 3, 8), "   7|8  |"},
      {sp("%.*s", 2, "xyz"), "xy"},
      {sp("100%% %q"), "100% q"},
      {sp("%5%"), "    %"},
      {sp("%d", INT32_MIN), "-2147483648"},
      {sp("%u %o", 4294967295u, 8), "4294967295 10"},
      {sp("%c%c", 'o', 0x100 + 'k'), "ok"},
      {sp("%s", static_cast<const char*>(nullptr)), ""},
      {sp("tail %"), "tail "},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want);
  // The count leaves out the NUL: six characters of padded field and the bar.
  EXPECT_EQ(_MONEYVAL_sprintf(out, "%-6s|", "ab"), 7);
}

// The word array and the variadic path give the same text, with text and
// value addresses above 4 GiB in their slots.
TEST_F(Printf, WordsAndVariadicAgree) {
  void* area = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  // This is what gives the test its meaning: with an address below 4 GiB, a formatter that kept
  // only 32 bits of a slot would still pass.
  ASSERT_GT(reinterpret_cast<uintptr_t>(area), uintptr_t{0xFFFFFFFF});
  char* text = static_cast<char*>(area);
  std::strcpy(text, "caixa 3");
  auto* value = reinterpret_cast<MONEYVAL*>(text + 64);
  *value = mv(-123456);
  const char* fmt = "[%-9s][%*d][%v][%04X][%c][%.3s][%6v]";
  // Eight slots serve seven conversions, since "%*d" takes the width 5 and then -42. The last
  // field keeps "234,56" of "-1.234,56" and marks its first character.
  const std::vector<intptr_t> slots = {
      reinterpret_cast<intptr_t>(text), 5, -42, reinterpret_cast<intptr_t>(value),
      // the high half of a number's slot is not read
      static_cast<intptr_t>(0x7777777700000ABCull), 'Z', reinterpret_cast<intptr_t>(text),
      reinterpret_cast<intptr_t>(value)};
  int n = 0;
  const std::string by_words = words(fmt, slots, &n);
  char by_va[256];
  const int m = _MONEYVAL_sprintf(by_va, fmt, text, 5, -42, value, 0xABC, 'Z', text, value);
  EXPECT_EQ(by_words, "[caixa 3  ][  -42][-1.234,56][0ABC][Z][cai][^34,56]");
  EXPECT_EQ(by_words, std::string(by_va));
  EXPECT_EQ(n, m);

  const intptr_t* p = slots.data();
  g_out.clear();
  // This entry takes the address of the slot pointer and moves it past what it used, here two
  // slots. Slot 1, a width in the format above, is now read as a plain number. The count is 7 + 1
  // + 1.
  EXPECT_EQ(MONEYVAL_p_format(collect, "%s %d", &p), 9);
  EXPECT_EQ(g_out, "caixa 3 5");
  EXPECT_EQ(p, slots.data() + 2);
  munmap(area, 4096);
}

TEST_F(Printf, RefusedOutput) {
  g_refuse_at = 2;
  int n = 0;
  words("abcdef", {}, &n);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(g_out, "ab");
  // The number 1 in width 5 starts with four blanks, so this refusal falls within the padding and
  // not on literal text.
  words("%5d", {1}, &n);
  EXPECT_EQ(n, -1);
  // The limit is global and would otherwise cut the output of later calls to words.
  g_refuse_at = -1;
  words("abc%d", {12}, &n);
  EXPECT_EQ(n, 5);
}

TEST_F(Printf, MoneyTextBounds) {
  // The format keeps only a pointer to this text, so the string must live until the last call
  // below.
  const std::string currency(250, 'C');
  fmt_.mostra_moeda = 1;
  fmt_.moeda = currency.c_str();
  MONEYVAL v = mv(100);
  std::vector<char> out(600, 'Z');
  // The full money text has 254 characters. It is cut to 199 and the bar makes 200.
  EXPECT_EQ(_MONEYVAL_sprintf(out.data(), "%v|", &v), 200);
  EXPECT_EQ(std::string(out.data()), currency.substr(0, 199) + "|");
  // The cut to 199 comes before the width rule, so the last ten characters are all C. Applied to
  // the full text, the width would have kept the digits at its end.
  EXPECT_EQ(_MONEYVAL_sprintf(out.data(), "%10v", &v), 10);
  EXPECT_EQ(std::string(out.data()), "^CCCCCCCCC");
}

// The two threads expect "um 10,01 1" and "dois 20,01 2". The texts differ in words, digits and
// length, so working storage shared between the calls could show up as a mismatch. Each thread
// writes only its own flag, which is read after the join.
TEST_F(Printf, ThreadsFormatAtOnce) {
  auto worker = [](int id, bool* ok) {
    MONEYVAL v = mv(id * 1000 + 1);
    char out[128];
    const std::string want = std::string(id == 1 ? "um" : "dois") + " " + std::to_string(id * 10) +
                             "," + "01" + " " + std::to_string(id);
    for (int i = 0; i < 20000; ++i) {
      _MONEYVAL_sprintf(out, "%s %v %d", id == 1 ? "um" : "dois", &v, id);
      if (want != out) {
        *ok = false;
        return;
      }
    }
    *ok = true;
  };
  bool ok1 = false, ok2 = false;
  std::thread a(worker, 1, &ok1), b(worker, 2, &ok2);
  a.join();
  b.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

// Input function over a string; stepping back past the end is allowed.
std::string g_in;
std::size_t g_pos = 0;
int g_calls = 0;
int VR_CDECL from_string(int op) {
  ++g_calls;
  // The position moves on even at the end, so a later step back undoes exactly one read. The
  // unsigned cast keeps a byte of 0xFF apart from the -1 that means the end.
  if (op == 0) {
    const int c = g_pos < g_in.size() ? static_cast<unsigned char>(g_in[g_pos]) : -1;
    ++g_pos;
    return c;
  }
  --g_pos;
  return g_pos < g_in.size() ? static_cast<unsigned char>(g_in[g_pos]) : -1;
}

// dests needs one pointer for each conversion that stores. g_pos is left where the reader stopped,
// so callers can check what was consumed.
int scan(const std::string& input, const char* fmt, std::vector<void*> dests) {
  g_in = input;
  g_pos = 0;
  return scanfmt(from_string, fmt, dests.data());
}

TEST_F(Printf, ReaderAgreesWithSscanf) {
  std::mt19937 rng(77);
  const char* letters[] = {"d", "o", "x", "s"};
  for (int i = 0; i < 2000; ++i) {
    const std::string letter = letters[rng() % 4];
    int width = rng() % 3 == 0 ? 0 : 1 + static_cast<int>(rng() % 9);
    const int32_t v = static_cast<int32_t>(rng() % 2000000) - 1000000;
    if (width == 1 && letter == "d" && v < 0) width = 2;  // a lone sign reads 0 here, fails in C
    std::string fmt = "%";
    if (width) fmt += std::to_string(width);
    fmt += letter;
    std::string input(rng() % 3, ' ');
    char digits[32];
    if (letter == "d") std::snprintf(digits, sizeof digits, "%d", v);
    else if (letter == "o")
      std::snprintf(digits, sizeof digits, "%o", static_cast<unsigned>(v & 0xFFFFF));
    else if (letter == "x")
      std::snprintf(digits, sizeof digits, rng() % 2 ? "0x%x" : "%X",
                    static_cast<unsigned>(v & 0xFFFFFF));
    else std::snprintf(digits, sizeof digits, "w%dq", v);
    input += digits;
    if (rng() % 2) input += ";rest";
    if (letter == "s") {
      char want[64] = {}, got[64] = {};
      const int a = std::sscanf(input.c_str(), fmt.c_str(), want);
      const int b = scan(input, fmt.c_str(), {got});
      if (input.find(' ', input.find_first_not_of(' ')) != std::string::npos) continue;
      ASSERT_EQ(b, a) << fmt << " [" << input << "]";
      ASSERT_STREQ(got, want) << fmt << " [" << input << "]";
    } else {
      // Both start at the same odd value, so a side that stores nothing while the other does is
      // noticed.
      int want = -7, got = -7;
      const int a = std::sscanf(input.c_str(), fmt.c_str(), &want);
      const int b = scan(input, fmt.c_str(), {&got});
      ASSERT_EQ(b, a) << fmt << " [" << input << "]";
      ASSERT_EQ(got, want) << fmt << " [" << input << "]";
      // The first character not taken is the next one to read.
      int used = 0;
      // "%n" gives the number of characters sscanf consumed and is not counted in its result.
      // g_pos still holds the position from scan, as sscanf does not touch it.
      std::string fmt_n = fmt + "%n";
      std::sscanf(input.c_str(), fmt_n.c_str(), &want, &used);
      ASSERT_EQ(g_pos, static_cast<std::size_t>(used)) << fmt << " [" << input << "]";
    }
  }
}

// The reader answers how many values it stored. It answers -1 when the input ends before the first
// conversion gets a character, and 0 when a character is there but does not fit.
TEST_F(Printf, ReaderRules) {
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(scan("  -17 0x1f", "%d %x", {&a, &b}), 2);
  EXPECT_EQ(a, -17);
  EXPECT_EQ(b, 31);
  EXPECT_EQ(scan("", "%d", {&a}), -1);
  EXPECT_EQ(scan("   ", "%d", {&a}), -1);
  EXPECT_EQ(scan("abc", "%d", {&a}), 0);
  EXPECT_EQ(g_pos, 0u);  // 'a' stepped back over
  a = 5;
  EXPECT_EQ(scan("- 4", "%d", {&a}), 1);  // a lone sign reads 0
  EXPECT_EQ(a, 0);
  EXPECT_EQ(scan("+", "%d", {&a}), 1);
  // A repeated prefix is skipped as a whole, so only FF is left as digits.
  EXPECT_EQ(scan("0X0xFF", "%x", {&a}), 1);
  EXPECT_EQ(a, 255);
  EXPECT_EQ(scan("777 12 ab", "%O %h %X", {&a, &b, &c}), 3);
  EXPECT_EQ(a, 0777);
  EXPECT_EQ(b, 12);
  EXPECT_EQ(c, 0xAB);
  // The starred conversion reads 34 but takes no destination and is not counted.
  EXPECT_EQ(scan("12 34 56", "%d %*d %d", {&a, &b}), 2);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 56);
  // The widths split the digits into 12 and 345 and leave 6 unread, hence position 5.
  EXPECT_EQ(scan("123456", "%2d%3ld", {&a, &b}), 2);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 345);
  EXPECT_EQ(g_pos, 5u);

  char ch = 0;
  EXPECT_EQ(scan(" x", "%c", {&ch}), 1);
  EXPECT_EQ(ch, ' ');  // no blanks skipped
  EXPECT_EQ(scan("", "%c", {&ch}), -1);

  char text[32];
  EXPECT_EQ(scan("  ab cd;e", "%s", {text}), 1);
  EXPECT_STREQ(text, "ab cd;e");  // blanks do not end it
  EXPECT_EQ(scan("abcdef", "%3s%s", {text, text + 8}), 2);
  EXPECT_STREQ(text, "abc");
  EXPECT_STREQ(text + 8, "def");

  MONEYVAL v = mv(1), w = mv(1);
  EXPECT_EQ(scan(" -1250x", "%v", {&v}), 1);
  EXPECT_EQ(units(v), -125000);  // digits only: the text -1250 through MONEYVAL_atov
  EXPECT_EQ(g_pos, 6u);
  EXPECT_EQ(scan("12.5", "%v%c", {&v, &ch}), 2);
  EXPECT_EQ(units(v), 1200);
  EXPECT_EQ(ch, '.');
  EXPECT_EQ(scan("123456", "%3v%v", {&v, &w}), 2);
  EXPECT_EQ(units(v), 12300);
  EXPECT_EQ(units(w), 45600);
  EXPECT_EQ(scan("x", "%v", {&v}), 0);
  EXPECT_EQ(scan("", "%v", {&v}), -1);

  EXPECT_EQ(scan("a=5", "a=%d", {&a}), 1);
  EXPECT_EQ(a, 5);
  // The literal that does not match is stepped back over, so the position returns to 0.
  EXPECT_EQ(scan("b=5", "a=%d", {&a}), 0);
  EXPECT_EQ(g_pos, 0u);
  EXPECT_EQ(scan("7%8", "%d%%%d", {&a, &b}), 2);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(scan("7#8", "%d%%%d", {&a, &b}), 1);
  EXPECT_EQ(scan("7 8", "%d %y%d", {&a, &b}), 2);  // an unknown letter is passed over
  EXPECT_EQ(scan("7   ", "%d %d", {&a, &b}), 1);
}

// Host functions that throw something that is no std::exception: the
// formatter answers -1, as for a refused character, and the reader 0.
struct HostAbort {};
int VR_CDECL output_that_throws(int) { throw HostAbort{}; }
int VR_CDECL input_that_throws(int) { throw HostAbort{}; }

TEST_F(Printf, HostFunctionsThatThrow) {
  const std::vector<intptr_t> args = {12};
  EXPECT_EQ(MONEYVAL_format(output_that_throws, "a%d", args.data()), -1);
  int v = 7;
  std::vector<void*> dests = {&v};
  // A throwing input answers 0, unlike the -1 of an empty one, and the destination keeps its 7.
  EXPECT_EQ(scanfmt(input_that_throws, "%d", dests.data()), 0);
  EXPECT_EQ(v, 7);
}

}  // namespace
