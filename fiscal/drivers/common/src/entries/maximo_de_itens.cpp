// ECFIF_maximo_de_itens: the driver's MAXIMO_DE_ITENS= setting, made 999
// when it lies outside 1-999; a changed answer is logged.
#include "vorn/drv/common.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/ecfif.h"

namespace {
int32_t* g_setting = nullptr;
int g_logged = 0;  // the last answer logged (each driver its own copy)
}  // namespace

void vorn::drv::liga_maximo_de_itens(int32_t* setting) { g_setting = setting; }

extern "C" ECFIF_API int VR_STDCALL ECFIF_maximo_de_itens(void) {
  int32_t n = g_setting ? *g_setting : 0;
  if (n < 1 || n > 999) {
    n = 999;
    if (g_setting) *g_setting = n;
  }
  if (n != g_logged) {
    vorn::drv::log(vorn::drv::data_bit(), "maximo_de_itens()=%d.", n);
    g_logged = n;
  }
  return n;
}
