// The dpsdk receipt back-end's state, visible to its own tests.
#pragma once

namespace fpemu::dpsdk {

inline constexpr int kBuildNumber = 97;
inline constexpr int kDefaultColumns = 56;
inline constexpr int kQueueCapacity = 192;

struct State {
  bool port_open;
  bool identified;
  int model;
  int columns;
  int queued;
};
State state();
// Back to the load-time state (the registry and the loaded library stay).
void reset();

}  // namespace fpemu::dpsdk
