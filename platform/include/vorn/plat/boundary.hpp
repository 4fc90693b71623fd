// The kit every library uses at its C exports: one exception guard, one
// reader of decimal numbers with the 32-bit Windows rule, and one
// case-insensitive prefix matcher for start arguments and settings.
// Header-only: each library compiles its own hidden copy.
#pragma once

#include <cxxabi.h>

#include <cstdint>
#include <type_traits>
#include <utility>

namespace vorn::plat {

// Runs f and answers its result; anything thrown (bad_alloc, a foreign
// exception, a non-std type) becomes `fallback`, so no exception ever
// crosses a C export. A thread's cancellation unwinds on through the guard
// (swallowing it would abort the process), which is why it is not noexcept.
// The cancellation has no object, so its catch binds a null reference: the
// guard itself is left out of UBSan (what f runs is still checked); the
// GNU attribute form, since clang ignores the [[gnu::]] spelling of it.
template <class R, class F>
__attribute__((no_sanitize("undefined"))) R guarded(R fallback, F&& f) {
  try {
    return static_cast<R>(std::forward<F>(f)());
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return fallback;
  }
}

// For bodies that answer nothing: what f throws is dropped. Answers whether
// f ran to its end, for callers that undo a half-done step.
template <class F>
__attribute__((no_sanitize("undefined"))) bool guarded_void(F&& f) {
  try {
    std::forward<F>(f)();
    return true;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return false;
  }
}

namespace detail {
constexpr bool is_c_blank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr int digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}
constexpr char ascii_upper(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
}  // namespace detail

// strtol where long is 32 bits (the Windows C library, atol included):
// leading blanks, an optional sign, then digits of `base` (2..36; "0x" is
// skipped for base 16); the value saturates at INT32_MIN/INT32_MAX. `end`,
// when given, points after the last digit taken, or at `s` when none was.
// A null text reads as 0.
inline int32_t strtol32(const char* s, const char** end = nullptr, int base = 10) noexcept {
  if (end) *end = s;
  if (!s) return 0;
  const char* p = s;
  while (detail::is_c_blank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && detail::digit_value(p[2]) < 16) {
    p += 2;
  }
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t value = 0;
  bool overflow = false;
  const char* first = p;
  for (int d; (d = detail::digit_value(*p)) < base; ++p) {
    if (!overflow) {
      value = value * base + d;
      if (value > limit) overflow = true;
    }
  }
  if (p == first) return 0;
  if (end) *end = p;
  if (overflow) return negative ? INT32_MIN : INT32_MAX;
  return static_cast<int32_t>(negative ? -value : value);
}

// The whole text as one number in [lo, hi]: optional leading blanks, an
// optional sign, at least one digit of `base`, nothing after. `base` is 10 by
// default, 2..36 ("0x" is skipped for 16), or 0 for C's rule ("0x" hex, a
// leading 0 octal, decimal otherwise). A value outside the range (or past 64
// bits) is refused, never wrapped or clamped. `out` is written only on
// success.
inline bool parse_i64(const char* text, int64_t lo, int64_t hi, int64_t* out,
                      int base = 10) noexcept {
  if (!text) return false;
  const char* p = text;
  while (detail::is_c_blank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const bool hex_prefix =
      p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && detail::digit_value(p[2]) < 16;
  if (base == 0) base = hex_prefix ? 16 : p[0] == '0' ? 8 : 10;
  if (base < 2 || base > 36) return false;
  if (base == 16 && hex_prefix) p += 2;
  if (detail::digit_value(*p) >= base) return false;
  uint64_t magnitude = 0;
  constexpr uint64_t kMax = uint64_t{1} << 63;  // |INT64_MIN|
  const auto b = static_cast<uint64_t>(base);
  for (int d; (d = detail::digit_value(*p)) < base; ++p) {
    const auto u = static_cast<uint64_t>(d);
    if (magnitude > (kMax - u) / b) return false;
    magnitude = magnitude * b + u;
  }
  if (*p != '\0') return false;
  if (!negative && magnitude == kMax) return false;
  const int64_t value =
      negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  if (value < lo || value > hi) return false;
  if (out) *out = value;
  return true;
}

inline bool parse_i32(const char* text, int32_t lo, int32_t hi, int32_t* out,
                      int base = 10) noexcept {
  int64_t v = 0;
  if (!parse_i64(text, lo, hi, &v, base)) return false;
  if (out) *out = static_cast<int32_t>(v);
  return true;
}

// The rest of `text` after `prefix` when text starts with it, ASCII letters
// compared without case; null otherwise (or when either is null).
inline const char* after_prefix_nocase(const char* text, const char* prefix) noexcept {
  if (!text || !prefix) return nullptr;
  for (; *prefix; ++text, ++prefix) {
    if (detail::ascii_upper(*text) != detail::ascii_upper(*prefix)) return nullptr;
  }
  return text;
}

inline bool starts_with_nocase(const char* text, const char* prefix) noexcept {
  return after_prefix_nocase(text, prefix) != nullptr;
}

// Whole texts equal without ASCII case.
inline bool equals_nocase(const char* a, const char* b) noexcept {
  const char* rest = after_prefix_nocase(a, b);
  return rest && *rest == '\0';
}

}  // namespace vorn::plat
