// Registry probe A: answers probe_value with 1 unless scripted, and counts
// probe_twice calls so that a fresh load is visible.
#include <cstdio>
#include <cstdlib>

#include "vorn/sim/simcore.hpp"

namespace {
const vorn::sim::Function kFunctions[] = {
    {"probe_value", "i", 'i', "1"},
    {"probe_twice", "", 'i', nullptr},
};
int32_t g_twice_calls = 0;
}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" {

VR_DLLEXPORT int32_t VR_CDECL probe_value(int32_t x) {
  // printf is imported, never exported: the registry must not bind it here.
  if (std::getenv("SLOTPROBE_TRACE")) std::printf("slotprobe_a probe_value %d\n", x);
  return vorn::sim::call("probe_value", x).i32();
}

// The number of calls since this copy was loaded, this one included.
VR_DLLEXPORT int32_t VR_CDECL probe_twice(void) {
  ++g_twice_calls;
  const vorn::sim::Answer a = vorn::sim::call("probe_twice");
  return a.scripted() ? a.i32() : g_twice_calls;
}

}  // extern "C"
