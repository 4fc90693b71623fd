// The fiscal coupon through the framework: opening with the consumer's
// identification, item sale, item and subtotal discounts and surcharges,
// totalling, payments with the list of linkable payments, closing with the
// closing-message lines, the cancellations and the rounding mode. Every
// operation keeps its arguments in the persistent block, so ECFIF_repete
// runs it again with them after a failure.
#include <cstdio>
#include <cstring>
#include <string>

#include "block.hpp"
#include "driver.hpp"
#include "vorn/drv/common.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpdarumadll.h"
#include "vorn/memcap.h"
#include "vorn/moneyval2.h"
#include "vorn/plat/boundary.hpp"

namespace fpdd {

namespace {

// ---- Values ------------------------------------------------------------------

uint64_t numero(const char* digits) {
  // _ato8 leaves the value as eight bytes, lowest first, and the loop joins them from the highest
  // down: bytes 0x2C, 0x01 and six zeros make 300. A null text gives 0.
  unsigned char v8[8] = {};
  if (digits) _ato8(v8, digits);
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | v8[k];
  return v;
}

// The reverse of numero: the value is split into eight bytes, lowest first, and written with no
// decimals. The buffer has ample room for the 20 digits of the largest value.
std::string digitos(uint64_t v) {
  unsigned char v8[8];
  for (int k = 0; k < 8; ++k) v8[k] = static_cast<unsigned char>(v >> (8 * k));
  char text[40];
  _8toafixo_carac(text, v8, 0, ',');
  return text;
}

// In kModels these types are FS700 L, FS700 M, FS700 H and FS800i.
bool tipo_sem_escala(int type) { return type == 4 || type == 5 || type == 6 || type == 10; }

// The value rule: the number scaled to the printer's decimals, or 1 when the
// value mode or the decimals cannot be used. every_type: the item sale,
// scaled on every model type.
int regra_valor(uint64_t* n, bool every_type) {
  State& s = st();
  // A zero in either field means it has not been read yet. If the read fails, the mode is still
  // not 3 or the decimals fail the test below, depending on the model.
  if (s.modo_valor == 0 || s.casas_valor == 0) le_casas_valor();
  if (s.modo_valor != 3) return 1;
  if (every_type || !tipo_sem_escala(s.tipo_modelo)) {
    // With three decimals 1250 becomes 12500; with two it stays. The exempt model types skip this
    // test and keep the number whatever the decimals.
    if (s.casas_valor == 3) *n *= 10;
    else if (s.casas_valor != 2) return 1;
  }
  return 0;
}

// The 11-character comma field of a discount, total or payment: 3 decimals
// on the scaled model types with 3 decimals, else 2.
std::string campo_valor(const std::string& digits) {
  // Tests the model type and decimals again, since the digits arrive without saying how they were
  // scaled. The last argument of the formatter is one more than the number of decimals.
  const bool three =
      !tipo_sem_escala(st().tipo_modelo) && st().tipo_modelo != 0 && st().casas_valor == 3;
  char field[16];
  char* p = field;
  vorn::drv::formata_valor_com_virgula(&p, digits.c_str(), 11, three ? 4 : 3);
  return field;
}

// A value text through the rule into its field: 0, 2 (zero or more than 10
// digits) or 1.
int valor_para_campo(const char* value, std::string* field, uint64_t* scaled = nullptr) {
  // Zero is refused before the rule, so it costs no printer read. The length is checked after
  // scaling: ten digits that gain a zero become eleven and give 2. The outputs are written on
  // success alone.
  uint64_t n = numero(value);
  if (n == 0) return 2;
  if (const int r = regra_valor(&n, false)) return r;
  const std::string d = digitos(n);
  if (d.size() > 10) return 2;
  *field = campo_valor(d);
  if (scaled) *scaled = n;
  return 0;
}

// A text cut into a block field of size bytes.
void guarda(char* field, std::size_t size, const char* text) {
  // Cuts the text to size - 1 characters and ends it; null is kept as an empty text. The source
  // must not be the field itself, because snprintf does not allow overlap.
  std::snprintf(field, size, "%s", text ? text : "");
  mark_changed();
}

// The copy of host texts: leading blanks skipped, the first line feed
// becomes a blank and ends it, each character through ECFIF_ajusta_carac.
std::string copia_host(const char* text, int n) {
  // The limit n counts characters written, not those read. With room enough, a text of two blanks,
  // "AB", a line feed and "CD" becomes "AB" and one blank, before the character adjustment.
  std::string out;
  if (!text) return out;
  while (*text == ' ') ++text;
  for (; *text && static_cast<int>(out.size()) < n; ++text) {
    if (*text == '\n') {
      out.push_back(' ');
      break;
    }
    out.push_back(static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(*text))));
  }
  return out;
}

// Calls a framework function after configuring: the mapped result.
template <class... A>
int envia(int slot, A... args) {
  // Configuring on each call means that a resend after a communication failure first searches for
  // the printer again, because the failure cleared the flag.
  if (const int r = configura_framework()) return r;
  return chama_mapeado(slot, args...);
}

bool linha_posta(const Linha50& l) { return l.set != 0; }

