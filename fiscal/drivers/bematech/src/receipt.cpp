// The fiscal receipt: consumer identification, opening, items, message
// lines, adjustments, totalling, payment, closing and cancellation.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "docs.hpp"
#include "session.hpp"
#include "vorn/memcap.h"

namespace fpbm::doc {

namespace {

// The application identification lives for the process, not in the block.
struct AppId {
  // Set once ECFIF_id_aplicacao has succeeded; later calls then return 0 without looking at their
  // text, until forget_application_id() resets the structure.
  bool configured = false;
  // Tells id_aplicacao_resend() that text holds an identification to send again before each
  // closing.
  bool kept = false;
  char text[85] = {};
} g_app;

int g_logged_max = -1;     // last logged answer of maximo_de_itens
// Starts outside the possible answers, -1 to 2, so that the first answer is logged whatever it is.
int g_logged_mult = -100;  // last logged answer of modo_multiplicacao

void copy_cut(char* dst, std::size_t size, const char* text, std::size_t most) {
  // Clearing the whole field first keeps the tail of a longer earlier text out of it and
  // guarantees the terminator, since at most size - 1 bytes are copied. A null text just empties
  // the field.
  std::memset(dst, 0, size);
  if (!text) return;
  std::memcpy(dst, text, std::min({strnlen(text, most), most, size - 1}));
}

// Stores one message line (publicity or item description).
void guarda_linha_mensagem(MessageLine* lines, int count, int index, const char* text) {
  const int cols = columns();
  if (cols <= 0 || index < 0 || index >= count) return;
  // An empty text at index 0 drops the whole set of lines. At a higher index it is stored as a
  // line that is set but blank.
  if (index == 0 && (!text || !*text)) {
    vorn::drv::limpa_linhas_mensagem(lines, count);
    return;
  }
  lines[index].set = 1;
  copy_cut(lines[index].text, sizeof lines[index].text, text, static_cast<std::size_t>(cols));
  mark_changed();
}

const char* line_text(const MessageLine& l) { return l.set == 1 ? l.text : nullptr; }

// A MEMCAP work area, freed at scope end.
struct WorkArea {
  // Stays null when the allocation fails; the user of the area must test it, as registra does.
  char* p = nullptr;
  explicit WorkArea(std::size_t n) {
    void* v = nullptr;
    if (MEMCAP_alocou(&v, static_cast<uint32_t>(n))) p = static_cast<char*>(v);
  }
  ~WorkArea() {
    if (p) {
      void* v = p;
      MEMCAP_libera(&v);
    }
  }
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;
};

// Cap on collected text, shared by the description and its extra lines. Padding may run past it,
// by less than one printer line or up to the description limit, which is why registra allocates
// kCollected + limit + columns + 1 bytes.
constexpr std::size_t kCollected = 200;

// Pads len to the limit, or to the end of the printer line in progress.
std::size_t pad_to_line(char* buf, std::size_t len, std::size_t limit, std::size_t cols) {
  // With a limit of 29 and 48 columns, 10 characters are padded to 29, while 40 run 11 into the
  // second line and are padded to 77, which is 29 + 48. A length exactly at a line end is left
  // alone. cols must not be zero, because it is the divisor.
  std::size_t target = len < limit ? limit : len;
  if (len > limit) {
    const std::size_t rest = (len - limit) % cols;
    if (rest) target = len + (cols - rest);
  }
  std::memset(buf + len, ' ', target - len);
  return target;
}

std::size_t append_text(char* buf, std::size_t len, const char* text) {
  while (*text == ' ') ++text;
  while (*text && len < kCollected) buf[len++] = *text++;
  return len;
}

// The padded description with the item-description lines; the lines are
// cleared afterwards.
std::size_t build_description(char* buf, const char* description, std::size_t limit,
                              std::size_t cols) {
  // Padding after each piece makes the next one start on a fresh printer line.
  std::size_t len = pad_to_line(buf, append_text(buf, 0, description), limit, cols);
  for (const auto& l : block().description) {
    if (l.set != 1) continue;
    // The stored text is copied into a buffer one byte longer, so append_text finds a terminator
    // even if the field is full.
    char t[sizeof l.text + 1] = {};
    std::memcpy(t, l.text, sizeof l.text);
    len = pad_to_line(buf, append_text(buf, len, t), limit, cols);
  }
  buf[len] = '\0';
  return len;
}

// The kind decides which optional arguments registra insists on: a discount for kDiscount and
// kThreeDecimals, a unit for kUnit, neither for kPlain. Only kThreeDecimals means that the price
// already carries a third decimal.
enum class ItemKind { kPlain, kDiscount, kThreeDecimals, kUnit };

// Picks the item command from the model and the flag bits, and with it the layout registra builds.
// On models 7 and 10 bit 8 wins over bit 4, so flags of 12 give 6287. The number of decimals
// matters only for the fallback pair 9 and 56, because the other commands take a three-decimal
// price in both cases.
int item_command(int m, bool three) {
  const int32_t f = st().flags_word;
  if (m == 12) return 6287;
  if (m == 7 || m == 10) {
    if (f & 8) return 6287;
    if (f & 4) return 6273;
    return three ? 56 : 9;
  }
  if (f & 16) return 63;
  return three ? 56 : 9;
}

// Sells one item: checks the arguments, chooses the command, builds the description and then fills
// one of three layouts, for 9 and 56, for 63, or for 6273 and 6287. Returns 2 for missing
// arguments or an unknown column count and 42 when no work area can be had; otherwise the
// printer's answer is passed on.
int registra(ItemKind kind, const char* code, const char* description, const char* tax,
             const char* quantity, const char* price, const char* discount, const char* unit) {
  if (!code || !description || !tax || !quantity || !price) return 2;
  if (kind != ItemKind::kPlain && kind != ItemKind::kUnit && !discount) return 2;
  if (kind == ItemKind::kUnit && !unit) return 2;
  const int cols = columns();
  if (cols <= 0) return 2;
  const bool three = kind == ItemKind::kThreeDecimals;
  const int m = model();
  const int command = item_command(m, three);
  const bool classic = command == 9 || command == 56;
  // The classic commands fix the limit here by model; the others work with whatever value
  // description_limit() already holds.
  if (classic) description_limit() = (m == 3 || m == 4) ? 22 : 29;
  const std::size_t limit = static_cast<std::size_t>(description_limit());
  const std::size_t ucols = static_cast<std::size_t>(cols);
  WorkArea area(kCollected + limit + ucols + 1);
  if (!area.p) return 42;
  std::size_t dlen = build_description(area.p, description, limit, ucols);
  // The extra lines belong to this item alone. They are already in the work area, so they are
  // dropped before anything is sent and do not reach the next item, even if this sale fails.
  vorn::drv::limpa_linhas_mensagem(block().description, 4);
  const char* disc = discount ? skip_zeros(discount) : "";
  char unit_field[3] = {};
  std::string p;
  int r;
  if (classic) {
    // A description over the limit goes ahead in full through command 6252, and the item record
    // then carries just its first 29 characters. If 6252 fails, the item is not sent.
    if (dlen > limit) {
      r = exec_argum(6252, reinterpret_cast<const unsigned char*>(area.p), static_cast<int>(dlen));
      if (r != 0) return r;
      dlen = std::min<std::size_t>(dlen, 29);
      area.p[dlen] = '\0';
    }
    const std::size_t cw = (m == 7 || m == 10) ? 14 : 13;
    if (fpbm::settings().codigo_cbranco) blank_fill(p, code, cw);
    else zero_fill(p, code, cw);
    blank_fill(p, area.p, 29);
    blank_fill(p, tax, 2);
    zero_fill(p, quantity, 7);
    // Leading zeros go first, so a price the caller padded wider than the field still fits:
    // "0000001990" becomes "1990" and then "00001990".
    zero_fill(p, skip_zeros(price), 8);
    zero_fill(p, disc, 8);
    r = send(command, p);
    log(kLogTrace, "registra_item(%d,%s,%s,%s,%s,%s,%s,%s)=%d.", command, code, description, tax,
        quantity, price, discount ? discount : "(null)", unit ? unit : "(null)", r);
    return r;
  }
  vorn::drv::formata_unidade(unit_field, unit);
  if (command == 63) {
    blank_fill(p, tax, 2);
    // Command 63 takes a nine-digit price with three decimals. A two-decimal "1990" is filled to
    // "00001990" and gets a closing zero, "000019900", which is the same 19.90.
    if (three) {
      zero_fill(p, skip_zeros(price), 9);
    } else {
      zero_fill(p, skip_zeros(price), 8);
      p.push_back('0');
    }
    zero_fill(p, quantity, 7);
    zero_fill(p, disc, 10);
    p.append(10, '0');
    right_blank(p, "0", 22);
    blank_fill(p, unit_field, 2);
    zero_fill(p, code, 14);
    p.push_back('\0');
    p.append(area.p, dlen);
    p.push_back('\0');
    r = send(63, p);
    log(kLogTrace, "registra_item_com_unidade(%s,%s,%s,%s,%s,%s,%s,%s,%d)=%d.", code, description,
        tax, quantity, price, discount ? discount : "(null)", unit ? unit : "(null)", unit_field,
        command, r);
    return r;
  }
  zero_fill(p, code, 14);
  right_blank(p, tax, 2);
  blank_fill(p, unit_field, 2);
  const char* rounding = nullptr;
  // Only 6287 carries this letter. It comes from the multiplic setting, where 2 and 3 give A and
  // everything else gives T.
  if (command == 6287) {
    rounding = (fpbm::settings().multiplic == 2 || fpbm::settings().multiplic == 3) ? "A" : "T";
    p += rounding;
  }
  zero_fill(p, quantity, 7);
  if (three) {
    zero_fill(p, skip_zeros(price), 8);
  } else {
    // Same scaling as for command 63 but one digit narrower: seven digits and an appended zero
    // fill the eight that a three-decimal price takes.
    zero_fill(p, skip_zeros(price), 7);
    p.push_back('0');
  }
  zero_fill(p, disc, 8);
  p.push_back('\0');
  p.append(8, '0');
  p.push_back('\0');
  // The description sits between zero bytes, so the record contains embedded terminators and its
  // length must come from p.size(), not from strlen.
  p.append(area.p, dlen);
  p.push_back('\0');
  r = send(command, p);
  log(kLogTrace, "registra_venda_de_item(%s,%s,%s,%s,%s,%s,%s,%s,%d,%d)=%d.", code, description,
      tax, quantity, price, discount ? discount : "(null)", unit_field,
      rounding ? rounding : "(null)", command, static_cast<int>(p.size()), r);
  return r;
}

void empty_payments() {
  block().payment_count = 0;
  mark_changed();
}

int cf_abertura(const char* document, const char* name, const char* address) {
  std::string p;
  identification(p, document, name, address);
  int r = send(0, p);
  if (r != 0) {
    // A failed opening still counts as done when the printer reports state 52. The stored
    // identification is kept in that case and cleared only after a plain success.
    uint8_t state = 0;
    if (read_printer_state(&state) != 0 || state != 52) return r;
    log(kLogData, "cf_abertura_txt()=%d, tratado como OK.", r);
    r = 0;
  } else {
    clear_identification();
  }
  if (extended_set()) empty_payments();
  // pagamento adds to this total, so each receipt must start it at zero.
  set_u64(block().paid_total, 0);
  set_document_state(kFiscalReceipt);
  return 0;
}

// Opens the receipt with the identification stored earlier by ECFIF_identifica_consumidor. The
// repeat code is cleared first and set to 10 only on failure, so a success leaves no old repeat
// behind.
int inicio_venda() {
  set_repeat(0);
  const Block& b = block();
  const int r = cf_abertura(stored(b.consumer_document, sizeof b.consumer_document),
                            stored(b.consumer_name, sizeof b.consumer_name),
                            stored(b.consumer_address, sizeof b.consumer_address));
  log(kLogData, "inicio_venda()=%d.", r);
  if (r != 0) set_repeat(10);
  return r;
}

int send_app_id() {
  // Other models get 15, which both callers accept: ECFIF_id_aplicacao turns it into success, and
  // id_aplicacao_resend only logs it.
  if (model() != 7 && model() != 10 && model() != 12) return 15;
  std::string p;
  blank_fill(p, g_app.text, 84);
  return send(6264, p);
}

// Adjusts a sold item by position, 'D' for a discount and 'A' for a surcharge. Position 7 with
// amount "150" and letter D is sent as "D00700000150". Without the extended set the answer is 15.
int adjust_item(char letter, int position, const char* amount) {
  if (!extended_set()) return 15;
  if (position < 1 || position > 999 || !amount) return 2;
  std::string p(1, letter);
  p += digits(static_cast<uint64_t>(position), 3);
  zero_fill(p, amount, 8);
  return send(93, p);
}

int cancel_adjustment(char letter, unsigned position) {
  if (!extended_set()) return 15;
  if (position > 999) return 2;
  std::string p(1, letter);
  p += digits(position, 3);
  return send(114, p);
}

// The letter's case tells the printer how to read the value: the callers pass lower case with a
// 14-digit amount and upper case with a 4-digit percentage.
int subtotal(const char* name, char letter, const char* value, std::size_t width) {
  if (!value) return 2;
  std::string p(1, letter);
  amount_field(p, value, width);
  const int r = send(32, p);
  log(kLogTrace, "%s(%s)=%d.", name, value, r);
  return r;
}

int cancela_cupom(const char* document, const char* name, const char* address) {
  int r;
  // Only the extended form of command 14 carries the consumer's data; otherwise the three
  // arguments are ignored.
  if (extended_set()) {
    std::string p;
    identification(p, document, name, address);
    r = send(14, p);
  } else {
    r = exec(14);
  }
  if (r == 0) set_document_state(kNoDocument);
  return r;
}

int param17(unsigned* flags) {
  const unsigned char* d = nullptr;
  const int r = read_parameter(17, 1, &d);
  if (r != 0) return r;
  *flags = d[0];
  return 0;
}

// Registers one payment. It sends the payment to the printer, adds it to paid_total and, for forms
// other than 1, keeps the receipt's COO with amount and form name. Forms run from 1 to
// form_count().
int pagamento(int form, const char* amount, const char* text1, const char* text2) {
  log(kLogData, "pagamento(%d,%s,%s,%s)...", form, amount ? amount : "(null)", shown(text1),
      shown(text2));
  if (!amount) return 2;
  if (form < 1 || form > form_count()) return 2;
  int r = load_forms();
  if (r != 0) return r;
  Block& b = block();
  const uint64_t value = cents(amount);
  const uint64_t nf_value = get_u64(b.nf_value);
  if (value == 0) return nf_value == 0 ? 0 : 2;
  // Here nothing is sent: the value is added up and the form remembered in the block. This needs a
  // document value above zero, otherwise the answer is 1.
  if (driver_kept_nf()) {
    if (nf_value == 0) return 1;
    set_u64(b.paid_total, get_u64(b.paid_total) + value);
    set_i32(b.nf_form, form);
    return 0;
  }
  const int cols = columns();
  const bool t1 = text1 && *text1, t2 = text2 && *text2;
  if ((t1 || t2) && cols < 1) return 2;
  std::string p = digits(static_cast<uint64_t>(form), 2);
  amount_field(p, amount, 14);
  if (t1) blank_fill(p, text1, static_cast<std::size_t>(cols));
  if (t2) blank_fill(p, text2, static_cast<std::size_t>(cols));
  // Form and amount take 16 of the 80 bytes, leaving 64 for text. With 48 columns the first text
  // fits whole and the second is cut to 16 characters.
  if (p.size() > 80) p.resize(80);
  r = send(72, p);
  // Extended status 23 is answered by totalling the receipt and sending the same payment once
  // more; a second refusal is returned to the caller.
  if (r != 0 && st().ext_status == 23) {
    const int t = imprime_total();
    if (t != 0) {
      log(kLogTrace, "imprime_total()=%d{%u}", t, st().ext_status);
      return t;
    }
    r = send(72, p);
    log(kLogData, "reenviando: pagamento()=%d.", r);
  }
  if (r != 0) return r;
  // Must come after the resend, because imprime_total sets paid_total back to zero and would wipe
  // out a value added earlier.
  set_u64(b.paid_total, get_u64(b.paid_total) + value);
  // The receipt's COO for the linked receipt; a failed or short read keeps
  // no entry.
  const unsigned char* d = form != 1 && exec(30) == 0 ? reply_data(3) : nullptr;
  if (d) {
    Payment entry{};
    // Each BCD byte yields two characters, 0x12 giving '1' and '2'. The remainder by 10 keeps the
    // result a digit even for a nibble above 9.
    for (int i = 0; i < 3; ++i) {
      const unsigned char x = d[i];
      entry.coo[2 * i] = static_cast<char>('0' + (x >> 4) % 10);
      entry.coo[2 * i + 1] = static_cast<char>('0' + (x & 15) % 10);
    }
    const std::string a = digits(value, 14);
    std::memcpy(entry.amount, a.data(), 14);
    std::memcpy(entry.form, form_name(form), strnlen(form_name(form), 16));
    int count = payment_count();
    // The list holds 30 entries. When it is full the oldest is dropped and the rest move down, so
    // the newest is always last.
    if (count == 30) {
      std::memmove(&b.payments[0], &b.payments[1], sizeof(Payment) * 29);
      count = 29;
    }
    b.payments[count] = entry;
    b.payment_count = static_cast<uint8_t>(count + 1);
    mark_changed();
  }
  return 0;
}

// Closes the receipt with the publicity lines stored in the block. On failure repeat code 7 brings
// this function back, and the lines are still there because fecha_cupom clears them only on
// success.
int fim_venda() {
  set_repeat(0);
  const char* texts[8];
  for (int i = 0; i < 8; ++i) texts[i] = line_text(block().publicity[i]);
  const int r = fecha_cupom(texts);
  log(kLogData, "fim_venda()=%d.", r);
  if (r != 0) {
    set_repeat(7);
  } else {
    set_document_state(kNoDocument);
  }
  return r;
}

int imprime_total_repeat() { return imprime_total(); }

// Runs while the program's static objects are initialised, so the three repeat codes are tied to
// their functions without a call from elsewhere.
const bool g_registered = [] {
  register_repeatable(7, fim_venda);
  register_repeatable(10, inicio_venda);
  register_repeatable(13, imprime_total_repeat);
  return true;
}();

}  // namespace

void forget_application_id() { g_app = AppId(); }

// Returns a reference so that registra can assign through it; the value is 0 until someone sets
// it.
int& description_limit() {
  static int limit = 0;
  return limit;
}

// Totals the open document if parameter 17 says it is needed. With bit 1 set and bit 2 clear it
// sends a zero percentage discount on the subtotal; with both clear it may total a non-fiscal
// document through command 79. In other cases nothing is sent, and the call still succeeds and
// resets paid_total.
int imprime_total() {
  set_repeat(0);
  unsigned f = 0;
  int r = param17(&f);
  if (r == 0) {
    const Block& b = block();
    if ((f & 1) && !(f & 2)) {
      r = send(32, "D0000");
    } else if (!(f & 1) && !(f & 2) && document_state() == kNonFiscal && extended_set() &&
               get_i32(b.nf_index) != 29 && get_u64(b.nf_value) != 0) {
      r = send(79, "d" + std::string(14, '0'));
    }
  }
  if (r != 0) {
    set_repeat(13);
    return r;
  }
  set_u64(block().paid_total, 0);
  return 0;
}

// Always returns 0, so that a refused identification does not stop the receipt from being closed.
int id_aplicacao_resend() {
  if (!g_app.kept) return 0;
  const int r = send_app_id();
  if (r != 0) log(kLogData, "id_aplicacao()=%d, tratado como OK.", r);
  return 0;
}

int fecha_cupom(const char* const texts[8]) {
  log(kLogData, "fecha_cupom()...");
  const int cols = columns();
  std::string message;
  for (int i = 0; i < 8; ++i) {
    const char* t = texts[i];
    if (!t) continue;
    std::string line(t);
    if (!line.empty() && line[0] == '!') line[0] = '\x0E';
    if (cols > 0 && line.size() > static_cast<std::size_t>(cols))
      line.resize(static_cast<std::size_t>(cols));
    // A line that fills the columns gets no newline, since it already takes the full width; with
    // an unknown width every line gets one.
    if (cols <= 0 || line.size() < static_cast<std::size_t>(cols)) line.push_back('\n');
    message += line;
  }
  id_aplicacao_resend();
  int r = send(34, message);
  log(kLogData, "fecha_cupom()=%d.", r);
  if (r != 0) {
    // After a failed closing the printer's state decides. States 1, 2, 51 and 52 count as closed;
    // 4 and 5 are finished through fim_cnf and fim_cnf_vinc; anything else returns the original
    // error. If the state itself cannot be read, that error is returned as well.
    uint8_t state = 0;
    if (read_printer_state(&state) != 0) return r;
    if (state == 1 || state == 2 || state == 51 || state == 52) {
      log(kLogData, "fecha_cupom()=%d, tratado como OK.", r);
      r = 0;
    } else if (state == 4 && !closing_nf()) {
      r = fim_cnf();
      if (r != 0) return r;
    } else if (state == 5) {
      r = fim_cnf_vinc();
      if (r != 0) return r;
    } else {
      return r;
    }
  }
  // Reached only on success or a case treated as such, so a failed closing keeps both the document
  // state and the publicity lines for another try.
  set_document_state(kNoDocument);
  clear_publicity();
  return 0;
}

}  // namespace fpbm::doc

