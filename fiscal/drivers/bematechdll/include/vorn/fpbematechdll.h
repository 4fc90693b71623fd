/* fpbematechdll: the fiscal-printer driver that carries out the ECFIF_*
 * contract (vorn/ecfif.h) by calling the maker's library BemaFI32.dll
 * (libbemafi32.so, or the file a LIB.BemaFI32.dll= setting names), bound
 * by name on first use; it never opens a serial port itself. The printer's
 * model family decides which variant of each vendor function is called.
 *
 * A vendor failure to bind answers 20900 plus the registry's code (20903
 * no library, 20904 a function the library lacks). ECFIF_assina_paf without
 * a signing hook moves the generated file to its final name and answers 81,
 * keeping the generated file under its own name, when it cannot be moved.
 *
 * Start arguments (ECFIF_tratou_argumento): every argument whose first 11
 * characters are FPBEMATECH_ in any case is taken (an unknown key changes
 * nothing); the flags ACERTA_RELOGIO, ATIVA_TRANSMISSAO_SEFAZ,
 * DESATIVA_CORTE_EM_DOCUMENTO, EMITE_RELAT_TIPO_60_MESTRE and GAVETA_FECHADA
 * match the whole rest; MAXIMO_DE_ITENS=, MULTIPLIC=, PAPEL=, TIPO_CODBAR=,
 * ALTURA_CODBAR= and LARGURA_CODBAR= (1 at load) take a decimal value
 * (leading blanks, sign, digits; none gives 0; saturated to 32 bits). Other
 * arguments go to the common services.
 *
 * The persistent block (ECFIF_aponta_nvmem: 3967 bytes, id 2) is a stored
 * format: publicity lines 0 (8 x 50), description lines 400 (4 x 50), last
 * payment form 600 (17), sum paid 617 (u64 LE), payment count 625, payment
 * table 626 (50 x 46: form index i32, name 17, amount 15, COO 10), saved item
 * arguments 2926 (250), saved payment arguments 3176 (117), consumer 3293
 * (132), pending lines 3425 (513), item position 3938, report index 3942,
 * non-fiscal index 3946 (i32 each), value text 3950 (15), document kind
 * 3965 (0, 1 report, 2 non-fiscal, 4 linked, 8 fiscal), day mark 3966 (0,
 * 16 in use, 32 closed by a Z). Every change sets the descriptor's bit 0.
 *
 * ECFIF_versao_da_biblioteca and _ECFIF_texto_id_versao: "ECFIF 1.1.4".
 *
 * Readers: ECFIF_le_tributacao writes an 11-byte record (kind, a code of up
 * to 3 characters and its NUL in bytes 1-4, "dd.dd" and its NUL in bytes
 * 5-10). ECFIF_le_info and ECFIF_le_info_modo write at most 97 bytes (item
 * 46, twice the columns and the NUL; other items at most 21), so the host
 * passes at least 97. The state, information and sensor readers wait for a
 * printer that is away in 5-s steps (warning 3) and answer at once 2 (no
 * destination), 42 (no cache block) and 20900 and above (a function the
 * library lacks); ECFIF_le_estado_do_ecf then leaves the byte as it was.
 * The destinations of ECFIF_le_estado_do_ecf, ECFIF_le_datalida,
 * ECFIF_le_configuracao, ECFIF_le_tributacao, ECFIF_le_forma_de_pagamento
 * (17 bytes) and ECFIF_le_cnf (18 bytes) may not be null (2).
 *
 * Held texts: ECFIF_descritivo (4 lines) and ECFIF_publicit (8 lines) keep
 * at most the columns and never more than 48 characters of a line (index 0
 * with an empty or null text clears the table); ECFIF_id_aplicacao sends its
 * text (at most 84 characters, not null) once per process. */
#ifndef VORN_FPBEMATECHDLL_H
#define VORN_FPBEMATECHDLL_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/ecfif.h"

#ifdef FPBEMATECHDLL_BUILD
#define FPBEMATECHDLL_API VR_DLLEXPORT
#else
#define FPBEMATECHDLL_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* The printer's columns (line width), set when the model is identified; 0
 * before. */
FPBEMATECHDLL_API int32_t* VR_STDCALL FPBEMATECHDLL_aponta_colunas_ecf(void);
/* The result of the last mapped vendor call (177 while a mapping could not
 * read the printer's status). */
