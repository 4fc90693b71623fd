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
#define ECFBMTC_RETEM_RESPOSTA 0x01u /* copy the answer to ECFIF_aponta_retornado */
#define ECFBMTC_DADOS_ANTES 0x02u    /* the printer sends its data before ST1 ST2 */
#define ECFBMTC_PARAM_CRUS 0x04u     /* parameters are sent as they are (no folding) */
#define ECFBMTC_FLUXO 0x08u          /* the answer is a text stream ended by ETX */
#define ECFBMTC_FLUXO_MF 0x10u       /* the stream goes to "ARQ_MF.TXT" */
#define ECFBMTC_FLUXO_LX 0x20u       /* the stream goes to "ARQ_LX.TXT" */
#define ECFBMTC_RESTO_7S 0x40u       /* after ST1 ST2 the rest may come within 7 s */

/* The code of the last printer failure. */
FPBEMATECH_API int* VR_STDCALL ECFBMTC_aponta_ultima_falha(void);

/* A command without parameters. */
FPBEMATECH_API int VR_STDCALL ECFBMTC_exec(int comando);
/* A command with parameters, answer length, order and stream handling from
 * the driver's tables (both names are the same call). */
FPBEMATECH_API int VR_STDCALL ECFBMTC_exec_argum(int comando, const char* parametros, int contagem);
FPBEMATECH_API int VR_STDCALL ECFBMTC_exec_argum_(int comando, const char* parametros,
                                                  int contagem);
/* One exchange with the given answer length (data bytes) and flags, no
 * tables (both names are the same call). */
FPBEMATECH_API int VR_STDCALL ECFBMTC_executa(int comando, const char* parametros, int contagem,
                                              int tamanho_resposta, int flags);
FPBEMATECH_API int VR_STDCALL ECFBMTC_executa_(int comando, const char* parametros, int contagem,
                                               int tamanho_resposta, int flags);
/* Parameter read (command 35), up to 5 tries; data from byte 3 of the reply. */
FPBEMATECH_API int VR_STDCALL ECFBMTC_le_parametro(int numero);
/* Status read (command 19), up to 10 tries with a 3-s pause and the
 * operator warning "Lendo status ECF" after each failure. */
FPBEMATECH_API int VR_STDCALL ECFBMTC_le_status(void);
/* Two digit characters of the reply at posicao packed into one BCD byte; 0
 * when posicao + 1 is not inside the reply. */
FPBEMATECH_API int VR_STDCALL ECFBMTC_le_bcd2(int posicao);

/* Fiscal receipt. The identification block of opening and cancellation
 * holds the document number (29), and with the extended command set the
 * name (30) and the address (80) when given; null texts may be passed. */
FPBEMATECH_API int VR_STDCALL ECFBMTC_cf_abertura_txt(const char* documento, const char* nome,
                                                      const char* endereco);
/* Items: a null code, description, tax code, quantity, price, discount or
 * unit answers 2; no work area answers 42. */
FPBEMATECH_API int VR_STDCALL ECFBMTC_registra_item(const char* codigo, const char* descricao,
                                                    const char* tributo, const char* quantidade,
                                                    const char* preco);
FPBEMATECH_API int VR_STDCALL ECFBMTC_registra_item_desc(const char* codigo, const char* descricao,
                                                         const char* tributo,
                                                         const char* quantidade, const char* preco,
                                                         const char* desconto);
FPBEMATECH_API int VR_STDCALL ECFBMTC_registra_item_3casas(const char* codigo,
                                                           const char* descricao,
                                                           const char* tributo,
                                                           const char* quantidade,
                                                           const char* preco, const char* desconto);
FPBEMATECH_API int VR_STDCALL ECFBMTC_registra_item_und(const char* codigo, const char* descricao,
                                                        const char* tributo, const char* quantidade,
                                                        const char* preco, const char* unidade);
FPBEMATECH_API int VR_STDCALL ECFBMTC_canc_item(unsigned int posicao);
FPBEMATECH_API int VR_STDCALL ECFBMTC_desc_item(int posicao, const char* valor);
FPBEMATECH_API int VR_STDCALL ECFBMTC_cancela_desconto(unsigned int posicao);
FPBEMATECH_API int VR_STDCALL ECFBMTC_cancela_acrescimo(unsigned int posicao);
FPBEMATECH_API int VR_STDCALL ECFBMTC_desc_subtot(const char* valor);
FPBEMATECH_API int VR_STDCALL ECFBMTC_desc_subtot_perc(const char* percentual);
FPBEMATECH_API int VR_STDCALL ECFBMTC_acres_subtot_perc(const char* percentual);
/* Payment: the form is 1 to the printer's form count (20 extended, 50
 * old), else 2; the texts may be null. Each non-cash payment is kept (at
 * most 30, the oldest dropped) for linked receipts. */
FPBEMATECH_API int VR_STDCALL ECFBMTC_pagamento(int forma, const char* valor, const char* texto1,
                                                const char* texto2);
/* Closing with up to eight message lines (null for none; a leading '!'
 * prints the line expanded). */