std::string texto_da_linha(const Linha50& l) {
  char t[sizeof l.text];
  le_texto(t, l.text, sizeof l.text);
  return t;
}

// Records which operation ECFIF_repete has to run. Success stores 0, so nothing is left to repeat.
void guarda_repeticao(int number, int r) { st().registro_repete = r != 0 ? number : 0; }

// The contract state, read as the host reads it.
int estado(uint8_t* state) {
  *state = 0;
  return ECFIF_le_estado_do_ecf(state);
}

// ---- Opening -------------------------------------------------------------------

int consumidor(int kind, const char* text) {
  // The record holds pointers into the persistent block, so the lines are stored there directly.
  // The widths 20, 30 and 79 are one less than the buffers that inicio_venda reads them into.
  Block& b = block();
  vorn::drv::LinhasConsumidor record;
  record.lines[0] = b.consumidor_documento;
  record.lines[1] = b.consumidor_nome;
  record.lines[2] = b.consumidor_endereco;
  record.widths[0] = 20;
  record.widths[1] = 30;
  record.widths[2] = 79;
  return vorn::drv::guarda_linha_consumidor(record, kind, text);
}

int inicia_cf(const char* document, const char* name, const char* address) {
  // Cleared on entry so that a number left by an earlier failure cannot survive this run; the
  // outcome is recorded at the end.
  st().registro_repete = 0;
  log(kLogEntries, "inicia_cf(%s,%s,%s)...", or_null(document), or_null(name), or_null(address));
  int r = configura_framework();
  if (r == 0) {
    char d[21], n[31], a[80];
    vorn::drv::formata_dados_consumidor(d, n, a, document, name, address);
    // The document decides the call: without it the default opening is used, and the name and
    // address are not sent.
    r = document ? chama_mapeado(slot::iCFAbrir, static_cast<const char*>(d),
                                 static_cast<const char*>(n), static_cast<const char*>(a))
                 : chama_mapeado(slot::iCFAbrirPadrao);
    if (r != 0) {
      uint8_t s = 0;
      // A failed return may hide an opening that did happen, so the state is read: 3, 6 or 7
      // counts as opened and the error is dropped.
      if (estado(&s) == 0 && (s == 3 || s == 6 || s == 7)) {
        log(kLogMessages, "inicia_cnf()=%d, tratado como OK.", r);
        r = 0;
      }
    }
  }
  if (r == 0) {
    // The coupon is open by now, so a failure in this step is logged and does not change the
    // result.
    if (const int c = consumidor(0, nullptr))
      log(kLogMessages, "identifica_consumidor()=%d, tratado como OK.", c);
    Block& b = block();
    // What the previous document left is wiped only after a successful opening: a payment total or
    // list carried over would be added to the new coupon's.
    std::memset(b.valor_texto, 0, sizeof b.valor_texto);
    std::memset(b.pagamentos, 0, sizeof b.pagamentos);
    b.n_pagamentos = 0;
    put_u64(b.valor_documento, 0);
    b.subestado_dia = 16;
    b.documento_aberto = 8;
    mark_changed();
  }
  log(kLogData, "inicia_cf()=%d.", r);
  guarda_repeticao(23, r);
  return r;
}

// Also the repeat of operation 23. Empty fields become null, and a null document is what selects
// the default opening.
int inicio_venda() {
  Block& b = block();
  char d[21], n[31], a[80];
  le_texto(d, b.consumidor_documento, sizeof d);
  le_texto(n, b.consumidor_nome, sizeof n);
  le_texto(a, b.consumidor_endereco, sizeof a);
  return inicia_cf(*d ? d : nullptr, *n ? n : nullptr, *a ? a : nullptr);
}

// ---- Item sale -------------------------------------------------------------------

struct Item {
  // Owned strings keep the pointers passed by vende valid, and let the same item be sent a second
  // time unchanged.
  std::string tax, quantity, price, code, unit, description;
};

int vende(const Item& it) {
  return envia(slot::iCFVenderSemDesc, it.tax.c_str(), it.quantity.c_str(), it.price.c_str(),
               it.code.c_str(), it.unit.c_str(), it.description.c_str());
}

// After these results the printer may have registered the item, so registra_item_de_bloco checks
// the item count and does not send again on their account.
bool sem_resposta(int r) { return r == 11 || r == 12 || r == 37 || r == 40 || r == 71; }
// After these results a second send is allowed, once the item count shows that nothing was
// registered.
bool sem_linha(int r) { return r == 39 || r == 41 || r == 43; }

// The item was registered when the last item number moved: 1 moved, 0 the
// same, -1 unreadable.
int item_registrado(int before) {
  // The unreadable case is kept apart from "the same" because resending without knowing could sell
  // the item twice.
  int now = 0;
  if (le_numero_de_itens(&now) != 0) return -1;
  return now != before ? 1 : 0;
}

