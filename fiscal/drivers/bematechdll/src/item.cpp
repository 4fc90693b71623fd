// The sale of one item: its fixed-position line cut into the arguments of
// the family's vendor call, and the item-number comparison that keeps a
// doubtful answer from registering the item twice.
#include <cstring>

#include "block.hpp"
#include "driver.hpp"
#include "frame.hpp"
#include "lines.hpp"
#include "receipt.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpbematechdll.h"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

namespace {

// Sells one item and settles whether the printer took it. registra saves the arguments, refuses
// texts that are too long, notes the printer's last item number and lets vende make the call that
// suits the group. A doubtful answer is judged by reading that number again. The saved arguments
// let repete_item run the same sale later under operation code 30. Extra description lines wait in
// the block, are joined to the description outside the plain group, and are cleared once a vendor
// call answers 0.
constexpr int kLongMax = 200;

// Borrowed texts, not copies. They may be null until registra has checked them, and too_long and
// the vendor calls count on that check.
struct ItemArgs {
  const char* code;
  const char* description;
  const char* quantity;
  const char* unit;
  const char* price;
  const char* tax;
};

// A field of the line: the writer of the shared routines at a cursor.
void field(char* out, const char* text, int flags, int width) {
  char* at = out;
  vorn::drv::poe_campo_formatado(&at, text, flags, width, 0);
}
// Callers strip the leading zeros first, so an amount of zero arrives empty and is put back as
// "0".
void comma(char* out, const char* digits, int width, int decimals) {
  char* at = out;
  // The shared writer counts the comma's place from the end mark.
  vorn::drv::formata_valor_com_virgula(&at, *digits ? digits : "0", width, decimals + 1);
}
const char* skip_zeros(const char* text) {
  while (*text == '0') ++text;
  return text;
}
const char* skip_blanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}
void cut_trailing_blanks(char* text) {
  for (std::size_t n = std::strlen(text); n > 0 && text[n - 1] == ' '; --n) text[n - 1] = '\0';
}
// The cast to unsigned char keeps accented characters from turning into negative codes.
char fold(char c) { return static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(c))); }

// Appends a part of the long description and pads it by the rule.
void append_part(char* out, int* n, const char* text, int first, int continuation) {
  for (const char* p = text; *p && *n < kLongMax; ++p) out[(*n)++] = fold(*p);
  int target = first;
  // Pads to the end of a line so that the next part starts on a new one. With first 45 and
  // continuation 64, 45 characters or fewer fill up to 45, 50 go to 45 + 64 = 109, and 110 go to
  // 45 + 128 = 173. The test on continuation also avoids a division by zero.
  if (*n > first && continuation > 0)
    target = first + (*n - first + continuation - 1) / continuation * continuation;
  if (target > kLongMax) target = kLongMax;
  while (*n < target) out[(*n)++] = ' ';
  out[*n] = '\0';
}

// The texts the printer would receive cut answer 2 before any call: a price
// of more than 7 significant digits, a quantity of more than 6 (a comma
// field) or 7 (the plain group's whole quantity, checked once the group is
// known).
bool whole(const char* quantity) { return vorn::plat::strtol32(quantity) % 1000 == 0; }
bool too_long(const ItemArgs& a) {
  const std::size_t price = std::strlen(skip_zeros(a.price));
  const std::size_t quantity = std::strlen(skip_zeros(a.quantity));
  const bool plain_or_unknown = st().family == 0 || plain_group();
  // Seven digits pass only for a whole quantity such as 1000000, and only if the group is plain or
  // the family is still unknown (0); too_long_here settles the unknown case later.
  return price > 7 || quantity > 7 || (quantity == 7 && (!whole(a.quantity) || !plain_or_unknown));
}
bool too_long_here(const ItemArgs& a) {
  return std::strlen(skip_zeros(a.quantity)) == 7 && !plain_group();
}

int call_plain(const ItemArgs& a) {
  // Decides both the type letter and the form of the quantity; the two must agree, "I" without a
  // comma and "F" with one.
  const bool integer = whole(a.quantity);
  char code[16], description[32], tax[8], quantity[16], price[16];
  field(code, a.code, 7, 13);
  char folded[30];
  int k = 0;
  // This group takes 29 characters of description, and the extra lines in the block are not used.
  for (const char* p = a.description; *p && k < 29; ++p) folded[k++] = fold(*p);
  folded[k] = '\0';
  field(description, folded, 4, 29);
  cut_trailing_blanks(description);
  field(tax, a.tax, 6, 3);
  if (integer) field(quantity, skip_zeros(a.quantity), 7, 7);
  else comma(quantity, skip_zeros(a.quantity), 7, 3);
  // Three decimal places, in step with the 3 passed to the vendor call.
  comma(price, skip_zeros(a.price), 8, 3);
  const char* type = integer ? "I" : "F";
  const char* qty = skip_zeros(quantity);
  const char* pr = skip_zeros(price);
  const char* tx = skip_blanks(tax);
  log(kLogTrace, "Bematech_FI_VendeItem(%s;%s;%s;%s;%s;%d;%s;%s;%s)...", code, description, tx,
      type, qty, 3, pr, "%", "0000");
  return chama_mapeado(slot::VendeItem, static_cast<const char*>(code),
                       static_cast<const char*>(description), tx, type, qty, int32_t{3}, pr, "%",
                       "0000");
}

