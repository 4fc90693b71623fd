// Double operations by address and the digit-by-digit text conversions.
// The conversions deliberately do not use strtod/printf: callers rely on
// their exact digits, including the rounding through __dv_arredond.
#include "vorn/floatmath.h"

#include <cmath>
#include <cstdint>

namespace {

// Keeps the exponent arithmetic inside int range; any |power| above ~650
// already ends at 0 or infinity, so the limit changes no result.
constexpr int64_t kMaxPower = 100000;

bool is_blank(char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char* put_text(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

}  // namespace

extern "C" {

FLOATMATH_API void VR_STDCALL _dv_op_mais(double* dest, const double* a, const double* b) {
  *dest = *a + *b;
}

FLOATMATH_API void VR_STDCALL _dv_op_menos(double* dest, const double* a, const double* b) {
  *dest = *a - *b;
}

FLOATMATH_API void VR_STDCALL _dv_op_vezes(double* dest, const double* a, const double* b) {
  *dest = *a * *b;
}

FLOATMATH_API void VR_STDCALL _dv_op_divide(double* dest, const double* a, const double* b) {
  *dest = *a / *b;
}

FLOATMATH_API void VR_STDCALL _dv_op_inverte(double* x) { *x = -*x; }

FLOATMATH_API double* VR_STDCALL _dv_atribui(double* dest, const double* src) {
  *dest = *src;
  return dest;
}

FLOATMATH_API int VR_STDCALL _dv_compara(const double* a, const double* b) {
  if (*a > *b) return 1;
  if (*a == *b) return 0;
  return -1;  // also unordered
}

FLOATMATH_API int32_t VR_STDCALL _dv_dtoi(const double* x) {
  const double v = *x;
  // What the x86 truncating conversion yields for NaN and out-of-range values.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

FLOATMATH_API double* VR_STDCALL _dv_aponta_digitos(void) { return __dv_digitos; }

FLOATMATH_API double* VR_STDCALL _dv_aponta_arredond(void) { return __dv_arredond; }

FLOATMATH_API void VR_STDCALL _dv_atof(double* dest, const char* text) {
  const double* dig = __dv_digitos;
  const char* p = text;
  while (is_blank(*p)) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = (*p++ == '-');

  double value = dig[0];
  int64_t decimals = 0;
  bool point = false;
  for (;; ++p) {
    if (is_digit(*p)) {
      value = value * dig[10] + dig[*p - '0'];
      if (point) ++decimals;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }

  int64_t exponent = 0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    bool exp_negative = false;
    if (*p == '-' || *p == '+') exp_negative = (*p++ == '-');
    for (; is_digit(*p); ++p) {
      exponent = exponent * 10 + (*p - '0');
      if (exponent > kMaxPower) exponent = kMaxPower;
    }
    if (exp_negative) exponent = -exponent;
  }

  // One step per unit, as the digits were built; stop once nothing can change.
  int64_t power = exponent - decimals;
  if (power > kMaxPower) power = kMaxPower;
  if (power < -kMaxPower) power = -kMaxPower;
  for (; power < 0 && value != 0.0 && !std::isinf(value); ++power) value /= dig[10];
  for (; power > 0 && value != 0.0 && !std::isinf(value); --power) value *= dig[10];
  if (negative) value = -value;
  *dest = value;
}

FLOATMATH_API void VR_STDCALL _dv_ftoa(const double* v, char* dest, int32_t precision,
                                       int32_t form) {
  const double* round = __dv_arredond;
  char* out = dest;
  double x = *v;
  // Normalising infinity never ends and NaN has no digits: fixed texts.
  if (std::isnan(x)) {
    *put_text(out, "nan") = '\0';
    return;
  }
  if (std::isinf(x)) {
    *put_text(out, x < 0 ? "-inf" : "inf") = '\0';
    return;
  }
  if (form != 0 && form != 1) form = 2;
  if (x < 0) {
    *out++ = '-';
    x = -x;
  }

  int n = 0;
  if (x > 0) {
    while (x < 1.0) {
      x *= 10.0;
      --n;
    }
    while (x >= 10.0) {
      x /= 10.0;
      ++n;
    }
  }

  int64_t digits;
  if (form == 0) {
    digits = int64_t{precision} + 1;
  } else if (form == 1) {
    digits = int64_t{precision} + 1 + n;
  } else {
    // At least one digit, and exponent form from n = precision on: with
    // n == precision the integer part has more digits than are printed.
    if (precision < 1) precision = 1;
    digits = precision;
    if (n < -4 || n >= precision) form = 0;
  }

  if (digits >= 0) {
    x += round[digits < 16 ? digits : 16];
    if (x >= 10.0) {
      x = 1.0;
      ++n;
      if (form != 0) ++digits;
    }
  }

  // Digits left before the point is written; -1 when no point follows.
  int64_t before_point;
  if (form != 0 && n < 0) {
    *out++ = '0';
    int64_t zeros = digits <= 0 ? precision : -int64_t{n} - 1;
    // No point when nothing follows it (no decimals asked for).
    if (digits > 0 || zeros > 0) *out++ = '.';
    for (; zeros > 0; --zeros) *out++ = '0';
    before_point = -1;
  } else {
    before_point = form == 0 ? 1 : int64_t{n} + 1;
  }

  for (int64_t written = 0; digits > 0; --digits) {
    ++written;
    if (written <= 16) {
      // Only a patched rounding table can push x outside [0, 10) (or make it NaN).
      const int d = x >= 9.0 ? 9 : x >= 0.0 ? static_cast<int>(x) : 0;
      *out++ = static_cast<char>('0' + d);
      x = (x - d) * 10.0;
    } else {
      *out++ = '0';
    }
    if (digits > 1 && written == before_point) *out++ = '.';
  }

  if (form == 0) {
    *out++ = 'e';
    int e = n;
    if (e < 0) {
      *out++ = '-';
      e = -e;
    } else {
      *out++ = '+';
    }
    if (e >= 100) {
      *out++ = static_cast<char>('0' + e / 100);
      e %= 100;
    }
    *out++ = static_cast<char>('0' + e / 10);
    *out++ = static_cast<char>('0' + e % 10);
  }
  *out = '\0';
}

}  // extern "C"
