// The model's records (model.cpp), for the printer's answerer.
#pragma once
#include <string>
#include <vector>

#include "vorn/sim/epson.hpp"

namespace vorn::sim::epson {

// A number as `width` digits, zero-filled, its rightmost digits kept.
std::string digits(uint64_t value, int width);

// The fiscal-status word with the model's nibble and day bit in its low byte.
uint16_t model_status(const Model& m, uint16_t stf);

// The data fields of a command from the model; false for a command the
// model does not answer. `code` is a return code of the model's own (a
// refused index), -1 for none.
bool model_data(const Model& m, int command, int extension, const std::vector<std::string>& params,
                std::vector<std::string>& data, int& code);

}  // namespace vorn::sim::epson
