// GUID texts and new GUIDs against Python's uuid module, URL encoding
// against urllib.parse.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/fieldtypes.h"
#include "vorn/testing/support.hpp"

namespace {

using Guids = vorn::testing::TempWorkDir;
using UrlEncoding = vorn::testing::TempWorkDir;

// Writes the script to the working directory, where it also finds its input files, and returns
// what it prints. A script that fails, for instance by its own assert, is reported through the
// exit status.
std::string vguid_python(const std::string& script) {
  std::ofstream("peer.py") << script;
  const auto r = vorn::testing::run_command("/usr/bin/python3 peer.py");
  EXPECT_EQ(r.status, 0) << script;
  return r.out;
}

// Writes the high half of a byte first and uses small letters, so 0xC9 becomes "c9", the form that
// bytes.fromhex reads in the scripts.
std::string hex_of(const unsigned char* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// The script passes the 16 bytes as bytes=, so the text must show them in memory order, with no
// swapping in the first three groups.
TEST_F(Guids, TextsAgainstPython) {
  std::mt19937_64 rng(16);
  std::vector<std::vector<unsigned char>> guids;
  std::string input;
  for (int i = 0; i < 200; ++i) {
    std::vector<unsigned char> g(16);
    for (auto& b : g) b = static_cast<unsigned char>(rng());
    input += hex_of(g.data(), 16) + "\n";
    guids.push_back(g);
  }
  std::ofstream("guids.txt") << input;
  const std::string out = vguid_python(R"(
import uuid
for line in open('guids.txt'):
    print(str(uuid.UUID(bytes=bytes.fromhex(line.strip()))))
)");
  std::istringstream lines(out);
  for (const auto& g : guids) {
    std::string want;
    ASSERT_TRUE(lines >> want);
    // The longest form has 32 digits, 4 hyphens and 2 braces, 38 characters, and needs one more
    // for the terminator.
    char buf[40];
    EXPECT_EQ(VGUID_string(buf, g.data(), 1), buf);
    EXPECT_EQ(std::string(buf), want);
    // Python's text, braced, in capitals and bare all parse back.
    unsigned char back[16];
    for (const std::string& text : {want, "{" + want + "}", hex_of(g.data(), 16)}) {
      // Refilling before each parse makes sure that a result left by the previous text cannot pass
      // for a new one.
      std::memset(back, 0xEE, sizeof back);
      VGUID_parse(back, text.c_str());
      EXPECT_EQ(std::memcmp(back, g.data(), 16), 0) << text;
    }
    VGUID_string(buf, g.data(), 7);
    VGUID_parse(back, buf);
    EXPECT_EQ(std::memcmp(back, g.data(), 16), 0) << buf;
  }
}

TEST_F(Guids, Forms) {
  unsigned char g[16];
  // Each byte equals its index, so a swapped or lost byte can be seen directly in the expected
  // texts.
  for (int i = 0; i < 16; ++i) g[i] = static_cast<unsigned char>(i);
  struct Case {
    int flags;
    const char* want;
  };
  // The flags add up: 1 puts in hyphens, 2 selects capitals, 4 adds braces, and 7 is the three
  // together.
  for (const Case& c : {Case{0, "000102030405060708090a0b0c0d0e0f"},
                        {1, "00010203-0405-0607-0809-0a0b0c0d0e0f"},
                        {2, "000102030405060708090A0B0C0D0E0F"},
                        {4, "{000102030405060708090a0b0c0d0e0f}"},
                        {7, "{00010203-0405-0607-0809-0A0B0C0D0E0F}"}}) {
    char buf[40];
    std::memset(buf, '#', sizeof buf);
    EXPECT_STREQ(VGUID_string(buf, g, c.flags), c.want) << c.flags;
  }
  unsigned char back[16];
  VGUID_parse(back, "{00010203-0405-0607-0809-0A0B0C0D0E0F}");
  EXPECT_EQ(std::memcmp(back, g, 16), 0);
  // Missing digits are 0; other characters are skipped.
  VGUID_parse(back, "zz1-2");
  EXPECT_EQ(back[0], 0x12);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(back[i], 0);
  // A null text is read like one without digits: the sixteen bytes become 0.
  VGUID_parse(back, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], 0);
}

// New GUIDs are read with bytes_le, where the first three fields are little-endian, so the version
// sits in the high half of byte 7. Reading them with bytes= would look for it in byte 6.
TEST_F(Guids, NewGuidsAreVersion4InMemoryOrder) {
  std::string lines;
  std::set<std::string> seen;
  for (int i = 0; i < 10000; ++i) {
    unsigned char g[16];
    VGUID_gera(g);
    const std::string h = hex_of(g, 16);
    seen.insert(h);
    lines += h + "\n";
  }
  EXPECT_EQ(seen.size(), 10000u);
  std::ofstream("new.txt") << lines;
  const std::string out = vguid_python(R"(
import uuid
bad = 0
for line in open('new.txt'):
    u = uuid.UUID(bytes_le=bytes.fromhex(line.strip()))
    if u.version != 4 or u.variant != uuid.RFC_4122:
        bad += 1
print(bad)
)");
  EXPECT_EQ(out, "0\n");
}

TEST_F(UrlEncoding, EveryByteAndRandomTextsAgainstPython) {
  std::mt19937_64 rng(3986);
  std::vector<std::string> texts;
  std::string all;
  // Starts at 1 because the functions take C strings, in which a 0 byte would end the text.
  for (int c = 1; c < 256; ++c) all += char(c);
  texts.push_back(all);
  for (int i = 0; i < 200; ++i) {
    std::string s;
    const int len = int(rng() % 40);
    for (int k = 0; k < len; ++k) s += char(1 + rng() % 255);
    texts.push_back(s);
  }
  std::string input;
  for (const auto& t : texts)
    input += hex_of(reinterpret_cast<const unsigned char*>(t.data()), t.size()) + "\n";
  std::ofstream("texts.txt") << input;
  // Besides letters and digits the script leaves - . _ ~ unescaped. An empty result is printed as
  // '-', since reading with >> would skip a blank line and shift the later answers.
  const std::string out = vguid_python(R"(
from urllib.parse import quote, unquote_to_bytes
for line in open('texts.txt'):
    b = bytes.fromhex(line.strip())
    q = quote(b, safe='-._~')
    assert unquote_to_bytes(q) == b
    print(q if q else '-')
)");
  std::istringstream lines(out);
  for (const auto& t : texts) {
    std::string want;
    ASSERT_TRUE(lines >> want);
    if (want == "-") want.clear();
    // A byte grows to at most three characters, as in %20, so three times the length plus the
    // terminator is enough.
    std::string buf(3 * t.size() + 1, '#');
    EXPECT_EQ(URLENCOD_codifica(buf.data(), t.c_str()), buf.data());
    EXPECT_EQ(std::string(buf.c_str()), want);
    EXPECT_EQ(std::strlen(buf.c_str()) + 1 <= buf.size(), true);
    std::string back(want.size() + 1, '#');
    URLENCOD_decodifica(back.data(), want.c_str());
    EXPECT_EQ(std::string(back.c_str()), t);
    // In place, the way a caller may decode its own buffer.
    URLENCOD_decodifica(buf.data(), buf.data());
    EXPECT_EQ(std::string(buf.c_str()), t);
  }
}

TEST_F(UrlEncoding, LenientDecoding) {
  struct Case {
    const char *text, *want;
  };
  // A broken escape loses its % and a hex digit already read, while the character that broke it is
  // read again as ordinary text. So %4g leaves g, %qx leaves qx, and in %7%41 the second % starts
  // a new escape that gives A. A plus sign is not turned into a blank.
  for (const Case& c : {Case{"%41%4g%qx", "Agqx"},
                        {"a%20b%26c", "a b&c"},
                        {"%", ""},
                        {"%4", ""},
                        {"%%41", "A"},
                        {"a+b", "a+b"},
                        {"%e9t%C9", "\xE9t\xC9"},
                        {"%G1", "G1"},
                        {"100%", "100"},
                        {"%7", ""},
                        {"%7%41", "A"},
                        {"", ""}}) {
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    EXPECT_STREQ(URLENCOD_decodifica(buf, c.text), c.want) << c.text;
  }
  char buf[32];
  EXPECT_STREQ(URLENCOD_codifica(buf, "a b&c"), "a%20b%26c");
  // A null text encodes as an empty one, while a null buffer is handed back as null.
  EXPECT_STREQ(URLENCOD_codifica(buf, nullptr), "");
  EXPECT_EQ(URLENCOD_codifica(nullptr, "x"), nullptr);
}

}  // namespace
