// The helpers of the documents (see lines.hpp).
#include "lines.hpp"

#include <cstring>

#include "driver.hpp"
#include "frame.hpp"
#include "vorn/ecfif.h"
#include "vorn/memcap.h"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

namespace {

// Prepares texts for the printer and keeps in the driver's block what must outlast a call: item
// and payment arguments, the payment table and the pending lines. Report lines either go out at
// once through imprime_linha_agora or gather in acumula_linha until dispara_impressao_linhas sends
// them; both ways end in send, which picks the vendor call. Functions that change the block call
// mark_changed after the change. Vendor calls are made only once garante_sessao has answered 0.
constexpr int kPendingMax = 512;
constexpr int kWorkArea = 613;
// True while the pending lines are being sent. A nested dispara_impressao_linhas then returns 0 at
// once instead of sending the same text again.
bool g_dispatching = false;

// Writes up to n characters and a NUL, so the destination needs n + 1 bytes. A null text is stored
// as an empty one.
void copy_cut(char* destination, const char* text, std::size_t n) {
  const char* t = text ? text : "";
  std::size_t k = 0;
  for (; k < n && t[k] != '\0'; ++k) destination[k] = t[k];
  destination[k] = '\0';
}

// The length of a text stored in a block field of width bytes: a restored
// field with no NUL reads as cut at its width.
std::size_t field_length(const char* field, std::size_t width) {
  const void* nul = std::memchr(field, '\0', width);
  return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : width;
}

// The cast makes accented bytes go in as 128 to 255, never as negative numbers.
char fold(char c) { return static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(c))); }

// Sends a text with the report call or the linked-receipt call, the one the
// document kind names first; the call that succeeded sets the kind.
int send(const char* text) {
  const int report = variante(Op::LinhaRelatorio);
  const int linked = slot::UsaComprovanteNaoFiscalVinculado;
  const bool linked_first = block().document_kind == kKindLinked;
  // With the kind at kKindLinked the linked call is tried first, otherwise the report call. If
  // both fail, the caller gets the result of the second.
  const int order[2] = {linked_first ? linked : report, linked_first ? report : linked};
  int r = 0;
  for (const int s : order) {
    r = chama_mapeado(s, text);
    if (r == 0) {
      const uint8_t kind = s == linked ? kKindLinked : kKindReport;
      if (block().document_kind != kind) {
        block().document_kind = kind;
        mark_changed();
      }
      return 0;
    }
  }
  return r;
}

}  // namespace

int linha_da_mensagem(char* destination, const char* text) {
  const int columns = st().columns;
  if (!destination || !text || columns < 1) return 0;
  int n = 0;
  if (text[0] == '!') {
    // Each character takes two columns, itself and a space, so 48 columns hold 24 characters and
    // 47 hold 23. Text that does not fit is dropped.
    for (const char* p = text + 1; *p && n + 2 <= columns; ++p) {
      destination[n++] = fold(*p);
      destination[n++] = ' ';
    }
  } else {
    for (const char* p = text; *p && n < columns; ++p) destination[n++] = fold(*p);
  }
  // The NUL is there for the log only; the CR LF then overwrites it. An empty text that is not
  // null still gives a line of length 2.
  destination[n] = '\0';
  log(kLogTrace, "linha_da_mensagem(%03d:%s).", n, destination);
  destination[n] = '\r';
  destination[n + 1] = '\n';
  destination[n + 2] = '\0';
  return n + 2;
}

void guarda_args_registra_item(const char* code, const char* description, const char* quantity,
                               const char* unit, const char* price, const char* tax) {
  Block& b = block();
  copy_cut(b.item_code, code, 17);
  copy_cut(b.item_description, description, 200);
  copy_cut(b.item_quantity, quantity, 7);
  copy_cut(b.item_unit, unit, 3);
  copy_cut(b.item_price, price, 14);
  copy_cut(b.item_tax, tax, 3);
  mark_changed();
}

void guarda_args_forma_pagamento(int32_t index, const char* amount, const char* text1,
                                 const char* text2) {
  Block& b = block();
  // The index is copied bytewise because the block keeps it as raw bytes.
  std::memcpy(b.pay_form_index, &index, sizeof index);
  copy_cut(b.pay_amount, amount, 14);
  copy_cut(b.pay_text1, text1, 48);
  copy_cut(b.pay_text2, text2, 48);
  mark_changed();
}

void registra_pagamento_na_tabela(int32_t index, const char* name, const char* amount) {
  Block& b = block();
  int count = payment_count();
  // Entries move down one place until a slot is free: at 50 the oldest goes and the new payment
  // lands in slot 49. The loop also brings a count above 50 back into range.
  while (count >= 50) {
    std::memmove(&b.payments[0], &b.payments[1], sizeof(PaymentEntry) * 49);
    --count;
  }
  PaymentEntry& e = b.payments[count];
  std::memcpy(e.form_index, &index, sizeof index);
  copy_cut(e.name, name, 16);
  copy_cut(e.amount, amount, 14);
  // A COO that cannot be read leaves the entry's empty, never the one of a
  // payment that used the slot before.
  e.coo[0] = '\0';
  if (garante_sessao() == 0) {
    const bool cv = group() == Group::kCv0909;
    const int s = cv ? slot::NumeroCupomCV0909 : slot::NumeroCupom;
    VendorText coo(s);
    if (chama_mapeado(s, coo.out()) == 0) copy_cut(e.coo, coo.text(), cv ? 9 : 6);
  }
  // Raised only after the entry is filled, so the count does not cover a half-written payment.
  b.payment_count = static_cast<uint8_t>(count + 1);
  mark_changed();
}

