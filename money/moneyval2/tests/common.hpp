// Shared helpers of the moneyval2 tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/fieldinput.h"
#include "vorn/moneyval2.h"

namespace mvtest {

MONEYVAL mv(int64_t units);
int64_t units(const MONEYVAL& v);
std::string hex(const void* p, int n);
// A command's standard output.
std::string run(const std::string& cmd);
std::string source_path(const std::string& rel);

// Each case works under its own settings and copy of the default format.
class MoneyTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void set_fixo(int32_t f, int32_t c) {
    *MONEYVAL_aponta_fixo() = f;
    *MONEYVAL_aponta_centavos() = c;
  }
  VFORMATO fmt_{};

 private:
  int32_t fixo_ = 2, centavos_ = 2;
  VFORMATO* previous_ = nullptr;
};

// One line of the generated arithmetic table: op a b r1 r2.
struct ArithCase {
  std::string op;
  int64_t a, b, r1, r2;
};
std::vector<ArithCase> arith_table();

}  // namespace mvtest
