// cipherdes: the framed size, frames read back by the openssl command,
// bad frames and lengths, refused keys that leave the output as it was, the
// short blocks against openssl's CFB-64, differential runs against openssl
// and python3-cryptography, and the library loaded by its Windows name.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ref_support.hpp"
#include "vorn/cipherdes.h"
#include "vorn/plat/dl.hpp"
#include "vorn/plat/testing.hpp"

namespace ct = vorn::cipher_tests;
using Bytes = std::vector<uint8_t>;

namespace {

// Each byte has odd parity, which the framed calls require.
const Bytes kKey = ct::unhex("0123456789abcdef");

// The four weak keys come first, then the twelve semi-weak ones. Their bytes all have odd parity,
// so a refusal comes from the key itself and not from its parity.
const char* const kWeakKeys[] = {
    "0101010101010101", "fefefefefefefefe", "e0e0e0e0f1f1f1f1", "1f1f1f1f0e0e0e0e",
    "011f011f010e010e", "1f011f010e010e01", "01e001e001f101f1", "e001e001f101f101",
    "01fe01fe01fe01fe", "fe01fe01fe01fe01", "1fe01fe00ef10ef1", "e01fe01ff10ef10e",
    "1ffe1ffe0efe0efe", "fe1ffe1ffe0efe0e", "e0fee0fef1fef1fe", "fee0fee0fef1fef1",
};

// The plain frame of the data, built here from the format.
Bytes frame_of(const Bytes& data) {
  // L is written low byte first. Three data bytes give 7 bytes with the tail, so one filler byte
  // completes the block.
  Bytes f = {0x55, static_cast<uint8_t>(data.size() & 0xFF),
             static_cast<uint8_t>(data.size() >> 8)};
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(0xAA);
  while (f.size() % 8) f.push_back(0x76);
  return f;
}

Bytes openssl_ecb(const Bytes& key, const Bytes& in, bool encrypt) {
  // The frame already fills whole blocks. Without -nopad openssl would add a block when
  // encrypting, and would expect its own padding when decrypting.
  auto args = ct::openssl_des("-des-ecb", key);
  args.emplace_back("-nopad");
  if (!encrypt) args.emplace_back("-d");
  Bytes out;
  EXPECT_TRUE(ct::openssl_enc(args, in, &out));
  return out;
}

// Clears the low bit of each byte, then sets it when the other seven hold an even number of ones:
// 0x06 becomes 0x07, while 0x03 becomes 0x02. This is worked out apart from the library, so it can
// check the library's own parity step.
Bytes odd(Bytes k) {
  for (auto& b : k) {
    b = static_cast<uint8_t>(b & 0xFE);
    if (__builtin_popcount(b) % 2 == 0) b |= 1;
  }
  return k;
}

// Gives the tests that need TempWorkDir their suite name; the plain TEST cases use another name,
// since GoogleTest wants one fixture class per suite.
class CipherDes : public vorn::testing::TempWorkDir {};

// The size steps up where 4 bytes of frame no longer fit: 4 fills 8 bytes exactly and 5 needs 16,
// 12 fills 16 and 13 needs 24. The longest data, 65,535, gives 65,546 / 8 * 8 = 65,544.
TEST(CipherDesSize, FramedSizes) {
  const struct {
    int32_t length, size;
  } rows[] = {{0, 8},     {1, 8},         {4, 8},     {5, 16}, {12, 16},       {13, 24},
              {300, 304}, {65535, 65544}, {65536, 0}, {-1, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
  for (const auto& r : rows) EXPECT_EQ(CIPHERDES_007(r.length), r.size) << r.length;
}

TEST(CipherDesSize, Version) {
  EXPECT_STREQ(CIPHERDES_versao_da_biblioteca(), "CIPHERDES 1.2.1");
  // Compares the addresses, not the text, so a second copy of the string would fail here.
  EXPECT_EQ(CIPHERDES_versao_da_biblioteca(), _CIPHERDES_texto_id_versao);
}

TEST_F(CipherDes, FiveBytesFrameReadByOpenssl) {
  const Bytes data = {'H', 'e', 'l', 'l', 'o'};
  Bytes out(16, 0xEE);
  ASSERT_EQ(CIPHERDES_005(data.data(), 5, out.data(), kKey.data()), 1);
  // The expected text is the head and L, the five data bytes, the tail, and seven filler bytes
  // that bring 9 up to 16.
  EXPECT_EQ(ct::hex(openssl_ecb(kKey, out, false)),
            "550500"
            "48656c6c6f"
            "aa"
            "76767676767676");
  Bytes back(5, 0);
  int32_t l = -1;
  ASSERT_EQ(CIPHERDES_006(out.data(), 16, back.data(), &l, kKey.data()), 1);
  EXPECT_EQ(l, 5);
  EXPECT_EQ(back, data);
}

TEST_F(CipherDes, FramesMadeByOpenssl) {
  // Each row: the plain buffer (encrypted by openssl), the answer and L.
  Bytes five = frame_of({1, 2, 3, 4, 5});
  Bytes bad_head = five;
  bad_head[0] = 0x54;
  Bytes no_tail = five;
  // The tail of five data bytes sits at index 3 + 5, so this puts a filler byte in its place.
  no_tail[8] = 0x76;
  Bytes long_l = five;
  long_l[1] = 13;  // 13 + 4 above the 16 bytes
  // 12 data bytes and the 4 of the frame fill both blocks, so there is no filler and the tail is
  // the last byte.
  Bytes exact = {0x55, 12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xAA};
  Bytes over_exact = exact;
  // 13 + 4 is 17, one above the buffer. The tail would lie just past its end, so the size test has
  // to refuse this before the tail is read.
  over_exact[1] = 13;
  Bytes odd_filler = five;
  odd_filler[15] = 0x00;  // the filler is not checked
  Bytes wide = frame_of(Bytes(300, 0x5A));
  // 300 is 0x012C; changing its high byte to 0x80 makes 0x802C, or 32,812. The top bit is set, so
  // L must be read as unsigned to be found too long.
  wide[2] = 0x80;  // L of 32,812 in 304 bytes
  const struct {
    const char* name;
    Bytes plain;
    int32_t result, length;
  } rows[] = {
      {"five", five, 1, 5},        {"empty", frame_of({}), 1, 0}, {"head", bad_head, 0, -1},
      {"tail", no_tail, 0, -1},    {"L+4 long", long_l, 0, -1},   {"exact", exact, 1, 12},
      {"over", over_exact, 0, -1}, {"filler", odd_filler, 1, 5},  {"wide", wide, 0, -1},
  };
  for (const auto& r : rows) {
    const Bytes enc = openssl_ecb(kKey, r.plain, true);
    ASSERT_EQ(enc.size(), r.plain.size()) << r.name;
    Bytes out(400, 0xEE);
    // Starts at -1, a value no frame can give, so the refused rows can show that the length was
    // not written.
    int32_t l = -1;
    EXPECT_EQ(
        CIPHERDES_006(enc.data(), static_cast<int32_t>(enc.size()), out.data(), &l, kKey.data()),
        r.result)
        << r.name;
    EXPECT_EQ(l, r.length) << r.name;
    if (r.result) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + l),
                Bytes(r.plain.begin() + 3, r.plain.begin() + 3 + l))
          << r.name;
      // The byte after the data keeps its sentinel, so neither the tail nor the filler is copied
      // out.
      EXPECT_EQ(out[l], 0xEE) << r.name;
    } else {
      EXPECT_EQ(out, Bytes(400, 0xEE)) << r.name;
    }
  }
}

