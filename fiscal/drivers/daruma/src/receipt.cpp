// The fiscal receipt: the opening with the consumer lines, items with their
// description lines, discounts and surcharges, cancellations, payments with
// the queue of linked payments, the closing with the publicity lines, and
// the small calls around them. Host texts are folded before the driver's
// own 0xFF separators go in, so an argument holds exactly those; a number
// whose significant digits do not fit its field answers 2 with nothing sent.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver.hpp"
#include "vorn/drv/texts.hpp"

namespace fpdr {

namespace {

// Ends variable-length fields in a command argument. It is a single char, so std::string handles
// it by value, and it has to be appended after folding and padding so that neither step can touch
// it.
constexpr char kSep = static_cast<char>(0xFF);
constexpr int kMaxDescription = 233;

// The significant digits of a number text: leading zeros dropped.
const char* significant(const char* text) {
  while (*text == '0') ++text;
  return text;
}

// Counts only what remains after the leading zeros, so "000012" fits a width of 2 and an all-zero
// text fits any width with a count of 0. A null text does not fit, which is how registra() refuses
// a missing tax, quantity or price. It measures length and does not look at whether the characters
// are digits.
bool fits(const char* text, int width) {
  return text && static_cast<int>(std::strlen(significant(text))) <= width;
}

// A number field, zero-filled and right-aligned.
void put_number(std::string& out, const char* text, int width) {
  // Scratch space for one field. The widths used in this driver reach 12, so a new caller has to
  // stay well within these 64 bytes. The helper moves p past what it wrote, and the difference
  // gives the length to append.
  char field[64];
  char* p = field;
  vorn::drv::poe_campo_formatado(&p, text ? significant(text) : nullptr, 7, width, 0);
  out.append(field, static_cast<std::size_t>(p - field));
}

std::string folded(const char* text, int n) {
  // One byte more than n leaves room for a terminator. The copy returns its end, and the resize
  // drops the unused tail, so the result is as long as the folded text and the caller does its own
  // padding.
  std::string buffer(static_cast<std::size_t>(n) + 1, '\0');
  char* end = copia_texto_host(buffer.data(), text, n);
  buffer.resize(static_cast<std::size_t>(end - buffer.data()));
  return buffer;
}

bool given(const char* text) { return text && *text; }

}  // namespace

// The consumer block: each given line as a blank-padded field, each line
// followed by 0xFF.
std::string formata_consumidor(const char* l1, const char* l2, const char* l3) {
  std::string out;
  const char* lines[3] = {l1, l2, l3};
  // These widths must agree with the ones ECFIF_identifica_consumidor uses when it stores the
  // lines. A line longer than its width is cut by folded().
  const int widths[3] = {20, 30, 75};
  for (int i = 0; i < 3; ++i) {
    // A line that is null or empty adds its separator and no blanks, so the argument always
    // carries three separators. With "LOJA 1" alone the result is 6 letters, 14 blanks and three
    // 0xFF, 23 characters; with all three lines given it is 20+30+75+3 = 128.
    if (given(lines[i])) {
      std::string t = folded(lines[i], widths[i]);
      t.resize(static_cast<std::size_t>(widths[i]), ' ');
      out += t;
    }
    out.push_back(kSep);
  }
  return out;
}

namespace {

// Opens the receipt with the lines as given; the stored consumer lines are not consulted here,
// that is the work of abre_com_linhas(). Both paths share the cleanup after a success.
int abre_cupom(const char* l1, const char* l2, const char* l3) {
  const std::string arg = formata_consumidor(l1, l2, l3);
  const int r = FPDARUMA_exec_argum('F', 200, arg.c_str());
  log(kLogData, "inicio_venda(%s,%s,%s)=%d.", vorn::drv::or_null(l1), vorn::drv::or_null(l2),
      vorn::drv::or_null(l3), r);
  // The stored consumer lines and the queue of linked payments belong to one receipt, so they are
  // dropped once the printer has accepted the opening. After a failure they stay, and the host can
  // try again without identifying the consumer a second time. Day state 2 is the value
  // day_opened() tests.
  if (r == 0) {
    Block& b = block();
    std::memset(b.consumidor1, 0, sizeof b.consumidor1);
    std::memset(b.consumidor2, 0, sizeof b.consumidor2);
    std::memset(b.consumidor3, 0, sizeof b.consumidor3);
    b.vinculados = 0;
    std::memset(b.fila, 0, sizeof b.fila);
    vorn::drv::mark_block_changed();
    set_day_state(2);
  }
  return r;
}

// A stored consumer line, within its field whatever the host restored.
std::string stored(const char* field, std::size_t size) {
  // Stops at size - 1, so a field that came back without a terminator is not read past its end.
  return std::string(field, ::strnlen(field, size - 1));
}

int abre_com_linhas(const char* first) {
  const Block& b = block();
  const std::string l1 = stored(b.consumidor1, sizeof b.consumidor1);
  const std::string l2 = stored(b.consumidor2, sizeof b.consumidor2);
  const std::string l3 = stored(b.consumidor3, sizeof b.consumidor3);
  return abre_cupom(l1.empty() ? first : l1.c_str(), l2.c_str(), l3.c_str());
}

// Whether the printer takes the multiplication letter: firmware above
// 01.04 on models 1-2, always on 3-7; decided once.
bool vers_sup_140() {
  Settings& c = cfg();
  // A negative value means not decided yet; 0 and 1 are the remembered answers.
  if (c.vers_sup_140 >= 0) return c.vers_sup_140 == 1;
  bool yes = false;
  if (c.modelo == 1 || c.modelo == 2) {
    const int r = FPDARUMA_exec_argum('R', 200, "083");
    // A failed or short read answers false without storing it, so the next call asks the printer
    // again. Four characters are needed because the two comparisons below read two pairs.
    if (r != 0 || register_data_length() < 4) {
      log(kLogData, "vers_sup_140=%d.", 0);
      return false;
    }
    const char* d = register_data();
    yes = std::memcmp(d, "01", 2) > 0 || std::memcmp(d + 2, "04", 2) > 0;
  } else {
    yes = c.modelo >= 3 && c.modelo <= 7;
  }
  c.vers_sup_140 = yes ? 1 : 0;
  log(kLogData, "vers_sup_140=%d.", c.vers_sup_140);
  return yes;
}

// Byte 0 of a record tells whether the line is in use, and the text starts at byte 1. The loops
// over descricao and publicidade test that first byte before they take the text.
const char* message_text(const uint8_t* record) {
  return reinterpret_cast<const char*>(record + 1);
}

std::string record_text(const uint8_t* record) {
  return std::string(message_text(record),
                     ::strnlen(message_text(record), vorn::drv::kMessageLine - 1));
}

// The arguments of the four public item calls in one shape. A null discount means none was given,
// and lines is the count that the nl variants pass on; the others leave it 0.
struct Item {
  const char* code;
  const char* description;
  const char* quantity;
  const char* unit;
  const char* price;
  const char* tax;
  const char* discount;
  int lines;
};

int registra(const Item& it) {
  const int columns = colunas();
  if (columns == 0 || cfg().modelo < 1 || cfg().modelo > 7) return 2;
  if (!fits(it.tax, 2) || !fits(it.quantity, 7) || !fits(it.price, 8)) return 2;
  if (it.discount && !fits(it.discount, 11)) return 2;
  if (it.lines < 0 || it.lines > 99) return 2;
  bool stored_lines = false;
  // Any used slot counts, wherever it stands among the four, since the host may fill them out of
  // order.
  for (const auto& line : block().descricao) stored_lines = stored_lines || line[0] != 0;
  std::string arg;
  put_number(arg, it.tax, 2);
  put_number(arg, it.quantity, 7);
  put_number(arg, it.price, 8);
  arg.push_back('1');
  put_number(arg, it.discount, 11);
  char lines[4];
  // When description lines were stored through ECFIF_descritivo the count goes out as "00" and the
  // caller's own number is ignored. Otherwise 3 becomes "03"; the limit of 99 checked above keeps
  // it at two digits.
  std::snprintf(lines, sizeof lines, "%02d", stored_lines ? 0 : it.lines);
  arg += lines;
  {
    const std::string code = folded(it.code, 64);
    char field[20];
    char* p = field;
    vorn::drv::poe_campo_formatado(&p, code.c_str(), 7, 14, 0);
    arg.append(field, 14);
  }
  {
    // Points into the settings themselves, not at a copy, so the correction below lasts for later
    // items. The host can also write here through FPDARUMA_aponta_unidade_do_item, which is why
    // the text is terminated and checked again on each use.
    char* cell = cfg().unidade;
    std::string unit;
    // A unit from the caller is used when it passes the character check, cut to three characters;
    // "CAIXA" goes out as "CAI". A null unit or one that fails the check falls back to the
    // configured unit, and that one in turn to "UND".
    if (it.unit && vorn::drv::tem_carac_nao_alfanum(it.unit) == 0) {
      unit = std::string(it.unit).substr(0, 3);
    } else {
      cell[3] = '\0';
      if (vorn::drv::tem_carac_nao_alfanum(cell) != 0) std::memcpy(cell, "UND", 4);
      unit = cell;
    }
    unit.resize(3, ' ');
    arg += unit;
  }
  // The letter is sent when a mode from 1 to 3 was configured and the printer takes it: 1 gives
  // 'A', 2 and 3 give 'T'. The check may itself read a register, which does no harm here because
  // the fields so far are in a local string. The same flag picks the command at the end, so the
  // letter and 207 must go together.
  const int32_t forced = cfg().multiplic;
  const bool letter = forced >= 1 && forced <= 3 && vers_sup_140();
  if (letter) arg.push_back(forced == 1 ? 'A' : 'T');
  std::string text = folded(it.description, kMaxDescription);
  // Removes leading blanks. A text made of blanks alone finds no other character and is erased
  // whole, instead of passing npos as a count.
  text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                 : text.find_first_not_of(' '));
  std::string description = text;
  description.resize(vorn::drv::fim_linha_descricao(description.size(), columns, 29), ' ');
  // Stored lines follow the main text in slot order, skipping unused slots. After each piece the
  // text is padded up to a line end, so that the next piece starts on a line of its own.
  for (const auto& line : block().descricao) {
    if (line[0] == 0) continue;
    description += folded(record_text(line).c_str(), columns);
    description.resize(vorn::drv::fim_linha_descricao(description.size(), columns, 29), ' ');
  }
  // The cut comes before the separator is added, so a long description loses its tail and never
  // its end mark.
  if (description.size() > kMaxDescription) description.resize(kMaxDescription);
  arg += description;
  arg.push_back(kSep);
  // The lines serve one item. They are cleared before the command goes out, whatever it then
  // answers, so a following item does not inherit them.
  vorn::drv::limpa_linhas_mensagem(block().descricao, 4);
  return FPDARUMA_exec_argum('F', letter ? 207 : 201, arg.c_str());
}

// Kind '1' comes from the discount calls and '3' from the surcharge call. The argument is three
// digits of item, the kind and eleven digits of value: item 7 with "150" as a discount gives
// "007100000000150".
int desconto_acrescimo_item(int item, char kind, const char* value) {
  if ((kind != '1' && kind != '3') || !value || !fits(value, 11)) return 2;
  char number[4];
  // A negative item leaves the choice to the printer: its number is taken from register 058. It is
  // copied out at once, because the next command brings a new reply. Zero is neither a position
  // nor this request and is refused.
  if (item < 0) {
    const int r = executa_leitura("058");
    if (r != 0) return r;
    if (register_data_length() < 3) return 30;
    std::memcpy(number, register_data(), 3);
    number[3] = '\0';
  } else {
    if (item < 1 || item > 999) return 2;
    std::snprintf(number, sizeof number, "%03d", item);
  }
  std::string arg = number;
  arg.push_back(kind);
  put_number(arg, value, 11);
  return FPDARUMA_exec_argum('F', 202, arg.c_str());
}

// Register 056's digit: 0 with it, or the read's failure.
int digit_056(char* digit) { return le_registro(digit, 1, "056", 0); }

// Kinds 0 and 1 are the discounts by percentage and by value, 2 and 3 the surcharges in the same
// order, as the public calls pass them. The digit of register 056 chooses the command, 206 or 223;
// with any other digit the answer is 1 and nothing but that read has been sent.
int cf_desconto_acrescimo(int kind, const char* value) {
  if (kind < 0 || kind > 3 || !value || !fits(value, 12)) return 2;
  char digit = 0;
  const int r = digit_056(&digit);
  if (r != 0) return r;
  int sub = 0;
  if (digit == '1') {
    sub = 206;
  } else if (digit == '2') {
    sub = 223;
  } else {
    return 1;
  }
  char arg[24];
  // Right-aligns the value with blanks and then turns the blanks into zeros. Kind 1 with "1050"
  // becomes "1000000001050". A value of zero has no significant digits and leaves twelve zeros,
  // which ECFIF_imprime_total relies on.
  std::snprintf(arg, sizeof arg, "%d%12s", kind, significant(value));
  vorn::drv::troca_brancos(arg, static_cast<int>(sizeof arg), '0');
  return FPDARUMA_exec_argum('F', sub, arg);
}

// Uses the same register digit as the subtotal and payment calls: '1' selects 203, '2' selects
// 221, and others answer 1. The result is logged once at the end, so failed reads show up in the
// trace as well; a number out of range returns before that.
int canc_item(int item) {
  if (item < 1 || item > 999) return 2;
  char digit = 0;
  int r = digit_056(&digit);
  if (r == 0) {
    if (digit == '1' || digit == '2') {
      char arg[4];
      std::snprintf(arg, sizeof arg, "%03d", item);
      r = FPDARUMA_exec_argum('F', digit == '1' ? 203 : 221, arg);
    } else {
      r = 1;
    }
  }
  log(kLogTrace, "canc_item(%u)=%d.", static_cast<unsigned>(item), r);
  return r;
}

void queue_linked(int form, const std::string& value) {
  char coo[7] = {};
  // The record needs the current COO. When it cannot be read nothing is queued, and the payment
  // keeps its own result, since this function reports none.
  if (le_registro(coo, 6, "026", 0) != 0) return;
  Block& b = block();
  int count = linked_count();
  // The queue holds 30 records. When it is full the oldest is shifted out: 29 records move down by
  // one and the new one takes index 29, so the order stays from oldest to newest.
  while (count >= 30) {
    std::memmove(&b.fila[0], &b.fila[1], sizeof(LinkedRecord) * 29);
    --count;
  }
  LinkedRecord& rec = b.fila[count];
  std::memset(&rec, 0, sizeof rec);
  // Copied as bytes, like the COO and the amount, because the record's fields are byte arrays. The
  // amount arrives from pagamento() already filled to 12 digits.
  const int32_t f = form;
  std::memcpy(rec.forma, &f, sizeof f);
  std::memcpy(rec.coo, coo, 6);
  std::memcpy(rec.valor, value.data(), value.size() < 12 ? value.size() : 12);
  b.vinculados = static_cast<uint8_t>(count + 1);
  vorn::drv::mark_block_changed();
}

// Registers a payment in whichever document the printer has open. Checks come first, then the zero
// amount, then the register that picks the command, and the linked-payment queue is fed last, once
// the payment is known to count as accepted.
int pagamento(int form, const char* value, const char* t1, const char* t2) {
  const int columns = colunas();
  if (form < 1 || form > 20 || !value || columns == 0 || !fits(value, 12)) return 2;
  // A zero amount such as "0,00" without its comma, "000", is answered as done without a command.
  // It still sets the document state to 0.
  if (*significant(value) == '\0') {
    log(kLogData, "forma_de_pagamento() com valor zero, tratado como OK.");
    set_doc_state(0);
    return 0;
  }
  char digit = 0;
  int r = digit_056(&digit);
  if (r != 0) return r;
  int sub = 0;
  if (digit == '1') {
    sub = 209;
  } else if (digit == '2') {
    // Digit '2' takes command 225. So does a document that only the stored state reports as open,
    // provided its type is above 2; with a type up to 2 the payment is answered as done and
    // nothing is sent.
    sub = 225;
  } else if (doc_state() == 1) {
    if (tipo_cnf() <= 2) return 0;
    sub = 225;
  } else {
    return 1;
  }
  char head[4];
  std::snprintf(head, sizeof head, "%02d", form);
  std::string arg = head;
  std::string amount;
  put_number(amount, value, 12);
  arg += amount;
  for (const char* t : {t1, t2}) {
    if (!given(t)) continue;
    std::string line = folded(t, columns);
    line.resize(static_cast<std::size_t>(columns), ' ');
    arg += line;
  }
  // Form and amount take 14 characters, which leaves 70 for text. With 48 columns the first line
  // fits whole and the second keeps 22. As with items, the cut precedes the separator.
  if (arg.size() > 84) arg.resize(84);
  arg.push_back(kSep);
  r = FPDARUMA_exec_argum('F', sub, arg.c_str());
  // The printer's refusal with raw code 119 counts as success here, and because r becomes 0 the
  // payment can still enter the linked queue below.
  if (r == 1 && st().raw_code == 119) {
    log(kLogData, "forma_de_pagamento()=%d, tratado como OK.", r);
    r = 0;
  }
  // Forms from the limit upwards are the ones that can be linked. With a limit of 2, form 1 is not
  // queued and forms 2 to 20 are; a limit of 0 or less queues nothing.
  if (r == 0 && cfg().limite_vinculo > 0 && form >= cfg().limite_vinculo)
    queue_linked(form, amount);
  return r;
}

// One message line of the closing: SO and half the columns after a '!',
// the text cut to its room, a line feed when it was shorter.
std::string formata_linha_mensagem(const char* text) {
  const int columns = colunas();
  if (columns == 0 || !text) return {};
  std::string out;
  int room = columns;
  if (*text == '!') {
    out.push_back(0x0E);
    ++text;
    // Double-width letters take two columns each, so 48 columns leave room for 24. The '!' itself
    // is not printed.
    room = columns / 2;
  }
  const std::string t = folded(text, room);
  out += t;
  // A text that fills its room exactly gets no line feed. An empty text still yields one, and so a
  // blank line, while a null one adds nothing at all.
  if (static_cast<int>(t.size()) < room) out.push_back('\n');
  return out;
}

int fecha_cupom(const char* const texts[8]) {
  // A leading '0', the formatted lines one after another, and a single separator for the whole
  // block. Lines have no separators of their own; their ends come from their length or the line
  // feed.
  std::string arg = "0";
  for (int i = 0; i < 8; ++i) arg += formata_linha_mensagem(texts[i]);
  arg.push_back(kSep);
  return FPDARUMA_exec_argum('F', 210, arg.c_str());
}

// Closes with the lines stored through ECFIF_publicit, then decides from the printer's state
// whether a failure really left the receipt open. The remembered number is reset first, so an
// earlier failure does not outlive this attempt.
int fim_venda() {
  set_remembered(0);
  std::string lines[8];
  const char* texts[8] = {};
  for (int i = 0; i < 8; ++i) {
    const uint8_t* rec = block().publicidade[i];
    // Unused slots keep a null pointer and print nothing. The strings in lines own the text, so
    // they have to live until fecha_cupom() has returned.
    if (rec[0] == 0) continue;
    lines[i] = record_text(rec);
    texts[i] = lines[i].c_str();
  }
  int r = fecha_cupom(texts);
  log(kLogData, "fim_venda()=%d.", r);
  if (r == 0) {
    vorn::drv::limpa_linhas_mensagem(block().publicidade, 8);
    set_doc_state(0);
    return 0;
  }
  // The closing may have taken place although the command reported an error. States 1 and 2 are
  // taken as proof of that, and the result turns into success. The variable starts at 0 because
  // the result of the read is not looked at.
  uint8_t state = 0;
  ECFIF_le_estado_do_ecf(&state);
  if (state == 1 || state == 2) {
    log(kLogData, "fim_venda()=%d, tratado como OK.", r);
    set_doc_state(0);
    return 0;
  }
  // Marks the closing as the operation to repeat; 5 is the number under which it is registered
  // further down.
  set_remembered(5);
  return r;
}

// A configured mode that the printer accepts answers one less, so 1, 2 and 3 give 0, 1 and 2.
// Otherwise the model decides: 0 for models 1 and 2, 2 for models 3 to 7, and -1 when the model is
// not known.
int modo_multiplicacao() {
  Settings& c = cfg();
  int answer = -1;
  if (c.multiplic >= 1 && c.multiplic <= 3 && vers_sup_140()) {
    answer = c.multiplic - 1;
  } else if (c.modelo == 1 || c.modelo == 2) {
    answer = 0;
  } else if (c.modelo >= 3 && c.modelo <= 7) {
    answer = 2;
  }
  // Logs when the answer changes, so a host that asks before each item does not fill the log.
  if (answer != c.ultimo_multipl) {
    log(kLogData, "Multipl=%d(forc=%d)", answer, c.multiplic);
    c.ultimo_multipl = answer;
  }
  return answer;
}

// Runs while static objects are initialised and ties number 5, the one fim_venda() remembers, to
// the public closing call. The comma expression exists to give the call a place in an initialiser;
// the flag's value carries no information.
const bool g_registered = (register_repeatable(5, [] { return ECFIF_fim_venda(); }), true);

int traced(const char* name, const char* text, int result) {
  log(kLogTrace, "%s(%s)", name, vorn::drv::or_null(text));
  return result;
}

}  // namespace

}  // namespace fpdr

