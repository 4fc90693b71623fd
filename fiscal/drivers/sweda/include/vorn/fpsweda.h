/* fpsweda: the fiscal-printer driver for Sweda printers over their serial
 * protocol. It offers the ECFIF_* contract (vorn/ecfif.h) and its own
 * ECFSW_* family, declared here.
 *
 * Commands: a number 0-99 (or -1 for the "++" frame) and an optional data
 * text of at most 640 characters, each passed through ECFIF_ajusta_carac
 * (ESC and '}' in the data are sent as blanks). After an accepted answer
 * ECFIF_aponta_retornado holds it from the indicator on (at most 303
 * characters and a NUL) and ECFIF_aponta_tam_retorno its length; the
 * length is 0 while no answer was accepted.
 *
 * The port is set up on the first exchange (two stop bits, 8 data bits, no
 * parity: fpcommon's parity cell, and so ECF_PARID=, has no effect on this
 * driver) and again after a transmit time-out; it stays open.
 *
 * ECFIF_repete runs the operation that failed last, or sends the last
 * prepared frame again; with no frame (before any command, or after one
 * refused with 32) it answers 44 and sends nothing. */
#ifndef VORN_FPSWEDA_H
#define VORN_FPSWEDA_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/ecfif.h"

#ifdef FPSWEDA_BUILD
#define FPSWEDA_API VR_DLLEXPORT
#else
#define FPSWEDA_API VR_DLLIMPORT
#endif

/* The printer's answer did not have the expected form. */
#define ECFSW_R_FORMA_RESPOSTA 38
/* A refusal whose message is not in the driver's table answers this base
 * plus the code left in ECFSW_aponta_ultima_falha (177). */
#define ECFSW_R_BASE_MENSAGEM 1000

/* Document states this driver adds to the contract's (ECFSW_le_estado_do_ecf,
 * byte 46 of ECFIF_cfg): a reading printing with the day not open, a Z
 * reduction printing, any other document. */
#define ECFSW_ESTADO_LEITURA_SEM_DIA 11
#define ECFSW_ESTADO_REDUCAO 12
#define ECFSW_ESTADO_OUTRO_DOCUMENTO 13

VR_EXTERN_C_BEGIN

/* A pause of whole seconds that keeps the host's scheduler running; it
 * lasts between segundos and segundos + 1. */
FPSWEDA_API void VR_STDCALL ECFSW_dorme(int segundos);

/* One command without data, or with a data text (null or empty: none),
 * inside one envelope bracket. A printer that demands an X reading gets
 * it (at most three times a call, then 47) and the command again; command
 * 1 answers 11 instead. */
FPSWEDA_API int VR_STDCALL ECFSW_exec(int comando);
FPSWEDA_API int VR_STDCALL ECFSW_exec_argum(int comando, const char* dados);
FPSWEDA_API int VR_STDCALL ECFSW_exec_argum_(int comando, const char* dados);
/* The command, then the wait of the wait-mode cell (ECFSW_aponta_deve_esperar). */
FPSWEDA_API int VR_STDCALL ECFSW_exec_espera(int comando, const char* dados);
/* The command, a pause of segundos, then the wait of the wait-mode cell. */
FPSWEDA_API int VR_STDCALL ECFSW_exec_retardo_espera(int comando, const char* dados, int segundos);
FPSWEDA_API int VR_STDCALL ECFSW_exec_espera1(int comando, const char* dados, int espera);
/* With bit 7 in espera, a wait of kind 5 first; then the command (a failure
 * is answered at once), the pause and the wait of kind espera & 0x7F. */
FPSWEDA_API int VR_STDCALL ECFSW_exec_espera2(int comando, const char* dados, int espera,
                                              int segundos);
/* The command guarded by the printer's sequence counter: after a time-out
 * the counter tells whether it ran (0, with no answer kept) or never came
 * (sent again, at most four times with repete set). */
FPSWEDA_API int VR_STDCALL ECFSW_exec_validando(int comando, const char* dados, int espera,
                                                int repete);
