// The fiscal receipt's opening (consumer data, 0x0A01) and its items
// (0x0A02), with the application identification printed at the closings.
#include <cstdio>

#include "block.hpp"
#include "docstate.hpp"
#include "driver.hpp"
#include "receipt.hpp"
#include "vorn/moneyval2.h"

namespace fpep {

namespace {

// The description builders stop at this count and then write the terminator at that index, so a
// buffer needs at least 234 bytes; registra supplies 235.
constexpr int kMaxDescription = 233;

// Two printed lines of 42 characters and a terminator.
char g_app_id[85] = {};
int g_decimals = 0;  // the quantity decimals of 0x0585; 0 until read
// Set anew by registra for each item: 30 or 36 by model, plus the places a code shorter than 14
// leaves free. A code of 3 characters on model 5 gives 36 + 11 = 47.
int g_budget = 0;    // the description budget of the item being registered

// Stores a consumer text in its block field, zero-filled; null clears it.
void store(char* field, std::size_t size, const char* text, std::size_t most) {
  // Clearing the whole field first leaves no tail of a longer earlier text. The limit must not
  // exceed the field size, and readers take the length with field_length instead of counting on a
  // terminator.
  std::memset(field, 0, size);
  if (text) std::memcpy(field, text, strnlen(text, most));
  mark_changed();
}

// A block text as an argument: null when empty.
const char* or_none(const char* text, std::size_t size) {
  return strnlen(text, size) == 0 ? nullptr : text;
}

// Run after a clean opening, so that ECFIF_cnf_vinculado does not find vouchers that belong to the
// previous document.
void limpa_vinculados() {
  Block& b = block();
  b.vinculados = 0;
  std::memset(b.lista_vinculados, 0, sizeof b.lista_vinculados);
  mark_changed();
}

// Sends the consumer data, first blank and then real, and then the opening with two empty fields.
// If the opening fails, the printer's state decides whether a receipt is open after all, and then
// the caller gets 0.
int cf_abertura(const char* document, const char* name, const char* address1,
                const char* address2) {
  int r = dados_consumidor(nullptr, nullptr, nullptr, nullptr, 0);
  if (r != 0) return r;
  r = dados_consumidor(document, name, address1, address2, driver_cells().imprimir_info);
  if (r != 0) return r;
  if (inicia_comando(0x0A01, 0) != 0 || adiciona_campo_vazio() != 0 || adiciona_campo_vazio() != 0)
    return 2;
  r = FPEPSON_exec(0x0A01);
  Block& b = block();
  if (r == 0) {
    // The stored consumer texts are used up by this opening; left in place they would go out again
    // with the next document.
    ECFIF_identifica_consumidor(0, nullptr);
    limpa_vinculados();
    b.marca_dia_aberto = 2;
    mark_changed();
    return 0;
  }
  // The starting 0 matches none of the accepted states, so if the state cannot be read and stays 0
  // the opening's own error is returned.
  uint8_t state = 0;
  le_estado(&state);
  if (state == 3 || state == 6 || state == 8) {
    log(kLogData, "cf_abertura_txt()=%d, tratado como OK.", r);
    // State 3 resets the voucher count; states 6 and 8 keep it, and with it the entries still
    // waiting.
    if (state == 3) b.vinculados = 0;
    b.marca_dia_aberto = 2;
    mark_changed();
    return 0;
  }
  return r;
}

// Appends the text, each character through the printer's folding, while the
// description holds fewer than 233 characters.
void append(char* buffer, const char* text, int* count) {
  vorn::drv::acrescenta_texto_ajustado(buffer, text, count);
}

// Pads the description to the end of its line: the budget on the first
// line, whole printer lines after it.
void completa_linha_item(char* buffer, int* count) {
  // Lines after the first count cols + 1 characters each. With a budget of 36, 40 columns and 50
  // characters so far, 14 are on the second line, so 27 spaces are added and the text ends at 77 =
  // 36 + 41.
  const int n = *count, b = g_budget, cols = columns();
  int pad = 0;
  if (n <= b) {
    pad = b - n;
  } else {
    const int r = (n - b) % (cols + 1);
    pad = r > 0 ? cols + 1 - r : 0;
  }
  // Near the 233 limit the padding stops early and the line stays short, which keeps the
  // terminator inside the buffer.
  for (; pad > 0 && *count < kMaxDescription; --pad) buffer[(*count)++] = ' ';
  buffer[*count] = 0;
}

// Joins the description, without its leading spaces, and the lines set through ECFIF_descritivo
// into one text. Each part is padded to its line's end so that the next one starts on a new
// printed line.
void monta_descricao_item(char* buffer, const char* description) {
  int count = 0;
  buffer[0] = 0;
  if (description && *description) {
    while (*description == ' ') ++description;
    append(buffer, description, &count);
    completa_linha_item(buffer, &count);
  }
  for (auto& line : block().descritivo) {
    if (!line.set) continue;
    // One byte more than the field, because a full field carries no terminator and append needs
    // one.
    char text[sizeof line.text + 1] = {};
    std::memcpy(text, line.text, field_length(line.text, sizeof line.text));
    append(buffer, text, &count);
    completa_linha_item(buffer, &count);
  }
}

// Extra lines rule out the one-line layout, which has no place for them.
bool any_line_set() {
  for (const auto& line : block().descritivo) {
    if (line.set) return true;
  }
  return false;
}

// The length of the estimated total the printer shows on one line.
int total_length(const char* quantity, const char* price) {
  // Price in hundredths times quantity in thousandths, so the divisors together make 100000: price
  // 1250 and quantity 2000 give 1250 x 2000 / 100000 = 25. Remainders are dropped, since just the
  // length of the text matters.
  MONEYVAL v;
  MONEYVAL_atov(&v, price);
  int32_t rest = 0;
  MONEYVAL_div_long(&v, &rest, &v, 100);
  MONEYVAL_mul_long(&v, &v, vorn::plat::strtol32(quantity));
  MONEYVAL_div_long(&v, &rest, &v, 100);
  MONEYVAL_div_long(&v, &rest, &v, 10);
  char text[40];
  MONEYVAL_vtoa(&v, text, 2);
  return static_cast<int>(std::strlen(text));
}

// The description on one line beside quantity, price and total.
void descricao_uma_linha(char* buffer, const char* description, const char* quantity,
                         const char* price) {
  int q = static_cast<int>(std::strlen(quantity));
  // A whole quantity is counted without its three decimal digits: "2000" takes 1 place, "2500"
  // takes 4.
  if (vorn::plat::strtol32(quantity) % 1000 == 0) q -= 3;
  const char* p_digits = price;
  while (*p_digits == '0') ++p_digits;
  const int p = static_cast<int>(std::strlen(p_digits)) + 1;
  const int m = driver_cells().modelo_ecf;
  // Models 7, 8 and 9 reserve the real length of the total; the others reserve a fixed 9 places.
  const int t = m == 7 || m == 8 || m == 9 ? total_length(quantity, price) : 9;
  // Budget 36, quantity "2000", price "00001250" and a fixed total give 36 - 1 - 5 - 9 - 11 = 10
  // characters of description. A result of zero or less copies nothing and the text is empty.
  const int room = g_budget - q - p - t - 11;
  int count = 0;
  if (description) {
    while (*description == ' ') ++description;
    for (; count < room && count < kMaxDescription && description[count]; ++count) {
      buffer[count] =
          static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(description[count])));
    }
  }
  buffer[count] = 0;
}

