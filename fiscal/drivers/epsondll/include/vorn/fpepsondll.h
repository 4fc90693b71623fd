/* fpepsondll: the fiscal-printer driver that carries out the ECFIF_*
 * contract (vorn/ecfif.h) by calling the maker's library InterfaceEpson.dll
 * (libinterfaceepson.so, or the file a LIB.InterfaceEpson.dll= setting
 * names), bound by name on first use; it never opens a serial port itself.
 *
 * Call ECFIF_versao first: it detects the printer's model, whose family
 * chooses between the library's plain and EPSON_SCU_ functions; until a
 * detection runs the plain functions are used.
 *
 * A failure to bind answers 20900 plus the registry's code (20903 no
 * library, 20904 a function the library lacks, 20917 a function whose
 * binding failed before); a connection the library refuses answers 40. A
 * vendor failure is mapped through the printer's return code: 34 when the
 * status cannot be read, 1177 for a code the driver does not know (and
 * FPEPSONDLL_aponta_ultima_falha reads 177, as after every successful call).
 *
 * ECFIF_versao and ECFIF_apenas_versao: 0 at once while the firmware cell
 * (ECFIF_aponta_versao_firmware) is non-zero; otherwise the model is
 * detected (39 for a model the driver does not know or a failed read) and
 * the 24-byte capability block is left in ECFIF_aponta_retornado (count 24
 * in ECFIF_aponta_tam_retorno); the firmware cell gets the word of the
 * version text's digits 0, 1, 6 and 7 (one hexadecimal digit each:
 * "01.03.05" gives 0x0105).
 *
 * Start arguments (ECFIF_tratou_argumento): every argument whose first 8
 * characters are FPEPSON_ in any case is taken (1; an unknown key changes
 * nothing); the flags ACERTA_RELOGIO, AUTENT_POR_CIMA, ATIVA_LOG,
 * ATIVA_TRANSMISSAO_SEFAZ, CODPROD_SEM_ZEROS_ESQUERDA,
 * DESATIVA_CORTE_EM_DOCUMENTO, GAVETA_FECHADA, REGITEM_1LINHA and
 * PROIBE_CODBAR match the whole rest; MAXIMO_DE_ITENS=, MULTIPLIC=, PAPEL=,
 * TIPO_CODBAR=, ALTURA_CODBAR= (64 at load) and LARGURA_CODBAR= (2) take a
 * decimal value (leading blanks, sign, digits; none gives 0; saturated to
 * 32 bits). Other arguments go to the common services; a null one answers 0.
 *
 * The persistent block (ECFIF_aponta_nvmem: 2355 bytes, id 2) is a stored
 * format: closing lines 0 (8 x 53), description lines 424 (4 x 53), payment
 * count 653, linked-receipt count 654, payment list 655 (20 x 18: i32 form,
 * value 14), last item's arguments 1015 (279), last payment's arguments
 * 1294 (i32 form, 14, 52, 52), consumer 1416 (21, 31, 80), buffered lines
 * 1548 (766) and its end byte 2314, i32 item position 2315, i32 pending
 * summer-time change 2319, i32 report argument 2323, i32 non-fiscal kind
 * 2327, value text 2331 (14), u64 accumulated value 2345, document kind 2353
 * (0, 1 report, 2 non-fiscal, 4 linked, 8 fiscal), day sub-state 2354 (0, 16
 * open, 32 closed). Every change sets the descriptor's bit 0.
 *
 * ECFIF_versao_da_biblioteca and _ECFIF_texto_id_versao: "ECFIF 1.3.6".
 * ECFIF_envelope_suportado answers 0: the driver makes no envelope calls.
 *
 * ECFIF_le_estado_do_ecf reads the document state until the printer
 * answers, warning "Lendo estado ECF" and waiting 5 s between reads; it
 * answers 0 with the state, 2 for a null pointer, and ends at once with
 * what no wait can mend: 20900 and above (the library or a function
 * missing), 42 or 44 (memory). ECFIF_le_configuracao answers the same codes
 * and fills the 100-byte ECFIF_cfg (bytes 0-1 the firmware word,
 * little-endian). ECFIF_le_fabricacao leaves 18 BCD bytes in
 * ECFIF_aponta_retornado (count 18).
 *
 * ECFIF_le_info and ECFIF_le_info_modo clear 128 bytes of the host's
 * buffer and write the item's text there (the longest, item 46, is 113
 * characters); a null buffer answers 2, an item not listed 15. Mode 0 reads
 * the answers the items share once and keeps them; any other mode (and
 * ECFIF_le_info) reads them again. 42: no memory for the kept answers.
 *
 * ECFIF_le_tributacao writes FPEPSONDLL_tributacao (11 bytes, not the 10 of
 * ECFIF_tributacao) for indexes 0-23; 19 above, 2 for a null record.
 * ECFIF_le_cnf writes byte 2, then at most 16 characters and a NUL (18
 * bytes); ECFIF_le_forma_de_pagamento at most 16 characters and a NUL (17
 * bytes); a null buffer answers 2, an index outside the table 19.
 *
 * ECFIF_le_sensores and ECFIF_le_selec_sensores leave five bytes in
 * ECFIF_aponta_retornado (count 5); ECFIF_mf_dia_livre answers 0 also when
 * the printer cannot be read. */
#ifndef VORN_FPEPSONDLL_H
#define VORN_FPEPSONDLL_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/ecfif.h"

#ifdef FPEPSONDLL_BUILD
#define FPEPSONDLL_API VR_DLLEXPORT
#else
#define FPEPSONDLL_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* The printer's columns (line width, at most 51), set by model detection; 0
 * before, 50 after a failed column read. */
FPEPSONDLL_API int32_t* VR_STDCALL FPEPSONDLL_aponta_colunas_ecf(void);
/* The management-report kind (1 at load). */
FPEPSONDLL_API int32_t* VR_STDCALL FPEPSONDLL_aponta_tipo_relger(void);
/* The last value of the result mapping (177 after a successful call). */
FPEPSONDLL_API int32_t* VR_STDCALL FPEPSONDLL_aponta_ultima_falha(void);
/* The default unit of an item, 2 characters and a NUL ("UN" at load). */
FPEPSONDLL_API char* VR_STDCALL FPEPSONDLL_aponta_unidade_do_item(void);

/* The tax-rate record of ECFIF_le_tributacao here (the host passes one,
 * cast): kind 0 ICMS, 20 ISS, 99 unset, 4-6 and 24-26 the fixed entries
 * 18-23. */
typedef struct FPEPSONDLL_tributacao {
  uint8_t tipo;
  char nome[4];     /* up to 3 characters and a NUL */
  char aliquota[6]; /* "dd.dd" and a NUL */
} FPEPSONDLL_tributacao;
#ifdef __cplusplus
static_assert(sizeof(FPEPSONDLL_tributacao) == 11, "the record is 11 bytes");
#else
_Static_assert(sizeof(FPEPSONDLL_tributacao) == 11, "the record is 11 bytes");
#endif
/* The document state (ECFIF_estado) of the printer, read until it answers. */
ECFIF_API int VR_STDCALL ECFIF_le_estado_do_ecf(uint8_t* estado);
/* The CF-e search key of a COO on a TM-T800F or TM-T900F: the first 45
 * characters into chave (46 bytes); 15 on the other models, 2 for a null
 * buffer; a failing vendor call's own return, not mapped. */
FPEPSONDLL_API int VR_STDCALL ECFIF_le_chave_de_busca_cfe_por_coo(const char* coo, char* chave);

VR_EXTERN_C_END

#endif
