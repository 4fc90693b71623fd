/* fpepson: the fiscal-printer driver for Epson printers over their framed
 * serial protocol. It offers the ECFIF_* contract (vorn/ecfif.h) and its own
 * FPEPSON_* family, declared here.
 *
 * Commands: a command word and an extension word (16 bits each), then
 * parameter fields. FPEPSON_exec_argum sends a command without parameters;
 * results are the contract's codes. After an exchange the buffer of
 * ECFIF_aponta_buffer_protocolo holds the status fields (printer status at
 * bytes 0-1, fiscal status at 2-3, the return code at 4-5) and the data,
 * padded into fixed-width records for the commands the driver knows
 * (ECFIF_aponta_tam_resposta_ecf bytes). A reply of at most
 * ECFIF_aponta_maxtam_resposta bytes (never more than 300) is also copied to
 * ECFIF_aponta_retornado.
 *
 * The port is configured once per process, at the first exchange, and stays
 * open after ECFIF_fim_protocolo and ECFIF_libera_memoria: a port that
 * cannot be opened then keeps failing (36) until the process restarts.
 *
 * ECFIF_repete repeats the last failed repeatable operation, or sends the
 * last message again under a new sequence number; with no reply buffer
 * (before the first command, after ECFIF_libera_memoria) it answers 44. */
#ifndef VORN_FPEPSON_H
#define VORN_FPEPSON_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/ecfif.h"

#ifdef FPEPSON_BUILD
#define FPEPSON_API VR_DLLEXPORT
#else
#define FPEPSON_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Executes the message the driver's own field calls built, sized and laid
 * out as the command given; 2 with nothing sent when no field was added
 * since the last frame. */
FPEPSON_API int VR_STDCALL FPEPSON_exec(int comando);
/* Builds the command word and extension word alone and executes them. */
FPEPSON_API int VR_STDCALL FPEPSON_exec_argum(int comando, int extensao);
FPEPSON_API int VR_STDCALL FPEPSON_exec_argum_(int comando, int extensao);
/* FPEPSON_exec inside one envelope bracket, without its trace. */
FPEPSON_API int VR_STDCALL FPEPSON_exec_(int comando);
/* FPEPSON_exec_; the second argument is ignored. */
FPEPSON_API int VR_STDCALL FPEPSON_exec_aux_(int comando, int ignorado);

/* The last nonzero return code of the printer. */
FPEPSON_API uint32_t* VR_STDCALL FPEPSON_aponta_ultima_falha(void);

/* Separates a number glued to a long text on its right by one blank, in
 * place, up to 10 times; the number of changes. A line without a leading
 * blank or a double blank grows by one character (the buffer must hold
 * it); lines shorter than 32 or longer than 60 characters are unchanged. */
FPEPSON_API int VR_STDCALL FPEPSON_filtrou_linha(char* linha);

/* The document state (ECFIF_ESTADO_* of vorn/ecfif.h: 1, 2, 3, 4, 5, 6, 8
 * or 10). The read is retried every 5 s, with warning 3 "Lendo estado ECF"
 * shown through ECFIF_avisa_txt_motivo, until the printer answers; then the
 * warning is cleared (0). A null pointer answers 2. */
FPEPSON_API int VR_STDCALL FPEPSON_le_estado_do_ecf(uint8_t* estado);
ECFIF_API int VR_STDCALL ECFIF_le_estado_do_ecf(uint8_t* estado);
/* 1 for the newer firmware generation, 0 for the older one or when the
 * identification cannot be read. */
FPEPSON_API int VR_STDCALL FPEPSON_versao_sup_120(void);

/* A payment waiting for its linked voucher (25 bytes, packed): the form as
 * a little-endian 32-bit number, the amount (13 digits and NUL), the COO (6
 * digits and NUL). Index 0-29 and a non-null entry, else 2; an index past
 * the pending entries gives form 0 and zero digits. */
FPEPSON_API int VR_STDCALL FPEPSON_le_vinculavel(int indice, void* entrada);

/* ECFIF_le_info and ECFIF_le_info_modo (vorn/ecfif.h) write texts of up to
 * 80 characters and a NUL: the text buffer must hold at least 81 bytes. A
 * null text answers 2 at once; other failures but 1 and 15 are tried again
 * up to 5 times, 5 s apart. */

/* The fiscal receipt. Texts are NUL-terminated Latin-1; null consumer texts
 * and payment lines give empty fields. Numbers are digit texts with implied
 * decimals: quantities 3, prices and amounts 2.
 *
 * FPEPSON_dados_consumidor sends the consumer data (document 20, name 30,
 * address in 40 and 39 characters) with the extension word given.
 * FPEPSON_cf_abertura_txt clears the printer's consumer data, sends the
 * given texts with the FPEPSON_aponta_imprimir_info extension and opens the
 * receipt; a refusal while a receipt is open (states 3, 6, 8) answers 0. */
