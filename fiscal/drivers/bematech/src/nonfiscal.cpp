// Non-fiscal receipts (kept by the driver or opened in the printer) and
// linked receipts tied to an earlier card payment.
#include <cstring>

#include "docs.hpp"

namespace fpbm::doc {

namespace {

int g_repeat_index = 0;     // the index of a failed inicia_cnf
bool g_closing_nf = false;  // fim_cnf is closing through fecha_cupom

// States that fim_cnf_driver_kept accepts as proof that the receipt is finished even though
// command 25 returned an error.
bool idle_state(uint8_t s) { return s == 1 || s == 2 || s == 51 || s == 52; }

// Chooses the route for both opening and closing, so inicia_cnf and fim_cnf must see the same
// index. Without the extended set every index stays in the driver; with it just 29 does.
bool kept_by_driver(int index) { return !extended_set() || index == 29; }

int abre_cnf(const char* document, const char* name, const char* address) {
  log(kLogTrace, "abre_cnf(%s,%s,%s)...", shown(document), shown(name), shown(address));
  if (!extended_set()) return 15;
  std::string p;
  identification(p, document, name, address);
  int r = send(77, p);
  if (r != 0) {
    // An error does not prove that the receipt stayed closed, because the reply may have been lost
    // after the printer acted. State 4 means it is open, and the call then carries on as a
    // success.
    uint8_t state = 0;
    if (read_printer_state(&state) != 0 || state != 4) {
      log(kLogData, "abre_cnf()=%d.", r);
      return r;
    }
    log(kLogData, "abre_cnf()=%d, tratado como OK.", r);
    r = 0;
  } else {
    clear_identification();
  }
  // Starts the receipt from zero. A value left over from an earlier one would make fim_cnf_printer
  // close this receipt instead of cancelling it when nothing was registered.
  Block& b = block();
  set_u64(b.nf_value, 0);
  set_u64(b.paid_total, 0);
  b.payment_count = 0;
  b.opening = 6;
  set_document_state(kNonFiscal);
  log(kLogData, "abre_cnf()=%d.", r);
  return 0;
}

int inicia_cnf(int index) {
  log(kLogTrace, "inicia_cnf()...");
  set_repeat(0);
  Block& b = block();
  // Stored before the opening is tried, because fim_cnf reads it later to pick the closing route.
  set_i32(b.nf_index, index);
  if (!kept_by_driver(index)) {
    const int r = abre_cnf(stored(b.consumer_document, sizeof b.consumer_document),
                           stored(b.consumer_name, sizeof b.consumer_name),
                           stored(b.consumer_address, sizeof b.consumer_address));
    log(kLogData, "inicia_cnf()=%d.", r);
    if (r != 0) {
      // Repeatable functions take no arguments, so the index is parked here for repeat_inicia_cnf.
      g_repeat_index = index;
      set_repeat(8);
      return r;
    }
  }
  // For a receipt kept by the driver this is the whole opening: nothing is sent to the printer
  // until fim_cnf.
  set_u64(b.paid_total, 0);
  b.opening = 6;
  set_document_state(kNonFiscal);
  return 0;
}

int registra_em_comprovante(int index, const char* amount) {
  log(kLogTrace, "registra_em_comprovante(%d,%s)...", index, amount ? amount : "(null)");
  if (driver_kept_nf()) return 15;
  if (index < 1 || index > 30 || !amount) return 2;
  Block& b = block();
  // Set before sending and put back to zero on failure, so a refused entry leaves a receipt that
  // fim_cnf_printer cancels.
  set_u64(b.nf_value, cents(amount));
  std::string p = digits(static_cast<uint64_t>(index), 2);
  amount_field(p, skip_zeros(amount), 14);
  const int r = send(78, p);
  if (r != 0) {
    set_u64(b.nf_value, 0);
  } else {
    set_i32(b.nf_index, index);
    set_u64(b.paid_total, 0);
  }
  log(kLogTrace, "registra_em_comprovante()=%d.", r);
  return r;
}

// Two routes share this entry point. A receipt opened in the printer gets command 78 at once; one
// kept by the driver just has its index and value remembered for command 25.
int registra_em_cnf(int index, const char* amount) {
  log(kLogTrace, "registra_em_cnf(%d,%s)", index, amount ? amount : "(null)");
  if (!amount) return 2;
  if (document_state() != kNonFiscal) return 1;
  if (!driver_kept_nf()) return registra_em_comprovante(index, amount);
  Block& b = block();
  const uint64_t v = cents(amount);
  set_u64(b.nf_value, v);
  if (index > 0 && v != 0) {
    set_i32(b.nf_index, index);
    return 0;
  }
  // A zero amount or an index below 1 also wipes a value registered earlier.
  set_u64(b.nf_value, 0);
  return 2;
}

// Sends the whole receipt in one command 25: index, value and payment form name. If no non-fiscal
// receipt is open it resets the document state and reports success.
int fim_cnf_driver_kept() {
  Block& b = block();
  if (document_state() != kNonFiscal) {
    set_document_state(kNoDocument);
    return 0;
  }
  const int form = get_i32(b.nf_form);
  // No form chosen (or one outside the table) would index outside it.
  if (form < 1 || form > 50) return 2;
  int r = load_forms();
  if (r != 0) return r;
  const int index = get_i32(b.nf_index);
  // Indices 51 and 52 travel as the letters SU and SA. Others travel as a two-digit number, with a
  // negative index sent as 0.
  std::string p = index == 51   ? "SU"
                  : index == 52 ? "SA"
                                : digits(static_cast<uint64_t>(index < 0 ? 0 : index), 2);
  p += digits(get_u64(b.nf_value), 14);
  blank_fill(p, form_name(form), 16);
  r = send(25, p);
  log(kLogData, "fim_cnf()=%d.", r);
  // The receipt counts as printed if the printer can be read and is back in an idle state;
  // otherwise value, form and document state stay in place for a repeat.
  if (r != 0) {
    uint8_t state = 0;
    if (read_printer_state(&state) != 0 || !idle_state(state)) return r;
    log(kLogData, "fim_cnf()=%d, tratado como OK.", r);
  }
  set_u64(b.nf_value, 0);
  // With the form back at 0, the next receipt returns 2 until a form is chosen for it.
  set_i32(b.nf_form, 0);
  set_document_state(kNoDocument);
  return 0;
}

int fim_cnf_printer() {
  Block& b = block();
  int r;
  // A zero value means nothing was registered, so the receipt is cancelled rather than closed,
  // with command 81 or 14 depending on the command set.
  if (get_u64(b.nf_value) == 0) {
    log(kLogTrace, "cancela_oper_nao_fiscal()...");
    r = extended_set() ? exec(81) : exec(14);
    if (r == 0) {
      set_document_state(kNoDocument);
      clear_publicity();
    }
    log(kLogTrace, "cancela_oper_nao_fiscal()=%d.", r);
    log(kLogData, "fim_cnf()=%d.", r);
    if (r != 0) {
      uint8_t state = 0;
      if (read_printer_state(&state) != 0 || (state != 1 && state != 2)) return r;
      log(kLogData, "fim_cnf()=%d, tratado como OK.", r);
      set_u64(b.nf_value, 0);
      set_document_state(kNoDocument);
      r = 0;
    }
    return r;
  }
  const char* texts[8];
  // Slots that are not set become null, so fecha_cupom gets eight entries in their original
  // positions.
  for (int i = 0; i < 8; ++i) texts[i] = b.publicity[i].set == 1 ? b.publicity[i].text : nullptr;
  // fecha_cupom hands a failure in state 4 back here; closing again from
  // inside would never end.
  g_closing_nf = true;
  r = fecha_cupom(texts);
  g_closing_nf = false;
  log(kLogData, "fim_cnf()=%d.", r);
  if (r == 0) {
    set_u64(b.nf_value, 0);
    set_document_state(kNoDocument);
  }
  return r;
}

int repeat_inicia_cnf() { return inicia_cnf(g_repeat_index); }

// Opens the linked receipt with the consumer data stored in the block and marks itself as
// repeatable under 9 if that fails.
int cnf_vinculado() {
  log(kLogTrace, "cnf_vinculado()...");
  set_repeat(0);
  const Block& b = block();
  const int r = abre_vinculado(stored(b.consumer_document, sizeof b.consumer_document),
                               stored(b.consumer_name, sizeof b.consumer_name),
                               stored(b.consumer_address, sizeof b.consumer_address));
  log(kLogData, "cnf_vinculado()=%d.", r);
  if (r != 0) set_repeat(9);
  return r;
}

int copy_command(int command) { return extended_set() ? exec(command) : 15; }

// Codes that abre_vinculado treats as a lost line rather than a refusal, so they must not cost a
// payment entry.
bool no_answer(int r) { return r == 36 || r == 37 || r == 40 || r == 41 || r == 44; }

void drop_last_payment() {
  Block& b = block();
  const int n = payment_count();
  if (n > 0) {
    std::memset(&b.payments[n - 1], 0, sizeof(Payment));
    b.payment_count = static_cast<uint8_t>(n - 1);
  }
  mark_changed();
}

// Runs during static initialisation. The numbers must match those given to set_repeat, such as 4
// in fim_cnf and 8 in inicia_cnf.
const bool g_registered = [] {
  register_repeatable(4, fim_cnf);
  register_repeatable(5, fim_cnf_vinc);
  register_repeatable(8, repeat_inicia_cnf);
  register_repeatable(9, cnf_vinculado);
  return true;
}();

}  // namespace

bool closing_nf() { return g_closing_nf; }

int fim_cnf() {
  set_repeat(0);
  log(kLogData, "fim_cnf()...");
  const int r =
      kept_by_driver(get_i32(block().nf_index)) ? fim_cnf_driver_kept() : fim_cnf_printer();
  if (r != 0) set_repeat(4);
  return r;
}

// Tries the newest payment first and works backwards. With three entries, if the printer refuses
// the third and is not in state 5, that entry is deleted and the second is tried; an empty list
// gives 1.
int abre_vinculado(const char* document, const char* name, const char* address) {
  Block& b = block();
  for (;;) {
    const int n = payment_count();
    if (n == 0) return 1;
    const Payment& e = b.payments[n - 1];
    // Each buffer is one byte longer than its field and zeroed, which terminates fields stored
    // without a terminator.
    char form[17] = {}, amount[15] = {}, coo[7] = {};
    std::memcpy(form, e.form, 16);
    std::memcpy(amount, e.amount, 14);
    std::memcpy(coo, e.coo, 6);
    std::string p;
    blank_fill(p, form, 16);
    amount_field(p, amount, 14);
    zero_fill(p, coo, 6);
    if (extended_set() && ((document && *document) || (name && *name) || (address && *address)))
      identification(p, document, name, address);
    const int r = send(66, p);
    if (r == 0) {
      clear_identification();
      break;
    }
    // A dead line says nothing about the entry: keep the list for later.
    if (no_answer(r)) return r;
    uint8_t state = 0;
    const int s = read_printer_state(&state);
    if (s != 0) return s;
    if (state == 5) {
      log(kLogData, "cnf_vinculado()=%d, tratado como OK.", r);
      break;
    }
    drop_last_payment();
  }
  // The entry just used is removed too, so one payment cannot be linked twice.
  drop_last_payment();
  set_document_state(kLinkedReceipt);
  clear_pending();
  return 0;
}

}  // namespace fpbm::doc

