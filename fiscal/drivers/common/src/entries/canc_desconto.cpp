// ECFIF_canc_desconto of the drivers that do not cancel a discount: 15.
#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"

using vorn::drv::log;
using vorn::drv::or_null;
using vorn::drv::trace_bit;

extern "C" ECFIF_API int VR_STDCALL ECFIF_canc_desconto(const char* texto) {
  log(trace_bit(), "canc_desconto(%s)", or_null(texto));
  return 15;
}
