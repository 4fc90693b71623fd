// Percentages of money values in four precisions, and the rounding steps:
// truncation, half up, and the NBR rule (an exact half to the even
// neighbour), with the marker file that switches the NBR steps to their
// variant.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cells.hpp"
#include "vorn/fieldtypes.h"
#include "vorn/money_core.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"

namespace {

namespace ft = vorn::fieldtypes;
namespace money = vorn::money;
using vorn::plat::guarded;
using vorn::plat::guarded_void;

constexpr int64_t kMaxAmount = (int64_t{1} << 47) - 1;  // the largest 48-bit amount

// The marker file, asked once per process at the first step that needs it.
bool marker_present() {
  // The cached byte is 0 before the first question, 1 for absent and 2 for present, so a file
  // created or removed later goes unnoticed while the byte stays set. Threads that race here each
  // ask and store their own answer; no other data depends on the byte, so relaxed order is enough.
  uint8_t v = ft::g_nbr_marker.load(std::memory_order_relaxed);
  if (v == 0) {
    v = vorn::plat::fs::exists("NBR_COM_ERRO.TXT") ? 2 : 1;
    ft::g_nbr_marker.store(v, std::memory_order_relaxed);
  }
  return v == 2;
}

constexpr int64_t kPow10[19] = {1,
                                10,
                                100,
                                1000,
                                10000,
                                100000,
                                1000000,
                                10000000,
                                100000000,
                                1000000000,
                                10000000000,
                                100000000000,
                                1000000000000,
                                10000000000000,
                                100000000000000,
                                1000000000000000,
                                10000000000000000,
                                100000000000000000,
                                1000000000000000000};

int64_t load(const void* v) { return money::load(static_cast<const unsigned char*>(v)); }
void store(void* v, int64_t x) { money::store(static_cast<unsigned char*>(v), x); }

// Division by 10^k by the NBR rule; a negative amount is cut toward zero,
// since its remainder never passes the tests.
void divide_nbr(MONEYVAL* v, int k, bool with_marker) {
  // k is the number of digits to drop and must be at least 1, because half is built from kPow10[k
  // - 1].
  const int64_t x = load(v);
  int64_t q = x / kPow10[k];
  int64_t r = x % kPow10[k];
  // The variant looks at the first two dropped digits and clears the rest. With k = 3 a remainder
  // of 501 becomes 500, an exact half that goes to the even neighbour, where the plain rule would
  // round it up. With k below 3 there is nothing to clear, so the file is not asked for.
  if (with_marker && k >= 3 && marker_present()) r -= r % kPow10[k - 2];
  const int64_t half = 5 * kPow10[k - 1];
  // An odd quotient moves up on an exact half and an even one stays: 13500 / 1000 gives 14 and
  // 12500 / 1000 gives 12.
  if (r > half || (r == half && (q & 1))) ++q;
  store(v, q);
  MONEYVAL_trunca(v);
}

void divide10_half_up(MONEYVAL* v) {
  const int64_t x = load(v);
  int64_t q = x / 10;
  // A negative amount has a remainder of zero or less and is therefore cut toward zero: 125
  // becomes 13, -125 becomes -12.
  if (x % 10 >= 5) ++q;
  store(v, q);
  MONEYVAL_trunca(v);
}

// The four-decimal steps: the value holds the stored decimals plus
// `extra` digits; c of them are dropped and the result is scaled back to
// the stored decimals.
struct V4Drop {
  // The amount without its last c digits, or with the first `keep` of those digits still attached
  // at the end.
  int64_t quotient;
  int64_t dropped;  // the c dropped digits as a number (signed)
  int64_t c;
  int64_t scale;  // powers of ten back to the stored decimals
};

// Splits the amount for the three rounding steps. With 4 stored decimals, decimals = 2 and extra =
// 1, c is 3 and scale is 2: 1234567, which is 12.34567, splits into 1234 and 567 when keep is 0,
// and into 12345 and 67 when keep is 1.
V4Drop v4_drop(const MONEYVAL4* v, int32_t decimals, int32_t extra, int64_t keep) {
  // The stored decimals are a setting read at each call. The requested decimals are limited to 0
  // up to that number, so scale cannot be negative and no step asks for more digits than are
  // stored.
  int64_t f = *MONEYVAL4_aponta_fixo();
  if (f < 0) f = 0;
  int64_t d = decimals < 0 ? 0 : decimals;
  if (d > f) d = f;
  const int64_t x = load(v);
  const int64_t c = int64_t{extra < 0 ? 0 : extra} + f - d;
  const int64_t cut = c - keep;  // digits dropped unseen before the ones looked at
  V4Drop r{x, 0, c, f - d};
  // Powers above 10^18 are not in the table, and a 48-bit amount has at most 15 digits, so the
  // quotient is 0 without dividing.
  if (cut > 18) {
    r.quotient = 0;
    r.dropped = x;  // every digit of a 48-bit amount
  } else if (cut > 0) {
    r.quotient = x / kPow10[cut];
    r.dropped = x % kPow10[cut];
  }
  return r;
}

void v4_finish(MONEYVAL4* v, int64_t q, int64_t scale) {
  // Puts zeros where decimals were dropped, so 1234 with scale 2 becomes 123400. Each step is
  // brought back to 48 bits, and the loop ends early once q is 0, since further steps would change
  // nothing.
  for (int64_t i = 0; i < scale && q != 0; ++i) q = money::wrap48(money::mul(q, 10));
  store(v, q);
}

void v4_trunc(MONEYVAL4* v, int32_t decimals, int32_t extra) {
  const V4Drop r = v4_drop(v, decimals, extra, 0);
  // c is 0 when there are no extra digits and all stored decimals are wanted; the amount is then
  // left as it is. The two steps below do the same.
  if (r.c <= 0) return;
  v4_finish(v, r.quotient, r.scale);
}

void v4_half_up(MONEYVAL4* v, int32_t decimals, int32_t extra) {
  // keep = 1 leaves the first dropped digit at the end of the quotient, and that digit alone
  // decides. 12345 gives 1234 with digit 5, so q becomes 1235 and 12.34567 ends as 12.35.
  const V4Drop r = v4_drop(v, decimals, extra, 1);
  if (r.c <= 0) return;
  int64_t q = r.quotient / 10;
  if (r.quotient % 10 >= 5) ++q;
  v4_finish(v, q, r.scale);
}

// Decides by the first two dropped digits (top) and by whether anything follows them (rest). From
// 1234567 with c = 3, top is 56 and rest is 7, so 1234 moves up to 1235. Negative amounts have top
// and rest of zero or less and are cut toward zero.
void v4_nbr(MONEYVAL4* v, int32_t decimals, int32_t extra) {
  const V4Drop r = v4_drop(v, decimals, extra, 0);
  if (r.c <= 0) return;
  int64_t top, rest;
  // A single dropped digit is raised to two places so that the comparison with 50 still holds: 5
  // becomes 50 with nothing after it.
  if (r.c == 1) {
    top = r.dropped * 10;
    rest = 0;
  } else if (r.c - 2 > 18) {
    top = 0;  // the two digits stand above every digit of the amount
    rest = r.dropped;
  } else {
    top = r.dropped / kPow10[r.c - 2];
    rest = r.dropped % kPow10[r.c - 2];
  }
  int64_t q = r.quotient;
  // At top = 50 the quotient moves up if digits follow or if it is odd: after 1234, the digits 501
  // round up and 500 do not. With the marker file every 50 moves up, unlike in divide_nbr, where
  // the marker sends more cases to the even neighbour. The file is asked for just when top is 50.
  if (top > 50 || (top == 50 && (marker_present() || rest > 0 || (q & 1)))) ++q;
  v4_finish(v, q, r.scale);
}

// One member: its field width, 100 % in its unit and the factor of the
// plain multiplication.
struct Member {
  int bytes;
  int64_t hundred_percent;
  int64_t factor;  // p x factor / 10000 is the amount at the value's decimals
  bool four;       // PORC4: the product is divided by 100 again
  // Brings the quotient from hundredths of a percent to this member's unit; what falls below the
  // unit is cut.
  int64_t divide_by;