// The framework's arguments of an item, or 2.
int prepara_item(Item* it, const Block& b, const std::string& description,
                 const std::string& price_digits) {
  const int columns = st().colunas;
  // The description is built for the column count in use: one the host set
  // beyond what a description line can hold is refused.
  if (columns <= 0 || columns > vorn::drv::kMaxDescricao) return 2;
  // Checked after scaling, as the price field is eight characters wide.
  if (price_digits.size() > 8) return 2;
  char code[15], quantity[8], unit[4], tax[4];
  le_texto(code, b.item_codigo, sizeof code);
  le_texto(quantity, b.item_quantidade, sizeof quantity);
  le_texto(unit, b.item_unidade, sizeof unit);
  le_texto(tax, b.item_tributo, sizeof tax);
  bool lines = false;
  // A single extra description line is enough to rule out the one-line form.
  for (const Linha50& l : b.descritivo) lines = lines || linha_posta(l);
  const int maxperda = settings().maxperda_descr_item;
  if (settings().regitem_1linha != 0 && !lines) {
    // The price digits count twice. A description of 20, code 13, quantity 4, unit 2, price 4 and
    // tax 2 give 20+13+4+2+8+2+7 = 56.
    int length = static_cast<int>(description.size() + std::strlen(code) + std::strlen(quantity) +
                                  std::strlen(unit) + 2 * price_digits.size() + std::strlen(tax)) +
                 7;
    // Allows for a description that may lose up to maxperda characters. With 48 columns and
    // maxperda 10, the 56 above becomes 46, so "04" is sent instead of "00".
    if (maxperda > 0 && length > columns && static_cast<int>(description.size()) > maxperda)
      length -= maxperda;
    log(kLogData, "regitem_1linha=%d;%d.", length, maxperda);
    altera_valor_tolerante("ECF\\CF\\TamanhoMinimoDescricao", length > columns ? "00" : "04");
    it->code = copia_host(code, 14);
    it->description = description;
  } else {
    // This form builds the line layout itself, so the minimum is set to "00" whatever the length.
    altera_valor_tolerante("ECF\\CF\\TamanhoMinimoDescricao", "00");
    char field[16];
    char* p = field;
    vorn::drv::poe_campo_formatado(&p, code, 7, 14, 0);
    it->code.assign(field, 14);
    // Leading digits, then blanks, dropped; each part padded to its lines.
    std::size_t from = 0;
    // A description of "123 CAFE" goes on as "CAFE"; one made of digits alone becomes empty.
    while (from < description.size() && description[from] >= '0' && description[from] <= '9')
      ++from;
    while (from < description.size() && description[from] == ' ') ++from;
    char text[vorn::drv::kMaxDescricao + 1] = {};
    int count = 0;
    vorn::drv::acrescenta_texto_ajustado(text, description.c_str() + from, &count);
    std::string d(text);
    // Filling with blanks up to the length given by fim_linha_descricao makes the next extra line
    // start there instead of running on from the description.
    d.resize(vorn::drv::fim_linha_descricao(d.size(), columns, 0), ' ');
    for (const Linha50& l : b.descritivo) {
      if (!linha_posta(l)) continue;
      for (const char c : texto_da_linha(l))
        d.push_back(static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(c))));
      d.resize(vorn::drv::fim_linha_descricao(d.size(), columns, 0), ' ');
    }
    while (!d.empty() && d.back() == ' ') d.pop_back();
    // The padding was needed between the parts, not after the last one, so the final blanks have
    // been removed.
    it->description = d;
  }
  char field[16];
  char* p = field;
  vorn::drv::formata_valor_com_virgula(&p, quantity, 8, 4);
  it->quantity = field;
  // A unit that fails the letters check is replaced by "UN". The resize then gives exactly three
  // characters: "KG" gets one blank.
  it->unit = vorn::drv::verifica_so_letras(unit) == 0 ? unit : "UN";
  it->unit.resize(3, ' ');
  p = field;
  // The decimals follow casas_valor on every model type, matching regra_valor, which was called
  // with every_type set for the item price.
  vorn::drv::formata_valor_com_virgula(&p, price_digits.c_str(), 8, st().casas_valor == 3 ? 4 : 3);
  it->price = field;
  it->tax = copia_host(tax, 5);
  return 0;
}

// Works from the block alone, so the first sale and its repeat follow the same path. registra_item
// must have filled the item fields before.
int registra_item_de_bloco() {
  st().registro_repete = 0;
  Block& b = block();
  char price[13];
  le_texto(price, b.item_preco, sizeof price);
  uint64_t n = numero(price);
  if (n == 0) return 2;
  if (const int r = regra_valor(&n, true)) return r;
  int before = 0;
  // The count has to be taken before the sale, as it is the only evidence later of whether the
  // item went in. If it cannot be read, nothing is sold.
  if (const int r = le_numero_de_itens(&before)) return r;
  log(kLogData, "RegItLib: %d antes.", before);
  const int tammax = settings().tammax_descr_item;
  // A setting outside 29 to 233 falls back to 233, the longest text the 234-byte block field can
  // hold.
  const int limit = tammax >= 29 && tammax <= 233 ? tammax : 233;
  log(kLogData, "tammax_descr=%d.", limit);
  char kept[sizeof b.item_descricao];
  le_texto(kept, b.item_descricao, sizeof kept);
  const std::string description = copia_host(kept, limit);
  Item it;
  if (const int r = prepara_item(&it, b, description, digitos(n))) return r;
  // Clears the four extra description lines. It runs only once the item is known to be registered,
  // so a failed sale keeps them for the repeat.
  const auto done = [&] { vorn::drv::limpa_linhas_mensagem(b.descritivo, 4); };
  int r = vende(it);
  if (r == 0) {
    done();
  } else if (sem_resposta(r) || sem_linha(r)) {
    // If the count moved, the item is in and the error is turned into success. If it is the same
    // or unreadable, a result such as 12 is returned as it stands.
    const int moved = item_registrado(before);
    if (moved == 1) {
      done();
      r = 0;
    } else if (moved == 0 && sem_linha(r)) {
      // The only resend: a lost line with an unchanged count. With 4 items before and still 4 now,
      // the item is sent again; with 5 it is not.
      r = vende(it);
      if (r == 0) {
        done();
      } else if (sem_resposta(r) && item_registrado(before) == 1) {
        // The second send can also lose its answer, so the count is compared with the same
        // starting number once more.
        done();
        r = 0;
      }
    }
  }
  return r;
}

