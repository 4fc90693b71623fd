// The Ato COTEPE 17/04 context: the work area that caches the printer's
// identification for the E-records lives in the host's context.
#include <cstring>

#include "driver.hpp"
#include "vorn/memcap.h"

namespace fpbm {
namespace {

constexpr int kWorkArea = 1589;
constexpr unsigned kLogCotepe = vorn::drv::kLogCotepe;

}  // namespace
}  // namespace fpbm

using namespace fpbm;

ECFIF_API int VR_STDCALL ECFIF_atocotepe_inicia(ECFIF_atocotepe* ctx, int n) {
  log(kLogCotepe, "AtoCOTEPE inicia(%d).", n);
  if (!ctx) return 2;
  ctx->tamanho = kWorkArea;
  if (MEMCAP_alocou(&ctx->area, kWorkArea) == 0) return 42;
  std::memset(ctx->area, 0, kWorkArea);
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_atocotepe_termina(ECFIF_atocotepe* ctx) {
  log(kLogCotepe, "AtoCOTEPE termina.");
  if (ctx) MEMCAP_libera(&ctx->area);
  return 0;
}
