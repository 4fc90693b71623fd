// fpnotsup: a host binds these from here when the driver it loaded does
// not export them, so the calls answer "not supported" instead of failing
// to bind.
#include "vorn/fpnotsup.h"

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_mfd_em_arq_por_coo_com_refer(const char*, int* saida, const char*,
                                                            const char*) {
  if (saida) *saida = 0;
  return ECFIF_R_NAO_SUPORTADO;
}

ECFIF_API int VR_STDCALL ECFIF_permite_imprimir_codbarras(void) { return ECFIF_R_NAO_SUPORTADO; }

ECFIF_API int VR_STDCALL ECFIF_imprime_codbarras(int, const char*, const char*) {
  return ECFIF_R_NAO_SUPORTADO;
}

}  // extern "C"
