// fieldinput formatting: number edits against the C library's pt_BR
// grouping, dates against Python's calendar, packing round trips, and the
// bounds of the static buffers.
#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vorn/fieldinput.h"
#include "vorn/floatmath.h"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

// Each case edits under its own copy of the default record.
class FormatTest : public ::testing::Test {
 protected:
  // fmt_ becomes the current record, which tests may edit freely. saved_default_ is a second copy
  // for restoring the library's own default record, since some tests change that in place.
  void SetUp() override {
    saved_default_ = *FIELDINPUT_aponta_VVdefform();
    fmt_ = saved_default_;
    Vformdef(&fmt_);
  }
  void TearDown() override {
    *FIELDINPUT_aponta_VVdefform() = saved_default_;
    // fmt_ dies with the fixture, so the current pointer must not stay on it.
    Vformdef(FIELDINPUT_aponta_VVdefform());
  }
  VFORMATO fmt_{};
  VFORMATO saved_default_{};
};

// Edits src under whichever record is current and returns the result as a string, so that it
// outlives the local buffer.
std::string doub(const std::string& src) {
  char buf[256];
  return Vformdoub(buf, src.c_str());
}

// Runs a command and returns its standard output.
std::string run(const std::string& cmd) { return vorn::testing::command_output(cmd); }

// Packed bytes as text "86 20".
std::string hex(const unsigned char* b, int n) {
  std::string s;
  // Room for a blank, two hex digits and the terminator.
  char h[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(h, sizeof h, i ? " %02X" : "%02X", b[i]);
    s += h;
  }
  return s;
}

// Runs without the FormatTest fixture, whose SetUp would already have made another record current.
// The offsets and the size pin the struct layout, so adding or moving a field shows up here.
TEST(FormatRecord, DefaultsAndPointer) {
  const VFORMATO* d = FIELDINPUT_aponta_VVdefform();
  ASSERT_EQ(*FIELDINPUT_aponta_ptrformato(), d);  // current at load
  EXPECT_EQ(d->casas, 2);
  EXPECT_EQ(d->sep_decimal, ',');
  EXPECT_EQ(d->flags, 0u);
  EXPECT_EQ(d->sep_milhar, '.');
  EXPECT_EQ(d->sinal_no_fim, 0);
  EXPECT_EQ(d->car_mais, '+');
  EXPECT_EQ(d->mostra_moeda, 0);
  EXPECT_EQ(d->moeda_depois, 0);
  EXPECT_STREQ(d->moeda, "R$");
  EXPECT_EQ(d->reserva1, 0);
  EXPECT_EQ(d->sep_data, '/');
  EXPECT_EQ(d->reserva2, 0);
  EXPECT_EQ(d->sep_hora, ':');
  EXPECT_EQ(d->mostra_segundos, 0);
  EXPECT_STREQ(d->reserva3, ", ");
  EXPECT_EQ(d->reserva4, 0);
  EXPECT_EQ(d->digitos_verif, 1);
  EXPECT_EQ(d->sep_verif, '-');
  EXPECT_EQ(d->car_protecao, '*');
  EXPECT_EQ(d->car_oculto, '*');
  EXPECT_EQ(sizeof(VFORMATO), 48u);
  EXPECT_EQ(offsetof(VFORMATO, flags), 4u);
  EXPECT_EQ(offsetof(VFORMATO, moeda), 16u);
  EXPECT_EQ(offsetof(VFORMATO, reserva3), 32u);
  EXPECT_EQ(offsetof(VFORMATO, car_oculto), 44u);
}