TEST_F(CipherDes, LengthsAndNullArguments) {
  const Bytes data(20, 0x33);
  // 20 bytes need only a 24-byte frame, so the last 8 bytes here stay zero. The calls below that
  // pass 32 decrypt them as well; they fall after the tail, where nothing is checked.
  Bytes enc(32, 0);
  ASSERT_EQ(CIPHERDES_005(data.data(), 20, enc.data(), kKey.data()), 1);
  Bytes out(32, 0xEE);
  int32_t l = -1;
  // -8 is a multiple of 8, so only the test for a positive length refuses it. 12, 7 and 31 are not
  // whole blocks.
  for (int32_t len : {0, -8, 12, 7, 31}) {
    EXPECT_EQ(CIPHERDES_006(enc.data(), len, out.data(), &l, kKey.data()), 0) << len;
  }
  EXPECT_EQ(l, -1);
  // A null output first gives L; a null length pointer is fine.
  EXPECT_EQ(CIPHERDES_006(enc.data(), 32, nullptr, &l, kKey.data()), 1);
  EXPECT_EQ(l, 20);
  EXPECT_EQ(CIPHERDES_006(enc.data(), 32, out.data(), nullptr, kKey.data()), 1);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), data);
  EXPECT_EQ(CIPHERDES_006(nullptr, 32, out.data(), &l, kKey.data()), 0);
  EXPECT_EQ(CIPHERDES_006(enc.data(), 32, out.data(), &l, nullptr), 0);

  // Both buffers exceed the 65,536 bytes tried next, so a length wrongly accepted would show as a
  // changed target instead of running past the end.
  Bytes big(65536 + 16, 0x44), target(65536 + 16, 0xEE);
  EXPECT_EQ(CIPHERDES_005(big.data(), 65536, target.data(), kKey.data()), 0);
  EXPECT_EQ(CIPHERDES_005(big.data(), -1, target.data(), kKey.data()), 0);
  EXPECT_EQ(CIPHERDES_005(nullptr, 4, target.data(), kKey.data()), 0);
  EXPECT_EQ(CIPHERDES_005(big.data(), 4, nullptr, kKey.data()), 0);
  EXPECT_EQ(CIPHERDES_005(big.data(), 4, target.data(), nullptr), 0);
  EXPECT_EQ(target, Bytes(65536 + 16, 0xEE));
  // No data needs no data pointer.
  ASSERT_EQ(CIPHERDES_005(nullptr, 0, target.data(), kKey.data()), 1);
  // An empty frame is a single block: head, two zero bytes of L, tail and four of filler.
  EXPECT_EQ(CIPHERDES_006(target.data(), 8, nullptr, &l, kKey.data()), 1);
  EXPECT_EQ(l, 0);
  // The largest frame travels whole.
  ASSERT_EQ(CIPHERDES_005(big.data(), 65535, target.data(), kKey.data()), 1);
  Bytes back(65535, 0);
  // 65,544 is the framed size of 65,535 bytes. Both bytes of L are 0xFF here, the top of its
  // range.
  ASSERT_EQ(CIPHERDES_006(target.data(), 65544, back.data(), &l, kKey.data()), 1);
  EXPECT_EQ(l, 65535);
  EXPECT_EQ(back, Bytes(big.begin(), big.begin() + 65535));

  uint8_t four[4] = {1, 2, 3, 4};
  EXPECT_EQ(CIPHERDES_001(nullptr, four, kKey.data()), 0);
  EXPECT_EQ(CIPHERDES_001(four, nullptr, kKey.data()), 0);
  EXPECT_EQ(CIPHERDES_002(four, four, nullptr), 0);
}

