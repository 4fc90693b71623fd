/* optfile: start arguments of the form NAME=value and option files. A
   library tests each argument against its option names with the
   OPTFILE_pegou_* calls, which recognise the name and convert the value;
   OPTFILE_le_arquivo hands the tokens of an option file one by one to the
   library's argument handler, as if each had been a start argument. */
#ifndef VORN_OPTFILE_H
#define VORN_OPTFILE_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef OPTFILE_BUILD
#define OPTFILE_API VR_DLLEXPORT
#else
#define OPTFILE_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Matching flags. */
#define OPTFILE_MAIUSCULAS 0x1 /* lower-case ASCII letters of the argument compare upper-cased */
#define OPTFILE_EXATO 0x2      /* the argument must end right after the name */

/* Option-file flags. */
#define OPTFILE_SO_PRIMEIRO 0x1 /* only the first token of each line; the rest is a comment */
#define OPTFILE_COM_BRANCOS 0x2 /* only 9-13 and DEL end a token: tokens may hold blanks */

/* The handler of OPTFILE_le_arquivo: the token (NUL-terminated, valid during
   the call) and the two values given to the reader. Its result is ignored. */
typedef int(VR_STDCALL* OPTFILE_TRATADOR)(char* token, intptr_t primeiro, intptr_t segundo);

/* The rest of the argument after the name (the value, possibly empty), or
   null when the argument is shorter than the name, a character differs, or
   OPTFILE_EXATO is set and characters remain. Points into the argument. */
OPTFILE_API char* VR_STDCALL OPTFILE_compara(const char* argumento, const char* nome,
                                             int32_t flags);

/* When the name matches and the value is shorter than tamanho, copies it
   with its NUL and returns 1; otherwise 0 and the destination is untouched. */
OPTFILE_API int VR_STDCALL OPTFILE_pegou_string(char* destino, int32_t tamanho,
                                                const char* argumento, const char* nome,
                                                int32_t flags);

/* When the name matches, stores the value as a decimal integer (leading
   blanks and 9-13, a sign, digits up to the first other character; 0
   without digits; clamped to the 32-bit range) and returns 1; otherwise 0. */
OPTFILE_API int VR_STDCALL OPTFILE_pegou_int(int32_t* variavel, const char* argumento,
                                             const char* nome, int32_t flags);
OPTFILE_API int VR_STDCALL OPTFILE_pegou_long(int32_t* variavel, const char* argumento,
                                              const char* nome, int32_t flags);

/* When the name matches and the unsigned decimal value fits in bytes (1 to
   8) bytes, stores it little endian and returns 1; otherwise 0 and the
   destination is untouched. */
OPTFILE_API int VR_STDCALL OPTFILE_pegou_binario(void* destino, int32_t bytes,
                                                 const char* argumento, const char* nome,
                                                 int32_t flags);

/* Reads the option file in text mode and calls
   tratador(token, primeiro, segundo) for every token in file order. A line
   whose first token is exactly marcador (when not null) is skipped; a last
   line without a line feed is not read. -1 when the file does not exist
   (or the name or the handler is null) and nothing is called; 0 when it
   cannot be opened; otherwise the result of closing it (0). */
OPTFILE_API int VR_STDCALL OPTFILE_le_arquivo(int32_t flags, const char* arquivo,
                                              const char* marcador, OPTFILE_TRATADOR tratador,
                                              intptr_t primeiro, intptr_t segundo);

VR_EXTERN_C_END

#endif
