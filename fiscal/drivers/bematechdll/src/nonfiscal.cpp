// Non-fiscal receipts (on account, withdrawal, supply) and the linked
// receipt of a payment with its reprint and second copy.
#include <cstdio>
#include <cstring>

#include "block.hpp"
#include "documents.hpp"
#include "driver.hpp"
#include "frame.hpp"
#include "lines.hpp"
#include "readers.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpbematechdll.h"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

namespace {

// Runs non-fiscal receipts from opening through value to closing, and the linked receipts that
// follow a payment. Some totalisers are booked by a single vendor command: for them opening and
// value only change the driver's block, and fim_cnf sends the command. The others go to the
// printer at each step. Opening, value and closing share the index, value and document kind in the
// block, so they must come in that order. When a call fails, the printer's state is often read to
// see whether the document was opened or closed after all. A failed operation leaves its number in
// last_operation, the one its function is registered under.
const char* skip_zeros(const char* text) {
  while (*text == '0') ++text;
  return text;
}

void save_value(const char* value) {
  Block& b = block();
  const char* v = value ? value : "";
  // At most 14 bytes are kept and the rest of the field is zeroed, so nothing of a longer earlier
  // value remains.
  const std::size_t n = ::strnlen(v, 14);
  std::memset(b.value_text, 0, sizeof b.value_text);
  std::memcpy(b.value_text, v, n);
  mark_changed();
}

// The document of the driver starts: nothing of an earlier one is left.
void document_started(bool empty_table) {
  Block& b = block();
  // True at the opening only. An item passes false, because the value just saved and the payments
  // must remain.
  if (empty_table) {
    const int r = ECFIF_identifica_consumidor(0, nullptr);
    if (r != 0) log(kLogData, "identifica_consumidor()=%d, tratado como OK.", r);
    std::memset(b.value_text, 0, sizeof b.value_text);
    std::memset(b.payments, 0, sizeof b.payments);
    b.payment_count = 0;
  }
  put_u64(b.payment_sum, 0);
  b.day_mark = kDayInUse;
  b.document_kind = kKindNonFiscal;
  mark_changed();
}

int abre_nao_fiscal() {
  int r = garante_sessao();
  if (r != 0) return r;
  const int s = variante(Op::AbreNaoFiscal);
  if (s <= 0) return 15;
  char d[21], n[31], a[80];
  // The consumer's fields are read here, before document_started clears the identification.
  campos_do_consumidor(d, n, a);
  log(kLogTrace, "%s(%s;%s;%s)...", slot_row(s).name, d, n, a);
  r = chama_mapeado(s, static_cast<const char*>(d), static_cast<const char*>(n),
                    static_cast<const char*>(a));
  if (resposta_do_documento(r)) {
    uint8_t state = 0;
    // State 4 is an open non-fiscal receipt: the printer did open it despite the failed answer, so
    // the opening counts as done.
    if (le_estado_do_ecf(&state) == 0 && state == 4) {
      log(kLogData, "inicia_cnf()=%d, tratado como OK.", r);
      r = 0;
    }
  }
  return r;
}

int inicia_cnf(int index) {
  const unsigned u = static_cast<unsigned>(index);
  log(kLogTrace, "inicia_cnf(%u)...", u);
  last_operation() = 0;
  // Saved before anything can fail, because inicia_cnf_again takes the index from the block.
  put_i32(block().cnf_index, index);
  if (const int r = verifica_sensor_papel(settings().papel)) {
    log(kLogData, "inicia_cnf()=%d.", r);
    last_operation() = 22;
    return r;
  }
  if (cnf_de_comando_unico(index)) {
    // Booked by one command at the closing: the printer sees nothing yet.
    document_started(true);
    log(kLogData, "inicia_cnf(%u)=%d.", u, 0);
    return 0;
  }
  const int r = abre_nao_fiscal();
  if (r == 0) document_started(true);
  log(kLogData, "inicia_cnf(%u)=%d.", u, r);
  if (r != 0) last_operation() = 22;
  return r;
}

int inicia_cnf_again() { return inicia_cnf(get_i32(block().cnf_index)); }

int registra_em_cnf(int index, const char* value) {
  const unsigned u = static_cast<unsigned>(index);
  log(kLogTrace, "registra_em_cnf(%u,%s)...", u, or_null(value));
  last_operation() = 0;
  put_i32(block().cnf_index, index);
  // Saved before the checks so that a repetition finds it. For a single-command totaliser a second
  // value replaces the first; they are not added up.
  save_value(value);
  int r = 0;
  // Leading zeros do not count towards the 13 digits, so "00000000001234" passes. The checks run
  // in order: a bad value gives 2 even when no receipt is open, and single-command indexes skip
  // the 1 to 50 limit.
  if (!value || std::strlen(skip_zeros(value)) > 13 || numero(value) == 0) r = 2;
  else if (block().document_kind != kKindNonFiscal) r = 1;
  else if (cnf_de_comando_unico(index)) r = 0;  // waits for the closing
  else if (index < 1 || index > 50) r = 2;
  else r = garante_sessao();
  if (r == 0 && !cnf_de_comando_unico(index)) {
    const int s = variante(Op::ItemNaoFiscal);
    if (s <= 0) {
      r = 15;
    } else {
      char idx[4], v[16];
      std::snprintf(idx, sizeof idx, "%02d", index);
      valor_com_virgula(v, value);
      log(kLogTrace, "%s(%s;%s)...", slot_row(s).name, idx, v);
      r = chama_mapeado(s, static_cast<const char*>(idx), static_cast<const char*>(v));
      if (r == 0) document_started(false);
    }
  }
  log(kLogData, "registra_em_cnf(%u,%s)=%d.", u, or_null(value), r);
  if (r != 0) last_operation() = 29;
  return r;
}

int registra_em_cnf_again() {
  char value[15];
  // Taken out into a local copy first: registra_em_cnf clears the block's value field before
  // writing it, and would wipe a text that pointed into it.
  valor_guardado(value);
  return registra_em_cnf(get_i32(block().cnf_index), value);
}

// The single command that books a non-fiscal receipt kept by the driver.
int comando_unico(const char* message) {
  const Block& b = block();
  const int index = get_i32(b.cnf_index);
  char saved[15];
  valor_guardado(saved);
  if (numero(saved) == 0) {
    // Nothing to book: the document ends without reaching the printer.
    log(kLogData, "fim_cnf_simulado(), tratado como OK.");
    put_u64(block().payment_sum, 0);
    return 0;
  }
  if (index < 1 || index > 52) return 2;
  if (const int r = garante_sessao()) return r;
  char idx[4], v[16], form[17];
  std::snprintf(idx, sizeof idx, "%02d", index);
  valor_com_virgula(v, saved);
  std::memcpy(form, b.payment_name, 16);
  form[16] = '\0';
  // The stored name is cut to 16 bytes, ended with a NUL and stripped of its trailing blanks.
  for (std::size_t n = std::strlen(form); n > 0 && form[n - 1] == ' '; --n) form[n - 1] = '\0';
  const char* value = v;
  const char* name = form;
  // Here only 1 (supply) and 2 (withdrawal) have a command, and only these two carry the closing
  // message.
  if (group() == Group::kCv0909) {
    if (index == 1) return chama_mapeado(slot::SuprimentoCV0909, value, message);
    if (index == 2) return chama_mapeado(slot::SangriaCV0909, value, message);
    return 15;
  }
  // 29 and 52 are withdrawals, 30 and 51 supplies; the other indexes are sent as a receipt on
  // account. The withdrawal takes no payment name.
  if (index == 29 || index == 52) return chama_mapeado(slot::Sangria, value);
  if (index == 30 || index == 51) return chama_mapeado(slot::Suprimento, value, name);
  return chama_mapeado(slot::RecebimentoNaoFiscal, static_cast<const char*>(idx), value, name);
}

int fecha_nao_fiscal(const char* message) {
  if (const int r = garante_sessao()) return r;
  switch (group()) {
    case Group::kCv0909:
      return chama_mapeado(slot::FechaRecebimentoNaoFiscalCV0909, message, int32_t{1});
    case Group::kMfd:
      return chama_mapeado(slot::FechaRecebimentoNaoFiscalMFD, message);
    // This group has no closing call here, since cnf_de_comando_unico accepts each of its indexes
    // once there is a session.
    case Group::kPlain:
      break;
  }
  return 15;
}

}  // namespace

