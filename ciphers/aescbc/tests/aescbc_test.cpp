// aescbc: NIST SP 800-38A's CBC-AES128 vectors with the padding block,
// lengths around the block, failures that leave the output as it was, the
// encrypted size, differential runs against openssl and python3-cryptography
// and the library loaded by its Windows name.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ref_support.hpp"
#include "vorn/aescbc.h"
#include "vorn/plat/dl.hpp"
#include "vorn/plat/testing.hpp"

namespace ct = vorn::cipher_tests;
using Bytes = std::vector<uint8_t>;

namespace {

// NIST SP 800-38A, F.2.1 (CBC-AES128.Encrypt) and F.2.2 (.Decrypt).
const Bytes kKey = ct::unhex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kIv = ct::unhex("000102030405060708090a0b0c0d0e0f");
const Bytes kPlain = ct::unhex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
// Kept as hex text, since the tests compare it with ct::hex output. It covers the four data blocks
// only, not the padding block that AESCBC_008 adds.
const std::string kCipher =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";

// Encrypts into a buffer 16 bytes larger than the result needs, then cuts it to the length the
// call reports. A failed call reports 0, so the caller sees an empty vector.
Bytes encrypt(const Bytes& in, const Bytes& key = kKey, const Bytes& iv = kIv) {
  Bytes out(AESCBC_010(static_cast<int32_t>(in.size())) + 16, 0xEE);
  int32_t n = static_cast<int32_t>(in.size());
  AESCBC_008(out.data(), in.data(), &n, key.data(), iv.data());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The decryption, or "ERR" with a check that nothing was written.
std::string decrypt(const Bytes& in, const Bytes& key = kKey, const Bytes& iv = kIv) {
  Bytes out(in.size() + 16, 0xEE);
  int32_t n = static_cast<int32_t>(in.size());
  AESCBC_009(out.data(), in.data(), &n, key.data(), iv.data());
  // A length of 0 means a failure or empty data. Nothing is written in either case, so the
  // sentinel check holds for both, and both read as "ERR".
  if (n == 0) {
    EXPECT_EQ(out, Bytes(in.size() + 16, 0xEE));
    return "ERR";
  }
  return ct::hex(out.data(), static_cast<std::size_t>(n));
}

// GoogleTest wants one fixture class per suite name, so the tests that need TempWorkDir use this
// name and the plain TEST cases use AesCbcVectors.
class AesCbc : public vorn::testing::TempWorkDir {};

TEST(AesCbcVectors, Sp800_38A) {
  const Bytes c = encrypt(kPlain);
  // The 64 bytes are already four whole blocks, so the padding takes a fifth: 80.
  ASSERT_EQ(c.size(), 80u);
  EXPECT_EQ(ct::hex(c.data(), 64), kCipher);
  EXPECT_EQ(decrypt(c), ct::hex(kPlain));
  // Without its padding block the vector's text does not read back.
  EXPECT_EQ(decrypt(ct::unhex(kCipher)), "ERR");
}

TEST(AesCbcVectors, EncryptedSize) {
  for (int32_t n = 0; n < 16; ++n) EXPECT_EQ(AESCBC_010(n), 16) << n;
  // INT32_MAX - 16 is the largest length accepted: adding 16 gives INT32_MAX, which rounds down to
  // INT32_MAX - 15. One byte more rounds to 2^31, which does not fit, so the answer is 0.
  const struct {
    int32_t n, size;
  } rows[] = {
      {16, 32},       {17, 32},       {300, 304},          {-1, 0},
      {INT32_MIN, 0}, {INT32_MAX, 0}, {INT32_MAX - 15, 0}, {INT32_MAX - 16, INT32_MAX - 15}};
  for (const auto& r : rows) EXPECT_EQ(AESCBC_010(r.n), r.size) << r.n;
}

TEST(AesCbcVectors, FailuresLeaveTheOutput) {
  // 40 bytes take 8 bytes of padding, so the last block holds both data and padding.
  const Bytes c = encrypt(Bytes(40, 0x61));
  ASSERT_EQ(c.size(), 48u);
  Bytes wrong = kKey;
  // A wrong key is only noticed through the padding, and a garbled last block can by chance end in
  // valid padding, about once in 256 tries. The fixed key and data keep this result the same on
  // every run.
  wrong[0] ^= 0x80;
  EXPECT_EQ(decrypt(c, wrong), "ERR");
  Bytes changed = c;
  // Byte 47 lies in the last block, so the change garbles the padding itself. A change in an
  // earlier block could pass unnoticed.
  changed[47] ^= 0x01;
  EXPECT_EQ(decrypt(changed), "ERR");
  // 0 is refused as empty, the others because they are not multiples of 16.
  for (std::size_t n : {0, 15, 17, 47})
    EXPECT_EQ(decrypt(Bytes(c.begin(), c.begin() + n)), "ERR") << n;

  // One sentinel buffer serves the failing calls that follow. It is compared after the loop, so a
  // write by any of them shows there.
  Bytes out(64, 0xEE);
  int32_t n = -1;
  AESCBC_008(out.data(), c.data(), &n, kKey.data(), kIv.data());
  EXPECT_EQ(n, 0);
  // Each round passes null for one of the four pointers: output, input, key, then initial vector.
  // n is set again before each call because a failure leaves it at 0.
  for (int which = 0; which < 4; ++which) {
    n = 16;
    AESCBC_008(which == 0 ? nullptr : out.data(), which == 1 ? nullptr : c.data(), &n,
               which == 2 ? nullptr : kKey.data(), which == 3 ? nullptr : kIv.data());
    EXPECT_EQ(n, 0) << which;
    n = 16;
    AESCBC_009(which == 0 ? nullptr : out.data(), which == 1 ? nullptr : c.data(), &n,
               which == 2 ? nullptr : kKey.data(), which == 3 ? nullptr : kIv.data());
    EXPECT_EQ(n, 0) << which;
  }
  EXPECT_EQ(out, Bytes(64, 0xEE));
  // No data needs no input pointer.
  Bytes pad(16, 0);
  // The result is a single block made of padding alone, hence 16.
  n = 0;
  AESCBC_008(pad.data(), nullptr, &n, kKey.data(), kIv.data());
  EXPECT_EQ(n, 16);
  // With no length pointer there is nowhere to report a result, so the call returns before
  // touching the output.
  AESCBC_008(out.data(), c.data(), nullptr, kKey.data(), kIv.data());
  AESCBC_009(out.data(), c.data(), nullptr, kKey.data(), kIv.data());
  EXPECT_EQ(out, Bytes(64, 0xEE));
  {
    // The block limits the forced failure to this one call. The output is compared after it ends.
    vorn::plat::testing::FailAllocation fail(1);
    n = 16;
    AESCBC_008(out.data(), c.data(), &n, kKey.data(), kIv.data());
    EXPECT_EQ(n, 0);
  }
  EXPECT_EQ(out, Bytes(64, 0xEE));
}

TEST(AesCbcVectors, InPlace) {
  Bytes buf = kPlain;
  // The buffer needs room for the padding block before the call, as the result is 16 bytes longer
  // than the input.
  buf.resize(80);
  int32_t n = 64;
  AESCBC_008(buf.data(), buf.data(), &n, kKey.data(), kIv.data());
  ASSERT_EQ(n, 80);
  EXPECT_EQ(ct::hex(buf.data(), 64), kCipher);
  // n still holds 80 from the encryption, which is the input length the decryption needs.
  AESCBC_009(buf.data(), buf.data(), &n, kKey.data(), kIv.data());
  ASSERT_EQ(n, 64);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 64), kPlain);
}