// The library keeps a pointer to the record and not a copy, so a changed field counts from the
// next call on without another Vformdef.
TEST_F(FormatTest, EditsReadTheCurrentRecordAtEachCall) {
  EXPECT_EQ(*FIELDINPUT_aponta_ptrformato(), &fmt_);
  EXPECT_EQ(doub("1234.5"), "1.234,5");
  fmt_.sep_decimal = '.';
  fmt_.sep_milhar = ',';
  EXPECT_EQ(doub("1234.5"), "1,234.5");
  VFORMATO other = fmt_;
  other.sep_milhar = ' ';
  *FIELDINPUT_aponta_ptrformato() = &other;  // written through the pointer
  EXPECT_EQ(doub("1234.5"), "1 234.5");
  EXPECT_EQ(Vformdef(nullptr), nullptr);  // no record: the default one
  EXPECT_EQ(doub("1234.5"), "1.234,5");
  // This changes the library's own default record, and TearDown undoes it from saved_default_.
  FIELDINPUT_aponta_VVdefform()->sep_decimal = '#';
  EXPECT_EQ(doub("1234.5"), "1.234#5");
}

// set adjusts a fresh copy of the default record, src is then edited under it, and want is the
// whole expected text.
struct EditCase {
  std::function<void(VFORMATO&)> set;
  const char* src;
  const char* want;
};

TEST_F(FormatTest, VformdoubTable) {
  auto none = [](VFORMATO&) {};
  // The edit works on characters and does not convert to a number, which is why "abcdefg" is
  // grouped too. Groups of three are counted leftwards from the last point, or from the end if
  // there is none. Bit 0 of flags leaves out the decimal separator but not the grouping: "1234.56"
  // gives "1.23456". Bit 1 leaves out the first separator to its left: "1234567.89" gives
  // "1.234567,89".
  const EditCase cases[] = {
      {none, "1234567.89", "1.234.567,89"},
      {none, "-1234.5", "-1.234,5"},
      {none, ".5", "0,5"},
      {none, "+123", "+123"},
      {none, "1234", "1.234"},
      {[](VFORMATO& f) { f.flags = 2; }, "1234567.89", "1.234567,89"},
      {none, "-123", "-123"},
      {[](VFORMATO& f) { f.sinal_no_fim = 1; }, "+123", "123+"},
      {[](VFORMATO& f) { f.sinal_no_fim = 1; }, "-1234.50", "1.234,50-"},
      {[](VFORMATO& f) { f.car_mais = ' '; }, "+5", " 5"},
      {none, "5.", "5,"},
      {[](VFORMATO& f) { f.flags = 1; }, "5.", "5"},
      {[](VFORMATO& f) { f.flags = 1; }, "1234.56", "1.23456"},
      {[](VFORMATO& f) { f.mostra_moeda = 1; }, "10.00", "R$10,00"},
      {[](VFORMATO& f) {
         f.mostra_moeda = 1;
         f.moeda_depois = 1;
       },
       "10.00", "10,00R$"},
      {[](VFORMATO& f) {
         f.mostra_moeda = 1;
         f.moeda = " EUR";
         // The currency follows the number, while the minus sign stays in front.
         f.moeda_depois = 1;
       },
       "-1000", "-1.000 EUR"},
      {[](VFORMATO& f) {
         f.mostra_moeda = 1;
         // A null currency text adds nothing, even with mostra_moeda set.
         f.moeda = nullptr;
       },
       "1", "1"},
      {none, "1,234", "1.234"},
      {none, "1234,567", "1.234.567"},  // the comma at the boundary becomes the separator
      {none, "-.5", "-0,5"},
      {none, "+.5", "+0,5"},
      {none, "-1.", "-1,"},
      {none, "-123456", "-123.456"},
      {none, "-1234567", "-1.234.567"},
      {none, "123", "123"},
      {none, "", ""},
      {none, ".", "0,"},
      {none, "1.2.3", "1.2,3"},        // only the last point is decimal
      {none, "abcdefg", "a.bcd.efg"},  // not a number: still edited
      {none, "12345678901234567890.12", "12.345.678.901.234.567.890,12"},
  };
  for (const auto& c : cases) {
    // Starts from the default again, so settings of one row do not leak into the next.
    fmt_ = saved_default_;
    c.set(fmt_);
    EXPECT_EQ(doub(c.src), c.want) << '"' << c.src << '"';
  }
  // In place.
  char buf[64] = "1234567.89";
  // Source and destination may be the same buffer although the text grows, here from 10 to 12
  // characters; the buffer must have room for the longer one.
  EXPECT_EQ(Vformdoub(buf, buf), buf);
  EXPECT_STREQ(buf, "1.234.567,89");
}