int fim_cnf() {
  uint8_t state = 0;
  // In these states the closing belongs to a sale, so it is handed over before last_operation or
  // the block is touched.
  if (le_estado_do_ecf(&state) == 0 && (state == 3 || state == 6 || state == 52))
    return fim_venda();
  log(kLogTrace, "fim_cnf()...");
  last_operation() = 0;
  char message[kMessageMax];
  mensagem_de_fechamento(message);
  const Block& b = block();
  int r = 0;
  // Kept apart from r because the driver's document can be finished while the host still hears a
  // failure, as after the cancellation below.
  bool clean = false;
  if (cnf_de_comando_unico(get_i32(b.cnf_index))) {
    if (b.document_kind == kKindNonFiscal) {
      r = comando_unico(message);
    } else {
      log(kLogData, "fim_cnf_simulado(), tratado como OK.");
    }
    clean = r == 0;
    log(kLogData, "fim_cnf()=%d.", r);
  } else {
    r = fecha_nao_fiscal(message);
    log(kLogData, "fim_cnf()=%d.", r);
    clean = r == 0;
    // Extended code 66 after a failed closing is taken as a receipt that is already closed.
    if (r != 0 && estado_estendido(66)) {
      log(kLogData, "fim_cnf()=%d, tratado como OK.", r);
      r = 0;
      clean = true;
    } else if (resposta_do_documento(r) && le_estado_do_ecf(&state) == 0) {
      // In these states the receipt is no longer open on the printer, so the closing is answered
      // as done.
      if (state == 1 || state == 2 || state == 51 || state == 52) {
        log(kLogData, "fim_cnf()=%d, tratado como OK.", r);
        r = 0;
        clean = true;
      } else if (state == 4) {
        // Still open on the printer: cancelled, and the closing's failure
        // is what the host hears.
        clean = ECFIF_canc_cupom() == 0;
      }
    }
  }
  // Otherwise the document's data stay in the block, where a repeated closing can find them.
  if (clean) limpa_documento();
  if (r != 0) last_operation() = 15;
  return r;
}

