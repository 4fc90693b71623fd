// The kit's operator warnings and slip-document waits: the pieces that
// reach fpcommon's warning hook. A build that shows no warning leaves this
// object out.
#include "fpemu/core.hpp"
#include "fpemu/kit.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/time.hpp"

namespace fpemu::kit {

void show(const char* text) { ECFIF_avisa_txt_motivo(ECFIF_AVISO_TEXTO, text); }
void clear() { ECFIF_avisa_txt_motivo(ECFIF_AVISO_LIMPA, nullptr); }
void motive(int m) { ECFIF_avisa_txt_motivo(m, nullptr); }
void show_for(const char* text, int ms) {
  show(text);
  fpemu::delay(ms);
  clear();
}

bool wait_slip(Poll (*poll)(void* ctx), void* ctx, int waiting_motive) {
  const int64_t start = vorn::plat::time::mono_ms();
  for (;;) {
    switch (poll(ctx)) {
      case Poll::kDone:
        clear();
        return true;
      case Poll::kFailed:
        show_for("ImpressoraFalhou", 5000);
        return false;
      case Poll::kAgain:
        break;
    }
    if (vorn::plat::time::mono_ms() - start >= kSlipBoundMs) {
      clear();
      return false;
    }
    motive(waiting_motive);
    fpemu::delay(kSlipPollMs);
  }
}

bool wait_document(Poll (*poll)(void* ctx)) { return wait_slip(poll, nullptr, ECFIF_AVISO_INSIRA); }

void wait_removal(Poll (*poll)(void* ctx)) {
  static int marker;
  wait_slip(poll, &marker, ECFIF_AVISO_RETIRE);
}

}  // namespace fpemu::kit
