/* fpdaruma: the fiscal-printer driver for Daruma printers over their serial
 * protocol. It offers the ECFIF_* contract (vorn/ecfif.h) and its own
 * FPDARUMA_* family, declared here.
 *
 * A command is a command code, a sub-command byte and an argument text of
 * at most 650 characters. The frame is the header byte of the code (ESC, FS
 * or GS), the code and the sub-command (each left out when 0), the text and
 * an XOR check byte; every byte goes out only while the printer holds DSR
 * up, and after a success the driver waits up to 30 s for DSR to come back.
 * The port is configured at the first exchange (1 stop bit, no parity, 8
 * data bits) and again after a time-out. A byte 0xFF of the text reaches the
 * printer unchanged (the host builds its own separators); every other
 * character is folded to plain ASCII.
 *
 * After an exchange the buffer of ECFIF_aponta_buffer_protocolo holds the
 * reply from ':' through its CR and check byte (ECFIF_aponta_tam_resposta_ecf
 * bytes). Replies of 'C' and 'F' commands carry a three-digit error code;
 * error 0 copies a reply of at most ECFIF_aponta_maxtam_resposta bytes to
 * ECFIF_aponta_retornado (a maximum above 303 acts as 303). The printer's
 * error 140 is recovered by reading the clock register and sending the
 * command again, up to ten times (1 when that fails).
 *
 * Results are the contract's codes. The printer's errors also give results
 * the contract does not name:
 *    3  parameter faults (103-106, 109-111, 117, 158-160, 162, 163)
 *    6  9, 11            7  12, 13          10  47-50
 *   23  68, 69          25  97              26  91, 92, 112
 *   28  118
 *   1177  a printer error no row maps.
 * The link layer answers 2 (code unknown), 32 (text too long), 36 (port
 * closed), 37 (time-out), 40 (time-out after a line error), 41 (check byte,
 * block header or a reply without its code), 44 (no buffers, reading file
 * not opened), 45 (a file not written, a host hook that asked to stop) and
 * 46 (a reply or block of 5120 bytes or more).
 *
 * The transmit drain waits while nSERIALstatusTX reports bytes the line has
 * not taken yet (0 on a line that takes every byte at once), in 5-s windows
 * renewed while DSR was seen down; a window that passes with DSR up gives 37
 * and the port is set up again by the next command. */
#ifndef VORN_FPDARUMA_H
#define VORN_FPDARUMA_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/ecfif.h"

#ifdef FPDARUMA_BUILD
#define FPDARUMA_API VR_DLLEXPORT
#else
#define FPDARUMA_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Sends one command inside the envelope bracket; the texts may be null. */
FPDARUMA_API int VR_STDCALL FPDARUMA_exec_argum(int comando, int subcomando,
                                                const char* argumentos);
FPDARUMA_API int VR_STDCALL FPDARUMA_exec_argum_(int comando, int subcomando,
                                                 const char* argumentos);

/* The result of the last printer error mapped (177 while a mapping found no
 * row). */
FPDARUMA_API uint32_t* VR_STDCALL FPDARUMA_aponta_ultima_falha(void);

/* The document state (ECFIF_estado) derived from registers 056 and 057, the
 * status and the driver's own document and day states; one try.
 * ECFIF_le_estado_do_ecf tries until the printer answers, showing "Lendo
 * estado ECF" between tries. */
FPDARUMA_API int VR_STDCALL FPDARUMA_le_estado_do_ecf(uint8_t* estado);
ECFIF_API int VR_STDCALL ECFIF_le_estado_do_ecf(uint8_t* estado);

/* Two characters of the last reply at posicao packed into one BCD byte (0
 * when they are not inside the reply). */
FPDARUMA_API int VR_STDCALL FPDARUMA_le_bcd2(int posicao);

/* Cells: the model code (0 unknown, 1 FS600, 2 FS2100T, 3 FS700 H, 4 FS700
 * M, 5-7 MACH 1-3), the printer columns (48 once detected; a larger value
 * acts as 48), the item unit (3 characters, "UND") and the default
 * management report (1). */
FPDARUMA_API uint8_t* VR_STDCALL FPDARUMA_aponta_modelo_ecf(void);
FPDARUMA_API int32_t* VR_STDCALL FPDARUMA_aponta_colunas_ecf(void);
FPDARUMA_API char* VR_STDCALL FPDARUMA_aponta_unidade_do_item(void);
FPDARUMA_API int32_t* VR_STDCALL FPDARUMA_aponta_tipo_relger(void);

/* Buffers the host gives the readers: ECFIF_le_info at least 70 bytes,
 * ECFIF_le_forma_de_pagamento 17, ECFIF_le_cnf 18 (the kind 2, 16
 * characters, NUL), ECFIF_le_tributacao an ECFIF_tributacao, ECFIF_le_rz an
 * ECFIF_rz (960 bytes; the positions the printer does not give keep the
 * caller's bytes). A reply too short for the fields read answers 30 with
 * nothing written.
 *
 * Start arguments (ECFIF_tratou_argumento) begin with FPDARUMA_ in any case:
 * FILTRA_CARACTER=0|1, GAVETA_FECHADA, VB, UNIDADE=text, PAPEL=n,
 * MULTIPLIC=n, MODO_VB=n, ACERTA_RELOGIO; any other key is taken and
 * ignored. Other arguments go to FPCOMMON_tratou_argumento.
 *
 * The persistent block (ECFIF_aponta_nvmem, 2232 bytes, id 2) is read within
 * its fields whatever the host restored. */

