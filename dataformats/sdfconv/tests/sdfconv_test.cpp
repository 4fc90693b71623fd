/*
 * Checks a fixed-width line converter through its public calls: records written to text with
 * SDFCONV_escreve, text read back with SDFCONV_le, and the sdffar_ pair, which uses addresses as
 * they stand. A table of SDFINSTR entries drives each call, one entry per field, constant or
 * filler, up to an entry of op 0 whose width says whether the line ends in CR LF. Tests of single
 * ops go through One; the others build their own tables to probe line ends, buffer sizes and
 * relocation. The date test changes the library's shared date format and puts it back before it
 * ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vorn/clocklib.h"
#include "vorn/fieldtypes.h"
#include "vorn/moneyval2.h"
#include "vorn/sdfconv.h"
#include "vorn/testing/support.hpp"

using vorn::testing::command_output;
using vorn::testing::write_file;

namespace {

using Bytes = std::vector<uint8_t>;

// One field at the start of a 256-byte template; the record is another
// buffer, so every call relocates.
struct One {
  // The table names an address in tmpl while the data lives in rec at the same offset, 8. The
  // alignment keeps that offset aligned for 8-byte fields, and 248 bytes are left for the field
  // itself.
  alignas(8) unsigned char tmpl[256] = {};
  alignas(8) unsigned char rec[256] = {};
  SDFINSTR t[2] = {};
  // The second entry keeps op 0 from its zero initialisation and so ends the table; end becomes
  // its width, and the default 0 means no CR LF. The 0xAA fill lets a test see later whether a
  // byte beyond the field was written.
  One(int op, int w, const void* constant = nullptr, int end = 0) {
    t[0].op = static_cast<int8_t>(op);
    t[0].largura = static_cast<uint8_t>(w);
    t[0].endereco = constant ? constant : tmpl + 8;
    t[1].largura = static_cast<uint8_t>(end);
    std::memset(rec, 0xAA, sizeof rec);
  }
  // No bound is checked here: b must fit in the 248 bytes after offset 8. The largest caller, the
  // base64 test at width 80, stores 240.
  void set(const Bytes& b) { std::memcpy(rec + 8, b.data(), b.size()); }
  Bytes get(size_t n) const { return Bytes(rec + 8, rec + 8 + n); }
  std::string write(int size = 512) {
    std::string buf(static_cast<size_t>(size) + 8, 'Z');
    const int r = SDFCONV_escreve(rec, buf.data(), size, t, tmpl);
    EXPECT_EQ(r, 0);
    // Going through c_str() cuts the result at the NUL the converter wrote, so comparisons see the
    // line alone and not the 'Z' filler behind it.
    return buf.c_str();
  }
  void read(const std::string& line) { SDFCONV_le(rec, line.c_str(), t, tmpl); }
};

// Lays out the low n bytes of v, lowest first; n is at most 8, so the shift stays below 64 bits.
// Negative values go in as two's complement: 0xFB in one byte is -5, 0xFFFFFFD6 in four is -42.
Bytes le(uint64_t v, int n) {
  Bytes b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

Bytes datac(int d, int m, int y, int format = 1) {
  Bytes b(3);
  DATAC_fmt_monta(reinterpret_cast<DATAC*>(b.data()), format, d, m, y);
  return b;
}

// Parses into the full 18 bytes and keeps the first n. That stands for a narrower quantity only
// while the value fits in n bytes with the low ones first, which the 9- and 10-byte cases rely on.
Bytes quantity(const char* digits, int n) {
  Bytes q(18);
  BINQ18_atob(q.data(), digits);
  q.resize(static_cast<size_t>(n));
  return q;
}

// Rows fill back only where the trip changes something, such as a cut number or a padded text. A
// null text checks just the length of the line, which suits a width of 255.
struct Case {
  const char* what;
  int op, w;
  Bytes field;
  const char* text;  // written
  const char* read;  // the text read back (null: the written text)
  Bytes back;        // the field read back (empty: the same as `field`)
};

TEST(Sdfconv, WriteThenReadEveryOp) {
  Bytes packed(5);
  Valfapack(packed.data(), "AB12 X", 6);
  Bytes bstr(17, 0);
  BSTR38_atob(bstr.data(), "0042");
  Bytes code(13);
  CODALF17_opc_atob(code.data(), "ABC-1", 6);
  Bytes codstr(50, 0);
  std::memcpy(codstr.data(), "TEXTO", 5);
  // Too narrow a width keeps the last characters: 65535 at width 3 gives 535, and ABCDEF gives
  // DEF. Op 10 pads with blanks that come back as part of the field, so AB at width 6 returns as
  // seven bytes with its NUL. Op 60 drops two digits, 123456 to 00001234, and reading restores
  // them as zeros, 123400. Op 16 reads 300 into one byte as 0, where op 3 would wrap.
  const std::vector<Case> cases = {
      {"op2 negative", 2, 4, le(0xFB, 1), "-005", nullptr, {}},
      {"op2 one", 2, 1, le(7, 1), "7", nullptr, {}},
      {"op3 255", 3, 3, le(255, 1), "255", nullptr, {}},
      {"op3 natural", 3, 3, le(5, 1), "005", nullptr, {}},
      {"op3 wide", 3, 255, le(5, 1), nullptr, nullptr, {}},
      {"op4 negative", 4, 6, le(0x8000, 2), "-32768", nullptr, {}},
      {"op5 cut", 5, 3, le(65535, 2), "535", nullptr, le(535, 2)},
      {"op6 -42", 6, 5, le(0xFFFFFFD6, 4), "-0042", nullptr, {}},
      {"op6 cut", 6, 5, le(123456, 4), "23456", nullptr, le(23456, 4)},
      {"op7 max", 7, 10, le(4294967295u, 4), "4294967295", nullptr, {}},
      {"op10 text", 10, 6, {'A', 'B', 0}, "AB    ", nullptr, {'A', 'B', ' ', ' ', ' ', ' ', 0}},
      {"op14 packed", 14, 6, packed, "AB12 X", nullptr, {}},
      {"op15 money", 15, 8, le(0xFFFFFFFFFFF6ull, 6), "-0000010", nullptr, {}},
      {"op16 one byte", 16, 3, le(200, 1), "200", nullptr, {}},
      {"op16 too big", 16, 3, le(200, 1), "200", "300", le(0, 1)},
      {"op22 seven bytes", 22, 17, le(72057594037927935ull, 7), "72057594037927935", nullptr, {}},
      {"op23 eight bytes", 23, 20, le(~0ull, 8), "18446744073709551615", nullptr, {}},
      {"op23 wide", 23, 25, le(7, 8), "0000000000000000000000007", nullptr, {}},
      {"op31 BSTR38", 31, 6, bstr, "0042  ", nullptr, {}},
      {"op39 CODALF17 wider", 39, 19, code, "00000000000000ABC-1", nullptr, {}},
      {"op46 BINQ9", 46, 6, quantity("42", 9), "000042", nullptr, {}},
      {"op47 BINQ10 cut", 47, 6, quantity("1234567", 10), "234567", nullptr,
       quantity("234567", 10)},
      {"op55 BINQ18",
       55,
       42,
       quantity("123456789012345678901234567890123456789012", 18),
       "123456789012345678901234567890123456789012",
       nullptr,
       {}},
      {"op58 money x100", 58, 8, le(1234, 6), "00123400", nullptr, {}},
      {"op59 money4", 59, 8, le(123456, 6), "00123456", nullptr, {}},
      {"op60 money4 /100", 60, 8, le(123456, 6), "00001234", nullptr, le(123400, 6)},
      {"op61 CODSTR50", 61, 8, codstr, "TEXTO   ", nullptr,
       [] {
         Bytes b(50, 0);
         std::memcpy(b.data(), "TEXTO   ", 8);
         return b;
       }()},
      {"op62 CODSTR52 cut", 62, 3,
       [] {
         Bytes b(52, 0);
         std::memcpy(b.data(), "ABCDEF", 6);
         return b;
       }(),
       "DEF", nullptr,
       [] {
         Bytes b(52, 0);
         std::memcpy(b.data(), "DEF", 3);
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    One o(c.op, c.w);
    o.set(c.field);
    const std::string line = o.write();
    if (c.text) {
      EXPECT_EQ(line, c.text);
    } else {
      EXPECT_EQ(line.size(), static_cast<size_t>(c.w));
    }
    One r(c.op, c.w);
    // The target starts at zero instead of the 0xAA fill, so a tail byte that the read does not
    // store still matches the zeros in the expected field.
    r.set(Bytes(c.field.size(), 0));
    r.read(c.read ? c.read : line);
    const Bytes& want = c.back.empty() ? c.field : c.back;
    EXPECT_EQ(r.get(want.size()), want);
    // The guard byte sits after the longer of the two, since reading can need more room than the
    // original field: op 10 starts from 3 bytes and gets 7 back.
    EXPECT_EQ(r.rec[8 + std::max(want.size(), c.field.size())], 0xAA);  // nothing past the field
  }
}

TEST(Sdfconv, IntegerReading) {
  // Leading blanks add nothing but trailing ones count as zero digits, so "7  " is 700. A letter
  // ends the number: 12x4 gives 12. Values wrap at the field's size: 300 in one byte leaves 44,
  // and 42949672961, ten times 2^32 plus one, leaves 1 in four. Op 7 is unsigned and turns -0042
  // into 0.
  struct R {
    int op, w;
    const char* text;
    uint64_t want;
    int bytes;
  } rows[] = {
      {5, 3, "  7", 7, 2},   {5, 3, "7  ", 700, 2},       {6, 5, "-0042", 0xFFFFFFD6, 4},
      {7, 5, "-0042", 0, 4}, {7, 10, "4294967296", 0, 4}, {7, 11, "42949672961", 1, 4},
      {3, 4, "0300", 44, 1}, {5, 4, "12x4", 12, 2},       {2, 2, "-1", 0xFF, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.text) + " op " + std::to_string(r.op));
    One o(r.op, r.w);
    o.read(r.text);
    EXPECT_EQ(o.get(static_cast<size_t>(r.bytes)), le(r.want, r.bytes));
  }
}

// Dates under both formats at every width, written and read back.
TEST(Sdfconv, DatesAtEveryWidth) {
  int32_t* format = DATAC_aponta_formato();
  // The pointer leads to the library's own setting, so the old value is kept and written back at
  // the end. The checks in between are EXPECTs, which do not leave the function and so cannot skip
  // that restore.
  const int saved = *format;
  for (int f : {0, 1}) {
    *format = f;
    for (int op : {27, 28, 29, 30}) {
      for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
        SCOPED_TRACE("format " + std::to_string(f) + " op " + std::to_string(op) + " w " +
                     std::to_string(w));
        One o(op, w);
        const Bytes d = datac(31, 12, 2024, f);
        o.set(d);
        const std::string line = o.write();
        // Ops 27 and 28 write at each width tried, 29 and 30 only at widths 4 and 6. At the other
        // widths the line stays empty, yet the call still returns 0.
        const bool writes = op <= 28 || w == 4 || w == 6;
        EXPECT_EQ(line.size(), writes ? static_cast<size_t>(w) : 0u) << line;
        One r(op, w);
        r.set(Bytes{0x11, 0x22, 0x33});
        // The added blanks give the reader a full field even when nothing was written, so
        // untouched bytes show that the width is not handled and not that the line was too short.
        r.read(line + std::string(static_cast<size_t>(w), ' '));
        const Bytes got = r.get(3);
        if (!writes) {
          EXPECT_EQ(got, (Bytes{0x11, 0x22, 0x33}));
          continue;
        }
        const DATAC* q = reinterpret_cast<const DATAC*>(got.data());
        if (w < 4 || w == 5) continue;  // the last digits of a date are no date
        const bool day = op <= 28;
        if (day) {
          EXPECT_EQ(DATAC_dia(q), 31);
        }
        EXPECT_EQ(DATAC_mes(q), 12);
        if ((op <= 28 && w == 4)) {
          EXPECT_EQ(DATAC_ano1(q), 2000);  // the fixed year of the 4-digit forms
        } else {
          EXPECT_EQ(DATAC_ano1(q), 2024);
          // The 8-digit day-first form is always read in the bit-field format.
          const int stored = op == 27 && w == 8 ? 1 : f;
          // Ops 29 and 30 carry no day, and their date comes back with day 1. Under format 0 the
          // day forms are checked by their parts alone, except at width 8, where the stored bytes
          // are compared too.
          if (f == 1 || op >= 29 || w == 8) {
            EXPECT_EQ(got, datac(day ? 31 : 1, 12, 2024, stored)) << line;
          }
        }
      }
    }
  }
  // Under the bit-field format a two-digit year is widened, not year 24.
  *format = 1;
  // Op 27 takes day, month, year and op 30 takes year, month, so 311224 and 2412 both name
  // December 2024, the second with day 1.
  One o(27, 6);
  o.read("311224");
  EXPECT_EQ(o.get(3), datac(31, 12, 2024, 1));
  One p(30, 4);
  p.read("2412");
  EXPECT_EQ(p.get(3), datac(1, 12, 2024, 1));
  *format = saved;
}

TEST(Sdfconv, ConstantsFillersAndUndefinedOps) {
  static const char kConst[] = "ABC";
  alignas(8) unsigned char tmpl[32] = {}, rec[32] = {};
  rec[0] = 5;
  // The expected line, piece by piece: ABC from op 11, 000 from op 24, two blanks from op 25, ABC
  // twice from op 26 at width 2, 05 from rec[0]. The entries from op 1 to op -1 add nothing, 00
  // comes from rec[1], and width 1 in the last entry adds CR LF.
  const SDFINSTR t[] = {{11, 0, {}, kConst},  {24, 3, {}, nullptr}, {25, 2, {}, nullptr},
                        {26, 2, {}, kConst},  {3, 2, {}, tmpl},     {1, 3, {}, tmpl},
                        {8, 3, {}, tmpl},     {9, 3, {}, tmpl},     {12, 3, {}, tmpl},
                        {13, 3, {}, tmpl},    {63, 3, {}, tmpl},    {-1, 3, {}, tmpl},
                        {3, 2, {}, tmpl + 1}, {0, 1, {}, nullptr}};
  char buf[64];
  ASSERT_EQ(SDFCONV_escreve(rec, buf, sizeof buf, t, tmpl), 0);
  EXPECT_STREQ(buf, "ABC000  ABCABC0500\r\n");
  // Reading skips the constants, fillers and the w characters of undefined ops.
  alignas(8) unsigned char in[32] = {};
  // The first 14 characters stand for constants and fillers and are not compared with them: XXX
  // passes where ABC was written. After 07 come seven undefined ops of width 3, so 21 characters
  // must be passed over for 42 to land in in[1].
  SDFCONV_le(in, "XXX999  XXXXXX07yyyzzzwwwvvvuuutttsss42", t, tmpl);
  EXPECT_EQ(in[0], 7);
  EXPECT_EQ(in[1], 42);
  EXPECT_STREQ(SDFCONV_versao_da_biblioteca(), "SDFCONV 1.2.13");
}

TEST(Sdfconv, TheBufferRule) {
  alignas(8) unsigned char tmpl[8] = {}, rec[8] = {};
  const SDFINSTR six[] = {{25, 6, {}, nullptr}, {0, 1, {}, nullptr}};
  const SDFINSTR seven[] = {{25, 7, {}, nullptr}, {0, 1, {}, nullptr}};
  char buf[16];
  std::memset(buf, 'Z', sizeof buf);
  // Six blanks, CR, LF and NUL take nine of the ten bytes, and the tenth keeps its 'Z'.
  EXPECT_EQ(SDFCONV_escreve(rec, buf, 10, six, tmpl), 0);
  EXPECT_EQ(std::string(buf, 9), std::string("      \r\n", 8) + '\0');
  EXPECT_EQ(buf[9], 'Z');
  std::memset(buf, 'Z', sizeof buf);
  // Seven blanks would need all ten bytes and are refused. The buffer is left with six blanks and
  // a NUL, so a failed call still yields a terminated string.
  EXPECT_EQ(SDFCONV_escreve(rec, buf, 10, seven, tmpl), 1);
  EXPECT_EQ(std::string(buf, 7), std::string("      ") + '\0');
  std::memset(buf, 'Z', sizeof buf);
  // A size of zero or less has no room even for the NUL, so the call fails and writes nothing, as
  // the surviving 'Z' shows. At size 1 it also fails but stores the NUL.
  EXPECT_EQ(SDFCONV_escreve(rec, buf, 0, six, tmpl), 1);
  EXPECT_EQ(SDFCONV_escreve(rec, buf, -3, six, tmpl), 1);
  EXPECT_EQ(sdffar_escreve(buf, six, 0), 1);
  EXPECT_EQ(buf[0], 'Z');
  EXPECT_EQ(SDFCONV_escreve(rec, buf, 1, six, tmpl), 1);
  EXPECT_EQ(buf[0], '\0');
}

// A table of no fields still owes CR LF and the NUL: each buffer size, at
// the end of its own allocation, so that a byte past it is caught.
TEST(Sdfconv, AnEmptyLineInShortBuffers) {
  alignas(8) unsigned char tmpl[8] = {}, rec[8] = {};
  const SDFINSTR crlf[] = {{0, 1, {}, nullptr}};
  const SDFINSTR bare[] = {{0, 0, {}, nullptr}};
  for (int size = 1; size <= 4; ++size) {
    SCOPED_TRACE(size);
    std::vector<char> buf(static_cast<size_t>(size), 'Z');
    // CR, LF and NUL need three bytes. Below that the call fails and leaves an empty string, with
    // no lone CR at size 2.
    const int want = size >= 3 ? 0 : 1;
    EXPECT_EQ(SDFCONV_escreve(rec, buf.data(), size, crlf, tmpl), want);
    EXPECT_EQ(std::string(buf.data()), want ? "" : "\r\n");
    std::fill(buf.begin(), buf.end(), 'Z');
    EXPECT_EQ(sdffar_escreve(buf.data(), crlf, size), want);
    EXPECT_EQ(std::string(buf.data()), want ? "" : "\r\n");
    // Width 0 in the closing entry asks for no CR LF, so the NUL alone is enough and a single byte
    // succeeds.
    EXPECT_EQ(sdffar_escreve(buf.data(), bare, size), 0);
    EXPECT_EQ(buf[0], '\0');
  }
}

// One static table over two records; the far calls on absolute addresses.
TEST(Sdfconv, RelocationAndAbsoluteAddresses) {
  struct Rec {
    uint8_t a[4];
    // Seven bytes for a width of 6: a read stores all six characters, blanks included, and then a
    // NUL.
    char nome[7];
  };
  static Rec tmpl;
  static const SDFINSTR t[] = {{7, 5, {}, tmpl.a}, {10, 6, {}, tmpl.nome}, {0, 0, {}, nullptr}};
  Rec r1{}, r2{};
  r1.a[0] = 1;
  std::strcpy(r1.nome, "um");
  r2.a[0] = 2;
  std::strcpy(r2.nome, "dois");
  char b1[32], b2[32];
  ASSERT_EQ(SDFCONV_escreve(&r1, b1, sizeof b1, t, &tmpl), 0);
  ASSERT_EQ(SDFCONV_escreve(&r2, b2, sizeof b2, t, &tmpl), 0);
  EXPECT_STREQ(b1, "00001um    ");
  EXPECT_STREQ(b2, "00002dois  ");
  Rec back{};
  SDFCONV_le(&back, b2, t, &tmpl);
  EXPECT_EQ(back.a[0], 2);
  EXPECT_STREQ(back.nome, "dois  ");
  EXPECT_EQ(tmpl.a[0], 0);  // the template itself is never touched
  // The far calls use the addresses as they stand: the template.
  tmpl.a[0] = 9;
  char bf[32];
  ASSERT_EQ(sdffar_escreve(bf, t, sizeof bf), 0);
  EXPECT_STREQ(bf, "00009      ");
  // The far call has no record to relocate to, so this read writes into the static template
  // itself.
  sdffar_le("00003abc   ", t);
  EXPECT_EQ(tmpl.a[0], 3);
  EXPECT_STREQ(tmpl.nome, "abc   ");
}

// A line ended by NUL, CR or LF before a field leaves that field and every
// later one untouched.
TEST(Sdfconv, ShortLines) {
  alignas(8) unsigned char tmpl[8] = {}, rec[8];
  const SDFINSTR t[] = {{3, 2, {}, tmpl},
                        {3, 2, {}, tmpl + 1},
                        {3, 2, {}, tmpl + 2},
                        {3, 2, {}, tmpl + 3},
                        {0, 0, {}, nullptr}};
  for (const char* end : {"", "\r", "\n", "\r\n"}) {
    for (int cut = 0; cut <= 8; ++cut) {
      SCOPED_TRACE(std::to_string(cut) + " " + std::to_string(std::strlen(end)));
      std::memset(rec, 0x77, sizeof rec);
      // A field counts only when both its digits are there: with cut 5 the line is 11223, so 11
      // and 22 are stored and the lone 3 leaves its field at 0x77.
      const std::string line = std::string("11223344").substr(0, static_cast<size_t>(cut)) + end;
      SDFCONV_le(rec, line.c_str(), t, tmpl);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rec[i], i < cut / 2 ? 11 * (i + 1) : 0x77) << i;
      }
      EXPECT_EQ(rec[4], 0x77);
    }
  }
}

// Constants longer than what is left of the line never read past its end.
TEST(Sdfconv, LongConstantsAtTheLineEnd) {
  static std::string long_text(1500, 'K');
  alignas(8) unsigned char tmpl[8] = {}, rec[8] = {};
  const SDFINSTR t[] = {{11, 0, {}, long_text.c_str()}, {3, 1, {}, tmpl}, {0, 0, {}, nullptr}};
  const SDFINSTR rep[] = {{26, 200, {}, "XYZ"}, {3, 1, {}, tmpl}, {0, 0, {}, nullptr}};
  // The constant needs 1500 characters, so each n falls short of it, 1499 by just one.
  for (size_t n : {0, 10, 1019, 1020, 1021, 1499}) {
    SCOPED_TRACE(n);
    auto exact = std::make_unique<char[]>(n + 1);
    std::memset(exact.get(), 'K', n);
    exact[n] = '\0';
    rec[0] = 0x55;
    SDFCONV_le(rec, exact.get(), t, tmpl);
    EXPECT_EQ(rec[0], 0x55);
    // Op 26 at width 200 covers 600 characters of XYZ, so only the lines shorter than that belong
    // to this check.
    if (n < 600) {
      SDFCONV_le(rec, exact.get(), rep, tmpl);
      EXPECT_EQ(rec[0], 0x55);
    }
  }
  // The opposite case: with all 1500 characters present the digit behind them is reached, which
  // shows that the skip covers the constant's full length.
  std::string full = long_text + "7";
  SDFCONV_le(rec, full.c_str(), t, tmpl);
  EXPECT_EQ(rec[0], 7);
  std::string reps;
  for (int i = 0; i < 200; ++i) reps += "XYZ";
  reps += "8";
  SDFCONV_le(rec, reps.c_str(), rep, tmpl);
  EXPECT_EQ(rec[0], 8);
}

class SdfconvBase64 : public vorn::testing::TempWorkDir {};

// Op 56 beside coreutils base64.
TEST_F(SdfconvBase64, AgainstCoreutils) {
  std::mt19937 rng(56);
  for (int w : {1, 2, 5, 20, 80}) {
    SCOPED_TRACE(w);
    One o(56, w);
    // The width counts groups here, each 3 bytes in the record and 4 characters in the line: width
    // 80 holds 240 bytes and writes 320 characters. Whole groups need no '=' padding.
    Bytes bytes(static_cast<size_t>(3 * w));
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    o.set(bytes);
    const std::string line = o.write(1024);
    ASSERT_TRUE(write_file(path("b.bin"), std::string(bytes.begin(), bytes.end())));
    // Without -w0 the tool would wrap at 76 columns and differ from the single line at widths 20
    // and 80. The command names b.bin without a directory, so it has to run where path() put the
    // file.
    EXPECT_EQ(line, command_output("base64 -w0 b.bin"));
    ASSERT_TRUE(write_file(path("t.txt"), line));
    EXPECT_EQ(command_output("base64 -d t.txt"), std::string(bytes.begin(), bytes.end()));
    One r(56, w);
    r.read(line);
    EXPECT_EQ(r.get(bytes.size()), bytes);
    // A text that does not decode clears the bytes.
    std::string bad = line;
    bad[0] = '*';
    // Filling with 0x99 first tells a cleared field from one left untouched.
    r.set(Bytes(bytes.size(), 0x99));
    r.read(bad);
    EXPECT_EQ(r.get(bytes.size()), Bytes(bytes.size(), 0));
  }
}

}  // namespace
