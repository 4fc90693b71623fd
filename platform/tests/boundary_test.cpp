// The boundary kit: the guard, the decimal readers and the prefix matcher.
#include "vorn/plat/boundary.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using namespace vorn::plat;

// Shares no base with std::exception, so a guard that caught only that family would let it escape.
struct NotAnException {
  int code;
};

TEST(Guard, AnswersTheFallbackForAnythingThrown) {
  EXPECT_EQ(guarded(7, [] { return 3; }), 3);
  EXPECT_EQ(guarded(7, []() -> int { throw std::bad_alloc(); }), 7);
  EXPECT_EQ(guarded(7, []() -> int { throw std::runtime_error("x"); }), 7);
  EXPECT_EQ(guarded(7, []() -> int { throw NotAnException{1}; }), 7);
  EXPECT_EQ(guarded(7, []() -> int { throw 42; }), 7);
  // The type is spelled out because a bare nullptr deduces as std::nullptr_t instead of const
  // char*.
  const char* none =
      guarded<const char*>(nullptr, []() -> const char* { throw NotAnException{2}; });
  EXPECT_EQ(none, nullptr);
  // The flag tells a body that ran and threw from one that was skipped; both would answer false.
  bool ran = false;
  EXPECT_FALSE(guarded_void([&] {
    ran = true;
    throw NotAnException{3};
  }));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(guarded_void([] {}));
}

// A cancelled thread unwinds through both guards (a swallowed cancellation
// would abort the whole process) and ends as cancelled.
TEST(Guard, LetsAThreadCancellationThrough) {
  struct Run {
    static void* body(void* arg) {
      // Records how far the thread got: 0 not yet inside, 1 in the inner body, 2 or 3 once the
      // inner guard returned, 4 once the outer one did.
      auto* stages = static_cast<std::atomic<int>*>(arg);
      guarded_void([&] {
        const int r = guarded(-1, [&] {
          stages->store(1);
          for (;;) {
            pthread_testcancel();
            usleep(1000);
          }
          // Never reached, but it gives the lambda its int result; without it the lambda would
          // return void and not fit the fallback -1.
          return 0;
        });
        stages->store(r == -1 ? 2 : 3);  // never reached
      });
      stages->store(4);  // never reached
      return nullptr;
    }
  };
  std::atomic<int> stages{0};
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, &Run::body, &stages), 0);
  while (stages.load() == 0) usleep(1000);
  // Sent only after stage 1 was seen, so the cancellation is sure to arrive inside both guards.
  ASSERT_EQ(pthread_cancel(t), 0);
  void* result = nullptr;
  ASSERT_EQ(pthread_join(t, &result), 0);
  // A body that returned normally would give nullptr here, and a guard that stopped the unwinding
  // would have moved the stage past 1.
  EXPECT_EQ(result, PTHREAD_CANCELED);
  EXPECT_EQ(stages.load(), 1);
}

struct DecimalCase {
  const char* text;
  int32_t lenient;  // strtol32
  bool strict_ok;   // parse_i32 over the whole 32-bit range
  int32_t strict;
};

