// pintoken: the exports over pincode, the key text read by moneyval2.
#include "vorn/pintoken.h"

#include <cstdio>
#include <cstring>

#include "vorn/moneyval2.h"
#include "vorn/pincode.hpp"
#include "vorn/plat/boundary.hpp"

namespace pc = vorn::pincode;

namespace {

constexpr int kNotLetter = 10;
constexpr int kNoLengthLetter = 21;
constexpr int kLengthMismatch = 22;
constexpr int kTooManyDigits = 23;
constexpr int kBadCheck = 24;

void key_bytes(const char* text, uint8_t key[8]) { _ato8(key, text ? text : ""); }

int32_t make(char* out, const char* digits, const char* key_text, int32_t options) {
  if (!out || !digits) return pc::kBadDigitText;
  uint8_t key[8];
  key_bytes(key_text, key);
  // The check digit, the encryption and the letters all come from make_token; its result is kept
  // so the key bytes can be wiped before returning.
  const int r = pc::make_token(digits, key, options, out);
  pc::cleanse(key, sizeof key);
  return r;
}

int32_t read(char* out, const char* code, const char* key_text, int32_t options) {
  if (!out || !code) return kNotLetter;
  std::size_t n = std::strlen(code);
  // A code of fewer than two characters is all prefix: "A" gives skip 1 and n 0, so p stays on the
  // terminator.
  const std::size_t skip = n < 2 ? n : 2;
  const char* p = code + skip;
  n -= skip;
  if (options & PINTOKEN_OPCAO_LETRA_TAMANHO) {
    // With nothing left, c is NUL and fails the letter test, which also keeps --n from wrapping
    // below zero.
    char c = n ? p[0] : '\0';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return kNoLengthLetter;
    ++p;
    --n;
    // The letter counts from 'A', so 'O' demands exactly 14 characters after it.
    if (static_cast<std::size_t>(c - 'A') != n) return kLengthMismatch;
  }
  uint64_t v = 0;
  if (pc::from_letters(p, n, &v) != 0) return kNotLetter;
  uint8_t key[8];
  key_bytes(key_text, key);
  pc::DesKey des;
  const int k = des.set(key);
  // Wiped before k is tested, so a refused key is cleared as well.
  pc::cleanse(key, sizeof key);
  if (k) return k;
  uint8_t block[8];
  pc::store_le64(v, block);
  des.decrypt_block(block, block);
  char digits[21];
  // Padded to 20 digits, the length of the largest 64-bit number, so a first digit other than '0'
  // means 10^19 or more: 10000000000000000000 is refused, 9999999999999999998 goes on to the check
  // digit.
  std::snprintf(digits, sizeof digits, "%020llu",
                static_cast<unsigned long long>(pc::load_le64(block)));
  pc::cleanse(block, sizeof block);
  int32_t r = 0;
  if (digits[0] != '0') {
    r = kTooManyDigits;
  } else if (!pc::verify_check(digits + 1, 19)) {
    r = kBadCheck;
  } else {
    // The one write to out, reached after every test has passed; the 20 bytes are 19 digits and
    // the NUL.
    std::memcpy(out, digits + 1, 20);
  }
  pc::cleanse(digits, sizeof digits);
  return r;
}

}  // namespace

extern "C" {

PINTOKEN_API int32_t VR_STDCALL PINTOKEN_gera(char* out, const char* digits, const char* key,
                                              int32_t options) {
  return vorn::plat::guarded(int32_t{pc::kKeyOther},
                             [&] { return make(out, digits, key, options); });
}

PINTOKEN_API int32_t VR_STDCALL PINTOKEN_extrai(char* out, const char* code, int32_t /*number*/,
                                                const char* key, int32_t options) {
  return vorn::plat::guarded(int32_t{pc::kKeyOther}, [&] { return read(out, code, key, options); });
}

}  // extern "C"