// Bit k of flags, for k from 1 to 4, leaves out the k-th thousands separator counted leftwards
// from the decimal one. The expected text is built from the full edit by erasing that one
// character.
TEST_F(FormatTest, FlagBitsLeaveOutTheirSeparator) {
  const std::string src = "1234567890123.45";
  const std::string full = doub(src);
  ASSERT_EQ(full, "1.234.567.890.123,45");
  for (int k = 1; k <= 4; ++k) {
    fmt_.flags = 1u << k;
    // Remove the k-th '.' counted from the decimal separator.
    std::string want = full;
    std::size_t pos = want.find(',');
    // For k = 2 the first step finds the point before "123" and the second the point before "890",
    // which is the one erased.
    for (int i = 0; i < k; ++i) pos = want.rfind('.', pos - 1);
    want.erase(pos, 1);
    EXPECT_EQ(doub(src), want) << "bit " << k;
  }
  // 0x1E sets bits 1 to 4 and the 1 adds the decimal separator, so the digits run together.
  fmt_.flags = 0x1Eu | 1u;
  EXPECT_EQ(doub(src), "123456789012345");
  fmt_.flags = 0xFFFFFFFFu;  // high bits beyond the groups change nothing else
  EXPECT_EQ(doub(src), "123456789012345");
}

// The default record edits "%.2f" texts exactly as glibc groups them under
// pt_BR (currency off).
TEST_F(FormatTest, MatchesGlibcPtBrGrouping) {
  locale_t pt = newlocale(LC_NUMERIC_MASK, "pt_BR.UTF-8", nullptr);
  ASSERT_NE(pt, nullptr) << "pt_BR.UTF-8 is missing (scripts/install-packages generates it)";
  std::vector<double> values = {
      0.0,        0.5,     1,      -1,        12.34, 999.99,        1000,         -1000,
      1234567.89, -1234.5, 100000, 999999.99, 1e12,  -987654321.12, 12345678901.5};
  // A fixed seed makes a failing value come up again on the next run.
  std::mt19937_64 rng(99);
  for (int i = 0; i < 2000; ++i) {
    // Scales from 1 to 10^12, so that texts with no separator and with several are both compared.
    const double mag = std::pow(10.0, double(rng() % 13));
    double v = double(rng() % 100000000) / 1e8 * mag;
    if (rng() & 1) v = -v;
    values.push_back(std::round(v * 100) / 100);
  }
  for (double v : values) {
    char plain[128], want[128];
    std::snprintf(plain, sizeof plain, "%.2f", v);  // tests run in the "C" locale
    // uselocale changes the locale of this thread alone. It is switched back before doub runs, so
    // the separators in the edit come from the record and not from the locale.
    locale_t prev = uselocale(pt);
    std::snprintf(want, sizeof want, "%'.2f", v);
    uselocale(prev);
    ASSERT_EQ(doub(plain), want) << plain;
  }
  freelocale(pt);
}

TEST_F(FormatTest, CopiesChecksAndProtection) {
  char buf[64];
  EXPECT_STREQ(Vformint(buf, "12.5x"), "12.5x");
  EXPECT_STREQ(Vformchar(buf, "abc"), "abc");
  // The separator goes in front of the last digitos_verif characters. A text no longer than that
  // count is copied as it is: "5" with 1, "12" with 2.
  EXPECT_STREQ(Vformcheck(buf, "12345"), "1234-5");
  EXPECT_STREQ(Vformcheck(buf, "5"), "5");
  EXPECT_STREQ(Vformcheck(buf, ""), "");
  fmt_.digitos_verif = 2;
  fmt_.sep_verif = '/';
  EXPECT_STREQ(Vformcheck(buf, "12345"), "123/45");
  EXPECT_STREQ(Vformcheck(buf, "12"), "12");
  fmt_.digitos_verif = 0;
  // With a count of 0 the separator lands after the whole text.
  EXPECT_STREQ(Vformcheck(buf, "12"), "12/");
  // The same edit as Vformdoub with car_protecao in front, so the result needs one byte more.
  EXPECT_STREQ(Vformprot(buf, "1234.5"), "*1.234,5");
  fmt_.car_protecao = '#';
  std::strcpy(buf, "-7.25");
  EXPECT_STREQ(Vformprot(buf, buf), "#-7,25");  // in place
}

