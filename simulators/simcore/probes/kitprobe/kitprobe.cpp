// A stand-in with one export of every argument and result kind, for the
// kit's own tests.
#include "vorn/sim/simcore.hpp"

namespace {
const vorn::sim::Function kFunctions[] = {
    {"kit_open", "si", 'i', "0"},      {"kit_read", "on", 'i', nullptr},
    {"kit_status", "O", 'i', nullptr}, {"kit_version", "", 's', "KIT 1.0"},
    {"kit_scale", "d", 'd', "1.5"},    {"kit_total", "lp", 'l', nullptr},
    {"kit_beep", "", 'v', nullptr},
};
}  // namespace

VORN_SIM_TABLE(kFunctions)

extern "C" {

VR_DLLEXPORT int32_t VR_CDECL kit_open(const char* port, int32_t speed) {
  return vorn::sim::call("kit_open", port, speed).i32();
}

VR_DLLEXPORT int32_t VR_CDECL kit_read(char* buffer, int32_t size) {
  return vorn::sim::call("kit_read", buffer, size).i32();
}

VR_DLLEXPORT int32_t VR_CDECL kit_status(int32_t* status) {
  return vorn::sim::call("kit_status", status).i32();
}

VR_DLLEXPORT const char* VR_CDECL kit_version(void) {
  // The pointer refers to text kept by the core, so a caller that needs it beyond the next
  // kit_version call must copy it.
  return vorn::sim::call("kit_version").text();
}

VR_DLLEXPORT double VR_CDECL kit_scale(double factor) {
  return vorn::sim::call("kit_scale", factor).real();
}

VR_DLLEXPORT int64_t VR_CDECL kit_total(int64_t amount, void* context) {
  return vorn::sim::call("kit_total", amount, context).i64();
}

VR_DLLEXPORT void VR_CDECL kit_beep(void) { vorn::sim::call("kit_beep"); }

}  // extern "C"
