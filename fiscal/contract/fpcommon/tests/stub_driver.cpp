// A stand-in fiscal driver for the one-copy test: linked against fpcommon
// like every driver, it exports contract names of its own and reaches the
// shared cells and hooks through fpcommon.
#include <cstdint>
#include <cstring>

#include "vorn/fpcommon.h"

extern "C" {

ECFIF_API const char* VR_STDCALL ECFIF_versao_da_biblioteca(void) { return "STUB " STUB_NAME; }

// Its own keys, then the common ones.
ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* argumento) {
  if (argumento && std::strcmp(argumento, "STUB_" STUB_NAME) == 0) return 1;
  return FPCOMMON_tratou_argumento(argumento);
}

// The cell addresses as this driver sees them, in a fixed order.
VR_DLLEXPORT void stub_celulas(void** out) {
  out[0] = ECFIF_aponta_porta_serial();
  out[1] = ECFIF_aponta_veloc_serial();
  out[2] = ECFIF_aponta_cfg();
  out[3] = ECFIF_aponta_tab_brascii();
  out[4] = reinterpret_cast<void*>(ECFIF_aponta_pfunc_aviso());
  out[5] = reinterpret_cast<void*>(ECFIF_aponta_pfunc_envelope());
}

VR_DLLEXPORT int stub_avisa(const char* texto) { return ECFIF_avisa_txt_motivo(3, texto); }

// One exchange as a driver brackets it.
VR_DLLEXPORT void stub_troca(void) {
  ECFIF_envelope_inicia();
  FPCOMMON_escalador();
  ECFIF_envelope_termina();
}

}  // extern "C"
