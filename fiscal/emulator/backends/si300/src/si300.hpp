// The SI-300 back-end's state, visible to its own tests.
#pragma once
#include <cstdint>
#include <string>

namespace fpemu::si300 {

inline constexpr int kBuildNumber = 89;
inline constexpr int kDefaultColumns = 56;

struct State {
  bool port_open;
  bool identified;
  int model;  // 0 none, 1 SI-150, 2 SI-300, 3 SI-2500 (slip station)
  int columns;
  std::size_t queued;
};
State state();
// Opens the printer as every operation does: 0, 33, 40 or 20900 + n.
int open_printer();
// The library's answer to a queue send, expanded line, bar code, status
// query, drawer pulse, cut or extract, as the operation's result; the
// answers that mean a lost printer close the port and warn.
int mapped(int answer);
// Back to the load-time state (the registry and the loaded library stay).
void reset();

}  // namespace fpemu::si300