// Accepts ASCII letters and digits alone and does not limit the length; campo_unidade cuts to 3
// characters.
bool valid_unit(const char* unit) {
  if (!unit || !*unit) return false;
  for (const char* c = unit; *c; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))) {
      return false;
    }
  }
  return true;
}

// Uses the caller's unit when it is valid, otherwise the driver's default: "LITRO" goes out as
// "LIT", while "KG." is refused for its dot and replaced by the default.
int campo_unidade(const char* unit) {
  char* cell = driver_cells().unidade;
  // The default is repaired in the driver cell itself, terminator included, so the fallback below
  // is valid and later items find it repaired.
  if (!valid_unit(cell)) std::memcpy(cell, "UND", 4);
  char field[4] = {};
  std::memcpy(field, valid_unit(unit) ? unit : cell, strnlen(valid_unit(unit) ? unit : cell, 3));
  return AddF(field, static_cast<int>(std::strlen(field)));
}

// Reads the item counter, builds 0x0A02 field by field (code, text, quantity, unit, price, tax)
// and sends it. The order of the AddF calls is the order of the fields. Returns 2 when an
// argument, the model or a field is refused, otherwise the printer's answer, corrected by the
// counter.
int registra(const char* code, const char* description, const char* quantity, const char* unit,
             const char* price, const char* tax) {
  if (!quantity || !price || !tax) return 2;
  if (columns() == 0) return 2;
  const int m = driver_cells().modelo_ecf;
  if (m == 3) {
    g_budget = 30;
  } else if (m >= 1 && m <= 9) {
    g_budget = 36;
  } else {
    return 2;
  }
  // The counter is taken before inicia_comando because reading it runs a command of its own, and
  // it is the base for the comparison after a doubtful answer.
  int before = 0;
  int r = le_contador_itens(&before);
  if (r != 0) return r;
  log(kLogExec, "RegItLib:%d antes.", before);
  if (inicia_comando(0x0A02, 0) != 0) return 2;
  // The code: its last 14 characters; a shorter one leaves room to the text.
  const char* c = code ? code : "";
  // A code of 20 characters loses its first 6. The budget must be final here, before the
  // description is laid out against it.
  const int length = static_cast<int>(std::strlen(c));
  if (length > 14) {
    c += length - 14;
  } else {
    g_budget += 14 - length;
  }
  if (AddF(c, static_cast<int>(std::strlen(c))) != 0) return 2;
  char text[kMaxDescription + 2];
  if (settings().regitem_1linha && !any_line_set()) {
    descricao_uma_linha(text, description, quantity, price);
  } else {
    monta_descricao_item(text, description);
  }
  // The builder pads the last line too; those spaces print nothing and need not be sent.
  int n = static_cast<int>(std::strlen(text));
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
  if (AddF(text, n) != 0) return 2;
  char field[16];
  char* cursor = field;
  vorn::drv::poe_campo_formatado(&cursor, quantity, 7, 7, 0);
  if (AddF(field, 7) != 0) return 2;
  if (campo_unidade(unit) != 0) return 2;
  // The same buffer now takes the price, so the cursor goes back to its start.
  cursor = field;
  vorn::drv::poe_campo_formatado(&cursor, price, 7, 8, 0);
  if (AddF(field, 8) != 0) return 2;
  if (AddF(tax, static_cast<int>(std::strlen(tax))) != 0) return 2;
  // The description lines go with this item, whatever its answer.
  std::memset(block().descritivo, 0, sizeof block().descritivo);
  mark_changed();
  r = FPEPSON_exec(0x0A02);
  // These answers can come although the item was registered. If the counter moved, say from 4 to
  // 5, the item counts as sold, which keeps the caller from registering it twice; if it cannot be
  // read, the error stands.
  if (r == 11 || r == 12 || r == 37 || r == 71) {
    int after = 0;
    if (le_contador_itens(&after) == 0 && after != before) {
      log(kLogData, "RegItLib:tratando como sucesso.");
      return 0;
    }
  }
  return r;
}

}  // namespace

