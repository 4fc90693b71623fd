/* keyvalue: the string dictionary and the reader and writer of key=value
   configuration files, single files or families read from the general to
   the specific. */
#ifndef VORN_KEYVALUE_H
#define VORN_KEYVALUE_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef KEYVALUE_BUILD
#define KEYVALUE_API VR_DLLEXPORT
#else
#define KEYVALUE_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Opaque dictionary handle. */
typedef struct KEYVALUE KEYVALUE;
/* Iterator: points at one pair of the table; valid until the next store or
   removal. Compare it with KEYVALUE_fim to end a loop. */
typedef struct KEYVALUE_PAR KEYVALUE_PAR;
typedef KEYVALUE_PAR* KEYVALUE_IT;

/* Option bits. */
#define KEYVALUE_OPT_SEM_CAIXA 0x1u /* keys compare case-insensitively (ASCII) */
#define KEYVALUE_OPT_APAGA 0x2u     /* texts overwritten with zeros before freed */
#define KEYVALUE_OPT_EXATA 0x4u     /* keys used exactly as given (no trimming) */

/* Family flag bit 0: skip the prefix0000 file. */
#define KEYVALUE_FAMILIA_SEM_GERAL 0x1u

/* Construction and options. */
KEYVALUE_API KEYVALUE* VR_STDCALL KEYVALUE_constroi(void);
KEYVALUE_API void VR_STDCALL KEYVALUE_destroi(KEYVALUE* d);
/* Stores the option word and returns it; set it before the first store. */
KEYVALUE_API uint32_t VR_STDCALL KEYVALUE_muda_opcoes(KEYVALUE* d, uint32_t options);

/* Pairs. KEYVALUE_guarda returns the dictionary's copy of the value, null
   when memory ran out (the dictionary is then unchanged). With a null value
   it removes the key: non-null (an empty text) when a pair was removed. */
KEYVALUE_API const char* VR_STDCALL KEYVALUE_guarda(KEYVALUE* d, const char* key,
                                                    const char* value);
/* The value text (owned by the dictionary) or null when absent. */
KEYVALUE_API const char* VR_STDCALL KEYVALUE_recupera(KEYVALUE* d, const char* key);
/* Returns the dictionary when a pair was removed, null when absent. */
KEYVALUE_API KEYVALUE* VR_STDCALL KEYVALUE_remove(KEYVALUE* d, const char* key);
KEYVALUE_API int VR_STDCALL KEYVALUE_tam(const KEYVALUE* d);
KEYVALUE_API int VR_STDCALL KEYVALUE_estaVazio(const KEYVALUE* d);

/* Iteration in key order. */
KEYVALUE_API KEYVALUE_IT VR_STDCALL KEYVALUE_inicio(KEYVALUE* d);
KEYVALUE_API KEYVALUE_IT VR_STDCALL KEYVALUE_fim(KEYVALUE* d);
KEYVALUE_API KEYVALUE_IT* VR_STDCALL KEYVALUE_IT_anda(KEYVALUE_IT* it);
KEYVALUE_API const char* VR_STDCALL KEYVALUE_IT_getChave(KEYVALUE_IT it);
KEYVALUE_API const char* VR_STDCALL KEYVALUE_IT_getValor(KEYVALUE_IT it);

/* Lines and files. */
KEYVALUE_API int VR_STDCALL KEYVALUE_trata_linha(KEYVALUE* d, const char* line, char separator);
KEYVALUE_API int VR_STDCALL KEYVALUE_le_de_arquivo(KEYVALUE* d, const char* file_name);
/* Lines written, 0 when the file cannot be created or written completely. */
KEYVALUE_API int VR_STDCALL KEYVALUE_salva_em_arquivo(KEYVALUE* d, const char* file_name);
KEYVALUE_API int VR_STDCALL KEYVALUE_dump(KEYVALUE* d);

/* File families: prefix, A and B or C as "%02d%02d", then the suffix (or
   the infix and the suffix). Each returns the lines read from all files. */
KEYVALUE_API int VR_STDCALL KEYVALUE_le_arquivos_3cfg(KEYVALUE* d, const char* prefix,
                                                      const char* suffix, int a, int b, int c,
                                                      const char* infix, uint32_t flags);
KEYVALUE_API int VR_STDCALL KEYVALUE_le_arquivos_2cfg(KEYVALUE* d, const char* prefix,
                                                      const char* suffix, int a, int b, int c,
                                                      const char* infix);
KEYVALUE_API int VR_STDCALL KEYVALUE_le_arquivos_cfg(KEYVALUE* d, const char* prefix,
                                                     const char* suffix, int a, int b, int c);
KEYVALUE_API KEYVALUE* VR_STDCALL KEYVALUE_cria_lendo_3cfg(uint32_t options, const char* prefix,
                                                           const char* suffix, int a, int b, int c,
                                                           const char* infix, uint32_t flags);
KEYVALUE_API KEYVALUE* VR_STDCALL KEYVALUE_cria_lendo_2cfg(uint32_t options, const char* prefix,
                                                           const char* suffix, int a, int b, int c,
                                                           const char* infix);
KEYVALUE_API KEYVALUE* VR_STDCALL KEYVALUE_cria_lendo_cfg(uint32_t options, const char* prefix,
                                                          const char* suffix, int a, int b, int c);

VR_EXTERN_C_END

#endif