int registra_item(const char* code, const char* description, const char* quantity, const char* unit,
                  const char* price, const char* tax) {
  st().registro_repete = 0;
  int r = 2;
  // Quantity, price and tax are required; without them the block keeps its earlier item and the
  // result is 2. A null code, description or unit is stored as empty.
  if (quantity && price && tax) {
    Block& b = block();
    guarda(b.item_codigo, 15, code);
    guarda(b.item_descricao, 234, description);
    guarda(b.item_quantidade, 8, quantity);
    guarda(b.item_unidade, 4, unit);
    guarda(b.item_preco, 13, price);
    guarda(b.item_tributo, 4, tax);
    r = registra_item_de_bloco();
  }
  log(kLogData, "registra_item(%s,%s,%s,%s,%s,%s)=%d.", or_null(code), or_null(description),
      or_null(quantity), or_null(unit), or_null(price), or_null(tax), r);
  guarda_repeticao(30, r);
  return r;
}

// Sends the item still held in the block. A new failure records 30 again, so the repeat can be
// asked for once more.
int repete_item() {
  const int r = registra_item_de_bloco();
  guarda_repeticao(30, r);
  return r;
}

// ---- Adjustments and totalling ---------------------------------------------------

int ajuste_item(int position, const char* value, bool discount) {
  const int number = discount ? 8 : 9;
  st().registro_repete = 0;
  // A position goes out in three digits: one outside them is refused
  // before anything is kept.
  if (position < 1 || position > 999 || !value) return 2;
  Block& b = block();
  // Position and value are kept before the value is checked, so the repeat has them even when the
  // check fails.
  put_i32(b.item_posicao, position);
  guarda(b.valor_texto, 13, value);
  std::string field;
  int r = valor_para_campo(b.valor_texto, &field);
  if (r == 0) {
    char pos[8];
    // Position 7 goes out as "007".
    std::snprintf(pos, sizeof pos, "%03d", position);
    r = envia(discount ? slot::iCFLancarDescontoItem : slot::iCFLancarAcrescimoItem,
              static_cast<const char*>(pos), discount ? "D$" : "A$", field.c_str());
  }
  log(kLogData, "%s_item_pos(%d,%s)=%d.", discount ? "desc" : "acresc", position, value, r);
  guarda_repeticao(number, r);
  return r;
}

int repete_desconto_item() {
  char v[13];
  // Copied out first because ajuste_item writes its argument back into the same block field, and
  // source and target would otherwise overlap.
  le_texto(v, block().valor_texto, sizeof v);
  return ajuste_item(get_i32(block().item_posicao), v, true);
}
int repete_acrescimo_item() {
  char v[13];
  le_texto(v, block().valor_texto, sizeof v);
  return ajuste_item(get_i32(block().item_posicao), v, false);
}

// A coupon returns its real result. For a non-fiscal receipt a failure is logged and answered with
// 0, so callers see success there.
int total_padrao() {
  if (documento_e_cupom()) return envia(slot::iCFTotalizarCupomPadrao);
  const int r = envia(slot::iCNFTotalizarComprovantePadrao);
  if (r != 0) log(kLogMessages, "imprime_total()=%d, tratado como OK.", r);
  return 0;
}

int subtotal(const char* value, bool discount) {
  const int number = discount ? 10 : 11;
  st().registro_repete = 0;
  if (!value) return 2;
  Block& b = block();
  guarda(b.valor_texto, 13, value);
  int r;
  // A zero discount is the way to ask for plain totalling, which imprime_total uses. A zero
  // surcharge has no such meaning and gives 2.
  if (numero(b.valor_texto) == 0) {
    r = discount ? total_padrao() : 2;
  } else {
    std::string field;
    r = valor_para_campo(b.valor_texto, &field);
    if (r == 0) r = envia(slot::iCFTotalizarCupom, discount ? "D$" : "A$", field.c_str());
  }
  log(kLogData, "%s_subtot(%s)=%d.", discount ? "desconto" : "acresc", value, r);
  guarda_repeticao(number, r);
  return r;
}

int repete_desconto_subtot() {
  char v[13];
  le_texto(v, block().valor_texto, sizeof v);
  return subtotal(v, true);
}
int repete_acresc_subtot() {
  char v[13];
  le_texto(v, block().valor_texto, sizeof v);
  return subtotal(v, false);
}

