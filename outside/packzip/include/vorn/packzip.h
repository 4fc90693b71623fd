/* packzip: the system's own zip component, built twice (libpackzip.so and
 * libpackzipb.so) with the same functions; each writes its own name as the
 * comment of the archives it makes. Arguments are pointer-sized: texts are
 * passed as their addresses. A session is named by the archive path text.
 *
 * Results: 0 success; 1 null or invalid argument; 2 the archive cannot be
 * created; 3 the session is already open, or 16 are; 4 unknown session;
 * 5 entry name absolute or with a ".." part; 6 the file cannot be read;
 * 7 the archive could not be written (none is left); 8 archive unreadable
 * or damaged; 9 entry missing; 10 destination cannot be written; 11 an
 * entry was refused (absolute, "..", or a symbolic link; the others were
 * extracted). Extraction never writes outside the destination. */
#ifndef VORN_PACKZIP_H
#define VORN_PACKZIP_H

#include <stdint.h>

#include "vorn/abi.h"

#if defined(PACKZIP_BUILD) || defined(PACKZIPB_BUILD)
#define PACKZIP_API VR_DLLEXPORT
#else
#define PACKZIP_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Compression level 0-9 (-1: 6) for later entries; r2-r5 must be 0. */
PACKZIP_API int VR_STDCALL PACKZIP_configura(intptr_t nivel, intptr_t r2, intptr_t r3, intptr_t r4,
                                             intptr_t r5);
/* Creates or truncates the archive and opens its session. */
PACKZIP_API int VR_STDCALL PACKZIP_sessao_inicia(intptr_t arquivo_zip);
/* Adds the file's content as it is now, as "<log name>/<name>" (name empty:
 * the file's base name; log name empty: no folder part). */
PACKZIP_API int VR_STDCALL PACKZIP_sessao_insere_arq(intptr_t sessao, intptr_t arquivo,
                                                     intptr_t nome, intptr_t nome_log);
/* Writes the archive and ends the session (fecha_zip: the older name). */
PACKZIP_API int VR_STDCALL PACKZIP_sessao_encerra(intptr_t sessao);
PACKZIP_API int VR_STDCALL PACKZIP_fecha_zip(intptr_t sessao);
/* Extracts one entry into a file; r4 and r5 are not used. */
PACKZIP_API int VR_STDCALL PACKZIP_unzip_arq(intptr_t arquivo_zip, intptr_t entrada,
                                             intptr_t destino, intptr_t r4, intptr_t r5);
/* An archive holding one file under its base name. */
PACKZIP_API int VR_STDCALL PACKZIP_puro_zip_arq(intptr_t arquivo, intptr_t arquivo_zip);
/* Extracts the first entry into a file. */
PACKZIP_API int VR_STDCALL PACKZIP_puro_unzip_arq(intptr_t arquivo_zip, intptr_t destino);
/* Every entry into a folder, by base name / keeping the entries' folders. */
PACKZIP_API int VR_STDCALL PACKZIP_mini_beta_unzipa_um_arquivo(intptr_t arquivo_zip,
                                                               intptr_t pasta);
PACKZIP_API int VR_STDCALL PACKZIP_mini_beta_unzipa_com_subdirs(intptr_t arquivo_zip,
                                                                intptr_t pasta);

VR_EXTERN_C_END

#endif