// The Windows 32-bit strtol and the whole-text reader side by side.
TEST(Decimal, WindowsRuleAndStrictForm) {
  // Leading blanks pass in both readers, trailing ones only in the lenient one. Out of range, the
  // lenient reader stops at the nearest limit: 4294967297 is 2^32 + 1 and would come out as 1 if
  // merely cut to 32 bits.
  const DecimalCase cases[] = {
      {"", 0, false, 0},
      {"+", 0, false, 0},
      {"-", 0, false, 0},
      {"-0", 0, true, 0},
      {" 12", 12, true, 12},
      {"\t+12", 12, true, 12},
      {"2147483647", INT32_MAX, true, INT32_MAX},
      {"-2147483648", INT32_MIN, true, INT32_MIN},
      {"2147483648", INT32_MAX, false, 0},
      {"-2147483649", INT32_MIN, false, 0},
      {"4294967297", INT32_MAX, false, 0},
      {"99999999999999999999", INT32_MAX, false, 0},
      {"-99999999999999999999", INT32_MIN, false, 0},
      {"12abc", 12, false, 0},
      {"12 ", 12, false, 0},
      {"abc", 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(strtol32(c.text), c.lenient);
    // No row yields -77, so finding it afterwards shows that a refused text leaves the output
    // alone.
    int32_t v = -77;
    EXPECT_EQ(parse_i32(c.text, INT32_MIN, INT32_MAX, &v), c.strict_ok);
    EXPECT_EQ(v, c.strict_ok ? c.strict : -77);
  }
  EXPECT_EQ(strtol32(nullptr), 0);
  // The output pointer is null too, so the refusal must come before anything is stored.
  EXPECT_FALSE(parse_i32(nullptr, 0, 1, nullptr));
}

TEST(Decimal, RangeAndEnd) {
  int32_t v = 0;
  EXPECT_TRUE(parse_i32("255", 0, 255, &v));
  EXPECT_EQ(v, 255);
  EXPECT_FALSE(parse_i32("256", 0, 255, &v));
  EXPECT_FALSE(parse_i32("-1", 0, 255, &v));
  int64_t w = 0;
  // 4294967295 does not fit in int32_t, hence the 64-bit reader with a 32-bit unsigned limit.
  EXPECT_TRUE(parse_i64("4294967295", 0, UINT32_MAX, &w));
  EXPECT_EQ(w, int64_t{UINT32_MAX});
  EXPECT_TRUE(parse_i64("-9223372036854775808", INT64_MIN, INT64_MAX, &w));
  EXPECT_EQ(w, INT64_MIN);
  EXPECT_FALSE(parse_i64("9223372036854775808", INT64_MIN, INT64_MAX, &w));

  const char* text = "  -37rest";
  const char* end = nullptr;
  // The end pointer lands on the first character not used. With no digits at all, as in "x", it
  // goes back to the start of the text.
  EXPECT_EQ(strtol32(text, &end), -37);
  EXPECT_STREQ(end, "rest");
  EXPECT_EQ(strtol32("x", &end), 0);
  EXPECT_STREQ(end, "x");
  EXPECT_EQ(strtol32("0x1F", nullptr, 16), 31);
  // Nine F digits need 36 bits, so the value is held at the maximum instead of wrapping to -1.
  EXPECT_EQ(strtol32("FFFFFFFFF", nullptr, 16), INT32_MAX);
}

// Whole texts in other bases: what a status byte, a /proc field or a C
// literal ("0x1F", "017") reads as, and the same refusals as in decimal.
TEST(Decimal, OtherBasesWholeText) {
  struct BaseCase {
    const char* text;
    int base;
    bool ok;
    int64_t value;
  };
  // Base 0 takes the base from the text: 0x means 16 and a leading 0 means 8, so "018" fails at
  // the 8. "zz" is 35 * 36 + 35 = 1295. A magnitude of 2^63 fits only with a minus sign, and bases
  // 1 and 37 lie outside 2 to 36.
  const BaseCase cases[] = {
      {"1F", 16, true, 31},
      {"0x1f", 16, true, 31},
      {"-0X10", 16, true, -16},
      {"0x", 16, false, 0},
      {"0x1F ", 16, false, 0},
      {"1G", 16, false, 0},
      {"FFFFFFFF", 16, true, 4294967295},
      {"7FFFFFFFFFFFFFFF", 16, true, INT64_MAX},
      {"-8000000000000000", 16, true, INT64_MIN},
      {"8000000000000000", 16, false, 0},
      {"10000000000000000", 16, false, 0},
      {"0x10", 0, true, 16},
      {"017", 0, true, 15},
      {"018", 0, false, 0},
      {"0", 0, true, 0},
      {" -12", 0, true, -12},
      {"0x", 0, false, 0},
      {"101", 2, true, 5},
      {"102", 2, false, 0},
      {"zz", 36, true, 1295},
      {"12", 1, false, 0},
      {"12", 37, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\" base " + std::to_string(c.base));
    int64_t v = -77;
    EXPECT_EQ(parse_i64(c.text, INT64_MIN, INT64_MAX, &v, c.base), c.ok);
    EXPECT_EQ(v, c.ok ? c.value : -77);
  }
  int32_t port = 0;
  EXPECT_TRUE(parse_i32("1F90", 0, 65535, &port, 16));
  EXPECT_EQ(port, 8080);
  // Hexadecimal 10000 is 65536, one above the limit.
  EXPECT_FALSE(parse_i32("10000", 0, 65535, &port, 16));
}

TEST(Prefix, AsciiFoldingOnly) {
  EXPECT_STREQ(after_prefix_nocase("port_com3=5", "PORT_COM"), "3=5");
  EXPECT_STREQ(after_prefix_nocase("PV.IDLE=3", "pv."), "IDLE=3");
  EXPECT_EQ(after_prefix_nocase("POR", "PORT"), nullptr);
  EXPECT_EQ(after_prefix_nocase(nullptr, "A"), nullptr);
  // An empty prefix matches and gives back the whole text.
  EXPECT_STREQ(after_prefix_nocase("abc", ""), "abc");
  // Latin-1 letters are not folded: \xE7 is not \xC7.
  EXPECT_EQ(after_prefix_nocase("\xe7\x41", "\xc7\x41"), nullptr);
  EXPECT_TRUE(starts_with_nocase("Serialport_Flags=1", "SERIALPORT_FLAGS="));
  EXPECT_TRUE(equals_nocase("abc", "ABC"));
  EXPECT_FALSE(equals_nocase("abcd", "ABC"));
}

}  // namespace
