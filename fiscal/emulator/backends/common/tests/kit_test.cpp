// The back-end kit's pure pieces: the ESC/POS bytes, the EAN check digit,
// the settings reader, the model lookups, the queue's bounds, the SAT
// extract variants.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fpemu/kit.hpp"

namespace {

namespace kit = fpemu::kit;

// Bytes go through unsigned char so that values from 80 up print as two digits instead of
// sign-extending to FFFFFFxx.
std::string hex(const std::string& b) {
  std::string s;
  for (unsigned char c : b) {
    char h[4];
    std::snprintf(h, sizeof h, "%02X ", c);
    s += h;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// After the width, height and type come the data: with type 73 a length byte, then 7B 43 and
// digits packed in pairs, so 1234 becomes 0C 22 (12 and 34) and the length is 4. Types 4 and 5
// send plain characters closed by 00 instead.
TEST(Kit, EscposBarCodes) {
  EXPECT_EQ(hex(kit::escpos_barcode(73, 48, 3, "12345", false)),
            "1D 77 03 1D 68 30 1D 48 00 1D 66 01 1D 6B 49 05 7B 43 0C 22 32");
  EXPECT_EQ(hex(kit::escpos_barcode(73, 48, 3, "1234", false)),
            "1D 77 03 1D 68 30 1D 48 00 1D 66 01 1D 6B 49 04 7B 43 0C 22");
  // The last argument is true here, and the three digits go out as 0123, an even count.
  EXPECT_EQ(hex(kit::escpos_barcode(5, 1, 2, "123", true)),
            "1D 77 02 1D 68 01 1D 48 00 1D 66 01 1D 6B 05 30 31 32 33 00");
  EXPECT_EQ(hex(kit::escpos_barcode(4, 1, 2, "ABC", false)),
            "1D 77 02 1D 68 01 1D 48 00 1D 66 01 1D 6B 04 41 42 43 00");
}

TEST(Kit, EanCheckDigit) {
  // Weights 3 and 1 alternate from the last digit: the sum is 89, and 1 brings it to 90. The next
  // line has 86, so 4.
  EXPECT_EQ(kit::ean_check_digit("400638133393", 12), 1);  // 4006381333931
  EXPECT_EQ(kit::ean_check_digit("9638507", 7), 4);        // 96385074
  EXPECT_TRUE(kit::all_digits("0123456789", 10));
  EXPECT_FALSE(kit::all_digits("01a", 3));
  // Only the first two characters are looked at, so the letter is never reached.
  EXPECT_TRUE(kit::all_digits("01a", 2));
}

TEST(Kit, SatExtractVariants) {
  struct Case {
    int code;
    bool known;
    int a, b;
  };
  const Case cases[] = {{9909, false, -1, -1}, {9910, true, 0, 0}, {9911, true, 1, 0},
                        {9912, true, 0, 1},    {9913, true, 1, 1}, {9914, false, -1, -1}};
  for (const Case& c : cases) {
    // Starting from -1 shows that an unknown code leaves both outputs untouched.
    int a = -1, b = -1;
    EXPECT_EQ(kit::extract_variants(c.code, &a, &b), c.known) << c.code;
    EXPECT_EQ(a, c.a) << c.code;
    EXPECT_EQ(b, c.b) << c.code;
  }
}

TEST(Kit, SettingsReader) {
  int32_t flag = 0, exact = 0, number = 7;
  const kit::Setting table[] = {
      {"FLAG", kit::SettingKind::kFlag, &flag},
      {"N=", kit::SettingKind::kInteger, &number},
      {"MODE=X", kit::SettingKind::kExactText, &exact},
  };
  EXPECT_FALSE(kit::read_setting("FLAG", table));
  EXPECT_FALSE(kit::read_setting(nullptr, table));
  // True tells only that the FW_ prefix was there: FLAGX matches no row, and the flag stays 0.
  EXPECT_TRUE(kit::read_setting("FW_FLAGX", table));
  EXPECT_EQ(flag, 0);
  EXPECT_TRUE(kit::read_setting("fw_flag", table));
  EXPECT_EQ(flag, 1);
  EXPECT_TRUE(kit::read_setting("FW_N=42", table));
  EXPECT_EQ(number, 42);
  EXPECT_TRUE(kit::read_setting("FW_MODE=XY", table));
  EXPECT_EQ(exact, 0);
  EXPECT_TRUE(kit::read_setting("FW_mode=x", table));
  EXPECT_EQ(exact, 1);
}

TEST(Kit, ModelLookups) {
  const kit::ModelRow table[] = {{"_A", 1, 40, 0, 0, 0, 0}, {"_AB", 2, 56, 0, 0, 0, 0}};
  // "_A" is the start of "_AB", so this pair fails if a lookup settles for a prefix.
  EXPECT_EQ(kit::model_by_name(table, "_AB", 32)->code, 2);
  EXPECT_EQ(kit::model_by_name(table, "_A", 32)->code, 1);
  EXPECT_EQ(kit::model_by_name(table, "_ABC", 32), nullptr);
  // A limit of 3 cuts "_ABC" to "_AB" before comparing.
  EXPECT_EQ(kit::model_by_name(table, "_ABC", 3)->code, 2);
  EXPECT_EQ(kit::model_by_code(table, 2)->columns, 56);
  EXPECT_EQ(kit::model_by_code(table, 3), nullptr);
}

TEST(Kit, QueueNeverPassesItsCapacity) {
  kit::TextQueue q;
  const std::string line(2000, 'x');
  q.append("<o>", "   ", line.c_str(), 5000, ".");
  EXPECT_EQ(q.size(), kit::TextQueue::kCapacity);
  q.append("<o>", "   ", line.c_str(), 5000, ".");
  EXPECT_EQ(q.size(), kit::TextQueue::kCapacity);
  EXPECT_TRUE(q.would_overflow(0));
  q.drop();
  // An empty text is replaced by the last argument, the opening tag appears once, and text after a
  // newline is lost.
  q.append("<o>", "", "", 10, ".");
  q.append("<o>", "", "ab\ncd", 10, ".");
  EXPECT_EQ(q.text(), "<o>.\nab\n");
  EXPECT_EQ(q.outgoing("</c>"), "<o>.\nab</c>");
}

TEST(Kit, QueueOfAnotherSizeKeepsItsOwnLimit) {
  struct Case {
    std::size_t capacity;
    std::size_t margin;
  };
  for (const Case c : {Case{512, 2}, Case{1960, 2}}) {
    kit::TextQueue q(c.capacity, c.margin);
    EXPECT_EQ(q.capacity(), c.capacity);
    const std::string line(5000, 'x');
    q.append("", "", line.c_str(), 6000, "");
    EXPECT_EQ(q.size(), c.capacity);
    q.drop();
    const std::string part(c.capacity - 10, 'y');
    q.append("", "", part.c_str(), 6000, "");
    // size + n + margin reaching the capacity: size is capacity - 9.
    EXPECT_FALSE(q.would_overflow(9 - c.margin - 1));
    // With capacity 512 the size is 503: 6 more and the margin of 2 make 511, which fits, while 7
    // make 512, which does not.
    EXPECT_TRUE(q.would_overflow(9 - c.margin));
  }
}

TEST(Kit, GuardedBufferReadsItsLengthOnly) {
  kit::Guarded<4> b;
  // The write runs far past the 4 declared bytes, and text() must still stop at them.
  std::memset(b.data(), 'z', 100);
  EXPECT_EQ(b.text(3), "zzz");
  EXPECT_EQ(b.text(), "zzzz");
}

}  // namespace
