// The Daruma receipt back-end's state, visible to its own tests.
#pragma once
#include <cstddef>

namespace fpemu::daruma {

inline constexpr int kBuildNumber = 93;
inline constexpr int kDefaultColumns = 58;
inline constexpr int kQueueCapacity = 1960;
// The framework's values are read into 100 bytes; at most 99 go on.
inline constexpr std::size_t kValueLength = 99;

struct State {
  bool port_open;
  bool identified;
  int model;  // the model number: 0 at load, else the identified row's
  int queued;
  int cutter;
  int feed_lines;
};
State state();
// Back to the load-time state (the registry and the loaded library stay).
void reset();
// The build's reading of a library answer: the code it gives, and whether
// it closes the port.
int mapped(int answer, bool* closes);

}  // namespace fpemu::daruma