using namespace fpdr;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_inicio_venda(void) {
  return guarded(kNoBuffers, [] { return abre_com_linhas(nullptr); });
}

ECFIF_API int VR_STDCALL ECFIF_inic_venda_txt(const char* texto) {
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "inic_venda_txt(%s)", vorn::drv::or_null(texto));
    return abre_com_linhas(texto);
  });
}

// Takes its three lines from the caller and ignores stored ones, though a success still clears
// those.
FPDARUMA_API int VR_STDCALL FPDARUMA_inicia_cf(const char* linha1, const char* linha2,
                                               const char* linha3) {
  return guarded(kNoBuffers, [&] { return abre_cupom(linha1, linha2, linha3); });
}

// Only stores: the line goes into the persistent block and reaches the printer with the next
// ECFIF_inicio_venda or ECFIF_inic_venda_txt.
ECFIF_API int VR_STDCALL ECFIF_identifica_consumidor(int tipo, const char* texto) {
  return guarded(0, [&] {
    log(kLogData, "identifica_consumidor(%d,%s)", tipo, vorn::drv::or_null(texto));
    Block& b = block();
    vorn::drv::LinhasConsumidor lines;
    lines.lines[0] = b.consumidor1;
    lines.lines[1] = b.consumidor2;
    lines.lines[2] = b.consumidor3;
    lines.widths[0] = 20;
    lines.widths[1] = 30;
    lines.widths[2] = 75;
    return vorn::drv::guarda_linha_consumidor(lines, tipo, texto);
  });
}

