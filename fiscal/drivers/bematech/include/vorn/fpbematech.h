/* fpbematech: the fiscal-printer driver for Bematech printers over their
 * serial protocol. It offers the ECFIF_* contract (vorn/ecfif.h) and its
 * own ECFBMTC_* family, declared here.
 *
 * Raw commands: a command is the printer's command number (0-255) or one of
 * the driver's numbers 62xx for the sub-commands of command 62. Results are
 * the contract's codes. After a command the printer's answer is in the
 * buffer of ECFIF_aponta_buffer_protocolo, always in the order ACK, ST1,
 * ST2, data (ECFIF_aponta_tam_resposta_ecf bytes).
 *
 * ECFIF_repete repeats the last failed repeatable operation, or sends the
 * last command again with the same parameters, answer length and flags; with
 * no stored command (after a restart or ECFIF_libera_memoria) it answers 44. */
#ifndef VORN_FPBEMATECH_H
#define VORN_FPBEMATECH_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/ecfif.h"

#ifdef FPBEMATECH_BUILD
#define FPBEMATECH_API VR_DLLEXPORT
#else
#define FPBEMATECH_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Flag bits of ECFBMTC_executa (low byte of its last argument). */
#define ECFBMTC_RETEM_RESPOSTA 0x01u  /* copy the answer to ECFIF_aponta_retornado */
#define ECFBMTC_DADOS_ANTES 0x02u     /* the printer sends its data before ST1 ST2 */
#define ECFBMTC_PARAM_CRUS 0x04u      /* parameters are sent as they are (no folding) */
#define ECFBMTC_FLUXO 0x08u           /* the answer is a text stream ended by ETX */
#define ECFBMTC_FLUXO_MF 0x10u        /* the stream goes to "ARQ_MF.TXT" */
#define ECFBMTC_FLUXO_LX 0x20u        /* the stream goes to "ARQ_LX.TXT" */
#define ECFBMTC_RESTO_7S 0x40u        /* after ST1 ST2 the rest may come within 7 s */

/* The code of the last printer failure. */
FPBEMATECH_API int *VR_STDCALL ECFBMTC_aponta_ultima_falha(void);

/* A command without parameters. */
FPBEMATECH_API int VR_STDCALL ECFBMTC_exec(int comando);
/* A command with parameters, answer length, order and stream handling from
 * the driver's tables (both names are the same call). */
FPBEMATECH_API int VR_STDCALL ECFBMTC_exec_argum(int comando, const char *parametros, int contagem);
FPBEMATECH_API int VR_STDCALL ECFBMTC_exec_argum_(int comando, const char *parametros, int contagem);
/* One exchange with the given answer length (data bytes) and flags, no
 * tables (both names are the same call). */
FPBEMATECH_API int VR_STDCALL ECFBMTC_executa(int comando, const char *parametros, int contagem,
                                              int tamanho_resposta, int flags);
FPBEMATECH_API int VR_STDCALL ECFBMTC_executa_(int comando, const char *parametros, int contagem,
                                               int tamanho_resposta, int flags);
/* Parameter read (command 35), up to 5 tries; data from byte 3 of the reply. */
FPBEMATECH_API int VR_STDCALL ECFBMTC_le_parametro(int numero);
/* Status read (command 19), up to 10 tries with a 3-s pause and the
 * operator warning "Lendo status ECF" after each failure. */
FPBEMATECH_API int VR_STDCALL ECFBMTC_le_status(void);
/* Two digit characters of the reply at posicao packed into one BCD byte; 0
 * when posicao + 1 is not inside the reply. */
FPBEMATECH_API int VR_STDCALL ECFBMTC_le_bcd2(int posicao);

VR_EXTERN_C_END

#endif
