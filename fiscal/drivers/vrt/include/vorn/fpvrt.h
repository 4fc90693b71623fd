/* fpvrt: the fiscal-printer driver for the printers of the seven brands that
 * share the named-command text protocol. It offers the ECFIF_* contract
 * (vorn/ecfif.h) and its own FPVRT_* family, declared here.
 *
 * A command is a name and an argument text of name=value pairs; it goes out
 * as {seq;name;args;count} and the printer answers {seq;result;data;count}.
 * FPVRT_exec_argum sends any named command and answers the printer's result
 * mapped to a contract result (1177 for a number the driver does not know).
 * After a success the reply stays in the buffer whose address the cell of
 * ECFIF_aponta_buffer_protocolo holds (ECFIF_aponta_tam_resposta_ecf bytes),
 * and a copy of at most ECFIF_aponta_maxtam_resposta bytes (default 2048,
 * never more than 2051) is left at ECFIF_aponta_retornado with its length in
 * ECFIF_aponta_tam_retorno; that length is 0 after any failure.
 *
 * The protocol buffers are made at the first command and kept until
 * ECFIF_libera_memoria or ECFIF_fim_protocolo; the port stays as it is.
 *
 * ECFIF_repete runs the last failed operation again, or else sends the last
 * prepared command once more under a new sequence number; 44 before any
 * command and after the buffers were freed. No other command runs a
 * remembered operation. */
#ifndef VORN_FPVRT_H
#define VORN_FPVRT_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/ecfif.h"

#ifdef FPVRT_BUILD
#define FPVRT_API VR_DLLEXPORT
#else
#define FPVRT_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Sends one named command (at most 256 characters) with its argument text
 * (at most 768 characters, each folded by ECFIF_ajusta_carac; null or empty
 * for none) inside the host's envelope bracket. 0, the mapped printer
 * result, 2 for a null name, 32 for a name or text too long (nothing sent),
 * 36 the port refused a byte or has no device, 37 a time-out, 40 a reply
 * that fails its checks or came after line errors, 44 no buffers, 46 a reply
 * too long. */
FPVRT_API int VR_STDCALL FPVRT_exec_argum(const char* comando, const char* argumentos);
FPVRT_API int VR_STDCALL FPVRT_exec_argum_(const char* comando, const char* argumentos);

/* The printer's contract result of the last mapped reply: 177 after a
 * success or a number the driver does not know. */
FPVRT_API uint32_t* VR_STDCALL FPVRT_aponta_ultima_falha(void);

/* Two characters of the last reply at position and the next, packed into
 * one BCD byte (low four bits of each); 0 past the reply. */
FPVRT_API int VR_STDCALL FPVRT_le_bcd2(int posicao);

/* The settings cells: the model code (8 bits, 0 at load), the default unit
 * of an item (3 bytes, "UN"), the printer's columns (0 until the printer
 * tells them) and the management report type (1). */
FPVRT_API uint8_t* VR_STDCALL FPVRT_aponta_modelo_ecf(void);
FPVRT_API char* VR_STDCALL FPVRT_aponta_unidade_do_item(void);
FPVRT_API int32_t* VR_STDCALL FPVRT_aponta_colunas_ecf(void);
FPVRT_API int32_t* VR_STDCALL FPVRT_aponta_tipo_relger(void);

/* The document state as ECFIF_le_estado_do_ecf reads it: retried every 5 s
 * (warning 3 "Lendo estado ECF") until the printer tells it; 0, or 2 for a
 * null output. */
FPVRT_API int VR_STDCALL FPVRT_le_estado_do_ecf(uint8_t* estado);
ECFIF_API int VR_STDCALL ECFIF_le_estado_do_ecf(uint8_t* estado);

/* ECFIF_versao leaves the 24-byte version record in the reply copy,
 * ECFIF_le_fabricacao the 18-byte fabrication record; a failure of either
 * is run again by ECFIF_repete. */

/* Information items write a text to the caller's buffer, which holds at
 * least 97 bytes (item 46 is 96 characters). A null buffer gives 2 at once. */

/* Raw fiscal-memory readings are not offered: *saida is set to 0 when given
 * and the answer is 15. */
ECFIF_API int VR_STDCALL ECFIF_binMF_em_arq(const char* arquivo, int* saida,
                                            ECFIF_saida_leitura_linha progresso, int ignorado);
ECFIF_API int VR_STDCALL ECFIF_binMFD_por_data(const char* arquivo, int* saida,
                                               ECFIF_saida_leitura_linha progresso, int ignorado,
                                               const char* inicial, const char* final_);
ECFIF_API int VR_STDCALL ECFIF_binMFD_por_coo(const char* arquivo, int* saida,
                                              ECFIF_saida_leitura_linha progresso, int ignorado,
                                              const char* inicial, const char* final_);

/* The fiscal receipt. Values are digit texts in cents (quantities in
 * thousandths), blanks around them skipped and leading zeros dropped; a
 * value that is null, not digits, zero where a value must be given, or of
 * more significant digits than its field (11, quantities 7) answers 2 with
 * nothing sent. Item numbers are 1 to 999, rate codes one to three letters
 * and digits. FPVRT_inicia_cf keeps its consumer texts as the pending ones;
 * the closing lines are cut at the columns (half of them for a line that
 * begins with '!', which prints double width). While a closing waits for a
 * document to leave the slot the warning is ECFIF_AVISO_RETIRE; while a
 * document is awaited, ECFIF_AVISO_INSIRA. */
FPVRT_API int VR_STDCALL FPVRT_inicia_cf(const char* documento, const char* nome,
                                         const char* endereco);
FPVRT_API int VR_STDCALL FPVRT_registra_item(const char* codigo, const char* nome,
                                             const char* quantidade, const char* unidade,
                                             const char* preco, const char* aliquota);
FPVRT_API int VR_STDCALL FPVRT_canc_item(int posicao);
ECFIF_API int VR_STDCALL ECFIF_desconto_item(const char* valor);
FPVRT_API int VR_STDCALL FPVRT_desc_item(const char* valor);
FPVRT_API int VR_STDCALL FPVRT_desc_subtot(const char* valor);
ECFIF_API int VR_STDCALL ECFIF_forma_de_pagamento(int forma, const char* valor, const char* texto1,
                                                  const char* texto2);
FPVRT_API int VR_STDCALL FPVRT_pagamento(int forma, const char* valor, const char* texto1,
                                         const char* texto2);
FPVRT_API int VR_STDCALL FPVRT_fecha_cupom(const char* l1, const char* l2, const char* l3,
                                           const char* l4, const char* l5, const char* l6,
                                           const char* l7, const char* l8);

VR_EXTERN_C_END

#endif /* VORN_FPVRT_H */
