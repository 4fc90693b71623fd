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

// The receipt model's part of a command (fiscal.cpp): 0 done, a return code
// when refused (the model unchanged), -1 for a command it does not take.
// Printed lines go to the roll (*printed set).
int fiscal_act(Model& m, int command, int extension, const std::vector<std::string>& params,
               std::vector<std::string>& roll, bool* printed);

// The readings (readings.cpp): 0x0910, 0x0940 and 0x0942 of a modelled
// printer. false for another command; else the data, a return code (-1
// none), the intermediate replies before the final one, lines printed.
struct ReadingReply {
  std::vector<std::string> data;
  int code = -1;
  int intermediates = 0;
  bool printed = false;
};
bool reading_answer(Model& m, int command, int extension, const std::vector<std::string>& params,
                    std::vector<std::string>& roll, ReadingReply& out);

// The slip station (slip.cpp): its commands (false for another), and the
// printer-status bits of a status poll, which then moves the operator's
// script on.
bool slip_answer(Model& m, int command, int extension, const std::vector<std::string>& params,
                 std::vector<std::string>& roll, ReadingReply& out);
uint16_t slip_poll(Model& m);

// The saved fiscal state as text, and its reader (false for another text).
std::string state_of(const Model& m);
bool restore_state(Model& m, const std::string& text);

}  // namespace vorn::sim::epson