using namespace fpbm;
using namespace fpbm::doc;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_identifica_consumidor(int tipo, const char* texto) {
  log(kLogData, "identifica_consumidor(%d,%s).", tipo, texto ? texto : "(null)");
  Block& b = block();
  // Texts are only stored here and go to the printer when the receipt opens. Type 0 clears them,
  // and an unknown type changes nothing yet still returns 0.
  switch (tipo) {
    case 0:
      clear_identification();
      break;
    case 1:
      copy_cut(b.consumer_document, sizeof b.consumer_document, texto, 29);
      mark_changed();
      break;
    case 2:
      copy_cut(b.consumer_name, sizeof b.consumer_name, texto, 30);
      mark_changed();
      break;
    case 3:
      copy_cut(b.consumer_address, sizeof b.consumer_address, texto, 80);
      mark_changed();
      break;
    default:
      break;
  }
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_suporta_id_consumidor(void) { return 1; }

FPBEMATECH_API int VR_STDCALL ECFBMTC_cf_abertura_txt(const char* documento, const char* nome,
                                                      const char* endereco) {
  return guarded(kNoWorkArea, [&] { return cf_abertura(documento, nome, endereco); });
}

ECFIF_API int VR_STDCALL ECFIF_inicio_venda(void) {
  return guarded(kNoWorkArea, [&] { return inicio_venda(); });
}

ECFIF_API int VR_STDCALL ECFIF_inic_venda_txt(const char* texto) {
  // The text is only logged; the receipt opens exactly as with ECFIF_inicio_venda.
  log(kLogTrace, "inic_venda_txt(%s)", texto ? texto : "(null)");
  return guarded(kNoWorkArea, [&] { return inicio_venda(); });
}

ECFIF_API int VR_STDCALL ECFIF_id_aplicacao(const char* texto) {
  return guarded(kNoWorkArea, [&] {
    if (g_app.configured) {
      log(kLogTrace, "id_aplicacao(), ja' configurada.");
      return 0;
    }
    if (!texto) return 2;
    // The new text has to be in g_app before send_app_id can send it, so the old one is saved and
    // put back if the printer refuses.
    char saved[sizeof g_app.text];
    std::memcpy(saved, g_app.text, sizeof saved);
    copy_cut(g_app.text, sizeof g_app.text, texto, 84);
    int r = send_app_id();
    if (r == 15) {
      log(kLogData, "id_aplicacao()=%d, tratado como OK.", r);
      r = 0;
    }
    if (r != 0) {
      std::memcpy(g_app.text, saved, sizeof saved);
      return r;
    }
    g_app.configured = true;
    g_app.kept = true;
    return 0;
  });
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_registra_item(const char* codigo, const char* descricao,
                                                    const char* tributo, const char* quantidade,
                                                    const char* preco) {
  return guarded(kNoWorkArea, [&] {
    return registra(ItemKind::kPlain, codigo, descricao, tributo, quantidade, preco, nullptr,
                    nullptr);
  });
}
FPBEMATECH_API int VR_STDCALL ECFBMTC_registra_item_desc(const char* codigo, const char* descricao,
                                                         const char* tributo,
                                                         const char* quantidade, const char* preco,
                                                         const char* desconto) {
  return guarded(kNoWorkArea, [&] {
    return registra(ItemKind::kDiscount, codigo, descricao, tributo, quantidade, preco, desconto,
                    nullptr);
  });
}
FPBEMATECH_API int VR_STDCALL
ECFBMTC_registra_item_3casas(const char* codigo, const char* descricao, const char* tributo,
                             const char* quantidade, const char* preco, const char* desconto) {
  return guarded(kNoWorkArea, [&] {
    return registra(ItemKind::kThreeDecimals, codigo, descricao, tributo, quantidade, preco,
                    desconto, nullptr);
  });
}
FPBEMATECH_API int VR_STDCALL ECFBMTC_registra_item_und(const char* codigo, const char* descricao,
                                                        const char* tributo, const char* quantidade,
                                                        const char* preco, const char* unidade) {
  return guarded(kNoWorkArea, [&] {
    return registra(ItemKind::kUnit, codigo, descricao, tributo, quantidade, preco, nullptr,
                    unidade);
  });
}

ECFIF_API int VR_STDCALL ECFIF_descritivo(int indice, const char* texto) {
  log(kLogTrace, "descritivo(%d,%s)", indice, shown(texto));
  // The answer is 0 even when the line is not stored, for instance with an index outside 0 to 3.
  guarda_linha_mensagem(block().description, 4, indice, texto);
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_publicit(int indice, const char* texto) {
  log(kLogData, "publicit(%d,%s)", indice, shown(texto));
  guarda_linha_mensagem(block().publicity, 8, indice, texto);
  return 0;
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_canc_item(unsigned int posicao) {
  log(kLogTrace, "canc_it_posic(%u)", posicao);
  return guarded(kNoWorkArea, [&] { return send(31, digits(posicao % 10000, 4)); });
}
ECFIF_API int VR_STDCALL ECFIF_canc_it_posic(unsigned int posicao) {
  return ECFBMTC_canc_item(posicao);
}

ECFIF_API int VR_STDCALL ECFIF_desc_item_pos(int posicao, const char* valor) {
  return guarded(kNoWorkArea, [&] {
    const int r = adjust_item('D', posicao, valor);
    log(kLogData, "desc_item_pos(%d:%s)=%d.", posicao, valor ? valor : "(null)", r);
    return r;
  });
}
FPBEMATECH_API int VR_STDCALL ECFBMTC_desc_item(int posicao, const char* valor) {
  return ECFIF_desc_item_pos(posicao, valor);
}
ECFIF_API int VR_STDCALL ECFIF_acresc_item_pos(int posicao, const char* valor) {
  return guarded(kNoWorkArea, [&] {
    const int r = adjust_item('A', posicao, valor);
    log(kLogData, "acresc_item_pos(%d:%s)=%d.", posicao, valor ? valor : "(null)", r);
    return r;
  });
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_cancela_desconto(unsigned int posicao) {
  log(kLogTrace, "cancela_desconto(%u)", posicao);
  return guarded(kNoWorkArea, [&] { return cancel_adjustment('D', posicao); });
}
FPBEMATECH_API int VR_STDCALL ECFBMTC_cancela_acrescimo(unsigned int posicao) {
  log(kLogTrace, "cancela_acrescimo(%u)", posicao);
  return guarded(kNoWorkArea, [&] { return cancel_adjustment('A', posicao); });
}

ECFIF_API int VR_STDCALL ECFIF_desconto_subtot(const char* valor) {
  return guarded(kNoWorkArea, [&] { return subtotal("desconto_subtot", 'd', valor, 14); });
}
FPBEMATECH_API int VR_STDCALL ECFBMTC_desc_subtot(const char* valor) {
  return guarded(kNoWorkArea, [&] { return subtotal("desc_subtot", 'd', valor, 14); });
}
FPBEMATECH_API int VR_STDCALL ECFBMTC_desc_subtot_perc(const char* percentual) {
  return guarded(kNoWorkArea, [&] { return subtotal("desc_subtot_perc", 'D', percentual, 4); });
}
ECFIF_API int VR_STDCALL ECFIF_acresc_subtot(const char* valor) {
  return guarded(kNoWorkArea, [&] { return subtotal("acresc_subtot", 'a', valor, 14); });
}
FPBEMATECH_API int VR_STDCALL ECFBMTC_acres_subtot_perc(const char* percentual) {
  return guarded(kNoWorkArea, [&] { return subtotal("acres_subtot_perc", 'A', percentual, 4); });
}

ECFIF_API int VR_STDCALL ECFIF_imprime_total(const char* valor) {
  log(kLogTrace, "imprime_total(%s)...", valor ? valor : "(null)");
  return guarded(kNoWorkArea, [&] { return imprime_total(); });
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_pagamento(int forma, const char* valor, const char* texto1,
                                                const char* texto2) {
  return guarded(kNoWorkArea, [&] { return pagamento(forma, valor, texto1, texto2); });
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_fecha_cupom(const char* t1, const char* t2, const char* t3,
                                                  const char* t4, const char* t5, const char* t6,
                                                  const char* t7, const char* t8) {
  const char* const texts[8] = {t1, t2, t3, t4, t5, t6, t7, t8};
  return guarded(kNoWorkArea, [&] { return fecha_cupom(texts); });
}

ECFIF_API int VR_STDCALL ECFIF_fim_venda(void) {
  return guarded(kNoWorkArea, [&] { return fim_venda(); });
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_cancela_cupom(const char* documento, const char* nome,
                                                    const char* endereco) {
  return guarded(kNoWorkArea, [&] { return cancela_cupom(documento, nome, endereco); });
}
ECFIF_API int VR_STDCALL ECFIF_canc_cupom(void) {
  log(kLogTrace, "canc_cupom()");
  return guarded(kNoWorkArea, [&] { return cancela_cupom(nullptr, nullptr, nullptr); });
}
// Sends the same cancellation as ECFIF_canc_cupom; no separate command is used for an earlier
// receipt.
ECFIF_API int VR_STDCALL ECFIF_canc_anterior(void) {
  log(kLogTrace, "canc_anterior()");
  return guarded(kNoWorkArea, [&] { return cancela_cupom(nullptr, nullptr, nullptr); });
}
ECFIF_API int VR_STDCALL ECFIF_pode_canc_anterior(void) {
  return guarded(kNoWorkArea, [&] {
    unsigned f = 0;
    const int r = param17(&f);
    if (r != 0) return r;
    return (f & 0x20) ? 0 : 1;
  });
}

ECFIF_API int VR_STDCALL ECFIF_pode_desc_item(void) {
  log(kLogTrace, "pode_desc_item()");
  // Complements ECFIF_suporta_desc_item_pos: with the extended set items are adjusted by position,
  // and this answer becomes 0.
  return extended_set() ? 0 : 1;
}
ECFIF_API int VR_STDCALL ECFIF_pode_acres_item(void) {
  log(kLogTrace, "pode_acres_item()");
  return extended_set() ? 0 : 1;
}
ECFIF_API int VR_STDCALL ECFIF_suporta_desc_item_pos(void) {
  log(kLogTrace, "suporta_desc_item_pos()");
  return extended_set() ? 1 : 0;
}

ECFIF_API int VR_STDCALL ECFIF_maximo_de_itens(void) {
  // A reference, so a value outside 1 to 999 is corrected to 999 in the settings themselves, not
  // just in the answer.
  int& m = fpbm::settings().maximo_de_itens;
  if (m < 1 || m > 999) m = 999;
  if (m != g_logged_max) {
    log(kLogData, "maximo_de_itens()=%d.", m);
    g_logged_max = m;
  }
  return m;
}
ECFIF_API int VR_STDCALL ECFIF_max_itens_anteriores(void) {
  log(kLogTrace, "max_itens_anteriores()=300.");
  return 300;
}

ECFIF_API int VR_STDCALL ECFIF_modo_multiplicacao(void) {
  return guarded(-1, [&] {
    const int forced = fpbm::settings().multiplic;
    int answer;
    // A forced setting of 1 to 3 maps to 0 to 2 and skips the printer. Otherwise parameter 28
    // decides, 0 giving 0 and 255 giving 2, while another value or a failed read gives -1.
    if (forced >= 1 && forced <= 3) {
      answer = forced - 1;
    } else if (const unsigned char* d = nullptr; read_parameter(28, 1, &d) != 0) {
      answer = -1;
    } else {
      answer = d[0] == 0 ? 0 : (d[0] == 255 ? 2 : -1);
    }
    if (answer != g_logged_mult) {
      log(kLogData, "Multipl=%d(forc=%d)", answer, forced);
      g_logged_mult = answer;
    }
    return answer;
  });
}

ECFIF_API int VR_STDCALL ECFIF_troco(const char* texto) {
  log(kLogTrace, "troco(%s)", texto ? texto : "(null)");
  return 0;
}
ECFIF_API int VR_STDCALL ECFIF_cabecalho(void) {
  log(kLogTrace, "cabecalho()");
  return 0;
}
ECFIF_API int VR_STDCALL ECFIF_cancela(const char* texto) {
  log(kLogTrace, "cancela(%s)", texto ? texto : "(null)");
  // The same code that the functions above return when the printer lacks a command; nothing is
  // sent.
  return 15;
}

}  // extern "C"
