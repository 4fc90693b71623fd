// Fiscal and non-fiscal receipts: the item argument, registrations and
// cancellations (one command each), the subtotal discount and the payments
// (kept in the persistent block), and the closing, which sends them one by
// one and saves the block after every step, so that a closing stopped by an
// error or a power loss goes on at the payment that did not complete.
#include <cstring>

#include "driver.hpp"
#include "vorn/drv/common.hpp"
#include "vorn/moneyval2.h"
#include "vorn/persistmem.h"

namespace fpdrg {

namespace {

constexpr int kCodeAndDescription = 76;
// One less than the 76 of code and description, which leaves room for the blank written after the
// code.
constexpr int kMaxCode = 75;
constexpr int kCantSave = 82;

bool minor03() { return ECFDREG_eh_versao_03() != 0; }
bool minor05() { return ECFDREG_eh_versao_05() != 0; }

// Hundredths (digits) to a money value and back as 14 digits.
void money_of(MONEYVAL* v, const char* digits) {
  MONEYVAL atov;
  MONEYVAL_atov(&atov, digits);
  // The digits count hundredths, so "00000000001250" becomes 12.50.
  MONEYVAL_div_byte(v, &atov, 100);
}
void digits_of(char* out14, const MONEYVAL* v) { MONEYVAL_btoa(v, out14, 14); }

// A text right-aligned in `width` characters: zero-filled on the left, the
// last characters of a longer text kept, blanks turned to '0' when asked.
void right_aligned(char* out, const char* text, int width, bool blanks_to_zero) {
  // With width 6, "125" gives "000125" and "1234567" gives "234567". `out` needs width + 1 bytes
  // for the terminator.
  const int n = static_cast<int>(std::strlen(text));
  const int skip = n > width ? n - width : 0;
  const int pad = width - (n - skip);
  std::memset(out, '0', static_cast<std::size_t>(pad));
  for (int i = 0; i < n - skip; ++i) {
    const char c = text[skip + i];
    out[pad + i] = blanks_to_zero && c == ' ' ? '0' : c;
  }
  out[width] = 0;
}

// The second character is read only after a '9', so a one-character tax such as "T" ends the test
// early. "93" passes.
bool totalizer_tax(const char* tax) { return tax[0] == '9' && tax[1] >= '0' && tax[1] <= '9'; }

// Appends a text (leading blanks skipped) while the code and description
// part is below 76 characters, then blanks up to the width from where it
// began, or up to 76 when the text was longer than the width.
void append_description(char* arg, int* len, const char* text, int width) {
  const int start = *len;
  if (text) {
    while (*text == ' ') ++text;
    while (*text && *len < kCodeAndDescription) arg[(*len)++] = *text++;
  }
  // Starting at 7 with width 36, a text of 20 characters is padded up to 43, while one of 50 ends
  // at 57 and is padded up to 76. The next line caps a start near the limit: 50 + 40 would be 90.
  int target = *len - start <= width ? start + width : kCodeAndDescription;
  if (target > kCodeAndDescription) target = kCodeAndDescription;
  while (*len < target) arg[(*len)++] = ' ';
}

// The first byte of a line tells whether it is in use; its text starts at the second.
bool description_line_set(int i) { return block().descriptions[i][0] != 0; }

}  // namespace

// Builds the argument shared by the commands 'A', 'a' and 'b': code, description, tax (2),
// quantity (6), price (9), discount (4), then the optional rounding letter and the unit (2). The
// fields have no separators after the description, so their widths and order must hold. Returns 2
// on unusable input, and `arg` is written only after those checks pass.
int build_item_argument(char* arg, const char* code, const char* description, const char* tax,
                        const char* quantity, const char* price, const char* discount,
                        int rounding) {
  if (settings().colunas_ecf == 0 || !tax || !*tax) return 2;
  if (!quantity || !price) return 2;
  if (!code) code = "";
  // Looks one character past the limit, enough to detect a code that is too long without reading
  // the rest of it.
  const int code_length = static_cast<int>(strnlen(code, kMaxCode + 1));
  if (code_length > kMaxCode) return 2;
  int len = 0;
  // The code field: six digits, or the code's own length when longer or
  // when the tax is a non-fiscal totalizer (90-99); none when that is 0.
  const int field = code_length > 6 || totalizer_tax(tax) ? code_length : 6;
  // Code "12" with tax "T1" becomes "000012 ", but with tax "93" it becomes "12 ". An empty code
  // with a totalizer tax writes nothing, so the description starts at position 0.
  if (field > 0) {
    right_aligned(arg, code, field, false);
    len = field;
    arg[len++] = ' ';
  }
  // The same width serves the description and the extra lines. After a six-digit code and its
  // blank, a description that fits 40 characters ends at 47, and the first extra line then runs up
  // to the limit of 76.
  const int width = description_line_set(0) || description_line_set(1) ? 40 : 36;
  append_description(arg, &len, description, width);
  for (int i = 0; i < 2; ++i) {
    if (!description_line_set(i)) continue;
    char line[kLine40];
    block_text(line, block().descriptions[i] + 1, kLine40 - 1);
    append_description(arg, &len, line, width);
  }
  // The lines have been copied into the argument by now, so this call must stay after the loop
  // that reads them.
  vorn::drv::limpa_linhas_texto_40(block().descriptions, 2);
  // Positions 13 to 23 must not all be blank. For code "123" and description "PAO" the text ends
  // at position 9, so an underscore goes to position 13. The length test keeps the loop inside
  // characters already written.
  bool blank = len >= 24;
  for (int i = 13; blank && i < 24; ++i) blank = arg[i] == ' ';
  if (blank) arg[13] = '_';
  // The tax keeps its first two characters.
  arg[len++] = tax[0];
  // A one-character tax gets a blank here, which keeps the fields after it in place.
  arg[len++] = tax[1] ? tax[1] : ' ';
  right_aligned(arg + len, quantity, 6, false);
  len += 6;
  right_aligned(arg + len, price, 9, false);
  len += 9;
  // A null discount and an empty one both come out as "0000".
  right_aligned(arg + len, discount ? discount : "0000", 4, false);
  len += 4;
  // A negative value leaves the letter out altogether, as the 'A' and 'b' commands do; zero gives
  // 'T' and other positive values give 'A'.
  if (rounding >= 0) arg[len++] = rounding != 0 ? 'A' : 'T';
  if (!minor03()) {
    const int unit = settings().tipo_unidade;
    // The value 126 stands for "00" and must be caught before the remainder, which would make it
    // "26". Other values use their last two digits without the sign, so -5 gives "05".
    if (unit == 126) {
      arg[len++] = '0';
      arg[len++] = '0';
    } else {
      const int u = (unit < 0 ? -unit : unit) % 100;
      arg[len++] = static_cast<char>('0' + u / 10);
      arg[len++] = static_cast<char>('0' + u % 10);
    }
  }
  arg[len] = 0;
  return 0;
}

namespace {

int register_item(int command, const char* code, const char* description, const char* tax,
                  const char* quantity, const char* price, const char* discount, int rounding) {
  // The longest argument is 76 + 2 + 6 + 9 + 4 + 1 + 2 = 100 characters plus the terminator.
  char arg[160];
  int r = build_item_argument(arg, code, description, tax, quantity, price, discount, rounding);
  if (r != 0) return r;
  r = ECFDREG_exec_argum(command, arg);
  if (r != 0) return r;
  Block& b = block();
  // The first item accepted moves the state from 1 to 2 in a sale, or from 4 to 5 in a non-fiscal
  // receipt; later ones leave it there. This runs after the command succeeded, so a refused item
  // does not count.
  if (b.document_state == 1 || b.document_state == 4) {
    ++b.document_state;
    mark_changed();
  }
  return 0;
}

// Starts a receipt in the block only; no command goes to the printer. State 1 is a sale and 4 a
// non-fiscal receipt. Payments, totals and closing texts are wiped so that nothing of the previous
// receipt is sent by close_receipt. The totals are set to 14 zeros and a terminator because they
// are later read as digits.
void open_receipt(int state) {
  Block& b = block();
  b.linked_payment = 0;
  b.next_payment = 0;
  b.payment_count = 0;
  std::memcpy(b.subtotal_discount, "00000000000000", 15);
  std::memcpy(b.total_paid, "00000000000000", 15);
  std::memset(b.payments, 0, sizeof b.payments);
  std::memset(b.payment_texts, 0, sizeof b.payment_texts);
  std::memset(b.publicity, 0, sizeof b.publicity);
  b.document_state = static_cast<uint8_t>(state);
  mark_changed();
}

// One 41-character line of the closing message: the marker and the text
// padded (or cut) to 40 characters.
void message_line(char* out, const char* text) {
  // 'S' marks a line with text, 'N' an empty one, and 'E' a text that began with '!', which is
  // itself dropped. "!OBRIGADO" gives 'E', the eight letters and 32 blanks. No terminator is
  // written, so the lines can be laid end to end.
  char marker = 'S';
  if (!text || !*text) {
    marker = 'N';
    text = "";
  } else if (*text == '!') {
    marker = 'E';
    ++text;
  }
  out[0] = marker;
  const std::size_t n = strnlen(text, 40);
  std::memcpy(out + 1, text, n);
  std::memset(out + 1 + n, ' ', 40 - n);
}

// The message has a fixed length of six lines, 246 characters, and unused lines go out with the
// 'N' marker. With `empty` set, all six do.
int send_message(bool empty) {
  if (settings().colunas_ecf == 0) return 2;
  char message[6 * 41 + 1];
  int lines = 0;
  if (!empty) {
    // Payment texts come first and publicity takes what is left: four payment texts leave room for
    // two publicity lines.
    for (auto* table : {block().payment_texts, block().publicity}) {
      for (int i = 0; i < 6 && lines < 6; ++i) {
        if (table[i][0] == 0) continue;
        char text[kLine40];
        block_text(text, table[i] + 1, kLine40 - 1);
        message_line(message + 41 * lines++, text);
      }
    }
  }
  while (lines < 6) message_line(message + 41 * lines++, nullptr);
  message[6 * 41] = 0;
  return ECFDREG_exec_argum('S', message);
}

// The payment field of record i: form and amount (16 characters) on
// firmware 05 and 06, else form, 18 blanks and amount (34).
void payment_field(char* out, const Payment& p) {
  // For the first form and 12.50 the short field is "00" followed by "00000000001250". The amount
  // in the record has no terminator of its own, so it is copied by length and one is added here.
  out[0] = p.form[0];
  out[1] = p.form[1];
  int at = 2;
  if (!minor05()) {
    std::memset(out + at, ' ', 18);
    at += 18;
  }
  std::memcpy(out + at, p.amount, 14);
  out[at + 14] = 0;
}

// Saves the block at once; false when it could not be written.
bool save_block() {
  return PERSISTMEM_salva_se_alterado(reinterpret_cast<PERSISTMEM_BLOCO*>(&block_descriptor())) ==
         0;
}

// 'R' for the closing: its failure, 11 without paper or a paper refusal,
// else 0 with `open` telling whether the printer shows a document.
int closing_status(bool* open) {
  const int r = ECFDREG_exec('R');
  if (r != 0) return r;
  const Link& l = link();
  // A position beyond the reply reads as 0, so a short reply counts neither as a paper problem nor
  // as an open document.
  auto byte = [&](int i) { return l.reply && i < l.reply_count ? l.reply[i] : 0; };
  if (byte(1) == 'N' || byte(5) == 'P') return 11;
  const uint8_t s = byte(0);
  *open = s == 'V' || s == 'F' || s == 'I';
  return 0;
}

// Sends what ECFDREG_pagamento and ECFDREG_desc_subtotal collected. It returns at the first
// failure and can be called again, because next_payment in the block tells where to go on. State 0
// is set only when the loop has finished or the printer shows no open document.
int close_receipt() {
  Block& b = block();
  bool open = false;
  int r = closing_status(&open);
  if (r != 0) return r;
  // With no document open there is nothing left to close, so this counts as success and the stored
  // payments are not sent.
  if (!open) {
    b.document_state = 0;
    mark_changed();
    return 0;
  }
  // Stands before the payment loop, so a closing that is called again while the document is open
  // sends the message again.
  r = send_message(false);
  if (r != 0) return r;
  const bool fiscal = b.document_state != 4 && b.document_state != 5;
  while (next_payment() < payment_count()) {
    // Asked again for each payment, because the document may have closed after the previous one.
    // The remaining payments are then counted off without being sent.
    r = closing_status(&open);
    if (r != 0) return r;
    Payment& p = b.payments[next_payment()];
    if (open) {
      char field[40];
      payment_field(field, p);
      char discount[15];
      block_text(discount, b.subtotal_discount, 15);
      // The discount travels with a payment, under 'c' instead of 'D', and only in a fiscal
      // receipt. open_receipt stores zeros rather than an empty text, so the first payment uses
      // 'c' even when no discount was given.
      if (fiscal && discount[0]) {
        char arg[64];
        std::strcpy(arg, field);
        std::strcat(arg, discount);
        std::strcat(arg, "D");
        r = ECFDREG_exec_argum('c', arg);
        if (r != 0) return r;
        // Emptying the text sends the following payments down the 'D' branch. Saving it at once
        // keeps a resumed closing from deducting the discount a second time.
        b.subtotal_discount[0] = 0;
        mark_changed();
        if (!save_block()) return kCantSave;
      } else {
        r = ECFDREG_exec_argum('D', field);
        if (r != 0) return r;
      }
    }
    if (!settings().versao_03) {
      // Counted down and saved one at a time, so an interrupted closing goes on with the
      // authentications still left for this payment.
      while (p.pending_authentications > 0) {
        ECFIF_avisa_txt_motivo(3, "AUTENTICACAO");
        ECFDREG_exec('M');
        ECFIF_avisa_txt_motivo(0, nullptr);
        --p.pending_authentications;
        mark_changed();
        if (!save_block()) return kCantSave;
      }
    }
    // Moves on only after the payment and its authentications are done; moving it earlier would
    // make a resumed closing skip them.
    ++b.next_payment;
    mark_changed();
    if (!save_block()) return kCantSave;
  }
  b.document_state = 0;
  mark_changed();
  return 0;
}

}  // namespace

}  // namespace fpdrg

