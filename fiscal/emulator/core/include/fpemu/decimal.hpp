// Packed-BCD amounts (8 bytes, 16 digits, 2 decimals, most significant byte
// first), counters of 2 or 3 bytes, and the amount parser that reads the
// numbers back out of the host's formatted print lines.
#pragma once
#include <cstdint>

namespace fpemu {

inline constexpr int kAmountBytes = 8;
using Amount = uint8_t[kAmountBytes];

// Unsigned value of an n-byte BCD number; a nibble above 9 counts as its
// binary value, as the printer's digit arithmetic takes it.
uint64_t bcd_value(const uint8_t* p, int n);
// Stores v modulo 10^(2n) as n BCD bytes.
void bcd_store(uint64_t v, uint8_t* p, int n);

// a += b; a carry out of the top digit is dropped.
void bcd_add(uint8_t* a, const uint8_t* b);
// a -= b modulo 10^16.
void bcd_sub(uint8_t* a, const uint8_t* b);
// -1, 0 or 1, most significant byte first.
int bcd_compare(const uint8_t* a, const uint8_t* b);
bool bcd_is_zero(const uint8_t* a);
// Adds 1 to a 2- or 3-byte counter; an all-zero result gets 1 more, so a
// counter wraps from 999999 to 000001.
void bcd_increment(uint8_t* counter, int n);

// out := a / b with 6 decimals, truncated (0 when a or b is zero); the
// 8-byte result holds the low 16 digits of the quotient times 10^6.
void bcd_ratio(const uint8_t* a, const uint8_t* b, uint8_t* out);
// out := x * r / 10^6 (r a ratio of 6 decimals), rounded to the last
// decimal of x: up above one half, down below, and on an exact half up only
// when the last kept digit is odd.
void bcd_share(const uint8_t* x, const uint8_t* r, uint8_t* out);

enum class AmountKind { kAmount, kLongAmount, kRate };

struct ParsedAmount {
  bool ok = false;
  int left = -1;  // index just left of the number (-1: it began the line)
};

// Reads the number that ends at line[pos], scanning leftwards, into `out`
// (8 bytes for amounts, 2 for a rate), always as hundredths.
ParsedAmount parse_amount(const char* line, int pos, AmountKind kind, uint8_t* out);

}  // namespace fpemu
