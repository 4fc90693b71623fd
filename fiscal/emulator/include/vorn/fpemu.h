/* fpemu: the emulated VR4M fiscal printer. Every build (one per receipt
   printer family) exports these same seven names; the redirector loads a
   build by name and hands it the printer's commands one at a time.

   - A printer command is the command character as the code and its data
     text; the reply bytes (at most 80: the caller's buffer holds at least
     that many) and their count come back. Before the first mode command
     every printer command answers 39 with no reply bytes.
   - Codes from FPEMU_pega_base_especial() (32752) up are the build's own:
     base + 2 and base + 5 set mode 1, base + 3 mode 2 (each then writes
     the detailed report to "VR4M_CONFIG.TXT" and answers its result);
     base + 4 runs a special sub-command, two digits and a parameter:
     "01" + 4 digits (ECF number at the next memory load), "02" + text
     (identification of the closing line), "21"/"22" (enter/leave technical
     intervention), "23" + 6 digits (COO). Any other code goes to the
     printer.
   - Settings: REDIREC.CFG (PATH_SIMULADOR= names the memory folder) and
     EMUL.INI in the working folder, read once per load. */
#ifndef VORN_FPEMU_H
#define VORN_FPEMU_H

#include "vorn/abi.h"

#ifdef FPEMU_BUILD
#define FPEMU_API VR_DLLEXPORT
#else
#define FPEMU_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* "FPEMU 1.2.4" */
FPEMU_API extern const char _FPEMU_texto_id_versao[];

/* Stores the serial port the printer back-end opens; answers the previous
   one. */
FPEMU_API int VR_STDCALL FPEMU_acerta_porta_serial(int port);

/* Runs one command; the printer's own result number. `reply` (at least 80
   bytes) and `reply_length` may be null. */
FPEMU_API int VR_STDCALL FPEMU_executa_comando(int command, const char* data, unsigned char* reply,
                                               int* reply_length);

/* 32752, the first of the build's own command codes. */
FPEMU_API int VR_CDECL FPEMU_pega_base_especial(void);

/* Writes the configuration report (null: "VR4M_CONFIG.TXT"), detailed or
   short: 0, 81 when the file cannot be created, else the result of the
   first printer command that failed while reading it. */
FPEMU_API int VR_STDCALL FPEMU_descreve(const char* file_name, int detailed);

/* "VR4M 1.2.4" */
FPEMU_API const char* VR_CDECL FPEMU_versao_interna(void);
/* "FPEMU 1.2.4" */
FPEMU_API const char* VR_CDECL FPEMU_versao_da_biblioteca(void);

VR_EXTERN_C_END

#endif
