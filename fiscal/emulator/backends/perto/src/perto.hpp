// The Perto receipt back-end's state, visible to its own tests.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fpemu::perto {

inline constexpr int kBuildNumber = 85;
inline constexpr std::size_t kQueueCapacity = 1960;

struct State {
  bool port_open;
  bool identified;
  intptr_t handle;  // 0 while the port is closed
  int columns;
  std::size_t queued;  // characters waiting in the queue
};
State state();
// Opens the printer as every operation does: 0, 40 or 20900 + n.
int open_printer();
// Back to the load-time state (the registry and the loaded library stay).
void reset();

}  // namespace fpemu::perto
