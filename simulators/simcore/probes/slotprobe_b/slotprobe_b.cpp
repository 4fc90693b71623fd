// Registry probe B: the same probe_value as A with another answer (2).
#include <cstdio>
#include <cstdlib>

#include "vorn/sim/simcore.hpp"

namespace {
const vorn::sim::Function kFunctions[] = {
    {"probe_value", "i", 'i', "2"},
};
}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" VR_DLLEXPORT int32_t VR_CDECL probe_value(int32_t x) {
  if (std::getenv("SLOTPROBE_TRACE")) std::printf("slotprobe_b probe_value %d\n", x);
  return vorn::sim::call("probe_value", x).i32();
}
