// The driver's process state, its two exported cells and the binding
// through which the shared routines reach its log.
#include "driver.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/drv/vendorframe.hpp"
#include "frame.hpp"
#include "vorn/fpbematechdll.h"
#include "vorn/fplog.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/serialport.h"

namespace fpbd {

namespace {

State g_state;

}  // namespace

State& st() { return g_state; }

void reset_process_state() { g_state = State{}; }

void bind_common() {
  static bool bound = false;
  if (bound) return;
  vorn::drv::bind_to_fplog(
      {.data = kLogData, .trace = kLogTrace, .pause = kLogPause, .binding = kLogBinding},
      unit_cell(), block_flags());
  vorn::drv::liga_maximo_de_itens(&settings().maximo_de_itens);
  bound = true;
}

namespace {
// The shared routines are usable from the first call of any entry.
const bool g_bound = (bind_common(), true);
}  // namespace

}  // namespace fpbd

FPBEMATECHDLL_API int32_t* VR_STDCALL FPBEMATECHDLL_aponta_colunas_ecf(void) {
  return &fpbd::st().columns;
}

FPBEMATECHDLL_API int32_t* VR_STDCALL FPBEMATECHDLL_aponta_ultima_falha(void) {
  return &fpbd::st().last_result;
}
