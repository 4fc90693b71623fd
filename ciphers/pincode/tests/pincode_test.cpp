// pincode: the published DES vectors through the primitives, the weak and
// semi-weak keys, the check digit against stdnum.luhn, the letters at their
// limits, and coupon codes and tokens against the Python reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ref_support.hpp"
#include "vorn/pincode.hpp"

namespace pc = vorn::pincode;
using vorn::cipher_tests::hex;
using vorn::cipher_tests::run_reference;
using vorn::cipher_tests::unhex;

namespace {

// Puts cipher_ref.py in place of the file name after the last slash of PINCODE_REFERENCE, so both
// scripts come from one folder. Without a slash, npos + 1 wraps to 0 and the whole text is
// replaced.
const std::string kCipherRef =
    std::string(PINCODE_REFERENCE)
        .replace(std::string(PINCODE_REFERENCE).rfind('/') + 1, std::string::npos, "cipher_ref.py");

// NIST SP 800-67 Rev. 2: the 4 weak and 12 semi-weak keys.
const char* const kWeakKeys[] = {
    "0101010101010101", "fefefefefefefefe", "e0e0e0e0f1f1f1f1", "1f1f1f1f0e0e0e0e",
    "011f011f010e010e", "1f011f010e010e01", "01e001e001f101f1", "e001e001f101f101",
    "01fe01fe01fe01fe", "fe01fe01fe01fe01", "1fe01fe00ef10ef1", "e01fe01ff10ef10e",
    "1ffe1ffe0efe0efe", "fe1ffe1ffe0efe0e", "e0fee0fef1fef1fe", "fee0fee0fef1fef1",
};

TEST(PinDes, Fips81Vectors) {
  // FIPS 81 Appendix B: key 0123456789ABCDEF, "Now is the time for all ".
  const auto key = unhex("0123456789abcdef");
  // 24 characters make exactly three DES blocks, so the ECB part needs no padding.
  const std::string plain = "Now is the time for all ";
  pc::DesKey des;
  ASSERT_EQ(des.set(key.data()), 0);
  std::string ecb;
  for (int b = 0; b < 3; ++b) {
    uint8_t out[8];
    des.encrypt_block(reinterpret_cast<const uint8_t*>(plain.data()) + 8 * b, out);
    ecb += hex(out, 8);
    uint8_t back[8];
    des.decrypt_block(out, back);
    EXPECT_EQ(std::memcmp(back, plain.data() + 8 * b, 8), 0);
  }
  EXPECT_EQ(ecb,
            "3fa40e8a984d4815"
            "6a271787ab8883f9"
            "893d51ec4b563b53");

  auto iv = unhex("1234567890abcdef");
  int num = 0;
  uint8_t cfb[24];
  des.cfb64(reinterpret_cast<const uint8_t*>(plain.data()), cfb, 24, iv.data(), &num, true);
  EXPECT_EQ(hex(cfb, 24),
            "f3096249c7f46e51"
            "a69e839b1a92f784"
            "03467133898ea622");
  // Encrypting moved the stream on in iv and num. Decryption has to start from the same state to
  // produce the same key stream, so both are set back.
  iv = unhex("1234567890abcdef");
  num = 0;
  uint8_t back[24];
  des.cfb64(cfb, back, 24, iv.data(), &num, false);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 24), plain);
}

TEST(PinDes, KeyScheduleFailures) {
  // Every byte of these 16 keys has odd parity, so they pass libcrypto's parity check, which comes
  // first, and reach the weak-key check.
  for (const char* k : kWeakKeys) {
    pc::DesKey des;
    EXPECT_EQ(des.set(unhex(k).data()), pc::kKeyWeak) << k;
    EXPECT_FALSE(des.ready());
  }
  auto key = unhex("0123456789abcdef");
  // 0x67 has five bits set; without the lowest it is 0x66, with four.
  key[3] ^= 0x01;  // one byte of even parity
  pc::DesKey des;
  EXPECT_EQ(des.set(key.data()), pc::kKeyParity);
  // Parity is mended through the lowest bit of a byte, the very bit flipped above, so the original
  // key comes back exactly.
  pc::set_odd_parity(key.data());
  EXPECT_EQ(hex(key), "0123456789abcdef");
  // The same object takes a good key after a refused one: set wipes the schedule and ready_ before
  // each attempt.
  EXPECT_EQ(des.set(key.data()), 0);
  EXPECT_TRUE(des.ready());
}

