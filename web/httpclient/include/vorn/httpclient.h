/* httpclient: the HTTP, SOAP 1.1 and FTP client of the system.
 *
 * Log channel "LGHTTPCLIENT": daily files "AAAAMMDD.VG1" in the folder
 * LGHTTPCLIENT under logcore's base folder, opened and closed for every
 * entry; 32 days kept, the 10 before them purged when the channel is
 * installed (on the first call of any of its exports; it is uninstalled at
 * exit or when the library is unloaded). Its lines carry no tag: they are
 * written as formatted. No secret belongs in a log. */
#ifndef VORN_HTTPCLIENT_H
#define VORN_HTTPCLIENT_H

#include <stdarg.h>
#include <stdint.h>

#include "vorn/abi.h"

#ifdef HTTPCLIENT_BUILD
#define HTTPCLIENT_API VR_DLLEXPORT
#else
#define HTTPCLIENT_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Log channel. _zipa hands the channel's files to an open archiver session
 * and answers the result of LOGCORE_zipa (0). Dumps: the caption heads
 * every line. Entries: at most 499 characters after the line prefix. */
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_log_zipa(intptr_t sessao);
HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_log_dump(const char *legenda, const void *bytes, int tamanho);
HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_log_txt_dump(const char *legenda, const void *bytes, int tamanho);
HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_log_lista_print(const char *formato, va_list args);
HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_log_p_lista_print(const char *formato, va_list *pargs);
HTTPCLIENT_API void VR_CDECL _HTTPCLIENT_log_print(const char *formato, ...) VR_PRINTF(1, 2);

VR_EXTERN_C_END

#endif