namespace {

// The linked receipt on one payment of the table.
int abre_vinculado(const PaymentEntry& e, int number, const char* d, const char* n, const char* a) {
  char name[17], amount[16], coo[11];
  std::memcpy(name, e.name, 16);
  name[16] = '\0';
  for (std::size_t k = std::strlen(name); k > 0 && name[k - 1] == ' '; --k) name[k - 1] = '\0';
  char raw[15];
  std::memcpy(raw, e.amount, 14);
  raw[14] = '\0';
  valor_com_virgula(amount, raw);
  // The last six digits of the receipt number, without leading zeros.
  char stored[11];
  std::memcpy(stored, e.coo, 9);
  stored[9] = '\0';
  const char* c = skip_zeros(stored);
  const std::size_t len = std::strlen(c);
  // Zeros are skipped twice because the cut can bring new ones to the front: 001000042 becomes
  // 1000042, then 000042, then 42. An empty number comes out empty.
  const char* last = len > 6 ? c + len - 6 : c;
  char six[7] = "000000";
  std::memcpy(six + 6 - std::strlen(last), last, std::strlen(last));
  std::strcpy(coo, skip_zeros(six));
  const int32_t form = get_i32(e.form_index);
  switch (group()) {
    case Group::kCv0909: {
      // This group names the payment by its place in the table and its form index; name, amount
      // and receipt number are not sent.
      char form_text[16];
      std::snprintf(form_text, sizeof form_text, "%d", form);
      log(kLogTrace, "Bematech_FI_AbreComprovanteNaoFiscalVinculadoCV0909(%d;%s;%d;%d;%s;%s;%s)...",
          number, form_text, 1, 1, d, n, a);
      return chama_mapeado(slot::AbreComprovanteNaoFiscalVinculadoCV0909, int32_t{number},
                           static_cast<const char*>(form_text), int32_t{1}, int32_t{1}, d, n, a);
    }
    case Group::kPlain:
      log(kLogTrace, "Bematech_FI_AbreComprovanteNaoFiscalVinculado(%s;%s;%s)...", name, amount,
          coo);
      return chama_mapeado(slot::AbreComprovanteNaoFiscalVinculado, static_cast<const char*>(name),
                           static_cast<const char*>(amount), static_cast<const char*>(coo));
    case Group::kMfd:
      break;
  }
  log(kLogTrace, "Bematech_FI_AbreComprovanteNaoFiscalVinculadoMFD(%s;%s;%s;%s;%s;%s)...", name,
      amount, coo, d, n, a);
  return chama_mapeado(slot::AbreComprovanteNaoFiscalVinculadoMFD, static_cast<const char*>(name),
                       static_cast<const char*>(amount), static_cast<const char*>(coo), d, n, a);
}

int cnf_vinculado() {
  log(kLogTrace, "cnf_vinculado()...");
  last_operation() = 0;
  int r = verifica_sensor_papel(settings().papel);
  if (r == 0) r = garante_sessao();
  if (r == 0) {
    Block& b = block();
    // Lines still waiting from an earlier document are dropped, so they cannot print on this
    // receipt.
    b.pending_lines[0] = '\0';
    mark_changed();
    char d[21], n[31], a[80];
    campos_do_consumidor(d, n, a);
    // The answer when the table holds no payment.
    r = 1;
    // Works from the newest payment back. With three in the table, a refusal of payments[2]
    // removes it, and payments[1] is tried next as number 2.
    for (int count = payment_count(); count > 0; count = payment_count()) {
      r = abre_vinculado(b.payments[count - 1], count, d, n, a);
      if (resposta_do_documento(r)) {
        uint8_t state = 0;
        // State 5 means the linked receipt did open, so the failed answer counts as success.
        if (le_estado_do_ecf(&state) == 0 && state == 5) {
          log(kLogData, "cnf_vinculado()=%d, tratado como OK.", r);
          r = 0;
        }
      }
      if (r == 0) {
        const int c = ECFIF_identifica_consumidor(0, nullptr);
        if (c != 0) log(kLogData, "identifica_consumidor()=%d, tratado como OK.", c);
        // The payment is used up: the next call opens a receipt for the one before it.
        b.payment_count = static_cast<uint8_t>(count - 1);
        b.day_mark = kDayInUse;
        b.document_kind = kKindLinked;
        mark_changed();
        break;
      }
      // A printer that is away or a library that lacks the call says
      // nothing of this payment: the table is kept for a later try.
      if (!resposta_do_documento(r)) break;
      b.payment_count = static_cast<uint8_t>(count - 1);
      mark_changed();
      // If the refused payment was the last one left, the host gets 1 and not the printer's own
      // result.
      r = 1;
    }
  }
  log(kLogData, "cnf_vinculado()=%d.", r);
  if (r != 0) last_operation() = 12;
  return r;
}

int vinculado_de_novo(bool second, const char* name) {
  log(kLogTrace, "%s()...", name);
  last_operation() = 0;
  int r = verifica_sensor_papel(settings().papel);
  if (r == 0) r = garante_sessao();
  if (r == 0) {
    const int s = variante(second ? Op::SegundaViaVinculado : Op::ReimpressaoVinculado);
    r = s <= 0 ? 15 : chama_mapeado(s);
  }
  log(kLogData, "%s()=%d.", name, r);
  if (r != 0) last_operation() = second ? 14 : 13;
  return r;
}

int reimpressao() { return vinculado_de_novo(false, "cnfcd_reimpressao"); }
int segunda_via() { return vinculado_de_novo(true, "cnfcd_segunda_via"); }

int copia_de_cnf_vinculado() {
  log(kLogTrace, "copia_de_cnf_vinculado()...");
  // A failure here leaves 13 in last_operation, the number of the reprint, so that is what a
  // repetition runs.
  const int r = reimpressao();
  log(kLogData, "copia_de_cnf_vinculado()=%d.", r);
  return r;
}

}  // namespace