  // Reads low byte first and without a sign, so a percentage is never negative.
  int64_t read(const void* p) const {
    const auto* b = static_cast<const unsigned char*>(p);
    int64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[i];
    return v;
  }
  // Keeps the low bits of a percentage that does not fit the width.
  int64_t write(void* p, int64_t v) const {
    auto* b = static_cast<unsigned char*>(p);
    const auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
    // Returns the value as stored, not as passed: 300 written to one byte comes back as 44.
    return read(p);
  }

  // value x p x factor x 10^extra / 10000, exact before it is cut and kept
  // in 48 bits.
  int64_t product(int64_t value, int64_t p, int extra, bool v4) const {
    // `extra` adds digits for the rounding step to look at. 123.45 held as 12345, times 12.5 % in
    // PORC1 (p = 125, factor 10) with one extra digit, gives 15431; half up then makes it 1543, or
    // 15.43. The 128-bit type is needed because the product can pass 64 bits.
    const __int128 full = static_cast<__int128>(value) * p * factor * kPow10[extra];
    int64_t t = money::wrap48(static_cast<int64_t>(full / 10000));
    // The PORC4 product is 100 times too large. Here the two digits are cut before any rounding
    // step sees them; the four-decimal path keeps them, and multiply4 counts them among its extra
    // digits.
    if (four && !v4) t /= 100;
    return t;
  }

