/* memcap: long-lived buffers tracked by the caller variables that hold them,
   in a table whose number of slots is capped. */
#ifndef VORN_MEMCAP_H
#define VORN_MEMCAP_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef MEMCAP_BUILD
#define MEMCAP_API VR_DLLEXPORT
#else
#define MEMCAP_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Slots of the table unless changed before the first allocation. */
#define MEMCAP_MAXIMO_PADRAO 200

/* Every buffer has this many bytes more than asked for. */
#define MEMCAP_FOLGA 16

/* The maximum; read once, when the first allocation makes the table. */
MEMCAP_API int32_t* VR_STDCALL MEMCAP_aponta_maximo(void);

/* Fills the variable with a new buffer of tamanho + 16 bytes, not
   initialised: 1 on success or when the variable already holds a pointer,
   0 on failure (the variable is then left null). */
MEMCAP_API int32_t VR_STDCALL MEMCAP_alocou(void** variavel, uint32_t tamanho);

/* Frees the buffer held in the variable and sets the variable to null. */
MEMCAP_API void VR_STDCALL MEMCAP_libera(void** variavel);

VR_EXTERN_C_END

#endif