TEST_F(FormatTest, MasksDatesAndTimes) {
  char buf[64];
  // Each @ takes the next source character and other mask characters are copied. When the source
  // runs out, the @ places left over become blanks while the mask's own characters still appear:
  // "12" under "@@.@@@" gives "12." and three blanks.
  EXPECT_STREQ(Vformmasc(buf, "123456", "(@@) @@-@"), "(12) 34-5");
  EXPECT_STREQ(Vformmasc(buf, "12", "@@.@@@"), "12.   ");
  EXPECT_STREQ(Vformmasc(buf, "12", ""), "");
  EXPECT_STREQ(Vformdata(buf, "010203"), "01/02/03");
  EXPECT_STREQ(Vformdata(buf, "0102"), "01/02/  ");
  EXPECT_STREQ(Vformhora(buf, "1234"), "12:34");
  fmt_.mostra_segundos = 1;
  // Four digits leave the seconds group without a source, so it shows as two blanks.
  EXPECT_STREQ(Vformhora(buf, "1234"), "12:34:  ");
  EXPECT_STREQ(Vformhora(buf, "123456"), "12:34:56");
  fmt_.sep_hora = 'h';
  fmt_.sep_data = '-';
  EXPECT_STREQ(Vformhora(buf, "123456"), "12h34h56");
  EXPECT_STREQ(Vformdata(buf, "311299"), "31-12-99");
}

TEST_F(FormatTest, StaticEdits) {
  // The number is padded with zeros to six digits first: 10203 becomes "010203".
  EXPECT_STREQ(Veddata(10203), "01/02/03");
  EXPECT_STREQ(Veddata(311299), "31/12/99");
  EXPECT_STREQ(Veddata(0), "00/00/00");
  EXPECT_STREQ(Veddata(INT32_MAX), "21/47/48");  // only six characters fit the mask
  // The minus sign uses up one of the six places: "-21474" goes through the mask.
  EXPECT_STREQ(Veddata(INT32_MIN), "-2/14/74");
  EXPECT_STREQ(Veddigit(12345), "1234-5");
  EXPECT_STREQ(Veddigit(5), "5");
  // The argument is unsigned, so the largest value prints as 4294967295 before its last digit is
  // split off.
  EXPECT_STREQ(Veddigit(UINT32_MAX), "429496729-5");
  fmt_.digitos_verif = 0;
  EXPECT_STREQ(Veddigit(UINT32_MAX), "4294967295-");
  char* a = Veddata(10203);
  char* b = Veddata(311299);
  // A caller that needs two dates at once has to copy the first before asking for the second.
  EXPECT_EQ(a, b);  // one buffer, overwritten
}

TEST_F(FormatTest, VedhoraUnderTheVirtualClock) {
  // 17 December 2026, 09:05:30 local time, whatever the machine's date.
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 17;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 30;
  // Lets mktime work out daylight saving time, so that at is 09:05:30 local time in the zone of
  // the machine.
  t.tm_isdst = -1;
  const std::time_t at = std::mktime(&t);
  // The clock takes microseconds; the seconds are widened to 64 bits before they are multiplied.
  vorn::plat::testing::VirtualClock clock(int64_t{at} * 1000000, 5000);
  EXPECT_STREQ(Vedhora(), "09:05");
  fmt_.mostra_segundos = 1;
  // Vedhora supplies hours and minutes alone, so the seconds group stays blank though the clock
  // stands at 30.
  EXPECT_STREQ(Vedhora(), "09:05:  ");
  // Moves on by 61 minutes, from 09:05:30 to 10:06:30.
  vorn::plat::testing::advance_ms(60 * 60 * 1000 + 60 * 1000);
  fmt_.mostra_segundos = 0;
  EXPECT_STREQ(Vedhora(), "10:06");
}

