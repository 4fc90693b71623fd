// Bit fields: the stated vectors, random lists in both bit orders, single
// bits and the dumps.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vorn/fieldtypes.h"
#include "vorn/testing/support.hpp"

namespace {

using BitFields = vorn::testing::TempWorkDir;

TEST_F(BitFields, StatedVectors) {
  // An entry holds the bit count and the byte offset in the record; a count of 0 ends the list.
  const VBTFIELD_campo list[] = {{3, 0}, {5, 1}, {0, 0}};
  const unsigned char record[2] = {0x05, 0x13};
  unsigned char packed = 0;
  // Packing starts at the lowest bit: 101 fills bits 0 to 2 and 10011 moves up by three, so 0x05 +
  // 0x98 = 0x9D. The result is the bit count of the last field, 5, not the total of 8.
  EXPECT_EQ(VBTFIELD_monta_dados(&packed, list, record), 5);
  EXPECT_EQ(packed, 0x9D);
  unsigned char back[2] = {};
  EXPECT_EQ(VBTFIELD_extrai_dados(back, &packed, list), 5);
  EXPECT_EQ(back[0], 0x05);
  EXPECT_EQ(back[1], 0x13);
  char buf[64];
  VBTFIELD_depura_binario(buf, sizeof buf, &packed, list);
  // The dump prints bits in rising position, so in this order a field shows its lowest bit first:
  // 10011 appears as 11001.
  EXPECT_STREQ(buf, "101.11001.");
  VBTFIELD_depura_conteudo(buf, sizeof buf, &packed, list);
  EXPECT_STREQ(buf, "[0;3b]=5 [1;5b]=19");
  packed = 0;
  EXPECT_EQ(VBTFIELD_big_monta_dados(&packed, list, record), 5);
  // In the big-endian order the first field takes the top bits, each field with its highest bit
  // first: 101 then 10011 is 0xB3.
  EXPECT_EQ(packed, 0xB3);
  // Clearing matters because the expected bytes are the same as in the first half, and old
  // contents would pass unnoticed.
  std::memset(back, 0, sizeof back);
  EXPECT_EQ(VBTFIELD_big_extrai_dados(back, &packed, list), 5);
  EXPECT_EQ(back[0], 0x05);
  EXPECT_EQ(back[1], 0x13);
  VBTFIELD_big_depura_binario(buf, sizeof buf, &packed, list);
  EXPECT_STREQ(buf, "101.10011.");
  VBTFIELD_big_depura_conteudo(buf, sizeof buf, &packed, list);
  EXPECT_STREQ(buf, "[0;3b]=5 [1;5b]=19");
  EXPECT_EQ(VBTFIELD_total_de_bits(list), 8);
  EXPECT_EQ(VBTFIELD_total_de_bytes(list), 1);
  const unsigned char one = 0x01;
  EXPECT_EQ(VBTFIELD_testa_bit(&one, 0), 1);
  // The two orders number a byte from opposite ends: 0x01 is bit 0 in one and bit 7 in the other.
  EXPECT_EQ(VBTFIELD_big_testa_bit(&one, 0), 0);
  EXPECT_EQ(VBTFIELD_big_testa_bit(&one, 7), 1);
  const VBTFIELD_campo empty[] = {{0, 0}};
  EXPECT_EQ(VBTFIELD_monta_dados(&packed, empty, record), 0);
  EXPECT_EQ(VBTFIELD_total_de_bytes(empty), 0);
}

// A random field list, its record and the reference of each field's bits.
struct Case {
  // Ends with the {0, 0} entry that the library needs, so it is one longer than bits.
  std::vector<VBTFIELD_campo> list;
  std::vector<unsigned char> record;
  std::vector<std::string> bits;  // each field's bits, most significant first
};

Case random_case(std::mt19937_64& rng) {
  Case c;
  const int fields = 1 + int(rng() % 64);
  std::size_t offset = 0;
  for (int f = 0; f < fields; ++f) {
    // Widths reach 70, so fields wider than a 64-bit integer and fields crossing many byte borders
    // are covered.
    const int bits = 1 + int(rng() % 70);
    c.list.push_back({bits, int32_t(offset)});
    // Fields occupy whole bytes and must not overlap, or extraction could not restore both. A
    // 9-bit field takes two bytes, and a random unused byte may follow.
    offset += std::size_t(bits + 7) / 8 + rng() % 2;
  }
  c.list.push_back({0, 0});
  c.record.resize(offset);
  for (auto& b : c.record) b = static_cast<unsigned char>(rng());
  for (const auto& e : c.list) {
    if (e.bits == 0) break;
    std::string s;
    // Bit i of a field is bit i % 8 of byte i / 8, so a 9-bit field has its top bit in bit 0 of
    // the second byte. Walking down puts that bit first in the text.
    for (int i = e.bits - 1; i >= 0; --i)
      s += (c.record[e.deslocamento + i / 8] >> (i % 8)) & 1 ? '1' : '0';
    c.bits.push_back(s);
  }
  return c;
}

TEST_F(BitFields, RandomListsRoundTripInBothOrders) {
  std::mt19937_64 rng(64);
  for (int rep = 0; rep < 300; ++rep) {
    const Case c = random_case(rng);
    const int total = VBTFIELD_total_de_bits(c.list.data());
    int sum = 0;
    for (const auto& s : c.bits) sum += int(s.size());
    // Stops the test on a mismatch because total sizes the packed buffer below.
    ASSERT_EQ(total, sum);
    ASSERT_EQ(VBTFIELD_total_de_bytes(c.list.data()), (sum + 7) / 8);
    for (bool big : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "rep " << rep << (big ? " big" : " little"));
      // Two bytes more than needed, prefilled with a known pattern, reveal writes past the end.
      std::vector<unsigned char> packed(std::size_t(total + 7) / 8 + 2, 0xA5);
      const auto monta = big ? VBTFIELD_big_monta_dados : VBTFIELD_monta_dados;
      const auto extrai = big ? VBTFIELD_big_extrai_dados : VBTFIELD_extrai_dados;
      EXPECT_EQ(monta(packed.data(), c.list.data(), c.record.data()), int(c.bits.back().size()));
      // Bytes past the packed string, and the spare bits of its last byte,
      // keep their value.
      EXPECT_EQ(packed[packed.size() - 1], 0xA5);
      EXPECT_EQ(packed[packed.size() - 2], 0xA5);
      std::string all;
      for (const auto& s : c.bits) all += s;
      // Covers the spare bits of the last byte: with a total of 13 these are bits 13, 14 and 15. A
      // total that is a multiple of 8 has none.
      for (int k = total; k < int((total + 7) / 8 * 8); ++k) {
        const bool bit =
            big ? VBTFIELD_big_testa_bit(packed.data(), k) : VBTFIELD_testa_bit(packed.data(), k);
        const bool was = big ? (0xA5 >> (7 - k % 8)) & 1 : (0xA5 >> (k % 8)) & 1;
        EXPECT_EQ(bit, was) << k;
      }
      if (big) {
        // Read in big-endian bit order, the string is the fields' binary
        // texts one after the other.
        std::string read;
        for (int k = 0; k < total; ++k)
          read += VBTFIELD_big_testa_bit(packed.data(), k) ? '1' : '0';
        EXPECT_EQ(read, all);
      } else {
        std::string read;
        int64_t pos = 0;
        for (const auto& s : c.bits) {
          std::string field;
          // Here the lowest bit of a field sits at its lowest position, so each field is read
          // backwards. A 3-bit field starting at 5 is read as bits 7, 6, 5.
          for (int i = int(s.size()) - 1; i >= 0; --i)
            field += VBTFIELD_testa_bit(packed.data(), int32_t(pos + i)) ? '1' : '0';
          read += field;
          pos += int64_t(s.size());
        }
        EXPECT_EQ(read, all);
      }
      // Back into a record of other bytes: the fields' bits come back, the
      // spare bits of each field's last byte keep theirs.
      std::vector<unsigned char> back(c.record.size(), 0x5A);
      EXPECT_EQ(extrai(back.data(), packed.data(), c.list.data()), int(c.bits.back().size()));
      // Stops one short of the end to leave out the closing {0, 0} entry.
      for (std::size_t f = 0; f + 1 < c.list.size(); ++f) {
        const auto& e = c.list[f];
        // Runs to the end of the field's last byte. For 9 bits the first nine must equal the
        // record and the other seven must still show 0x5A.
        for (int i = 0; i < (e.bits + 7) / 8 * 8; ++i) {
          const int got = (back[e.deslocamento + i / 8] >> (i % 8)) & 1;
          const int want = i < e.bits ? (c.record[e.deslocamento + i / 8] >> (i % 8)) & 1
                                      : (0x5A >> (i % 8)) & 1;
          EXPECT_EQ(got, want) << "field " << f << " bit " << i;
        }
      }
    }
  }
}

