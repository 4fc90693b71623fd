// A driver made with vorn_fiscal_driver as the next drivers will be: it
// takes two of fpdrvcommon's entries, defines ECFIF_sensores_ok and
// ECFIF_ajusta_carac itself, and
// hands the shared routines its own trace bit (LOG_BITS TRACE=0x04).
#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"

namespace {
unsigned g_mode = 0;
void (*g_line)(const char*) = nullptr;
}  // namespace

extern "C" {

// The test's log: the mode byte and where each line goes.
VR_DLLEXPORT void FPDRVPROBE_liga_log(unsigned mode, void (*line)(const char*)) {
  g_mode = mode;
  g_line = line;
  vorn::drv::Binding b;
  b.log_on = [](unsigned bit) { return (g_mode & bit) != 0; };
  b.log_line = [](const char* l) { g_line(l); };
  b.bits.data = VORN_DRV_LOG_DATA;
  b.bits.trace = VORN_DRV_LOG_TRACE;
  vorn::drv::bind(b);
}

ECFIF_API int VR_STDCALL ECFIF_sensores_ok(void) { return 7; }

// Its own folding: lower-case letters printed upper-cased.
ECFIF_API int VR_STDCALL ECFIF_ajusta_carac(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// The authentication filter over the probe's folding.
VR_DLLEXPORT int FPDRVPROBE_filtra(char* out, const char* text, int limit) {
  return vorn::drv::copia_texto_filtrado(out, text, limit);
}

}  // extern "C"
