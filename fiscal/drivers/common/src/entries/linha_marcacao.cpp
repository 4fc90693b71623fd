// ECFIF_linha_marcacao of the drivers that print no marking line: 0.
#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"

using vorn::drv::log;
using vorn::drv::trace_bit;

extern "C" ECFIF_API int VR_STDCALL ECFIF_linha_marcacao(int n) {
  log(trace_bit(), "linha_marcacao(%d)", n);
  return 0;
}