  void multiply(MONEYVAL* dst, const MONEYVAL* v, const void* p, int kind) const {
    // kind is both the rounding (0 cuts, 1 half up, 2 NBR) and the number of extra digits asked of
    // product, which the division by 10 or 100 below takes off again. Both inputs are read before
    // dst is written, so dst may be the same amount as v.
    store(dst, product(load(v), read(p), kind, false));
    if (kind == 1) {
      divide10_half_up(dst);
    } else if (kind == 2) {
      // The marker file plays no part in this path; with two dropped digits the variant would not
      // change the result anyway.
      divide_nbr(dst, 2, false);
    } else {
      MONEYVAL_trunca(dst);
    }
  }

  int64_t divide(void* out, const MONEYVAL* part, const MONEYVAL* whole) const {
    // Scales a copy, so the caller's part stays as it was. The factor 100 gives PORC4 the two
    // further digits its unit needs.
    MONEYVAL scaled = *part;
    if (four) MONEYVAL_mul_byte(&scaled, part, 100);
    int32_t h = 0;
    MONEYVAL_porc_div(&h, &scaled, whole);
    // The division cuts: 1299 hundredths of a percent become 12 in PORC0 and 129 in PORC1. The
    // result is the percentage as it fitted the field.
    return write(out, h / divide_by);
  }

  int64_t divide4(void* out, const MONEYVAL4* part, const MONEYVAL4* whole) const {
    // Follows the same steps as divide with the four-decimal calls, so a change to the scaling
    // belongs in both.
    MONEYVAL4 scaled = *part;
    if (four) MONEYVAL4_mul_byte(&scaled, part, 100);
    int32_t h = 0;
    MONEYVAL4_porc_div(&h, &scaled, whole);
    return write(out, h / divide_by);
  }

  // 100 (10000 for PORC4) as an amount at the current stored decimals.
  MONEYVAL base() const {
    int64_t b = four ? 10000 : 100;
    // With two stored decimals 100 becomes 10000. The test for 0 ends the loop once the 48-bit
    // wrap has left nothing to multiply.
    for (int32_t i = 0; i < *MONEYVAL_aponta_fixo() && b != 0; ++i)
      b = money::wrap48(money::mul(b, 10));
    MONEYVAL m;
    store(&m, b);
    return m;
  }

  void invert(void* out, const void* p) const {
    // Takes the percentage of 100 and then asks what percentage 100 is of that. For 80 % in PORC1
    // the product is 80.00, and 100.00 over 80.00 gives 125 %, stored as 1250.
    const MONEYVAL b = base();
    MONEYVAL r;
    multiply(&r, &b, p, 0);
    if (load(&r) > 0) {
      divide(out, &b, &r);
    } else {
      // Nothing is left of 100 to divide by when the percentage is zero or too small for the
      // stored decimals, so the inverse becomes 100 %.
      write(out, hundred_percent);
    }
  }