FPSWEDA_API int VR_STDCALL ECFSW_exec_repetindo(int comando, const char* dados, int espera);
/* Polls the printer after a slow command (kinds 1-8; others do nothing),
 * keeping the caller's answer and the time-out cell. */
FPSWEDA_API void VR_STDCALL ECFSW_trata_espera(int espera);
/* The printer's sequence counter (command 23): 0; 2 for a null pointer; the
 * last failure after ten tries, 38 when the answers were only too short. */
FPSWEDA_API int VR_STDCALL ECFSW_protoc_pega_seq(int32_t* sequencia);
/* The value of four digit characters (0 for a null pointer). */
FPSWEDA_API int VR_STDCALL ECFSW_extrai_seq(const char* digitos);

/* Cells. The reply time-out in seconds (0 reads as 10, below 2 as 2, and is
 * written back); the pause after each byte in ms; the wait kind of
 * ECFSW_exec_espera (2); two flag words shown in the port trace; the driver
 * flags (bit 7: paced sending, 40 bytes at a time while DSR is up); upper
 * case for the printer; the last unmapped message code. */
FPSWEDA_API int32_t* VR_STDCALL ECFSW_aponta_timeout(void);
FPSWEDA_API uint8_t* VR_STDCALL ECFSW_aponta_delay_entre_bytes(void);
FPSWEDA_API uint8_t* VR_STDCALL ECFSW_aponta_deve_esperar(void);
FPSWEDA_API uint32_t* VR_STDCALL ECFSW_aponta_v114_flags(void);
FPSWEDA_API uint32_t* VR_STDCALL ECFSW_aponta_v115_flags(void);
FPSWEDA_API uint32_t* VR_STDCALL ECFSW_aponta_flags(void);
FPSWEDA_API uint8_t* VR_STDCALL ECFSW_aponta_sem_minusculo(void);
FPSWEDA_API uint32_t* VR_STDCALL ECFSW_aponta_ultima_falha(void);

/* More cells: the item description's allowed loss and minimum length (16),
 * the cheque year in four digits, the currency's singular and plural names
 * (20 characters and a NUL: "REAL", "REAIS"), the item comment before the
 * item, linked receipts only for their own payment form, and the firmware
 * version as read (major digit * 256 + the minor character's value). */
FPSWEDA_API int32_t* VR_STDCALL ECFSW_aponta_maxperda_descr(void);
FPSWEDA_API int32_t* VR_STDCALL ECFSW_aponta_tammin_descr(void);
FPSWEDA_API int32_t* VR_STDCALL ECFSW_aponta_chq_ano_com_4(void);
FPSWEDA_API char* VR_STDCALL ECFSW_aponta_txt_moeda_sing(void);
FPSWEDA_API char* VR_STDCALL ECFSW_aponta_txt_moeda_plur(void);
FPSWEDA_API int32_t* VR_STDCALL ECFSW_aponta_coment_antes(void);
FPSWEDA_API int32_t* VR_STDCALL ECFSW_aponta_nao_vincula_qualquer(void);
FPSWEDA_API uint32_t* VR_STDCALL ECFSW_aponta_versao_real(void);

/* Firmware tests over the configuration (read once, ECFIF_pega_configuracao):
 * 0 when it cannot be read, and ECFSW_versao_1_0 then 1. The word is
 * major << 8 | minor: 0x20, 0x30, 0x10A, 0x110, 0x114, 0x115 or 0x100;
 * "from" compares unsigned 16-bit words, the others equality. */
FPSWEDA_API int VR_STDCALL ECFSW_versao_a_partir_de(int versao);
FPSWEDA_API int VR_STDCALL ECFSW_versao_1_0(void);
FPSWEDA_API int VR_STDCALL ECFSW_eh_versao_0_2(void);
FPSWEDA_API int VR_STDCALL ECFSW_eh_versao_0_3(void);
FPSWEDA_API int VR_STDCALL ECFSW_eh_versao_1_A(void);
FPSWEDA_API int VR_STDCALL ECFSW_eh_versao_1_10(void);
FPSWEDA_API int VR_STDCALL ECFSW_eh_versao_1_14(void);
FPSWEDA_API int VR_STDCALL ECFSW_eh_versao_1_15(void);

