// ECFIF_suporta_id_consumidor of the drivers that print the consumer's
// identification: 1.
#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"

extern "C" ECFIF_API int VR_STDCALL ECFIF_suporta_id_consumidor(void) {
  vorn::drv::log(vorn::drv::trace_bit(), "suporta_id_consumidor()=1.");
  return 1;
}