int call_cv0909(const ItemArgs& a) {
  char code[16], description[kLongMax + 1], tax[8], quantity[16], price[16], unit[3];
  field(code, a.code, 7, 14);
  // Needs the full kLongMax + 1 bytes; the padding after the last part is cut off next.
  descricao_longa(description, a.description, 45, 64);
  cut_trailing_blanks(description);
  field(tax, a.tax, 6, 3);
  comma(quantity, skip_zeros(a.quantity), 7, 3);
  comma(price, skip_zeros(a.price), 8, 2);
  unidade_do_item(unit, a.unit);
  const int m = settings().multiplic;
  // Settings 2 and 3 choose "A"; 1 and values outside the range choose "T".
  const char* rounding = m == 2 || m == 3 ? "A" : "T";
  const char* tx = skip_blanks(tax);
  const char* qty = skip_zeros(quantity);
  const char* pr = skip_zeros(price);
  log(kLogTrace, "Bematech_FI_VendeItemCV0909(%s;%s;%s;%s;%d;%s;%s;%s;%s)...", code, description,
      tx, qty, 3, pr, unit, "2", rounding);
  return chama_mapeado(slot::VendeItemCV0909, static_cast<const char*>(code),
                       static_cast<const char*>(description), tx, qty, int32_t{3}, pr,
                       static_cast<const char*>(unit), "2", rounding);
}

int call_mfd(const ItemArgs& a) {
  char code[16], description[kLongMax + 1], tax[8], quantity[16], price[16], zero[16], unit[3];
  field(code, a.code, 7, 14);
  // The continuation width is the printer's columns, which is one reason vende refuses a column
  // count below 1.
  descricao_longa(description, a.description, 29, st().columns);
  cut_trailing_blanks(description);
  field(tax, a.tax, 6, 3);
  comma(price, skip_zeros(a.price), 8, 2);
  std::strcat(price, "0");  // three decimals: 1990 gives 00019,900
  comma(quantity, skip_zeros(a.quantity), 7, 3);
  comma(zero, "0", 8, 2);
  unidade_do_item(unit, a.unit);
  const char* tx = skip_blanks(tax);
  const char* pr = skip_zeros(price);
  const char* qty = skip_zeros(quantity);
  const char* z = skip_zeros(zero);
  log(kLogTrace, "Bematech_FI_VendeItemDepartamento(%s;%s;%s;%s;%s;%s;%s;%s;%s)...", code,
      description, tx, pr, qty, z, z, "01", unit);
  return chama_mapeado(slot::VendeItemDepartamento, static_cast<const char*>(code),
                       static_cast<const char*>(description), tx, pr, qty, z, z, "01",
                       static_cast<const char*>(unit));
}

int vende(const ItemArgs& a) {
  // The session comes first: the columns and the group tested below depend on the printer it
  // finds.
  if (const int r = garante_sessao()) return r;
  if (st().columns < 1) return 2;
  switch (group()) {
    case Group::kPlain:
      return call_plain(a);
    case Group::kCv0909:
      return call_cv0909(a);
    case Group::kMfd:
      return call_mfd(a);
  }
  return 2;
}

// Answers after which the item may or may not have been registered, so the item number has to
// decide.
bool doubtful(int r) { return r == 11 || r == 12 || r == 37 || r == 40 || r == 71; }

// The printer took the item when its last item number moved.
bool moved(int32_t before) {
  int32_t now = 0;
  // If the number cannot be read, the item counts as not taken and the caller keeps the doubtful
  // answer.
  if (ultimo_item_vendido(&now) != 0 || now == before) return false;
  log(kLogData, "RegItLib: tratando como sucesso.");
  return true;
}

void clear_description_lines() { vorn::drv::limpa_linhas_mensagem(block().description, 4); }

