/* satlogchan: the log channel of the SAT layer and its device adapters,
 * "LGVSAT". Daily files "AAAAMMDD.VG1" in the folder LGVSAT under logcore's
 * base folder, opened and closed for every entry; 12 days kept, the 10
 * before them purged when the channel is installed (on the first call of
 * any export; it is uninstalled at exit or when the library is unloaded).
 *
 * Tag: written in brackets before the text, as text whatever it holds; null
 * or empty is no tag. Secrets such as the activation code are never logged. */
#ifndef VORN_SATLOGCHAN_H
#define VORN_SATLOGCHAN_H

#include <stdarg.h>
#include <stdint.h>

#include "vorn/abi.h"

#ifdef SATLOGCHAN_BUILD
#define SATLOGCHAN_API VR_DLLEXPORT
#else
#define SATLOGCHAN_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Hands the channel's files to an open archiver session; the result of
 * LOGCORE_zipa (0). */
SATLOGCHAN_API int VR_STDCALL SATLOGCHAN_zipa(intptr_t sessao);
/* Hex dump (text dump) of the bytes: "[tag]" and the caption head every
 * line; without a tag the caption alone. */
SATLOGCHAN_API void VR_STDCALL SATLOGCHAN_dump(const char* tag, const char* legenda,
                                               const void* bytes, int tamanho);
SATLOGCHAN_API void VR_STDCALL SATLOGCHAN_txt_dump(const char* tag, const char* legenda,
                                                   const void* bytes, int tamanho);
/* One entry (at most 499 characters after the line prefix). */
SATLOGCHAN_API void VR_STDCALL SATLOGCHAN_p_lista_print(const char* tag, const char* formato,
                                                        va_list* pargs);
SATLOGCHAN_API void VR_CDECL _SATLOGCHAN_print(const char* tag, const char* formato, ...)
    VR_PRINTF(2, 3);

VR_EXTERN_C_END

#endif
