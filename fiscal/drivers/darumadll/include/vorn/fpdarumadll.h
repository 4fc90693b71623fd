/* fpdarumadll: the fiscal-printer driver that carries out the ECFIF_*
 * contract (vorn/ecfif.h) by calling the maker's framework
 * DarumaFrameWork.dll (libdarumaframework.so, or the file a
 * LIB.DarumaFrameWork.dll= setting names), bound by name on first use; it
 * never opens a serial port itself. Every framework return is mapped
 * through the framework's last-command status.
 *
 * A framework function that cannot be bound answers 20900 plus the
 * registry's code (20903 no library, 20904 a function the library lacks;
 * 20917 for the same slot afterwards, until a framework unload). The first
 * operation configures the framework (port search, folders, product,
 * automatic control) and waits 5 s; a port search that fails answers 40, a
 * refused setting 33. A communication failure makes the next operation
 * configure again; a framework return of -6 unloads the framework.
 *
 * Start keys (ECFIF_tratou_argumento): every argument beginning with
 * FPDARUMA_ in any case is taken (1), also when no key matches; the flags
 * ACERTA_RELOGIO, GAVETA_FECHADA, REGITEM_1LINHA and PROIBE_CODBAR must end
 * the argument; FILTRA_CARACTER=, MAXIMO_DE_ITENS=, MAXPERDA_DESCR_ITEM=,
 * MULTIPLIC=, PAPEL=, TAMMAX_DESCR_ITEM= (233 at load), TIPO_CODBAR=,
 * ALTURA_CODBAR= and LARGURA_CODBAR= (2 at load) take a decimal value
 * saturated to 32 bits. A null argument is not taken (0); others go to the
 * common services.
 *
 * ECFIF_fim_protocolo closes the framework's port when it was configured
 * and answers the close's return minus 1 (so a close answering 0 gives -1);
 * 0 when it was not configured. ECFIF_libera_memoria frees nothing and
 * answers 0; ECFIF_envelope_suportado answers 0.
 *
 * ECFIF_versao writes a 24-byte capability block into the returned-data
 * buffer; once the firmware cell of the common services is set it answers
 * 0 at once.
 *
 * The persistent block (ECFIF_aponta_nvmem: 2602 bytes, id 2) is a stored
 * format: closing-message lines 0 (8 x 50), description lines 400 (4 x 50),
 * pending summer-time change 600, payment count 601 (read as at most 20),
 * payment list 602 (20 x 41: form i32, name 17, value 13, COO 7), last item
 * 1422 (278), last payment 1700 (115), consumer 1815 (132), report lines
 * 1947 (620), item position 2567, report index 2571, non-fiscal kind 2575
 * (i32 each), value text 2579 (13), document value 2592 (u64 LE), document
 * kind 2600 (0, 1, 2, 4, 8), day sub-state 2601 (0, 16, 32). Values outside
 * those sets read as 0. Every change sets the descriptor's bit 0.
 *
 * ECFIF_le_tributacao writes exactly 13 bytes (FPDARUMADLL_tributacao) for
 * slots 0-21; other slots 19, a null record 2.
 * ECFIF_le_info and ECFIF_le_info_modo write at most 96 characters and a
 * NUL (item 46), so the host passes 97 bytes.
 * ECFIF_le_forma_de_pagamento writes at most 15 characters and a NUL (16
 * bytes), ECFIF_le_cnf a byte 2 before them (17 bytes); indices 0-19.
 * ECFIF_le_selec_sensores: bit 0x02 the drawer (byte 0), 0x04 the paper
 * (byte 1), 0x10 the document station empty (byte 2), 0x01 and 0x08 status
 * characters 0 and 16 (bytes 3 and 4), as returned data of 5 bytes.
 *
 * The coupon: positions of item adjustments and cancellations outside
 * 1-999, description lines outside 0-3 and closing-message lines outside
 * 0-7 answer 2 with nothing kept; a null value text answers 2 before any
 * framework call. An item's description is built for the column count in
 * use; a column count above 233 answers 2.
 *
 * ECFIF_forma_de_pagamento sends the payment once more after a lost line
 * (39, 41, 43) without a check of what the printer took: the framework has
 * no paid total to read first, so a payment whose answer was lost after it
 * took effect is paid twice. A host that cannot accept that reads the
 * coupon before it pays again.
 *
 * ECFIF_versao_da_biblioteca and _ECFIF_texto_id_versao: "ECFIF 1.1.15". */