FPDARUMA_API int VR_STDCALL FPDARUMA_registra_item(const char* codigo, const char* descricao,
                                                   const char* quantidade, const char* unidade,
                                                   const char* preco, const char* tributo) {
  return guarded(kNoBuffers, [&] {
    const int r = registra({codigo, descricao, quantidade, unidade, preco, tributo, nullptr, 0});
    log(kLogData, "registra_item(%s,%s,%s,%s,%s,%s)=%d.", vorn::drv::or_null(codigo),
        vorn::drv::or_null(descricao), vorn::drv::or_null(quantidade), vorn::drv::or_null(unidade),
        vorn::drv::or_null(preco), vorn::drv::or_null(tributo), r);
    return r;
  });
}

FPDARUMA_API int VR_STDCALL FPDARUMA_registra_item_desc(const char* codigo, const char* descricao,
                                                        const char* quantidade, const char* unidade,
                                                        const char* preco, const char* tributo,
                                                        const char* desconto) {
  return guarded(kNoBuffers, [&] {
    const int r = registra({codigo, descricao, quantidade, unidade, preco, tributo, desconto, 0});
    log(kLogData, "registra_item_desc(%s,%s,%s,%s,%s,%s,%s)=%d.", vorn::drv::or_null(codigo),
        vorn::drv::or_null(descricao), vorn::drv::or_null(quantidade), vorn::drv::or_null(unidade),
        vorn::drv::or_null(preco), vorn::drv::or_null(tributo), vorn::drv::or_null(desconto), r);
    return r;
  });
}