TEST_F(FormatTest, DoubleEdits) {
  // Follows one value through three stages. _edmasc writes plain digits with a point, kept even
  // with no decimals: 1234.4 gives "1234.". _Vedmasc edits that under the current record into
  // "1.234,", and _Vedprot adds the protection character and drops a separator that has no
  // decimals after it: "*1.234". The row with 40 decimals also shows that _edmasc is not cut at 27
  // characters while the other two are.
  struct {
    int casas;
    double v;
    const char* edmasc;
    const char* vedmasc;
    const char* vedprot;
  } cases[] = {
      {2, 1234567.891, "1234567.89", "1.234.567,89", "*1.234.567,89"},
      {2, -1234.5, "-1234.50", "-1.234,50", "*-1.234,50"},
      {2, 0.0, "0.00", "0,00", "*0,00"},
      {0, 1234.4, "1234.", "1.234,", "*1.234"},
      {0, 0.3, "0.", "0,", "*0"},
      {3, 2.5, "2.500", "2,500", "*2,500"},
      {-1, 12.6, "13.", "13,", "*13"},  // below 0 counts as 0
      {40, 1.0, "1.000000000000000000000000000000", "1,0000000000000000000000000",
       "*1,000000000000000000000000"},  // above 30 counts as 30
  };
  for (const auto& c : cases) {
    fmt_.casas = static_cast<int8_t>(c.casas);
    char buf[512];
    EXPECT_STREQ(_edmasc(buf, &c.v), c.edmasc) << c.v;
    EXPECT_STREQ(_Vedmasc(&c.v), c.vedmasc) << c.v;
    EXPECT_STREQ(_Vedprot(&c.v), c.vedprot) << c.v;
  }
}

TEST_F(FormatTest, EachVedmascHasItsOwnBuffer) {
  using Fn = char* (*)(const double*);
  const Fn fns[] = {_Vedmasc,  _Vedmasc1, _Vedmasc2, _Vedmasc3, _Vedmasc4,
                    _Vedmasc5, _Vedmasc6, _Vedmasc7, _Vedmasc8, _Vedmasc9};
  // Keeps the pointers and compares the texts after the last call, so a buffer shared between two
  // of the functions would show up as an overwritten amount.
  std::vector<char*> results;
  for (int i = 0; i < 10; ++i) {
    const double v = 1000.0 * (i + 1);
    results.push_back(fns[i](&v));
  }
  for (int i = 0; i < 10; ++i) {
    char want[32];
    std::snprintf(want, sizeof want, "%d.000,00", i + 1);
    if (i == 9) std::strcpy(want, "10.000,00");
    EXPECT_STREQ(results[i], want) << i;
    for (int j = 0; j < i; ++j) EXPECT_NE(results[i], results[j]);
  }
  // A null value gives an empty text.
  EXPECT_STREQ(_Vedmasc(nullptr), "");
  EXPECT_STREQ(_Vedprot(nullptr), "");
}

TEST_F(FormatTest, LongValuesAreCutAt27Characters) {
  const double big = 1e20;
  // The full edit has 21 digits, 6 points and ",00", 30 characters in all, so the cut takes away
  // just the decimals. With the protection character in front, one more digit goes. Nothing in the
  // text tells that it was cut.
  const std::string m = _Vedmasc(&big);
  EXPECT_EQ(m.size(), 27u);
  EXPECT_EQ(m, std::string("100.000.000.000.000.000.000,00").substr(0, 27));
  const std::string p = _Vedprot(&big);
  EXPECT_EQ(p.size(), 27u);
  EXPECT_EQ(p, std::string("*100.000.000.000.000.000.000,00").substr(0, 27));
  // Extremes of value and decimals stay inside every buffer.
  const double extremes[] = {
      std::numeric_limits<double>::max(),        -std::numeric_limits<double>::max(),
      std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),  std::numeric_limits<double>::quiet_NaN()};
  for (int casas : {-128, 0, 2, 30, 127}) {
    fmt_.casas = static_cast<int8_t>(casas);
    fmt_.mostra_moeda = 1;
    // At 35 characters the currency text alone is longer than the 27 that fit.
    fmt_.moeda = "R$ R$ R$ R$ R$ R$ R$ R$ R$ R$ R$ R$";
    for (double v : extremes) {
      EXPECT_LE(std::strlen(_Vedmasc9(&v)), 27u);
      EXPECT_LE(std::strlen(_Vedprot(&v)), 27u);
      char buf[400];
      // The longest text here is a sign, 309 digits, a point and 30 decimals, 341 characters,
      // which fits the 400 bytes.
      EXPECT_LT(std::strlen(_edmasc(buf, &v)), sizeof buf);
    }
  }
  fmt_.casas = 2;
  fmt_.mostra_moeda = 0;
  const double inf = std::numeric_limits<double>::infinity();
  // Infinity goes through as plain text; three characters are too few for a separator.
  EXPECT_STREQ(_Vedmasc(&inf), "inf");
  EXPECT_STREQ(_Vedprot(&inf), "*inf");
}

