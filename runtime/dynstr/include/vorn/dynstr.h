/* dynstr: the growable text buffer. A handle owned by the library holds a
   NUL-terminated byte string that grows on demand and carries a read
   position, so it can also be consumed like a stream. */
#ifndef VORN_DYNSTR_H
#define VORN_DYNSTR_H

#include <stdarg.h>
#include <stdint.h>

#include "vorn/abi.h"

#ifdef DYNSTR_BUILD
#define DYNSTR_API VR_DLLEXPORT
#else
#define DYNSTR_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Opaque handle. */
typedef struct DYNSTR DYNSTR;

/* Result codes. */
#define DYNSTR_OK 0
#define DYNSTR_ERR_HANDLE_ALLOC 1 /* the handle could not be allocated */
#define DYNSTR_ERR_NULL_HANDLE 2
#define DYNSTR_ERR_NO_MEMORY 3   /* growing the buffer failed */
#define DYNSTR_ERR_FORMAT 4      /* the formatter reported an error */
#define DYNSTR_ERR_NULL_SOURCE 5 /* DYNSTR_append with a null source */
#define DYNSTR_ERR_OPEN 6        /* the file could not be opened or created */
#define DYNSTR_ERR_READ 7
#define DYNSTR_ERR_NULL_TEXT 8 /* null text or null file name */
#define DYNSTR_ERR_WRITE 9     /* write error or short write */

/* Option bit 0: wipe the buffer with zeros before it is freed. */
#define DYNSTR_OPT_WIPE 0x1u

/* Creation and destruction. The handle is returned in *pp (null on failure). */
DYNSTR_API int VR_STDCALL DYNSTR_cria(DYNSTR** pp);
DYNSTR_API int VR_STDCALL DYNSTR_cria_inic(DYNSTR** pp, const char* text);
DYNSTR_API int VR_STDCALL DYNSTR_cria_vprintf(DYNSTR** pp, const char* fmt, va_list ap);
DYNSTR_API int VR_CDECL _DYNSTR_cria_printf(DYNSTR** pp, const char* fmt, ...) VR_PRINTF(2, 3);
DYNSTR_API int VR_STDCALL DYNSTR_cria_lendo_arquivo(DYNSTR** pp, const char* file_name);
DYNSTR_API int VR_STDCALL DYNSTR_destroi(DYNSTR* h);
DYNSTR_API DYNSTR** VR_STDCALL DYNSTR_ptr_destroi(DYNSTR** pp);
/* C-convention forms, also exported as _DYNSTR_vs_destroi and _DYNSTR_vs_str. */
DYNSTR_API int VR_CDECL DYNSTR_vs_destroi(DYNSTR* h);
DYNSTR_API int VR_CDECL _DYNSTR_vs_destroi(DYNSTR* h);
DYNSTR_API const char* VR_CDECL DYNSTR_vs_str(const DYNSTR* h);
DYNSTR_API const char* VR_CDECL _DYNSTR_vs_str(const DYNSTR* h);

/* Appending; each keeps the buffer NUL-terminated. */
DYNSTR_API int VR_STDCALL DYNSTR_puts(DYNSTR* h, const char* text);
DYNSTR_API int VR_STDCALL DYNSTR_putc(DYNSTR* h, int c);
DYNSTR_API int VR_STDCALL DYNSTR_put_bloco(DYNSTR* h, const void* bytes, uint32_t count);
DYNSTR_API int VR_STDCALL DYNSTR_append(DYNSTR* h, const DYNSTR* source);
DYNSTR_API int VR_STDCALL DYNSTR_vprintf(DYNSTR* h, const char* fmt, va_list ap);
DYNSTR_API int VR_CDECL _DYNSTR_printf(DYNSTR* h, const char* fmt, ...) VR_PRINTF(2, 3);
DYNSTR_API int VR_STDCALL DYNSTR_aloca(DYNSTR* h, uint32_t n);

/* Reading. */
DYNSTR_API int VR_STDCALL DYNSTR_getc(DYNSTR* h);
DYNSTR_API int VR_STDCALL DYNSTR_peek(const DYNSTR* h);
DYNSTR_API uint32_t VR_STDCALL DYNSTR_disponiveis(const DYNSTR* h);
DYNSTR_API uint32_t VR_STDCALL DYNSTR_tam(const DYNSTR* h);
DYNSTR_API uint32_t VR_STDCALL DYNSTR_get_bloco(DYNSTR* h, void* dest, uint32_t n);
DYNSTR_API const char* VR_STDCALL DYNSTR_str(const DYNSTR* h);
DYNSTR_API const char* VR_STDCALL DYNSTR_pulando_brancos(const DYNSTR* h);
DYNSTR_API const char* VR_STDCALL DYNSTR_texto_e_tamanho(const DYNSTR* h, uint32_t* length);
DYNSTR_API void VR_STDCALL DYNSTR_rewind(DYNSTR* h);
DYNSTR_API void VR_STDCALL DYNSTR_limpa(DYNSTR* h);
DYNSTR_API void VR_STDCALL DYNSTR_salva_opcoes(DYNSTR* h, uint32_t options);

/* Handing the buffer over: free the result with DYNSTR_libera_memoria. */
DYNSTR_API char* VR_STDCALL DYNSTR_destaca(DYNSTR* h);
DYNSTR_API void VR_STDCALL DYNSTR_libera_memoria(void* text);

/* Editing in place; a null handle or one without buffer answers 0. */
DYNSTR_API uint32_t VR_STDCALL DYNSTR_tirou_brancos_do_final(DYNSTR* h);
DYNSTR_API uint32_t VR_STDCALL DYNSTR_tirou_brancos_e_lf_do_final(DYNSTR* h);
DYNSTR_API uint32_t VR_STDCALL DYNSTR_tirou_caracteres_do_inicio(DYNSTR* h, int c);
DYNSTR_API uint32_t VR_STDCALL DYNSTR_tirou_caracteres_consecutivos(DYNSTR* h, int c);
DYNSTR_API int VR_STDCALL DYNSTR_trocou_primeira_ocorrencia(DYNSTR* h, int c, int replacement);
DYNSTR_API uint32_t VR_STDCALL DYNSTR_ajusta_quebras_de_linha(DYNSTR* h, int width);

/* Files (binary mode). */
DYNSTR_API int VR_STDCALL DYNSTR_le_arquivo(DYNSTR* h, const char* file_name);
DYNSTR_API int VR_STDCALL DYNSTR_escreve_arquivo(const DYNSTR* h, const char* file_name);

VR_EXTERN_C_END

#endif