FPBEMATECH_API int VR_STDCALL ECFBMTC_fecha_cupom(const char* t1, const char* t2, const char* t3,
                                                  const char* t4, const char* t5, const char* t6,
                                                  const char* t7, const char* t8);
FPBEMATECH_API int VR_STDCALL ECFBMTC_cancela_cupom(const char* documento, const char* nome,
                                                    const char* endereco);

/* Non-fiscal receipts opened in the printer (extended command set). */
FPBEMATECH_API int VR_STDCALL ECFBMTC_abre_cnf(const char* documento, const char* nome,
                                               const char* endereco);
FPBEMATECH_API int VR_STDCALL ECFBMTC_registra_em_cnf(int indice, const char* valor);
FPBEMATECH_API int VR_STDCALL ECFBMTC_registra_em_comprovante(int indice, const char* valor);

/* Linked receipts for the newest kept payment. A printer that does not
 * answer leaves every kept payment in place. */
FPBEMATECH_API int VR_STDCALL ECFBMTC_cnfcd_abrir(const char* documento, const char* nome,
                                                  const char* endereco);
/* Copies kept payment indice (0-29) into 39 bytes: COO (6 + NUL), amount
 * (14 + NUL), form name (16 + NUL). */
FPBEMATECH_API int VR_STDCALL ECFBMTC_le_vinculavel(int indice, char* saida);
FPBEMATECH_API int VR_STDCALL ECFBMTC_cnfcd_reimpressao(void);
FPBEMATECH_API int VR_STDCALL ECFBMTC_cnfcd_segunda_via(void);

/* Bar codes (ECFIF_imprime_codbarras) print inside linked receipts; inside
 * a management report the printer refuses them and the call answers 1. */

/* Authentication (ECFIF_autenticacao is numero 0): numero 0-99 and an
 * optional text of up to 48 characters, tried ECFBMTC_aponta_num_tetativas_
 * autenticacao times while the printer answers 34. The bank layouts of
 * ECFCHQ_imprime_cheque are read from "BMTBANCO.CFG", "BTMFDBAN.CFG" (models
 * 6 and 8) or "I4610BAN.CFG" (models 7, 9, 10 and 14). */
FPBEMATECH_API int VR_STDCALL ECFBMTC_autenticacao(int numero, const char* texto);

/* Session and identity. The model is 0 until ECFIF_versao (1-14 after). */
FPBEMATECH_API int32_t* VR_STDCALL ECFBMTC_aponta_flags(void);
FPBEMATECH_API int* VR_STDCALL ECFBMTC_aponta_tipo_relger(void);                /* 1 */
FPBEMATECH_API int* VR_STDCALL ECFBMTC_aponta_num_tetativas_autenticacao(void); /* 4 */
FPBEMATECH_API int* VR_STDCALL ECFBMTC_aponta_modelo_ecf(void);
FPBEMATECH_API uint8_t* VR_STDCALL ECFBMTC_aponta_tempo_pulso_gaveta(void); /* 20 */
FPBEMATECH_API int* VR_STDCALL ECFBMTC_aponta_num_col_ecf(void);
FPBEMATECH_API char* VR_STDCALL ECFBMTC_aponta_unidade_do_item(void); /* "UN" */
/* 1 when the configuration reads and the firmware is 1.00, 1.01, 1.02. */
FPBEMATECH_API int VR_STDCALL ECFBMTC_eh_versao_1_00(void);
FPBEMATECH_API int VR_STDCALL ECFBMTC_eh_versao_1_01(void);
FPBEMATECH_API int VR_STDCALL ECFBMTC_eh_versao_1_02(void);
/* The document state (ECFIF_estado) into *estado; null answers 2. */
FPBEMATECH_API int VR_STDCALL ECFBMTC_le_estado_do_ecf(uint8_t* estado);
/* Note on ECFIF_le_cnf: its index names the operation whose index is one
 * higher in ECFIF_fim_cnf (the old set's 50 "SUPRIMENTO" is "SU" there, 51
 * "SANGRIA" is "SA"). ECFIF_le_forma_de_pagamento answers 19 for an index
 * outside 0-19 (extended command set) or 0-49 (old). */

/* Payment forms: the table of 50 names of 17 bytes (null until loaded),
 * its loaded flag, the load from the printer, one form programmed (null or
 * empty answers 2), and the forms of a file (null: "BMTCFPAG.CFG")
 * programmed unless the printer has them: 0, 1 no memory, 2 no file, 3 no
 * section, 4 no form, or the printer's failure. */
FPBEMATECH_API char* VR_STDCALL ECFBMTC_aponta_formas_pagto(void);
FPBEMATECH_API uint8_t* VR_STDCALL ECFBMTC_aponta_carregou_fpag(void);
FPBEMATECH_API int VR_STDCALL ECFBMTC_carrega_formas_pagto(void);
FPBEMATECH_API int VR_STDCALL ECFBMTC_programa_forma_pagamento(const char* nome);
FPBEMATECH_API int VR_STDCALL ECFBMTC_le_arquivo_CFG(const char* arquivo);

VR_EXTERN_C_END

#endif
