// The DarumaFrameWork stand-in's own table of its fiscal (ECF) functions
// (src/table.cpp), for the stand-in and for the tests that compare a
// driver's table with it.
#pragma once
#include "vorn/sim/vendorkit.hpp"

namespace darumafw {

const vorn::sim::vendorkit::Table& table();

// The widest information item rRetornarInformacao_ECF_Daruma writes.
inline constexpr int kWidestInformation = 2175;

}  // namespace darumafw
