// The simulator's tables (tables.cpp), for its frame parser and model.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "vorn/sim/daruma.hpp"

namespace vorn::sim::daruma {

// The argument length of 'R' 201 by its prefix: 0 while too short to
// tell, -1 for a prefix it does not know.
int prefix_args(std::string_view args);
// The canned registers (066, the clock, is computed).
std::map<int, std::string> default_registers();

}  // namespace vorn::sim::daruma
