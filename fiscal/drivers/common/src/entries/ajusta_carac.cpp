// ECFIF_ajusta_carac: a character as it goes to the printer, folded to plain
// ASCII. Every serial driver prints through this one routine.
#include "vorn/ecfif.h"
#include "vorn/latin1.h"

extern "C" ECFIF_API int VR_STDCALL ECFIF_ajusta_carac(int c) { return LATIN1_filtra_carac(c); }