int registra(const ItemArgs& a) {
  log(kLogTrace, "registra_item(%s,%s,%s,%s,%s,%s)...", or_null(a.code), or_null(a.description),
      or_null(a.quantity), or_null(a.unit), or_null(a.price), or_null(a.tax));
  last_operation() = 0;
  // Saved before the checks, so a refused sale also leaves its arguments for a repetition.
  guarda_args_registra_item(a.code, a.description, a.quantity, a.unit, a.price, a.tax);
  int r = 0;
  int32_t before = 0;
  if (!a.code || !a.description || !a.quantity || !a.unit || !a.price || !a.tax || too_long(a))
    r = 2;
  else r = ultimo_item_vendido(&before);
  // Needs the group, so it waits until the printer has answered the item-number read, but still
  // comes before the sale is sent.
  if (r == 0 && too_long_here(a)) r = 2;
  if (r == 0) {
    log(kLogData, "RegItLib: %d antes.", before);
    r = vende(a);
    if (r == 0) {
      clear_description_lines();
    } else if (doubtful(r)) {
      if (moved(before)) r = 0;
    } else if (r == 41 || r == 43) {
      int32_t now = 0;
      // If this read fails there is no proof either way, so the first answer stands and nothing is
      // sent again; a blind resend could sell the item twice.
      if (ultimo_item_vendido(&now) == 0) {
        if (now != before) {
          log(kLogData, "RegItLib: tratando como sucesso.");
          r = 0;
        } else {
          // Not taken: one resend, its answer judged once.
          r = vende(a);
          if (r == 0) clear_description_lines();
          else if (doubtful(r) && moved(before)) r = 0;
        }
      }
    }
  }
  log(kLogData, "registra_item(%s,%s,%s,%s,%s,%s)=%d.", or_null(a.code), or_null(a.description),
      or_null(a.quantity), or_null(a.unit), or_null(a.price), or_null(a.tax), r);
  // Must be the code under which repete_item is registered.
  if (r != 0) last_operation() = 30;
  return r;
}

int repete_item() {
  const Block& b = block();
  char code[18], description[201], quantity[8], unit[4], price[15], tax[4];
  // Local copies, because registra saves its arguments again and would otherwise be reading from
  // the same block it fills.
  std::memcpy(code, b.item_code, sizeof code);
  std::memcpy(description, b.item_description, sizeof description);
  std::memcpy(quantity, b.item_quantity, sizeof quantity);
  std::memcpy(unit, b.item_unit, sizeof unit);
  std::memcpy(price, b.item_price, sizeof price);
  std::memcpy(tax, b.item_tax, sizeof tax);
  // The block's fields may lack an end mark, so one is forced in the last place of each copy.
  code[17] = description[200] = quantity[7] = unit[3] = price[14] = tax[3] = '\0';
  return registra({code, description, quantity, unit, price, tax});
}

// Runs when the module's globals are set up, so the repetition is in place before the host can ask
// for it. The comma expression only supplies a value to initialise with.
const bool g_registered = (registra_repeticao(30, repete_item), true);

}  // namespace

// Drops digits at the start of the description and the blanks after them: "123 CAFE" gives "CAFE".
// A description of digits alone adds nothing. Out needs 201 bytes, and the length returned
// includes the padding.
int descricao_longa(char* out, const char* description, int first, int continuation) {
  int n = 0;
  out[0] = '\0';
  const char* d = description ? description : "";
  while (*d >= '0' && *d <= '9') ++d;
  while (*d == ' ') ++d;
  if (*d) append_part(out, &n, d, first, continuation);
  const Block& b = block();
  for (const auto& line : b.description) {
    // Byte 0 tells whether the line is in use; its text starts at byte 1.
    if (line[0] == 0) continue;
    char text[50];
    std::memcpy(text, line + 1, 49);
    text[48] = '\0';  // a restored record reads within its 48 characters
    append_part(out, &n, text, first, continuation);
  }
  return n;
}

void unidade_do_item(char* out, const char* unit) {
  char cell[3];
  std::memcpy(cell, unit_cell(), 2);
  cell[2] = '\0';  // the host writes the cell: at most 2 characters of it
  const char* u = "UN";
  // The first of three that holds only letters wins: the argument, the host's cell, then "UN". The
  // shared check answers 0 for such a text.
  if (unit && *unit && vorn::drv::verifica_so_letras(unit) == 0) u = unit;
  else if (vorn::drv::verifica_so_letras(cell) == 0) u = cell;
  out[0] = u[0];
  // The result has two characters whatever the source: "L" becomes "L " and "KILO" becomes "KI".
  out[1] = u[1] ? u[1] : ' ';
  out[2] = '\0';
}

}  // namespace fpbd

FPBEMATECHDLL_API int VR_STDCALL FPBEMATECHDLL_registra_item(const char* codigo,
                                                             const char* descricao,
                                                             const char* quantidade,
                                                             const char* unidade, const char* preco,
                                                             const char* aliquota) {
  return vorn::plat::guarded(2, [&] {
    return fpbd::registra({codigo, descricao, quantidade, unidade, preco, aliquota});
  });
}
