// The BemaFI32 stand-in's own table of functions (src/table.cpp), for the
// stand-in and for the tests that compare a driver's table with it.
#pragma once
#include "vorn/sim/vendorkit.hpp"

namespace bemafi32 {

const vorn::sim::vendorkit::Table& table();

}  // namespace bemafi32
