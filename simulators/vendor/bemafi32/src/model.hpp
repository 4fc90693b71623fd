// The stand-in's receipt model (model_mode=1 in device.cfg).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "vorn/sim/simcore.hpp"
#include "vorn/sim/vendorkit.hpp"

namespace bemafi32 {

bool model_mode();
// An unscripted call of a document function: checks and state change, or
// the refusal.
void model_call(vorn::sim::vendorkit::Call& call, std::string_view function,
                std::initializer_list<vorn::sim::Arg> args);
// The readers' values from the model's state.
void model_outputs(vorn::sim::vendorkit::Call& call, std::string_view function);
// The model's fiscal flags (bits 0, 1, 3 and 5).
int32_t model_flags();
// Seconds the printer clock was moved by a Z's date and time.
int32_t model_clock_step();
// The printer's clock as DDMMYY and HHMMSS (bemafi32.cpp).
void clock_texts(std::string* date, std::string* time);

}  // namespace bemafi32
