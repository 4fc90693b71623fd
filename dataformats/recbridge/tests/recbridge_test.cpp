/*
 * Drives a library that writes typed host values into fields of a flat record, and pins both the
 * answer and the bytes of each case. A value is wrapped in a 24-byte variant or passed as a bare C
 * string, an instruction names operation, offset, size and argument, and the record is filled with
 * 0xEE first so that a stray write shows. The early tests go through the instruction call and the
 * id table, later ones call the single readers directly with hard widths, counts, decimals and
 * locale. The log name is state inside the library that tests change and must put back. The last
 * fixture loads a second build at run time and checks where its operations and its trace differ.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vorn/fieldtypes.h"
#include "vorn/recbridge.h"
#include "vorn/testing/support.hpp"

using vorn::testing::read_file;

namespace {

using Bytes = std::vector<uint8_t>;

// A 64-bit host variant: 24 bytes, the payload at offset 8.
struct Holder {
  // Zeroed whole, so the bytes around a short payload are known: a 4-byte integer leaves bytes 12
  // to 15 at zero. Nothing in here says which type is held; the caller passes that number
  // separately.
  alignas(8) unsigned char b[24] = {};
  // Stores the pointer, not the characters, so the text must outlive the holder. A null pointer is
  // a legal payload and has rows of its own.
  static Holder text(const char* s) {
    Holder h;
    std::memcpy(h.b + 8, &s, sizeof s);
    return h;
  }
  static Holder i32(int32_t v) {
    Holder h;
    std::memcpy(h.b + 8, &v, 4);
    return h;
  }
  static Holder dbl(double v) {
    Holder h;
    std::memcpy(h.b + 8, &v, 8);
    return h;
  }
  // The integer counts ten-thousandths: 125000 stands for 12.5 and -10000 for -1.
  static Holder cur(int64_t v) {
    Holder h;
    std::memcpy(h.b + 8, &v, 8);
    return h;
  }
  // Used for the BCD objects. Only the address is copied, so the object has to stay alive until
  // the conversion has run.
  static Holder ptr(const void* p) {
    Holder h;
    std::memcpy(h.b + 8, &p, sizeof p);
    return h;
  }
};

// The BCD variant object: its class pointer, precision, sign and places,
// then the digits two per byte.
struct BcdObject {
  // With 8-byte pointers this puts precision at offset 8, sign and places at 9 and the digits from
  // 10. The order and widths of the members are the layout the library reads, so they can't be
  // rearranged.
  void* cls = nullptr;
  uint8_t precision = 0;
  uint8_t sign_places = 0;
  uint8_t digits[32] = {};
  // "-12.34" -> precision 4, places 2, sign.
  explicit BcdObject(const std::string& s) {
    bool neg = false;
    std::string d;
    int places = 0;
    bool point = false;
    for (char c : s) {
      if (c == '-') {
        neg = true;
      } else if (c == '.') {
        point = true;
      } else {
        // Leading zeros count as digits: "0.001" gives the digits 0001, precision 4 and places 3.
        d += c;
        if (point) ++places;
      }
    }
    precision = static_cast<uint8_t>(d.size());
    // The low bits hold the places and the top bit the sign, so "-12.34" gives 0x82.
    sign_places = static_cast<uint8_t>(places | (neg ? 0x80 : 0));
    for (size_t i = 0; i < d.size(); ++i) {
      const uint8_t v = static_cast<uint8_t>(d[i] - '0');
      // Even positions go to the high half of a byte and odd ones to the low half. "12.5" becomes
      // 0x12 0x50, the last low half staying zero. The 32 bytes hold 64 digits and nothing here
      // checks the length, so keep literals within that; the longest used has 30.
      digits[i / 2] = static_cast<uint8_t>(digits[i / 2] | (i % 2 == 0 ? v << 4 : v));
    }
  }
};

HOSTINSTR instr(int op, int offset, int size, uint32_t arg = 0) {
  // Value-initialised, so members not set below are zero. The size is narrowed to one byte, which
  // limits it to 255.
  HOSTINSTR in{};
  in.op = static_cast<int8_t>(op);
  in.offset = offset;
  in.size = static_cast<uint8_t>(size);
  in.argument = arg;
  return in;
}

// Lays out the low n bytes of v, lowest first; n may not exceed 8, or the shift passes the width
// of v. Negative fields are written as two's complement cut to size: -1234 in six bytes is
// 0xFFFFFFFFFB2E.
Bytes le(uint64_t v, int n) {
  Bytes b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

// Not zero, so that there is a byte before the field which must keep its 0xEE.
constexpr int kAt = 8;

struct Row {
  const char* what;
  HOSTINSTR in;
  const void* value;
  // How value is to be read: 0 is a text variant, 1 an integer, 2 a double, 3 a currency, 5 a
  // pointer to a BCD object. With 90, value is the C string itself, with no holder around it.
  int type;
  int want;
  Bytes field;  // the field's bytes afterwards (from 0xEE before)
};

// Converts each row into a fresh record and compares the answer, the field and one guard byte on
// either side. The length of the expected field decides where the rear guard lies, so a row must
// list each byte that may change, including a NUL beyond the instruction's size. With 96 bytes and
// the field at 8, a row can list at most 87.
void run(const std::vector<Row>& rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    unsigned char rec[96];
    std::memset(rec, 0xEE, sizeof rec);
    EXPECT_EQ(CNVDELPH_converte_um(&r.in, r.value, r.type, rec, sizeof rec), r.want);
    EXPECT_EQ(Bytes(rec + kAt, rec + kAt + r.field.size()), r.field);
    EXPECT_EQ(rec[kAt + r.field.size()], 0xEE);
    EXPECT_EQ(rec[kAt - 1], 0xEE);
  }
}

TEST(Recbridge, OpsByHostType) {
  const Holder t125 = Holder::text("12.5"), d125 = Holder::dbl(12.5), i12 = Holder::i32(12),
               c125 = Holder::cur(125000), dm1 = Holder::dbl(-1), d3456 = Holder::dbl(3.456),
               i345 = Holder::i32(345), t2024 = Holder::text("20241231"),
               i93000 = Holder::i32(93000), i153000 = Holder::i32(153000),
               tabc = Holder::text("ABCDEF"), tnull = Holder::text(nullptr),
               dnan = Holder::dbl(std::nan("")), d1e300 = Holder::dbl(1e300),
               cm1 = Holder::cur(-10000), c123456 = Holder::cur(123456);
  // The holders below keep only the addresses of these objects.
  static BcdObject b125("12.5"), bneg("-12.34"), b0001("0.001"),
      b30("123456789012345678901234567890");
  const Holder h125 = Holder::ptr(&b125), hneg = Holder::ptr(&bneg), h0001 = Holder::ptr(&b0001),
               h30 = Holder::ptr(&b30), hnullbcd = Holder::ptr(nullptr);
  // For op 0 the argument is the number of decimals: 12.5 with 2 becomes 1250. Op 6 keeps two
  // decimals and op 13 four; under op 6 the double 3.456 rounds to 346 while the currency 12.3456
  // is cut to 1234. Failure differs by operation: op 0 mostly leaves the 0xEE bytes, op 6 zeroes
  // the field. Op 8 takes width and shift from the argument's two low bytes, so 12 with width 4
  // and shift 4 turns 0xEE into 0xCE. Times fill from the left, so 93000 reads as 93, 00, 00.
  const std::vector<Row> rows = {
      {"op0 text", instr(0, kAt, 4, 2), &t125, 0, 1, le(1250, 4)},
      {"op0 type 90", instr(0, kAt, 4, 2), "12.5", 90, 1, le(1250, 4)},
      {"op0 double", instr(0, kAt, 4, 2), &d125, 2, 1, le(1250, 4)},
      {"op0 integer", instr(0, kAt, 4, 2), &i12, 1, 1, le(1200, 4)},
      {"op0 currency", instr(0, kAt, 4, 2), &c125, 3, 1, le(1250, 4)},
      {"op0 currency 6 decimals", instr(0, kAt, 8, 6), &c125, 3, 1, le(12500000, 8)},
      {"op0 negative double", instr(0, kAt, 4, 2), &dm1, 2, 1, le(0, 4)},
      {"op0 NaN", instr(0, kAt, 4, 2), &dnan, 2, 1, le(0, 4)},
      {"op0 1e300 does not fit", instr(0, kAt, 8, 2), &d1e300, 2, 0, Bytes(8, 0xEE)},
      {"op0 BCD integer digits", instr(0, kAt, 4, 1), &h125, 5, 1, le(120, 4)},
      {"op0 BCD negative stores 0", instr(0, kAt, 4, 0), &hneg, 5, 1, le(0, 4)},
      {"op0 BCD 30 digits overflow", instr(0, kAt, 8, 0), &h30, 5, 0, Bytes(8, 0xEE)},
      {"op0 null BCD", instr(0, kAt, 2, 0), &hnullbcd, 5, 1, le(0, 2)},
      {"op0 type 4 clears", instr(0, kAt, 2, 0), &t125, 4, 0, le(0, 2)},
      {"op0 integer overflow", instr(0, kAt, 8, 19), &i12, 1, 0, Bytes(8, 0xEE)},
      {"op0 negative currency", instr(0, kAt, 8, 0), &cm1, 3, 0, Bytes(8, 0xEE)},
      {"op0 too big", instr(0, kAt, 1, 0), &i345, 1, 0, Bytes(1, 0xEE)},
      {"op2 no NUL", instr(2, kAt, 4), &tabc, 0, 1, {'A', 'B', 'C', 'D'}},
      {"op1 NUL", instr(1, kAt, 4), &tabc, 0, 1, {'A', 'B', 'C', 'D', 0}},
      {"op1 integer", instr(1, kAt, 5), &i345, 1, 1, {'3', '4', '5', 0, 0, 0}},
      {"op1 double", instr(1, kAt, 9), &d125, 2, 1, {'1', '2', '.', '5', '0', '0', '0', '0', '0', 0}},
      {"op1 currency", instr(1, kAt, 7), &c123456, 3, 1, {'1', '2', '.', '3', '4', '5', '6', 0}},
      {"op1 BCD", instr(1, kAt, 4), &h125, 5, 1, {'1', '2', 0, 0, 0}},
      {"op1 null text", instr(1, kAt, 3), &tnull, 0, 1, {0, 0xEE, 0xEE, 0xEE}},
      {"op1 type 90", instr(1, kAt, 3), "xyz!", 90, 1, {'x', 'y', 'z', 0}},
      {"op6 double", instr(6, kAt, 6), &d3456, 2, 1, le(346, 6)},
      {"op6 integer", instr(6, kAt, 6), &i345, 1, 1, le(345, 6)},
      {"op6 text", instr(6, kAt, 6), &t125, 0, 1, le(1250, 6)},
      {"op6 currency", instr(6, kAt, 6), &c123456, 3, 1, le(1234, 6)},
      {"op6 negative currency", instr(6, kAt, 6), &cm1, 3, 0, le(0, 6)},
      {"op6 BCD 12.5", instr(6, kAt, 6), &h125, 5, 1, le(1250, 6)},
      {"op6 BCD -12.34", instr(6, kAt, 6), &hneg, 5, 1, le(0xFFFFFFFFFB2Eull, 6)},
      {"op6 BCD 0.001", instr(6, kAt, 6), &h0001, 5, 1, le(0, 6)},
      {"op6 BCD 30 digits", instr(6, kAt, 6), &h30, 5, 0, le(0, 6)},
      {"op6 NaN", instr(6, kAt, 6), &dnan, 2, 0, le(0, 6)},
      {"op6 1e300", instr(6, kAt, 6), &d1e300, 2, 0, le(0, 6)},
      {"op13 currency kept", instr(13, kAt, 6), &c123456, 3, 1, le(123456, 6)},
      {"op13 double", instr(13, kAt, 6), &d3456, 2, 1, le(34560, 6)},
      {"op13 BCD 0.001", instr(13, kAt, 6), &h0001, 5, 1, le(10, 6)},
      {"op22 text", instr(22, kAt, 4), &t2024, 0, 1, le(31122024, 4)},
      {"op22 type 90 short", instr(22, kAt, 4), "2024", 90, 0, Bytes(4, 0xEE)},
      {"op20", instr(20, kAt, 2), &t2024, 0, 1, le(3112, 2)},
      {"op21", instr(21, kAt, 4), &t2024, 0, 1, le(311224, 4)},
      {"op23", instr(23, kAt, 2), &t2024, 0, 1, le(1224, 2)},
      {"op24", instr(24, kAt, 4), &t2024, 0, 1, le(122024, 4)},
      {"op26 93000", instr(26, kAt, 4), &i93000, 1, 1, le(930000, 4)},
      {"op26 153000", instr(26, kAt, 4), &i153000, 1, 1, le(153000, 4)},
      {"op25", instr(25, kAt, 2), &i153000, 1, 1, le(1530, 2)},
      {"op26 short type 90", instr(26, kAt, 4), "12", 90, 1, le(120000, 4)},
      {"op7 bits", instr(7, kAt, 1, 5), "X-1--", 90, 1, le(5, 1)},
      {"op7 count clamped", instr(7, kAt, 1, 0xFFFF), "XXXXXXXXXXXXXXXXXXXX", 90, 1, le(0xFF, 1)},
      {"op7 other type", instr(7, kAt, 2, 5), &i12, 1, 0, le(0, 2)},
      {"op8 bits", instr(8, kAt, 2, 4 | (4 << 8)), &i12, 1, 1, {0xCE, 0xEE}},
      {"op8 width 0", instr(8, kAt, 2, 0), &i12, 1, 0, Bytes(2, 0xEE)},
      {"op8 shift past field", instr(8, kAt, 2, 8 | (40 << 8)), &i12, 1, 1, Bytes(2, 0xEE)},
      {"op4 set", instr(4, kAt, 1, 0x03), &i12, 1, 1, {0xEF}},
      {"op5 masked", instr(5, kAt, 1, 0x0F), &i12, 1, 1, {0xEC}},
      {"op9 letter", instr(9, kAt, 1, 5), "C", 90, 1, {0xE2}},
      {"op14 base64", instr(14, kAt, 3), "QUJD", 90, 1, {'A', 'B', 'C'}},
      {"op14 bad", instr(14, kAt, 3), "Q*JD", 90, 0, {0, 0, 0}},
      {"op14 integer", instr(14, kAt, 3), &i12, 1, 0, {0, 0, 0}},
      {"op27 date", instr(27, kAt, 3), &t2024, 0, 1, [] {
         Bytes b(3);
         // The expected bytes come from the date type's own builder, so the row asks for agreement
         // with that type and doesn't fix its layout here.
         DATAC_fmt_monta(reinterpret_cast<DATAC*>(b.data()), 1, 31, 12, 2024);
         return b;
       }()},
      {"op40 integer", instr(40, kAt, 4, 5), &i12, 1, 1, [] {
         Bytes b(4, 0);
         // The integer 12 is expected as a code of length 5, padded with zeros on the left to
         // "00012".
         CODALFA_opc_salva(b.data(), "00012", 5, 6);
         return b;
       }()},
      {"op40 too long for the field", instr(40, kAt, 2, 5), &i12, 1, 0, {0, 0}},
      {"op40 double", instr(40, kAt, 4, 5), &d125, 2, 0, {0, 0, 0, 0}},
      {"op15 unknown", instr(15, kAt, 2), &i12, 1, 0, Bytes(2, 0xEE)},
      {"op41 unknown", instr(41, kAt, 2), &i12, 1, 0, Bytes(2, 0xEE)},
      {"unknown type", instr(0, kAt, 2), &i12, 7, 0, Bytes(2, 0xEE)},
  };
  run(rows);
}

// Offsets and sizes from the caller: nothing outside the record moves.
TEST(Recbridge, FieldBounds) {
  const Holder i1 = Holder::i32(1);
  unsigned char rec[16];
  // Each instruction breaks the 16-byte record differently: a negative offset, an end at 17 or 18,
  // or a start at 16. The op 1 case ends at 16 by its size alone and is refused because its NUL
  // would be the 17th byte.
  for (const HOSTINSTR& in : {instr(0, -1, 1), instr(0, 15, 2), instr(1, 12, 4), instr(6, 11, 6),
                              instr(0, 16, 1), instr(3, 14, 4)}) {
    std::memset(rec, 0xEE, sizeof rec);
    EXPECT_EQ(CNVDELPH_converte_um(&in, &i1, 1, rec, sizeof rec), 0);
    for (unsigned char c : rec) EXPECT_EQ(c, 0xEE);
  }
  // The counterpart that must pass: 14 + 2 ends exactly at 16, so the limit is inclusive.
  const HOSTINSTR last = instr(0, 14, 2);
  EXPECT_EQ(CNVDELPH_converte_um(&last, &i1, 1, rec, sizeof rec), 1);
  EXPECT_EQ(CNVDELPH_converte_um(nullptr, &i1, 1, rec, sizeof rec), 0);
  EXPECT_EQ(CNVDELPH_converte_um(&last, nullptr, 1, rec, sizeof rec), 0);
}

TEST(Recbridge, TransferOfBinaries) {
  const unsigned char src[4] = {1, 2, 0, 0};
  unsigned char f[6];
  std::memset(f, 0xEE, sizeof f);
  // A wider target is filled up with zeros.
  EXPECT_EQ(RECBRIDGE_transferiu_binario(f, 6, src, 4), 1);
  EXPECT_EQ(Bytes(f, f + 6), (Bytes{1, 2, 0, 0, 0, 0}));
  std::memset(f, 0xEE, sizeof f);
  EXPECT_EQ(RECBRIDGE_transferiu_binario(f, 4, src, 4), 1);
  EXPECT_EQ(Bytes(f, f + 5), (Bytes{1, 2, 0, 0, 0xEE}));
  std::memset(f, 0xEE, sizeof f);
  // A narrower target is accepted when the bytes cut off are zero, as the last two are here.
  EXPECT_EQ(RECBRIDGE_transferiu_binario(f, 2, src, 4), 1);
  EXPECT_EQ(Bytes(f, f + 3), (Bytes{1, 2, 0xEE}));
  // One byte would lose the 2, so the call is refused. The buffer isn't refilled beforehand, and
  // its first byte is still expected to be 1.
  EXPECT_EQ(RECBRIDGE_transferiu_binario(f, 1, src, 4), 0);
  EXPECT_EQ(f[0], 1);
}

TEST(Recbridge, LookupLinearAndByBisection) {
  for (int n : {0, 1, 2, 1000}) {
    SCOPED_TRACE(n);
    std::vector<HOSTTAB> t;
    // Ids run 5, 15, 25 and so on; the ascending order is what a search by bisection relies on.
    // The offset i % 8 differs between neighbours, so picking the entry next door puts the 7 in
    // the wrong byte.
    for (int i = 0; i < n; ++i) t.push_back(HOSTTAB{10 * i + 5, instr(0, i % 8, 1)});
    for (uint32_t opt : {0u, 1u}) {
      unsigned char rec[8] = {};
      const Holder v = Holder::i32(7);
      // The large table is sampled in steps of 97 rather than probed at each id.
      for (int i = 0; i < n; i += (n > 10 ? 97 : 1)) {
        std::memset(rec, 0, sizeof rec);
        EXPECT_EQ(CNVDELPH_trata_tabela(t.data(), n, opt, 10 * i + 5, &v, 1, rec, 8), 1);
        EXPECT_EQ(rec[i % 8], 7);
      }
      // These fall below the first id, between the first two, one step past the last, and below
      // zero. For the empty table 10 * n + 5 is 5, the id a first entry would have had.
      for (int missing : {0, 6, 10 * n + 5, -3}) {
        std::memset(rec, 0, sizeof rec);
        EXPECT_EQ(CNVDELPH_trata_tabela(t.data(), n, opt, missing, &v, 1, rec, 8), 0);
        for (unsigned char c : rec) EXPECT_EQ(c, 0);
      }
    }
  }
}

TEST(Recbridge, ReadersAlone) {
  const Holder i93000 = Holder::i32(93000);
  int h = -1, m = -1, s = -1;
  EXPECT_EQ(RECBRIDGE_pegou_horario(&h, &m, &s, &i93000, 1), 1);
  // Digits are taken in pairs from the left, so 93000 gives hour 93 and zeros after it; no range
  // check turns that hour away.
  EXPECT_EQ(h * 10000 + m * 100 + s, 930000);
  // Parts the caller doesn't want may be null, and digits missing from a short text count as zero.
  EXPECT_EQ(RECBRIDGE_pegou_horario(nullptr, &m, nullptr, "1", 90), 1);
  EXPECT_EQ(m, 0);
  int d = 0, mo = 0, y = 0;
  EXPECT_EQ(RECBRIDGE_pegou_data(&d, &mo, &y, "20240229", 90), 1);
  EXPECT_EQ(d * 1000000 + mo * 10000 + y, 29022024);
  EXPECT_EQ(RECBRIDGE_pegou_data(&d, &mo, &y, "2024", 90), 0);
  MONEYVAL mv;
  EXPECT_EQ(RECBRIDGE_pegou_valor(&mv, "-1.5", 90), 1);
  MONEYVAL4 m4;
  EXPECT_EQ(RECBRIDGE_pegou_val4casas(&m4, "1.5", 90), 1);
  // Four decimals are kept, so 1.5 is stored as 15000, low byte first.
  EXPECT_EQ(m4.b[0] | (m4.b[1] << 8), 15000);
  unsigned char packed[5];
  EXPECT_EQ(RECBRIDGE_pegou_compacto(packed, 6, "AB12", 90), 1);
  unsigned char bits[2] = {0xFF, 0xFF};
  EXPECT_EQ(RECBRIDGE_pegou_sequencia_de_bits(bits, 1, 200, '0', "1111111111", 90), 1);
  EXPECT_EQ(bits[0], 0xFF);
  EXPECT_EQ(bits[1], 0xFF);  // the count stays inside the field
  unsigned char b64[4];
  EXPECT_EQ(RECBRIDGE_pegou_base64(b64, 4, "QUJD", 90), 1);
  unsigned char code[4];
  EXPECT_EQ(RECBRIDGE_pegou_codalfa(code, 4, 5, "AB", 90), 1);
  unsigned char bin[2];
  // 65535 is the largest value two bytes hold; the next one must fail rather than wrap to 0.
  EXPECT_EQ(RECBRIDGE_pegou_binario(bin, 2, 0, "65535", 90), 1);
  EXPECT_EQ(RECBRIDGE_pegou_binario(bin, 2, 0, "65536", 90), 0);
  char str[4];
  // A third argument of 0 asks for a closing NUL after the 3 characters, which is why the buffer
  // has 4 bytes.
  EXPECT_EQ(RECBRIDGE_pegou_string(str, 3, 0, "abcdef", 90), 1);
  EXPECT_STREQ(str, "abc");
}

// Hostile widths and counts from a host: each record is an allocation of
// its own, so a byte written past it is caught.
TEST(Recbridge, ANullTextIntoAFieldOfWidthZero) {
  const Holder null_text = Holder::text(nullptr);
  for (int type : {0, 4}) {
    SCOPED_TRACE(type);
    std::vector<unsigned char> rec(16, 0xEE);
    // Offset 16 is one past the end of the record. That is accepted only because a width of 0
    // without a NUL writes nothing.
    const HOSTINSTR in = instr(2, 16, 0);
    EXPECT_EQ(CNVDELPH_converte_um(&in, &null_text, type, rec.data(), 16), 1);
    for (unsigned char c : rec) EXPECT_EQ(c, 0xEE);
    std::vector<unsigned char> one(1, 0xEE);
    // A third argument of 1 leaves the NUL out, so the single byte must survive; the same call
    // with 0 writes it.
    EXPECT_EQ(RECBRIDGE_pegou_string(reinterpret_cast<char*>(one.data()), 0, 1, &null_text, type),
              1);
    EXPECT_EQ(one[0], 0xEE);
    EXPECT_EQ(RECBRIDGE_pegou_string(reinterpret_cast<char*>(one.data()), 0, 0, &null_text, type),
              1);
    EXPECT_EQ(one[0], 0);  // the NUL of a field of 0 characters
  }
}

TEST(Recbridge, ACodeLengthWhosePackedSizeOverflows) {
  // 357913941 times 6 is 2147483646, the last such product that fits a signed 32-bit integer; one
  // more passes the limit. A size computed in 32 bits could wrap to something small and seem to
  // fit the 4-byte field.
  for (uint32_t length : {357913941u, 357913942u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(length);
    std::vector<unsigned char> rec(12, 0xEE);
    const HOSTINSTR in = instr(40, 8, 4, length);
    EXPECT_EQ(CNVDELPH_converte_um(&in, "ABC", 90, rec.data(), 12), 0);
    // Only the bytes before the field are compared, since a refused op 40 may clear the field
    // itself.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rec[static_cast<size_t>(i)], 0xEE);
    std::vector<unsigned char> code(4, 0xEE);
    EXPECT_EQ(RECBRIDGE_pegou_codalfa(code.data(), 4, static_cast<int32_t>(length), "ABC", 90), 0);
  }
}

// A nonzero value soon overflows when scaled and ends the work, as 12 with 19 decimals does. Zero
// never overflows, so a loop with one step per decimal would run about two billion times.
TEST(Recbridge, ZeroWithTheMostDecimalsInBoundedTime) {
  const Holder zero = Holder::i32(0), cur0 = Holder::cur(0);
  const BcdObject bcd0("0");
  const Holder bcd = Holder::ptr(&bcd0);
  const auto start = std::chrono::steady_clock::now();
  // The first element spells out its pair type because the list's element type is deduced from it;
  // the bare braces after it can't supply one.
  for (const auto& [value, type] : {std::pair<const void*, int>{&zero, 1}, {&cur0, 3}, {&bcd, 5}}) {
    SCOPED_TRACE(type);
    std::vector<unsigned char> rec(4, 0xEE);
    const HOSTINSTR in = instr(0, 0, 4, 0x7FFFFFFF);
    EXPECT_EQ(CNVDELPH_converte_um(&in, value, type, rec.data(), 4), 1);
    EXPECT_EQ(rec, Bytes(4, 0));
    EXPECT_EQ(RECBRIDGE_pegou_binario(rec.data(), 4, 0x7FFFFFFF, value, type), 1);
  }
  // One limit covers all six conversions together. The steady clock keeps changes of the system
  // time out of the measurement.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// Doubles turn into texts the C locale's way in a process whose locale
// writes decimal commas.
TEST(Recbridge, DoublesIgnoreTheProcessLocale) {
  // setlocale changes the whole process, so the body is handed to a helper for a process of its
  // own and the other tests keep their locale.
  auto body = [] {
    // The locale has to be installed on the machine; without it the test fails instead of being
    // skipped.
    ASSERT_NE(std::setlocale(LC_ALL, "pt_BR.UTF-8"), nullptr);
    char t[16];
    std::snprintf(t, sizeof t, "%.1f", 1.5);
    // Without this check a locale that still wrote points would let everything below pass and
    // prove nothing.
    ASSERT_STREQ(t, "1,5");  // the locale is really in force
    const Holder d1e300 = Holder::dbl(1e300), dm1 = Holder::dbl(-1),
                 dnan = Holder::dbl(std::numeric_limits<double>::quiet_NaN()),
                 d12345 = Holder::dbl(12.345), d0005 = Holder::dbl(0.005);
    unsigned char f[8];
    EXPECT_EQ(RECBRIDGE_pegou_binario(f, 8, 2, &d1e300, 2), 0);
    // A negative double is answered with success and a field of zeros, not with a failure.
    EXPECT_EQ(RECBRIDGE_pegou_binario(f, 4, 2, &dm1, 2), 1);
    EXPECT_EQ(std::memcmp(f, "\0\0\0\0", 4), 0);
    EXPECT_EQ(RECBRIDGE_pegou_binario(f, 4, 2, &dnan, 2), 1);
    EXPECT_EQ(RECBRIDGE_pegou_binario(f, 4, 2, &d12345, 2), 1);
    EXPECT_EQ(f[0] | (f[1] << 8), 1235);  // "12.35": the double lies just above 12.345
    MONEYVAL m;
    EXPECT_EQ(RECBRIDGE_pegou_valor(&m, &d0005, 2), 1);
    // Half a cent may round to 0 or to 1; both are accepted.
    EXPECT_LE(m.b[0], 1);
    char s[16];
    EXPECT_EQ(RECBRIDGE_pegou_string(s, 15, 0, &d12345, 2), 1);
    EXPECT_STREQ(s, "12.345000");
    EXPECT_EQ(RECBRIDGE_pegou_valor(&m, &d1e300, 2), 0);
    // Turns the failures recorded in this process into its exit status, 1 for any and 0 for none.
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
  };
  vorn::testing::in_fresh_process(body);
}

// The log name is relative, so the file lands in the working directory, which the base class
// provides for the test.
class RecbridgeLog : public vorn::testing::TempWorkDir {};

TEST_F(RecbridgeLog, NameOverwrittenInPlaceAndDump) {
  // Points at the library's own buffer, not at a copy, so writing through it renames the log for
  // the calls that follow.
  char* name = RECBRIDGE_aponta_nome_do_log();
  EXPECT_STREQ(name, "LOG_VDEL.TXT");
  EXPECT_EQ(_RECBRIDGE_printlog("a=%d\n", 1), 0);
  const unsigned char nine[9] = {0, 1, 2, 0xAB, 4, 5, 6, 7, 0xFF};
  RECBRIDGE_dump(nine, 9);
  char head[64];
  std::snprintf(head, sizeof head, "0x%llx, 9 bytes:",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(nine)));
  // Both writes went to the same file, the second appended, and each \n came out as \r\n. The dump
  // prints eight bytes without gaps, then a space before the ninth.
  EXPECT_EQ(read_file(path("LOG_VDEL.TXT")),
            std::string("a=1\r\n") + head + "\r\n000102AB04050607 FF\r\n");
  // The new name is shorter than the one it replaces, so it fits the buffer whatever room lies
  // behind it.
  std::strcpy(name, "OUTRO.TXT");
  EXPECT_EQ(_RECBRIDGE_printlog("b\n"), 0);
  // A null pointer gets a line of its own, although the count claims 3 bytes.
  RECBRIDGE_dump(nullptr, 3);
  EXPECT_EQ(read_file(path("OUTRO.TXT")), "b\r\nPonteiro = NULL!\r\n");
  // The buffer outlives this test, so the old name must be back before another one in the process
  // uses the log.
  std::strcpy(name, "LOG_VDEL.TXT");
  // Conversions write nothing to the log.
  const Holder v = Holder::i32(1);
  const HOSTINSTR in = instr(0, 0, 1);
  unsigned char rec[2];
  CNVDELPH_converte_um(&in, &v, 1, rec, 2);
  // The file still holds the earlier lines, so the check looks for the word that begins the other
  // build's trace lines instead of expecting an empty file.
  EXPECT_EQ(read_file(path("LOG_VDEL.TXT")).find("converte"), std::string::npos);
}

// The older build, loaded by path beside this one.
class RecbridgeW : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // Both builds export the same function names. RTLD_LOCAL keeps this one's out of the global
    // scope, and lookups through the handle pick its versions. RTLD_NOW makes an unresolved
    // function fail here and not halfway through a test.
    lib_ = dlopen((vorn::testing::build_dir() + "/lib/librecbridge_w.so").c_str(),
                  RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    converte = reinterpret_cast<decltype(converte)>(dlsym(lib_, "CNVDELPH_converte_um"));
    tabela = reinterpret_cast<decltype(tabela)>(dlsym(lib_, "CNVDELPH_trata_tabela"));
    ASSERT_NE(converte, nullptr);
    ASSERT_NE(tabela, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the handle may still be null. After dlclose
    // the function pointers below are dangling.
    if (lib_) dlclose(lib_);
    TempWorkDir::TearDown();
  }
  void* lib_ = nullptr;
  // These signatures are written by hand and the casts from dlsym aren't checked by the compiler,
  // so they must follow the exported functions exactly.
  int (*converte)(const HOSTINSTR*, const void*, int32_t, void*, int32_t) = nullptr;
  int (*tabela)(const HOSTTAB*, int32_t, uint32_t, int32_t, const void*, int32_t, void*,
                int32_t) = nullptr;
};

TEST_F(RecbridgeW, FewerKindsAndATrace) {
  const Holder t = Holder::text("12.5"), i = Holder::i32(345);
  unsigned char rec[16];
  std::memset(rec, 0, sizeof rec);
  // The same number means something else in the other build, where op 4 sets the argument's bits
  // in the field.
  HOSTINSTR op4 = instr(4, 0, 1, 1);
  EXPECT_EQ(converte(&op4, &t, 0, rec, sizeof rec), 1);  // money, like op 6
  EXPECT_EQ(rec[0] | (rec[1] << 8), 1250);
  for (int op : {8, 9, 13, 14, 27, 40}) {
    HOSTINSTR in = instr(op, 0, 2, 1);
    EXPECT_EQ(converte(&in, &t, 0, rec, sizeof rec), 0) << op;
  }
  HOSTINSTR op0 = instr(0, 0, 2);
  EXPECT_EQ(converte(&op0, "7", 90, rec, sizeof rec), 0);  // no type 90
  const HOSTTAB tab[] = {{3, instr(6, 0, 6)}};
  EXPECT_EQ(tabela(tab, 1, 0, 3, &i, 1, rec, sizeof rec), 1);
  EXPECT_EQ(tabela(tab, 1, 0, 4, &t, 0, rec, sizeof rec), 0);
  // Each call above leaves one line, in call order, failures included; adding or moving a call
  // means changing this text. An id that isn't found is traced as op -1, and a value of a type
  // this build doesn't read as (?).
  EXPECT_EQ(read_file(path("LOG_VDEL.TXT")),
            "converte op=4 tipo=0 valor=12.5 -> 1\r\n"
            "converte op=8 tipo=0 valor=12.5 -> 0\r\n"
            "converte op=9 tipo=0 valor=12.5 -> 0\r\n"
            "converte op=13 tipo=0 valor=12.5 -> 0\r\n"
            "converte op=14 tipo=0 valor=12.5 -> 0\r\n"
            "converte op=27 tipo=0 valor=12.5 -> 0\r\n"
            "converte op=40 tipo=0 valor=12.5 -> 0\r\n"
            "converte op=0 tipo=90 valor=(?) -> 0\r\n"
            "tabela id=3 op=6 tipo=1 valor=345 -> 1\r\n"
            "tabela id=4 op=-1 tipo=0 valor=12.5 -> 0\r\n");
  // The log name is data, the same bytes the pointer call answers.
  auto* data = static_cast<char*>(dlsym(lib_, "RECBRIDGE_nome_do_log"));
  auto aponta = reinterpret_cast<char* (*)()>(dlsym(lib_, "RECBRIDGE_aponta_nome_do_log"));
  ASSERT_NE(data, nullptr);
  ASSERT_NE(aponta, nullptr);
  EXPECT_EQ(aponta(), data);
  EXPECT_STREQ(data, "LOG_VDEL.TXT");
  // A null answer is the expected result here: these readers exist in the current build but aren't
  // exported by this one.
  EXPECT_EQ(dlsym(lib_, "RECBRIDGE_pegou_codalfa"), nullptr);
  EXPECT_EQ(dlsym(lib_, "RECBRIDGE_pegou_base64"), nullptr);
  EXPECT_EQ(dlsym(lib_, "RECBRIDGE_pegou_val4casas"), nullptr);
}

}  // namespace
