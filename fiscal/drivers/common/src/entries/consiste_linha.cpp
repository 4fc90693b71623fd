// ECFIF_consiste_linha of the drivers that take every line: 0.
#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"

using vorn::drv::log;
using vorn::drv::or_null;
using vorn::drv::trace_bit;

extern "C" ECFIF_API int VR_STDCALL ECFIF_consiste_linha(const char* texto) {
  log(trace_bit(), "consiste_linha(%s)", or_null(texto));
  return 0;
}