  // The first amount from the estimate upward whose product reaches the
  // value. Every operation is non-decreasing in the amount, so galloping up
  // and bisecting finds the one a step-by-step search would.
  void invert_apply(MONEYVAL* dst, const MONEYVAL* v, const void* p, int kind) const {
    const int64_t pv = read(p);
    const MONEYVAL value = *v;
    // At 100 % the amount is its own answer, and at 0 % no amount would reach the value; both hand
    // the value back.
    if (pv == 0 || pv == hundred_percent) {
      *dst = value;
      return;
    }
    const MONEYVAL b = base();
    MONEYVAL r;
    multiply(&r, &b, p, kind);
    // The percentage of 100 came out as nothing, so there is no inverse to estimate with, and the
    // value is returned unchanged.
    if (load(&r) <= 0) {
      *dst = value;
      return;
    }
    // Four bytes hold the widest member, PORC4; the narrower ones use the first one or two.
    unsigned char inverse[4] = {};
    divide(inverse, &b, &r);
    MONEYVAL estimate;
    // The inverse percentage is cut to the member's unit, so this amount is just a starting point.
    // For 80.00 at 80 % the inverse is 125 % and the estimate 100.00, which the check below
    // confirms by multiplying forward.
    multiply(&estimate, &value, inverse, kind);
    const int64_t target = load(&value);
    // Uses the same multiplication and rounding kind as the forward call, so the amount found
    // gives the value back under that rounding or is the first to pass it.
    auto reaches = [&](int64_t x) {
      MONEYVAL a, out;
      store(&a, x);
      multiply(&out, &a, p, kind);
      return load(&out) >= target;
    };
    int64_t lo = load(&estimate);
    // An estimate that already reaches the value is taken as it is; the search does not look below
    // it.
    if (reaches(lo)) {
      store(dst, lo);
      return;
    }
    // From here lo is an amount known to fall short. The steps double, so from a start of 100 the
    // amounts tried are 101, 103, 107 and so on until one reaches the target.
    int64_t hi = lo, step = 1;
    for (;;) {
      // The largest amount has been tried and falls short too, so it is stored as the nearest
      // available answer.
      if (hi >= kMaxAmount) {
        store(dst, kMaxAmount);
        return;
      }
      // Comparing step with the room left keeps hi from passing the largest 48-bit amount.
      hi = step > kMaxAmount - lo ? kMaxAmount : lo + step;
      if (reaches(hi)) break;
      lo = hi;
      step *= 2;
    }
    // lo falls short and hi reaches the target throughout. When they are neighbours, hi is the
    // first amount that does.
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (reaches(mid)) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    store(dst, hi);
  }

  void multiply4(MONEYVAL4* dst, const MONEYVAL4* v, const void* p, int kind,
                 int32_t decimals) const {
    store(dst, product(load(v), read(p), kind, true));
    // Tells the rounding step how many digits product left beyond the stored decimals: those asked
    // for by kind, plus the two that PORC4 still carries. Leaving out the two would make PORC4
    // results 100 times too large.
    const int32_t extra = kind + (four ? 2 : 0);
    if (kind == 1) {
      v4_half_up(dst, decimals, extra);
    } else if (kind == 2) {
      v4_nbr(dst, decimals, extra);
    } else {
      v4_trunc(dst, decimals, extra);
    }
  }
};

// 12.5 % is 125 in PORC1, 1250 in PORC2 and 125000 in PORC4, while PORC0 holds whole percents. In
// the first three hundred_percent x factor is 10000, so 100 % returns the value itself; in PORC4
// it is 1000000, which is why `four` calls for a further division by 100.
constexpr Member kPorc0{1, 100, 100, false, 100};
constexpr Member kPorc1{2, 1000, 10, false, 10};
constexpr Member kPorc2{2, 10000, 1, false, 1};
constexpr Member kPorc4{4, 1000000, 1, true, 1};

char* print(char* buf, const char* text) { return buf ? std::strcpy(buf, text) : buf; }

// 125 prints as 12.5%. With exact a zero decimal is left out, so 120 prints as 12% instead of
// 12.0%.
char* edit_tenths(char* buf, unsigned v, bool exact) {
  char t[32];
  if (exact && v % 10 == 0) {
    std::snprintf(t, sizeof t, "%u%%", v / 10);
  } else {
    std::snprintf(t, sizeof t, "%u.%u%%", v / 10, v % 10);
  }
  return print(buf, t);
}

// With exact 1200 prints as 12%, 1250 as 12.5% and 1205 as 12.05%; without it two decimals are
// printed.
char* edit_hundredths(char* buf, unsigned v, bool exact) {
  char t[32];
  if (exact && v % 100 == 0) {
    std::snprintf(t, sizeof t, "%u%%", v / 100);
  } else if (exact && v % 10 == 0) {
    std::snprintf(t, sizeof t, "%u.%u%%", v / 100, v % 100 / 10);
  } else {
    std::snprintf(t, sizeof t, "%u.%02u%%", v / 100, v % 100);
  }
  return print(buf, t);
}

// The whole and fraction parts are both below 2^31.
char* edit_ten_thousandths(char* buf, uint32_t v, bool exact) {
  char t[32];
  const auto whole = int32_t(v / 10000), frac = int32_t(v % 10000);
  // The tests run from the coarsest step down, because a fraction divisible by 1000 also passes
  // the tests for 100 and 10. The field widths keep leading zeros: 120500 has the fraction 500 and
  // prints as 12.05%, and 125000 prints as 12.5%.
  if (!exact) {
    std::snprintf(t, sizeof t, "%d.%04d%%", whole, frac);
  } else if (frac == 0) {
    std::snprintf(t, sizeof t, "%d%%", whole);
  } else if (frac % 1000 == 0) {
    std::snprintf(t, sizeof t, "%d.%d%%", whole, frac / 1000);
  } else if (frac % 100 == 0) {
    std::snprintf(t, sizeof t, "%d.%02d%%", whole, frac / 100);
  } else if (frac % 10 == 0) {
    std::snprintf(t, sizeof t, "%d.%03d%%", whole, frac / 10);
  } else {
    std::snprintf(t, sizeof t, "%d.%04d%%", whole, frac);
  }
  return print(buf, t);
}

}  // namespace