FPEPSON_API int VR_STDCALL FPEPSON_dados_consumidor(const char* documento, const char* nome,
                                                    const char* endereco1, const char* endereco2,
                                                    int extensao);
FPEPSON_API int VR_STDCALL FPEPSON_cf_abertura_txt(const char* documento, const char* nome,
                                                   const char* endereco1, const char* endereco2);
/* One item: the code's last 14 characters, the description (at most 233
 * characters, with the ECFIF_descritivo lines), quantity (7 digits), unit
 * (3 characters; an invalid one takes the unit cell), unit price (8
 * digits) and the tax text. A null quantity, price or tax text answers 2
 * before anything is sent, as do a column count of 0 and an unknown model.
 * The 3-decimal form answers 1, sending nothing, when the printer is not set
 * for 3 quantity decimals. */
FPEPSON_API int VR_STDCALL FPEPSON_registra_item(const char* codigo, const char* descricao,
                                                 const char* quantidade, const char* unidade,
                                                 const char* preco, const char* tributo);
FPEPSON_API int VR_STDCALL FPEPSON_registra_item_3casas(const char* codigo, const char* descricao,
                                                        const char* quantidade, const char* unidade,
                                                        const char* preco, const char* tributo);
/* Discounts and surcharges (kind: 2 percentage discount, 3 percentage
 * surcharge, 5 item surcharge, 6 value discount, 7 value surcharge) and
 * cancellations (4 one item, 8 the receipt), sent in the non-fiscal family
 * while a non-fiscal document is open. */
FPEPSON_API int VR_STDCALL FPEPSON_cf_desconto_acrescimo(int tipo, const char* valor);
FPEPSON_API int VR_STDCALL FPEPSON_acres_subtot_perc(const char* percentual);
FPEPSON_API int VR_STDCALL FPEPSON_desc_subtot(const char* valor);
FPEPSON_API int VR_STDCALL FPEPSON_desc_subtot_perc(const char* percentual);
FPEPSON_API int VR_STDCALL FPEPSON_cf_cancelamentos(int tipo, int numero);
FPEPSON_API int VR_STDCALL FPEPSON_canc_item(unsigned int numero);
/* A payment (form 1-20, a non-null amount; else 2) of the open fiscal
 * receipt or non-fiscal document (1 in any other state); a payment of a
 * form that takes linked vouchers is kept for FPEPSON_le_vinculavel (30 at
 * most, the oldest dropped). */
FPEPSON_API int VR_STDCALL FPEPSON_pagamento(int forma, const char* valor, const char* linha1,
                                             const char* linha2);
ECFIF_API int VR_STDCALL ECFIF_forma_de_pagamento(int forma, const char* valor, const char* linha1,
                                                  const char* linha2);
/* Closes the open non-fiscal document (0x0E06); with a fiscal receipt
 * still open it closes that one. */
FPEPSON_API int VR_STDCALL FPEPSON_cnf_fechamento(int extensao);

/* Text documents: the non-fiscal receipt (kind 0, with the stored consumer
 * data) and the management report (kind 4) of 0x0E01; an amount on a
 * non-fiscal totalizer (1-20, else 2; the printer's 15 answers 4); the
 * linked voucher of 0x0E30 (kind 0 a voucher, 4 a copy). */
FPEPSON_API int VR_STDCALL FPEPSON_cnf_operacoes(int tipo, int numero);
FPEPSON_API int VR_STDCALL FPEPSON_registra_em_cnf(int indice, const char* valor);
FPEPSON_API int VR_STDCALL FPEPSON_cnfcd_operacoes(int tipo, int forma, const char* valor,
                                                   int quantidade, const char* coo);
ECFIF_API int VR_STDCALL ECFIF_registra_em_cnf(int indice, const char* valor);
/* Opens management report number indice, dropping the pending lines. */
ECFIF_API int VR_STDCALL ECFIF_c85_abrir_relatorio(int indice);

/* Readings. FPEPSON_leitura_mf sends 0x0910: with extension bit 0x01 the
 * text is two dates DDMMYY (12 characters), else two 4-digit reduction
 * numbers (8); 2 for another length. The tape-block commands 0x0940 (by
 * COO, CCCCCCcccccc) and 0x0942 (by date, DDMMYYddmmyy; sent as DDMM20YY)
 * take a 12-character range (else 2) and an extension: 0 a single request,
 * 1 the first block of a download, 2 (or 3) the next. */
