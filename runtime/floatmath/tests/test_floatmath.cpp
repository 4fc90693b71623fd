// floatmath: operations, tables and the digit-by-digit conversions, checked
// against the C library's printf/strtod where the algorithms must agree.
#include "vorn/floatmath.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

std::string ftoa(double v, int precision, int form) {
  char buf[512];
  std::memset(buf, 'X', sizeof buf);
  _dv_ftoa(&v, buf, precision, form);
  return buf;
}

double atof_dv(const char* text) {
  double d = 12345.0;  // must be overwritten
  _dv_atof(&d, text);
  return d;
}

// Distance in units in the last place between two finite doubles of one sign.
int64_t ulp_distance(double a, double b) {
  int64_t ia, ib;
  std::memcpy(&ia, &a, 8);
  std::memcpy(&ib, &b, 8);
  return ia > ib ? ia - ib : ib - ia;
}

// Restores a table entry that a test patches.
struct TableEntry {
  double* p;
  double saved;
  explicit TableEntry(double* e) : p(e), saved(*e) {}
  ~TableEntry() { *p = saved; }
};

TEST(FloatTables, ContentsAndAccessors) {
  ASSERT_EQ(_dv_aponta_digitos(), __dv_digitos);
  ASSERT_EQ(_dv_aponta_arredond(), __dv_arredond);
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(__dv_digitos[k], double(k));
  EXPECT_EQ(__dv_arredond[0], 1.0);
  for (int k = 1; k <= 16; ++k) {
    char text[16];
    std::snprintf(text, sizeof text, "5e-%d", k);
    EXPECT_EQ(__dv_arredond[k], std::strtod(text, nullptr)) << k;
  }
}

TEST(FloatTables, PatchedRoundingChangesLaterConversions) {
  EXPECT_EQ(ftoa(1.26, 1, 1), "1.3");
  {
    TableEntry e(&_dv_aponta_arredond()[2]);
    *e.p = 0.0;  // two significant digits: no rounding at all
    EXPECT_EQ(ftoa(1.26, 1, 1), "1.2");
    EXPECT_EQ(ftoa(1.26, 1, 0), "1.2e+00");
    *e.p = 1e300;  // nonsense addend: still bounded digits
    EXPECT_EQ(ftoa(1.26, 1, 1), "10.0");
    *e.p = -100.0;
    EXPECT_EQ(ftoa(1.26, 1, 1), "0.0");
    *e.p = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ftoa(1.26, 1, 1), "0.0");
  }
  EXPECT_EQ(ftoa(1.26, 1, 1), "1.3");
}

TEST(FloatOps, Arithmetic) {
  double a = 7.5, b = 2.5, d = 0;
  _dv_op_mais(&d, &a, &b);
  EXPECT_EQ(d, 10.0);
  _dv_op_menos(&d, &a, &b);
  EXPECT_EQ(d, 5.0);
  _dv_op_vezes(&d, &a, &b);
  EXPECT_EQ(d, 18.75);
  _dv_op_divide(&d, &a, &b);
  EXPECT_EQ(d, 3.0);
  // The destination may be an operand.
  _dv_op_mais(&a, &a, &a);
  EXPECT_EQ(a, 15.0);
  _dv_op_divide(&b, &a, &b);
  EXPECT_EQ(b, 6.0);
  _dv_op_inverte(&b);
  EXPECT_EQ(b, -6.0);
  double z = 0.0, one = 1.0;
  _dv_op_divide(&d, &one, &z);
  EXPECT_TRUE(std::isinf(d));
  // Double, not extended, precision: 0.1 + 0.2 keeps its double rounding.
  double x = 0.1, y = 0.2;
  _dv_op_mais(&d, &x, &y);
  EXPECT_EQ(d, 0.30000000000000004);
  EXPECT_EQ(_dv_atribui(&d, &one), &d);
  EXPECT_EQ(d, 1.0);
}

TEST(FloatOps, CompareAndTruncate) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    double a, b;
    int r;
  } cmp[] = {{2, 1, 1},       {1, 2, -1},   {3, 3, 0},    {-0.0, 0.0, 0},
             {inf, 1e308, 1}, {nan, 1, -1}, {1, nan, -1}, {nan, nan, -1}};
  for (auto& c : cmp) EXPECT_EQ(_dv_compara(&c.a, &c.b), c.r) << c.a << " " << c.b;

  struct {
    double v;
    int32_t r;
  } trunc[] = {{0.0, 0},
               {3.99, 3},
               {-3.99, -3},
               {2147483647.9, 2147483647},
               {-2147483648.9, INT32_MIN},
               {2147483648.0, INT32_MIN},
               {1e300, INT32_MIN},
               {-1e300, INT32_MIN},
               {nan, INT32_MIN},
               {inf, INT32_MIN}};
  for (auto& t : trunc) EXPECT_EQ(_dv_dtoi(&t.v), t.r) << t.v;
}

