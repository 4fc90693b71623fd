// ECFIF_mf_aborta_leitura of the drivers that cannot stop a reading: 15.
#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"

using vorn::drv::log;
using vorn::drv::trace_bit;

extern "C" ECFIF_API int VR_STDCALL ECFIF_mf_aborta_leitura(void) {
  log(trace_bit(), "mf_aborta_leitura()");
  return 15;
}
