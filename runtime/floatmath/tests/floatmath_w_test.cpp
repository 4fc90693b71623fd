// floatmath_w: the same conversions as floatmath over its own tables. A
// patched rounding table of floatmath_w changes its rounding only; the
// floatmath loaded beside it keeps its own.
#include <gtest/gtest.h>

#include <string>

#include "vorn/floatmath.h"
#include "vorn/plat/dl.hpp"

namespace {

namespace dl = vorn::plat::dl;

using Ftoa = void(VR_STDCALL*)(const double*, char*, int32_t, int32_t);

std::string fixo(Ftoa f, double v, int casas) {
  char buf[400];
  f(&v, buf, casas, FLOATMATH_FORMA_FIXA);
  return buf;
}

TEST(FloatmathW, OwnTablesAndConversions) {
  dl::Handle outra = dl::open("floatmath");
  ASSERT_NE(outra, nullptr);
  const auto ftoa_fm = reinterpret_cast<Ftoa>(dl::symbol(outra, "_dv_ftoa"));
  auto* arredond_fm = static_cast<double*>(dl::symbol(outra, "__dv_arredond"));
  ASSERT_NE(ftoa_fm, nullptr);
  ASSERT_NE(arredond_fm, nullptr);
  EXPECT_NE(arredond_fm, __dv_arredond);
  EXPECT_NE(reinterpret_cast<void*>(ftoa_fm), reinterpret_cast<void*>(_dv_ftoa));
  // floatmath_w has no table accessors.
  dl::Handle w = dl::open("floatmath_w");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(dl::symbol(w, "_dv_aponta_digitos"), nullptr);
  EXPECT_EQ(dl::symbol(w, "_dv_aponta_arredond"), nullptr);
  EXPECT_NE(dl::symbol(outra, "_dv_aponta_arredond"), nullptr);

  EXPECT_EQ(fixo(_dv_ftoa, 1.99, 1), "2.0");
  EXPECT_EQ(fixo(ftoa_fm, 1.99, 1), "2.0");
  // Without rounding addends the printed digits are cut.
  double saved[FLOATMATH_N_ARREDOND];
  for (int i = 0; i < FLOATMATH_N_ARREDOND; ++i) {
    saved[i] = __dv_arredond[i];
    __dv_arredond[i] = 0.0;
  }
  EXPECT_EQ(fixo(_dv_ftoa, 1.99, 1), "1.9");
  EXPECT_EQ(fixo(ftoa_fm, 1.99, 1), "2.0");
  for (int i = 0; i < FLOATMATH_N_ARREDOND; ++i) __dv_arredond[i] = saved[i];
  EXPECT_EQ(fixo(_dv_ftoa, 1.99, 1), "2.0");
  // The digit table too is floatmath_w's own.
  double d = 0;
  _dv_atof(&d, "12.5");
  EXPECT_EQ(d, 12.5);
  EXPECT_EQ(dl::close(w), 0);
  EXPECT_EQ(dl::close(outra), 0);
}

}  // namespace
