// The digests against the test suite of RFC 1321, appendix A.5.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "vorn/webdigest.hpp"

namespace {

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
    ASSERT_TRUE(vorn::web::md5(c.text, std::string(c.text).size(), d));
    EXPECT_EQ(hex(d), c.digest);
  }
  unsigned char d[vorn::web::kMd5Size] = {};
  ASSERT_TRUE(vorn::web::md5(nullptr, 0, d));
  EXPECT_EQ(hex(d), "d41d8cd98f00b204e9800998ecf8427e");
}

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