/* The fiscal receipt. Numbers are digit texts; leading zeros are dropped
 * and a number whose significant digits do not fit its field (tax 2,
 * quantity 7, price 8, discount 11, subtotal and payment 12) answers 2 with
 * nothing sent. A null quantity, price, tax, payment value or form text
 * answers 2; a null code or description is an empty field; null consumer
 * and message texts count as not given. Host texts are folded (0xFF
 * included) before the driver's separators. */
FPDARUMA_API int VR_STDCALL FPDARUMA_inicia_cf(const char* linha1, const char* linha2,
                                               const char* linha3);
FPDARUMA_API int VR_STDCALL FPDARUMA_registra_item(const char* codigo, const char* descricao,
                                                   const char* quantidade, const char* unidade,
                                                   const char* preco, const char* tributo);
FPDARUMA_API int VR_STDCALL FPDARUMA_registra_item_desc(const char* codigo, const char* descricao,
                                                        const char* quantidade, const char* unidade,
                                                        const char* preco, const char* tributo,
                                                        const char* desconto);
FPDARUMA_API int VR_STDCALL FPDARUMA_registra_nl_item(const char* codigo, const char* descricao,
                                                      const char* quantidade, const char* unidade,
                                                      const char* preco, const char* tributo,
                                                      int linhas);
FPDARUMA_API int VR_STDCALL FPDARUMA_registra_nl_it_desc(const char* codigo, const char* descricao,
                                                         const char* quantidade,
                                                         const char* unidade, const char* preco,
                                                         const char* tributo, int linhas,
                                                         const char* desconto);
/* Item -1: the last item (register 058). */
FPDARUMA_API int VR_STDCALL FPDARUMA_desc_item(int item, const char* valor);
/* Subtotal: kind 0 discount %, 1 discount, 2 surcharge %, 3 surcharge. */
FPDARUMA_API int VR_STDCALL FPDARUMA_cf_desconto_acrescimo(int tipo, const char* valor);
FPDARUMA_API int VR_STDCALL FPDARUMA_desc_subtot_perc(const char* valor);
FPDARUMA_API int VR_STDCALL FPDARUMA_desc_subtot(const char* valor);
FPDARUMA_API int VR_STDCALL FPDARUMA_acres_subtot_perc(const char* valor);
FPDARUMA_API int VR_STDCALL FPDARUMA_canc_item(int item);
/* Payment forms 1-20; a form at or above the linkable limit is queued with
 * its COO for a linked document (30 at most, the oldest dropped). */
FPDARUMA_API int VR_STDCALL FPDARUMA_pagamento(int forma, const char* valor, const char* texto1,
                                               const char* texto2);
ECFIF_API int VR_STDCALL ECFIF_forma_de_pagamento(int forma, const char* valor, const char* texto1,
                                                  const char* texto2);
/* The closing with eight message lines ('!' first: expanded, half the
 * columns). */
FPDARUMA_API int VR_STDCALL FPDARUMA_fecha_cupom(const char* t1, const char* t2, const char* t3,
                                                 const char* t4, const char* t5, const char* t6,
                                                 const char* t7, const char* t8);

/* Text lines of a linked document or a management report (ECFIF_imprime_linha,
 * ECFIF_imprime_expandido, ECFIF_espaceja) wait in the persistent block, at
 * most 480 characters, and go in one command before they would pass it and
 * at the document's closing. The report opened with the last two digits of
 * its index; below 0: 2 with nothing sent. With a non-fiscal receipt open
 * it is closed first. */
ECFIF_API int VR_STDCALL ECFIF_c85_abrir_relatorio(int indice);
/* The non-fiscal receipt's closing with eight message lines ('F' 226, then
 * 229 when the first answers 1). */
FPDARUMA_API int VR_STDCALL FPDARUMA_cnf_fechamento(const char* t1, const char* t2, const char* t3,
                                                    const char* t4, const char* t5, const char* t6,
                                                    const char* t7, const char* t8);
/* The non-fiscal receipt: a kind of 2 or less opens nothing on the printer.
 * Totalizers 1-20, the value's significant digits at most 11 (2 otherwise,
 * nothing sent); a zero value answers 0 with nothing sent. */
FPDARUMA_API int VR_STDCALL FPDARUMA_inicia_cnf(int tipo, const char* linha1, const char* linha2,
                                                const char* linha3);
FPDARUMA_API int VR_STDCALL FPDARUMA_registra_em_cnf(int totalizador, const char* valor);
ECFIF_API int VR_STDCALL ECFIF_registra_em_cnf(int totalizador, const char* valor);
/* A linked document: form 1-20, count 1-99, the COO's significant digits at
 * most 6 and the value's at most 12, zero-filled (2 otherwise, nothing
 * sent). */
FPDARUMA_API int VR_STDCALL FPDARUMA_cnfcd_abertura(int forma, int quantidade, const char* coo,
                                                    const char* valor, const char* linha1,
                                                    const char* linha2, const char* linha3);
FPDARUMA_API int VR_STDCALL FPDARUMA_cnfcd_reimpressao(void);
FPDARUMA_API int VR_STDCALL FPDARUMA_cnfcd_segunda_via(void);
/* The Z (ECFIF_reducao_z) waits for the printer to finish it: 16 s, then
 * up to 1950 status polls 4 s apart (about 2 h 10 min); ECFIF_rz_sem_esperar
 * is the same call and waits too. Results 0, 11, 18 and 37 count as done. */
/* The X reading sent back over the line into ARQ_LX.TXT. */
FPDARUMA_API int VR_STDCALL FPDARUMA_leitura_x_pela_serial(void);

VR_EXTERN_C_END

#endif
