// 64-bit numbers as base-26 letters.
#include "vorn/pincode.hpp"

namespace vorn::pincode {

void to_letters(uint64_t v, char out[kLetters]) {
  // Filled from the right, each remainder being the next higher letter: 27 gives twelve 'A's and
  // then "BB". 26^14 exceeds 2^64, so 14 letters hold every value; no NUL follows them.
  for (std::size_t k = kLetters; k-- > 0;) {
    out[k] = static_cast<char>('A' + v % 26);
    v /= 26;
  }
}

int from_letters(const char* s, std::size_t n, uint64_t* out) {
  constexpr uint64_t kMax = ~uint64_t{0};
  // Gathered here first, so a refusal leaves *out as it was; no letters at all read as 0.
  uint64_t v = 0;
  for (std::size_t k = 0; k < n; ++k) {
    char c = s[k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return 10;
    const auto d = static_cast<uint64_t>(c - 'A');
    // More letters than 64 bits hold would wrap: refuse instead.
    if (v > (kMax - d) / 26) return 10;
    v = v * 26 + d;
  }
  *out = v;
  return 0;
}

uint64_t load_le64(const uint8_t b[8]) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | b[k];
  return v;
}

void store_le64(uint64_t v, uint8_t b[8]) {
  for (int k = 0; k < 8; ++k) b[k] = static_cast<uint8_t>(v >> (8 * k));
}

}  // namespace vorn::pincode