TEST(PinDes, RandomBlocksAgreeWithPythonCryptography) {
  std::mt19937 rng(8101);
  std::vector<std::string> req;
  std::vector<std::string> mine;
  for (int i = 0; i < 200; ++i) {
    auto key = vorn::cipher_tests::random_bytes(rng, 8);
    pc::set_odd_parity(key.data());
    pc::DesKey des;
    // A weak key is skipped before anything is added to either list, so requests and answers stay
    // paired by position.
    if (des.set(key.data()) != 0) continue;
    // One to four whole blocks, since encrypt_block takes 8 bytes at a time.
    const auto data = vorn::cipher_tests::random_bytes(rng, 8 * (1 + rng() % 4));
    std::vector<uint8_t> out(data.size());
    for (std::size_t b = 0; b < data.size(); b += 8) des.encrypt_block(&data[b], &out[b]);
    req.push_back("des-ecb enc " + hex(key) + " " + hex(data));
    mine.push_back(hex(out));
    auto iv = vorn::cipher_tests::random_bytes(rng, 8);
    // The text of iv is taken before the call, because cfb64 overwrites iv as it runs.
    const std::string ivh = hex(iv);
    int num = 0;
    // 0 to 29 bytes: feedback mode needs no whole blocks, so partial last blocks and the empty
    // text are covered too.
    const std::size_t n = rng() % 30;
    std::vector<uint8_t> cfb(n), src = vorn::cipher_tests::random_bytes(rng, n);
    des.cfb64(src.data(), cfb.data(), n, iv.data(), &num, true);
    req.push_back("des-cfb enc " + hex(key) + " " + ivh + " " + hex(src));
    // An empty text is written as "-", as hex does for the request, so the field does not vanish
    // from the line.
    mine.push_back(n ? hex(cfb) : "-");
  }
  // One run of the script answers the whole batch, and the vectors must match line by line in
  // order.
  EXPECT_EQ(run_reference(kCipherRef, req), mine);
}

TEST(PinCheckDigit, LengthsAndZeros) {
  // Runs from one below the shortest length to one above the longest, so both limits are crossed.
  for (std::size_t n = 1; n <= 23; ++n) {
    std::string d(n, '7');
    const bool ok = n >= pc::kMinDigits && n <= pc::kMaxDigits;
    EXPECT_EQ(pc::make_check(d.data(), n), ok) << n;
    EXPECT_EQ(pc::verify_check(d.data(), n), ok) << n;
    if (ok) {
      // One more, modulo 10, is certain to be another digit (9 becomes 0), so verification has to
      // fail.
      d[n - 1] = static_cast<char>('0' + (d[n - 1] - '0' + 1) % 10);
      EXPECT_FALSE(pc::verify_check(d.data(), n)) << n;
    }
    // The sum is 0 and map[0] is 0, so the zero already in the check place is right, provided the
    // length is allowed.
    std::string zeros(n, '0');
    EXPECT_EQ(pc::verify_check(zeros.data(), n), ok) << n;
  }
  // ISO/IEC 7812-1's own example.
  EXPECT_TRUE(pc::verify_check("79927398713", 11));
  // The check place weighs 0 but its character is still examined, so an 'x' there is refused even
  // though its value would not count.
  EXPECT_EQ(pc::check_digit("7992739871x", 11), 0);
  EXPECT_EQ(pc::check_digit("79927a98710", 11), 0);
  // A table that refuses a zero sum refuses all zeros.
  pc::CheckTable strict = pc::kCheckTable;
  strict.flags &= static_cast<uint8_t>(~pc::kZeroSumAccepted);
  EXPECT_EQ(pc::check_digit("0000", 4, strict), 0);
  // With a nonzero sum the strict table works as usual: the last digit weighs 0, 8 doubles to 16
  // and counts 7, 1 counts 1, and map[8] is 2.
  EXPECT_EQ(pc::check_digit("0180", 4, strict), '2');
}

TEST(PinCheckDigit, AgreesWithStdnumLuhn) {
  std::mt19937 rng(5132);
  std::vector<std::string> req;
  std::vector<std::string> mine;
  for (int i = 0; i < 10000; ++i) {
    // Lengths 2 to 22, the whole accepted range.
    const std::size_t n = 2 + rng() % 21;
    std::string d(n, '0');
    for (auto& c : d) c = static_cast<char>('0' + rng() % 10);
    ASSERT_TRUE(pc::make_check(d.data(), n));
    ASSERT_TRUE(pc::verify_check(d.data(), n));
    // The reference gets the digits without the last one, which make_check replaced, and has to
    // answer that digit.
    req.push_back("luhn " + d.substr(0, n - 1));
    mine.push_back(d.substr(n - 1));
  }
  EXPECT_EQ(run_reference(kCipherRef, req), mine);
}

