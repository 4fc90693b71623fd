// Working form of the 6-byte money values, shared at source level by every
// library that keeps such values with its own decimals setting.
#pragma once
#include <cstdint>

namespace vorn::money {

// Sign-extended from bit 47.
inline int64_t load(const unsigned char* p) {
  uint64_t u = 0;
  for (int i = 5; i >= 0; --i) u = (u << 8) | p[i];
  if (u & (uint64_t{1} << 47)) u |= ~uint64_t{0} << 48;
  return static_cast<int64_t>(u);
}

// The low 6 bytes, then bit 47 from the sign of the 64-bit result.
inline void store(unsigned char* p, int64_t x) {
  const uint64_t u = static_cast<uint64_t>(x);
  for (int i = 0; i < 6; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
  if (x < 0) p[5] |= 0x80;
  else p[5] &= 0x7F;
}

// What a stored value reads back as.
inline int64_t wrap48(int64_t x) {
  unsigned char b[6];
  store(b, x);
  return load(b);
}

// 64-bit arithmetic with the bits of the machine instructions and no
// signed overflow.
inline int64_t add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t mul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t neg(int64_t a) {
  return static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(a));
}
// Truncating division for b != 0; the one overflowing case wraps.
inline int64_t quot(int64_t a, int64_t b) { return b == -1 ? neg(a) : a / b; }
inline int64_t rest(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

inline int sign_of(const unsigned char* v) {
  if (v[5] & 0x80) return -1;
  for (int i = 0; i < 6; ++i)
    if (v[i]) return 1;
  return 0;
}

// The operations, by their meaning; each library wraps them in its exports.
inline void atr_long(unsigned char* d, int32_t n) { store(d, n); }
inline void som_long(unsigned char* d, const unsigned char* a, int32_t n) {
  store(d, add(load(a), n));
}
inline void sub_long(unsigned char* d, const unsigned char* a, int32_t n) {
  store(d, sub(load(a), n));
}
inline void mul_byte(unsigned char* d, const unsigned char* a, uint8_t m) {
  store(d, mul(load(a), m));
}
inline void mul_long(unsigned char* d, const unsigned char* a, int32_t m) {
  store(d, mul(load(a), m));
}

inline int div_byte(unsigned char* d, const unsigned char* a, uint8_t m) {
  if (m == 0) {
    store(d, 0);
    return 0;
  }
  const int64_t x = load(a);
  store(d, x / m);
  return static_cast<int>(x % m);
}

inline void div_long(unsigned char* d, int32_t* r, const unsigned char* a, int32_t m) {
  const int64_t x = load(a);
  int64_t q = 0, rem = 0;
  if (m != 0) {
    q = quot(x, m);
    rem = rest(x, m);
  }
  store(d, q);
  if (r) *r = static_cast<int32_t>(rem);
}

inline void op_mais(unsigned char* d, const unsigned char* a, const unsigned char* b) {
  store(d, add(load(a), load(b)));
}
inline void op_menos(unsigned char* d, const unsigned char* a, const unsigned char* b) {
  store(d, sub(load(a), load(b)));
}
// Products and quotients scale by 100 whatever the stored decimals are.
inline void op_vezes(unsigned char* d, const unsigned char* a, const unsigned char* b) {
  store(d, mul(load(a), load(b)) / 100);
}
inline void op_divide(unsigned char* d, const unsigned char* a, const unsigned char* b) {
  const int64_t y = load(b);
  store(d, y == 0 ? 0 : quot(mul(load(a), 100), y));
}
inline void porc_mul(unsigned char* d, const unsigned char* a, int32_t p) {
  store(d, mul(load(a), p) / 10000);
}
inline void porc_div(int32_t* p, const unsigned char* a, const unsigned char* b) {
  const int64_t y = load(b);
  const int64_t q = y == 0 ? 0 : quot(mul(load(a), 10000), y);
  *p = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
}
inline void inverte_sinal(unsigned char* v) { store(v, neg(load(v))); }
inline void shift_direita(unsigned char* v) { store(v, load(v) >> 1); }
inline void shift_esquerda(unsigned char* v) {
  store(v, static_cast<int64_t>(static_cast<uint64_t>(load(v)) << 1));
}

// Compares the values themselves, so a difference beyond 48 bits cannot
// turn the answer around.
inline int comp(const unsigned char* a, const unsigned char* b) {
  const int64_t x = load(a), y = load(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Zeroes the last digits by the factor f (a power of ten), cutting or
// rounding halves away from zero.
inline void cut_by(unsigned char* v, int64_t f, bool round) {
  const int64_t x = load(v);
  int64_t q = x / f;
  const int64_t r = x % f;
  if (round && 2 * (r < 0 ? -r : r) >= f) q += x < 0 ? -1 : 1;
  store(v, mul(q, f));
}

}  // namespace vorn::money