TEST_F(FormatTest, Truncation) {
  double v = 2.789;
  // Works in place with the casas of the current record, here 2, and returns the pointer it was
  // given.
  EXPECT_EQ(_Vtrunca(&v), &v);
  EXPECT_NEAR(v, 2.78, 1e-15);
  EXPECT_STREQ(_Vedmasc(&v), "2,78");
  // The value is rounded at d + 3 decimals and then cut at d. With d = 2, 2.7899996 becomes
  // 2.79000 and stays 2.79, while 2.789 is cut to 2.78. Negative values are cut towards zero, and
  // a d below 0 counts as 0.
  struct {
    double v;
    int d;
    double want;
  } cases[] = {
      {2.789, 2, 2.78},   {2.7899996, 2, 2.79},  // rounds at d + 3 first
      {-2.789, 2, -2.78}, {2.789, 0, 2.0},           {2.789, -5, 2.0},
      {0.0, 2, 0.0},      {1234.56789, 3, 1234.567}, {1e15 + 0.75, 0, 1e15},
  };
  for (const auto& c : cases) {
    double x = c.v;
    EXPECT_EQ(Vtrunca_c(&x, c.d), &x);
    // The tolerance is relative, since decimals like 2.78 have no exact double; for a wanted 0 it
    // is 0, so that result must be exact.
    EXPECT_NEAR(x, c.want, std::fabs(c.want) * 1e-14) << c.v << " d=" << c.d;
  }
  double huge = 123.456;
  Vtrunca_c(&huge, 1000);  // counts as 30
  EXPECT_NEAR(huge, 123.456, 1e-12);
  double inf = std::numeric_limits<double>::infinity();
  Vtrunca_c(&inf, 2);
  // Infinity and NaN keep their kind.
  EXPECT_TRUE(std::isinf(inf));
  double nan = std::numeric_limits<double>::quiet_NaN();
  Vtrunca_c(&nan, 2);
  EXPECT_TRUE(std::isnan(nan));
  fmt_.casas = 1;
  v = 9.87;
  _Vtrunca(&v);
  EXPECT_NEAR(v, 9.8, 1e-15);
}

TEST(DateChecks, EdgeCases) {
  EXPECT_EQ(Vdata_valida(290201), 0);
  // Year 00 has a 29 February, as 2000 does, and 01 has none.
  EXPECT_EQ(Vdata_valida(290200), 1);
  EXPECT_EQ(Vdata_valida(310401), 0);
  EXPECT_EQ(Vdata_valida(10180), 1);
  EXPECT_EQ(Vdata_valida(0), 0);
  EXPECT_EQ(Vdata_valida(-10180), 0);
  // 1980 is a leap year, so its first day and that of 1981 are 366 days apart.
  EXPECT_EQ(Vdifdata(10180, 10181), 366);
  // Day numbers start at 1 on 01/01/80, which leaves 0 free to mean that there is no valid number.
  EXPECT_EQ(Vdias(10180), 1);
  EXPECT_EQ(Vdias(10181), 367);
  EXPECT_EQ(Vdias(311279), 0);  // years 00-79
  // Day 1 of month mm in year 85, so the month is the one wrong part.
  for (int mm : {0, 13, 99}) EXPECT_EQ(Vdias(10000 + mm * 100 + 85), 0) << mm;
  EXPECT_EQ(Vdias(-10185), 0);
  struct {
    int32_t v;
    int ok;
  } times[] = {{0, 1}, {2359, 1}, {2400, 0}, {1260, 0}, {959, 1}, {-1, 0}, {99, 0}, {123456, 0}};
  for (const auto& t : times) EXPECT_EQ(Vhora_valida(t.v), t.ok) << t.v;
}

