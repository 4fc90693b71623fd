// Every op of the conversion table, written and read one field at a time.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "recxml_support.hpp"
#include "vorn/fieldtypes.h"
#include "vorn/moneyval2.h"

using namespace recxml_test;

namespace {

// Drives the field conversions one at a time in both directions, mostly from tables of cases. A
// case gives a kind, a size and an argument; record_with lays the field's bytes into a 64-byte
// record, write_one returns the element made from it, and read_one puts an element's text into it.
// Comparing the whole record after a read shows stray writes beside the field as well as wrong
// values in it. Small byte builders make the inputs and expected bytes, partly with the field type
// library itself. Later tests turn to record bounds, counted texts, output flags and the search of
// sorted tables.
constexpr int kAt = 8;  // field offset inside the test record
using Bytes = std::vector<uint8_t>;

// A 64-byte record: the field's bytes at kAt, 0xAA around them.
std::array<uint8_t, 64> record_with(const Bytes& field) {
  // The fill is non-zero so that a clear or copy running over the field's edge shows up. A field
  // may take up to 56 bytes here, 64 less kAt.
  std::array<uint8_t, 64> r;
  r.fill(0xAA);
  std::memcpy(r.data() + kAt, field.data(), field.size());
  return r;
}

// Lowest byte first. Negative values are passed as two's complement, such as 0xFF9C in two bytes
// for -100. n must not exceed 8, since the shift by 8 * i would then pass the width of v.
Bytes le(uint64_t v, int n) {
  Bytes b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

// Short text is zero-filled, and longer text is cut without a terminator: abcdef with n = 4 gives
// abcd, so a conversion with size 3 has to stop by itself.
Bytes text_bytes(const char* s, size_t n) {
  Bytes b(n, 0);
  std::memcpy(b.data(), s, std::min(n, std::strlen(s)));
  return b;
}

// arg changes its meaning with op: the number of decimals for kind 0, a mask for 4 and 5, a bit
// count for 7, width and shift for 8, a digit count for 10.
struct WriteCase {
  const char* what;
  int op, size;
  uint32_t arg;
  Bytes field;
  uint32_t flags;
  const char* text;  // null: no element
  const char* type;  // with flag 0x10; null: no attribute
};

// The conversion needs the full 18-byte buffer even for a short field. Cutting to n afterwards
// keeps the low bytes, which hold the value as long as it fits.
Bytes quantity(const char* digits, int n) {
  Bytes q(18);
  BINQ18_atob(q.data(), digits);
  q.resize(static_cast<size_t>(n));
  return q;
}

Bytes datac(int d, int m, int y) {
  Bytes b(3);
  DATAC_fmt_monta(reinterpret_cast<DATAC*>(b.data()), 1, d, m, y);
  return b;
}

Bytes codalf17(const char* t) {
  Bytes b(13);
  CODALF17_opc_atob(b.data(), t, 6);
  return b;
}

Bytes bstr21(const char* t) {
  Bytes b(10);
  BSTR21_atob(b.data(), t);
  return b;
}

// Six bits per character, rounded up to whole bytes: 6 characters take (36 + 7) / 8 = 5 bytes.
// Text shorter than n comes back padded with blanks.
Bytes packed(const char* t, int n) {
  Bytes b(static_cast<size_t>((6 * n + 7) / 8));
  Valfapack(b.data(), t, n);
  return b;
}

// Flag 0x02 drops zeros, and the time kinds judge the part they print: kind 29 omits 00:00
// although the seconds are 30, and kind 30 omits 09:05:00. Date parts that the field lacks are
// written as zeros, so 3112 gives 00001231 and 1224 gives 20241200.
TEST(RecxmlOps, WriteTable) {
  // Kind 5 masks: 0x1234 & 0x0FF0 = 0x0230 = 560. Kind 7 prints bits from the lowest up, so 0x05
  // in five bits is 1-1--; arg can name another character for clear bits from bit 16 on, and if
  // that is 1, set bits print as X. Kind 8 takes the width from the low byte of arg and the shift
  // from the next: 0x0AB0 shifted by 4 and cut to 4 bits is 0xB = 11. Kind 10 pads with zeros to
  // arg digits or keeps the last ones, so 12345678 becomes 345678.
  const std::vector<WriteCase> cases = {
      {"op0 2 decimals", 0, 4, 2, le(1250, 4), 0, "12.50", nullptr},
      {"op0 zero kept", 0, 4, 0, le(0, 4), 0, "0", nullptr},
      {"op0 zero omitted", 0, 4, 0, le(0, 4), 0x02, nullptr, nullptr},
      {"op0 T 3", 0, 2, 1, le(5, 2), 0x10, "0.5", "3"},
      {"op0 T 0 left out", 0, 2, 0, le(5, 2), 0x30, "5", nullptr},
      {"op0 T 0 written", 0, 2, 0, le(5, 2), 0x10, "5", "0"},
      {"op0 one byte", 0, 1, 0, le(255, 1), 0, "255", nullptr},
      {"op0 8 bytes 2^64-1", 0, 8, 0, le(~0ull, 8), 0, "18446744073709551615", nullptr},
      {"op0 8 bytes 10^19", 0, 8, 0, le(10000000000000000000ull, 8), 0, "10000000000000000000",
       nullptr},
      {"op0 18 bytes 42 digits", 0, 18, 0, quantity("999999999999999999999999999999999999999999", 18),
       0, "999999999999999999999999999999999999999999", nullptr},
      {"op0 18 bytes 42 digits 40 decimals", 0, 18, 40,
       quantity("999999999999999999999999999999999999999999", 18), 0,
       "99.9999999999999999999999999999999999999999", nullptr},
      {"op0 9 bytes", 0, 9, 0, quantity("123456789012345678901", 9), 0, "123456789012345678901",
       nullptr},
      {"op0 size 19 none", 0, 19, 0, Bytes(19, 0), 0, nullptr, nullptr},
      {"op1 text", 1, 5, 0, text_bytes("abc", 6), 0x10, "abc", "2"},
      {"op1 full", 1, 3, 0, text_bytes("abcdef", 4), 0, "abc", nullptr},
      {"op1 empty none", 1, 3, 0, text_bytes("", 4), 0, nullptr, nullptr},
      {"op1 empty kept", 1, 3, 0, text_bytes("", 4), 0x04, "", nullptr},
      {"op1 blanks kept", 1, 3, 0, text_bytes("  ", 4), 0, "  ", nullptr},
      {"op1 blanks none", 1, 3, 0, text_bytes("  ", 4), 0x08, nullptr, nullptr},
      {"op1 Latin-1", 1, 4, 0, text_bytes("p\xe3o", 5), 0, "p\xc3\xa3o", nullptr},
      {"op2 no NUL", 2, 4, 0, text_bytes("abcd", 4), 0, "abcd", nullptr},
      {"op3 packed", 3, 6, 0, packed("AB12", 6), 0x10, "AB12  ", "2"},
      {"op4 all set", 4, 2, 0x0101, le(0x0101, 2), 0x12, "1", "0"},
      {"op4 one clear", 4, 2, 0x0101, le(0x0100, 2), 0x02, "0", nullptr},
      {"op4 mask beyond size", 4, 1, 0x0101, le(0x01, 1), 0, "1", nullptr},
      {"op5 masked", 5, 2, 0x0FF0, le(0x1234, 2), 0, "560", nullptr},
      {"op6 integer", 6, 6, 0, le(123, 6), 0x10, "123", "0"},
      {"op6 decimals", 6, 6, 1, le(12345, 6), 0x10, "123.45", "3"},
      {"op6 negative", 6, 6, 1, le(0xFFFFFFFFFFCEull, 6), 0, "-0.50", nullptr},
      {"op6 zero omitted", 6, 6, 1, le(0, 6), 0x02, nullptr, nullptr},
      {"op7 five bits", 7, 1, 5, le(0x05, 1), 0x10, "1-1--", "2"},
      {"op7 clear char 1", 7, 1, 3 | ('1' << 16), le(0x05, 1), 0, "X1X", nullptr},
      {"op7 count beyond field", 7, 1, 12, le(0xFF, 1), 0, "11111111", nullptr},
      {"op8 field", 8, 2, 4 | (4 << 8), le(0x0AB0, 2), 0, "11", nullptr},
      {"op8 shift past field", 8, 2, 8 | (40 << 8), le(0xFFFF, 2), 0, "0", nullptr},
      {"op9 negative", 9, 4, 0, le(0xFFFFFFFB, 4), 0, "-5", nullptr},
      {"op9 decimals", 9, 2, 2, le(0xFF9C, 2), 0x10, "-1.00", "3"},
      {"op9 lowest 8 bytes", 9, 8, 0, le(0x8000000000000000ull, 8), 0, "-9223372036854775808",
       nullptr},
      {"op9 29 decimals", 9, 8, 29, le(5, 8), 0, "0.00000000000000000000000000005", nullptr},
      {"op9 zero omitted", 9, 4, 0, le(0, 4), 0x02, nullptr, nullptr},
      {"op10 padded", 10, 4, 6, le(42, 4), 0x10, "000042", "0"},
      {"op10 cut", 10, 4, 6, le(12345678, 4), 0, "345678", nullptr},
      {"op10 T 2", 10, 4, 10, le(42, 4), 0x10, "0000000042", "2"},
      {"op10 wide", 10, 18, 45, quantity("1", 18), 0, "000000000000000000000000000000000000000000001",
       nullptr},
      {"op11 letter", 11, 1, 5, le(2, 1), 0x10, "C", "2"},
      {"op13 digit", 13, 1, 6, le(27, 1), 0, "1", nullptr},
      {"op15 four decimals", 15, 6, 1, le(123456, 6), 0x10, "12.3456", "3"},
      {"op15 integer", 15, 6, 0, le(7, 6), 0, "7", nullptr},
      {"op16 none", 16, 4, 0, le(1, 4), 0, nullptr, nullptr},
      {"op19 none", 19, 4, 0, le(1, 4), 0, nullptr, nullptr},
      {"op50 none", 50, 4, 0, le(1, 4), 0, nullptr, nullptr},
      {"op-1 none", -1, 4, 0, le(1, 4), 0, nullptr, nullptr},
      {"op20 DDMM", 20, 2, 0, le(3112, 2), 0, "00001231", nullptr},
      {"op21 DDMMYY", 21, 4, 0, le(311224, 4), 0, "20241231", nullptr},
      {"op22 DDMMYYYY", 22, 4, 0, le(31121999, 4), 0, "19991231", nullptr},
      {"op23 MMYY", 23, 2, 0, le(1224, 2), 0, "20241200", nullptr},
      {"op24 MMYYYY", 24, 4, 0, le(121999, 4), 0, "19991200", nullptr},
      {"op25 HHMM", 25, 2, 0, le(2359, 2), 0, "235900", nullptr},
      {"op25 zero omitted", 25, 2, 0, le(0, 2), 0x02, nullptr, nullptr},
      {"op26 time", 26, 3, 0, Bytes{23, 59, 58}, 0, "235958", nullptr},
      {"op26 midnight omitted", 26, 3, 0, Bytes{0, 0, 0}, 0x02, nullptr, nullptr},
      {"op26 seconds only kept", 26, 3, 0, Bytes{0, 0, 1}, 0x02, "000001", nullptr},
      {"op27 dashes", 27, 4, 0, le(311224, 4), 0x10, "31-12-2024", "1"},
      {"op28 dashes", 28, 4, 0, le(1021999, 4), 0, "01-02-1999", nullptr},
      {"op29 hour minute", 29, 3, 0, Bytes{9, 5, 30}, 0, "0905", nullptr},
      {"op29 omitted", 29, 3, 0, Bytes{0, 0, 30}, 0x02, nullptr, nullptr},
      {"op30 seconds", 30, 3, 0, Bytes{9, 5, 7}, 0, "07", nullptr},
      {"op30 omitted", 30, 3, 0, Bytes{9, 5, 0}, 0x02, nullptr, nullptr},
      {"op32 BSTR38", 32, 17, 0, [] {
         // A first byte of 3 and a second of 7 come out as 007, so leading zeros are not lost.
         Bytes b(17, 0);
         b[0] = 3;
         b[1] = 7;
         return b;
       }(), 0, "007", nullptr},
      {"op39 BSTR21", 39, 10, 0, bstr21("0012"), 0x10, "0012", "2"},
      {"op39 empty none", 39, 10, 0, bstr21(""), 0, nullptr, nullptr},
      {"op40 date", 40, 3, 0, datac(31, 12, 2024), 0, "20241231", nullptr},
      {"op40 zero omitted", 40, 3, 0, Bytes{0, 0, 0x80}, 0x02, nullptr, nullptr},
      {"op41 date", 41, 3, 0, datac(5, 1, 2001), 0x10, "05-01-2001", "1"},
      {"op42 CODALF17", 42, 13, 0, codalf17("ABC-12"), 0x10, "ABC-12", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto rec = record_with(c.field);
    const Written w = write_one(instr(c.op, kAt, c.size, c.arg), rec.data(), sizeof rec, c.flags);
    // An ASSERT, because without the expected element there is no text or type to compare; a
    // mismatch here ends the whole test.
    ASSERT_EQ(w.present, c.text != nullptr) << w.text;
    if (c.text) {
      EXPECT_EQ(w.text, c.text);
    }
    if (c.type) {
      ASSERT_TRUE(w.type.has_value());
      EXPECT_EQ(*w.type, c.type);
    } else {
      // This also covers flag 0x20, which leaves out a T of 0.
      EXPECT_FALSE(w.type.has_value());
    }
  }
}

// before is mostly chosen so that a field left alone, cleared or set ends up with different bytes.
struct ReadCase {
  const char* what;
  int op, size;
  uint32_t arg;
  const char* text;  // UTF-8, XML-escaped
  Bytes before, after;
};

// A number that does not fit ends in one of two ways. Kind 0 clears the field, so 256 in one byte
// gives 0, while -129 for a one-byte kind 9 leaves the old 0x11. For 9 bytes, kind 0 stops short
// of what the bits could hold: 2x10^21 would fit in 72 bits but is cleared.
TEST(RecxmlOps, ReadTable) {
  // The mask kinds keep the bits outside their mask: kind 8 with width 4 and shift 4 turns 0xFFFF
  // into 0xFFBF for 11. A short text for kind 7 clears the positions it does not reach, so 11 over
  // 16 bits gives 0x0003. A time group that is not a number becomes 0 while its neighbours load. A
  // lone euro sign has no Latin-1 form and leaves the text field as it was.
  const std::vector<ReadCase> cases = {
      {"op0 decimals", 0, 4, 2, "12.5", le(0xFFFFFFFF, 4), le(1250, 4)},
      {"op0 too big clears", 0, 4, 0, "5000000000", le(7, 4), le(0, 4)},
      {"op0 one byte 255", 0, 1, 0, "255", le(0, 1), le(255, 1)},
      {"op0 one byte 256 clears", 0, 1, 0, "256", le(9, 1), le(0, 1)},
      {"op0 8 bytes 20 digits", 0, 8, 0, "18446744073709551615", le(0, 8), le(~0ull, 8)},
      {"op0 8 bytes 2^64 clears", 0, 8, 0, "18446744073709551616", le(1, 8), le(0, 8)},
      {"op0 9 bytes max", 0, 9, 0, "999999999999999999999", Bytes(9, 0),
       quantity("999999999999999999999", 9)},
      {"op0 9 bytes 2x10^21 clears", 0, 9, 0, "2000000000000000000000", Bytes(9, 1), Bytes(9, 0)},
      {"op0 18 bytes", 0, 18, 0, "123456789012345678901234567890", Bytes(18, 0),
       quantity("123456789012345678901234567890", 18)},
      {"op1 cut and NUL", 1, 3, 0, "abcdef", Bytes(4, 0xEE), text_bytes("abc", 4)},
      {"op1 short zero-filled", 1, 3, 0, "a", Bytes(4, 0xEE), text_bytes("a", 4)},
      {"op1 Latin-1", 1, 3, 0, "p\xc3\xa3o", Bytes(4, 0xEE), text_bytes("p\xe3o", 4)},
      {"op1 euro dropped", 1, 3, 0, "\xe2\x82\xac", Bytes(4, 0xEE), Bytes(4, 0xEE)},
      {"op1 entity", 1, 5, 0, "a&amp;b", Bytes(6, 0xEE), text_bytes("a&b", 6)},
      {"op2 exact", 2, 3, 0, "abcdef", Bytes(3, 0xEE), text_bytes("abc", 3)},
      {"op3 packed", 3, 6, 0, "ab12", Bytes(5, 0xEE), packed("AB12", 6)},
      {"op4 sets mask", 4, 2, 0x0101, "7", le(0x0010, 2), le(0x0111, 2)},
      {"op4 clears mask", 4, 2, 0x0101, "0", le(0xFFFF, 2), le(0xFEFE, 2)},
      {"op4 too big fails", 4, 2, 0x0101, "4294967296", le(0, 2), le(0, 2)},
      {"op5 masked add", 5, 2, 0x00F0, "0x", le(0xFFFF, 2), le(0xFF0F, 2)},
      {"op5 masked value", 5, 2, 0x00F0, "255", le(0x0000, 2), le(0x00F0, 2)},
      {"op6 integer", 6, 6, 0, "123", Bytes(6, 0), le(123, 6)},
      {"op6 decimals", 6, 6, 1, "-0.50", Bytes(6, 0), le(0xFFFFFFFFFFCEull, 6)},
      {"op7 bits", 7, 1, 5, "X-1--", le(0xF0, 1), le(0x05, 1)},
      {"op7 clear char", 7, 1, 3 | ('0' << 16), "101", le(0, 1), le(0x05, 1)},
      {"op7 short text", 7, 2, 16, "11", le(0xFFFF, 2), le(0x03, 2)},
      {"op8 field", 8, 2, 4 | (4 << 8), "11", le(0xFFFF, 2), le(0xFFBF, 2)},
      {"op8 wide shift", 8, 4, 31 | (8 << 8), "4294967295", le(0, 4), le(0xFFFFFF00, 4)},
      {"op9 negative 4 bytes", 9, 4, 0, "-5", le(0, 4), le(0xFFFFFFFB, 4)},
      {"op9 negative 1 byte lowest", 9, 1, 0, "-128", le(0, 1), le(0x80, 1)},
      {"op9 negative 1 byte too low", 9, 1, 0, "-129", le(0x11, 1), le(0x11, 1)},
      {"op9 negative decimals", 9, 2, 2, "-1", le(0, 2), le(0xFF9C, 2)},
      {"op9 positive", 9, 2, 0, "300", le(0, 2), le(300, 2)},
      {"op9 size 9 fails", 9, 9, 0, "1", Bytes(9, 3), Bytes(9, 3)},
      {"op10 digits", 10, 4, 6, "000042", le(0, 4), le(42, 4)},
      {"op11 letter", 11, 1, 5, "C", le(0xE0, 1), le(0xE2, 1)},
      {"op14 digit", 14, 1, 6, "0", le(0, 1), le(27, 1)},
      {"op15 decimals", 15, 6, 1, "12.3456", Bytes(6, 0), le(123456, 6)},
      {"op15 integer", 15, 6, 0, "7", Bytes(6, 0), le(7, 6)},
      {"op16 fails", 16, 2, 0, "1", le(9, 2), le(9, 2)},
      {"op20 DDMM", 20, 2, 0, "20241231", le(0, 2), le(3112, 2)},
      {"op20 short fails", 20, 2, 0, "2024123", le(5, 2), le(5, 2)},
      {"op21 DDMMYY", 21, 4, 0, "20241231", le(0, 4), le(311224, 4)},
      {"op22 DDMMYYYY", 22, 4, 0, "19991231", le(0, 4), le(31121999, 4)},
      {"op22 does not fit", 22, 2, 0, "19991231", le(5, 2), le(0, 2)},
      {"op23 MMYY", 23, 2, 0, "20241231", le(0, 2), le(1224, 2)},
      {"op24 MMYYYY", 24, 4, 0, "19991231", le(0, 4), le(121999, 4)},
      {"op25 HHMM", 25, 2, 0, "235958", le(0, 2), le(2359, 2)},
      {"op26 time", 26, 3, 0, "235958", Bytes(3, 0), Bytes{23, 59, 58}},
      {"op26 group not a number", 26, 3, 0, "23xx58", Bytes(3, 9), Bytes{23, 0, 58}},
      {"op27 dashes", 27, 4, 0, "31-12-2024", le(0, 4), le(311224, 4)},
      {"op28 any separators", 28, 4, 0, "01/02/1999", le(0, 4), le(1021999, 4)},
      {"op28 short fails", 28, 4, 0, "01/02/199", le(3, 4), le(3, 4)},
      {"op29 time", 29, 3, 0, "090530", Bytes(3, 0), Bytes{9, 5, 30}},
      {"op30 fails", 30, 3, 0, "07", Bytes(3, 1), Bytes(3, 1)},
      {"op32 BSTR38", 32, 17, 0, "007", Bytes(17, 0xEE), [] {
         // The expected bytes cover all 17, so the old 0xEE behind the digits must be overwritten
         // too.
         Bytes b(17);
         BSTR38_atob(b.data(), "007");
         return b;
       }()},
      {"op40 date", 40, 3, 0, "20241231", Bytes(3, 0), datac(31, 12, 2024)},
      {"op41 date", 41, 3, 0, "05.01.2001", Bytes(3, 0), datac(5, 1, 2001)},
      {"op42 code", 42, 13, 0, "abc-12", Bytes(13, 0xEE), codalf17("ABC-12")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto rec = record_with(c.before);
    read_one(instr(c.op, kAt, c.size, c.arg), c.text, rec.data(), sizeof rec);
    const auto want = record_with(c.after);
    EXPECT_EQ(Bytes(rec.begin(), rec.end()), Bytes(want.begin(), want.end()));
  }
}

// Write then read gives the same bytes back for every kind that has both.
TEST(RecxmlOps, RoundTrips) {
  struct Rt {
    int op, size;
    uint32_t arg;
    Bytes field;
  };
  // Several rows sit at an edge: 10^19 is above the signed 64-bit range, 0x8000000000000000 is the
  // lowest signed value, and 10100 is a DDMMYY number without its leading zero. For kind 7 the
  // last byte is 0x0F because 20 bits end in its lower half; set bits above that would not come
  // back.
  const std::vector<Rt> rows = {
      {0, 8, 0, le(10000000000000000000ull, 8)},
      {0, 8, 3, le(~0ull, 8)},
      {0, 17, 0, quantity("1234567890123456789012345678901234567890", 17)},
      {9, 4, 0, le(0xFFFFFFFB, 4)},
      {9, 8, 2, le(0x8000000000000000ull, 8)},
      {6, 6, 1, le(0xFFFFFFFFFFCEull, 6)},
      {15, 6, 1, le(0x7FFFFFFFFFFFull, 6)},
      {7, 3, 20, Bytes{0x5A, 0xC3, 0x0F}},
      {21, 4, 0, le(311224, 4)},
      {27, 4, 0, le(10100, 4)},
      {41, 3, 0, datac(29, 2, 2024)},
      {1, 5, 0, text_bytes("\xe9t\xe9", 6)},
      {44, 24, 0,
       [] {
         Bytes b(24);
         CODALF32_opc_atob(b.data(), "LONG CODE 123", 6);
         return b;
       }()},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.op);
    auto rec = record_with(r.field);
    const Written w = write_one(instr(r.op, kAt, r.size, r.arg), rec.data(), sizeof rec);
    ASSERT_TRUE(w.present);
    // The field starts as zeros, so bytes that the read fails to restore show up as differences.
    auto back = record_with(Bytes(r.field.size(), 0));
    // Escape what the XML text needs; the helper takes element content.
    std::string esc;
    for (char ch : w.text)
      esc += ch == '&' ? std::string("&amp;") : ch == '<' ? "&lt;" : std::string(1, ch);
    read_one(instr(r.op, kAt, r.size, r.arg), esc, back.data(), sizeof back);
    EXPECT_EQ(Bytes(back.begin(), back.end()), Bytes(rec.begin(), rec.end())) << w.text;
  }
}

// Fields outside the record, or reaching past it, are never touched.
TEST(RecxmlOps, FieldBounds) {
  struct B {
    int op, offset, size;
  };
  // The rows start before the 64-byte record, at its end, or run past it. What counts is the space
  // a kind takes, not the size alone: kind 1 at 60 with size 4 needs a fifth byte for the
  // terminator, kind 3 packs 6 characters into 5 bytes and ends at 65, and kinds 32 and 42 take 17
  // and 13 bytes although the size says 1.
  const std::vector<B> rows = {{0, 64, 1}, {0, 61, 4},  {0, -1, 1},  {1, 60, 4},  {3, 60, 6},
                               {6, 59, 6}, {31, 57, 8}, {32, 50, 1}, {42, 52, 1}, {26, 62, 3}};
  for (const auto& b : rows) {
    // Puts both numbers into the trace label: kind 3 at offset 60 shows as 3060.
    SCOPED_TRACE(b.op * 1000 + b.offset);
    std::array<uint8_t, 64> rec;
    // 0x31 in the bytes gives neither a zero nor an empty text, so an absent element is due to the
    // bounds.
    rec.fill(0x31);
    const auto before = rec;
    read_one(instr(b.op, b.offset, b.size, 0), "12345678", rec.data(), sizeof rec);
    EXPECT_EQ(rec, before);
    EXPECT_FALSE(write_one(instr(b.op, b.offset, b.size, 0), rec.data(), sizeof rec).present);
  }
  // The last byte exactly at the end is inside.
  std::array<uint8_t, 64> rec{};
  read_one(instr(0, 60, 4, 0), "7", rec.data(), sizeof rec);
  EXPECT_EQ(rec[60], 7);
  // A record size of 0 checks nothing: the table vouches for the layout.
  uint8_t small[4] = {};
  read_one(instr(0, 0, 4, 0), "9", small, 0);
  EXPECT_EQ(small[0], 9);
}

TEST(RecxmlOps, Op7CountIsClampedToTheField) {
  std::array<uint8_t, 64> rec;
  rec.fill(0);
  // arg asks for 65535 bits and the text offers 200, but a one-byte field has room for 8, so the
  // next byte must stay 0.
  read_one(instr(7, kAt, 1, 0xFFFF), std::string(200, 'X'), rec.data(), sizeof rec);
  EXPECT_EQ(rec[kAt], 0xFF);
  EXPECT_EQ(rec[kAt + 1], 0);
}

TEST(RecxmlOps, MasksNeverReachPastTheFieldsFirstFourBytes) {
  std::array<uint8_t, 64> rec;
  rec.fill(0);
  // Width 31 shifted by 16 in a 4-byte field: bits 16-31 only.
  read_one(instr(8, kAt, 6, 31 | (16 << 8)), "4294967295", rec.data(), sizeof rec);
  EXPECT_EQ(Bytes(rec.begin() + kAt, rec.begin() + kAt + 6), (Bytes{0, 0, 0xFF, 0xFF, 0, 0}));
  rec.fill(0);
  read_one(instr(5, kAt, 8, 0xFFFFFFFF), "4294967295", rec.data(), sizeof rec);
  EXPECT_EQ(Bytes(rec.begin() + kAt, rec.begin() + kAt + 8),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  rec.fill(0);
  // A shift of 255 lies far past the field, so no bit of the text may land in it.
  read_one(instr(8, kAt, 2, 8 | (255 << 8)), "255", rec.data(), sizeof rec);
  EXPECT_EQ(rec[kAt], 0);
  EXPECT_EQ(rec[kAt + 1], 0);
}

TEST(RecxmlOps, CountedTextsOfOp31) {
  std::array<uint8_t, 64> rec{};
  read_one(instr(31, kAt, 8, 0), "caf\xc3\xa9", rec.data(), sizeof rec);
  char* t;
  // The pointer is copied out with memcpy because the record is a plain byte array, with no char*
  // object to read through a cast.
  std::memcpy(&t, rec.data() + kAt, sizeof t);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "caf\xe9");
  // The length counts Latin-1 bytes: four here, although the UTF-8 text has five.
  EXPECT_EQ(CNVXML_tamanho_da_string(t), 4);
  const Written w = write_one(instr(31, kAt, 8, 0), rec.data(), sizeof rec, 0x10);
  EXPECT_EQ(w.text, "caf\xc3\xa9");
  EXPECT_EQ(*w.type, "2");
  CNVXML_libera_ptrstring(&t);
  EXPECT_EQ(t, nullptr);
  // The release above nulled t, but the record still holds the old address, which has to be wiped
  // before the next write looks at it.
  std::memset(rec.data() + kAt, 0, 8);
  EXPECT_FALSE(write_one(instr(31, kAt, 8, 0), rec.data(), sizeof rec).present);

  char* s = CNVXML_aloca_string(10);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(CNVXML_tamanho_da_string(s), 10);
  // The terminator lies just beyond the counted length of 10.
  EXPECT_EQ(s[10], '\0');
  CNVXML_libera_string(s);
  CNVXML_libera_string(nullptr);
  CNVXML_libera_ptrstring(nullptr);
  EXPECT_EQ(CNVXML_tamanho_da_string(nullptr), 0);
  // A negative length, or one close to the int32 limit, gives null instead of a block.
  EXPECT_EQ(CNVXML_aloca_string(-1), nullptr);
  EXPECT_EQ(CNVXML_aloca_string(INT32_MAX), nullptr);
  EXPECT_EQ(CNVXML_aloca_string(INT32_MAX - 4), nullptr);
}

// Flag bits alone and together on one table.
TEST(RecxmlOps, FlagBits) {
  struct Rec {
    uint8_t num[4];
    char text[4];
    char blanks[4];
    uint8_t money[6];
    uint8_t flag[1];
  } r{};
  // The fourth byte copied is the terminator, so the field holds three blanks and is not empty.
  std::memcpy(r.blanks, "   ", 4);
  const CNVTAB table[] = {
      {"num", instr(0, offsetof(Rec, num), 4, 0)},
      {"text", instr(1, offsetof(Rec, text), 3, 0)},
      {"blanks", instr(1, offsetof(Rec, blanks), 3, 0)},
      {"money", instr(6, offsetof(Rec, money), 6, 1)},
      {"flag", instr(4, offsetof(Rec, flag), 1, 1)},
  };
  // Folds the elements into one string in output order, with = and the T value after a name that
  // carries the attribute.
  auto names = [&](uint32_t flags) {
    std::string s;
    for (const auto& e : write_table(table, 5, flags, &r, sizeof r)) {
      s += e.name + (e.type ? "=" + *e.type : "") + ";";
    }
    return s;
  };
  // The record is zero except for the blanks. Without flags the empty text is the one field
  // missing; 0x02 drops the zero num and money but not flag, 0x04 brings the empty text back, and
  // 0x08 drops the blanks.
  EXPECT_EQ(names(0x00), "num;blanks;money;flag;");
  EXPECT_EQ(names(0x02), "blanks;flag;");
  EXPECT_EQ(names(0x04), "num;text;blanks;money;flag;");
  EXPECT_EQ(names(0x08), "num;money;flag;");
  EXPECT_EQ(names(0x10), "num=0;blanks=2;money=3;flag=0;");
  // 0x20 has no effect alone. Together with 0x10 it leaves out a T of 0, while money keeps its 3
  // even though its value is zero.
  EXPECT_EQ(names(0x20), "num;blanks;money;flag;");
  EXPECT_EQ(names(0x30), "num;blanks=2;money=3;flag;");
  // With the bits combined, blanks is dropped although 0x04 keeps the empty text, and flag remains
  // without its T of 0.
  EXPECT_EQ(names(0x3E), "text=2;flag;");
  // The first of several equal names gets it when searched linearly, and the
  // last occurrence of an element wins.
  Rec in{};
  const CNVTAB dup[] = {{"num", instr(0, offsetof(Rec, num), 4, 0)},
                        {"num", instr(0, offsetof(Rec, money), 4, 0)}};
  read_doc("<r><num>1</num><x>5</x><num>2</num></r>", dup, 2, 0, &in, sizeof in);
  EXPECT_EQ(in.num[0], 2);
  EXPECT_EQ(in.money[0], 0);
}

// Sorted tables found by bisection: names before the first, after the last
// and between entries are absent; tables of 0, 1, 2 and many entries.
TEST(RecxmlOps, BisectionOverSortedTables) {
  std::vector<std::string> names;
  // The names run from e1000 to e1598 at equal length, so string order equals numeric order, as
  // bisection needs. The odd numbers stay free for absent names.
  for (int i = 0; i < 300; ++i) names.push_back("e" + std::to_string(1000 + 2 * i));
  std::vector<uint8_t> rec(300, 0);
  std::vector<CNVTAB> table;
  // The rows point into the strings of names, so names must be complete before this loop and stay
  // unchanged while table is in use.
  for (int i = 0; i < 300; ++i)
    table.push_back({names[static_cast<size_t>(i)].c_str(), instr(0, i, 1, 0)});
  for (int count : {0, 1, 2, 300}) {
    SCOPED_TRACE(count);
    std::fill(rec.begin(), rec.end(), 0);
    // a sorts before the table, z after it and e1001 between its first two rows, which tries the
    // search at both ends and in a gap.
    std::string xml = "<r><a>9</a><z>9</z><e1001>9</e1001>";
    // The values run from 1 to 200, so they fit in one byte and differ from the 0 of an untouched
    // one.
    for (int i = 0; i < count; ++i)
      xml += "<" + names[static_cast<size_t>(i)] + ">" + std::to_string(i % 200 + 1) + "</" +
             names[static_cast<size_t>(i)] + ">";
    xml += "</r>";
    read_doc(xml, table.data(), count, CNVXML_BISSECCAO, rec.data(),
             static_cast<int32_t>(rec.size()));
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(rec[static_cast<size_t>(i)], i < count ? i % 200 + 1 : 0) << i;
    }
  }
}

}  // namespace