FPDARUMA_API int VR_STDCALL FPDARUMA_registra_nl_item(const char* codigo, const char* descricao,
                                                      const char* quantidade, const char* unidade,
                                                      const char* preco, const char* tributo,
                                                      int linhas) {
  return guarded(kNoBuffers, [&] {
    const int r =
        registra({codigo, descricao, quantidade, unidade, preco, tributo, nullptr, linhas});
    log(kLogData, "registra_nl_item(%s,%s,%s,%s,%s,%s,%d)=%d.", vorn::drv::or_null(codigo),
        vorn::drv::or_null(descricao), vorn::drv::or_null(quantidade), vorn::drv::or_null(unidade),
        vorn::drv::or_null(preco), vorn::drv::or_null(tributo), linhas, r);
    return r;
  });
}

FPDARUMA_API int VR_STDCALL FPDARUMA_registra_nl_it_desc(const char* codigo, const char* descricao,
                                                         const char* quantidade,
                                                         const char* unidade, const char* preco,
                                                         const char* tributo, int linhas,
                                                         const char* desconto) {
  return guarded(kNoBuffers, [&] {
    const int r =
        registra({codigo, descricao, quantidade, unidade, preco, tributo, desconto, linhas});
    log(kLogData, "registra_nl_it_desc(%s,%s,%s,%s,%s,%s,%d,%s)=%d.", vorn::drv::or_null(codigo),
        vorn::drv::or_null(descricao), vorn::drv::or_null(quantidade), vorn::drv::or_null(unidade),
        vorn::drv::or_null(preco), vorn::drv::or_null(tributo), linhas,
        vorn::drv::or_null(desconto), r);
    return r;
  });
}