int imprime_total() {
  st().registro_repete = 0;
  int r = 0;
  // Up to three tries; the kind is read again in each, so a total that took effect in a failed try
  // can be noticed.
  for (int k = 1; k <= 3; ++k) {
    char kind[2];
    r = le_informacao(56, kind, 1);
    // Any other answer means no totalling is sent, and the operation ends with 0.
    if (r == 0 && (kind[0] == '1' || kind[0] == '2')) {
      // This takes the zero-discount path. It also stores "0" as the value text and may record 10
      // for repetition, which the 21 at the end replaces.
      r = subtotal("0", true);
      // Errors 114 and 115 both map to 1, so the result alone cannot tell them from other
      // refusals.
      if (r == 1 && (st().ultimo_erro == 114 || st().ultimo_erro == 115)) {
        log(kLogMessages, "imprime_total()=%d(err=%d), tratado como OK.", r, st().ultimo_erro);
        r = 0;
      }
    }
    if (r == 0) break;
    if (k < 3) log(kLogEntries, "executa_retentando[%d/%d]=%d.", k, 3, r);
  }
  guarda_repeticao(21, r);
  return r;
}

// ---- Payment ---------------------------------------------------------------------

// Text cut or blank-padded to exactly n characters (n below 0: empty).
std::string largura(const char* text, int n) {
  // With n 5, "ABC" gains two blanks and "ABCDEFG" becomes "ABCDE".
  if (n <= 0) return {};
  std::string t(text ? text : "");
  t.resize(static_cast<std::size_t>(n), ' ');
  return t;
}

void lista_pagamento(int form, const std::string& name, const std::string& digits) {
  Block& b = block();
  int count = n_pagamentos();
  if (count >= kMaxPagamentos) {
    // A full list drops its oldest payment: the others move down one place and the new one takes
    // the last. memmove is needed because the ranges overlap.
    std::memmove(&b.pagamentos[0], &b.pagamentos[1], sizeof(Pagamento) * (kMaxPagamentos - 1));
    count = kMaxPagamentos - 1;
  }
  Pagamento& p = b.pagamentos[count];
  std::memset(&p, 0, sizeof p);
  put_i32(p.form, form);
  std::snprintf(p.name, sizeof p.name, "%s", name.c_str());
  std::snprintf(p.value, sizeof p.value, "%s", digits.c_str());
  char coo[7];
  // If the number cannot be read, the payment is still listed, with this field left empty by the
  // memset above.
  if (le_informacao(26, coo, 6) == 0) std::snprintf(p.coo, sizeof p.coo, "%s", coo);
  b.n_pagamentos = static_cast<uint8_t>(count + 1);
  mark_changed();
}

// Takes its arguments from the block, so the repeat sends what the first call kept. The
// accumulated total and the list change only after success.
int pagamento_de_bloco() {
  Block& b = block();
  const int form = get_i32(b.pag_forma);
  char value[13], t1[49], t2[49];
  le_texto(value, b.pag_valor, sizeof value);
  le_texto(t1, b.pag_texto1, sizeof t1);
  le_texto(t2, b.pag_texto2, sizeof t2);
  const bool has_t1 = *t1 != '\0';
  const bool has_t2 = *t2 != '\0';
  char listed[17];
  // Forms count from 1 for the host and from 0 in this call: form 1 reads entry 0.
  if (const int r = ECFIF_le_forma_de_pagamento(form - 1, listed)) return r;
  const std::string name = copia_host(listed, 16);
  uint64_t n = numero(value);
  char kept[13];
  le_texto(kept, b.valor_texto, sizeof kept);
  if (n == 0) {
    // A zero payment is accepted without sending anything when the value text kept in the block is
    // also zero; otherwise it gives 2.
    if (numero(kept) == 0) {
      log(kLogMessages, "forma_de_pagamento()=%d, tratado como OK.", 2);
      return 0;
    }
    return 2;
  }
  if (const int r = regra_valor(&n, false)) return r;
  // For these non-fiscal receipts no payment is sent, and nothing is added to the total or the
  // list.
  if (documento_aberto() == 2 && (tipo_cnf() == 1 || tipo_cnf() == 2)) {
    log(kLogMessages, "forma_de_pagamento(), tratado como OK.");
    return 0;
  }
  const int columns = st().colunas;
  // The texts are laid out by column, so the width must be known. With 48 columns, the first fills
  // 48 characters and the second the remaining 36.
  if ((has_t1 || has_t2) && columns <= 0) return 2;
  const std::string digits = digitos(n);
  if (form > 20 || digits.size() > 10) return 2;
  const std::string field = campo_valor(digits);
  // text2's room is what the columns leave of 84, never below nothing.
  std::string text = largura(t1, columns) + largura(t2, 84 - columns);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const bool coupon = documento_e_cupom() != 0;
  // Captures the prepared fields, so a second attempt sends exactly the same payment.
  const auto send = [&] {
    int r;
    if (!text.empty())
      r = envia(coupon ? slot::iCFEfetuarPagamento : slot::iCNFEfetuarPagamento, name.c_str(),
                field.c_str(), text.c_str());
    else
      r = envia(coupon ? slot::iCFEfetuarPagamentoFormatado : slot::iCNFEfetuarPagamentoFormatado,
                name.c_str(), field.c_str());
    // Error 119 is accepted as done, and the payment is then added and listed like any other.
    if (r == 1 && st().ultimo_erro == 119) {
      log(kLogMessages, "forma_de_pagamento()=%d(err=%d), tratado como OK.", r, 119);
      r = 0;
    }
    return r;
  };
  int r = send();
  // Sent once more after a lost line: the framework gives no paid total to
  // check first (fpdarumadll.h warns the host).
  if (sem_linha(r)) r = send();
  if (r == 0) {
    // Adds the scaled number, not the host's: on a scaled model with three decimals, 1250 adds
    // 12500.
    put_u64(b.valor_documento, get_u64(b.valor_documento) + n);
    // With forma_vinculavel 2, form 1 is not listed and forms from 2 up are.
    if (form >= st().forma_vinculavel) lista_pagamento(form, name, digits);
  }
  return r;
}