TEST(PinLetters, LimitsAndRoundTrips) {
  char out[pc::kLetters];
  pc::to_letters(0, out);
  // The length is given because to_letters writes no NUL.
  EXPECT_EQ(std::string(out, pc::kLetters), "AAAAAAAAAAAAAA");
  pc::to_letters(~uint64_t{0}, out);
  EXPECT_EQ(std::string(out, pc::kLetters), "HLHXCZMXSYUMQP");
  uint64_t v = 1;
  EXPECT_EQ(pc::from_letters("hlhxczmxsyumqp", 14, &v), 0);
  EXPECT_EQ(v, ~uint64_t{0});

  std::mt19937_64 rng(26);
  for (int i = 0; i < 2000; ++i) {
    // Shifting by 0 to 63 bits spreads the values over all sizes; unshifted draws would nearly all
    // be huge and seldom begin with 'A'.
    const uint64_t x = rng() >> (rng() % 64);
    pc::to_letters(x, out);
    ASSERT_EQ(pc::from_letters(out, pc::kLetters, &v), 0);
    ASSERT_EQ(v, x);
  }
  // The limit is on the value, not the number of letters, so leading 'A's are harmless. In the
  // first row v is kMax / 26 before the last letter; 'P' (15) still fits, but (kMax - 16) / 26 is
  // one less, so 'Q' is refused.
  const struct {
    const char* text;
    int result;
  } rows[] = {
      {"HLHXCZMXSYUMQQ", 10},   // 2^64: one above the largest
      {"ZZZZZZZZZZZZZZ", 10},   // 26^14 - 1
      {"BAAAAAAAAAAAAAA", 10},  // 15 letters: 26^14
      {"AAAAAAAAAAAAAAA", 0},   // 15 letters of value 0
      {"AAAA1AAAAAAAAA", 10},  {"AAAA AAAAAAAAA", 10}, {"", 0},
  };
  for (const auto& r : rows) {
    // A mark that no refused row may overwrite.
    v = 7;
    EXPECT_EQ(pc::from_letters(r.text, std::strlen(r.text), &v), r.result) << r.text;
    if (r.result) {
      EXPECT_EQ(v, 7u) << r.text;
    }
  }
}

TEST(PinCode, DigitsOfTheNumbers) {
  char d[20];
  // The numbers are given in the order I, N, A, B, C but written as A, B, C, N, I. In the third
  // row N = 1500 is capped at 999, while the others keep their low digits: A = 98765 becomes 8765
  // and I = 123 becomes 23.
  const struct {
    pc::CodeNumbers n;
    const char* head;  // the 18 digits before the check digit
  } rows[] = {
      {{5, 3, 1234, 56, 789012}, "123405678901200305"},
      {{-1, -2, -3, -4, -5}, "000000000000000000"},
      {{123, 1500, 98765, 4321, 12345678}, "876532134567899923"},
      {{99, 999, 9999, 999, 999999}, "999999999999999999"},
  };
  for (const auto& r : rows) {
    pc::code_digits(r.n, d);
    ASSERT_EQ(std::strlen(d), 19u);
    EXPECT_EQ(std::string(d, 18), r.head);
    EXPECT_TRUE(pc::verify_check(d, 19)) << d;
  }
}

TEST(PinCode, CodesAndTokensAgreeWithReference) {
  std::mt19937_64 rng(5161);
  std::vector<std::string> req;
  std::vector<std::string> mine;
  const char* prefixes[] = {"-", "Z", "PX", "LONGER"};
  for (int i = 0; i < 500; ++i) {
    const uint64_t k = rng();
    uint8_t key[8];
    pc::store_le64(k, key);
    // A key left with its random parity is nearly always refused, so the error answers are
    // compared with the reference as well.
    if (i % 5) pc::set_odd_parity(key);  // every fifth key keeps its parity
    // Read back after the parity step, because the request must carry the key actually used.
    const uint64_t kv = pc::load_le64(key);
    const pc::CodeNumbers n = {
        static_cast<int32_t>(rng() % 300) - 50, static_cast<int32_t>(rng() % 2000) - 100,
        static_cast<int32_t>(rng()), static_cast<int32_t>(rng()), static_cast<int32_t>(rng())};
    // "-" stands for a null prefix, and "LONGER" checks that the code takes just the first two
    // characters.
    const char* prefix = prefixes[i % 4];
    const int32_t options = static_cast<int32_t>(rng() % 4);
    char out[pc::kMaxCode];
    const int r = pc::make_code(n, key, prefix[0] == '-' ? nullptr : prefix, options, out);
    req.push_back("code " + std::to_string(n.i) + " " + std::to_string(n.n) + " " +
                  std::to_string(n.a) + " " + std::to_string(n.b) + " " + std::to_string(n.c) +
                  " " + std::to_string(kv) + " " + prefix + " " + std::to_string(options));
    // On failure out was not written, so it is read as text only when r is 0.
    mine.push_back(r ? "ERR " + std::to_string(r) : out);

    std::string digits(19, '0');
    for (auto& c : digits) c = static_cast<char>('0' + rng() % 10);
    // Room for 'O', 14 letters and the NUL.
    char tok[16];
    const int t = pc::make_token(digits.c_str(), key, options, tok);
    req.push_back("token " + digits + " " + std::to_string(kv) + " " + std::to_string(options));
    mine.push_back(t ? "ERR " + std::to_string(t) : tok);
  }
  EXPECT_EQ(run_reference(PINCODE_REFERENCE, req), mine);
}

