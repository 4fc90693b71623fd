// The runtime's own Base64 codec: the standard vectors, what decoding
// skips, a differential run against Python's base64 and agreement with
// B64CODEC_decodifica on clean input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vorn/b64codec.h"
#include "vorn/soaprt/soaprt.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::soaprt::CCodecBase64;

std::string enc(const std::string& in) {
  std::string out = "old";
  CCodecBase64().codifica(out, in);
  return out;
}
std::string dec(const std::string& in) {
  std::string out = "old";
  CCodecBase64().decodifica(out, in);
  return out;
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> rows[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : rows) {
    EXPECT_EQ(enc(plain), coded);
    EXPECT_EQ(dec(coded), plain);
  }
}

TEST(Base64, WhatDecodingSkips) {
  EXPECT_EQ(dec("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(dec(" Zm 9v\tYg= ="), "foob");
  EXPECT_EQ(dec("Zg=="), "f");   // two '=': one byte of the last group
  EXPECT_EQ(dec("Zm8="), "fo");  // one '=': two bytes
  EXPECT_EQ(dec("Zm8"), "fo");
  // '=' in the middle is skipped like any other outside character, and a
  // lone last character gives nothing.
  EXPECT_EQ(dec("Zg==Zm9v"), std::string("\x66\x06\x66\xF6", 4));
  EXPECT_EQ(dec("Zm9vY"), "foo");
  EXPECT_EQ(dec("!@#$"), "");
}

TEST(Base64, AgreesWithPythonOnNoisyText) {
  std::mt19937 rng(1234);
  vorn::testing::ScopedWorkDir dir;
  std::string data_all, coded_all;
  std::vector<std::string> datas;
  for (int len = 0; len <= 300; ++len) {
    std::string d(static_cast<size_t>(len), '\0');
    for (auto& c : d) c = static_cast<char>(rng() & 0xFF);
    datas.push_back(d);
  }
  // One Python run encodes every piece, with CR LF inserted every 7 characters.
  std::string script =
      "import base64,sys\n"
      "data=open(sys.argv[1],'rb').read()\n"
      "out=[]\n"
      "i=0\n"
      "for n in range(301):\n"
      "    c=base64.b64encode(data[i:i+n]); i+=n\n"
      "    out.append(b'\\r\\n'.join(c[j:j+7] for j in range(0,len(c),7)))\n"
      "sys.stdout.buffer.write(b'|'.join(out))\n";
  for (const auto& d : datas) data_all += d;
  ASSERT_TRUE(vorn::testing::write_file(dir.dir() + "/d.bin", data_all));
  ASSERT_TRUE(vorn::testing::write_file(dir.dir() + "/e.py", script));
  const auto r = vorn::testing::run_command("/usr/bin/python3 '" + dir.dir() + "/e.py' '" +
                                            dir.dir() + "/d.bin'");
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> coded;
  size_t start = 0;
  for (size_t bar; (bar = r.out.find('|', start)) != std::string::npos; start = bar + 1)
    coded.push_back(r.out.substr(start, bar - start));
  coded.push_back(r.out.substr(start));
  ASSERT_EQ(coded.size(), datas.size());
  for (size_t i = 0; i < datas.size(); ++i) {
    EXPECT_EQ(dec(coded[i]), datas[i]) << "length " << i;
    std::string clean = coded[i];
    std::erase(clean, '\r');
    std::erase(clean, '\n');
    EXPECT_EQ(enc(datas[i]), clean) << "length " << i;
    // The library codec agrees on clean input.
    std::vector<unsigned char> out(datas[i].size() + 4);
    int32_t n = -1;
    ASSERT_EQ(B64CODEC_decodifica(out.data(), static_cast<int32_t>(out.size()), &n, clean.c_str()),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n)), datas[i]);
  }
}

}  // namespace
