// The SNBC receipt back-end's state, visible to its own tests.
#pragma once
#include <cstdint>

namespace fpemu::snbc {

inline constexpr int kBuildNumber = 88;

struct State {
  bool port_open;
  bool identified;
  intptr_t handle;  // 0 while the port is closed
  int columns;
};
State state();
// Opens the printer as every operation does: 0, 40 or 20900 + n.
int open_printer();
// Back to the load-time state (the registry and the loaded library stay).
void reset();

}  // namespace fpemu::snbc