// Repeats after 36, 37 or an unusable reply, and returns other errors at once. The caller's
// counter is written on success alone.
int le_contador_itens(int* counter) {
  int r = 0;
  for (int k = 0; k < 4; ++k) {
    r = FPEPSON_exec_argum(0x0903, 0);
    if (r == 0) {
      // A reply without the counter is no success, even on the last try.
      r = 36;
      // Field 6 holds the counter, so a reply of five fields or fewer is asked for again.
      if (CountFields() <= 5) {
        log(kLogExec, "RegItLib:poucos campos.");
        continue;
      }
      unsigned char f[32];
      int length = 0;
      if (GetF(f, sizeof f, &length, 6) != 0) {
        log(kLogExec, "RegItLib:falha ao pegar campo.");
        continue;
      }
      f[length] = 0;
      *counter = vorn::plat::strtol32(reinterpret_cast<const char*>(f));
      return 0;
    }
    if (r != 36 && r != 37) return r;
  }
  return r;
}

// The address fields take 40 and 39 characters, together the 79 that ECFIF_identifica_consumidor
// stores. Null texts still go through adiciona_campo_texto, so the command keeps its four fields.
int dados_consumidor(const char* document, const char* name, const char* address1,
                     const char* address2, int extension) {
  using vorn::drv::or_null;
  log(kLogData, "dados_consumidor(%s,%s,%s,%s)", or_null(document), or_null(name),
      or_null(address1), or_null(address2));
  char work[64];
  if (inicia_comando(0x0A20, extension) != 0 || adiciona_campo_texto(work, document, 20, 1) != 0 ||
      adiciona_campo_texto(work, name, 30, 1) != 0 ||
      adiciona_campo_texto(work, address1, 40, 1) != 0 ||
      adiciona_campo_texto(work, address2, 39, 1) != 0)
    return 2;
  return FPEPSON_exec(0x0A20);
}

