#include "vorn/memdebug.h"

extern "C" MEMDEBUG_API int32_t VR_STDCALL MEMDEBUG_statm_alterou(intptr_t, intptr_t) {
  // No memory-change probe on this platform: nothing ever changed.
  return 0;
}
