// bintext: the documented cases, round trips of random blocks checked
// against Python's integers, malformed texts, the wrap of a 20-digit group
// and the twin names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/bintext.h"
#include "vorn/plat/dl.hpp"

namespace {

// Checks the encoder and decoder against fixed texts, a Python model of the format, malformed
// input and the underscore twins. Encoding goes through one helper that returns the text as a
// string, and decoded bytes are compared as hex. Destinations are mostly filled with 0xEE first,
// so a byte written past the asked length, or any write by a refused read, shows up in the
// comparison.
std::string code(const std::vector<unsigned char>& block, const char* prefix = nullptr,
                 int length = -1) {
  char buf[256];
  std::memset(buf, 'Z', sizeof buf);
  // A negative length stands for the block's own size. The returned pointer is buf itself, and the
  // string is built from it before buf goes out of scope; the Z filling would show up in the text
  // if the closing NUL were missing.
  return BINTEXT_codifica(buf, block.data(),
                          length < 0 ? static_cast<int32_t>(block.size()) : length, prefix);
}

std::string hex(const unsigned char* p, std::size_t n) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

TEST(BinText, DocumentedCases) {
  EXPECT_EQ(code({0x01}), "!_qp1q");
  unsigned char d[40];
  std::memset(d, 0xEE, sizeof d);
  EXPECT_EQ(BINTEXT_extraiu(d, 1, "!_qp1q", nullptr), 1);
  EXPECT_EQ(d[0], 0x01);
  EXPECT_EQ(d[1], 0xEE);

  // The second group is all zero, so 16 bytes still give a single group and the letter q at both
  // ends.
  std::vector<unsigned char> half(16, 0);
  for (int i = 0; i < 8; ++i) half[i] = static_cast<unsigned char>(i + 1);
  const std::string one_group = code(half);
  EXPECT_EQ(one_group.substr(0, 4), "!_qp");
  EXPECT_EQ(one_group.back(), 'q');

  // With no group left the count letter and the closing letter are both p, and reading that text
  // must still clear all 8 bytes asked for.
  EXPECT_EQ(code(std::vector<unsigned char>(8, 0)), "!_pp");
  std::memset(d, 0xEE, sizeof d);
  EXPECT_EQ(BINTEXT_extraiu(d, 8, "!_pp", nullptr), 1);
  EXPECT_EQ(hex(d, 9), "0000000000000000EE");

  // Eight FF bytes make group 0 equal to 2^64 - 1; the ninth byte is the low byte of group 1,
  // hence q2, and two groups give r.
  EXPECT_EQ(code({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
            "!_rp18446744073709551615q2r");
  // A length longer than the text's value is filled with zeros: bytes 1 and 2 become 00 while byte
  // 3 keeps its EE.
  std::memset(d, 0xEE, sizeof d);
  EXPECT_EQ(BINTEXT_extraiu(d, 3, "!_qp1q", nullptr), 1);
  EXPECT_EQ(hex(d, 4), "010000EE");

  EXPECT_EQ(code({0x2A}, "ID:"), "ID:qp42q");
  EXPECT_EQ(BINTEXT_extraiu(d, 1, "ID:qp42q", "ID:"), 1);
  EXPECT_EQ(d[0], 42);
  EXPECT_EQ(BINTEXT_extraiu(d, 1, "qp7q", ""), 1);
  EXPECT_EQ(d[0], 7);
  EXPECT_EQ(BINTEXT_extraiu(d, 1, "!_qpq", nullptr), 1);  // a group without digits reads 0
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(BINTEXT_extraiu(d, 1, "!_qp5qtrailing", nullptr), 1);
  EXPECT_EQ(d[0], 5);
}

TEST(BinText, BadArgumentsWriteAnEmptyText) {
  // 41 bytes, so that the refused length 41 still names bytes that exist.
  const unsigned char block[41] = {1};
  for (int32_t length : {0, 41, -1}) {
    char buf[16] = "unchanged";
    EXPECT_EQ(BINTEXT_codifica(buf, block, length, nullptr), buf);
    EXPECT_STREQ(buf, "") << length;
  }
  char buf[16] = "unchanged";
  EXPECT_STREQ(BINTEXT_codifica(buf, nullptr, 4, nullptr), "");
  unsigned char d[4] = {};
  EXPECT_EQ(BINTEXT_extraiu(d, 4, nullptr, nullptr), 0);
  EXPECT_EQ(BINTEXT_extraiu(nullptr, 4, "!_pp", nullptr), 0);
}

// Fixed-seed random blocks: the text is the one Python builds from its
// integers, and reading it back gives the block.
TEST(BinText, RandomBlocksAgainstPython) {
  // Lengths 1 to 40 come round 15 times each in the 600 rows. Zeroing about a third of the bytes,
  // and the upper half of every seventh block, produces inner zeros and dropped top groups that
  // plain random bytes would seldom give. Each output row is the block in hex and its expected
  // text.
  FILE* p = popen(
      "/usr/bin/python3 -c \""
      "import random\n"
      "r = random.Random(4040)\n"
      "for k in range(600):\n"
      " n = 1 + k % 40\n"
      " b = bytearray(r.getrandbits(8) for _ in range(n))\n"
      " for i in range(n):\n"
      "  if r.random() < 0.3: b[i] = 0\n"
      " if k % 7 == 0: b[n // 2:] = bytes(n - n // 2)\n"
      " pad = bytes(b) + bytes(40 - n)\n"
      " g = [int.from_bytes(pad[8*i:8*i+8], 'little') for i in range(5)]\n"
      " m = 5\n"
      " while m and g[m-1] == 0: m -= 1\n"
      " t = '!_' + chr(112 + m) + ''.join(chr(112 + i) + str(g[i]) for i in range(m)) + chr(112 + "
      "m)\n"
      " print(b.hex(), t)\n"
      "\"",
      "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  pclose(p);
  std::istringstream in(out);
  std::string block_hex, want;
  int rows = 0;
  while (in >> block_hex >> want) {
    std::vector<unsigned char> block;
    for (std::size_t i = 0; i < block_hex.size(); i += 2)
      block.push_back(static_cast<unsigned char>(std::stoi(block_hex.substr(i, 2), nullptr, 16)));
    const std::string text = code(block);
    ASSERT_EQ(text, want) << block_hex;
    // The constant counts the NUL and size() does not, hence the - 1; the 2 is the default prefix.
    ASSERT_LE(text.size(), 2u + BINTEXT_TAM_TEXTO - 1);
    // One byte more than the longest block, so there is a guard byte to check even at length 40.
    unsigned char back[41];
    std::memset(back, 0xEE, sizeof back);
    ASSERT_EQ(BINTEXT_extraiu(back, static_cast<int32_t>(block.size()), text.c_str(), nullptr), 1);
    ASSERT_EQ(hex(back, block.size()), hex(block.data(), block.size()));
    ASSERT_EQ(back[block.size()], 0xEE);
    ++rows;
  }
  // Without this count the test would pass with nothing compared if Python failed to start or
  // stopped early.
  EXPECT_EQ(rows, 600);
}

TEST(BinText, LongestText) {
  const std::vector<unsigned char> block(40, 0xFF);
  const std::string text = code(block);
  // Five groups of 20 digits with a marker each make 105 characters, and the count and closing
  // letters bring them to 107 after the prefix.
  EXPECT_EQ(text.size(), 2u + 107u);
}

TEST(BinText, MalformedTextsLeaveTheDestination) {
  struct Row {
    const char* text;
    int32_t length;
    const char* prefix;
  };
  const Row rows[] = {
      {"#_qp1q", 1, nullptr},                      // wrong prefix
      {"!_qp1q", 1, "ID:"},                        // wrong prefix
      {"!_vp1q", 1, nullptr},                      // count letter v
      {"!_op1q", 1, nullptr},                      // count letter below p
      {"!_qq1q", 1, nullptr},                      // wrong group marker
      {"!_rp1p2r", 9, nullptr},                    // wrong second marker
      {"!_qp123456789012345678901q", 8, nullptr},  // 21 digits
      {"!_qp12", 1, nullptr},                      // ends inside a group
      {"!_qp", 1, nullptr},                        // ends at a group
      {"!_qp1r", 1, nullptr},                      // wrong end marker
      {"!_qp1", 1, nullptr},                       // no end marker
      {"!_", 1, nullptr},                          // no count
      {"", 1, nullptr},
      {"!_qp1q", 0, nullptr},   // length 0
      {"!_qp1q", 41, nullptr},  // length 41
  };
  for (const Row& r : rows) {
    unsigned char d[41];
    std::memset(d, 0xEE, sizeof d);
    EXPECT_EQ(BINTEXT_extraiu(d, r.length, r.text, r.prefix), 0) << r.text;
    // All 41 bytes must still be EE, which is 82 hex digits E.
    EXPECT_EQ(hex(d, sizeof d), std::string(82, 'E')) << r.text;
  }
}

// A 20-digit group above 2^64 - 1 wraps, and the read still succeeds.
TEST(BinText, TwentyDigitGroupWraps) {
  unsigned char d[8];
  // Twenty digits is the most the reader accepts, so this value passes the digit check and is
  // reduced modulo 2^64 in the conversion.
  EXPECT_EQ(BINTEXT_extraiu(d, 8, "!_qp99999999999999999999q", nullptr), 1);
  uint64_t v;
  std::memcpy(&v, d, 8);
  EXPECT_EQ(v, 7766279631452241919ull);  // 10^20 - 1 - 5 x 2^64
}

TEST(BinText, TwinsShareOneAddress) {
  vorn::plat::dl::Handle h = vorn::plat::dl::open("bintext");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(vorn::plat::dl::symbol(h, "BINTEXT_codifica"),
            vorn::plat::dl::symbol(h, "_BINTEXT_codifica"));
  EXPECT_EQ(vorn::plat::dl::symbol(h, "BINTEXT_extraiu"),
            vorn::plat::dl::symbol(h, "_BINTEXT_extraiu"));
  // The comparisons above would also hold for two null results; this shows that the reader's name
  // was really found.
  EXPECT_NE(vorn::plat::dl::symbol(h, "BINTEXT_extraiu"), nullptr);
  char buf[64];
  const unsigned char one = 1;
  EXPECT_STREQ(_BINTEXT_codifica(buf, &one, 1, nullptr), "!_qp1q");
  unsigned char d = 0;
  EXPECT_EQ(_BINTEXT_extraiu(&d, 1, buf, nullptr), 1);
  EXPECT_EQ(d, 1);
  vorn::plat::dl::close(h);
}

}  // namespace
