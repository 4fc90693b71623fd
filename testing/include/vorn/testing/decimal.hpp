// The decimal texts the libraries' number readers are tested with, and what
// the 32-bit Windows atol makes of each: blanks and a sign first, digits up
// to the first other character, saturating at the 32-bit limits.
#pragma once
#include <cstdint>

namespace vorn::testing {

struct DecimalText {
  const char* text;
  int32_t atol32;
};

inline constexpr DecimalText kDecimalTexts[] = {
    {"", 0},
    {"+", 0},
    {"-0", 0},
    {" 12", 12},
    {"2147483647", INT32_MAX},
    {"2147483648", INT32_MAX},
    {"-2147483649", INT32_MIN},
    {"99999999999999999999", INT32_MAX},
    {"12abc", 12},
    {"4294967297", INT32_MAX},
};

}  // namespace vorn::testing