// Every DDMMYY with days 00-39, months 00-13 and years 00-99 against
// Python's calendar with the year 2000 + YY.
TEST(DateChecks, ValidityAgainstPython) {
  const std::string out =
      run("/usr/bin/python3 -c \""
          "import datetime\n"
          "for yy in range(100):\n"
          " for mm in range(14):\n"
          "  for dd in range(40):\n"
          "   try:\n"
          "    datetime.date(2000+yy, mm, dd); print(dd*10000+mm*100+yy)\n"
          "   except ValueError: pass\n"
          "\"");
  std::map<int, bool> valid;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t nl = out.find('\n', pos);
    // Takes the rest of the text when the last line has no newline.
    if (nl == std::string::npos) nl = out.size();
    valid[std::stoi(out.substr(pos, nl - pos))] = true;
    pos = nl + 1;
  }
  // 100 * 365 days plus 25 leap days. It also stops the test here if the command gave no output.
  ASSERT_EQ(valid.size(), 36525u);  // the days of 2000-2099
  for (int yy = 0; yy < 100; ++yy)
    for (int mm = 0; mm < 14; ++mm)
      for (int dd = 0; dd < 40; ++dd) {
        const int v = dd * 10000 + mm * 100 + yy;
        // Also covers values that are no dates, such as day 0, month 13 or 31 April, for which 0
        // is expected.
        ASSERT_EQ(Vdata_valida(v), valid.count(v) ? 1 : 0) << v;
      }
}

// Every date of 1980-1999 against Python's day ordinals.
TEST(DateChecks, DayNumbersAgainstPython) {
  // The base is the day before 01/01/80, so that date prints as 1, as Vdias counts.
  const std::string out =
      run("/usr/bin/python3 -c \""
          "import datetime\n"
          "d = datetime.date(1980, 1, 1); base = datetime.date(1979, 12, 31).toordinal()\n"
          "while d.year < 2000:\n"
          " print(d.day*10000 + d.month*100 + d.year % 100, d.toordinal() - base)\n"
          " d += datetime.timedelta(days=1)\n"
          "\"");
  int count = 0, previous = 0, first = 0;
  const char* p = out.c_str();
  int v, n, used;
  // %n stores how many characters were read but does not count as a field, so a full line returns
  // 2. used then moves p on to the next line.
  while (std::sscanf(p, "%d %d%n", &v, &n, &used) == 2) {
    p += used;
    ASSERT_EQ(Vdata_valida(v), 1) << v;
    ASSERT_EQ(Vdias(v), n) << v;
    if (count == 0) first = v;
    if (count > 0) {
      ASSERT_EQ(Vdifdata(previous, v), 1) << v;
      // first has day number 1, so the distance to v is its own number less one.
      ASSERT_EQ(Vdifdata(first, v), n - 1) << v;
    }
    previous = v;
    ++count;
  }
  // 20 * 365 days plus the 5 leap days of 1980 to 1996. Without this check an empty output would
  // pass, as the loop would never run.
  EXPECT_EQ(count, 7305);
}

