/* jsonparse: the system's JSON. Trees of VJSON nodes that callers build,
   query, change and print; a push parser (JSONPARSE) fed one character at
   a time that builds such a tree; and FILAJSON, a fixed-capacity queue of
   trees guarded by a mutex that hands JSON messages between threads.

   Texts are ISO-8859-1 bytes on the application side. Integers are kept
   exactly, as an 18-byte BINQ18 magnitude (fieldtypes) with a sign type:
   the parser refuses an integer of more than 42 digits (what a BINQ18
   holds) with error 5 at the byte that ends it; a float keeps any number
   of digits as its text.

   Feeding the parser:
   - JSONPARSE_tratou_caracter takes a code 0-255. Callers holding a signed
     char must convert it first ((unsigned char)c): a negative code is
     refused with error 1, so a Latin-1 byte passed as a negative char
     fails the parse. VJSON_parse_str_erro feeds the text's bytes as
     unsigned values, so Latin-1 strings parse.
   - JSONPARSE_terminou answers 1 when the parser stands at the end of a
     complete top-level value, and also before any value has begun. A caller
     that asks after every character (as VJSON_parse_str_erro does) must
     therefore skip blanks, tabs, line feeds and carriage returns before the
     first '{' or '[': VJSON_parse_string(" {}") is null, because the
     parser is already "complete" after the blank.
   - Only an object or an array is a top-level value. Block comments are
     allowed where blanks are; "1." and "1.e5" read as floats.
   - A \u escape of U+0080-U+00FF becomes that single byte; any other code
     point is stored as UTF-8 (1 to 4 bytes).

   Printing writes every byte below 0x20 (other than the named escapes) and
   every byte from 0x80 up as its own \u00XX escape. A character above
   U+00FF stored as UTF-8 therefore prints as one escape per byte (the euro
   sign E2 82 AC as \u00E2\u0082\u00AC), not as its code point: callers that
   need the code point send such texts by other means. Numbers print the
   same in every locale (always a '.' point); a double that is not finite
   prints as null. A number kept as text prints as an RFC 8259 number with
   its digits: "1." as 1.0, "1.e5" as 1.0e5, without the blanks that
   followed it; a text given to VJSON_cria_FloatComoString that is no
   number prints as null. */
#ifndef VORN_JSONPARSE_H
#define VORN_JSONPARSE_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/dynstr.h"
#include "vorn/fieldtypes.h"
#include "vorn/moneyval2.h"
#include "vorn/moneyval4.h"

#ifdef JSONPARSE_BUILD
#define JSONPARSE_API VR_DLLEXPORT
#else
#define JSONPARSE_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Node types (VJSON_tipo). */
#define VJSON_FALSE 0
#define VJSON_TRUE 1
#define VJSON_NULL 2
#define VJSON_STRING 3
#define VJSON_ARRAY 4
#define VJSON_OBJECT 5
#define VJSON_INTEIRO 6     /* integer >= 0: the BINQ18 magnitude */
#define VJSON_INTEIRO_NEG 7 /* negative integer: the BINQ18 magnitude */
#define VJSON_DOUBLE 8
#define VJSON_NUMERO_TEXTO 9 /* number kept as its text (as read) */
#define VJSON_FIXO_TEXTO 10  /* fixed-point number kept as text (made from a binary) */

/* Parser error codes (JSONPARSE_pega_ultima_falha). */
#define JSONPARSE_OK 0
#define JSONPARSE_E_CARACTER 1    /* character not allowed here (also a code outside 0-255) */
#define JSONPARSE_E_LITERAL 2     /* bad true, false or null */
#define JSONPARSE_E_ESCAPE 3      /* bad escape sequence */
#define JSONPARSE_E_UNICODE 4     /* bad \u sequence or surrogate pair */
#define JSONPARSE_E_NUMERO 5      /* bad number */
#define JSONPARSE_E_PROFUNDO 6    /* nesting deeper than 40 levels */
#define JSONPARSE_E_DESBALANCO 7  /* unbalanced brackets, or no complete value */
#define JSONPARSE_E_CHAVE 8       /* key expected */
#define JSONPARSE_E_DOIS_PONTOS 9 /* colon expected */
#define JSONPARSE_E_MEMORIA 10    /* no memory for the token buffer or a node */