FPDARUMA_API int VR_STDCALL FPDARUMA_desc_item(int item, const char* valor) {
  return guarded(kNoBuffers, [&] { return desconto_acrescimo_item(item, '1', valor); });
}

ECFIF_API int VR_STDCALL ECFIF_desc_item_pos(int posicao, const char* valor) {
  return guarded(kNoBuffers, [&] { return desconto_acrescimo_item(posicao, '1', valor); });
}

ECFIF_API int VR_STDCALL ECFIF_acresc_item_pos(int posicao, const char* valor) {
  return guarded(kNoBuffers, [&] { return desconto_acrescimo_item(posicao, '3', valor); });
}

FPDARUMA_API int VR_STDCALL FPDARUMA_cf_desconto_acrescimo(int tipo, const char* valor) {
  return guarded(kNoBuffers, [&] { return cf_desconto_acrescimo(tipo, valor); });
}

FPDARUMA_API int VR_STDCALL FPDARUMA_desc_subtot_perc(const char* valor) {
  return FPDARUMA_cf_desconto_acrescimo(0, valor);
}
FPDARUMA_API int VR_STDCALL FPDARUMA_desc_subtot(const char* valor) {
  return FPDARUMA_cf_desconto_acrescimo(1, valor);
}
FPDARUMA_API int VR_STDCALL FPDARUMA_acres_subtot_perc(const char* valor) {
  return FPDARUMA_cf_desconto_acrescimo(2, valor);
}
ECFIF_API int VR_STDCALL ECFIF_acresc_subtot(const char* valor) {
  return FPDARUMA_cf_desconto_acrescimo(3, valor);
}
ECFIF_API int VR_STDCALL ECFIF_desconto_subtot(const char* valor) {
  return FPDARUMA_cf_desconto_acrescimo(1, valor);
}

