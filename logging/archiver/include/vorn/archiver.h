/* archiver: zip archives through one of two zip libraries loaded by name on
 * first use, index 0 ("PACKZIP.DLL") or 1 ("PACKZIPB.DLL"; any other index
 * counts as 0). Every operation is forwarded with its arguments unchanged
 * to the function of the same name in the chosen library and returns its
 * result, or one of the archiver's own codes:
 *   28 the registry cannot be created, 29 the library cannot be registered,
 *   30 the function cannot be registered, 31 the library cannot be loaded or
 *   lacks the function (remembered for the rest of the process).
 * The ARCHIVER_ calls take the library index first; the PACKZIPx_ calls use
 * the index chosen with PACKZIPx_qual_biblioteca (0 at load). */
#ifndef VORN_ARCHIVER_H
#define VORN_ARCHIVER_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef ARCHIVER_BUILD
#define ARCHIVER_API VR_DLLEXPORT
#else
#define ARCHIVER_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

ARCHIVER_API int VR_STDCALL ARCHIVER_configura(int32_t indice, intptr_t a1, intptr_t a2,
                                               intptr_t a3, intptr_t a4, intptr_t a5);
ARCHIVER_API int VR_STDCALL ARCHIVER_sessao_inicia(int32_t indice, intptr_t a1);
ARCHIVER_API int VR_STDCALL ARCHIVER_sessao_encerra(int32_t indice, intptr_t a1);
ARCHIVER_API int VR_STDCALL ARCHIVER_sessao_insere_arq(int32_t indice, intptr_t a1, intptr_t a2,
                                                       intptr_t a3, intptr_t a4);
ARCHIVER_API int VR_STDCALL ARCHIVER_fecha_zip(int32_t indice, intptr_t a1);
ARCHIVER_API int VR_STDCALL ARCHIVER_unzip_arq(int32_t indice, intptr_t a1, intptr_t a2,
                                               intptr_t a3, intptr_t a4, intptr_t a5);
ARCHIVER_API int VR_STDCALL ARCHIVER_puro_zip_arq(int32_t indice, intptr_t a1, intptr_t a2);
ARCHIVER_API int VR_STDCALL ARCHIVER_puro_unzip_arq(int32_t indice, intptr_t a1, intptr_t a2);
ARCHIVER_API int VR_STDCALL ARCHIVER_mini_beta_unzipa_um_arquivo(int32_t indice, intptr_t a1,
                                                                 intptr_t a2);
ARCHIVER_API int VR_STDCALL ARCHIVER_mini_beta_unzipa_com_subdirs(int32_t indice, intptr_t a1,
                                                                  intptr_t a2);

/* A non-negative index becomes the chosen one; returns the chosen index. */
ARCHIVER_API int32_t VR_STDCALL PACKZIPx_qual_biblioteca(int32_t indice);

ARCHIVER_API int VR_STDCALL PACKZIPx_configura(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                               intptr_t a5);
ARCHIVER_API int VR_STDCALL PACKZIPx_sessao_inicia(intptr_t a1);
ARCHIVER_API int VR_STDCALL PACKZIPx_sessao_encerra(intptr_t a1);
ARCHIVER_API int VR_STDCALL PACKZIPx_sessao_insere_arq(intptr_t a1, intptr_t a2, intptr_t a3,
                                                       intptr_t a4);
ARCHIVER_API int VR_STDCALL PACKZIPx_fecha_zip(intptr_t a1);
ARCHIVER_API int VR_STDCALL PACKZIPx_unzip_arq(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,
                                               intptr_t a5);
ARCHIVER_API int VR_STDCALL PACKZIPx_puro_zip_arq(intptr_t a1, intptr_t a2);
ARCHIVER_API int VR_STDCALL PACKZIPx_puro_unzip_arq(intptr_t a1, intptr_t a2);

VR_EXTERN_C_END

#endif
