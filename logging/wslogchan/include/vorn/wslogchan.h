/* wslogchan: the log channel of the web-service clients, "LGSOAP". Daily
 * files "AAAAMMDD.VG1" in the folder LGSOAP under logcore's base folder,
 * opened and closed for every entry; 12 days kept, the 10 before them
 * purged when the channel is installed (on the first call of any export; it
 * is uninstalled at exit or when the library is unloaded).
 *
 * Tag: usually the calling function or module; written in brackets before
 * the text ("[PDV1]valor=5"), as text whatever it holds; null or empty is
 * no tag. No secret belongs in a log. */
#ifndef VORN_WSLOGCHAN_H
#define VORN_WSLOGCHAN_H

#include <stdarg.h>
#include <stdint.h>

#include "vorn/abi.h"

#ifdef WSLOGCHAN_BUILD
#define WSLOGCHAN_API VR_DLLEXPORT
#else
#define WSLOGCHAN_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Hands the channel's files to an open archiver session; the result of
 * LOGCORE_zipa (0). */
WSLOGCHAN_API int VR_STDCALL WSLOGCHAN_zipa(intptr_t sessao);
/* Hex dump (text dump) of the bytes: "[tag]" and the caption head every
 * line; without a tag the caption alone. */
WSLOGCHAN_API void VR_STDCALL WSLOGCHAN_dump(const char* tag, const char* legenda,
                                             const void* bytes, int tamanho);
WSLOGCHAN_API void VR_STDCALL WSLOGCHAN_txt_dump(const char* tag, const char* legenda,
                                                 const void* bytes, int tamanho);
/* One entry (at most 499 characters after the line prefix). */
WSLOGCHAN_API void VR_STDCALL WSLOGCHAN_lista_print(const char* tag, const char* formato,
                                                    va_list args);
WSLOGCHAN_API void VR_STDCALL WSLOGCHAN_p_lista_print(const char* tag, const char* formato,
                                                      va_list* pargs);
WSLOGCHAN_API void VR_CDECL _WSLOGCHAN_print(const char* tag, const char* formato, ...)
    VR_PRINTF(2, 3);

VR_EXTERN_C_END

#endif