/* FILAJSON_poe results. */
#define FILAJSON_OK 0          /* stored (or a null tree, ignored) */
#define FILAJSON_CHEIA 1       /* the queue is full */
#define FILAJSON_NULA 2        /* null queue */
#define FILAJSON_SEM_MEMORIA 3 /* the copy could not be made: nothing stored */

/* Opaque objects owned by the library. */
typedef struct VJSON VJSON;
typedef struct JSONPARSE JSONPARSE;
typedef struct FILAJSON FILAJSON;

/* ---- Parsing ---------------------------------------------------------- */

/* A new parser (40 levels, comments allowed); null when memory runs out. */
JSONPARSE_API JSONPARSE* VR_STDCALL JSONPARSE_cria(void);
/* 1 when the character (0-255) is accepted; 0 on a syntax error, whose
   code is kept: the parser is then only good for destroying. */
JSONPARSE_API int VR_STDCALL JSONPARSE_tratou_caracter(JSONPARSE* p, int32_t caracter);
/* 1 at the end of a complete top-level value, or before one has begun:
   the tree (null when none) goes to *arvore when arvore is given (the
   caller then owns it) and the parser's bottom level closes, so that a
   second call answers 0. Otherwise 0, with error 7. */
JSONPARSE_API int VR_STDCALL JSONPARSE_terminou(JSONPARSE* p, VJSON** arvore);
/* The last error code; -1 for a null parser. */
JSONPARSE_API int VR_STDCALL JSONPARSE_pega_ultima_falha(const JSONPARSE* p);
/* Frees the parser, its pending key and a tree not handed over. */
JSONPARSE_API void VR_STDCALL JSONPARSE_destroi(JSONPARSE* p);

/* Feeds the NUL-terminated text byte by byte and returns the tree at the
   first byte after which the parser is complete; bytes after it are never
   read. On a refused byte: null, its offset in *posicao and the code in
   *erro (each when given). A text that ends first: null, nothing stored. */
JSONPARSE_API VJSON* VR_STDCALL VJSON_parse_str_erro(const char* texto, int32_t* posicao,
                                                     int32_t* erro);
JSONPARSE_API VJSON* VR_STDCALL VJSON_parse_string(const char* texto);

/* ---- Building --------------------------------------------------------- */

/* Each returns a new node, or null when memory runs out. */
JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_um(int32_t tipo);
JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_String(const char* texto);
JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_FloatComoString(const char* texto);
JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_NumeroDoub(double valor);
JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_inteiro(int32_t valor);
/* The n-byte little-endian number (at most 18 bytes taken); n of 1-8 is a
   plain binary, 9-18 the BINQn layout. Null for n < 0 or null bytes. */
JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_binario(const void* bytes, int32_t n);
/* decimais <= 0: VJSON_cria_binario. Otherwise the number as text with a
   point before its last decimais digits (type 10); null for n outside 1-18. */
JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_binfixo(const void* bytes, int32_t n, int32_t decimais);
/* "-digits" gives type 7, other texts type 6, read by BINQ18_atob (a
   number of more than 42 digits keeps its lowest 42). */
JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_int_lendo_string(const char* texto);
/* A deep copy of the node and its children (not its siblings); null when
   memory runs out or a node has an unknown type. */
JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_copia(const VJSON* no);

/* ---- Changing ----------------------------------------------------------
   Items added belong to the container. The adds answer 1 when the item was
   added, else 0 (the item stays the caller's). */