// Letters are folded to upper case, and a character becomes the six bit code c - 32, written from
// the high bit down. "ab" gives 33 and 34, that is 100001 100010, and with four zero bits behind
// them the bytes are 86 20. The result is the number of bytes written, (6 * n + 7) / 8.
TEST(Packing, KnownBytes) {
  unsigned char b[8] = {};
  char t[16];
  EXPECT_EQ(Valfapack(b, "ab", 2), 2);
  EXPECT_EQ(hex(b, 2), "86 20");
  EXPECT_EQ(Valfaunpack(t, b, 2), 2);
  EXPECT_STREQ(t, "AB");
  EXPECT_EQ(Valfapack(b, "A", 1), 1);
  EXPECT_EQ(hex(b, 1), "84");
  EXPECT_EQ(Valfapack(b, "AB", 1), 1);
  // n is 1, yet the two spare bits of the byte take the top bits of the next character: 100001 and
  // the 10 of "B" make 86, where "A" alone gave 84.
  EXPECT_EQ(hex(b, 1), "86");
  EXPECT_EQ(Valfapack(b, "ABCD", 4), 3);
  EXPECT_EQ(hex(b, 3), "86 28 E4");  // 33 34 35 36 fill three bytes exactly
  // A text shorter than n goes on with blanks (code 0).
  std::memset(b, 0xFF, sizeof b);
  EXPECT_EQ(Valfapack(b, "A", 4), 3);
  // The fourth byte keeps its FF, so no more than the three counted bytes were written.
  EXPECT_EQ(hex(b, 4), "84 00 00 FF");
  // n of 0 or below: nothing.
  std::memset(b, 0xFF, sizeof b);
  EXPECT_EQ(Valfapack(b, "AB", 0), 0);
  EXPECT_EQ(Valfapack(b, "AB", -3), 0);
  EXPECT_EQ(b[0], 0xFF);
  std::strcpy(t, "xyz");
  EXPECT_EQ(Valfaunpack(t, b, 0), 0);
  EXPECT_STREQ(t, "");
  EXPECT_STREQ(Vdescomp(b, -1), "");
}

TEST(Packing, FoldingAndForeignBytes) {
  unsigned char b[16];
  char t[32];
  // Thirteen characters need 78 bits, hence 10 bytes. Lower case letters and the backquote drop by
  // 32, so the backquote turns into @. The six characters from the brace to \x80 have no code and
  // come back as blanks.
  const int n = Valfapack(b, "az`{~\x7f\xe7\xc7\x80_ 09", 13);
  EXPECT_EQ(n, 10);
  Valfaunpack(t, b, 13);
  EXPECT_STREQ(t, "AZ@      _ 09");
}

TEST(Packing, RoundTripOverTheAlphabet) {
  std::mt19937 rng(6);
  for (int i = 0; i < 3000; ++i) {
    const int n = 1 + int(rng() % 80);
    std::string text;
    // Draws from codes 32 to 95, the 64 characters that six bits can hold and that come back
    // unchanged.
    for (int k = 0; k < n; ++k) text += char(32 + rng() % 64);
    // One byte more than the packing needs; its AA must survive the call.
    std::vector<unsigned char> packed((6 * n + 7) / 8 + 1, 0xAA);
    ASSERT_EQ(Valfapack(packed.data(), text.c_str(), n), (6 * n + 7) / 8);
    ASSERT_EQ(packed.back(), 0xAA) << "wrote past its bytes";
    // n characters, the terminator at index n and a guard at n + 1 that must stay X.
    std::vector<char> back(n + 2, 'X');
    ASSERT_EQ(Valfaunpack(back.data(), packed.data(), n), n);
    ASSERT_EQ(std::string(back.data()), text);
    ASSERT_EQ(back[n + 1], 'X');
  }
}

TEST(Packing, VdescompKeepsAtMost60) {
  std::string text;
  for (int k = 0; k < 70; ++k) text += char('A' + k % 26);
  // 70 characters take 420 bits, which round up to 53 bytes.
  std::vector<unsigned char> packed((6 * 70 + 7) / 8);
  Valfapack(packed.data(), text.c_str(), 70);
  const char* d = Vdescomp(packed.data(), 70);
  // The count of 70 is lowered to 60 and the rest is dropped without any sign to the caller.
  EXPECT_EQ(std::strlen(d), 60u);
  EXPECT_EQ(std::string(d), text.substr(0, 60));
  // A smaller count unpacks just the first characters of the same bytes.
  EXPECT_STREQ(Vdescomp(packed.data(), 3), "ABC");
}

}  // namespace
