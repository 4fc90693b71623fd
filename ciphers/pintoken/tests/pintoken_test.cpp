// pintoken: tokens against the Python reference and read back, the codes of
// the letters' reading, refused keys, bad digit texts, and the library
// loaded by its Windows name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ref_support.hpp"
#include "vorn/pincode.hpp"
#include "vorn/pintoken.h"
#include "vorn/plat/dl.hpp"

namespace ct = vorn::cipher_tests;
namespace pc = vorn::pincode;

namespace {

// 0x0123456789ABCDEF as little-endian key bytes EF CD AB 89 67 45 23 01.
const char* const kKey = "81985529216486895";

std::string gera(const std::string& digits, const char* key = kKey, int32_t options = 1,
                 int32_t* result = nullptr) {
  char out[16];
  std::memset(out, '#', sizeof out);
  const int32_t r = PINTOKEN_gera(out, digits.c_str(), key, options);
  if (result) *result = r;
  if (r) {
    EXPECT_EQ(std::string(out, 16), std::string(16, '#'));
    return "ERR " + std::to_string(r);
  }
  return out;
}

std::string extrai(const std::string& code, const char* key = kKey, int32_t options = 1) {
  char out[20];
  std::memset(out, '#', sizeof out);
  const int32_t r = PINTOKEN_extrai(out, code.c_str(), 77, key, options);
  if (r) {
    EXPECT_EQ(std::string(out, 20), std::string(20, '#'));
    return "ERR " + std::to_string(r);
  }
  EXPECT_EQ(std::strlen(out), 19u);
  return out;
}

// The letters of a number encrypted under kKey, made here with the
// primitives checked against the published vectors.
std::string letters_of(uint64_t plain) {
  uint8_t key[8], block[8];
  pc::store_le64(81985529216486895ull, key);
  pc::DesKey des;
  EXPECT_EQ(des.set(key), 0);
  pc::store_le64(plain, block);
  des.encrypt_block(block, block);
  char l[pc::kLetters];
  pc::to_letters(pc::load_le64(block), l);
  return std::string(l, pc::kLetters);
}

TEST(PinToken, AgreesWithReferenceAndReadsBack) {
  std::mt19937_64 rng(6327);
  std::vector<std::string> req, mine, digits;
  std::vector<int32_t> opts;
  std::vector<std::string> keys;
  for (int i = 0; i < 400; ++i) {
    std::string d(19, '0');
    for (auto& c : d) c = static_cast<char>('0' + rng() % 10);
    uint8_t kb[8];
    pc::store_le64(rng(), kb);
    pc::set_odd_parity(kb);
    const std::string key = std::to_string(pc::load_le64(kb));
    const int32_t options = static_cast<int32_t>(i % 2);
    req.push_back("token " + d + " " + key + " " + std::to_string(options));
    mine.push_back(gera(d, key.c_str(), options));
    digits.push_back(d);
    opts.push_back(options);
    keys.push_back(key);
  }
  const auto ref = ct::run_reference(PINCODE_REFERENCE, req);
  ASSERT_EQ(ref, mine);
  for (std::size_t i = 0; i < ref.size(); ++i) {
    if (ref[i].rfind("ERR", 0) == 0) continue;  // a weak key drawn by chance
    std::string checked = digits[i];
    checked[18] = pc::check_digit(checked.c_str(), 19);
    EXPECT_EQ(extrai("XY" + ref[i], keys[i].c_str(), opts[i]), checked) << ref[i];
    // Lower case reads the same; any two characters are the prefix.
    std::string lower = ref[i];
    for (auto& c : lower) c = static_cast<char>(c - 'A' + 'a');
    EXPECT_EQ(extrai("9-" + lower, keys[i].c_str(), opts[i]), checked) << ref[i];
  }
}

TEST(PinToken, ReadingCodes) {
  const std::string token = gera("1234567890123456789");
  ASSERT_EQ(token.size(), 15u);
  ASSERT_EQ(token[0], 'O');
  const std::string letters = token.substr(1);
  const std::string good = "1234567890123456785";  // the check digit in place
  ASSERT_TRUE(pc::verify_check(good.c_str(), 19));
  const struct {
    std::string code;
    int32_t options;
    std::string result;
  } rows[] = {
      {"AB" + token, 1, good},
      {"AB" + letters, 0, good},
      {token, 1, "ERR 22"},         // no prefix: 'O' and a letter skipped, a letter read as length
      {"AB" + token, 0, "ERR 10"},  // 'O' read as a letter: 14 * 26^14 + x passes 2^64
      {"ABP" + letters, 1, "ERR 22"},  // P for 14 letters
      {"AB5" + letters, 1, "ERR 21"},  // a digit as the length letter
      {"AB", 1, "ERR 21"},
      {"A", 1, "ERR 21"},
      {"", 0, "ERR 24"},  // no letters: 0 decrypts to some number
      {"ABO" + letters.substr(0, 13) + "1", 1, "ERR 10"},
      {"ABO" + letters.substr(0, 13) + " ", 1, "ERR 10"},
      {"ABOZZZZZZZZZZZZZZ", 1, "ERR 10"},
      {"ABO" + letters_of(10000000000000000000ull), 1, "ERR 23"},
      {"ABO" + letters_of(~uint64_t{0}), 1, "ERR 23"},
      {"ABO" + letters_of(1234567890123456780ull), 1, "ERR 24"},
      {"ABO" + letters_of(9999999999999999998ull), 1, "9999999999999999998"},
  };
  for (const auto& r : rows) {
    std::string expect = r.result;
    if (r.code.empty()) {
      // The empty code decrypts the block of 0: the answer depends only on
      // its decryption, made here the same way.
      uint8_t key[8], block[8] = {};
      pc::store_le64(81985529216486895ull, key);
      pc::DesKey des;
      ASSERT_EQ(des.set(key), 0);
      des.decrypt_block(block, block);
      const uint64_t v = pc::load_le64(block);
      char d[21];
      std::snprintf(d, sizeof d, "%020llu", static_cast<unsigned long long>(v));
      expect = d[0] != '0' ? "ERR 23" : pc::verify_check(d + 1, 19) ? d + 1 : "ERR 24";
    }
    EXPECT_EQ(extrai(r.code, kKey, r.options), expect) << r.code;
  }
  ASSERT_TRUE(pc::verify_check("9999999999999999998", 19));
}

TEST(PinToken, KeysAndDigitTexts) {
  const char* weak = "72340172838076673";  // 0101010101010101
  const char* even = "81985529216486894";  // EE CD AB ..: the first byte of even parity
  int32_t r = -1;
  EXPECT_EQ(gera("1234567890123456789", weak), "ERR 2");
  EXPECT_EQ(gera("1234567890123456789", even), "ERR 1");
  EXPECT_EQ(gera("1234567890123456789", nullptr), "ERR 1");
  EXPECT_EQ(gera("1234567890123456789", "not a number"), "ERR 1");
  const std::string code = "AB" + gera("1234567890123456789");
  EXPECT_EQ(extrai(code, weak), "ERR 2");
  EXPECT_EQ(extrai(code, even), "ERR 1");
  EXPECT_EQ(extrai(code, nullptr), "ERR 1");
  // A key text of blanks and digits reads as _ato8 reads it.
  EXPECT_EQ(extrai(code, "  81985529216486895xyz"), "1234567890123456785");

  for (const char* d : {"123456789012345678", "12345678901234567890", "123456789012345678a",
                        "A234567890123456789", "", "123456789 123456789"}) {
    EXPECT_EQ(gera(d, kKey, 1, &r), "ERR 34") << d;
  }
  char out[16];
  EXPECT_EQ(PINTOKEN_gera(out, nullptr, kKey, 0), 34);
  EXPECT_EQ(PINTOKEN_gera(nullptr, "1234567890123456789", kKey, 0), 34);
  char back[20];
  EXPECT_EQ(PINTOKEN_extrai(back, nullptr, 0, kKey, 1), 10);
  EXPECT_EQ(PINTOKEN_extrai(nullptr, code.c_str(), 0, kKey, 1), 10);

  // The caller's digit text is left as it was.
  char text[] = "1234567890123456789";
  ASSERT_EQ(PINTOKEN_gera(out, text, kKey, 0), 0);
  EXPECT_STREQ(text, "1234567890123456789");
}

TEST(PinToken, LoadedByItsWindowsName) {
  std::string err;
  auto h = vorn::plat::dl::open("PINTOKEN.DLL", &err);
  ASSERT_TRUE(h) << err;
  using Gera = int32_t (*)(char*, const char*, const char*, int32_t);
  using Extrai = int32_t (*)(char*, const char*, int32_t, const char*, int32_t);
  auto g = reinterpret_cast<Gera>(vorn::plat::dl::symbol(h, "PINTOKEN_gera"));
  auto x = reinterpret_cast<Extrai>(vorn::plat::dl::symbol(h, "PINTOKEN_extrai"));
  ASSERT_TRUE(g && x);
  char code[18] = "PX", out[20];
  ASSERT_EQ(g(code + 2, "0000000000000000001", kKey, 1), 0);
  ASSERT_EQ(x(out, code, 0, kKey, 1), 0);
  EXPECT_STREQ(out, "0000000000000000000");
  EXPECT_EQ(vorn::plat::dl::close(h), 0);
}

}  // namespace