JSONPARSE_API int VR_STDCALL VJSON_adiciona_a_array(VJSON* container, VJSON* item);
/* Gives the item a copy of the name (freeing a name it had) and appends it;
   duplicates are not checked. */
JSONPARSE_API int VR_STDCALL VJSON_adiciona_item(VJSON* objeto, const char* nome, VJSON* item);
/* Unlink the n-th child (from 0) or the first item of that name and return
   it without siblings (the caller owns it); null when there is none. */
JSONPARSE_API VJSON* VR_STDCALL VJSON_destaca_item_de_array(VJSON* container, int32_t n);
JSONPARSE_API VJSON* VR_STDCALL VJSON_destaca_item_de_objeto(VJSON* objeto, const char* nome);
JSONPARSE_API void VR_STDCALL VJSON_remove_item_de_array(VJSON* container, int32_t n);
JSONPARSE_API void VR_STDCALL VJSON_remove_item_de_objeto(VJSON* objeto, const char* nome);
/* Put the item in the old one's place and destroy the old one: 1. When
   there is no such child nothing changes, the item stays the caller's: 0.
   The object form gives the item a copy of the name. */
JSONPARSE_API int VR_STDCALL VJSON_atualiza_item_em_array(VJSON* container, int32_t n, VJSON* item);
JSONPARSE_API int VR_STDCALL VJSON_atualiza_item_em_objeto(VJSON* objeto, const char* nome,
                                                           VJSON* item);
/* Frees the node, its children and every following sibling. */
JSONPARSE_API void VR_STDCALL VJSON_destroi(VJSON* no);

/* ---- Reading ---------------------------------------------------------- */

/* The type code; -1 for null. */
JSONPARSE_API int VR_STDCALL VJSON_tipo(const VJSON* no);
/* The text of a type 3, 9 or 10 node (null when none or another type). */
JSONPARSE_API const char* VR_STDCALL VJSON_conteudo_pstring(const VJSON* no);
/* The double of a type 8 node, or null. */
JSONPARSE_API double* VR_STDCALL VJSON_conteudo_pdouble(VJSON* no);
/* The magnitude of a type 6 or 7 node, or null. Read as a BINQ16 it is the
   same number while it has at most 38 digits. */
JSONPARSE_API BINQ18* VR_STDCALL VJSON_conteudo_pbinq18(VJSON* no);
JSONPARSE_API BINQ16* VR_STDCALL VJSON_conteudo_pbinq16(VJSON* no);
JSONPARSE_API int VR_STDCALL VJSON_quantos_filhos(const VJSON* container);
JSONPARSE_API VJSON* VR_STDCALL VJSON_pega_item_de_array(const VJSON* container, int32_t n);
/* The first item whose name equals nome, ASCII letters folded. */
JSONPARSE_API VJSON* VR_STDCALL VJSON_pega_item_de_objeto(const VJSON* objeto, const char* nome);

/* Typed reads of an object item: 1 when done, 0 when the item is missing
   or of a type the call does not take. */
JSONPARSE_API int VR_STDCALL VJSON_extraiu_string(const VJSON* objeto, const char* nome, char* buf,
                                                  int32_t tamanho);
JSONPARSE_API int VR_STDCALL VJSON_extraiu_moneyval(const VJSON* objeto, const char* nome,
                                                    MONEYVAL* valor);
JSONPARSE_API int VR_STDCALL VJSON_extraiu_moneyval4(const VJSON* objeto, const char* nome,
                                                     MONEYVAL4* valor);
JSONPARSE_API int VR_STDCALL VJSON_extraiu_porc2(const VJSON* objeto, const char* nome,
                                                 unsigned char* campo2);
JSONPARSE_API int VR_STDCALL VJSON_extraiu_porc4(const VJSON* objeto, const char* nome,
                                                 unsigned char* campo4);
JSONPARSE_API int VR_STDCALL VJSON_extraiu_data_DD_MM_AAAA(const VJSON* objeto, const char* nome,
                                                           DATAC* data);
