/* fplog_w: the older build of the drivers' log, over logcore_w. The same
 * record and folder text as fplog, reached as data items instead of
 * aponta_ calls; installation writes no mode line, and FPLOG_dump formats
 * the dump itself:
 *   length 0:  "<title>[0b]."
 *   text (every byte 0x20-0x7E or from 0x80): 96 bytes a line between
 *              double quotes;
 *   otherwise: 48 bytes a line in upper-case hex, '-' before each byte at
 *              a multiple of 8 in the block (not at a line start), '.' at
 *              the end;
 *   each line "<title>[<length>b<part>]<line>", the part ";i/n" only when
 *   there is more than one line. A null title counts as empty. */
#ifndef VORN_FPLOG_W_H
#define VORN_FPLOG_W_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/logcore_w.h"

#ifdef FPLOG_W_BUILD
#define FPLOG_W_API VR_DLLEXPORT
#else
#define FPLOG_W_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

FPLOG_W_API extern LOGCORE_LOG _FPLOG_def;
FPLOG_W_API extern uint8_t _FPLOG_instalado;
FPLOG_W_API extern uint8_t _FPLOG_modo;
FPLOG_W_API extern char _FPLOG_path[260];

FPLOG_W_API void VR_STDCALL FPLOG_instala(void);
FPLOG_W_API void VR_CDECL _FPLOG_print(const char* formato, ...) VR_PRINTF(1, 2);
FPLOG_W_API void VR_STDCALL FPLOG_flush(void);
FPLOG_W_API void VR_STDCALL FPLOG_fecha(void);
FPLOG_W_API void VR_STDCALL FPLOG_dump(const char* titulo, const void* bytes, int tamanho);

VR_EXTERN_C_END

#endif
