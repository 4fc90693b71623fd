/* offerkit: the promotion engine, a plug-in the host loads by name, one
   handle per active promotion. Built twice from one source set: offerkitb
   (every type: 1 sponsor code, 3 recipe, 10-19 coupon promotions PINCV00 to
   PINCV09) and offerkitk (types 10-19 only, a text area of 512 bytes).

   Per sale: OFFERKIT_inicializou (resets the whole state), the setters and
   OFFERKIT_item_entra for every item, OFFERKIT_aplicou at the end, then the
   texts and the result. One host thread per handle.

   The handle cell is host memory. A library only ever reads, writes or
   frees a state it allocated itself: any other pointer in a cell (garbage,
   a freed state, the other build's state) counts as no state.

   Coupon promotions: an eligible sale whose count is 0 still gets a code
   and applies. Money arguments are the address of a 6-byte money value
   (2 decimals). */
#ifndef VORN_OFFERKIT_H
#define VORN_OFFERKIT_H

#include <stdint.h>

#include "vorn/abi.h"

#if defined(OFFERKIT_BUILD)
#define OFFERKIT_API VR_DLLEXPORT
#else
#define OFFERKIT_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* The host's handle cell: the state and the size recorded with it. */
typedef struct OFFERKIT_CELULA {
  void* estado;
  int32_t tamanho;
} OFFERKIT_CELULA;

/* Sizes of the texts the readers point at (NUL included). The text area
   holds 2,800 bytes in offerkitb and 512 in offerkitk. */
#define OFFERKIT_TAM_TEXTO_B 2800
#define OFFERKIT_TAM_TEXTO_K 512
#define OFFERKIT_TAM_ESPECIFICO 50
#define OFFERKIT_TAM_REGMOV 49
/* The depth of the coupon promotions' key containers (PINCV%02d.BV0). */
#define OFFERKIT_PROFUNDIDADE_BV0 4

/* 1 for a type this build supports (offerkitb: 1, 3, 10-19; offerkitk:
   10-19), else 0. */
OFFERKIT_API int32_t VR_STDCALL OFFERKIT_tipo_suportado(int32_t tipo);
/* Sets both words of the cell to 0. */
OFFERKIT_API void VR_STDCALL OFFERKIT_cria(OFFERKIT_CELULA* celula);
/* 1 when the promotion is ready for a sale: list P opened (and for type 3
   the distinct-item list allocated). An unsupported type destroys the
   state and answers 0. */
OFFERKIT_API int32_t VR_STDCALL OFFERKIT_inicializou(OFFERKIT_CELULA* celula, int32_t tipo);
/* Closes the lists, frees the state and zeroes the cell; a cell whose state
   this library did not make is left alone. */
OFFERKIT_API void VR_STDCALL OFFERKIT_destroi(OFFERKIT_CELULA* celula);
/* 1 when the item (the decimal code text, the fourth further argument;
   the others are not read) takes part: in list P and not in list E. */
OFFERKIT_API int32_t VR_STDCALL OFFERKIT_item_entra(OFFERKIT_CELULA* celula, const void* a,
                                                    const void* b, const void* c,
                                                    const char* codigo, const void* d);
/* 1 when the promotion applied at the end of the sale (host numbers A, B
   and C, the item count as text, the sale total); else 0, with the reason
   in the result code and, when set, the log line. */
OFFERKIT_API int32_t VR_STDCALL OFFERKIT_aplicou(OFFERKIT_CELULA* celula, int32_t a, int32_t b,
                                                 int32_t c, const char* itens, const void* total);
/* OFFERKIT_col_tem_sugestao with 40 columns. */
OFFERKIT_API int32_t VR_STDCALL OFFERKIT_tem_sugestao(OFFERKIT_CELULA* celula, const char* itens,
                                                      const void* total);
/* 1 when a purchase suggestion was written into the text area. */
OFFERKIT_API int32_t VR_STDCALL OFFERKIT_col_tem_sugestao(OFFERKIT_CELULA* celula, int32_t colunas,
                                                          const char* itens, const void* total);
/* 1 for parameter 1; for 2, 1 when the type is 10-19; else 0. */
OFFERKIT_API int32_t VR_STDCALL OFFERKIT_pega_parametro(OFFERKIT_CELULA* celula, int32_t n);
/* Wraps the text area to the width (below 1 taken as 1): a blank before
   the width becomes an LF; a word longer than the width is left whole.
   Answers and stores the line count. */
OFFERKIT_API int32_t VR_STDCALL OFFERKIT_ajusta_texto(OFFERKIT_CELULA* celula, int32_t largura);
OFFERKIT_API char* VR_STDCALL OFFERKIT_aponta_texto(OFFERKIT_CELULA* celula);
OFFERKIT_API char* VR_STDCALL OFFERKIT_aponta_especifico(OFFERKIT_CELULA* celula);
OFFERKIT_API char* VR_STDCALL OFFERKIT_aponta_regmov(OFFERKIT_CELULA* celula);
/* At most 29 characters; null empties. */
OFFERKIT_API void VR_STDCALL OFFERKIT_guarda_cliente(OFFERKIT_CELULA* celula, const char* texto);
OFFERKIT_API void VR_STDCALL OFFERKIT_guarda_usuario(OFFERKIT_CELULA* celula, const char* texto);
/* Negative numbers are stored as 0. */
OFFERKIT_API void VR_STDCALL OFFERKIT_tipo_venda(OFFERKIT_CELULA* celula, int32_t tipo);
OFFERKIT_API int32_t VR_STDCALL OFFERKIT_pega_resultado(OFFERKIT_CELULA* celula);
/* When the log-line flag is set, at most tamanho characters of the text
   area and a NUL (buffer holds tamanho + 1; a negative tamanho copies
   nothing); otherwise an empty text; nothing for a null buffer. */
OFFERKIT_API void VR_STDCALL OFFERKIT_pega_linha_a_logar(OFFERKIT_CELULA* celula, char* buffer,
                                                         int32_t tamanho);

VR_EXTERN_C_END

#endif