using namespace fpbm;
using namespace fpbm::doc;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_inicia_cnf(int indice) {
  return guarded(kNoWorkArea, [&] { return inicia_cnf(indice); });
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_abre_cnf(const char* documento, const char* nome,
                                               const char* endereco) {
  return guarded(kNoWorkArea, [&] { return abre_cnf(documento, nome, endereco); });
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_registra_em_cnf(int indice, const char* valor) {
  return guarded(kNoWorkArea, [&] { return registra_em_cnf(indice, valor); });
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_registra_em_comprovante(int indice, const char* valor) {
  return guarded(kNoWorkArea, [&] { return registra_em_comprovante(indice, valor); });
}

ECFIF_API int VR_STDCALL ECFIF_fim_cnf(void) {
  return guarded(kNoWorkArea, [&] { return fim_cnf(); });
}

ECFIF_API int VR_STDCALL ECFIF_inicio_nao_icms(void) {
  log(kLogTrace, "inicio_nao_icms()");
  return 15;
}

ECFIF_API int VR_STDCALL ECFIF_cnf_vinculado(void) {
  return guarded(kNoWorkArea, [&] { return cnf_vinculado(); });
}

// Like cnf_vinculado, but with the caller's consumer data and without setting a repeat number.
FPBEMATECH_API int VR_STDCALL ECFBMTC_cnfcd_abrir(const char* documento, const char* nome,
                                                  const char* endereco) {
  return guarded(kNoWorkArea, [&] {
    log(kLogTrace, "cnfcd_abrir(%s,%s,%s)...", shown(documento), shown(nome), shown(endereco));
    const int r = abre_vinculado(documento, nome, endereco);
    log(kLogData, "cnfcd_abrir()=%d.", r);
    return r;
  });
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_le_vinculavel(int indice, char* saida) {
  if (indice < 0 || indice > 29 || !saida) return 2;
  if (indice < payment_count()) {
    std::memcpy(saida, &block().payments[indice], sizeof(Payment));
    // The record holds 6, 14 and 16 characters, each followed by one byte, which puts the
    // terminators at 6, 6+1+14=21 and 21+1+16=38.
    saida[6] = saida[21] = saida[38] = '\0';
    return 0;
  }
  // A valid index past the end of the list gives an empty record, with zeros for the digits and
  // blanks for the form, and still returns 0.
  std::memset(saida, 0, sizeof(Payment));
  std::memcpy(saida, "000000", 6);
  std::memset(saida + 7, '0', 14);
  std::memset(saida + 22, ' ', 16);
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_copia_de_cnf_vinculado(void) {
  return guarded(kNoWorkArea, [&] { return copy_command(92); });
}
FPBEMATECH_API int VR_STDCALL ECFBMTC_cnfcd_reimpressao(void) {
  return guarded(kNoWorkArea, [&] { return copy_command(92); });
}
FPBEMATECH_API int VR_STDCALL ECFBMTC_cnfcd_segunda_via(void) {
  return guarded(kNoWorkArea, [&] { return copy_command(91); });
}

}  // extern "C"