TEST(PinCode, FailuresLeaveTheOutput) {
  const auto good = unhex("efcdab8967452301");
  char out[pc::kMaxCode];
  for (const char* k : kWeakKeys) {
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(pc::make_code({1, 2, 3, 4, 5}, unhex(k).data(), "AB", 1, out), pc::kKeyWeak);
    // The whole buffer is compared by size: encode returns on the key failure before its first
    // write to out, and the fill has no NUL.
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '#'));
  }
  auto even = good;
  even[0] ^= 1;
  EXPECT_EQ(pc::make_code({1, 2, 3, 4, 5}, even.data(), nullptr, 0, out), pc::kKeyParity);
  // out still holds the fill from the loop's last round, so this refusal must leave it alone too.
  EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, '#'));

  // 18 and 20 digits fail on length; the text with an 'a' has 19 characters and fails in the digit
  // loop.
  const struct {
    const char* digits;
    int result;
  } rows[] = {
      {"123456789012345678", 34},
      {"12345678901234567890", 34},
      {"12345678901234567a9", 34},
      {"1234567890123456789", 0},
      {"", 34},
      {"000000000000000000 ", 34},
  };
  for (const auto& r : rows) {
    char tok[16];
    std::memset(tok, '#', sizeof tok);
    EXPECT_EQ(pc::make_token(r.digits, good.data(), 1, tok), r.result) << r.digits;
    if (r.result) {
      EXPECT_EQ(std::string(tok, 16), std::string(16, '#'));
    } else {
      // Option bit 0 is set, so 'O' comes before the 14 letters.
      EXPECT_EQ(std::strlen(tok), 15u);
      EXPECT_EQ(tok[0], 'O');
    }
  }
  char tok[16];
  EXPECT_EQ(pc::make_token(nullptr, good.data(), 0, tok), 34);
  // Always 14 letters: the cipher number's leading 'A's are written.
  EXPECT_EQ(pc::make_code({0, 0, 0, 0, 0}, good.data(), "", 0, out), 0);
  // The empty prefix and the clear option bit add no characters.
  EXPECT_EQ(std::strlen(out), 14u);
}

}  // namespace

namespace {

// Every DES call of the tree is in pincode's one DES source file.
TEST(PinDes, OnlyPincodeCallsDes) {
  namespace fs = std::filesystem;
  const fs::path root = vorn::testing::source_dir();
  // Each name is joined from two pieces so that this source file, which the walk also reads, does
  // not match itself.
  const std::string calls[] = {std::string("DES_") + "set_key", std::string("DES_") + "ecb",
                               std::string("DES_") + "cfb", std::string("EVP_") + "des_"};
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == "build" || name == ".git")) {
      // Must come before the loop's increment, which would otherwise step into the folder.
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (!it->is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".c")) {
      continue;
    }
    const std::string text = vorn::testing::read_file(it->path().string());
    for (const auto& c : calls) {
      if (text.find(c) != std::string::npos)
        found.push_back(fs::relative(it->path(), root).string());
    }
  }
  // The benchmark calls EVP's DES beside the library's, as its reference.
  std::sort(found.begin(), found.end());
  // A file is added once for each name it contains; unique drops adjacent repeats only, hence the
  // sort before it.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  const std::vector<std::string> allowed = {"bench/ciphers/cipher_bench.cpp",
                                            "ciphers/pincode/src/des.cpp"};
  for (const auto& f : found) {
    EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), f) != allowed.end()) << f;
  }
  // An empty result would pass the loop above, so finding des.cpp also proves that the walk
  // reached the sources.
  EXPECT_TRUE(std::find(found.begin(), found.end(), "ciphers/pincode/src/des.cpp") != found.end());
}

}  // namespace
