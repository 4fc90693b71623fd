// ECFIF_guarda_subtotal of the drivers that keep no subtotal: 0.
#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"

using vorn::drv::log;
using vorn::drv::or_null;
using vorn::drv::trace_bit;

extern "C" ECFIF_API int VR_STDCALL ECFIF_guarda_subtotal(const char* valor) {
  log(trace_bit(), "guarda_subtotal(%s)", or_null(valor));
  return 0;
}