// Generates the ten multiplication and inversion calls of one member: n is pasted into the
// function and type names, M is its Member constant. The number passed on is the rounding kind, 0,
// 1 or 2, and must match the name. With a null argument the call does nothing and the output keeps
// its content.
#define VORN_PORC_EXPORTS(n, M)                                                                    \
  FIELDTYPES_API void VR_STDCALL PORC##n##_multiplica(MONEYVAL* dst, const MONEYVAL* valor,        \
                                                      const PORC##n* p) {                          \
    guarded_void([&] {                                                                             \
      if (dst && valor && p) M.multiply(dst, valor, p, 0);                                         \
    });                                                                                            \
  }                                                                                                \
  FIELDTYPES_API void VR_STDCALL PORC##n##_multipl_arred(MONEYVAL* dst, const MONEYVAL* valor,     \
                                                         const PORC##n* p) {                       \
    guarded_void([&] {                                                                             \
      if (dst && valor && p) M.multiply(dst, valor, p, 1);                                         \
    });                                                                                            \
  }                                                                                                \
  FIELDTYPES_API void VR_STDCALL PORC##n##_multipl_arr_nbr(MONEYVAL* dst, const MONEYVAL* valor,   \
                                                           const PORC##n* p) {                     \
    guarded_void([&] {                                                                             \
      if (dst && valor && p) M.multiply(dst, valor, p, 2);                                         \
    });                                                                                            \
  }                                                                                                \
  FIELDTYPES_API void VR_STDCALL PORC##n##_inverte(PORC##n* saida, const PORC##n* p) {             \
    guarded_void([&] {                                                                             \
      if (saida && p) M.invert(saida, p);                                                          \
    });                                                                                            \
  }                                                                                                \
  FIELDTYPES_API void VR_STDCALL PORC##n##_inv_multiplica(MONEYVAL* dst, const MONEYVAL* valor,    \
                                                          const PORC##n* p) {                      \
    guarded_void([&] {                                                                             \
      if (dst && valor && p) M.invert_apply(dst, valor, p, 0);                                     \
    });                                                                                            \
  }                                                                                                \
  FIELDTYPES_API void VR_STDCALL PORC##n##_inv_multipl_arred(MONEYVAL* dst, const MONEYVAL* valor, \
                                                             const PORC##n* p) {                   \
    guarded_void([&] {                                                                             \
      if (dst && valor && p) M.invert_apply(dst, valor, p, 1);                                     \
    });                                                                                            \
  }                                                                                                \
  FIELDTYPES_API void VR_STDCALL PORC##n##_inv_multipl_arr_nbr(                                    \
      MONEYVAL* dst, const MONEYVAL* valor, const PORC##n* p) {                                    \
    guarded_void([&] {                                                                             \
      if (dst && valor && p) M.invert_apply(dst, valor, p, 2);                                     \
    });                                                                                            \
  }                                                                                                \
  FIELDTYPES_API void VR_STDCALL PORC##n##_v4_multiplica(MONEYVAL4* dst, const MONEYVAL4* valor,   \
                                                         const PORC##n* p, int32_t decimais) {     \
    guarded_void([&] {                                                                             \
      if (dst && valor && p) M.multiply4(dst, valor, p, 0, decimais);                              \
    });                                                                                            \
  }                                                                                                \
  FIELDTYPES_API void VR_STDCALL PORC##n##_v4_multipl_arred(                                       \
      MONEYVAL4* dst, const MONEYVAL4* valor, const PORC##n* p, int32_t decimais) {                \
    guarded_void([&] {                                                                             \
      if (dst && valor && p) M.multiply4(dst, valor, p, 1, decimais);                              \
    });                                                                                            \
  }                                                                                                \
  FIELDTYPES_API void VR_STDCALL PORC##n##_v4_multipl_arr_nbr(                                     \
      MONEYVAL4* dst, const MONEYVAL4* valor, const PORC##n* p, int32_t decimais) {                \
    guarded_void([&] {                                                                             \
      if (dst && valor && p) M.multiply4(dst, valor, p, 2, decimais);                              \
    });                                                                                            \
  }

