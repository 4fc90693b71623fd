// The Bematech receipt back-end's state, visible to its own tests.
#pragma once
#include <cstddef>

namespace fpemu::bematech {

inline constexpr int kBuildNumber = 95;
inline constexpr int kDefaultColumns = 58;
inline constexpr int kQueueCapacity = 1024;
inline constexpr std::size_t kQrMaximum = 4296;

struct State {
  bool port_open;
  bool identified;
  int model;  // the model number: 7 at load, else the identified row's
  int queued;
};
State state();
// Back to the load-time state (the registry and the loaded library stay).
void reset();
// The build's reading of a library answer: the code it gives, and whether
// it closes the port.
int mapped(int answer, bool* closes);

}  // namespace fpemu::bematech