TEST_F(BitFields, SingleFieldsAndBits) {
  const unsigned char value[2] = {0x2D, 0x01};  // 9 bits: 1 0010 1101
  unsigned char packed[4] = {};
  // Starting at bit 5, nine bits reach bit 13, so the field crosses a byte border in the packed
  // string while its own ninth bit lies in a second source byte.
  EXPECT_EQ(VBTFIELD_monta_campo(value, packed, 5, 9), 9);
  unsigned char out[2] = {};
  EXPECT_EQ(VBTFIELD_extrai_campo(out, packed, 5, 9), 9);
  EXPECT_EQ(out[0], 0x2D);
  EXPECT_EQ(out[1], 0x01);
  // The bits left by the first order would otherwise mix with those written in the second.
  std::memset(packed, 0, sizeof packed);
  VBTFIELD_big_monta_campo(value, packed, 5, 9);
  std::string read;
  for (int k = 5; k < 14; ++k) read += VBTFIELD_big_testa_bit(packed, k) ? '1' : '0';
  EXPECT_EQ(read, "100101101");
  std::memset(out, 0, sizeof out);
  VBTFIELD_big_extrai_campo(out, packed, 5, 9);
  EXPECT_EQ(out[0], 0x2D);
  EXPECT_EQ(out[1], 0x01);
  unsigned char bytes[2] = {};
  // Bit 9 is in byte 1. Counted from the low end it is 0x02, from the high end 0x40, so both set
  // give 0x42, and each reset must clear its own.
  VBTFIELD_seta_bit(bytes, 9);
  EXPECT_EQ(bytes[1], 0x02);
  VBTFIELD_big_seta_bit(bytes, 9);
  EXPECT_EQ(bytes[1], 0x42);
  VBTFIELD_reseta_bit(bytes, 9);
  VBTFIELD_big_reseta_bit(bytes, 9);
  EXPECT_EQ(bytes[1], 0x00);
}

