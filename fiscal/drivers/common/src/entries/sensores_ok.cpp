// ECFIF_sensores_ok of the drivers that check no sensor: 0.
#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"

using vorn::drv::log;
using vorn::drv::trace_bit;

extern "C" ECFIF_API int VR_STDCALL ECFIF_sensores_ok(void) {
  log(trace_bit(), "sensores_ok()");
  return 0;
}