FPBEMATECHDLL_API int32_t* VR_STDCALL FPBEMATECHDLL_aponta_ultima_falha(void);

/* The management-report type (1 at load). */
FPBEMATECHDLL_API int32_t* VR_STDCALL FPBEMATECHDLL_aponta_tipo_relger(void);
/* The default unit of an item, 2 characters and a NUL ("UN" at load). */
FPBEMATECHDLL_API char* VR_STDCALL FPBEMATECHDLL_aponta_unidade_do_item(void);

/* The document state (ECFIF_estado) into one byte: 0 or a result. */
ECFIF_API int VR_STDCALL ECFIF_le_estado_do_ecf(uint8_t* estado);

/* Opens a fiscal receipt for the consumer: document number (at most 20
 * characters sent), name (30) and address (79), each blank-padded; any may
 * be null (not given). The plain group sends the document number only.
 * ECFIF_inicio_venda passes the texts ECFIF_identifica_consumidor stored
 * (types 1-3, cut to 20, 30 and 79). An opening refused while a receipt is
 * open on the printer answers 0. */
FPBEMATECHDLL_API int VR_STDCALL FPBEMATECHDLL_inicia_cf(const char* documento, const char* nome,
                                                         const char* endereco);
/* Sells one item; none of the six texts may be null (2): code (the last 13
 * characters on the plain group, 14 on the others), description (at most
 * 200 characters with the description lines of ECFIF_descritivo; 29 on the
 * plain group, without them), quantity (digits with three implied decimals,
 * at most 6 significant digits, 7 for a whole quantity on the plain group),
 * unit (letters; otherwise the default unit cell, else "UN"), unit price
 * (digits, at most 7 significant: two implied decimals, but three on the
 * plain group, which is sent 1990 as 1,990, so the host passes thousandths
 * there) and tax code (3 characters). A longer amount answers 2 before any
 * call instead of reaching the printer cut. */
FPBEMATECHDLL_API int VR_STDCALL FPBEMATECHDLL_registra_item(const char* codigo,
                                                             const char* descricao,
                                                             const char* quantidade,
                                                             const char* unidade, const char* preco,
                                                             const char* aliquota);
/* A discount on the last item sold. The value texts of the discounts and
 * surcharges (two implied decimals, at most 13 significant digits) may not
 * be null (2). The item calls send the last three digits of the item
 * number. */
FPBEMATECHDLL_API int VR_STDCALL ECFIF_desconto_item(const char* valor);

/* One payment: form index from 1 (the printer's forms 1-50 on the plain
 * group, 1-20 on the others), amount (two implied decimals, at most 13
 * significant digits; null answers 2) and two texts printed beside it
 * (either may be null). Payments of form 2 and above (on the CV0909 group,
 * those the printer's table marks) are kept for a linked receipt. */
ECFIF_API int VR_STDCALL ECFIF_forma_de_pagamento(int forma, const char* valor, const char* texto1,
                                                  const char* texto2);
/* Books the value (two implied decimals; null or zero answers 2) on the
 * non-fiscal receipt ECFIF_inicia_cnf opened. A receipt the printer books
 * with one command (every totaliser of the plain group, 1 and 2 on CV0909,
 * 29 and 30 on MFD) reaches the printer only at ECFIF_fim_cnf, and one
 * with no value never does. */
ECFIF_API int VR_STDCALL ECFIF_registra_em_cnf(int indice, const char* valor);
/* Reprint and second copy of the last linked receipt (15 on the plain
 * group). */
FPBEMATECHDLL_API int VR_STDCALL FPBEMATECHDLL_cnfcd_reimpressao(void);
FPBEMATECHDLL_API int VR_STDCALL FPBEMATECHDLL_cnfcd_segunda_via(void);
/* Opens management report indice (0-99; a larger index answers 2 before
 * anything is sent); the plain group answers 15, its report opening with
 * its first line. */
ECFIF_API int VR_STDCALL ECFIF_c85_abrir_relatorio(int indice);
/* The X reading sent to the computer instead of the paper. */
FPBEMATECHDLL_API int VR_STDCALL FPBEMATECHDLL_leitura_x_pela_serial(void);
/* ECFIF_espera_terminar_reducao with the common reduction mode 1 runs the
 * Z whether or not ECFIF_rz_sem_esperar deferred one: a host calls the two
 * in pairs. */

VR_EXTERN_C_END

#endif