// Negative starts, positions, counts and offsets touch nothing.
TEST_F(BitFields, NegativeNumbersTouchNothing) {
  unsigned char guard[16];
  std::memset(guard, 0x3C, sizeof guard);
  // Pointing into the middle gives negative positions real memory to hit: position -8 would fall
  // in guard[7], -9 in guard[6]. A wrong write then shows as a changed byte.
  unsigned char* p = guard + 8;
  const unsigned char value[2] = {0xFF, 0xFF};
  EXPECT_EQ(VBTFIELD_monta_campo(value, p, -1, 4), 0);
  EXPECT_EQ(VBTFIELD_monta_campo(value, p, 0, 0), 0);
  EXPECT_EQ(VBTFIELD_monta_campo(value, p, 0, -3), 0);
  EXPECT_EQ(VBTFIELD_extrai_campo(p, value, INT_MIN, 4), 0);
  VBTFIELD_big_monta_campo(value, p, -8, 8);
  VBTFIELD_big_extrai_campo(p, value, -1, 8);
  VBTFIELD_seta_bit(p, -1);
  VBTFIELD_big_seta_bit(p, -9);
  VBTFIELD_reseta_bit(p, -1);
  VBTFIELD_big_reseta_bit(p, -9);
  EXPECT_EQ(VBTFIELD_testa_bit(p, -1), 0);
  EXPECT_EQ(VBTFIELD_big_testa_bit(p, -1), 0);
  for (unsigned char b : guard) EXPECT_EQ(b, 0x3C);
  // An entry with a negative offset is passed over; its bits keep their
  // place, so the next field lands where it would have.
  const VBTFIELD_campo list[] = {{4, -8}, {4, 0}, {0, 0}};
  unsigned char record[16];
  std::memset(record, 0x3C, sizeof record);
  record[8] = 0x09;
  unsigned char packed = 0xF0;
  EXPECT_EQ(VBTFIELD_monta_dados(&packed, list, record + 8), 4);
  EXPECT_EQ(packed, 0x90);  // low nibble untouched (0), high nibble the field
  // The 7 belongs to the skipped entry and must go nowhere; the A lands in the low nibble of
  // record[8], whose high nibble was 0 and stays so.
  packed = 0xA7;
  EXPECT_EQ(VBTFIELD_extrai_dados(record + 8, &packed, list), 4);
  EXPECT_EQ(record[8], 0x0A);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(record[i], 0x3C) << i;
  // An entry of negative bits ends the list.
  const VBTFIELD_campo shortened[] = {{4, 0}, {-4, 0}, {4, 0}, {0, 0}};
  EXPECT_EQ(VBTFIELD_total_de_bits(shortened), 4);
}