JSONPARSE_API int VR_STDCALL VJSON_extraiu_data_DDMMAAAA(const VJSON* objeto, const char* nome,
                                                         DATAC* data);
JSONPARSE_API int VR_STDCALL VJSON_extraiu_data_AAAA_MM_DD(const VJSON* objeto, const char* nome,
                                                           DATAC* data);
JSONPARSE_API int VR_STDCALL VJSON_extraiu_base64_de_objeto(const VJSON* objeto, const char* nome,
                                                            void* destino, int32_t tamanho,
                                                            int32_t* contagem);

/* Typed additions of a string item to an object: 1 when added, 0 when
   nothing was added (memory or the encoding failed). */
JSONPARSE_API int VR_STDCALL VJSON_adiciona_item_base64(VJSON* objeto, const char* nome,
                                                        const void* bytes, int32_t n);
JSONPARSE_API int VR_STDCALL VJSON_monta_data_editada(VJSON* objeto, const char* nome,
                                                      const DATAC* data);
JSONPARSE_API int VR_STDCALL VJSON_monta_data_DDMMAAAA(VJSON* objeto, const char* nome,
                                                       const DATAC* data);
JSONPARSE_API int VR_STDCALL VJSON_monta_data_AAAAMMDD(VJSON* objeto, const char* nome,
                                                       const DATAC* data);

/* ---- Printing ----------------------------------------------------------
   A new text owned by the caller (VJSON_free), or null when memory runs
   out or a node has an unknown type. formatado 0: compact; otherwise one
   item a line, tabs for depth, comma first. */
JSONPARSE_API char* VR_STDCALL VJSON_print(const VJSON* no, int32_t formatado);
/* The text begins with `antes` blanks, and `depois` zeroed bytes are
   allocated after its NUL for the caller's use (negative counts are 0). */
JSONPARSE_API char* VR_STDCALL VJSON_print_com_reserva(const VJSON* no, int32_t formatado,
                                                       int32_t antes, int32_t depois);
JSONPARSE_API void VR_STDCALL VJSON_free(char* texto);
/* Prints the tree into a new dynamic string in *saida: 1, or 0 on failure. */
JSONPARSE_API int VR_STDCALL VJSON_DYNSTR_editou(const VJSON* no, int32_t formatado,
                                                 DYNSTR** saida);

/* ---- FILAJSON ----------------------------------------------------------
   Every call but FILAJSON_cria holds the queue's mutex for its whole work,
   deep copies included. FILAJSON_destroi must not race with other calls. */

/* A queue of `capacidade` trees; 0 or below gives a queue that is always
   full. When the slot array cannot be allocated the queue holds 2. Null
   when the queue itself cannot be made. */
JSONPARSE_API FILAJSON* VR_STDCALL FILAJSON_cria(int32_t capacidade);
/* Stores a deep copy of the tree (the caller keeps its own): FILAJSON_OK,
   FILAJSON_CHEIA, FILAJSON_NULA or FILAJSON_SEM_MEMORIA. A null tree
   stores nothing and answers 0. */
JSONPARSE_API int VR_STDCALL FILAJSON_poe(FILAJSON* fila, const VJSON* arvore);
/* Removes and returns the oldest tree (the caller owns it); null when empty. */
JSONPARSE_API VJSON* VR_STDCALL FILAJSON_proximo(FILAJSON* fila);
/* A deep copy of the oldest tree, which stays; null when empty. */
JSONPARSE_API VJSON* VR_STDCALL FILAJSON_copia_primeiro(FILAJSON* fila);
JSONPARSE_API int VR_STDCALL FILAJSON_quantos(FILAJSON* fila);
/* Destroys the trees still held and the queue; null is ignored. */
JSONPARSE_API void VR_STDCALL FILAJSON_destroi(FILAJSON* fila);

VR_EXTERN_C_END

#endif
