/* sdfconv: a byte record to and from one line of fixed-width text fields
   (SDF), driven by a table of SDFINSTR entries that ends with an entry of
   op 0. Entries name their fields by address in a template record; the
   SDFCONV_ calls relocate each address (all ops but 11, 24, 25 and 26) to
   the record passed in, the sdffar_ calls use the addresses as they stand.

   Writing: each field's text in table order (its last w characters), then
   CR LF when the end entry's width is not 0, then a NUL. Every field
   character must leave 4 bytes of the buffer free; when one would not, the
   line so far is ended with a NUL and the call answers 1 (a buffer size
   below 1: nothing written, 1). 0 on success.

   Reading: fields in table order from the line; a field whose text would
   meet a NUL, CR or LF is left unchanged, and so is every later field.
   Integers read an optional '-' (signed ops), then digits and blanks (a
   blank counts as 0), modulo 2^32, cut to the field's width.

   Widths left open by the format: ops 27 and 28 at widths above 6 (other
   than 8) write their 6 digits with '0' in front; below 6 the last w
   digits. Ops 61 and 62 pad a shorter text with blanks on the right. Two-
   digit years read under the bit-field date format are widened with the
   clock's pivot. */
#ifndef VORN_SDFCONV_H
#define VORN_SDFCONV_H

#include <stddef.h>
#include <stdint.h>

#include "vorn/abi.h"

#ifdef SDFCONV_BUILD
#define SDFCONV_API VR_DLLEXPORT
#else
#define SDFCONV_API VR_DLLIMPORT
#endif

#if defined(__cplusplus)
#define SDFCONV_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define SDFCONV_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

VR_EXTERN_C_BEGIN

typedef struct SDFINSTR {
  int8_t op;       /* field kind; 0 ends the table */
  uint8_t largura; /* width w; in the end entry not 0 = end the line with CR LF */
  uint8_t reservado[2];
  const void* endereco; /* field in the template, or the constant text of ops 11 and 26 */
} SDFINSTR;
SDFCONV_STATIC_ASSERT(sizeof(SDFINSTR) == 16, "SDFINSTR layout");
SDFCONV_STATIC_ASSERT(offsetof(SDFINSTR, endereco) == 8, "SDFINSTR layout");

SDFCONV_API int VR_STDCALL SDFCONV_escreve(const void* registro, char* buffer, int32_t tamanho,
                                           const SDFINSTR* tabela, const void* modelo);
SDFCONV_API int VR_STDCALL sdffar_escreve(char* buffer, const SDFINSTR* tabela, int32_t tamanho);
SDFCONV_API void VR_STDCALL SDFCONV_le(void* registro, const char* texto, const SDFINSTR* tabela,
                                       const void* modelo);
SDFCONV_API void VR_STDCALL sdffar_le(const char* texto, const SDFINSTR* tabela);
SDFCONV_API const char* VR_STDCALL SDFCONV_versao_da_biblioteca(void); /* "SDFCONV 1.2.13" */

VR_EXTERN_C_END

#endif