FPDARUMA_API int VR_STDCALL FPDARUMA_canc_item(int item) {
  return guarded(kNoBuffers, [&] { return canc_item(item); });
}

ECFIF_API int VR_STDCALL ECFIF_canc_it_posic(unsigned int posicao) {
  // Positions above 999 are mapped to 1000 before the conversion to int, so a large unsigned value
  // cannot wrap into the valid range; canc_item() then answers 2.
  return guarded(kNoBuffers,
                 [&] { return canc_item(posicao > 999 ? 1000 : static_cast<int>(posicao)); });
}

ECFIF_API int VR_STDCALL ECFIF_canc_anterior(void) {
  return guarded(kNoBuffers, [] { return FPDARUMA_exec_argum('F', 211, nullptr); });
}

ECFIF_API int VR_STDCALL ECFIF_canc_cupom(void) {
  return guarded(kNoBuffers, [] { return FPDARUMA_exec_argum('F', 211, nullptr); });
}

FPDARUMA_API int VR_STDCALL FPDARUMA_pagamento(int forma, const char* valor, const char* texto1,
                                               const char* texto2) {
  return guarded(kNoBuffers, [&] { return pagamento(forma, valor, texto1, texto2); });
}

ECFIF_API int VR_STDCALL ECFIF_forma_de_pagamento(int forma, const char* valor, const char* texto1,
                                                  const char* texto2) {
  return FPDARUMA_pagamento(forma, valor, texto1, texto2);
}