int forma_de_pagamento(int form, const char* value, const char* t1, const char* t2) {
  st().registro_repete = 0;
  int r = 2;
  // A null value gives 2 and leaves the payment kept before untouched.
  if (value) {
    Block& b = block();
    put_i32(b.pag_forma, form);
    guarda(b.pag_valor, 13, value);
    guarda(b.pag_texto1, 49, t1);
    guarda(b.pag_texto2, 49, t2);
    r = pagamento_de_bloco();
  }
  log(kLogData, "forma_de_pagamento()=%d.", r);
  guarda_repeticao(19, r);
  return r;
}

int repete_pagamento() {
  const int r = pagamento_de_bloco();
  guarda_repeticao(19, r);
  return r;
}

// ---- Closing ---------------------------------------------------------------------

inline constexpr int kMensagem = 557;

// One closing-message line: "<e>...</e>" for a line beginning with '!', the
// count stopping at the columns ("<e>" counted, "</e>" only when the text
// ended within them), then CR LF. Never past end.
char* linha_da_mensagem(char* out, char* end, const char* text, int index) {
  const int columns = st().colunas;
  char* start = out;
  const auto put = [&](char c) {
    // Characters past end are dropped. As end is the buffer's last byte, the terminator written
    // afterwards has a place even when the message is full.
    if (out < end) *out++ = c;
  };
  int count = 0;
  const bool expanded = *text == '!';
  if (expanded) {
    for (const char c : {'<', 'e', '>'}) put(c);
    // The opening tag uses up three columns. With 48 columns, 45 characters after the '!' fit and
    // get the closing tag; with 46 the last is cut and no closing tag follows.
    count = 3;
    ++text;
  }
  while (*text && count < columns) {
    put(static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(*text++))));
    ++count;
  }
  if (expanded && !*text)
    for (const char c : {'<', '/', 'e', '>'}) put(c);
  *out = '\0';
  // Logged before CR LF is added, so the log shows this line alone.
  log(kLogEntries, "linha_da_mensagem(%03d:%s).", index, start);
  put('\r');
  put('\n');
  *out = '\0';
  return out;
}

int encerra(const char* message) {
  // An empty message selects the default closing, which takes no arguments.
  if (!*message) return envia(slot::iCFEncerrarPadrao);
  return envia(slot::iCFEncerrar, "0", message);
}

int fim_venda() {
  st().registro_repete = 0;
  uint8_t s = 0;
  int r = estado(&s);
  if (r != 0) {
    guarda_repeticao(18, r);
    return r;
  }
  // The result is set before any buffer is allocated, so there is nothing to free on this path.
  if (s == 4) {
    r = 1;  // the non-fiscal receipt's closing: not carried out yet
    guarda_repeticao(18, r);
    return r;
  }
  void* buffer = nullptr;
  if (!MEMCAP_alocou(&buffer, kMensagem)) {
    guarda_repeticao(18, 44);
    return 44;
  }
  char* message = static_cast<char*>(buffer);
  char* out = message;
  *out = '\0';
  Block& b = block();
  for (int k = 0; k < 8; ++k) {
    if (!linha_posta(b.mensagem[k])) continue;
    const std::string t = texto_da_linha(b.mensagem[k]);
    // The returned position is where the next line is appended, so unset lines leave no gap.
    out = linha_da_mensagem(out, message + kMensagem - 1, t.c_str(), k);
  }
  r = encerra(message);
  // Sent once more after 37, 39, 40, 41 or 43, with the same message.
  if (r == 37 || sem_linha(r) || r == 40) r = encerra(message);
  // If the state now reads 1 or 2, the coupon counts as closed and the error is dropped. The state
  // is not read after a success.
  if (r != 0 && estado(&s) == 0 && (s == 1 || s == 2)) {
    log(kLogMessages, "fim_venda()=%d, tratado como OK.", r);
    r = 0;
  }
  MEMCAP_libera(&buffer);
  if (r == 0) {
    // The message lines are cleared only after a successful closing, so a repeat after a failure
    // builds the same message.
    vorn::drv::limpa_linhas_mensagem(b.mensagem, 8);
    std::memset(b.valor_texto, 0, sizeof b.valor_texto);
    b.documento_aberto = 0;
    mark_changed();
  }
  log(kLogMessages, "fim_venda()=%d.", r);
  guarda_repeticao(18, r);
  return r;
}

