/* fpvelmora: the fiscal-printer driver for Velmora printers over their
 * binary serial protocol. It offers the ECFIF_* operations of the contract
 * (vorn/ecfif.h) that this driver carries and the ECFARQ_* family, declared
 * here with the driver's own ECFIF_* names.
 *
 * Every operation sends one command of the Velmora set: a command byte
 * (0x21-0x79) and a data text of at most 75 characters (203 while bit 0 of
 * ECFIF_aponta_usando_8_bits is set), each character passed through
 * ECFIF_ajusta_carac. The printer's code (0-30) is returned unchanged; the
 * reply data stay in ECFIF_aponta_retornado (count in
 * ECFIF_aponta_tam_retorno). Codes of the exchange: 15 command 27, 32 data
 * too long or a refused frame, 33 the status of another command, 34 a bad
 * status character, 36 the port refused a byte, 37 a time-out, 39 CTS off,
 * 40 a line error, 41 and 42 a short status reply, 43 the printer still
 * busy, 44 nothing to repeat.
 *
 * fpvelmora reads no state, information item or tax rate: it has no such
 * readers. It takes no start argument of its own and keeps no persistent
 * block. The port stays open after ECFIF_fim_protocolo. */
#ifndef VORN_FPVELMORA_H
#define VORN_FPVELMORA_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/ecfif.h"

#ifdef FPVELMORA_BUILD
#define FPVELMORA_API VR_DLLEXPORT
#else
#define FPVELMORA_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* A command without data, with a data text (null is empty), and the same
 * repeated up to 10 times in a row while the printer answers 43 (busy). */
FPVELMORA_API int VR_STDCALL ECFIF_exec(int comando);
FPVELMORA_API int VR_STDCALL ECFIF_exec_argum(int comando, const char* dados);
FPVELMORA_API int VR_STDCALL ECFIF_exec_argum_(int comando, const char* dados);
FPVELMORA_API int VR_STDCALL ECFIF_exec_arg_rep(int comando, const char* dados);

/* Cells kept for the host (the driver does not read them). */
FPVELMORA_API int32_t* VR_STDCALL ECFIF_aponta_redir_local(void);      /* 0 */
FPVELMORA_API int32_t* VR_STDCALL ECFIF_aponta_redir_ativo1(void);     /* 0 */
FPVELMORA_API int32_t* VR_STDCALL ECFIF_aponta_redir_ativo2(void);     /* 1 */
FPVELMORA_API int32_t* VR_STDCALL ECFARQ_aponta_retardo_inexist(void); /* 0 */
/* The data character of command 0x30 ('A'). */
FPVELMORA_API uint8_t* VR_STDCALL ECFIF_aponta_argum_x30(void);
/* The protocol id byte of every frame; 0 sends 'F'. */
FPVELMORA_API uint8_t* VR_STDCALL ECFIF_aponta_id_protocolo(void);

/* 1 when the file exists (a folder counts), else 0. */
FPVELMORA_API int VR_STDCALL ECFARQ_arquivo_existe(const char* arquivo);
/* n pauses of 1 ms; nothing for n <= 0. */
FPVELMORA_API void VR_STDCALL ECFARQ_executa_retardo(int n);

/* Memory read (command 0x50): count bytes from the address into the reply
 * cells; 2 with nothing sent for a negative address or count. */
FPVELMORA_API int VR_STDCALL ECFIF_le_dados(int endereco, int quantidade);
/* The loose-text page (command 0x60): four digits of b, c and d, one of a;
 * 2 with nothing sent for a negative argument. (1, 0, 0, 0) asks for the
 * page size: reply bytes 0 and 1, lines and columns. */
FPVELMORA_API int VR_STDCALL ECFIF_configura_avulso(int a, int b, int c, int d);

/* The version text "ECFVR 1.13.15", also the data item below. */
FPVELMORA_API extern const char _ECFIF_texto_id_versao[];

VR_EXTERN_C_END

#endif
