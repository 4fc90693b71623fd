/* numwords: an amount written in upper-case Portuguese words between
   parentheses, as cheques and receipts print it: the digits 120050 give
   (UM MIL E DUZENTOS REAIS E CINQUENTA CENTAVOS). The currency words are
   process-wide cells that callers may change. */
#ifndef VORN_NUMWORDS_H
#define VORN_NUMWORDS_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef NUMWORDS_BUILD
#define NUMWORDS_API VR_DLLEXPORT
#else
#define NUMWORDS_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Size of each currency cell: a blank, up to 20 characters, the NUL. */
#define NUMWORDS_TAM_MOEDA 22

/* digits: 1 to 20 decimal digits, the last two the cents. Writes at most
   size - 1 characters and the NUL (a cut text lacks its ")"); invalid
   digits give an empty text; a size below 1 writes nothing. Returns dest. */
NUMWORDS_API char* VR_STDCALL NUMWORDS_escreve_valor(char* dest, int32_t size, const char* digits);
/* The currency cells, " REAL" and " REAIS" at load. */
NUMWORDS_API char* VR_STDCALL NUMWORDS_aponta_txt_moeda_sing(void);
NUMWORDS_API char* VR_STDCALL NUMWORDS_aponta_txt_moeda_plur(void);
/* Each cell becomes a blank and the word's first 20 characters; a null
   word leaves its cell as it is. */
NUMWORDS_API void VR_STDCALL NUMWORDS_moeda(const char* singular, const char* plural);

VR_EXTERN_C_END

#endif
