/* memdebug: the memory-change probe; this platform never reports a change. */
#ifndef VORN_MEMDEBUG_H
#define VORN_MEMDEBUG_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef MEMDEBUG_BUILD
#define MEMDEBUG_API VR_DLLEXPORT
#else
#define MEMDEBUG_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Always 0: the process memory did not change. Both arguments are ignored. */
MEMDEBUG_API int32_t VR_STDCALL MEMDEBUG_statm_alterou(intptr_t a, intptr_t b);

VR_EXTERN_C_END

#endif
