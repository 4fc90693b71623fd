/* fpdataregis: the fiscal-printer driver for Dataregis printers (300-EP,
 * 375-EP, 950-EP, DT-4000) over their serial protocol. It offers the ECFIF_*
 * contract (vorn/ecfif.h) and its own ECFDREG_* family, declared here.
 *
 * The driver writes no log: nothing reaches LOG_ECF whatever the mode byte
 * (FPLOG_aponta_modo) holds. Failures show only in the results and in the
 * last-refusal cell (ECFDREG_aponta_ultima_falha).
 *
 * Commands: a letter ('A'-'Z', 'a'-'z'; anything else answers 15) and an
 * optional argument of at most 255 characters (a longer one answers 32 and
 * nothing is sent), each character of 0x80 and above folded through
 * fpcommon's table (ECFIF_ajusta_carac). The frame is FE 00 letter n data
 * sum, the sum (letter + n + data) modulo 256; bytes go out only while the
 * printer holds DSR. A refusal (ACK) is followed by the status request 'R'
 * and mapped through the status table; one matching no row answers 1177
 * (the last-refusal cell then holds 177). A status byte the reply lacks
 * matches no row.
 *
 * The data blocks of a reply are stored one after the other in the buffer of
 * ECFIF_aponta_buffer_protocolo (ECFIF_aponta_tam_resposta_ecf bytes); a
 * reply of at most ECFIF_aponta_maxtam_resposta bytes (default 300, never
 * more than 303) is also copied whole, inner NULs included, to
 * ECFIF_aponta_retornado with a NUL after it. 'i' with an argument that
 * begins with 'S' appends each block as one line to "ARQ_MF.TXT" (deleted
 * first; text mode, so each line ends in CR LF); such a reading ends when the
 * printer falls silent for 15 s after at least one block (0), while 15 s
 * without any block answer 37.
 *
 * ECFIF_le_info and ECFIF_le_info_modo write texts of up to 80 characters
 * and a NUL (item 46): the host's buffer holds at least 81 bytes. A series of
 * items in mode 0 reads each reply it needs once and keeps it; a non-zero
 * mode reads again. A failed item leaves the text empty.
 *
 * ECFIF_cfg bytes 0-1 hold the firmware word minor first (byte 0 the minor,
 * byte 1 the major), unlike the contract's high byte first. */
#ifndef VORN_FPDATAREGIS_H
#define VORN_FPDATAREGIS_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/ecfif.h"

#ifdef FPDATAREGIS_BUILD
#define ECFDREG_API VR_DLLEXPORT
#else
#define ECFDREG_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* One command without argument, or with one (null or empty: none); each
 * inside its own envelope bracket. ECFDREG_exec_argum_ is the same call. */
ECFDREG_API int VR_STDCALL ECFDREG_exec(int comando);
ECFDREG_API int VR_STDCALL ECFDREG_exec_argum(int comando, const char* argumento);
ECFDREG_API int VR_STDCALL ECFDREG_exec_argum_(int comando, const char* argumento);

/* The result of the printer's last refusal, 177 when its status matched no
 * row. */
ECFDREG_API int* VR_STDCALL ECFDREG_aponta_ultima_falha(void);

/* Settings cells: the model code 1-4 (set by ECFIF_versao), the text columns
 * (40 once identified; 0 refuses text lines), the management report index,
 * the item unit code (126 sends "00"), the numbering flags and the line of
 * the back of a cheque. Start arguments ECFDREG_INDICEREL=, ECFDREG_UNIDADE=,
 * ECFDREG_CHQLINHA=, ECFDREG_NUMERA= and ECFDREG_VERSAOFW_03 (the firmware-03
 * reply dialect). */
ECFDREG_API int* VR_STDCALL ECFDREG_aponta_modelo_ecf(void);
ECFDREG_API int* VR_STDCALL ECFDREG_aponta_colunas_ecf(void);
ECFDREG_API int* VR_STDCALL ECFDREG_aponta_tipo_relger(void);
ECFDREG_API int* VR_STDCALL ECFDREG_aponta_tipo_unidade(void);
ECFDREG_API int* VR_STDCALL ECFDREG_aponta_flags_numeracao(void);
ECFDREG_API int* VR_STDCALL ECFDREG_aponta_poslinha_adicional(void);

/* 1 when the configuration is read and the firmware minor is 03 (05 or 06
 * for the second), else 0. */
ECFDREG_API int VR_STDCALL ECFDREG_eh_versao_03(void);
ECFDREG_API int VR_STDCALL ECFDREG_eh_versao_05(void);

