// The coupon-code core: the check-digit rule and its table, 64-bit numbers
// as base-26 letters, the only DES calls of the tree (over libcrypto), and
// the coupon code that encrypts a sale's numbers. Internal: linked into
// cipherdes, pintoken and the promotion engine, exported by none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::pincode {

// The check-digit parameter table (41 bytes): where the check digit sits,
// counted from the end of the digit string (1 = the last digit), the
// modulus (at most 16), the flags, the weights of the digits from the right
// (the check position weighs 0, so one sum makes and verifies the digit)
// and the digit for each remainder.
struct CheckTable {
  uint8_t position;
  uint8_t modulus;
  uint8_t flags;
  uint8_t weights[22];
  uint8_t map[16];
};
static_assert(sizeof(CheckTable) == 41);

inline constexpr uint8_t kSumProductDigits = 0x01;  // add the digits of each product
inline constexpr uint8_t kZeroSumAccepted = 0x02;

// The system's one table: the mod-10 rule of ISO/IEC 7812-1.
extern const CheckTable kCheckTable;

inline constexpr std::size_t kMinDigits = 2;
inline constexpr std::size_t kMaxDigits = 22;

// The check digit ('0'..'9', or a map entry above 9 as the following
// characters) of n digits; 0 for a length outside 2..22, a character that
// is not a digit, or a zero sum the table refuses.
char check_digit(const char* digits, std::size_t n, const CheckTable& t = kCheckTable);
// Writes the check digit into its place; false (digits unchanged) as above.
bool make_check(char* digits, std::size_t n, const CheckTable& t = kCheckTable);
// True when the digit in the check place is the right one.
bool verify_check(const char* digits, std::size_t n, const CheckTable& t = kCheckTable);

// Numbers as letters: exactly 14 letters, 'A' for 0, most significant first.
inline constexpr std::size_t kLetters = 14;
void to_letters(uint64_t v, char out[kLetters]);
// Reads n letters (either case) as a base-26 number: 0, or 10 for a
// character that is not a letter or a value above 2^64 - 1.
int from_letters(const char* s, std::size_t n, uint64_t* out);

// Key failures of the DES key schedule.
inline constexpr int kKeyParity = 1;
inline constexpr int kKeyWeak = 2;
inline constexpr int kKeyOther = 3;

// One DES key schedule; the schedule is wiped when it is reset or goes away.
class DesKey {
 public:
  DesKey() = default;
  DesKey(const DesKey&) = delete;
  DesKey& operator=(const DesKey&) = delete;
  ~DesKey();

  // The checked schedule of key (unchanged): 0, or kKeyParity, kKeyWeak,
  // kKeyOther (the key is then unusable).
  int set(const uint8_t key[8]);
  bool ready() const { return ready_; }

  // One block; in and out may be the same.
  void encrypt_block(const uint8_t in[8], uint8_t out[8]) const;
  void decrypt_block(const uint8_t in[8], uint8_t out[8]) const;
  // 64-bit cipher feedback over n bytes; iv and *num carry the stream.
  void cfb64(const uint8_t* in, uint8_t* out, std::size_t n, uint8_t iv[8], int* num,
             bool encrypt) const;

 private:
  void wipe();
  alignas(16) unsigned char schedule_[128] = {};
  bool ready_ = false;
};

// Each of the 8 bytes brought to odd parity.
void set_odd_parity(uint8_t key[8]);
// Wipes key material so that the compiler keeps the stores.
void cleanse(void* p, std::size_t n);

// 8 little-endian bytes and back.
uint64_t load_le64(const uint8_t b[8]);
void store_le64(uint64_t v, uint8_t b[8]);

// The coupon code's numbers: identification I, coupon count N and the
// host's numbers A, B and C.
struct CodeNumbers {
  int32_t i, n, a, b, c;
};

// The 19 digits of the numbers (negatives as 0, N at most 999), the check
// digit in place of the last one, and a NUL.
void code_digits(const CodeNumbers& nums, char out[20]);

// The longest code text: a 2-character prefix, 'O', 14 letters, NUL.
inline constexpr std::size_t kMaxCode = 2 + 1 + kLetters + 1;
inline constexpr int32_t kOptionLengthLetter = 0x01;

// The coupon code of the numbers under key (8 bytes, unchanged): the first
// 2 characters of prefix (null for none), 'O' with option bit 0, then the
// 14 letters of the encrypted number. 0 and the code in out (kMaxCode
// bytes), or the key failure (out untouched).
int make_code(const CodeNumbers& nums, const uint8_t key[8], const char* prefix, int32_t options,
              char out[kMaxCode]);

// The token form: 19 decimal digits (the last replaced by the check digit,
// in a copy) encrypted under key, 'O' with option bit 0 and the 14 letters.
// 0 and the text in out (16 bytes), 34 when digits is not 19 decimal
// digits, or the key failure; out is untouched on failure.
inline constexpr int kBadDigitText = 34;
int make_token(const char* digits, const uint8_t key[8], int32_t options, char out[16]);

}  // namespace vorn::pincode
