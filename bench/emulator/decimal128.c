/* The same operations on GCC's _Decimal128 (BID in libgcc), which C++
   does not offer: batches over arrays of hundredths. */
#include <stddef.h>
#include <stdint.h>

#include "decimal128.h"

static _Decimal128 from_hundredths(int64_t v) { return (_Decimal128)v / 100.DL; }

void d128_load(const int64_t* in, _Decimal128* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = from_hundredths(in[i]);
}

void d128_add(_Decimal128* a, const _Decimal128* b, size_t n) {
  for (size_t i = 0; i < n; ++i) a[i] += b[i];
}

void d128_sub(_Decimal128* a, const _Decimal128* b, size_t n) {
  for (size_t i = 0; i < n; ++i) a[i] -= b[i];
}

int d128_compare(const _Decimal128* a, const _Decimal128* b, size_t n) {
  int s = 0;
  for (size_t i = 0; i < n; ++i) s += (a[i] > b[i]) - (a[i] < b[i]);
  return s;
}

/* a / b to 6 decimals, truncated; then x * r rounded half to even to 0.01. */
void d128_ratio_share(const _Decimal128* a, const _Decimal128* b, const _Decimal128* x,
                      _Decimal128* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    _Decimal128 r = (_Decimal128)(int64_t)(a[i] * 1000000.DL / b[i]) / 1000000.DL;
    _Decimal128 p = x[i] * r * 100.DL;
    int64_t t = (int64_t)p;
    _Decimal128 frac = p - (_Decimal128)t;
    if (frac > 0.5DL || (frac == 0.5DL && (t & 1))) ++t;
    out[i] = (_Decimal128)t / 100.DL;
  }
}

/* Digits right to left into hundredths, as the print-line parser reads them. */
void d128_parse(const char* const* lines, const int* ends, _Decimal128* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const char* s = lines[i];
    int p = ends[i];
    int64_t v = 0, place = 1;
    int decimals = -1, digits = 0;
    for (; p >= 0; --p) {
      char c = s[p];
      if (c >= '0' && c <= '9') {
        v += (c - '0') * place;
        place *= 10;
        ++digits;
      } else if (c == ',' && decimals < 0) {
        decimals = digits;
      } else if (c != '.') {
        break;
      }
    }
    _Decimal128 d = (_Decimal128)v;
    for (int k = 0; k < (decimals < 0 ? 0 : decimals); ++k) d /= 10.DL;
    out[i] = d;
  }
}