TEST_F(AesCbc, LengthsAgainstOpenssl) {
  std::mt19937 rng(6307);
  // The lengths sit on both sides of one and two blocks, where the padding changes from 1 byte to
  // a full 16.
  for (std::size_t len : {0, 1, 15, 16, 17, 31, 32, 300}) {
    const Bytes key = ct::random_bytes(rng, 16), iv = ct::random_bytes(rng, 16);
    const Bytes data = ct::random_bytes(rng, len);
    const Bytes c = encrypt(data, key, iv);
    EXPECT_EQ(c.size(), static_cast<std::size_t>(AESCBC_010(static_cast<int32_t>(len))));
    Bytes ref;
    ASSERT_TRUE(
        ct::openssl_enc({"-aes-128-cbc", "-K", ct::hex(key), "-iv", ct::hex(iv)}, data, &ref));
    EXPECT_EQ(ct::hex(c), ct::hex(ref)) << len;
    Bytes plain;
    ASSERT_TRUE(
        ct::openssl_enc({"-d", "-aes-128-cbc", "-K", ct::hex(key), "-iv", ct::hex(iv)}, c, &plain));
    EXPECT_EQ(plain, data);
    // The helper cannot tell empty data from a failure, so a length of 0 is expected to read as
    // "ERR".
    EXPECT_EQ(decrypt(c, key, iv), len ? ct::hex(data) : "ERR") << len;
  }
}

