// ECFIF_final_nao_icms of the drivers that have no non-ICMS receipt: 15.
#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"

using vorn::drv::log;
using vorn::drv::trace_bit;

extern "C" ECFIF_API int VR_STDCALL ECFIF_final_nao_icms(void) {
  log(trace_bit(), "final_nao_icms()");
  return 15;
}