// ---- Cancellations ---------------------------------------------------------------

int canc_item(int position) {
  st().registro_repete = 0;
  // Same limits as ajuste_item, and for the same reason: the position is sent as three digits. A
  // refused one does not replace the position in the block.
  if (position < 1 || position > 999) return 2;
  put_i32(block().item_posicao, position);
  char pos[8];
  std::snprintf(pos, sizeof pos, "%03d", position);
  // The kind of document now open decides between the coupon's and the receipt's function, both
  // taking the same position text.
  const int r = envia(documento_e_cupom() ? slot::iCFCancelarItem : slot::iCNFCancelarItem,
                      static_cast<const char*>(pos));
  log(kLogData, "canc_it_posic(%d)=%d.", position, r);
  guarda_repeticao(7, r);
  return r;
}

int repete_canc_item() { return canc_item(get_i32(block().item_posicao)); }

int canc_cupom() {
  st().registro_repete = 0;
  const int r = envia(documento_e_cupom() ? slot::iCFCancelar : slot::iCNFCancelar);
  log(kLogData, "canc_cupom()=%d.", r);
  guarda_repeticao(5, r);
  return r;
}

// Unlike canc_cupom, this asks the printer which kind the last document was: '1' goes to the
// coupon's function, '2' to the receipt's, and anything else gives 1 with nothing sent.
int canc_anterior() {
  st().registro_repete = 0;
  char kind[2];
  int r = le_informacao(46, kind, 1);
  if (r == 0) {
    if (kind[0] == '1') r = envia(slot::iCFCancelar);
    else if (kind[0] == '2') r = envia(slot::iCNFCancelar);
    else r = 1;
  }
  log(kLogData, "canc_anterior()=%d.", r);
  guarda_repeticao(6, r);
  return r;
}

int pode_canc_anterior() {
  if (const int c = configura_framework()) {
    (void)c;
    // A failed configuration is reported as "cannot cancel", not with its own code.
    return 1;
  }
  char kind[2];
  const int r = le_informacao(46, kind, 1);
  // Results from 20900 up are folded into 1; other read failures go back unchanged. An answer of 0
  // means the cancellation is possible.
  if (r >= 20900) return 1;
  if (r != 0) return r;
  return kind[0] == '1' || kind[0] == '2' ? 0 : 1;
}

// ---- Rounding --------------------------------------------------------------------

int modo_multiplicacao() {
  int mode = settings().multiplic;
  const int forced = mode;
  if (st().tipo_modelo == 4) {
    char c[2];
    // On type 4 the printer's answer overrides the setting: '1' gives 1, anything else 3. If the
    // read fails, the configured mode stands.
    if (le_informacao(165, c, 1) == 0) mode = c[0] == '1' ? 1 : 3;
  }
  // Mode 1 sends "A", modes 2 and 3 send "T". Any other value is taken as 3 without sending a
  // setting.
  if (mode == 1) altera_valor_tolerante("ECF\\ArredondarTruncar", "A");
  else if (mode == 2 || mode == 3) altera_valor_tolerante("ECF\\ArredondarTruncar", "T");
  else mode = 3;
  log(kLogMessages, "Multipl=%d(forc=%d)", mode, forced);
  // The host counts from 0, so mode 1 is returned as 0 and mode 3 as 2.
  return mode - 1;
}

int linha_de_tabela(Linha50* lines, int count, int index, const char* text) {
  // The index is checked here against the table's own size, since the four-line and the eight-line
  // table share this function.
  if (index < 0 || index >= count) return 2;
  vorn::drv::guarda_linha_mensagem(lines, count, st().colunas, index, text);
  return 0;
}

// Runs at start-up. The numbers must agree with those each operation passes to guarda_repeticao:
// inicia_cf records 23, so 23 must lead to inicio_venda, which rebuilds its arguments from the
// block.
const bool g_registered = [] {
  registra_repeticao(5, canc_cupom);
  registra_repeticao(6, canc_anterior);
  registra_repeticao(7, repete_canc_item);
  registra_repeticao(8, repete_desconto_item);
  registra_repeticao(9, repete_acrescimo_item);
  registra_repeticao(10, repete_desconto_subtot);
  registra_repeticao(11, repete_acresc_subtot);
  registra_repeticao(18, fim_venda);
  registra_repeticao(19, repete_pagamento);
  registra_repeticao(21, imprime_total);
  registra_repeticao(23, inicio_venda);
  registra_repeticao(30, repete_item);
  vorn::drv::liga_maximo_de_itens(&settings().maximo_de_itens);
  return true;
}();

}  // namespace

}  // namespace fpdd

using namespace fpdd;
using vorn::plat::guarded;

