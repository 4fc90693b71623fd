/* fpbematechdll: the fiscal-printer driver that carries out the ECFIF_*
 * contract (vorn/ecfif.h) by calling the maker's library BemaFI32.dll
 * (libbemafi32.so, or the file a LIB.BemaFI32.dll= setting names), bound
 * by name on first use; it never opens a serial port itself. The printer's
 * model family decides which variant of each vendor function is called.
 *
 * A vendor failure to bind answers 20900 plus the registry's code (20903
 * no library, 20904 a function the library lacks). ECFIF_assina_paf without
 * a signing hook moves the generated file to its final name and answers 81,
 * keeping the generated file under its own name, when it cannot be moved. */
#ifndef VORN_FPBEMATECHDLL_H
#define VORN_FPBEMATECHDLL_H

#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/ecfif.h"

#ifdef FPBEMATECHDLL_BUILD
#define FPBEMATECHDLL_API VR_DLLEXPORT
#else
#define FPBEMATECHDLL_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* The printer's columns (line width), set when the model is identified; 0
 * before. */
FPBEMATECHDLL_API int32_t* VR_STDCALL FPBEMATECHDLL_aponta_colunas_ecf(void);
/* The result of the last mapped vendor call (177 while a mapping could not
 * read the printer's status). */
FPBEMATECHDLL_API int32_t* VR_STDCALL FPBEMATECHDLL_aponta_ultima_falha(void);

VR_EXTERN_C_END

#endif
