// The TGCS SureMark back-end's state, visible to its own tests.
#pragma once
#include <cstdint>

namespace fpemu::tgcs {

inline constexpr int kBuildNumber = 94;
inline constexpr int kDefaultColumns = 56;

struct State {
  bool port_open;
  bool identified;
  int model;  // 0 none, 1 (code byte 0x80) or 2 (0x9E, slip station)
  int columns;
  bool condensed;
};
State state();
// Opens the printer as every operation does: 0, 40 or 20900 + n.
int open_printer();
// Back to the load-time state (the registry and the loaded library stay).
void reset();

}  // namespace fpemu::tgcs