#ifndef VORN_FPDARUMADLL_H
#define VORN_FPDARUMADLL_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/ecfif.h"

#ifdef FPDARUMADLL_BUILD
#define FPDARUMADLL_API VR_DLLEXPORT
#else
#define FPDARUMADLL_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* The printer's columns, set when the model is identified; 0 before. */
FPDARUMADLL_API int32_t* VR_STDCALL FPDARUMADLL_aponta_colunas_ecf(void);
/* The management report opened by default (1 at load). */
FPDARUMADLL_API int32_t* VR_STDCALL FPDARUMADLL_aponta_tipo_relger(void);
/* The last value of the result mapping (177 while a mapping found no row;
 * the operation then answers 1177). */
FPDARUMADLL_API int32_t* VR_STDCALL FPDARUMADLL_aponta_ultima_falha(void);
/* The unit of an item that has none: 4 bytes, "UN" at load. */
FPDARUMADLL_API char* VR_STDCALL FPDARUMADLL_aponta_unidade_do_item(void);

/* The tax-slot record of ECFIF_le_tributacao here: 13 bytes, not the 10 of
 * ECFIF_tributacao (the code is a letter and four rate digits, "T1800", or
 * a fixed code); the host passes one of these, cast. Kinds 0 ICMS, 20 ISS,
 * 99 unused, 4-6 and 24-26 the fixed totalisers of slots 16-21. */
typedef struct FPDARUMADLL_tributacao {
  uint8_t tipo;
  char codigo[6];   /* up to 5 characters and a NUL */
  char aliquota[6]; /* "dd.dd" and a NUL */
} FPDARUMADLL_tributacao;
#ifdef __cplusplus
static_assert(sizeof(FPDARUMADLL_tributacao) == 13, "the record is 13 bytes");
#else
_Static_assert(sizeof(FPDARUMADLL_tributacao) == 13, "the record is 13 bytes");
#endif

/* The contract state (ECFIF_estado) into one byte: 0; 2 for a null byte; or,
 * with the byte as it was, what waiting cannot mend (20900 and above: a
 * framework function missing; 2; 42 or 44: no memory). A printer that cannot
 * be read is waited for in 5-s steps; the sensor reads and ECFIF_le_info
 * likewise. */
ECFIF_API int VR_STDCALL ECFIF_le_estado_do_ecf(uint8_t* estado);

/* Opens a fiscal coupon: with a document text (even empty) the consumer's
 * fields of 20, 30 and 79 characters go to iCFAbrir_ECF_Daruma, else
 * iCFAbrirPadrao_ECF_Daruma; each text may be null. */
FPDARUMADLL_API int VR_STDCALL FPDARUMADLL_inicia_cf(const char* documento, const char* nome,
                                                     const char* endereco);
/* Sells an item: code (14), description (233), quantity (7 digits, 3
 * decimals), unit (3), unit price (12), tax code (3). A null quantity, unit
 * price or tax code answers 2; a null code or description is empty, a null
 * unit "UN". */
FPDARUMADLL_API int VR_STDCALL FPDARUMADLL_registra_item(const char* codigo, const char* descricao,
                                                         const char* quantidade,
                                                         const char* unidade,
                                                         const char* preco_unitario,
                                                         const char* tributo);
/* A discount on the last item sold. */
FPDARUMADLL_API int VR_STDCALL ECFIF_desconto_item(const char* valor);
/* A payment of form 1-20 with a value and two optional texts. */
FPDARUMADLL_API int VR_STDCALL ECFIF_forma_de_pagamento(int forma, const char* valor,
                                                        const char* texto1, const char* texto2);

VR_EXTERN_C_END

#endif
