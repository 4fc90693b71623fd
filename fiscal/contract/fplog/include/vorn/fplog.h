/* fplog: the one log that every fiscal driver of a process writes, a
 * dated logcore log (daily files in the folder "\LOG_ECF" under logcore's
 * base folder). The host sets the mode byte; each driver tests its bit
 * before formatting a line. Every writing call installs the log first and
 * logs a change of the mode byte ("FPLOG_modo=3." at installation,
 * "FPLOG_modo:3=>1." after a change). Link it dynamically: one copy per
 * process. */
#ifndef VORN_FPLOG_H
#define VORN_FPLOG_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/logcore.h"

#ifdef FPLOG_BUILD
#define FPLOG_API VR_DLLEXPORT
#else
#define FPLOG_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Mode bits as the drivers of the system use them. */
#define FPLOG_MODO_RESULTADOS 0x01u /* results, answers and exchanged data */
#define FPLOG_MODO_TRACOS 0x02u     /* entry traces, protocol tries, pauses */
#define FPLOG_MODO_ATOCOTEPE 0x10u  /* fiscal-file (Ato COTEPE) records */

/* Size of the folder text cell. */
#define FPLOG_TAM_PATH 260

/* The log record ("FPLOG", prefix mode 66, append and dated daily files,
 * 102400 bytes, fill 26, 12 days kept, 10 purged). Its file field is null
 * until installation points it at the folder text. */
FPLOG_API LOGCORE_LOG* VR_STDCALL FPLOG_aponta_def(void);
FPLOG_API uint8_t* VR_STDCALL FPLOG_aponta_modo(void);
FPLOG_API uint8_t* VR_STDCALL FPLOG_aponta_instalado(void);
/* 260 bytes holding "\LOG_ECF"; the host may overwrite it before the log
 * is installed. A leading drive and separators are dropped, so the folder
 * is always under logcore's base folder (or the working folder). */
FPLOG_API char* VR_STDCALL FPLOG_aponta_path(void);

FPLOG_API void VR_STDCALL FPLOG_instala(void);
FPLOG_API void VR_CDECL _FPLOG_print(const char* formato, ...) VR_PRINTF(1, 2);
/* Hex dump (LOGCORE_dump) and text dump (LOGCORE_opc_dump option 1). */
FPLOG_API void VR_STDCALL FPLOG_dump(const char* titulo, const void* bytes, int tamanho);
FPLOG_API void VR_STDCALL FPLOG_txt_dump(const char* titulo, const void* bytes, int tamanho);
/* Hands the log's files to an open archiver session (LOGCORE_zipa). */
FPLOG_API int VR_STDCALL FPLOG_zipa(intptr_t sessao);
/* Both close the file when the log is installed; the next line reopens it. */
FPLOG_API void VR_STDCALL FPLOG_flush(void);
FPLOG_API void VR_STDCALL FPLOG_fecha(void);

VR_EXTERN_C_END

#endif