/* The document state (ECFIF_estado) from the printer's status letter and the
 * driver's own document state; 2 for a null out. */
ECFDREG_API int VR_STDCALL ECFDREG_le_estado_do_ecf(uint8_t* estado);

/* The BCD byte of the last reply's two digits at the offset and the next
 * (low nibbles); 0 when the reply does not hold both. */
ECFDREG_API int VR_STDCALL ECFDREG_le_bcd2(int posicao);

/* Item registration: the argument is the code (six digits zero-filled, or
 * the code whole when longer or when the tax is a non-fiscal totalizer
 * 90-99; at most 75 characters, a longer one answers 2), a blank, the
 * description (36 columns, 40 with item-description lines, which are sent
 * after it and then cleared), the tax (two characters), the quantity (6
 * digits, three decimals), the unit price (9), the discount (4), the
 * rounding letter ('a' only) and the unit (two digits, not on firmware minor
 * 03). A null or empty tax, a null quantity or price, or a columns cell of 0
 * answer 2 with nothing sent. The n_ forms take an item number that is not
 * sent. ECFDREG_canc_item answers 15 unless the firmware minor is 03, 05 or
 * 06. */
ECFDREG_API int VR_STDCALL ECFDREG_registra_item(const char* codigo, const char* descricao,
                                                 const char* trib, const char* qtde,
                                                 const char* preco);
ECFDREG_API int VR_STDCALL ECFDREG_n_registra_item(int item, const char* codigo,
                                                   const char* descricao, const char* trib,
                                                   const char* qtde, const char* preco);
ECFDREG_API int VR_STDCALL ECFDREG_registra_item_desc(const char* codigo, const char* descricao,
                                                      const char* trib, const char* qtde,
                                                      const char* preco, const char* desconto);
ECFDREG_API int VR_STDCALL ECFDREG_n_registra_item_desc(int item, const char* codigo,
                                                        const char* descricao, const char* trib,
                                                        const char* qtde, const char* preco,
                                                        const char* desconto);
ECFDREG_API int VR_STDCALL ECFDREG_registra_item_3casas(const char* codigo, const char* descricao,
                                                        const char* trib, const char* qtde,
                                                        const char* preco, const char* desconto,
                                                        int arredonda);
ECFDREG_API int VR_STDCALL ECFDREG_n_registra_item_3casas(int item, const char* codigo,
                                                          const char* descricao, const char* trib,
                                                          const char* qtde, const char* preco,
                                                          const char* desconto, int arredonda);
ECFDREG_API int VR_STDCALL ECFDREG_canc_item(const char* codigo, const char* descricao,
                                             const char* trib, const char* qtde, const char* preco);
ECFDREG_API int VR_STDCALL ECFDREG_n_canc_item(int item, const char* codigo, const char* descricao,
                                               const char* trib, const char* qtde,
                                               const char* preco);

/* A non-fiscal registration on totalizer 1-10 (sent as tax 90-99, quantity
 * 1000); 2 for another totalizer or a null or empty description or amount. */
ECFDREG_API int VR_STDCALL ECFDREG_registra_em_cnf(int totalizador, const char* descricao,
                                                   const char* valor);

/* The subtotal discount (hundredths), added up in the persistent block and
 * sent with the first payment at the closing; only in an opened fiscal
 * receipt (else 1). */
ECFDREG_API int VR_STDCALL ECFDREG_desc_subtotal(const char* valor);

/* A payment (form 1-20, hundredths) kept in the persistent block and sent at
 * the closing; its texts (at most 40 characters each) go into the closing
 * message. 15 unless the firmware minor is 03, 05 or 06; 19 once 20 are
 * kept. */
ECFDREG_API int VR_STDCALL ECFDREG_pagamento(int forma, const char* valor, const char* texto1,
                                             const char* texto2);

/* The closing message ('S'): the payment texts, the publicity lines, blank
 * lines, six lines of 41 characters. */
ECFDREG_API int VR_STDCALL ECFDREG_mensagem_publicitaria(void);

/* ECFIF_fim_venda sends the closing message, then each kept payment, and
 * saves the persistent block (PERSISTMEM_salva_se_alterado on the
 * ECFIF_aponta_nvmem descriptor, the host's own MEM002.NVW) after every
 * step, so a closing stopped by a failure or a power loss goes on, when
 * called again, at the payment that did not complete. When a save fails the
 * closing stops before its next command and answers 82; the changed bit
 * stays set, so the host's own save tries again, and the next call goes on
 * at the next payment. */

VR_EXTERN_C_END

#endif
