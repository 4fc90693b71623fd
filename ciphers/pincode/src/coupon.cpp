// The coupon code: a sale's numbers as 19 digits with a check digit,
// encrypted with DES-ECB and written as 14 letters.
#include <cstdio>
#include <cstring>

#include "vorn/pincode.hpp"

namespace vorn::pincode {

namespace {

int32_t non_negative(int32_t v) { return v < 0 ? 0 : v; }

// The number of 19 checked digits, encrypted and written after the options'
// letter; out is written only when the key is good.
int encode(const char digits[19], const uint8_t key[8], const char* prefix, int32_t options,
           char* out) {
  uint64_t v = 0;
  for (int k = 0; k < 19; ++k) v = v * 10 + static_cast<uint64_t>(digits[k] - '0');
  DesKey des;
  if (const int r = des.set(key)) return r;
  uint8_t block[8];
  store_le64(v, block);
  des.encrypt_block(block, block);
  const uint64_t c = load_le64(block);
  cleanse(block, sizeof block);
  cleanse(&v, sizeof v);
  std::size_t at = 0;
  if (prefix) {
    for (; at < 2 && prefix[at]; ++at) out[at] = prefix[at];
  }
  if (options & kOptionLengthLetter) out[at++] = 'O';
  to_letters(c, out + at);
  out[at + kLetters] = '\0';
  return 0;
}

}  // namespace

void code_digits(const CodeNumbers& nums, char out[20]) {
  int32_t n = non_negative(nums.n);
  if (n > 999) n = 999;
  std::snprintf(out, 20, "%04d%03d%06d%03d%02d0", non_negative(nums.a) % 10000,
                non_negative(nums.b) % 1000, non_negative(nums.c) % 1000000, n % 1000,
                non_negative(nums.i) % 100);
  make_check(out, 19);
}

int make_code(const CodeNumbers& nums, const uint8_t key[8], const char* prefix, int32_t options,
              char out[kMaxCode]) {
  char digits[20];
  code_digits(nums, digits);
  const int r = encode(digits, key, prefix, options, out);
  cleanse(digits, sizeof digits);
  return r;
}

int make_token(const char* digits, const uint8_t key[8], int32_t options, char out[16]) {
  if (!digits || ::strnlen(digits, 20) != 19) return kBadDigitText;
  char copy[20];
  std::memcpy(copy, digits, 20);
  for (int k = 0; k < 19; ++k) {
    if (copy[k] < '0' || copy[k] > '9') return kBadDigitText;
  }
  make_check(copy, 19);
  const int r = encode(copy, key, nullptr, options, out);
  cleanse(copy, sizeof copy);
  return r;
}

}  // namespace vorn::pincode