// Splits the text into two fields of 42: 50 characters become 42 and 8, and what lies beyond 84 is
// dropped. The second field is added even when empty.
int imprime_id_aplicacao(const char* text) {
  log(kLogTrace, "id_aplicacao(%s).", vorn::drv::or_null(text));
  if (!text) return 2;
  const std::size_t n = std::strlen(text);
  char first[43] = {}, second[43] = {};
  std::memcpy(first, text, n < 42 ? n : 42);
  if (n > 42) std::memcpy(second, text + 42, n - 42 < 42 ? n - 42 : 42);
  char work[64];
  if (inicia_comando(0x0A23, 0) != 0 || adiciona_campo_texto(work, first, 42, 1) != 0 ||
      adiciona_campo_texto(work, second, 42, 1) != 0)
    return 2;
  return FPEPSON_exec(0x0A23);
}

// The pointer leads into the shared buffer, so its text changes with the next ECFIF_id_aplicacao
// or esquece_recibo.
const char* id_aplicacao() { return g_app_id[0] ? g_app_id : nullptr; }

// The description budget needs no reset here, as registra sets it before each use.
void esquece_recibo() {
  g_decimals = 0;
  std::memset(g_app_id, 0, sizeof g_app_id);
}

}  // namespace fpep

using namespace fpep;

