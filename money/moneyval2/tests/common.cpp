/*
 * Converts between 48-bit money values and plain integers, and gives the tests a clean set of
 * settings and a table of arithmetic cases. mv and units are inverses for numbers that fit 48
 * signed bits. The table comes from a Python script whose output is parsed once and then copied to
 * callers.
 */
#include "common.hpp"

#include <cstdio>
#include <sstream>

#include "vorn/testing/support.hpp"

namespace mvtest {

MONEYVAL mv(int64_t u) {
  MONEYVAL v;
  for (int i = 0; i < 6; ++i) v.b[i] = static_cast<uint8_t>(static_cast<uint64_t>(u) >> (8 * i));
  return v;
}

int64_t units(const MONEYVAL& v) {
  uint64_t u = 0;
  for (int i = 5; i >= 0; --i) u = (u << 8) | v.b[i];
  // Bit 47 is the sign; without copying it upward, -1 would read as 2^48 - 1.
  if (u & (uint64_t{1} << 47)) u |= ~uint64_t{0} << 48;
  return static_cast<int64_t>(u);
}

std::string hex(const void* p, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", static_cast<const unsigned char*>(p)[i]);
    if (i) s += ' ';
    s += b;
  }
  return s;
}

std::string run(const std::string& cmd) { return vorn::testing::command_output(cmd); }

std::string source_path(const std::string& rel) { return vorn::testing::source_dir() + "/" + rel; }

void MoneyTest::SetUp() {
  fixo_ = *MONEYVAL_aponta_fixo();
  centavos_ = *MONEYVAL_aponta_centavos();
  previous_ = *FIELDINPUT_aponta_ptrformato();
  fmt_ = *FIELDINPUT_aponta_VVdefform();
  // The default format now points into the fixture, so TearDown must put the previous pointer back
  // before the object is destroyed.
  Vformdef(&fmt_);
}

void MoneyTest::TearDown() {
  *MONEYVAL_aponta_fixo() = fixo_;
  *MONEYVAL_aponta_centavos() = centavos_;
  Vformdef(previous_);
}

std::vector<ArithCase> arith_table() {
  // The static local runs the script on the first call; later calls reuse the parsed rows.
  static std::vector<ArithCase> table = [] {
    std::vector<ArithCase> t;
    std::istringstream in(
        run("/usr/bin/python3 " + source_path("money/moneyval2/tests/gen_arith.py")));
    ArithCase c;
    while (in >> c.op >> c.a >> c.b >> c.r1 >> c.r2) t.push_back(c);
    return t;
  }();
  return table;
}

}  // namespace mvtest