TEST(FloatFormat, EdgeCases) {
  struct {
    int form, precision;
    double value;
    const char* text;
  } cases[] = {
      {1, 2, 1234.5678, "1234.57"},
      {0, 2, 1234.5678, "1.23e+03"},
      {1, 2, 0.0, "0.00"},
      {1, 0, 2.5, "3"},
      {1, 1, 9.99, "10.0"},
      {1, 0, -123.0, "-123"},
      {1, 1, 0.001, "0.0"},
      {1, 1, 0.09, "0.1"},
      {1, 1, 0.05, "0.0"},
      {2, 3, 0.00123, "0.00123"},
      {2, 3, 0.0000123, "1.23e-05"},
      {0, 1, 1e120, "1.0e+120"},
      // Around them.
      {1, 2, -0.0, "0.00"},
      {1, 2, 0.996, "1.00"},
      {1, 2, 0.5, "0.50"},
      {1, 3, 1e-300, "0.000"},
      {0, 3, 1e-300, "1.000e-300"},
      {0, 2, 4.9406564584124654e-324, "4.94e-324"},
      {0, 2, 1.7976931348623157e308, "1.80e+308"},
      {2, 3, 1234.0, "1.23e+03"},  // n == precision: exponent form
      {2, 4, 1234.0, "1234"},
      {2, 3, 123.4, "123"},
      {2, 3, 999.7, "1000"},  // rounding adds the fourth integer digit
      {2, 0, 5.0, "5"},       // precision 0 counts as 1
      {2, 0, 55.0, "6e+01"},
      {1, 0, 0.3, "0"},  // no point without decimals
      {1, 0, -0.0098, "-0"},
      {1, 0, 0.95, "1"},
      {1, 0, 0.7, "0"},  // rounds up only from 0.9 of the place
      {2, 3, 0.0001234, "0.000123"},
      {7, 3, 0.0001234, "0.000123"},  // unknown forms work as form 2
      {-1, 3, 1234.0, "1.23e+03"},
      {1, 20, 0.1, "0.10000000000000000000"},  // digits after the 16th are 0
      {1, 0, 1e20, "100000000000000000000"},
  };
  for (auto& c : cases)
    EXPECT_EQ(ftoa(c.value, c.precision, c.form), c.text)
        << "form " << c.form << " precision " << c.precision << " value " << c.value;
}

TEST(FloatFormat, NonFiniteTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int form = 0; form <= 2; ++form) {
    EXPECT_EQ(ftoa(inf, 2, form), "inf");
    EXPECT_EQ(ftoa(-inf, 2, form), "-inf");
    EXPECT_EQ(ftoa(nan, 2, form), "nan");
    EXPECT_EQ(ftoa(-nan, 2, form), "nan");
  }
}

TEST(FloatFormat, LengthIsBounded) {
  // Largest fixed text: sign, 309 integer digits, point, decimals, NUL.
  std::string t = ftoa(-1.7976931348623157e308, 30, 1);
  EXPECT_EQ(t.size(), 1u + 309 + 1 + 30);
  EXPECT_EQ(t.substr(0, 20), "-1797693134862316000");
  EXPECT_EQ(ftoa(5e-324, 30, 1), "0." + std::string(30, '0'));
  // Negative precisions print no digits but stay bounded.
  EXPECT_LE(ftoa(1234.5, -5, 0).size(), 8u);
  EXPECT_LE(ftoa(1234.5, -5, 1).size(), 8u);
  EXPECT_LE(ftoa(1234.5, -5, 2).size(), 8u);
}

// A random value whose printed digits are away from a rounding half, so that
// the digit-by-digit algorithm and the C library must agree exactly.
struct Sample {
  double value;
  int precision;
};

Sample fixed_sample(std::mt19937_64& rng) {
  for (;;) {
    const int digits = 1 + int(rng() % 12);
    const int scale = int(rng() % 17) - 8;
    const int precision = int(rng() % 7);
    double mant = double(rng() % 1000000000000ull) / std::pow(10.0, 12 - digits);
    double v = mant * std::pow(10.0, scale);
    if (rng() & 1) v = -v;
    long double r = std::fabs((long double)v) * std::pow(10.0L, precision);
    if (r > 1e14L) continue;  // keep within 15 significant digits
    long double frac = r - std::floor(r);
    if (std::fabs(frac - 0.5L) < 0.05L) continue;
    // First digit just past the last place: rounded by entry 0 (1.0), not
    // by a half, on purpose, so printf differs there.
    if (r >= 0.09L && r < 1.0L) continue;
    return {v, precision};
  }
}

Sample exp_sample(std::mt19937_64& rng) {
  for (;;) {
    const int precision = int(rng() % 10);
    const int scale = int(rng() % 81) - 40;
    double v = (1.0 + double(rng() % 9000000000000ull) / 1e12) * std::pow(10.0, scale);
    if (rng() & 1) v = -v;
    int n = int(std::floor(std::log10(std::fabs(v))));
    long double r = std::fabs((long double)v) / std::pow(10.0L, n - precision);
    long double frac = r - std::floor(r);
    if (std::fabs(frac - 0.5L) < 0.05L || frac < 0.02L || frac > 0.98L) continue;
    return {v, precision};
  }
}

