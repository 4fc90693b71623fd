// The simulator's own copy of the printer's answer lengths and reply orders.
// It is written apart from the driver's tables on purpose: a slip in either
// shows up as a failing exchange.
#include <array>
#include <string>

#include "vorn/sim/bematech.hpp"

namespace vorn::sim::bematech {

namespace {

// bytes counts the data alone: the answer for parameter 60 is its 42 bytes plus one ACK and two
// status bytes in an ESC frame.
struct ParamRow {
  int parameter;
  int bytes;
};

// Command 35: parameter number and data bytes.
constexpr std::array<ParamRow, 71> kParams{{
    {0, 15},    {1, 2},     {2, 33},   {3, 9},    {4, 7},    {5, 7},    {6, 3},    {7, 3},
    {8, 2},     {9, 2},     {10, 2},   {11, 2},   {12, 2},   {13, 186}, {14, 2},   {15, 2},
    {16, 2},    {17, 1},    {18, 2},   {19, 2},   {20, 1},   {21, 1},   {22, 7},   {23, 6},
    {24, 9},    {25, 171},  {26, 6},   {27, 3},   {28, 1},   {29, 2},   {30, 7},   {31, 3},
    {32, 1925}, {33, 1550}, {34, 600}, {40, 20},  {41, 3},   {42, 20},  {43, 20},  {44, 20},
    {45, 2},    {46, 2},    {47, 60},  {48, 570}, {49, 620}, {50, 780}, {51, 570}, {52, 2},
    {53, 2},    {54, 3},    {55, 3},   {56, 3},   {57, 2},   {58, 20},  {59, 2},   {60, 42},
    {61, 6},    {62, 10},   {63, 10},  {64, 6},   {65, 1},   {66, 7},   {67, 3},   {68, 9},
    {70, 2},    {71, 2},    {72, 6},   {73, 18},  {74, 1},   {75, 1},   {253, 3},
}};

}  // namespace

// The numbers have gaps, such as 35 to 39 and 69, so the table is searched by number and not
// indexed; -1 marks a number without a row.
int parameter_length(int parameter) {
  for (const auto& r : kParams) {
    if (r.parameter == parameter) return r.bytes;
  }
  return -1;
}

int answer_length(int command, const std::string& params) {
  switch (command) {
    case 8:
      return 1925;
    case 23:
      return 1;
    case 26:
      return 33;
    case 27:
      return 219;
    case 29:
      return 7;
    case 30:
      return 3;
    case 35: {
      if (params.empty()) return 0;
      // The cast keeps parameter 253 from turning into -3 where char is signed, which would miss
      // its row.
      const int n = parameter_length(static_cast<unsigned char>(params[0]));
      // The -1 is not passed on: a number outside the table counts as 3 bytes here, while
      // data_first returns false for it.
      return n < 0 ? 3 : n;
    }
    case 69:
      return 1925;
    case 71:
      return 2;
    case 76:
      return 39;
    case 87:
      return 436;
    case 88:
      return 621;
    case ext_command(54):
      return 2;
    case ext_command(55):
      return 308;
    default:
      return 0;
  }
}

// True puts the data between the ACK and the status bytes. Commands 8 and 69 and the two extended
// ones have a length above but no case here, so their status goes first. Command 35 depends on its
// parameter: 60 is data first, 69 is not.
bool data_first(int command, const std::string& params) {
  switch (command) {
    case 23:
    case 26:
    case 27:
    case 29:
    case 30:
    case 71:
    case 76:
    case 87:
    case 88:
      return true;
    case 35:
      return !params.empty() && parameter_length(static_cast<unsigned char>(params[0])) >= 0;
    default:
      return false;
  }
}

}  // namespace vorn::sim::bematech