FPDARUMADLL_API int VR_STDCALL FPDARUMADLL_inicia_cf(const char* documento, const char* nome,
                                                     const char* endereco) {
  return guarded(2, [&] { return inicia_cf(documento, nome, endereco); });
}
ECFIF_API int VR_STDCALL ECFIF_inicio_venda(void) {
  return guarded(2, [] { return inicio_venda(); });
}
ECFIF_API int VR_STDCALL ECFIF_inic_venda_txt(const char* texto) {
  return guarded(2, [&] {
    // The text is only logged; the opening uses the consumer lines kept in the block.
    log(kLogEntries, "inic_venda_txt(%s)", or_null(texto));
    return inicio_venda();
  });
}
ECFIF_API int VR_STDCALL ECFIF_identifica_consumidor(int tipo, const char* texto) {
  return guarded(0, [&] { return consumidor(tipo, texto); });
}
FPDARUMADLL_API int VR_STDCALL FPDARUMADLL_registra_item(const char* codigo, const char* descricao,
                                                         const char* quantidade,
                                                         const char* unidade,
                                                         const char* preco_unitario,
                                                         const char* tributo) {
  return guarded(2, [&] {
    return registra_item(codigo, descricao, quantidade, unidade, preco_unitario, tributo);
  });
}
ECFIF_API int VR_STDCALL ECFIF_desc_item_pos(int posicao, const char* valor) {
  return guarded(2, [&] { return ajuste_item(posicao, valor, true); });
}
ECFIF_API int VR_STDCALL ECFIF_acresc_item_pos(int posicao, const char* valor) {
  return guarded(2, [&] { return ajuste_item(posicao, valor, false); });
}
FPDARUMADLL_API int VR_STDCALL ECFIF_desconto_item(const char* valor) {
  return guarded(2, [&] {
    st().registro_repete = 0;
    int item = 0;
    // The last item's number becomes the position. With no items, 0 is passed on and ajuste_item
    // refuses it with 2.
    if (const int r = le_numero_de_itens(&item)) {
      guarda_repeticao(8, r);
      return r;
    }
    log(kLogData, "RegItLib:%d.", item);
    return ajuste_item(item, valor, true);
  });
}
ECFIF_API int VR_STDCALL ECFIF_desconto_subtot(const char* valor) {
  return guarded(2, [&] { return subtotal(valor, true); });
}
ECFIF_API int VR_STDCALL ECFIF_acresc_subtot(const char* valor) {
  return guarded(2, [&] { return subtotal(valor, false); });
}
ECFIF_API int VR_STDCALL ECFIF_imprime_total(const char* texto) {
  return guarded(2, [&] {
    log(kLogEntries, "imprime_total(%s)", or_null(texto));
    return imprime_total();
  });
}
FPDARUMADLL_API int VR_STDCALL ECFIF_forma_de_pagamento(int forma, const char* valor,
                                                        const char* texto1, const char* texto2) {
  return guarded(2, [&] { return forma_de_pagamento(forma, valor, texto1, texto2); });
}
ECFIF_API int VR_STDCALL ECFIF_fim_venda(void) {
  return guarded(2, [] { return fim_venda(); });
}
ECFIF_API int VR_STDCALL ECFIF_canc_it_posic(unsigned int posicao) {
  // A number above 999 becomes 0 before the cast, since a large unsigned value could turn
  // negative; canc_item then refuses the 0.
  return guarded(2, [&] { return canc_item(posicao > 999u ? 0 : static_cast<int>(posicao)); });
}
ECFIF_API int VR_STDCALL ECFIF_canc_cupom(void) {
  return guarded(2, [] { return canc_cupom(); });
}
ECFIF_API int VR_STDCALL ECFIF_canc_anterior(void) {
  return guarded(2, [] { return canc_anterior(); });
}
ECFIF_API int VR_STDCALL ECFIF_pode_canc_anterior(void) {
  return guarded(1, [] { return pode_canc_anterior(); });
}
ECFIF_API int VR_STDCALL ECFIF_descritivo(int indice, const char* texto) {
  // Indexes 0 to 3 are accepted. The lines stay in the block until an item is registered.
  return guarded(2, [&] { return linha_de_tabela(block().descritivo, 4, indice, texto); });
}
ECFIF_API int VR_STDCALL ECFIF_publicit(int indice, const char* texto) {
  // Indexes 0 to 7 are accepted. The lines are used by the next closing and cleared when it
  // succeeds.
  return guarded(2, [&] { return linha_de_tabela(block().mensagem, 8, indice, texto); });
}
ECFIF_API int VR_STDCALL ECFIF_modo_multiplicacao(void) {
  return guarded(2, [] { return modo_multiplicacao(); });
}
ECFIF_API int VR_STDCALL ECFIF_max_itens_anteriores(void) { return ECFIF_maximo_de_itens(); }
ECFIF_API int VR_STDCALL ECFIF_pode_desc_item(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_pode_acres_item(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_suporta_desc_item_pos(void) { return 1; }
ECFIF_API int VR_STDCALL ECFIF_troco(const char* valor) {
  // Nothing is sent to the printer for the change; the value is logged and the answer is 0.
  log(kLogEntries, "troco(%s)", or_null(valor));
  return 0;
}
ECFIF_API int VR_STDCALL ECFIF_cancela(const char* texto) {
  // Sends nothing: the text is logged and the answer is the fixed 15.
  log(kLogEntries, "cancela(%s)", or_null(texto));
  return 15;
}