TEST(FloatFormat, FixedFormMatchesPrintf) {
  std::mt19937_64 rng(20261216);
  for (int i = 0; i < 20000; ++i) {
    Sample s = fixed_sample(rng);
    char want[128];
    std::snprintf(want, sizeof want, "%.*f", s.precision, s.value);
    ASSERT_EQ(ftoa(s.value, s.precision, 1), want) << "%.17g=" << s.value << " p=" << s.precision;
  }
}

TEST(FloatFormat, ExponentFormMatchesPrintf) {
  std::mt19937_64 rng(11235813);
  for (int i = 0; i < 20000; ++i) {
    Sample s = exp_sample(rng);
    char want[128];
    std::snprintf(want, sizeof want, "%.*e", s.precision, s.value);
    ASSERT_EQ(ftoa(s.value, s.precision, 0), want) << s.value << " p=" << s.precision;
  }
}

TEST(FloatParse, EdgeCases) {
  struct {
    const char* text;
    double value;
  } cases[] = {
      {"-12.5e1", -125.0}, {"  \t\n\v\f\r-12.5e1", -125.0},
      {"+3", 3.0},         {"", 0.0},
      {"abc", 0.0},        {"-", 0.0},
      {".", 0.0},          {"e5", 0.0},
      {".5", 0.5},         {"5.", 5.0},
      {"1.2.3", 1.2},      {"12abc", 12.0},
      {"5e", 5.0},         {"5e+", 5.0},
      {"5E2", 500.0},      {"25e-1x", 2.5},
      {"- 5", 0.0},        {"007", 7.0},
      {"1e22", 1e22},      {"0e999999", 0.0},
  };
  for (auto& c : cases) EXPECT_EQ(atof_dv(c.text), c.value) << '"' << c.text << '"';
  // Digit by digit, then one division per decimal: not always strtod's bits.
  EXPECT_EQ(atof_dv("2.78000"), 2.7800000000000002);
  EXPECT_TRUE(std::signbit(atof_dv("-0")));
}

TEST(FloatParse, HugeExponentsReturnAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(std::isinf(atof_dv("1e999999999")));
  EXPECT_TRUE(std::isinf(atof_dv("-1e999999999")));
  EXPECT_LT(atof_dv("-1e999999999"), 0);
  EXPECT_EQ(atof_dv("1e-999999999"), 0.0);
  EXPECT_TRUE(std::isinf(atof_dv("1e99999999999999999999999999999999")));
  EXPECT_EQ(atof_dv("1e-99999999999999999999999999999999"), 0.0);
  EXPECT_EQ(atof_dv("0e99999999999999999999"), 0.0);
  // A long run of digits overflows to infinity instead of wrapping.
  EXPECT_TRUE(std::isinf(atof_dv(std::string(400, '9').c_str())));
  std::string tiny = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(atof_dv(tiny.c_str()), 0.0);
  EXPECT_EQ(atof_dv((tiny + "e401").c_str()), 1.0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(1));
}

TEST(FloatParse, IntegersAreExact) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t n = rng() % (uint64_t{1} << 53);
    const std::string text = std::to_string(n);
    ASSERT_EQ(atof_dv(text.c_str()), double(n)) << text;
    ASSERT_EQ(atof_dv(("-" + text).c_str()), -double(n)) << text;
  }
}

// Each scaling step by 10 rounds once, so the distance to strtod grows with
// the power of ten applied: within 2 ulp up to 4 steps (amounts with up to
// 4 decimals), about one more ulp per 3 steps beyond.
TEST(FloatParse, DecimalTextsCloseToStrtod) {
  std::mt19937_64 rng(1980);
  for (int i = 0; i < 40000; ++i) {
    std::string text;
    if (rng() & 1) text += '-';
    const int digits = 1 + int(rng() % 15);
    const int point = int(rng() % (digits + 1));
    int decimals = 0;
    for (int k = 0; k < digits; ++k) {
      if (k == point) text += '.';
      if (k >= point) ++decimals;
      text += char('0' + rng() % 10);
    }
    int exponent = 0;
    if (rng() % 3 == 0) {
      exponent = int(rng() % 31) - 15;
      text += 'e' + std::to_string(exponent);
    }
    const int steps = std::abs(exponent - decimals);
    const int64_t bound = steps <= 4 ? 2 : 2 + steps / 3;
    const double want = std::strtod(text.c_str(), nullptr);
    const double got = atof_dv(text.c_str());
    ASSERT_EQ(std::signbit(got), std::signbit(want)) << text;
    ASSERT_LE(ulp_distance(got, want), bound) << text << " got " << got << " want " << want;
  }
}

TEST(FloatParse, RoundTripThroughText) {
  // What the fixed form prints parses back to the same printed text.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 5000; ++i) {
    Sample s = fixed_sample(rng);
    const std::string t = ftoa(s.value, s.precision, 1);
    if (t[0] == '-' && atof_dv(t.c_str()) == 0.0) continue;  // "-0.00" reads as -0
    const double back = atof_dv(t.c_str());
    ASSERT_EQ(ftoa(back, s.precision, 1), t) << t;
  }
}

}  // namespace