void esvazia_linhas_pendentes(unsigned bit) {
  if (block().pending_lines[0] == '\0') return;
  const int r = dispara_impressao_linhas();
  // Lines that cannot be sent are thrown away and the failure is only logged; the bit chooses the
  // log channel. Closing the receipt thus does not depend on them.
  if (r != 0) {
    log(bit, "dispara_impressao_linhas()=%d, tratado como OK.", r);
    block().pending_lines[0] = '\0';
    mark_changed();
  }
}

int fim_cnf_vinc() {
  uint8_t state = 0;
  // State 9 is an open report, which has its own closing.
  if (le_estado_do_ecf(&state) == 0 && state == 9) return fim_relat();
  log(kLogTrace, "fim_cnf_vinc()...");
  last_operation() = 0;
  // Must come before the closing call, as these lines belong to the receipt still open.
  esvazia_linhas_pendentes(kLogVendor);
  int r = garante_sessao();
  if (r == 0) r = chama_mapeado(slot::FechaComprovanteNaoFiscalVinculado);
  // Extended codes 66 and 101, or an answer from the printer with the document already closed,
  // mean there is nothing left to close.
  if (r != 0 && (estado_estendido(66) || estado_estendido(101) ||
                 (resposta_do_documento(r) && documento_ja_fechado()))) {
    log(kLogVendor, "fim_cnf_vinc()=%d, tratado como OK.", r);
    r = 0;
  }
  if (r == 0) {
    block().document_kind = kKindNone;
    mark_changed();
  }
  log(kLogVendor, "fim_cnf_vinc()=%d.", r);
  if (r != 0) last_operation() = 16;
  return r;
}

