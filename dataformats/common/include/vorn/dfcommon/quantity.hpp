// The fit rule of the converters' numbers: the 18-byte quantity form
// (19-digit limbs: bytes 0-7 low, 8-15 middle, 16-17 top) into fields of
// 1 to 18 bytes, and fields widened back to it.
#pragma once
#include <cstdint>
#include <cstring>

namespace vorn::dfcommon {

inline uint64_t load_u64(const unsigned char* p, int n) noexcept {
  uint64_t v = 0;
  for (int i = 0; i < n && i < 8; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}
inline void store_u64(unsigned char* p, int n, uint64_t v) noexcept {
  for (int i = 0; i < n && i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr uint64_t kLimb = 10000000000000000000ull;  // 10^19

// The maximum digits of a quantity of n bytes (9-18).
constexpr int quantity_digits(int n) noexcept {
  constexpr int kDigits[] = {21, 23, 26, 28, 31, 33, 35, 38, 40, 42};
  return n >= 9 && n <= 18 ? kDigits[n - 9] : 0;
}

inline int decimal_digits(uint64_t v) noexcept {
  int d = 1;
  while (v >= 10) {
    v /= 10;
    ++d;
  }
  return d;
}

// The digits of an 18-byte quantity as its limbs make it.
inline int quantity_value_digits(const unsigned char* q) noexcept {
  const uint64_t top = load_u64(q + 16, 2), mid = load_u64(q + 8, 8), low = load_u64(q, 8);
  if (top) return 38 + decimal_digits(top);
  if (mid) return 19 + decimal_digits(mid);
  return decimal_digits(low);
}

// Up to 8 bytes the limbs are joined into one binary number; 9-17 bytes keep
// the layout when the value stays within the member's digits; false when it
// does not fit (out untouched).
inline bool fit_quantity(const unsigned char* q, int n, unsigned char* out) noexcept {
  if (n < 1 || n > 18) return false;
  if (n <= 8) {
    if (q[16] || q[17]) return false;
    const unsigned __int128 v =
        static_cast<unsigned __int128>(load_u64(q + 8, 8)) * kLimb + load_u64(q, 8);
    if (n < 8 ? (v >> (8 * n)) != 0 : (v >> 64) != 0) return false;
    store_u64(out, n, static_cast<uint64_t>(v));
    return true;
  }
  for (int i = n; i < 18; ++i) {
    if (q[i]) return false;
  }
  if (n < 18 && quantity_value_digits(q) > quantity_digits(n)) return false;
  std::memcpy(out, q, static_cast<size_t>(n));
  return true;
}

// A 64-bit value as an 18-byte quantity.
inline void quantity_of(uint64_t v, unsigned char* q) noexcept {
  std::memset(q, 0, 18);
  store_u64(q, 8, v % kLimb);
  store_u64(q + 8, 8, v / kLimb);
}

// A field of n bytes (1-18) widened to the quantity form; false otherwise.
inline bool widen_quantity(const unsigned char* f, int n, unsigned char* q) noexcept {
  std::memset(q, 0, 18);
  if (n < 1 || n > 18) return false;
  if (n <= 8) {
    quantity_of(load_u64(f, n), q);
    return true;
  }
  std::memcpy(q, f, static_cast<size_t>(n));
  return true;
}

}  // namespace vorn::dfcommon
