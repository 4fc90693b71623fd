/* pintoken: a 19-digit number as the letters of a coupon code and back,
   with the coupon promotions' check digit, DES-ECB (legacy protection, kept
   because printed codes and keys depend on it) and base-26 letters.

   The key is the decimal text of a 64-bit unsigned number whose 8
   little-endian bytes are the DES key; a null key text reads as 0.

   Result codes: 0 done; 1 key parity error, 2 weak or semi-weak key, 3
   other key failure; 10 a character of the letters that is not a letter
   (or letters above 2^64 - 1); 21 length letter missing; 22 length letter
   not matching; 23 a decrypted number of more than 19 digits; 24 wrong
   check digit; 34 a digit text that is not 19 decimal digits. On any
   failure the output is untouched. */
#ifndef VORN_PINTOKEN_H
#define VORN_PINTOKEN_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef PINTOKEN_BUILD
#define PINTOKEN_API VR_DLLEXPORT
#else
#define PINTOKEN_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Option bit 0: the length letter ('O' for the 14 letters) before the
   letters. */
#define PINTOKEN_OPCAO_LETRA_TAMANHO 0x01

/* Writes into out (16 bytes) the token of the 19 decimal digits of
   digits, whose last digit is replaced by the check digit (in a copy:
   the caller's text is unchanged): 'O' with option bit 0, then 14
   letters. 34 for a null out or digit text. */
PINTOKEN_API int32_t VR_STDCALL PINTOKEN_gera(char* out, const char* digits, const char* key,
                                              int32_t options);

/* Reads a code back into out (20 bytes: 19 digits and a NUL). The first
   two characters of code are its prefix and are skipped whatever they are,
   so a code with a shorter prefix (a token from PINTOKEN_gera alone, say)
   does not read back: put two characters in front of it. With option
   bit 0 the next character is the length letter. Letters read the same in
   either case. number is not used. 10 for a null out or code. */
PINTOKEN_API int32_t VR_STDCALL PINTOKEN_extrai(char* out, const char* code, int32_t number,
                                                const char* key, int32_t options);

VR_EXTERN_C_END

#endif