// Runs while the library's globals are initialised; the comma operator makes the calls in turn and
// the value is just true. The registered functions take no arguments, so the two that need an
// index or a value go through their _again forms, which read the block.
const bool g_registered_cnf =
    (registra_repeticao(12, cnf_vinculado), registra_repeticao(13, reimpressao),
     registra_repeticao(14, segunda_via), registra_repeticao(15, fim_cnf),
     registra_repeticao(16, fim_cnf_vinc), registra_repeticao(22, inicia_cnf_again),
     registra_repeticao(29, registra_em_cnf_again), true);

}  // namespace fpbd

using namespace fpbd;

ECFIF_API int VR_STDCALL ECFIF_inicia_cnf(int indice) {
  return vorn::plat::guarded(2, [&] { return inicia_cnf(indice); });
}

ECFIF_API int VR_STDCALL ECFIF_registra_em_cnf(int indice, const char* valor) {
  return vorn::plat::guarded(2, [&] { return registra_em_cnf(indice, valor); });
}

ECFIF_API int VR_STDCALL ECFIF_fim_cnf(void) {
  return vorn::plat::guarded(2, [] { return fim_cnf(); });
}

ECFIF_API int VR_STDCALL ECFIF_cnf_vinculado(void) {
  return vorn::plat::guarded(2, [] { return cnf_vinculado(); });
}

ECFIF_API int VR_STDCALL ECFIF_fim_cnf_vinc(void) {
  return vorn::plat::guarded(2, [] { return fim_cnf_vinc(); });
}

ECFIF_API int VR_STDCALL ECFIF_copia_de_cnf_vinculado(void) {
  return vorn::plat::guarded(2, [] { return copia_de_cnf_vinculado(); });
}

FPBEMATECHDLL_API int VR_STDCALL FPBEMATECHDLL_cnfcd_reimpressao(void) {
  return vorn::plat::guarded(2, [] { return reimpressao(); });
}

FPBEMATECHDLL_API int VR_STDCALL FPBEMATECHDLL_cnfcd_segunda_via(void) {
  return vorn::plat::guarded(2, [] { return segunda_via(); });
}

// Answers 15 without touching the printer or the block, the same result as for an operation the
// group has no vendor call for.
ECFIF_API int VR_STDCALL ECFIF_inicio_nao_icms(void) {
  log(kLogTrace, "inicio_nao_icms()");
  return 15;
}