extern "C" {

// Expanded inside the extern "C" block so that the generated functions get C linkage like the ones
// written out below.
VORN_PORC_EXPORTS(0, kPorc0)
VORN_PORC_EXPORTS(1, kPorc1)
VORN_PORC_EXPORTS(2, kPorc2)
VORN_PORC_EXPORTS(4, kPorc4)

FIELDTYPES_API int VR_STDCALL PORC0_divide(PORC0* saida, const MONEYVAL* parte,
                                           const MONEYVAL* todo) {
  // Returns the percentage as stored, after any cut to the field's width. A null argument gives 0
  // and leaves saida alone, so 0 does not by itself mean a zero percentage.
  return guarded(
      0, [&] { return saida && parte && todo ? int(kPorc0.divide(saida, parte, todo)) : 0; });
}
FIELDTYPES_API int VR_STDCALL PORC1_divide(PORC1* saida, const MONEYVAL* parte,
                                           const MONEYVAL* todo) {
  return guarded(
      0, [&] { return saida && parte && todo ? int(kPorc1.divide(saida, parte, todo)) : 0; });
}
FIELDTYPES_API int VR_STDCALL PORC2_divide(PORC2* saida, const MONEYVAL* parte,
                                           const MONEYVAL* todo) {
  return guarded(
      0, [&] { return saida && parte && todo ? int(kPorc2.divide(saida, parte, todo)) : 0; });
}
FIELDTYPES_API PORC4* VR_STDCALL PORC4_divide(PORC4* saida, const MONEYVAL* parte,
                                              const MONEYVAL* todo) {
  // Unlike the three narrower members, this one returns the output pointer, also when a null
  // argument made it skip the division; the percentage has to be read from saida.
  guarded_void([&] {
    if (saida && parte && todo) kPorc4.divide(saida, parte, todo);
  });
  return saida;
}

FIELDTYPES_API int VR_STDCALL PORC0_v4_divide(PORC0* saida, const MONEYVAL4* parte,
                                              const MONEYVAL4* todo) {
  return guarded(
      0, [&] { return saida && parte && todo ? int(kPorc0.divide4(saida, parte, todo)) : 0; });
}
FIELDTYPES_API int VR_STDCALL PORC1_v4_divide(PORC1* saida, const MONEYVAL4* parte,
                                              const MONEYVAL4* todo) {
  return guarded(
      0, [&] { return saida && parte && todo ? int(kPorc1.divide4(saida, parte, todo)) : 0; });
}
FIELDTYPES_API int VR_STDCALL PORC2_v4_divide(PORC2* saida, const MONEYVAL4* parte,
                                              const MONEYVAL4* todo) {
  return guarded(
      0, [&] { return saida && parte && todo ? int(kPorc2.divide4(saida, parte, todo)) : 0; });
}
FIELDTYPES_API PORC4* VR_STDCALL PORC4_v4_divide(PORC4* saida, const MONEYVAL4* parte,
                                                 const MONEYVAL4* todo) {
  guarded_void([&] {
    if (saida && parte && todo) kPorc4.divide4(saida, parte, todo);
  });
  return saida;
}

FIELDTYPES_API char* VR_STDCALL PORC0_edita(char* buf, const PORC0* p) {
  return guarded(buf, [&] {
    // The longest text is 255% for the one-byte field. A null p prints as 0%, as in the other edit
    // calls.
    char t[16];
    std::snprintf(t, sizeof t, "%u%%", p ? unsigned(p->b[0]) : 0u);
    return print(buf, t);
  });
}
FIELDTYPES_API char* VR_STDCALL PORC1_edita(char* buf, const PORC1* p) {
  return guarded(buf, [&] { return edit_tenths(buf, p ? unsigned(kPorc1.read(p)) : 0u, false); });
}
FIELDTYPES_API char* VR_STDCALL PORC1_edita_exato(char* buf, const PORC1* p) {
  return guarded(buf, [&] { return edit_tenths(buf, p ? unsigned(kPorc1.read(p)) : 0u, true); });
}
FIELDTYPES_API char* VR_STDCALL PORC2_edita(char* buf, const PORC2* p) {
  return guarded(buf,
                 [&] { return edit_hundredths(buf, p ? unsigned(kPorc2.read(p)) : 0u, false); });
}
FIELDTYPES_API char* VR_STDCALL PORC2_edita_exato(char* buf, const PORC2* p) {
  return guarded(buf,
                 [&] { return edit_hundredths(buf, p ? unsigned(kPorc2.read(p)) : 0u, true); });
}
FIELDTYPES_API char* VR_STDCALL PORC4_edita(char* buf, const PORC4* p) {
  return guarded(
      buf, [&] { return edit_ten_thousandths(buf, p ? uint32_t(kPorc4.read(p)) : 0u, false); });
}
FIELDTYPES_API char* VR_STDCALL PORC4_edita_exato(char* buf, const PORC4* p) {
  return guarded(
      buf, [&] { return edit_ten_thousandths(buf, p ? uint32_t(kPorc4.read(p)) : 0u, true); });
}

FIELDTYPES_API void VR_STDCALL ARRED_div10_5sobe(MONEYVAL* v) {
  guarded_void([&] {
    if (v) divide10_half_up(v);
  });
}

// Passes with_marker as true, so these steps follow the marker file while the NBR multiplication
// of the plain amounts does not. k is the number of digits dropped, and the file makes a
// difference from k = 3 on, the division by 1000.
#define VORN_ARRED_NBR(name, k)                      \
  FIELDTYPES_API void VR_STDCALL name(MONEYVAL* v) { \
    guarded_void([&] {                               \
      if (v) divide_nbr(v, k, true);                 \
    });                                              \
  }

VORN_ARRED_NBR(ARRED_div10_nbr, 1)
VORN_ARRED_NBR(ARRED_div100_nbr, 2)
VORN_ARRED_NBR(ARRED_div1000_nbr, 3)
VORN_ARRED_NBR(ARRED_div10000_nbr, 4)
VORN_ARRED_NBR(ARRED_div100000_nbr, 5)

FIELDTYPES_API void VR_STDCALL ARRED_v4_trunc(MONEYVAL4* v, int32_t decimais, int32_t extra) {
  guarded_void([&] {
    // extra is the number of digits the amount carries beyond the stored decimals; the result is
    // back at the stored decimals, with zeros after the requested ones.
    if (v) v4_trunc(v, decimais, extra);
  });
}

FIELDTYPES_API void VR_STDCALL ARRED_v4_5sobe(MONEYVAL4* v, int32_t decimais, int32_t extra) {
  guarded_void([&] {
    if (v) v4_half_up(v, decimais, extra);
  });
}

FIELDTYPES_API void VR_STDCALL ARRED_v4_nbr(MONEYVAL4* v, int32_t decimais, int32_t extra) {
  guarded_void([&] {
    // Follows the marker file whatever the number of digits dropped, since v4_nbr asks for it at
    // any leading 50.
    if (v) v4_nbr(v, decimais, extra);
  });
}

}  // extern "C"
