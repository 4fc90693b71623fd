// The SI-300 build linked at load: its state, visible to its own tests.
#pragma once

namespace fpemu::si300dll {

inline constexpr int kBuildNumber = 96;

struct State {
  bool started;
  bool paper_marker;
  bool drawer_marker;
  bool no_cutter;
};
State state();
// Back to the load-time state.
void reset();

}  // namespace fpemu::si300dll
