/* textfilter: rewrites fixed-position text records by rule. A filter holds
   up to two conditions on the characters at given columns and up to four
   replacements; it is written as a short definition text such as
   "c=1'A' 5'XY'", parsed once and applied line by line. Every record lives
   in the caller's memory (zero it or pass it to its _cria call first); the
   library only allocates the texts, which the destroy calls free. */
#ifndef VORN_TEXTFILTER_H
#define VORN_TEXTFILTER_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef TEXTFILTER_BUILD
#define TEXTFILTER_API VR_DLLEXPORT
#else
#define TEXTFILTER_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* A field: a text at a 0-based column. Occupied when tamanho > 0 and texto
   is not null. */
typedef struct TEXTFILTERCPO {
  int32_t posicao; /* 0-based column */
  int32_t tamanho; /* characters of texto */
  char* texto;     /* owned copy, NUL-terminated, or null */
} TEXTFILTERCPO;

/* Condition types: the low 8 bits are the operator, bit 8 ignores case. */
#define TEXTFILTER_NUNCA 0u         /* never holds */
#define TEXTFILTER_SEMPRE 1u        /* '.' always holds */
#define TEXTFILTER_IGUAL 2u         /* '=' */
#define TEXTFILTER_DIFERENTE 3u     /* '!' */
#define TEXTFILTER_MAIOR 4u         /* '>' */
#define TEXTFILTER_MAIOR_IGUAL 5u   /* ']' */
#define TEXTFILTER_MENOR 6u         /* '<' */
#define TEXTFILTER_MENOR_IGUAL 7u   /* '[' */
#define TEXTFILTER_SEM_CAIXA 0x100u /* 'C': lower-case ASCII letters compare upper-cased */

typedef struct TEXTFILTERCOND {
  uint32_t tipo;
  TEXTFILTERCPO campo;
} TEXTFILTERCOND;

typedef struct TEXTFILTER4 {
  TEXTFILTERCOND condicao[2];
  TEXTFILTERCPO alteracao[4];
} TEXTFILTER4;

#ifdef __cplusplus
static_assert(sizeof(TEXTFILTERCPO) == 16, "TEXTFILTERCPO layout");
static_assert(sizeof(TEXTFILTERCOND) == 24, "TEXTFILTERCOND layout");
static_assert(sizeof(TEXTFILTER4) == 112, "TEXTFILTER4 layout");
#else
_Static_assert(sizeof(TEXTFILTERCPO) == 16, "TEXTFILTERCPO layout");
_Static_assert(sizeof(TEXTFILTERCOND) == 24, "TEXTFILTERCOND layout");
_Static_assert(sizeof(TEXTFILTER4) == 112, "TEXTFILTER4 layout");
#endif

/* Results of TEXTFILTERCPO_compara. */
#define TEXTFILTER_CMP_IGUAL 0
#define TEXTFILTER_CMP_MAIOR 1 /* the line is greater */
#define TEXTFILTER_CMP_MENOR 2 /* the line is less */
#define TEXTFILTER_CMP_INCOMPARAVEL 3

/* Results of TEXTFILTERCPO_modifica. */
#define TEXTFILTER_MOD_VAZIO 0 /* field not occupied */
#define TEXTFILTER_MOD_PAROU 1 /* capacity reached or reference ended */
#define TEXTFILTER_MOD_COMPLETO 2

/* Lines end at their first NUL, LF or CR. Past its end, a line's columns
   are taken from the reference line (a null reference is an empty line). */

/* Fields. */
TEXTFILTER_API void VR_STDCALL TEXTFILTERCPO_cria(TEXTFILTERCPO* f);
TEXTFILTER_API void VR_STDCALL TEXTFILTERCPO_libera_memoria(TEXTFILTERCPO* f);
TEXTFILTER_API void VR_STDCALL TEXTFILTERCPO_destroi(TEXTFILTERCPO* f);
TEXTFILTER_API int VR_STDCALL TEXTFILTERCPO_ocupado(const TEXTFILTERCPO* f);
/* Frees the old text and stores a copy of tamanho characters of texto
   (0 or less: the whole text; an inner NUL ends it) at posicao. 1 when the
   field is occupied afterwards; 0 when it was left empty (null or empty
   text, negative position, no memory). */