int cnf_de_comando_unico(int index) {
  // Without a session the group is not asked for, and the index is answered as one that is not
  // booked by a single command.
  if (garante_sessao() != 0) return 0;
  switch (group()) {
    case Group::kPlain:
      return 1;
    case Group::kCv0909:
      return index == 1 || index == 2;
    case Group::kMfd:
      return index == 29 || index == 30;
  }
  return 0;
}

int acumula_linha(int kind, const char* text) {
  const char* t = text ? text : "";
  const int columns = st().columns;
  if (columns < 1) return 2;
  char* buffer = block().pending_lines;
  if (field_length(buffer, kPendingMax + 1) > kPendingMax) buffer[kPendingMax] = '\0';
  // The 2 leaves room for the expanded mark and the newline: 400 bytes pending and a text of 110
  // make 512, so the pending lines go first; a text of 109 is still appended. If that sending
  // fails, its result is returned and the new text is not stored.
  if (std::strlen(buffer) + std::strlen(t) + 2 >= kPendingMax) {
    if (const int r = dispara_impressao_linhas()) return r;
  }
  std::size_t n = std::strlen(buffer);
  if (kind == 1 && n < kPendingMax) buffer[n++] = 0x0E;
  int copied = 0;
  const char* p = t;
  // The newline is added only when the text ends before the columns do: with 48 columns, 47
  // characters get one and 48 do not. The 0x0E in front is not counted as a column.
  while (n < kPendingMax && copied < columns) {
    if (*p == '\0') {
      buffer[n++] = '\n';
      break;
    }
    buffer[n++] = fold(*p++);
    ++copied;
  }
  buffer[n] = '\0';
  // Lines answered 0 must survive a stop of the host before they are sent.
  mark_changed();
  return 0;
}

int imprime_linha_agora(int kind, const char* text) {
  const char* t = text ? text : "";
  const int columns = st().columns;
  if (columns < 1) return 2;
  char line[kPendingMax + 2];
  int n = 0;
  if (kind == 1) line[n++] = 0x0E;
  int used = 0;
  for (const char* p = t; *p && n < kPendingMax; ++p) {
    const int width = kind == 2 ? 2 : 1;
    // A spaced character needs two free columns, so on an odd width the last column stays empty
    // and the line still gets its newline.
    if (used + width > columns) break;
    line[n++] = fold(*p);
    if (kind == 2) line[n++] = ' ';
    used += width;
  }
  if (used < columns && n < kPendingMax) line[n++] = '\n';
  line[n] = '\0';
  if (const int r = garante_sessao()) return r;
  const int r = send(line);
  // Results 1 and 24 are answered to the host as success, as in dispara_impressao_linhas.
  if (r == 1 || r == 24) {
    log(kLogData, "imprime_linha()=%d, tratado como OK.", r);
    return 0;
  }
  return r;
}

int dispara_impressao_linhas() {
  char* buffer = block().pending_lines;
  if (g_dispatching || buffer[0] == '\0') return 0;
  void* work = nullptr;
  if (!MEMCAP_alocou(&work, kWorkArea)) return 44;
  // At most 512 bytes and a NUL go into the 613-byte work area. The block's own text stays in
  // place until the call has answered.
  const std::size_t n = field_length(buffer, kPendingMax);
  std::memcpy(work, buffer, n);
  static_cast<char*>(work)[n] = '\0';
  g_dispatching = true;
  int r = garante_sessao();
  if (r == 0) r = send(static_cast<const char*>(work));
  // The pending text is dropped only on these results; after another failure it stays for a later
  // try.
  if (r == 0 || r == 1 || r == 24) {
    if (r != 0) log(kLogData, "dispara_impressao_linhas()=%d, tratado como OK.", r);
    buffer[0] = '\0';
    mark_changed();
    r = 0;
  }
  g_dispatching = false;
  MEMCAP_libera(&work);
  return r;
}

int ultimo_item_vendido(int32_t* destination) {
  if (const int r = garante_sessao()) return r;
  VendorText item(slot::UltimoItemVendido);
  const int r = chama_mapeado(slot::UltimoItemVendido, item.out());
  log(kLogVendor, "Bematech_FI_UltimoItemVendido(%s)=%d.", item.text(), r);
  // A null destination asks for the result alone; on failure the caller's number is not touched.
  if (r == 0 && destination) *destination = vorn::plat::strtol32(item.text(4));
  return r;
}

int programa_id_aplicativo(const char* text) {
  if (!text) return 2;
  if (const int r = garante_sessao()) return r;
  const int s = variante(Op::IdAplicativo);
  if (s <= 0) return 15;
  char id[85];
  // An empty text is sent as one blank, and a longer one is cut at 84 characters.
  copy_cut(id, *text ? text : " ", 84);
  return chama_mapeado(s, static_cast<const char*>(id));
}

}  // namespace fpbd
