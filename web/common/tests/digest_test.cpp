// The digests against the test suite of RFC 1321, appendix A.5.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "vorn/webdigest.hpp"

namespace {

// The array reference fixes the length at 16, so a SHA-1 result needs its own helper. The 3-byte
// buffer holds two digits and the NUL.
std::string hex(const unsigned char (&d)[vorn::web::kMd5Size]) {
  std::string s;
  char b[3];
  for (unsigned char c : d) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

TEST(WebDigest, Md5Rfc1321Suite) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned char d[vorn::web::kMd5Size] = {};
    // The length comes from the text without its NUL, which would otherwise be hashed too and
    // change every digest.
    ASSERT_TRUE(vorn::web::md5(c.text, std::string(c.text).size(), d));
    EXPECT_EQ(hex(d), c.digest);
  }
  unsigned char d[vorn::web::kMd5Size] = {};
  // A null pointer with length 0 must succeed and give the same digest as the empty text in the
  // table.
  ASSERT_TRUE(vorn::web::md5(nullptr, 0, d));
  EXPECT_EQ(hex(d), "d41d8cd98f00b204e9800998ecf8427e");
}

// Covers the string form, which goes through libcrypto; the hand-written buffer forms have their
// own test below. The inputs run from 0 to 6 bytes, so each remainder modulo 3, and with it each
// padding length, occurs twice or more.
TEST(WebDigest, Base64Rfc4648Vectors) {
  const char* const cases[][2] = {{"", ""},
                                  {"f", "Zg=="},
                                  {"fo", "Zm8="},
                                  {"foo", "Zm9v"},
                                  {"foob", "Zm9vYg=="},
                                  {"fooba", "Zm9vYmE="},
                                  {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) EXPECT_EQ(vorn::web::base64(c[0]), c[1]) << c[0];
}

}  // namespace

namespace {

std::string hex20(const unsigned char (&d)[vorn::web::kSha1Size]) {
  std::string s;
  char b[3];
  for (unsigned char c : d) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

TEST(WebDigest, Sha1Fips180Examples) {
  unsigned char d[vorn::web::kSha1Size] = {};
  ASSERT_TRUE(vorn::web::sha1("abc", 3, d));
  EXPECT_EQ(hex20(d), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length (56
  // + 9 = 65), so the padding has to spill into a second block.
  const std::string m448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  ASSERT_TRUE(vorn::web::sha1(m448.data(), m448.size(), d));
  EXPECT_EQ(hex20(d), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // A long input runs the hash over many blocks: 1000000 / 64 = 15625 exactly, so the padding
  // fills a block of its own.
  const std::string million(1000000, 'a');
  ASSERT_TRUE(vorn::web::sha1(million.data(), million.size(), d));
  EXPECT_EQ(hex20(d), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  ASSERT_TRUE(vorn::web::sha1(nullptr, 0, d));
  EXPECT_EQ(hex20(d), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Each case is encoded into the smallest buffer that works, refused in one a byte smaller, then
// decoded back and refused again when the output is a byte short.
TEST(WebDigest, Base64IntoBufferSizeRule) {
  const char* const cases[][2] = {{"", ""},
                                  {"f", "Zg=="},
                                  {"fo", "Zm8="},
                                  {"foo", "Zm9v"},
                                  {"foob", "Zm9vYg=="},
                                  {"fooba", "Zm9vYmE="},
                                  {"foobar", "Zm9vYmFy"},
                                  {"autoteste de base 64", "YXV0b3Rlc3RlIGRlIGJhc2UgNjQ="}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    const std::string in = c[0], want = c[1];
    // The text and its NUL need one byte to spare beyond the last group.
    std::string out(want.size() + 1, '#');
    EXPECT_EQ(vorn::web::base64_into(in.data(), in.size(), out.data(), out.size()),
              static_cast<int>(want.size()));
    EXPECT_STREQ(out.c_str(), want.c_str());
    if (!want.empty()) {
      // Room for the characters but not for the NUL: "Zg==" in 4 bytes must fail. The empty text
      // is left out here because its size 0 case is checked at the end.
      std::string small(want.size(), '#');
      EXPECT_EQ(vorn::web::base64_into(in.data(), in.size(), small.data(), small.size()), -1);
    }
    unsigned char back[64] = {};
    EXPECT_EQ(vorn::web::base64_decode_into(want.c_str(), back, sizeof back),
              static_cast<int>(in.size()));
    // The decoder adds no NUL, so the comparison takes its length from the input. The 64 bytes are
    // ample for the longest case, 20 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), in.size()), in);
    // For empty input, size() - 1 would wrap round to the largest size_t and describe a huge
    // buffer instead of a short one.
    if (!in.empty()) {
      EXPECT_EQ(vorn::web::base64_decode_into(want.c_str(), back, in.size() - 1), -1);
    }
  }
  // A null output is refused even though the stated size would be enough.
  EXPECT_EQ(vorn::web::base64_into("f", 1, nullptr, 8), -1);
  char one[1];
  // Empty input still writes its NUL, so one byte is enough and gives 0, while a size of 0 gives
  // -1.
  EXPECT_EQ(vorn::web::base64_into("", 0, one, 1), 0);
  EXPECT_EQ(vorn::web::base64_into("", 0, one, 0), -1);
}

}  // namespace
