/* aescbc: AES-128-CBC with PKCS#7 padding under a 16-byte key and a 16-byte
   initial vector the caller supplies; the library keeps no key, state or
   log. CBC without a MAC gives confidentiality only: a changed buffer may
   decrypt to other data without notice.

   The length pointer carries the input length in and the output length
   out. The whole result is made aside and copied out only when complete:
   any failure (a null argument, save the input of 0 bytes, a negative length, a decryption input that
   is not a positive multiple of 16, bad padding, no memory) sets the length
   to 0, when the pointer is given, and leaves the output untouched. Output
   and input may be the same buffer. */
#ifndef VORN_AESCBC_H
#define VORN_AESCBC_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef AESCBC_BUILD
#define AESCBC_API VR_DLLEXPORT
#else
#define AESCBC_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Encrypts *length bytes of in into out, which holds AESCBC_010(*length)
   bytes; *length becomes that size. */
AESCBC_API void VR_STDCALL AESCBC_008(void* out, const void* in, int32_t* length, const void* key,
                                      const void* iv);
/* Decrypts *length bytes of in into out, which holds *length bytes; the
   padding is removed and *length becomes the data's length. */
AESCBC_API void VR_STDCALL AESCBC_009(void* out, const void* in, int32_t* length, const void* key,
                                      const void* iv);
/* The encrypted size of n bytes, (n + 16) / 16 * 16; 0 for a negative n or
   one whose size passes INT32_MAX. */
AESCBC_API int32_t VR_STDCALL AESCBC_010(int32_t n);

VR_EXTERN_C_END

#endif
