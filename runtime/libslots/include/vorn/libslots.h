/* libslots: functions of libraries loaded at run time, bound by name in
 * numbered slots. A registry holds the libraries (each under an alias) and
 * the slots; a library is loaded on the first request for one of its
 * functions and released when the registry is destroyed. Every export uses
 * the C calling convention and also has a twin with a leading underscore. */
#ifndef VORN_LIBSLOTS_H
#define VORN_LIBSLOTS_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef LIBSLOTS_BUILD
#define LIBSLOTS_API VR_DLLEXPORT
#else
#define LIBSLOTS_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

typedef struct LIBSLOTS LIBSLOTS;

/* Results: 0 success; 3 library not loadable; 4 function not exported;
 * 6 no memory for the cell's alias; 7, 8, 9 registra_biblioteca (no table,
 * no memory or no file name, every slot taken); 10, 11, 12 registra_funcao
 * (no table, slot out of range, no memory or no name); 13, 14, 15, 17, 18,
 * 19, 21 pega_funcao (no function table, slot out of range, slot not named,
 * an earlier attempt failed, every cell used by other aliases, no library
 * table, no library under the alias). */

/* A registry with `bibliotecas` library slots (4 when 0 or less) and
 * `funcoes` function slots (10 when 0 or less); null when out of memory. */
LIBSLOTS_API LIBSLOTS* VR_CDECL LIBSLOTS_cria(int32_t bibliotecas, int32_t funcoes);
LIBSLOTS_API LIBSLOTS* VR_CDECL _LIBSLOTS_cria(int32_t bibliotecas, int32_t funcoes);
/* The same, marked lazy (libraries are loaded on first use either way). */
LIBSLOTS_API LIBSLOTS* VR_CDECL _LIBSLOTS_cria_lazy(int32_t bibliotecas, int32_t funcoes);

/* Releases every loaded library and frees the registry; null is accepted. */
LIBSLOTS_API void VR_CDECL LIBSLOTS_destroi(LIBSLOTS* reg);
LIBSLOTS_API void VR_CDECL _LIBSLOTS_destroi(LIBSLOTS* reg);

/* Registers `arquivo` under `alias` (null: no alias, which answers every
 * alias). An alias that already matches a library returns 0 unchanged. */
LIBSLOTS_API int VR_CDECL LIBSLOTS_registra_biblioteca(LIBSLOTS* reg, const char* alias,
                                                       const char* arquivo);
LIBSLOTS_API int VR_CDECL _LIBSLOTS_registra_biblioteca(LIBSLOTS* reg, const char* alias,
                                                        const char* arquivo);

/* Names function slot `slot`; a slot already named keeps its first name. */
LIBSLOTS_API int VR_CDECL LIBSLOTS_registra_funcao(LIBSLOTS* reg, int32_t slot, const char* nome);
LIBSLOTS_API int VR_CDECL _LIBSLOTS_registra_funcao(LIBSLOTS* reg, int32_t slot, const char* nome);

/* Stores in *endereco the address of slot `slot`'s function in the library
 * of `alias` (null: any), loading it on first use; other results leave
 * *endereco unchanged. */
LIBSLOTS_API int VR_CDECL LIBSLOTS_pega_funcao(LIBSLOTS* reg, int32_t slot, const char* alias,
                                               void** endereco);
LIBSLOTS_API int VR_CDECL _LIBSLOTS_pega_funcao(LIBSLOTS* reg, int32_t slot, const char* alias,
                                                void** endereco);

VR_EXTERN_C_END

#endif
