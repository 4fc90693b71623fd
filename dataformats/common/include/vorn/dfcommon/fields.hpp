// Field bounds and bit access inside a caller's byte record.
#pragma once
#include <cstdint>
#include <cstring>

namespace vorn::dfcommon {

// With a record size above 0 a field lies wholly inside it: offset not
// negative and its last byte below the size. A size of 0 or below checks
// nothing (the caller vouches for the layout).
constexpr bool field_fits(int64_t offset, int64_t width, int64_t record_size) noexcept {
  if (record_size <= 0) return true;
  return offset >= 0 && width >= 0 && offset + width <= record_size;
}

// The first min(size, 4) bytes of a field as a little-endian number.
inline uint32_t load_le(const unsigned char* p, int size) noexcept {
  const int n = size < 4 ? size : 4;
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

// Stores the low min(size, 4) bytes of v, little endian.
inline void store_le(unsigned char* p, int size, uint32_t v) noexcept {
  const int n = size < 4 ? size : 4;
  for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The bits of the field's first min(size, 4) bytes, as a 64-bit mask.
constexpr uint64_t field_mask(int size) noexcept {
  const int n = size < 4 ? (size < 0 ? 0 : size) : 4;
  return n == 0 ? 0 : (uint64_t{1} << (8 * n)) - 1;
}

// The mask of `width` bits at `shift`, computed in 64 bits (no shift of 32
// or more on a 32-bit value) and cut to the field's bytes.
constexpr uint64_t bit_mask(int width, int shift, int size) noexcept {
  if (width <= 0 || shift >= 64) return 0;
  const uint64_t w = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
  return (w << shift) & field_mask(size);
}

// (field >> shift) & width bits.
inline uint32_t get_bits(const unsigned char* p, int size, int width, int shift) noexcept {
  const uint64_t m = bit_mask(width, shift, size);
  return static_cast<uint32_t>((uint64_t{load_le(p, size)} & m) >> (shift >= 64 ? 0 : shift));
}

// Replaces the width bits at shift with v's; bits outside the field's first
// min(size, 4) bytes never change.
inline void put_bits(unsigned char* p, int size, int width, int shift, uint64_t v) noexcept {
  const uint64_t m = bit_mask(width, shift, size);
  if (m == 0) return;
  const uint64_t old = load_le(p, size);
  const uint64_t nv = (old & ~m) | ((v << shift) & m);
  store_le(p, size, static_cast<uint32_t>(nv));
}

// Bit i of a bit sequence is bit (i mod 8) of byte i / 8.
inline bool seq_bit(const unsigned char* p, int i) noexcept { return (p[i / 8] >> (i % 8)) & 1; }
inline void seq_set(unsigned char* p, int i) noexcept {
  p[i / 8] = static_cast<unsigned char>(p[i / 8] | (1u << (i % 8)));
}

// A bit count clamped to the bits of a field of `size` bytes.
constexpr int clamp_bits(int64_t count, int size) noexcept {
  const int64_t most = size > 0 ? int64_t{size} * 8 : 0;
  if (count < 0) return 0;
  return static_cast<int>(count < most ? count : most);
}

}  // namespace vorn::dfcommon
