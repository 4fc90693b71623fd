// The fiscal printer the DarumaFrameWork stand-in models: its state lives
// in the stand-in's folder (device.cfg, state.cfg), never in library
// memory, so an unloaded and reloaded framework or a second process finds
// it as it was.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "vorn/abi.h"
#include "vorn/sim/vendorkit.hpp"

#define DRM_EXPORT VR_DLLEXPORT int32_t VR_STDCALL

namespace darumafw {

// The error and warning numbers of a call's answer ("err=", "warn=", 0 when
// absent), which the next rStatusUltimoCmd_ECF_Daruma reports.
void keep_last_command(const vorn::sim::vendorkit::Call& call);

// One call of a fiscal function, answered from the folder's queue, else by
// the model.
int32_t answer(const char* name, std::initializer_list<vorn::sim::Arg> args);

}  // namespace darumafw
