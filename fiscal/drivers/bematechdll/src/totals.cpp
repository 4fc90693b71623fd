// The subtotal and the total of a receipt before its payments.
#include <cstring>

#include "block.hpp"
#include "driver.hpp"
#include "frame.hpp"
#include "lines.hpp"
#include "readers.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

namespace {

// A non-fiscal receipt of several commands waiting for its totalisation.
bool multi_command_receipt(int32_t flags) {
  // A fiscal receipt in progress (low flag bits 1 to 3) rules this out, and so does a totaliser
  // that a single command books at the closing.
  const Block& b = block();
  if ((flags & 0x03) != 0 || b.document_kind != kKindNonFiscal) return false;
  if (cnf_de_comando_unico(get_i32(b.cnf_index)) != 0) return false;
  // The scan ends at the terminator or at the field's end, so a full field is not overrun. "000"
  // counts as no value, "0100" as one.
  for (std::size_t k = 0; k < sizeof b.value_text && b.value_text[k]; ++k)
    if (b.value_text[k] >= '1' && b.value_text[k] <= '9') return true;
  return false;
}

void payment_started() {
  // The payments that follow add up from zero: 1000 and then 2500 leave 3500 here.
  put_u64(block().payment_sum, 0);
  block().day_mark = kDayInUse;
  mark_changed();
}

int subtotal_once(const char* text) {
  log(kLogTrace, "guarda_subtotal(%s)...", or_null(text));
  last_operation() = 0;
  int r = garante_sessao();
  // This leaves before the flags are read and before payment_started(), so in this group the
  // payment sum waits for total_once() to clear it.
  if (r == 0 && plain_group()) {
    log(kLogData, "guarda_subtotal(%s)=%d.", or_null(text), r);
    return 0;  // the plain group subtotals when it totals
  }
  if (r == 0) {
    int32_t flags = 0;
    r = le_flags(&flags);
    if (r == 0) {
      // Low bits of 1 send the fiscal subtotal. With 2 or 3 neither branch sends anything, and the
      // call still ends in payment_started().
      if ((flags & 0x03) == 0x01) r = chama_mapeado(variante(Op::SubtotalCupom));
      else if (multi_command_receipt(flags)) r = chama_mapeado(variante(Op::SubtotalRecebimento));
    }
    if (r != 0) last_operation() = 20;
  }
  if (r == 0) payment_started();
  log(kLogData, "guarda_subtotal(%s)=%d.", or_null(text), r);
  return r;
}

int guarda_subtotal(const char* text) {
  return executa_retentando([&] { return subtotal_once(text); });
}

int total_once(const char* text) {
  log(kLogTrace, "imprime_total(%s)...", or_null(text));
  last_operation() = 0;
  // A failed subtotal skips the rest, and code 21 replaces whatever code it left, so the repeat
  // runs the whole total again, subtotal included.
  int r = guarda_subtotal(text);
  int32_t flags = 0;
  if (r == 0) r = garante_sessao();
  if (r == 0) r = le_flags(&flags);
  if (r == 0) {
    if ((flags & 0x03) == 0x01) {
      r = plain_group() ? chama_mapeado(slot::IniciaFechamentoCupom, "D", "%", "0000")
                        : chama_mapeado(variante(Op::TotalCupom));
    } else if (!plain_group() && multi_command_receipt(flags)) {
      r = chama_mapeado(variante(Op::TotalRecebimento));
    }
  }
  if (r == 0) payment_started();
  else last_operation() = 21;
  log(kLogData, "imprime_total(%s)=%d.", or_null(text), r);
  return r;
}

// The text only reaches the log, so both repeats can pass null and lose nothing.
int guarda_subtotal_again() { return guarda_subtotal(nullptr); }
int imprime_total_again() {
  return executa_retentando([] { return total_once(nullptr); });
}

// Static initialisation runs both registrations, tying codes 20 and 21 to their repeats.
const bool g_registered = (registra_repeticao(20, guarda_subtotal_again),
                           registra_repeticao(21, imprime_total_again), true);

}  // namespace

}  // namespace fpbd

ECFIF_API int VR_STDCALL ECFIF_guarda_subtotal(const char* valor) {
  return vorn::plat::guarded(2, [&] { return fpbd::guarda_subtotal(valor); });
}

ECFIF_API int VR_STDCALL ECFIF_imprime_total(const char* valor) {
  return vorn::plat::guarded(
      2, [&] { return fpbd::executa_retentando([&] { return fpbd::total_once(valor); }); });
}
