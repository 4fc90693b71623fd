// Free lines of management reports and linked receipts, and the closing of
// a report.
#include <cstring>

#include "block.hpp"
#include "documents.hpp"
#include "driver.hpp"
#include "frame.hpp"
#include "lines.hpp"
#include "readers.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

int fim_relat() {
  uint8_t state = 0;
  if (le_estado_do_ecf(&state) == 0 && state == 5) return fim_cnf_vinc();
  log(kLogTrace, "fim_relat()...");
  last_operation() = 0;
  esvazia_linhas_pendentes(kLogVendor);
  int r = garante_sessao();
  if (r == 0) {
    r = group() == Group::kCv0909 ? chama_mapeado(slot::FechaRelatorioGerencialCV0909, int32_t{1})
                                  : chama_mapeado(slot::FechaRelatorioGerencial);
  }
  if (r != 0 && (estado_estendido(66) || estado_estendido(101) ||
                 (resposta_do_documento(r) && documento_ja_fechado()))) {
    log(kLogVendor, "fim_relat()=%d, tratado como OK.", r);
    r = 0;
  }
  if (r == 0) {
    block().document_kind = kKindNone;
    mark_changed();
  }
  log(kLogVendor, "fim_relat()=%d.", r);
  if (r != 0) last_operation() = 17;
  return r;
}

namespace {
const bool g_registered_reports = (registra_repeticao(17, fim_relat), true);
}  // namespace

}  // namespace fpbd

using namespace fpbd;

ECFIF_API int VR_STDCALL ECFIF_imprime_linha(const char* texto) {
  return vorn::plat::guarded(2, [&] {
    const int r = acumula_linha(0, texto);
    log(kLogVendor, "imprime_linha(%s)=%d.", or_null(texto), r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_imprime_expandido(const char* texto) {
  return vorn::plat::guarded(2, [&] {
    esvazia_linhas_pendentes(kLogVendor);
    const int r = imprime_linha_agora(1, texto);
    log(kLogVendor, "imprime_expandido(%s)=%d.", or_null(texto), r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_fim_relat(void) {
  return vorn::plat::guarded(2, [] { return fim_relat(); });
}