TEST_F(BitFields, DumpsAreExactAndCutAtEverySize) {
  // The widths add up to 138 bits, hence 18 bytes. 64 is the widest field shown as a number; the
  // 70-bit one makes the content dump print words instead.
  const VBTFIELD_campo list[] = {{3, 0}, {70, 1}, {64, 10}, {1, 18}, {0, 0}};
  std::vector<unsigned char> packed(18);
  for (std::size_t i = 0; i < packed.size(); ++i)
    packed[i] = static_cast<unsigned char>(i * 37 + 11);
  // The reference, from single bits.
  std::string bits, values;
  int64_t pos = 0;
  for (int f = 0; f < 4; ++f) {
    const int c = list[f].bits;
    uint64_t v = 0;
    for (int i = 0; i < c; ++i)
      bits += VBTFIELD_testa_bit(packed.data(), int32_t(pos + i)) ? '1' : '0';
    bits += '.';
    // The limit of 64 keeps the shift within the width of v; for the wider field v is not used.
    for (int i = 0; i < c && i < 64; ++i) {
      if (VBTFIELD_testa_bit(packed.data(), int32_t(pos + i))) v |= uint64_t{1} << i;
    }
    values += (f ? " [" : "[") + std::to_string(f) + ";" + std::to_string(c) +
              "b]=" + (c > 64 ? std::string("muitos bits") : std::to_string(v));
    pos += c;
  }
  using Dump = int (*)(char*, int32_t, const unsigned char*, const VBTFIELD_campo*);
  for (const auto& [call, want] :
       {std::pair<Dump, std::string>{VBTFIELD_depura_binario, bits},
        std::pair<Dump, std::string>{VBTFIELD_depura_conteudo, values}}) {
    // Goes up to one more than the text length, the first size at which text and terminator both
    // fit.
    for (int size = 0; size <= int(want.size()) + 1; ++size) {
      std::string buf(want.size() + 8, '#');
      const int r = call(buf.data(), size, packed.data(), list);
      // With size 0 there is no room even for the terminator, so the call reports 1 and writes
      // nothing.
      if (size == 0) {
        EXPECT_EQ(r, 1);
        EXPECT_EQ(buf, std::string(want.size() + 8, '#'));
        continue;
      }
      // A cut text still counts as success, unlike the document numbers, where a short buffer is
      // an error. Size 5 gives the first four characters and a terminator.
      EXPECT_EQ(r, 0);
      EXPECT_EQ(std::string(buf.c_str()), want.substr(0, std::size_t(size - 1))) << size;
      EXPECT_EQ(buf.substr(std::size_t(size)), std::string(buf.size() - std::size_t(size), '#'));
    }
  }
  char buf[8] = "x";
  EXPECT_EQ(VBTFIELD_depura_binario(buf, -1, packed.data(), list), 1);
  EXPECT_STREQ(buf, "x");
}

}  // namespace
