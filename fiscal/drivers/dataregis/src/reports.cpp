// The X reading, the Z reduction and the management report's opening.
#include "driver.hpp"

namespace fpdrg {
namespace {

bool dialect03() { return settings().versao_03 != 0; }

// The report is kept in the driver only: nothing is sent.
void open_report() {
  block().document_state = 6;
  mark_changed();
}

// A Z frees the protocol buffers whatever it gave; a success ends any
// document of the driver.
int after_reduction(int r) {
  free_buffers();
  if (r == 0) {
    block().document_state = 0;
    mark_changed();
  }
  return r;
}

}  // namespace
}  // namespace fpdrg

using namespace fpdrg;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_leitura_x(void) {
  return guarded(kNoMemory, [] { return ECFDREG_exec_argum('G', dialect03() ? "NN" : nullptr); });
}
ECFIF_API int VR_STDCALL ECFIF_leit_x_troca1(void) { return ECFIF_leitura_x(); }
ECFIF_API int VR_STDCALL ECFIF_leit_x_troca2(void) { return ECFIF_leitura_x(); }
ECFIF_API int VR_STDCALL ECFIF_abre(void) { return ECFIF_leitura_x(); }

ECFIF_API int VR_STDCALL ECFIF_abre_relatorio(void) {
  return guarded(kNoMemory, [] {
    open_report();
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_leitura_x_com_relat(void) {
  return guarded(kNoMemory, [] {
    if (!ECFDREG_eh_versao_03() && !ECFDREG_eh_versao_05()) return 15;
    const int r = ECFIF_leitura_x();
    if (r == 0) open_report();
    return r;
  });
}
ECFIF_API int VR_STDCALL ECFIF_abre_com_relat(void) { return ECFIF_leitura_x_com_relat(); }

ECFIF_API int VR_STDCALL ECFIF_reducao_z(void) {
  return guarded(kNoMemory, [] {
    return after_reduction(ECFDREG_exec_argum('H', dialect03() ? "S" : nullptr));
  });
}
ECFIF_API int VR_STDCALL ECFIF_rz_sem_esperar(void) { return ECFIF_reducao_z(); }

ECFIF_API int VR_STDCALL ECFIF_reducao_z_com_relat(void) {
  return guarded(kNoMemory, [] {
    if (!dialect03()) return after_reduction(ECFDREG_exec('H'));
    const int r = ECFDREG_exec_argum('h', "S");
    if (r == 0) open_report();
    return after_reduction(r);
  });
}

}  // extern "C"
