// The InterfaceEpson stand-in's own table of functions (src/table.cpp), for
// the stand-in and for the tests that compare a driver's table with it.
#pragma once
#include "vorn/sim/vendorkit.hpp"

namespace interfaceepson {

const vorn::sim::vendorkit::Table& table();

}  // namespace interfaceepson
