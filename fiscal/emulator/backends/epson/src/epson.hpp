// The Epson receipt back-end's state, visible to its own tests.
#pragma once
#include <cstdint>

namespace fpemu::epson {

inline constexpr int kBuildNumber = 92;
inline constexpr int kDefaultColumns = 56;

struct State {
  bool port_open;
  bool identified;
  int model;  // 0 none, 1-9
  int columns;
};
State state();
// Opens the printer as every operation does: 0, 40 or 20900 + n.
int open_printer();
// Back to the load-time state (the registry and the loaded library stay).
void reset();

}  // namespace fpemu::epson
