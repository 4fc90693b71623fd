#include "fpemu/decimal.hpp"

#include <cstring>

namespace fpemu {
namespace {

constexpr uint64_t kAmountModulus = 10'000'000'000'000'000ull;  // 10^16
constexpr uint64_t kRatioScale = 1'000'000;

uint8_t to_bcd_byte(unsigned v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

}  // namespace

uint64_t bcd_value(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v * 100 + (p[i] >> 4) * 10 + (p[i] & 0x0F);
  return v;
}

void bcd_store(uint64_t v, uint8_t* p, int n) {
  for (int i = n - 1; i >= 0; --i) {
    p[i] = to_bcd_byte(static_cast<unsigned>(v % 100));
    v /= 100;
  }
}

// Digit by digit from the right, as the printer adds; the carry out of the
// top digit is lost.
void bcd_add(uint8_t* a, const uint8_t* b) {
  unsigned carry = 0;
  for (int i = kAmountBytes - 1; i >= 0; --i) {
    unsigned lo = (a[i] & 0x0F) + (b[i] & 0x0F) + carry;
    carry = lo > 9;
    if (carry) lo -= 10;
    unsigned hi = (a[i] >> 4) + (b[i] >> 4) + carry;
    carry = hi > 9;
    if (carry) hi -= 10;
    a[i] = static_cast<uint8_t>((hi << 4) | lo);
  }
}

void bcd_sub(uint8_t* a, const uint8_t* b) {
  unsigned borrow = 0;
  for (int i = kAmountBytes - 1; i >= 0; --i) {
    int lo = (a[i] & 0x0F) - (b[i] & 0x0F) - static_cast<int>(borrow);
    borrow = lo < 0;
    if (borrow) lo += 10;
    int hi = (a[i] >> 4) - (b[i] >> 4) - static_cast<int>(borrow);
    borrow = hi < 0;
    if (borrow) hi += 10;
    a[i] = static_cast<uint8_t>((hi << 4) | lo);
  }
}

int bcd_compare(const uint8_t* a, const uint8_t* b) {
  const int c = std::memcmp(a, b, kAmountBytes);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool bcd_is_zero(const uint8_t* a) {
  for (int i = 0; i < kAmountBytes; ++i)
    if (a[i]) return false;
  return true;
}

void bcd_increment(uint8_t* counter, int n) {
  uint64_t modulus = 1;
  for (int i = 0; i < n; ++i) modulus *= 100;
  uint64_t v = (bcd_value(counter, n) + 1) % modulus;
  if (v == 0) v = 1;
  bcd_store(v, counter, n);
}

// a * 10^6 stays below 10^22 and x * r below 10^32: both fit 128 bits, and
// integer division gives exactly what long division on base-100 digits
// gives.
void bcd_ratio(const uint8_t* a, const uint8_t* b, uint8_t* out) {
  const uint64_t av = bcd_value(a, kAmountBytes);
  const uint64_t bv = bcd_value(b, kAmountBytes);
  if (av == 0 || bv == 0) {
    std::memset(out, 0, kAmountBytes);
    return;
  }
  const unsigned __int128 q = static_cast<unsigned __int128>(av) * kRatioScale / bv;
  bcd_store(static_cast<uint64_t>(q % kAmountModulus), out, kAmountBytes);
}

void bcd_share(const uint8_t* x, const uint8_t* r, uint8_t* out) {
  const unsigned __int128 p =
      static_cast<unsigned __int128>(bcd_value(x, kAmountBytes)) * bcd_value(r, kAmountBytes);
  unsigned __int128 q = p / kRatioScale;
  const uint64_t dropped = static_cast<uint64_t>(p % kRatioScale);
  const uint64_t half = kRatioScale / 2;
  if (dropped > half || (dropped == half && (q & 1) != 0)) ++q;
  bcd_store(static_cast<uint64_t>(q % kAmountModulus), out, kAmountBytes);
}

namespace {

struct KindRule {
  char thousands;
  char decimal;
  int digits;
  int decimals;
  int integer_digits;
  int bytes;
};

constexpr KindRule rule_of(AmountKind kind) {
  switch (kind) {
    case AmountKind::kAmount:
      return {'.', ',', 11, 2, 11, 8};
    case AmountKind::kLongAmount:
      return {'.', ',', 16, 2, 14, 8};
    case AmountKind::kRate:
      break;
  }
  return {',', '.', 4, 2, 2, 2};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Right to left: digits are collected until a character that belongs to no
// number. Until a decimal separator is met the digits seen may be decimals;
// a thousands separator fixes them as integer digits.
ParsedAmount parse_amount(const char* line, int pos, AmountKind kind, uint8_t* out) {
  const KindRule rule = rule_of(kind);
  ParsedAmount res;
  res.left = pos;
  if (!line || pos < 0) return res;

  int digits = 0;     // all digits met
  int decimals = -1;  // digits right of the decimal separator, once met
  bool thousands_met = false;
  bool previous_was_separator = false;
  int scanned = 0;
  uint64_t value = 0;  // the digits as an integer, units of the last digit
  uint64_t place = 1;
  int i = pos;
  for (; i >= 0; --i) {
    const char c = line[i];
    if (is_digit(c)) {
      if (++digits > rule.digits) return res;
      value += static_cast<uint64_t>(c - '0') * place;
      place *= 10;
      previous_was_separator = false;
    } else if (c == rule.decimal) {
      if (decimals >= 0 || thousands_met || digits > rule.decimals) return res;
      decimals = digits;
      previous_was_separator = true;
    } else if (c == rule.thousands) {
      // Digits must stand right of it, and neither separator directly.
      if (previous_was_separator || digits == 0) return res;
      const int integer_right = decimals >= 0 ? digits - decimals : digits;
      if (integer_right % 3 != 0) return res;
      thousands_met = true;
      previous_was_separator = true;
    } else {
      break;
    }
    if (++scanned > rule.digits + 6) return res;
  }
  res.left = i;
  if (digits == 0) return res;
  const int decs = decimals >= 0 ? decimals : 0;
  if (digits - decs > rule.integer_digits) return res;
  for (int d = decs; d < 2; ++d) value *= 10;
  bcd_store(value, out, rule.bytes);
  res.ok = true;
  return res;
}

}  // namespace fpemu