TEXTFILTER_API int VR_STDCALL TEXTFILTERCPO_armazena(TEXTFILTERCPO* f, int32_t posicao,
                                                     const char* texto, int32_t tamanho);
/* Field text against the line's characters at its columns; flag bit 0
   ignores case. TEXTFILTER_CMP_*: at the first differing character the
   line is greater or less as a signed byte. */
TEXTFILTER_API int VR_STDCALL TEXTFILTERCPO_compara(const TEXTFILTERCPO* f, const char* linha,
                                                    const char* referencia, int32_t flags);
/* Writes the field text into the line (buffer of capacidade + 1 bytes),
   first extending a short line from the reference. TEXTFILTER_MOD_*. */
TEXTFILTER_API int VR_STDCALL TEXTFILTERCPO_modifica(const TEXTFILTERCPO* f, char* linha,
                                                     int32_t capacidade, const char* referencia);
/* Parses "<column 1-8 digits><delimiter><text><delimiter>" after blanks and
   9-13; stores it when grava is not 0. The address after the closing
   delimiter, or null (nothing stored) when the text does not fit the form,
   the text is empty, or the column is below 1. */
TEXTFILTER_API const char* VR_STDCALL TEXTFILTERCPO_pega_definicao(TEXTFILTERCPO* f,
                                                                   const char* texto,
                                                                   int32_t grava);

/* Conditions. */
TEXTFILTER_API void VR_STDCALL TEXTFILTERCOND_cria(TEXTFILTERCOND* c);
TEXTFILTER_API void VR_STDCALL TEXTFILTERCOND_destroi(TEXTFILTERCOND* c);
/* Sets the type and stores the field; the result of TEXTFILTERCPO_armazena. */
TEXTFILTER_API int VR_STDCALL TEXTFILTERCOND_armazena(TEXTFILTERCOND* c, uint32_t tipo,
                                                      int32_t posicao, const char* texto,
                                                      int32_t tamanho);
/* 1 when the condition holds on the line, else 0. */
TEXTFILTER_API int VR_STDCALL TEXTFILTERCOND_verdadeira(const TEXTFILTERCOND* c, const char* linha,
                                                        const char* referencia);
/* Parses "C" or "c", an operator character (. = ! > ] < [) and a field;
   the address after it, or null. */
TEXTFILTER_API const char* VR_STDCALL TEXTFILTERCOND_pega_definicao(TEXTFILTERCOND* c,
                                                                    const char* texto);

/* Filters. */
/* Condition 1 never holds, condition 2 always holds, no replacement. */
TEXTFILTER_API void VR_STDCALL TEXTFILTER4_cria_simples(TEXTFILTER4* f);
/* A new filter whose first condition is given; the result of
   TEXTFILTERCOND_armazena. */
TEXTFILTER_API int VR_STDCALL TEXTFILTER4_cria_com_condicao(TEXTFILTER4* f, uint32_t tipo,
                                                            int32_t posicao, const char* texto,
                                                            int32_t tamanho);
/* Stores a replacement in the first empty slot: 0 stored, 1 all four slots
   taken (nothing stored), 2 not stored (null or empty text, negative
   position, no memory). */
TEXTFILTER_API int VR_STDCALL TEXTFILTER4_guarda_alteracao(TEXTFILTER4* f, int32_t posicao,
                                                           const char* texto, int32_t tamanho);
/* Initialises the filter and parses one or two conditions and one to four
   replacements. 1 when at least one of each was read; otherwise the filter
   is left empty and the result is 0. */
TEXTFILTER_API int VR_STDCALL TEXTFILTER4_pegou_definicao(TEXTFILTER4* f, const char* definicao);
/* When both conditions hold on linha_teste, applies the replacements in
   order to linha (capacidade + 1 bytes) and returns the TEXTFILTERCPO_modifica
   result of the last occupied slot; 0 when a condition fails or no slot is
   occupied. */
TEXTFILTER_API int VR_STDCALL TEXTFILTER4_processa(const TEXTFILTER4* f, char* linha,
                                                   const char* linha_teste, int32_t capacidade,
                                                   const char* referencia);
TEXTFILTER_API void VR_STDCALL TEXTFILTER4_destroi(TEXTFILTER4* f);

VR_EXTERN_C_END

#endif
