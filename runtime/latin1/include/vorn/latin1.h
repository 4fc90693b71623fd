/* latin1: folding of the 8-bit texts (ISO-8859-1 with the Windows additions
   in 0x80-0x9F) to plain ASCII, and conversion to and from HTML character
   references. */
#ifndef VORN_LATIN1_H
#define VORN_LATIN1_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/dynstr.h"

#ifdef LATIN1_BUILD
#define LATIN1_API VR_DLLEXPORT
#else
#define LATIN1_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Decoding mode: 1 keeps Latin-1 (a named reference becomes its code); any
   other value folds (a named reference becomes its ASCII fallback). */
#define LATIN1_MODO_LATIN1 1
#define LATIN1_MODO_ASCII 0

/* Folding. 0-127 are returned unchanged; other values fold by their low
   seven bits, so 0xE1 and the sign-extended -31 both give 'a'. */
LATIN1_API int VR_STDCALL LATIN1_filtra_carac(int c);
LATIN1_API char* VR_STDCALL LATIN1_filtra_string(char* text);
/* dest holds n + 1 bytes: at most n characters, then NULs up to position n. */
LATIN1_API char* VR_STDCALL LATIN1_copia_filtrando(char* dest, int32_t n, const char* text);

/* HTML references. The _para_DYNSTR forms append to the dynamic string and
   return the address of the source text's terminating NUL. */
LATIN1_API const char* VR_STDCALL LATIN1_html_codifica_para_DYNSTR(DYNSTR* h, const char* text);
LATIN1_API char* VR_STDCALL LATIN1_html_copia_codificando(char* dest, int32_t n, const char* text);
LATIN1_API const char* VR_STDCALL LATIN1_html_decodifica_para_DYNSTR(DYNSTR* h, const char* text,
                                                                     int mode);
LATIN1_API char* VR_STDCALL LATIN1_html_copia_decodificando(char* dest, int32_t n, const char* text,
                                                            int mode);
/* In place: the result is never longer than the text. */
LATIN1_API char* VR_STDCALL LATIN1_html_decodifica_string(char* text, int mode);

VR_EXTERN_C_END

#endif