extern "C" {

// Keeps one consumer text for the next opening: type 1 the document, 2 the name, 3 the address,
// cut to 20, 30 and 79 characters. Type 0 clears all three; other types change nothing and still
// return 0.
ECFIF_API int VR_STDCALL ECFIF_identifica_consumidor(int tipo, const char* texto) {
  return guarded(0, [&] {
    log(kLogData, "identifica_consumidor(%d,%s).", tipo, vorn::drv::or_null(texto));
    Block& b = block();
    switch (tipo) {
      case 0:
        store(b.documento, sizeof b.documento, nullptr, 0);
        store(b.nome, sizeof b.nome, nullptr, 0);
        store(b.endereco, sizeof b.endereco, nullptr, 0);
        break;
      case 1:
        store(b.documento, sizeof b.documento, texto, 20);
        break;
      case 2:
        store(b.nome, sizeof b.nome, texto, 30);
        break;
      case 3:
        store(b.endereco, sizeof b.endereco, texto, 79);
        break;
      default:
        break;
    }
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_suporta_id_consumidor(void) { return 1; }

ECFIF_API int VR_STDCALL ECFIF_id_aplicacao(const char* texto) {
  return guarded(2, [&] {
    log(kLogTrace, "id_aplicacao(%s). ", vorn::drv::or_null(texto));
    // Cleared before the null test, so a null text returns 2 and also erases the stored
    // identification.
    std::memset(g_app_id, 0, sizeof g_app_id);
    if (!texto) return 2;
    std::memcpy(g_app_id, texto, strnlen(texto, 84));
    return 0;
  });
}

FPEPSON_API int VR_STDCALL FPEPSON_dados_consumidor(const char* documento, const char* nome,
                                                    const char* endereco1, const char* endereco2,
                                                    int extensao) {
  return guarded(kNoBuffers,
                 [&] { return dados_consumidor(documento, nome, endereco1, endereco2, extensao); });
}

// Takes the texts from the caller instead of the block and leaves the repeat setting alone. A
// success still clears the block's consumer texts and voucher list.
FPEPSON_API int VR_STDCALL FPEPSON_cf_abertura_txt(const char* documento, const char* nome,
                                                   const char* endereco1, const char* endereco2) {
  return guarded(kNoBuffers, [&] { return cf_abertura(documento, nome, endereco1, endereco2); });
}

ECFIF_API int VR_STDCALL ECFIF_inicio_venda(void) {
  return guarded(kNoBuffers, [] {
    // No repeat is pending while the opening runs; a failure sets 7, the number under which this
    // function is registered below.
    set_repeat(0);
    log(kLogTrace, "inicio_venda()...");
    const Block& b = block();
    // The address prints as its first 40 characters and the rest.
    char address[81] = {}, second[41] = {};
    const std::size_t n = field_length(b.endereco, sizeof b.endereco);
    std::memcpy(address, b.endereco, n);
    // An address of 55 characters puts its last 15 in the second part. The first argument stays
    // whole, and its field takes 40 characters.
    if (n > 40) std::memcpy(second, b.endereco + 40, n - 40);
    // Terminated local copies, which the log line can still print after a successful cf_abertura
    // has cleared the block.
    char document[21] = {}, name[31] = {};
    std::memcpy(document, b.documento, field_length(b.documento, 20));
    std::memcpy(name, b.nome, field_length(b.nome, 30));
    const int r = cf_abertura(or_none(document, sizeof document), or_none(name, sizeof name),
                              or_none(address, sizeof address), or_none(second, sizeof second));
    log(kLogData, "cf_abertura_txt(%s,%s,%s)=%d.", document, name, address, r);
    if (r != 0) set_repeat(7);
    return r;
  });
}

// The text is logged and otherwise unused; the opening is that of ECFIF_inicio_venda.
ECFIF_API int VR_STDCALL ECFIF_inic_venda_txt(const char* texto) {
  log(kLogTrace, "inic_venda_txt(%s)", vorn::drv::or_null(texto));
  return ECFIF_inicio_venda();
}

// The lines wait in the block until the next item is sent, and registra then clears them whatever
// the printer answers.
ECFIF_API int VR_STDCALL ECFIF_descritivo(int indice, const char* texto) {
  return guarded(0, [&] {
    log(kLogTrace, "descritivo(%d,%s)", indice, vorn::drv::or_null(texto));
    define_linha_tabela(block().descritivo, 4, indice, texto);
    return 0;
  });
}

FPEPSON_API int VR_STDCALL FPEPSON_registra_item(const char* codigo, const char* descricao,
                                                 const char* quantidade, const char* unidade,
                                                 const char* preco, const char* tributo) {
  return guarded(kNoBuffers, [&] {
    const int r = registra(codigo, descricao, quantidade, unidade, preco, tributo);
    using vorn::drv::or_null;
    log(kLogData, "registra_item(%s,%s,%s,%s,%s,%s)=%d.", or_null(codigo), or_null(descricao),
        or_null(quantidade), or_null(unidade), or_null(preco), or_null(tributo), r);
    return r;
  });
}

// Registers only when the printer works with 3 quantity decimals, and otherwise returns 1 without
// sending the item.
FPEPSON_API int VR_STDCALL FPEPSON_registra_item_3casas(const char* codigo, const char* descricao,
                                                        const char* quantidade, const char* unidade,
                                                        const char* preco, const char* tributo) {
  return guarded(kNoBuffers, [&] {
    int r = 1;
    // Asked until a digit other than 0 is found, then remembered. The size test comes first
    // because the digit is read at index 7 of the reply.
    if (g_decimals == 0 && FPEPSON_exec_argum(0x0585, 0) == 0 && cells().used > 7) {
      const unsigned char d = cells().buffer[7];
      if (d >= '0' && d <= '9') g_decimals = d - '0';
    }
    if (g_decimals == 3) r = registra(codigo, descricao, quantidade, unidade, preco, tributo);
    using vorn::drv::or_null;
    log(kLogData, "registra_item_3casas(%s,%s,%s,%s,%s,%s)=%d.", or_null(codigo),
        or_null(descricao), or_null(quantidade), or_null(unidade), or_null(preco), or_null(tributo),
        r);
    return r;
  });
}

}  // extern "C"

namespace {
// The repeat of a failed opening opens again.
const bool g_registered = (fpep::register_repeatable(7, ECFIF_inicio_venda), true);
}  // namespace
