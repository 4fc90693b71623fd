// The simulator's own tables: the header byte of each command code, the
// argument grammar of the commands it knows, and its canned registers.
#include <map>

#include "tables.hpp"

namespace vorn::sim::daruma {

const std::vector<CommandRow>& command_table() {
  // Arguments: a fixed length, or -1 (by prefix for 'R' 201, else up to the
  // first byte that closes the XOR).
  static const std::vector<CommandRow> rows = {
      {kGs, 6, 0, 0},                          // status
      {kGs, 5, 0, 0},                          // the short status
      {kFs, 'F', 235, 1},                      // X reading; "1" sends its lines after the reply
      {kFs, 'C', 200, 1},                      // cut / feed
      {kFs, 'R', 200, 3},                      // register read: three digits
      {kFs, 'R', 201, -1},                     // fiscal-memory and detail-tape data, by prefix
      {kFs, 'N', 0, -1},   {kEsc, 'p', 0, 3},  // drawer
      {kEsc, 0, 24, 0},                        // ESC CAN
  };
  return rows;
}

unsigned char header_of(int code) {
  switch (code) {
    case 6:
    case 5:
      return kGs;
    case 'F':
    case 'C':
    case 'N':
    case 'R':
      return kFs;
    case 'b':
    case 'c':
    case 'd':
    case 'f':
    case 'p':
    case 'r':
    case 't':
    case 'V':
    case 'Y':
    case 0:
      return kEsc;
    default:
      return 0;
  }
}

int prefix_args(std::string_view args) {
  if (args.size() < 4) return 0;  // not known yet
  if (args.substr(0, 4) == "0071" || args.substr(0, 4) == "0072") return 16;
  if (args.substr(0, 3) == "001") return 7;
  return -1;
}

const std::vector<std::string>& model_names() {
  static const std::vector<std::string> names = {"FS600",  "FS2100T", "FS700 H", "FS700 M",
                                                 "MACH 1", "MACH 2",  "MACH 3"};
  return names;
}

std::map<int, std::string> default_registers() {
  auto zeros = [](int n) { return std::string(static_cast<std::size_t>(n), '0'); };
  return {
      {1, zeros(18)},
      {2, zeros(18)},
      {3, zeros(28 * 13)},
      {4, zeros(39)},
      {5, zeros(39)},
      // Totals of the payment forms (20 of 13), the change, the withdrawals
      // and the non-fiscal totalisers (20 of 13).
      {6, zeros(20 * 13)},
      {7, zeros(13)},
      {8, zeros(13)},
      {9, zeros(20 * 13)},
      {20, zeros(11)},
      {21, zeros(66)},
      {22, zeros(24)},
      // The fiscal memory's state: bit 7 of the first byte set when full.
      {25, "0"},
      {26, "000001"},
      {45, zeros(4)},
      {47, zeros(12)},
      {48, zeros(12)},
      {49, zeros(12)},
      {56, "1"},
      {57, "0"},
      {70, "01012026"},
      {78, std::string(20, ' ')},
      {80, std::string(20, ' ')},
      {81, "FS600               "},
      {83, "010500"},
      {85, zeros(14)},
      {87, std::string(40, ' ')},
      {89, std::string(69, ' ')},
      {90, std::string(20, ' ')},
      {91, std::string(20, ' ')},
      {92, std::string(20, ' ')},
      // The second date's 14 characters, then the user count at 18-20.
      {93, zeros(21)},
      {94, "00"},
      {103, zeros(5)},
      {107, "001"},
      {108, "0"},
      {109, "0"},
      {113, "0"},
      {125, zeros(16 * 5)},
      {126, std::string(20 * 15, ' ')},
      {127, std::string(20 * 15, ' ')},
      {133, "00"},
      {140, zeros(990)},
  };
}

}  // namespace vorn::sim::daruma
