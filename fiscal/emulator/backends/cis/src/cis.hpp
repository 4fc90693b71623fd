// The CIS receipt back-end's state, visible to its own tests.
#pragma once

namespace fpemu::cis {

inline constexpr int kBuildNumber = 98;
inline constexpr int kDefaultColumns = 56;
inline constexpr int kQueueCapacity = 512;

struct State {
  bool port_open;
  bool identified;
  int model;  // 0 none, 1 "_PR-1800", 2 "_PR-3000"
  int queued;
};
State state();
// Back to the load-time state (the registry and the loaded library stay).
void reset();

}  // namespace fpemu::cis
