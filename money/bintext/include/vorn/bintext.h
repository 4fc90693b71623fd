/* bintext: a block of 1 to 40 bytes as printable text of a prefix, marker
   letters and decimal numbers, and back. The block is read as up to five
   unsigned 64-bit little-endian groups; trailing zero groups are left out.
   The text is the prefix ("!_" when none is given), the letter 'p' + n for
   the n groups, each group i as the letter 'p' + i and its decimal value,
   and 'p' + n again: the one byte 01 gives !_qp1q.

   Both calls are C-convention and also exported with a leading underscore. */
#ifndef VORN_BINTEXT_H
#define VORN_BINTEXT_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef BINTEXT_BUILD
#define BINTEXT_API VR_DLLEXPORT
#else
#define BINTEXT_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Text beyond the prefix, NUL included: dest holds the prefix + this. */
#define BINTEXT_TAM_TEXTO 108

/* Writes the marked text of length bytes (1 to 40) of block; another length
   or a null block writes an empty text. Returns dest. */
BINTEXT_API char* VR_CDECL BINTEXT_codifica(char* dest, const void* block, int32_t length,
                                            const char* prefix);
BINTEXT_API char* VR_CDECL _BINTEXT_codifica(char* dest, const void* block, int32_t length,
                                             const char* prefix);
/* Reads a marked text into length bytes (1 to 40) of dest: 1 when done,
   0 for a malformed text or a bad argument (dest untouched). */
BINTEXT_API int VR_CDECL BINTEXT_extraiu(void* dest, int32_t length, const char* text,
                                         const char* prefix);
BINTEXT_API int VR_CDECL _BINTEXT_extraiu(void* dest, int32_t length, const char* text,
                                          const char* prefix);

VR_EXTERN_C_END

#endif
