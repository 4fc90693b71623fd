// ECFIF_cabecalho of the drivers that print no header of their own: 0.
#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"

extern "C" ECFIF_API int VR_STDCALL ECFIF_cabecalho(void) {
  vorn::drv::log(vorn::drv::trace_bit(), "cabecalho()");
  return 0;
}