TEST_F(AesCbc, DifferentialAgainstPython) {
  std::mt19937 rng(6286);
  // req and mine run in parallel: each request pushed needs its own answer pushed in the same
  // order, since the two lists are compared whole at the end. Each round adds three pairs.
  std::vector<std::string> req, mine;
  for (int i = 0; i < 200; ++i) {
    const Bytes key = ct::random_bytes(rng, 16), iv = ct::random_bytes(rng, 16);
    const Bytes data = ct::random_bytes(rng, rng() % 301);
    const Bytes c = encrypt(data, key, iv);
    req.push_back("aes-cbc enc " + ct::hex(key) + " " + ct::hex(iv) + " " + ct::hex(data));
    mine.push_back(ct::hex(c));
    // Decrypting a random buffer of whole blocks: both refuse or both agree.
    const Bytes junk = ct::random_bytes(rng, 16 * (1 + rng() % 4));
    req.push_back("aes-cbc dec " + ct::hex(key) + " " + ct::hex(iv) + " " + ct::hex(junk));
    std::string d = decrypt(junk, key, iv);
    mine.push_back(d.empty() ? "-" : d);
    req.push_back("aes-cbc dec " + ct::hex(key) + " " + ct::hex(iv) + " " + ct::hex(c));
    d = decrypt(c, key, iv);
    // Empty data decrypts to a length of 0, which reads as a failure.
    mine.push_back(data.empty() && d == "ERR" ? "-" : d);
  }
  EXPECT_EQ(ct::run_reference(CIPHER_REFERENCE, req), mine);
}

TEST(AesCbcHost, LoadedByItsWindowsName) {
  std::string err;
  auto h = vorn::plat::dl::open("AESCBC.DLL", &err);
  ASSERT_TRUE(h) << err;
  using Fn = void (*)(void*, const void*, int32_t*, const void*, const void*);
  // The cast is not checked by the compiler, so Fn must keep the parameter list that the header
  // declares.
  auto enc = reinterpret_cast<Fn>(vorn::plat::dl::symbol(h, "AESCBC_008"));
  auto dec = reinterpret_cast<Fn>(vorn::plat::dl::symbol(h, "AESCBC_009"));
  ASSERT_TRUE(enc && dec);
  Bytes out(80), back(80);
  int32_t n = 64;
  // n carries through both calls: 64 in, 80 out, then 80 in and 64 out.
  enc(out.data(), kPlain.data(), &n, kKey.data(), kIv.data());
  ASSERT_EQ(n, 80);
  dec(back.data(), out.data(), &n, kKey.data(), kIv.data());
  ASSERT_EQ(n, 64);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 64), kPlain);
  EXPECT_EQ(vorn::plat::dl::close(h), 0);
}

}  // namespace