/* Item values may be rounded: firmware below 1.10 other than the real
 * version 1.2. (A contract entry this driver offers beyond ecfif.h.) */
ECFIF_API int VR_STDCALL ECFIF_pode_arredondar(void);

/* Lines are always in order and taken as they are. */
FPSWEDA_API int VR_STDCALL ECFSW_linha_em_ordem(int a, int b);
FPSWEDA_API const char* VR_STDCALL ECFSW_linha_ajustada(const char* texto, int b);

/* The next document number of SWECOOIN.TXT (at most 6 characters on 1.15,
 * 4 otherwise; "0" with driver flags bit 0x1000) into buffer (7 bytes): 0,
 * or 83 with an empty buffer; 2 for a null buffer. */
FPSWEDA_API int VR_STDCALL ECFSW_le_coo_inicial(char* buffer);

/* The document state from the fiscal status: the contract's states 1-5 and
 * 9, or 11-13 above. The printer is asked until it answers, the host warned
 * ("Lendo estado ECF") every 5 s meanwhile. 0; 38 when the answer does not
 * have the expected form; 2 for a null pointer. */
FPSWEDA_API int VR_STDCALL ECFSW_le_estado_do_ecf(uint8_t* estado);
/* Owner 0-4 (19 above): 69 characters, no NUL: CNPJ 22, IE 21, 16 more
 * ('0' on firmware 0.2/0.3), registration date DDMMYY and time hhmm. 38
 * when the answer is too short for the record. */
FPSWEDA_API int VR_STDCALL ECFSW_le_proprietario(int dono, char* registro);

/* Two characters of the last answer from posicao: (c << 4) | (c2 & 0x0F) as
 * a byte, or the value of two hexadecimal digits (others count 0); 0 when
 * they are not both inside the answer. */
FPSWEDA_API int VR_STDCALL ECFSW_le_bcd2(int posicao);
FPSWEDA_API int VR_STDCALL ECFSW_le_hexa2(int posicao);

/* Names and tables from the printer's blocks (null buffer 2, an index out
 * of range 19, a field that does not lie whole inside the answer 38 with
 * the buffer untouched):
 * - ECFSW_le_cnf: the 15 raw characters of a non-fiscal totaliser entry
 *   (15 bytes, no NUL); indexes 0-49 on 1.x firmware, 10-29 on 0.2/0.3.
 * - ECFIF_le_cnf (18 bytes): the kind (0 for '+' or a blank, 1 for '-'),
 *   characters 1-14 of the entry padded with blanks to 16, NUL; a free
 *   entry ('&') is kind 0 with 16 blanks; another first character 19.
 * - ECFIF_le_forma_de_pagamento (17 bytes): the name blank-padded to 16,
 *   NUL; indexes 0-9 (0-19 on 1.15). The copy stays inside the printer's
 *   field for the name (15 characters below 1.10, 16 from 1.10 on).
 * - ECFSW_le_aliquota (10 bytes): the 3-character code, NUL, the rate as
 *   "dd.dd", NUL; indexes 0-14.
 * - ECFSW_le_vinculavel (32 bytes, no NUL): a linkable-receipt entry,
 *   indexes 0-11; 32 '0' characters below firmware 1.10. */
FPSWEDA_API int VR_STDCALL ECFSW_le_cnf(int indice, char* entrada);
FPSWEDA_API int VR_STDCALL ECFSW_le_aliquota(int indice, char* aliquota);
FPSWEDA_API int VR_STDCALL ECFSW_le_vinculavel(int indice, char* entrada);

VR_EXTERN_C_END

#endif /* VORN_FPSWEDA_H */