FPDARUMA_API int VR_STDCALL FPDARUMA_fecha_cupom(const char* t1, const char* t2, const char* t3,
                                                 const char* t4, const char* t5, const char* t6,
                                                 const char* t7, const char* t8) {
  return guarded(kNoBuffers, [&] {
    const char* const texts[8] = {t1, t2, t3, t4, t5, t6, t7, t8};
    return fecha_cupom(texts);
  });
}

ECFIF_API int VR_STDCALL ECFIF_fim_venda(void) {
  return guarded(kNoBuffers, [] { return fim_venda(); });
}

// Keeps one of four lines for the next item; registra() appends and clears them. The answer is 0
// whatever becomes of the line.
ECFIF_API int VR_STDCALL ECFIF_descritivo(int indice, const char* texto) {
  return guarded(0, [&] {
    log(kLogTrace, "descritivo(%d,%s)", indice, vorn::drv::or_null(texto));
    vorn::drv::guarda_linha_mensagem(block().descricao, 4, colunas(), indice, texto);
    return 0;
  });
}

// Keeps one of eight lines for ECFIF_fim_venda. FPDARUMA_fecha_cupom prints the texts it is given
// and does not use these.
ECFIF_API int VR_STDCALL ECFIF_publicit(int indice, const char* texto) {
  return guarded(0, [&] {
    log(kLogData, "publicit(%d,%s)", indice, vorn::drv::or_null(texto));
    vorn::drv::guarda_linha_mensagem(block().publicidade, 8, colunas(), indice, texto);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_imprime_total(const char* texto) {
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "imprime_total(%s)", vorn::drv::or_null(texto));
    char digit = 0;
    const int r = le_registro(&digit, 1, "057", 0);
    if (r != 0) return r;
    // The total is brought out by a subtotal discount of zero. It is sent when register 057 holds
    // '1', or '5' with a document type above 2; in other states there is nothing to do and the
    // answer is 0.
    if (digit == '1' || (digit == '5' && tipo_cnf() > 2)) return FPDARUMA_desc_subtot("0");
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_modo_multiplicacao(void) {
  return guarded(-1, [] {
    log(kLogTrace, "modo_multiplicacao()");
    return modo_multiplicacao();
  });
}

ECFIF_API int VR_STDCALL ECFIF_id_aplicacao(const char* texto) {
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "id_aplicacao(%s)", vorn::drv::or_null(texto));
    if (!texto) return 2;
    std::string arg = folded(texto, 84);
    arg.resize(84, ' ');
    return FPDARUMA_exec_argum('C', 214, arg.c_str());
  });
}