using namespace fpdrg;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_inicio_venda(void) {
  return guarded(kNoMemory, [] {
    open_receipt(1);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_inic_venda_txt(const char*) { return ECFIF_inicio_venda(); }

// The argument is not used. State 4 makes the closing leave out the discount and lets
// ECFIF_fim_cnf accept the receipt.
ECFIF_API int VR_STDCALL ECFIF_inicia_cnf(int) {
  return guarded(kNoMemory, [] {
    open_receipt(4);
    return 0;
  });
}

ECFDREG_API int VR_STDCALL ECFDREG_registra_item(const char* codigo, const char* descricao,
                                                 const char* trib, const char* qtde,
                                                 const char* preco) {
  return guarded(kNoMemory, [&] {
    return register_item('A', codigo, descricao, trib, qtde, preco, nullptr, -1);
  });
}

ECFDREG_API int VR_STDCALL ECFDREG_n_registra_item(int, const char* codigo, const char* descricao,
                                                   const char* trib, const char* qtde,
                                                   const char* preco) {
  return ECFDREG_registra_item(codigo, descricao, trib, qtde, preco);
}

ECFDREG_API int VR_STDCALL ECFDREG_registra_item_desc(const char* codigo, const char* descricao,
                                                      const char* trib, const char* qtde,
                                                      const char* preco, const char* desconto) {
  return guarded(kNoMemory, [&] {
    return register_item('A', codigo, descricao, trib, qtde, preco, desconto ? desconto : "", -1);
  });
}

ECFDREG_API int VR_STDCALL ECFDREG_n_registra_item_desc(int, const char* codigo,
                                                        const char* descricao, const char* trib,
                                                        const char* qtde, const char* preco,
                                                        const char* desconto) {
  return ECFDREG_registra_item_desc(codigo, descricao, trib, qtde, preco, desconto);
}

ECFDREG_API int VR_STDCALL ECFDREG_registra_item_3casas(const char* codigo, const char* descricao,
                                                        const char* trib, const char* qtde,
                                                        const char* preco, const char* desconto,
                                                        int arredonda) {
  return guarded(kNoMemory, [&] {
    // The flag is reduced to 0 or 1, since a negative value would make build_item_argument leave
    // the rounding letter out.
    return register_item('a', codigo, descricao, trib, qtde, preco, desconto ? desconto : "",
                         arredonda != 0 ? 1 : 0);
  });
}

ECFDREG_API int VR_STDCALL ECFDREG_n_registra_item_3casas(int, const char* codigo,
                                                          const char* descricao, const char* trib,
                                                          const char* qtde, const char* preco,
                                                          const char* desconto, int arredonda) {
  return ECFDREG_registra_item_3casas(codigo, descricao, trib, qtde, preco, desconto, arredonda);
}

ECFDREG_API int VR_STDCALL ECFDREG_canc_item(const char* codigo, const char* descricao,
                                             const char* trib, const char* qtde,
                                             const char* preco) {
  return guarded(kNoMemory, [&] {
    // Item cancellation repeats the full item data under 'b', and is refused with 15 unless one of
    // the two version tests holds.
    if (!minor03() && !minor05()) return 15;
    return register_item('b', codigo, descricao, trib, qtde, preco, nullptr, -1);
  });
}

ECFDREG_API int VR_STDCALL ECFDREG_n_canc_item(int, const char* codigo, const char* descricao,
                                               const char* trib, const char* qtde,
                                               const char* preco) {
  return ECFDREG_canc_item(codigo, descricao, trib, qtde, preco);
}

ECFDREG_API int VR_STDCALL ECFDREG_registra_em_cnf(int totalizador, const char* descricao,
                                                   const char* valor) {
  return guarded(kNoMemory, [&] {
    if (totalizador < 1 || totalizador > 10 || !descricao || !*descricao || !valor) return 2;
    char text[40];
    int n = 0;
    bool leading = true;
    // Leading blanks become dots because append_description would skip them, and short texts are
    // filled with dots up to ten characters: "  LUZ" gives "..LUZ.....".
    for (const char* c = descricao; *c && n < 36; ++c) {
      if (*c != ' ') leading = false;
      text[n++] = leading ? '.' : *c;
    }
    while (n < 10) text[n++] = '.';
    text[n] = 0;
    // Totalizers 1 to 10 map to the taxes "90" to "99", so 3 gives "92". Such a tax with a null
    // code leaves the code field out.
    const int code = totalizador + 89;
    const char tax[3] = {static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10), 0};
    return register_item('A', nullptr, text, tax, "1000", valor, nullptr, -1);
  });
}

// Sends nothing: the amount is added to the discount in the block, and close_receipt passes the
// sum on with a payment. Calls add up, so "500" and then "250" make 7.50. Only a sale, state 1 or
// 2, accepts it; other states give 1.
ECFDREG_API int VR_STDCALL ECFDREG_desc_subtotal(const char* valor) {
  return guarded(kNoMemory, [&] {
    Block& b = block();
    if (b.document_state != 1 && b.document_state != 2) return 1;
    if (!valor || !*valor) return 2;
    char amount[15];
    right_aligned(amount, valor, 14, true);
    char current[15];
    block_text(current, b.subtotal_discount, 15);
    MONEYVAL sum, add;
    money_of(&sum, current);
    money_of(&add, amount);
    MONEYVAL_op_mais(&sum, &sum, &add);
    digits_of(b.subtotal_discount, &sum);
    mark_changed();
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_desconto_subtot(const char* valor) {
  return ECFDREG_desc_subtotal(valor);
}

// Only records the payment, which reaches the printer in close_receipt. All checks come before the
// first write, so a refused call leaves the block as it was.
ECFDREG_API int VR_STDCALL ECFDREG_pagamento(int forma, const char* valor, const char* texto1,
                                             const char* texto2) {
  return guarded(kNoMemory, [&] {
    if (!minor03() && !minor05()) return 15;
    Block& b = block();
    if (payment_count() >= 20) return 19;
    const int columns = settings().colunas_ecf;
    if (forma < 1 || forma > 20 || !valor || columns == 0) return 2;
    Payment& p = b.payments[payment_count()];
    // Forms are numbered from 1 by the caller and from 0 in the record: 1 is stored as "00" and 20
    // as "19".
    p.form[0] = static_cast<char>('0' + (forma - 1) / 10);
    p.form[1] = static_cast<char>('0' + (forma - 1) % 10);
    char amount[15];
    right_aligned(amount, valor, 14, true);
    std::memcpy(p.amount, amount, 14);
    p.pending_authentications = 0;
    char paid_text[15];
    block_text(paid_text, b.total_paid, 15);
    MONEYVAL paid, add;
    money_of(&paid, paid_text);
    money_of(&add, amount);
    MONEYVAL_op_mais(&paid, &paid, &add);
    digits_of(b.total_paid, &paid);
    // Raised once the record is filled, since the count decides which records the closing sends.
    b.payment_count = static_cast<uint8_t>(payment_count() + 1);
    // Payment texts are table lines: at most 40 characters whatever the
    // columns cell says.
    const std::size_t width = static_cast<std::size_t>(columns < 40 ? columns : 40);
    // Each text that is not empty takes the first free line of the table; when no line is free it
    // is left out.
    for (const char* text : {texto1, texto2}) {
      if (!text || !*text) continue;
      for (auto& line : b.payment_texts) {
        if (line[0] != 0) continue;
        std::memset(line, 0, kLine40);
        line[0] = 1;
        const std::size_t n = strnlen(text, width);
        std::memcpy(line + 1, text, n);
        std::memset(line + 1 + n, ' ', width - n);
        break;
      }
    }
    mark_changed();
    return 0;
  });
}

ECFDREG_API int VR_STDCALL ECFDREG_mensagem_publicitaria(void) {
  return guarded(kNoMemory, [] { return send_message(false); });
}

ECFIF_API int VR_STDCALL ECFIF_fim_venda(void) {
  return guarded(kNoMemory, [] { return close_receipt(); });
}

ECFIF_API int VR_STDCALL ECFIF_fim_cnf(void) {
  return guarded(kNoMemory, [] {
    Block& b = block();
    // Other states are refused with 1 before anything is sent.
    if (b.document_state != 4 && b.document_state != 5) return 1;
    const int r = close_receipt();
    if (r == 0) {
      b.document_state = 0;
      mark_changed();
    }
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_canc_anterior(void) {
  return guarded(kNoMemory, [] { return ECFDREG_exec('F'); });
}

// Sends six empty message lines and a payment of zero, then 'F', the command ECFIF_canc_anterior
// sends alone. If the zero payment fails, 'F' is not sent.
ECFIF_API int VR_STDCALL ECFIF_canc_cupom(void) {
  return guarded(kNoMemory, [] {
    send_message(true);
    // A payment of zero in the form the firmware takes.
    char zero[40];
    std::memcpy(zero, "00", 2);
    int at = 2;
    // Must keep the layout of payment_field: 16 characters in all when minor05() holds, 34
    // otherwise.
    if (!minor05()) {
      std::memset(zero + at, ' ', 18);
      at += 18;
    }
    std::memset(zero + at, '0', 14);
    zero[at + 14] = 0;
    const int r = ECFDREG_exec_argum('D', zero);
    if (r != 0) return r;
    return ECFDREG_exec('F');
  });
}

ECFIF_API int VR_STDCALL ECFIF_autenticacao(const char* texto) {
  return guarded(kNoMemory, [&] {
    if (!settings().versao_03) {
      Block& b = block();
      // With payments recorded, the request is only counted on the latest one, and close_receipt
      // carries it out after sending that payment. Without payments 'M' goes out at once, and its
      // result 1 is reported as success.
      if (payment_count() > 0) {
        ++b.payments[payment_count() - 1].pending_authentications;
        mark_changed();
        return 0;
      }
      const int r = ECFDREG_exec('M');
      return r == 1 ? 0 : r;
    }
    char arg[3 + 120 + 1];
    std::memcpy(arg, "C20", 3);
    // The text is cut or padded with blanks to 120 characters after the three-character head, 123
    // in all; a null text gives blanks only.
    const std::size_t n = texto ? strnlen(texto, 120) : 0;
    if (n) std::memcpy(arg + 3, texto, n);
    std::memset(arg + 3 + n, ' ', 120 - n);
    arg[123] = 0;
    ECFIF_avisa_txt_motivo(3, "INSIRA DOCUMENTO");
    ECFDREG_exec_argum('U', arg);
    ECFIF_avisa_txt_motivo(0, nullptr);
    return 0;
  });
}

}  // extern "C"