FPEPSON_API int VR_STDCALL FPEPSON_leitura_mf(const char* texto, int extensao);
FPEPSON_API int VR_STDCALL FPEPSON_lmfd_por_coo(const char* faixa, int extensao);
FPEPSON_API int VR_STDCALL FPEPSON_lmfd_por_data(const char* faixa, int extensao);
/* The host's tape download: every block of "000001999999" through the
 * writer (each byte; non-zero stops), "Blocos:%9ld" to the progress
 * callback after each block but the last; 0 and the closing text at the
 * end, -1 when the writer or the callback stops it, else the failure. */
ECFIF_API int VR_STDCALL ECFIF_c85_mfd_em_disco(ECFIF_saida_leitura escreve,
                                                ECFIF_saida_leitura_linha progresso);
ECFIF_API int VR_STDCALL ECFIF_c85_mfd_le_por_coo(const char* faixa);
ECFIF_API int VR_STDCALL ECFIF_c85_mfd_le_por_data(const char* faixa);
/* Sets *saida to 0 (when given) and answers 15. */
ECFIF_API int VR_STDCALL ECFIF_binMFD_por_coo(const char* arquivo, int* saida,
                                              ECFIF_saida_leitura_linha progresso, int ignorado,
                                              const char* coo_inicial, const char* coo_final);
/* The last Z's gross sales, as digits, from its fiscal-memory reading
 * (LEIT_VB.TXT in the working folder): texto holds at least 61 bytes. 3 when
 * the reading has no "Venda Bruta(R$)" line.
 *
 * The tape readings to a file on the newer printers (models 7-9, or the
 * newer firmware) run the maker's download program "EpsonLeMFD" (setting
 * PROG.EpsonLeMFD=, else libexec/epsonlemfd) with the arguments first,
 * last, mode (2 by COO, 0 by date with DDMMYYYY texts) and "EpsonMFD",
 * without a shell, after closing the serial port (the next command opens it
 * again); the range must be 12 digits (else 2, nothing started). It leaves
 * EpsonMFD_ESP.txt in the working folder, which is signed into the target:
 * 81 when it cannot start, 83 when it ends with another status. */
FPEPSON_API int VR_STDCALL FPEPSON_le_ultRZ_vb(char* texto);

/* The slip station. FPEPSON_autenticacao prints the text (cut to 20 and
 * 50 characters) with 0xEE11 once the operator inserts the form (15 s at
 * most, then the form is taken as absent and 0 answered); FPEPSON_endosso
 * prints "ECF/COO " and the text on the back of a document (0xEE01 or
 * 0xEE08, 0xEE02). Warnings while they and the cheque wait: 1
 * (ECFIF_AVISO_INSIRA) while a document is awaited, 2 (ECFIF_AVISO_RETIRE)
 * while a cheque is handled or the station must be emptied, 3 with "Erro
 * Impressora" for 5 s after a failed poll, 0 at the end. The waits for the
 * endorsement, the cheque and a free station have no bound. Cheque layouts
 * come from EPSBANCO.CFG in the working folder (a line per bank, its first
 * 4 digits the bank code, 34 digits in all; blanks and "|" ignored). */
FPEPSON_API int VR_STDCALL FPEPSON_autenticacao(const char* texto, int extensao);
FPEPSON_API int VR_STDCALL FPEPSON_endosso(const char* texto);

/* Driver cells, with their defaults at load: the model code (0 until the
 * printer is identified), the consumer-data extension word (1), the item
 * unit (3 characters and NUL, "UND"; start key FPEPSON_UNIDADE=), the
 * drawer command's extension (1; FPEPSON_GAVETA=), the management-report
 * kind (2), the printer's columns (0 until read, at most 50) and the cheque
 * layout's cents switch (1). */
FPEPSON_API uint8_t* VR_STDCALL FPEPSON_aponta_modelo_ecf(void);
FPEPSON_API uint8_t* VR_STDCALL FPEPSON_aponta_imprimir_info(void);
FPEPSON_API char* VR_STDCALL FPEPSON_aponta_unidade_do_item(void);
FPEPSON_API int* VR_STDCALL FPEPSON_aponta_gaveta_valores(void);
FPEPSON_API int* VR_STDCALL FPEPSON_aponta_tipo_relger(void);
FPEPSON_API int* VR_STDCALL FPEPSON_aponta_colunas_ecf(void);
FPEPSON_API int* VR_STDCALL FPEPSON_aponta_chequeprint_centavos(void);

VR_EXTERN_C_END

#endif