ECFIF_API int VR_STDCALL ECFIF_autenticacao(const char* texto) {
  return guarded(0, [&] {
    log(kLogTrace, "autenticacao(%s)", vorn::drv::or_null(texto));
    // Only model 2 goes further; the others answer 0 without a command. A failed authentication is
    // not reported to the host either.
    if (cfg().modelo != 2) return 0;
    char text[84] = {};
    vorn::drv::copia_texto_filtrado(text, texto, 80);
    std::string arg = text;
    arg.push_back(kSep);
    // The cheque mechanism is freed when the authentication fails.
    if (FPDARUMA_exec_argum('Y', 0, arg.c_str()) != 0) FPDARUMA_exec_argum(0, 24, nullptr);
    return 0;
  });
}

// This and the calls below send nothing: they trace the call and give a fixed answer, with 1 for
// the discount by position that ECFIF_desc_item_pos offers and 15 for ECFIF_cancela.
ECFIF_API int VR_STDCALL ECFIF_troco(const char* texto) { return traced("troco", texto, 0); }
ECFIF_API int VR_STDCALL ECFIF_pode_desc_item(void) { return traced("pode_desc_item", "", 0); }
ECFIF_API int VR_STDCALL ECFIF_pode_acres_item(void) { return traced("pode_acres_item", "", 0); }
ECFIF_API int VR_STDCALL ECFIF_pode_canc_anterior(void) {
  return traced("pode_canc_anterior", "", 0);
}
ECFIF_API int VR_STDCALL ECFIF_suporta_desc_item_pos(void) {
  return traced("suporta_desc_item_pos", "", 1);
}
ECFIF_API int VR_STDCALL ECFIF_cancela(const char* texto) { return traced("cancela", texto, 15); }
ECFIF_API int VR_STDCALL ECFIF_tem_doc_autent(void) { return traced("tem_doc_autent", "", 0); }

}  // extern "C"