TEST_F(CipherDes, RefusedKeysLeaveTheOutput) {
  const Bytes data(13, 0x21);
  // 13 + 4 is 17, which rounds up to the 24 bytes used in this test.
  Bytes enc(24, 0);
  ASSERT_EQ(CIPHERDES_005(data.data(), 13, enc.data(), kKey.data()), 1);
  std::vector<Bytes> keys;
  for (const char* k : kWeakKeys) keys.push_back(ct::unhex(k));
  Bytes even = kKey;
  // Turns 0xab, which has five ones, into 0xaa, which has four. The framed calls refuse this key
  // for its parity alone.
  even[5] ^= 0x01;  // one byte of even parity
  keys.push_back(even);
  for (const auto& k : keys) {
    Bytes out(24, 0xEE);
    int32_t l = -1;
    EXPECT_EQ(CIPHERDES_005(data.data(), 13, out.data(), k.data()), 0) << ct::hex(k);
    EXPECT_EQ(CIPHERDES_006(enc.data(), 24, out.data(), &l, k.data()), 0) << ct::hex(k);
    EXPECT_EQ(out, Bytes(24, 0xEE));
    EXPECT_EQ(l, -1);
  }
  // The short blocks bring the key to odd parity first: the even byte works,
  // a weak key does not.
  uint8_t in[4] = {9, 8, 7, 6}, out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(CIPHERDES_001(in, out, even.data()), 1);
  uint8_t same[4];
  // Setting the parity turns the changed byte back into 0xab, so both keys become the same one and
  // the two outputs must match.
  EXPECT_EQ(CIPHERDES_001(in, same, kKey.data()), 1);
  EXPECT_EQ(std::memcmp(out, same, 4), 0);
  for (const char* k : kWeakKeys) {
    uint8_t o[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(CIPHERDES_001(in, o, ct::unhex(k).data()), 0) << k;
    EXPECT_EQ(CIPHERDES_002(in, o, ct::unhex(k).data()), 0) << k;
    EXPECT_EQ(o[0] & o[1] & o[2] & o[3], 0xEE);
  }
}

TEST_F(CipherDes, NoMemoryLeavesTheOutput) {
  const Bytes data(13, 0x21);
  Bytes enc(24, 0xEE);
  {
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(CIPHERDES_005(data.data(), 13, enc.data(), kKey.data()), 0);
  }
  EXPECT_EQ(enc, Bytes(24, 0xEE));
  // The forced failure ended with its block, so the same call now succeeds. It also supplies the
  // valid buffer that the failing decryption below needs.
  ASSERT_EQ(CIPHERDES_005(data.data(), 13, enc.data(), kKey.data()), 1);
  Bytes out(24, 0xEE);
  int32_t l = -1;
  {
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(CIPHERDES_006(enc.data(), 24, out.data(), &l, kKey.data()), 0);
  }
  EXPECT_EQ(out, Bytes(24, 0xEE));
  // The length is left alone too, not set to 0.
  EXPECT_EQ(l, -1);
}

TEST_F(CipherDes, ShortBlocksAgainstOpensslCfb) {
  std::mt19937 rng(6290);
  for (int i = 0; i < 20; ++i) {
    // The library gets the random key as drawn, while openssl gets the copy with odd parity. Equal
    // results show that the library corrects the parity itself.
    const Bytes key = ct::random_bytes(rng, 8), k2 = odd(key);
    Bytes in = ct::random_bytes(rng, 4);
    uint8_t out[4], back[4];
    ASSERT_EQ(CIPHERDES_001(in.data(), out, key.data()), 1);
    // The corrected key is passed twice, as key and as initial vector, because the short blocks
    // use it for both.
    auto args = ct::openssl_des("-des-cfb", k2);
    args.emplace_back("-iv");
    args.push_back(ct::hex(k2));
    Bytes ref;
    ASSERT_TRUE(ct::openssl_enc(args, in, &ref));
    EXPECT_EQ(ct::hex(out, 4), ct::hex(ref));
    ASSERT_EQ(CIPHERDES_002(out, back, key.data()), 1);
    EXPECT_EQ(ct::hex(back, 4), ct::hex(in));
    // In place.
    ASSERT_EQ(CIPHERDES_001(in.data(), in.data(), key.data()), 1);
    // in was overwritten by the call, so it now holds the encrypted bytes and must equal the
    // separate output.
    EXPECT_EQ(ct::hex(in.data(), 4), ct::hex(out, 4));
  }
}

TEST_F(CipherDes, DifferentialAgainstOpensslAndPython) {
  std::mt19937 rng(6296);
  std::vector<std::string> req, mine;
  for (int i = 0; i < 40; ++i) {
    // Odd parity is set first, because CIPHERDES_005 would refuse almost every random key as
    // drawn.
    const Bytes key = odd(ct::random_bytes(rng, 8));
    const std::size_t n = rng() % 301;
    const Bytes data = ct::random_bytes(rng, n);
    Bytes out(CIPHERDES_007(static_cast<int32_t>(n)), 0);
    const int32_t r = CIPHERDES_005(data.data(), static_cast<int32_t>(n), out.data(), key.data());
    // Skipping before anything is pushed keeps req and mine in step, which the comparison at the
    // end relies on.
    if (r == 0) continue;  // a weak key drawn by chance
    const Bytes plain = frame_of(data);
    ASSERT_EQ(out.size(), plain.size());
    // The frame is built and encrypted without the library, so an error in its layout or in its
    // cipher shows here. The Python reference then gets the same plain frame.
    EXPECT_EQ(ct::hex(openssl_ecb(key, plain, true)), ct::hex(out)) << i;
    req.push_back("des-ecb enc " + ct::hex(key) + " " + ct::hex(plain));
    mine.push_back(ct::hex(out));
    // The spare byte keeps the buffer non-empty when n is 0.
    Bytes back(n + 1, 0xEE);
    int32_t l = -1;
    ASSERT_EQ(
        CIPHERDES_006(out.data(), static_cast<int32_t>(out.size()), back.data(), &l, key.data()),
        1);
    EXPECT_EQ(l, static_cast<int32_t>(n));
    EXPECT_EQ(Bytes(back.begin(), back.begin() + n), data);
  }
  EXPECT_EQ(ct::run_reference(CIPHER_REFERENCE, req), mine);
}

TEST_F(CipherDes, LoadedByItsWindowsName) {
  std::string err;
  auto h = vorn::plat::dl::open("CIPHERDES.DLL", &err);
  ASSERT_TRUE(h) << err;
  using Enc = int32_t (*)(const void*, int32_t, void*, const void*);
  using Dec = int32_t (*)(const void*, int32_t, void*, int32_t*, const void*);
  // The compiler cannot check these casts, so Enc and Dec must keep the parameter lists that the
  // header declares.
  auto enc = reinterpret_cast<Enc>(vorn::plat::dl::symbol(h, "CIPHERDES_005"));
  auto dec = reinterpret_cast<Dec>(vorn::plat::dl::symbol(h, "CIPHERDES_006"));
  ASSERT_TRUE(enc && dec);
  const Bytes data = {'p', 'o', 's'};
  // Three data bytes and the 4 of the frame make 7, so one block holds them with a single filler
  // byte.
  Bytes out(8), back(3);
  int32_t l = 0;
  ASSERT_EQ(enc(data.data(), 3, out.data(), kKey.data()), 1);
  ASSERT_EQ(dec(out.data(), 8, back.data(), &l, kKey.data()), 1);
  EXPECT_EQ(back, data);
  EXPECT_EQ(vorn::plat::dl::close(h), 0);
}

}  // namespace
