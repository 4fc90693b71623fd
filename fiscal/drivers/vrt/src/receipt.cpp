// The fiscal receipt: opening with the consumer, items with their
// description lines, cancellations, discounts and surcharges, payments and
// their record, the closing with its eight lines; the clock, the free-day
// check, the multiplication mode and the fixed answers. Every operation that
// sends clears the remembered operation on entry, keeps what its repetition
// needs in the block and, failing, remembers its number.
#include <cstdio>
#include <cstring>

#include "driver.hpp"
#include "vorn/memcap.h"
#include "vorn/moneyval2.h"

namespace fpvrt {

namespace {

// An argument buffer of one command, made through MEMCAP.
class Argumentos {
 public:
  // Leaves text_ null when MEMCAP gives no block, so a user must test the object before get(); the
  // operations here answer 44 in that case. The text starts empty, which needs a size of at least
  // 1 and lets inicio_venda tell that no argument was written.
  explicit Argumentos(int size) {
    void* p = nullptr;
    if (MEMCAP_alocou(&p, static_cast<uint32_t>(size)) && p) {
      text_ = static_cast<char*>(p);
      text_[0] = '\0';
    }
  }
  // Gives the buffer back on whichever return ends the operation. A pointer taken from get() dies
  // with the object, so it must not be kept past the command it was built for.
  ~Argumentos() {
    if (!text_) return;
    void* p = text_;
    MEMCAP_libera(&p);
  }
  // Copying is barred because two owners of the same text_ would release it twice.
  Argumentos(const Argumentos&) = delete;
  Argumentos& operator=(const Argumentos&) = delete;
  char* get() const { return text_; }
  explicit operator bool() const { return text_ != nullptr; }

 private:
  char* text_ = nullptr;
};

// Converts the digits to eight bytes and looks for a nonzero one. The array starts cleared, so
// whatever the conversion does not write counts as zero. Callers pass text that digitos_valor has
// already accepted.
bool zero(const char* digits) {
  unsigned char n[8] = {};
  _ato8(n, digits);
  for (unsigned char b : n) {
    if (b != 0) return false;
  }
  return true;
}

// A block text field set from a host text, cut to its size.
template <std::size_t N>
void guarda(char (&field)[N], const char* text) {
  copia_limitada(field, static_cast<int>(N - 1), text);
}

// Zero stands for no operation to repeat, which is why the registered numbers start at 1.
void esquece() { operacao_lembrada() = 0; }

// The remembered value of an argument that was no value.
constexpr const char* kFalhou = "?";

// Common way out of the operations: logs the result, remembers the number on failure and hands r
// back unchanged, so it can close a return statement. Number 0 remembers nothing; the successful
// ends of inicio_venda and fim_venda pass it.
int termina(const char* name, int r, int number) {
  if (r != 0) {
    log(kLogData, "%s()=%d.", name, r);
    if (number > 0) lembra_operacao(number);
  } else {
    log(kLogResults, "%s()=%d.", name, r);
  }
  return r;
}

// The document alone decides: a name or an address kept without a document does not count as a
// consumer.
bool consumidor_pendente() { return bloco().consumidor_doc[0] != '\0'; }

void limpa_consumidor() { ECFIF_identifica_consumidor(0, nullptr); }

// Gives the printer's state, or -1 when the reading itself fails. As -1 matches none of the states
// the callers accept, a failed reading leaves their original error standing.
int estado_atual() {
  uint8_t st = 0;
  return FPVRT_le_estado_do_ecf(&st) == 0 ? st : -1;
}

// ---------------------------------------------------------------------------
// Opening.

int inicio_venda() {
  esquece();
  log(kLogEntries, "inicio_venda()...");
  Bloco& b = bloco();
  Argumentos args(595);
  if (!args) return termina("inicio_venda", 44, 22);
  const int modelo = ajustes().modelo;
  // For models other than 1 and 2 the consumer travels as arguments of AbreCupomFiscal. The fields
  // are copied out first, because a block field is read through texto_do_bloco, which bounds and
  // terminates it.
  if (consumidor_pendente() && modelo != 1 && modelo != 2) {
    char doc[sizeof b.consumidor_doc], nome[sizeof b.consumidor_nome], end[sizeof b.consumidor_end];
    texto_do_bloco(doc, b.consumidor_doc, sizeof doc);
    texto_do_bloco(nome, b.consumidor_nome, sizeof nome);
    texto_do_bloco(end, b.consumidor_end, sizeof end);
    monta_identifica_consumidor(args.get(), doc, nome, end);
  }
  // With no consumer written the buffer is still empty, and the command then goes with a null
  // argument instead of an empty text.
  int r = exec_argum("AbreCupomFiscal", args.get()[0] ? args.get() : nullptr);
  if (r != 0) {
    // An error does not settle the matter: when the printer then reports state 3 the opening is
    // taken as done. In another state, or when the state cannot be read, the error is returned
    // with the consumer still in the block, so repeating operation 22 can use it.
    if (estado_atual() != 3) return termina("inicio_venda", r, 22);
    log(kLogData, "cnf_vinculado()=%d, tratado como OK.", r);
    r = 0;
  }
  // The previous receipt's value and payment records go only after the opening has succeeded; a
  // failed opening leaves them untouched.
  b.valor[0] = '\0';
  b.num_pagamentos = 0;
  std::memset(b.pagamentos, 0, sizeof b.pagamentos);
  b.marca_dia = 16;
  // Stays 8 until fim_venda, a cancellation or the day opening writes 0. It must be set after the
  // command, or a refused opening would leave a receipt marked as open.
  b.documento_aberto = 8;
  marca_alterado();
  limpa_consumidor();
  return termina("inicio_venda", 0, 0);
}

// ---------------------------------------------------------------------------
// Items.

int registra_item_guardado() {
  // Sells the item from the block alone, without arguments, so the first attempt and the
  // repetition as operation 29 run the same code. registra_item must have filled b.item before.
  esquece();
  const Bloco& b = bloco();
  char codigo[sizeof b.item.codigo], nome[sizeof b.item.descricao],
      quantidade[sizeof b.item.quantidade], unidade[sizeof b.item.unidade],
      preco[sizeof b.item.valor], aliquota[sizeof b.item.aliquota];
  texto_do_bloco(codigo, b.item.codigo, sizeof codigo);
  texto_do_bloco(nome, b.item.descricao, sizeof nome);
  texto_do_bloco(quantidade, b.item.quantidade, sizeof quantidade);
  texto_do_bloco(unidade, b.item.unidade, sizeof unidade);
  texto_do_bloco(preco, b.item.valor, sizeof preco);
  texto_do_bloco(aliquota, b.item.aliquota, sizeof aliquota);
  Argumentos args(kArgsVendeItem);
  if (!args) return termina("registra_item", 44, 29);
  const ItemTextos item{codigo, nome, quantidade, unidade, preco, aliquota};
  // When the arguments cannot be built nothing is sent, and the description lines stay in the
  // block.
  int r = monta_vende_item(args.get(), item);
  if (r == 0) {
    // The description lines went with this name, whatever the printer says.
    limpa_linhas_texto(bloco().descritivo, 4);
    r = exec_argum("VendeItem", args.get());
  }
  return termina("registra_item", r, 29);
}

// Stores the item before judging it, so that a refused call also leaves in the block what its
// repetition will read. Then it either returns 2 or passes to registra_item_guardado, which reads
// everything back from the block.
int registra_item(const char* codigo, const char* nome, const char* quantidade, const char* unidade,
                  const char* preco, const char* aliquota) {
  log(kLogEntries, "registra_item(%s,%s,%s,%s,%s,%s)...", codigo ? codigo : "", nome ? nome : "",
      quantidade ? quantidade : "", unidade ? unidade : "", preco ? preco : "",
      aliquota ? aliquota : "");
  Bloco& b = bloco();
  // Values are kept as their significant digits; one that is not a value
  // that fits is kept as a mark that fails again when repeated (cut to the
  // field it could pass for another value).
  char digits[16];
  // A null code counts as empty and leading spaces are dropped, so "  789" is kept as "789".
  const char* code = codigo ? codigo : "";
  while (*code == ' ') ++code;
  guarda(b.item.codigo, code);
  guarda(b.item.descricao, nome);
  // digits is one scratch buffer overwritten by each conversion, so guarda has to copy it into the
  // block before the next call.
  guarda(b.item.quantidade, digitos_valor(quantidade, 7, digits) == 0 ? digits : kFalhou);
  guarda(b.item.unidade, unidade);
  guarda(b.item.valor, digitos_valor(preco, 11, digits) == 0 ? digits : kFalhou);
  guarda(b.item.aliquota, codigo_de_aliquota(aliquota) ? aliquota : kFalhou);
  marca_alterado();
  // The order of the tests matters: zero(digits) looks at the price only because the price is the
  // last value converted and the earlier tests have passed. A price of zero is thus refused with
  // 2, like an unreadable one.
  if (!codigo_de_aliquota(aliquota) || digitos_valor(quantidade, 7, digits) != 0 ||
      digitos_valor(preco, 11, digits) != 0 || zero(digits)) {
    // This exit never reaches registra_item_guardado, which otherwise clears the remembered
    // operation.
    esquece();
    return termina("registra_item", 2, 29);
  }
  return registra_item_guardado();
}

// ---------------------------------------------------------------------------
// Cancellations, discounts and surcharges.

int canc_item_guardado() {
  esquece();
  const int n = le_int32(bloco().item_numero);
  // The number comes from the block, so the range is checked here and not in canc_item; a
  // repetition passes the same test. Valid positions run from 1 to kMaximoItens.
  if (n < 1 || n > kMaximoItens) return termina("canc_it_posic", 2, 7);
  char args[32];
  char* at = args;
  poe_numero(&at, "NumItem=", n, 3);
  return termina("canc_it_posic", exec_argum("CancelaItemFiscal", args), 7);
}

int canc_item(int n) {
  log(kLogEntries, "canc_it_posic(%d)...", n);
  // Kept even when out of range: the repetition then fails with 2 again instead of cancelling the
  // item of an earlier call. The same cell serves the discounts and surcharges by position.
  grava_int32(bloco().item_numero, n);
  return canc_item_guardado();
}

// Body shared by operations 5 and 6: both send CancelaCupom and differ only in the name logged and
// the number remembered. A failed command leaves documento_aberto as it was.
int cancela_cupom(const char* name, int number) {
  esquece();
  log(kLogEntries, "%s()...", name);
  const int r = exec_argum("CancelaCupom", nullptr);
  if (r == 0) {
    bloco().documento_aberto = 0;
    marca_alterado();
  }
  return termina(name, r, number);
}

int canc_cupom() { return cancela_cupom("canc_cupom", 6); }
int canc_anterior() { return cancela_cupom("canc_anterior", 5); }

// One row describes one discount or surcharge, so that acrescimo and acrescimo_guardado serve the
// five of them. A new row also needs its entry in registra_operacoes_cupom.
struct Acrescimo {
  const char* name;
  const char* command;
  // Must equal the number under which registra_operacoes_cupom registers the row; otherwise a
  // failure would repeat another operation.
  int number;
  // When true, the item position is taken from the block and checked. When false, position 0 goes
  // to monta_acrescimo and item_numero is neither read nor written.
  bool by_item;
  // Handed to monta_acrescimo as it is. Discounts carry '-', while the surcharges use a space for
  // an item and a null character for the subtotal, so the two are not interchangeable here.
  char sign;
};
constexpr Acrescimo kDescontoItem{"desconto_item", "AcresceItemFiscal", 8, false, '-'};
constexpr Acrescimo kDescItemPos{"desc_item_pos", "AcresceItemFiscal", 9, true, '-'};
constexpr Acrescimo kAcrescItemPos{"acresc_item_pos", "AcresceItemFiscal", 10, true, ' '};
constexpr Acrescimo kDescontoSubtot{"desconto_subtot", "AcresceSubtotal", 11, false, '-'};
constexpr Acrescimo kAcrescSubtot{"acresc_subtot", "AcresceSubtotal", 12, false, '\0'};

// Works from the block and the fixed row only, which is what makes it repeatable. Position and
// value are both checked before the buffer is made, so a bad one returns 2 with nothing sent.
int acrescimo_guardado(const Acrescimo& a) {
  esquece();
  const Bloco& b = bloco();
  char valor[sizeof b.valor];
  texto_do_bloco(valor, b.valor, sizeof valor);
  const int n = a.by_item ? le_int32(b.item_numero) : 0;
  if (a.by_item && (n < 1 || n > kMaximoItens)) return termina(a.name, 2, a.number);
  char digits[16];
  // Converts the stored text again: the mark kFalhou left by acrescimo is refused here, and so is
  // a zero value.
  if (digitos_valor(valor, 11, digits) != 0 || zero(digits)) return termina(a.name, 2, a.number);
  Argumentos args(kArgsAcrescimo);
  if (!args) return termina(a.name, 44, a.number);
  int r = monta_acrescimo(args.get(), n, digits, a.sign);
  if (r == 0) r = exec_argum(a.command, args.get());
  return termina(a.name, r, a.number);
}

int acrescimo(const Acrescimo& a, int n, const char* valor) {
  if (a.by_item) {
    log(kLogEntries, "%s(%d,%s)...", a.name, n, valor ? valor : "");
  } else {
    log(kLogEntries, "%s(%s)...", a.name, valor ? valor : "");
  }
  Bloco& b = bloco();
  char digits[16];
  // One cell, b.valor, serves the five operations, so each call replaces the value of the one
  // before. An unusable value overwrites it too; otherwise a repetition would apply the older
  // amount.
  guarda(b.valor, digitos_valor(valor, 11, digits) == 0 ? digits : kFalhou);
  if (a.by_item) grava_int32(b.item_numero, n);
  marca_alterado();
  return acrescimo_guardado(a);
}

// ---------------------------------------------------------------------------
// Payment.

int pagamento_guardado() {
  // Payment from the block, shared by the first attempt and by repetition 20. The form is checked,
  // turned into the printer's code, sent, and then recorded if its code calls for it.
  esquece();
  const Bloco& b = bloco();
  const int forma = le_int32(b.pagamento.forma);
  char valor[sizeof b.pagamento.valor], t1[sizeof b.pagamento.texto1],
      t2[sizeof b.pagamento.texto2];
  texto_do_bloco(valor, b.pagamento.valor, sizeof valor);
  texto_do_bloco(t1, b.pagamento.texto1, sizeof t1);
  texto_do_bloco(t2, b.pagamento.texto2, sizeof t2);
  if (forma < 0 || forma > 15) return termina("forma_de_pagamento", 2, 20);
  // With indice_zero set the host's forms count from 1 and the printer's from 0: form 1 becomes
  // code 0, and form 0 becomes -1, refused below. Without it, form 0 goes as code 0 and form 15 as
  // 15.
  const int codigo = forma - (ajustes().indice_zero ? 1 : 0);
  char digits[16];
  // Unlike the item price and the discounts, a value of zero is not refused here.
  if (codigo < 0 || digitos_valor(valor, 11, digits) != 0) {
    return termina("forma_de_pagamento", 2, 20);
  }
  Argumentos args(kArgsPagamento);
  if (!args) return termina("forma_de_pagamento", 44, 20);
  int r = monta_pagamento(args.get(), codigo, digits, t1, t2);
  if (r == 0) r = exec_argum("PagaCupom", args.get());
  // Result 1 has two readings. With documento_aberto at 2 it becomes plain success before the next
  // line, so the payment is still recorded; otherwise it stays 1 and skips the record.
  if (r == 1 && bloco().documento_aberto == 2) r = 0;
  // Codes below primeira_forma are paid but leave no record. This must follow the command, since a
  // refused payment must not enter the list.
  if (r == 0 && codigo >= ajustes().primeira_forma) registra_pagamento(codigo, digits);
  // Answers 0 directly, because termina would take the 1 for a failure and remember operation 20.
  if (r == 1) {
    log(kLogData, "forma_de_pagamento()=%d, tratado como OK.", r);
    return 0;
  }
  return termina("forma_de_pagamento", r, 20);
}

int pagamento(int forma, const char* valor, const char* texto1, const char* texto2) {
  log(kLogEntries, "forma_de_pagamento(%d,%s,%s,%s)...", forma, valor ? valor : "",
      texto1 ? texto1 : "", texto2 ? texto2 : "");
  Bloco& b = bloco();
  char digits[16];
  grava_int32(b.pagamento.forma, forma);
  guarda(b.pagamento.valor, digitos_valor(valor, 11, digits) == 0 ? digits : kFalhou);
  guarda(b.pagamento.texto1, texto1);
  guarda(b.pagamento.texto2, texto2);
  marca_alterado();
  // A null value ends here with 2 before anything is sent. The arguments are already in the block
  // by then, in place of those of the previous payment.
  if (!valor) {
    esquece();
    return termina("forma_de_pagamento", 2, 20);
  }
  return pagamento_guardado();
}

// ---------------------------------------------------------------------------
// Closing.

int fecha_cupom(const char* const linhas[8]) {
  const int modelo = ajustes().modelo;
  const int size = tamanho_texto_fechamento();
  Argumentos args(size);
  if (!args) return 44;
  // Points into the buffer before it is filled: the text written below is what EncerraDocumento
  // receives. It must not be used after args goes out of scope.
  const char* encerra = args.get();
  // Models 1 and 2 with a consumer print the lines as free text, then identify the consumer, and
  // close without arguments because the lines are already out. The results of these two commands
  // are only logged; the answer comes from EncerraDocumento.
  if ((modelo == 1 || modelo == 2) && consumidor_pendente()) {
    monta_texto_fechamento(args.get(), "TextoLivre=", linhas);
    const int shown = exec_argum("ImprimeTexto", args.get());
    log(kLogTrace, "ImprimeTexto()=%d.", shown);
    const Bloco& b = bloco();
    char doc[sizeof b.consumidor_doc], nome[sizeof b.consumidor_nome], end[sizeof b.consumidor_end];
    texto_do_bloco(doc, b.consumidor_doc, sizeof doc);
    texto_do_bloco(nome, b.consumidor_nome, sizeof nome);
    texto_do_bloco(end, b.consumidor_end, sizeof end);
    char pairs[400];
    monta_identifica_consumidor(pairs, doc, nome, end);
    const int id = exec_argum("IdentificaConsumidor", pairs);
    log(kLogResults, "imprime_dados_consumidor(%s,%s,%s)=%d.", nome, doc, end, id);
    limpa_consumidor();
    encerra = nullptr;
  } else {
    monta_texto_fechamento(args.get(), "TextoPromocional=", linhas);
  }
  int r = exec_argum("EncerraDocumento", encerra);
  // Result 12 means waiting for the document to be taken out and closing once more. There is a
  // single retry, and if it fails the caller gets the 12 and not the second error.
  if (r == 12) {
    espera_retirar_documento();
    if (exec_argum("EncerraDocumento", encerra) == 0) r = 0;
  }
  return r;
}

// Closes with the lines that ECFIF_publicit left in the block. They are cleared only after
// success, so repetition 19 prints the same lines.
int fim_venda() {
  esquece();
  log(kLogEntries, "fim_venda()...");
  Bloco& b = bloco();
  char texts[8][sizeof b.publicidade[0]];
  const char* linhas[8];
  for (int k = 0; k < 8; ++k) {
    // {used flag, text}: a line not set goes as null.
    texto_do_bloco(texts[k], reinterpret_cast<const char*>(b.publicidade[k] + 1),
                   sizeof b.publicidade[k] - 1);
    linhas[k] = b.publicidade[k][0] ? texts[k] : nullptr;
  }
  int r = fecha_cupom(linhas);
  if (r != 0) {
    const int st = estado_atual();
    // After an error, state 1 or 2 is taken as the receipt being closed all the same, and the
    // clearing below goes on. Otherwise the first error stands, also when the state cannot be
    // read.
    if (st != 1 && st != 2) return termina("fim_venda", r, 19);
    log(kLogData, "fim_venda()=%d, tratado como OK.", r);
  }
  limpa_linhas_texto(b.publicidade, 8);
  // The payment records are left alone here; inicio_venda drops them when the next receipt opens.
  b.valor[0] = '\0';
  b.documento_aberto = 0;
  marca_alterado();
  return termina("fim_venda", 0, 0);
}

// ---------------------------------------------------------------------------
// Clock and modes.

int bcd(const char* two) { return (two[0] & 15) << 4 | (two[1] & 15); }

// Up to n digits of text, skipping `skip`, until '#' or the end.
int digitos(const char* text, char skip, int n, char* out) {
  // out needs n + 1 characters, as the end mark goes in after up to n digits. For example
  // "25/12/2024" with '/' skipped and n = 8 gives "25122024" and returns 8; a character that is
  // neither stops the copy.
  int k = 0;
  for (const char* p = text; *p && *p != '#' && k < n; ++p) {
    if (*p == skip) continue;
    if (*p < '0' || *p > '9') break;
    out[k++] = *p;
  }
  out[k] = '\0';
  return k;
}

// Asks date, hour and summer time in turn, stopping at the first failure, and packs them into
// link().copy. That buffer is filled only after the three readings succeed, so a failure leaves
// its earlier contents.
int le_relogio() {
  esquece();
  log(kLogEntries, "le_relogio()...");
  char date[kReplyBytes], time[kReplyBytes];
  int r = le_data_hora("LeData", "NomeData=", "Data", date, sizeof date);
  if (r == 0) r = le_data_hora("LeHora", "NomeHora=", "Hora", time, sizeof time);
  bool summer = false;
  if (r == 0) r = le_indicador("HorarioVerao", &summer);
  if (r != 0) {
    log(kLogData, "le_relogio()=%d.", r);
    lembra_operacao(24);
    return r;
  }
  char d[9], t[7];
  const int nd = digitos(date, '/', 8, d);
  const int nt = digitos(time, ':', 6, t);
  Link& l = link();
  int n = 0;
  // Two digits make one packed byte: "25122024" gives 25 12 20 24 in hexadecimal and "143005"
  // gives 14 30 05. An odd last digit is dropped. With the summer flag that is 4 + 3 + 1 = 8
  // bytes; a two-digit year would give 7.
  for (int k = 0; k + 1 < nd; k += 2) l.copy[n++] = static_cast<unsigned char>(bcd(d + k));
  for (int k = 0; k + 1 < nt; k += 2) l.copy[n++] = static_cast<unsigned char>(bcd(t + k));
  l.copy[n++] = summer ? 1 : 0;
  // An end mark after the data, not counted in copy_length.
  l.copy[n] = 0;
  l.copy_length = n;
  const unsigned char* c = l.copy;
  // The format reads eight bytes, so a shorter reading is not logged; it still returns 0, and
  // callers must look at copy_length.
  if (n == 8) {
    log(kLogResults, "le_relogio():%02x/%02x/%02x%02x %02x:%02x:%02x v=%u.", c[0], c[1], c[2], c[3],
        c[4], c[5], c[6], c[7]);
  }
  return 0;
}

// -1 means the version has not been compared yet; afterwards vers_sup leaves 0 or 1 here and
// answers without asking the printer.
int g_vers_sup = -1;

int modo_multiplicacao() {
  const Ajustes& a = ajustes();
  int answer = -1;
  // A forced mode wins over the model and the printer: settings 1, 2 and 3 answer 0, 1 and 2.
  // Another value, 0 included, leaves the choice to the branches below, and a model other than 1
  // and 2 then answers -1.
  if (a.multiplic >= 1 && a.multiplic <= 3) {
    answer = a.multiplic - 1;
  } else if (a.modelo == 1 || a.modelo == 2) {
    if (a.modelo == 1 ? vers_sup(1, 0, 15) : vers_sup(1, 3, 21)) {
      answer = 2;
    } else {
      char value[kReplyBytes];
      if (le_inteiro("Arredondamento", value, sizeof value) != 0) {
        answer = -1;
      } else {
        // The printer's '0' and '1' become modes 0 and 2; mode 1 can come only from the forced
        // setting.
        answer = value[0] == '0' ? 0 : value[0] == '1' ? 2 : -1;
      }
    }
  }
  // -100 is none of the possible answers, so the first call is logged; after that a line appears
  // only when the answer changes.
  static int previous = -100;
  if (answer != previous) log(kLogData, "Multipl=%d(forc=%d)", answer, a.multiplic);
  previous = answer;
  return answer;
}

int mf_dia_livre() {
  char value[kReplyBytes];
  const int r = le_inteiro("CRZRestantes", value, sizeof value);
  if (r != 0) {
    log(kLogData, "mf_dia_livre()=%d, tratado como OK.", r);
    return 0;
  }
  return (static_cast<unsigned char>(value[0]) & 0x80) ? 5 : 0;
}

}  // namespace

int vers_sup(int major, int minor, int patch) {
  if (g_vers_sup < 0) {
    char v[kReplyBytes];
    // A failed reading answers 0 without filling the cell, so the next call asks the printer
    // again.
    if (le_texto("VersaoSW", v, sizeof v) != 0) return 0;
    // Takes the two digits at a fixed place, as the text is expected in pairs with one separator:
    // "01.03.21" gives 1, 3 and 21 from places 0, 3 and 6. A pair beyond the end of a short text
    // counts as 0.
    auto part = [&](int at) {
      const int n = static_cast<int>(std::strlen(v));
      if (at + 1 >= n) return 0;
      return ((v[at] & 15) * 10 + (v[at + 1] & 15)) % 100;
    };
    const int a = part(0), b = part(3), c = part(6);
    g_vers_sup = (a > major || b > minor || c > patch) ? 1 : 0;
    log(kLogData, "vers_sup(%d,%d,%d)=%d.", major, minor, patch, g_vers_sup);
  }
  return g_vers_sup;
}

// Makes the next vers_sup read VersaoSW again.
void esquece_vers_sup() { g_vers_sup = -1; }

namespace {

// The sensor loop of both waits: until the reading says the document is
// where the wait wants it; a failed reading ends it after a 5-s warning.
void espera_documento(bool inserted, int motivo) {
  // There is no time limit: without a failed reading the loop lasts until the sensor agrees.
  // Nothing is returned, so the caller cannot tell a document in place from a failed sensor and
  // has to rely on its next command.
  for (;;) {
    char c = 0;
    if (le_indicador_carac("SensorAutenticacao", &c) != 0) {
      ECFIF_avisa_txt_motivo(3, "ImpressoraFalhou");
      vorn::drv::retardo(5);
      ECFIF_avisa_txt_motivo(0, nullptr);
      break;
    }
    // Only '1' counts as a document present; another character counts as absent, which ends the
    // wait for removal.
    if ((c == '1') == inserted) break;
    ECFIF_avisa_motivo(motivo);
    vorn::drv::retardo(1);
  }
  // Reached from both exits, so the request to insert or remove does not stay on show.
  ECFIF_avisa_motivo(ECFIF_AVISO_LIMPA);
}

}  // namespace

void espera_inserir_documento() { espera_documento(true, ECFIF_AVISO_INSIRA); }
void espera_retirar_documento() { espera_documento(false, ECFIF_AVISO_RETIRE); }

void registra_pagamento(int codigo, const char* valor) {
  char coo[kReplyBytes];
  // Without the receipt number no record is made. The caller is not told, and the payment already
  // accepted by the printer stands.
  if (le_inteiro("COO", coo, sizeof coo) != 0) return;
  Bloco& b = bloco();
  int n = num_pagamentos();
  // A full list drops its oldest record: the others move down one place and the new one takes the
  // last. The regions overlap, hence memmove.
  if (n >= kMaxPagamentos) {
    std::memmove(&b.pagamentos[0], &b.pagamentos[1], sizeof b.pagamentos[0] * (kMaxPagamentos - 1));
    n = kMaxPagamentos - 1;
  }
  RegistroPagamento& rec = b.pagamentos[n];
  std::memset(&rec, 0, sizeof rec);
  // Copies the raw bytes of the integer, in the machine's order, so the field must not be wider
  // than an int.
  std::memcpy(rec.forma, &codigo, sizeof rec.forma);
  copia_limitada(rec.coo, 6, coo);
  char digits[16];
  // Keeps the normalised digits, or the given text cut to the field if it cannot be converted.
  copia_limitada(rec.valor, 11, digitos_valor(valor, 11, digits) == 0 ? digits : valor);
  b.num_pagamentos = static_cast<uint8_t>(n + 1);
  marca_alterado();
}

// Ties each number passed to termina to a function without arguments. Operations that take
// arguments register their block-reading half, never the entry that stores them, and the lambdas
// supply the row that acrescimo_guardado needs.
void registra_operacoes_cupom() {
  registra_operacao(5, canc_anterior);
  registra_operacao(6, canc_cupom);
  registra_operacao(7, canc_item_guardado);
  registra_operacao(8, [] { return acrescimo_guardado(kDescontoItem); });
  registra_operacao(9, [] { return acrescimo_guardado(kDescItemPos); });
  registra_operacao(10, [] { return acrescimo_guardado(kAcrescItemPos); });
  registra_operacao(11, [] { return acrescimo_guardado(kDescontoSubtot); });
  registra_operacao(12, [] { return acrescimo_guardado(kAcrescSubtot); });
  registra_operacao(19, fim_venda);
  registra_operacao(20, pagamento_guardado);
  registra_operacao(22, inicio_venda);
  registra_operacao(24, le_relogio);
  registra_operacao(29, registra_item_guardado);
}

}  // namespace fpvrt

using namespace fpvrt;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_inicio_venda(void) { return guarded(44, inicio_venda); }

// The text is only logged; the receipt opens exactly as with ECFIF_inicio_venda.
ECFIF_API int VR_STDCALL ECFIF_inic_venda_txt(const char* texto) {
  return guarded(44, [&] {
    log(kLogEntries, "inic_venda_txt(%s)...", texto ? texto : "");
    return inicio_venda();
  });
}

FPVRT_API int VR_STDCALL FPVRT_inicia_cf(const char* documento, const char* nome,
                                         const char* endereco) {
  return guarded(44, [&] {
    // Kept as the pending consumer, so a repeated opening sends them again.
    limpa_consumidor();
    // Name and address are ignored without a document, and the clearing just before keeps a
    // consumer left from an earlier call out of this receipt.
    if (documento && *documento) {
      ECFIF_identifica_consumidor(1, documento);
      ECFIF_identifica_consumidor(2, nome ? nome : "");
      ECFIF_identifica_consumidor(3, endereco ? endereco : "");
    }
    return inicio_venda();
  });
}

FPVRT_API int VR_STDCALL FPVRT_registra_item(const char* codigo, const char* nome,
                                             const char* quantidade, const char* unidade,
                                             const char* preco, const char* aliquota) {
  return guarded(44,
                 [&] { return registra_item(codigo, nome, quantidade, unidade, preco, aliquota); });
}

// The lines wait in the block for the next item sold, so they must be set before it;
// registra_item_guardado clears them once its arguments are built.
ECFIF_API int VR_STDCALL ECFIF_descritivo(int indice, const char* texto) {
  return guarded(0, [&] {
    vorn::drv::guarda_linha_mensagem(bloco().descritivo, 4, ajustes().colunas, indice, texto);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_publicit(int indice, const char* texto) {
  return guarded(0, [&] {
    vorn::drv::guarda_linha_mensagem(bloco().publicidade, 8, ajustes().colunas, indice, texto);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_canc_it_posic(unsigned int posicao) {
  return guarded(44, [&] {
    // A position above the limit is stored as kMaximoItens + 1, which canc_item_guardado refuses
    // with 2. Casting first could turn a large unsigned number into a negative one in the block
    // and the log.
    return canc_item(posicao > static_cast<unsigned>(kMaximoItens) ? kMaximoItens + 1
                                                                   : static_cast<int>(posicao));
  });
}
FPVRT_API int VR_STDCALL FPVRT_canc_item(int posicao) {
  return guarded(44, [&] { return canc_item(posicao); });
}
ECFIF_API int VR_STDCALL ECFIF_canc_cupom(void) { return guarded(44, canc_cupom); }
ECFIF_API int VR_STDCALL ECFIF_canc_anterior(void) { return guarded(44, canc_anterior); }
ECFIF_API int VR_STDCALL ECFIF_cancela(const char*) { return 15; }

ECFIF_API int VR_STDCALL ECFIF_desconto_item(const char* valor) {
  return guarded(44, [&] { return acrescimo(kDescontoItem, 0, valor); });
}
FPVRT_API int VR_STDCALL FPVRT_desc_item(const char* valor) { return ECFIF_desconto_item(valor); }
ECFIF_API int VR_STDCALL ECFIF_desc_item_pos(int posicao, const char* valor) {
  return guarded(44, [&] { return acrescimo(kDescItemPos, posicao, valor); });
}
ECFIF_API int VR_STDCALL ECFIF_acresc_item_pos(int posicao, const char* valor) {
  return guarded(44, [&] { return acrescimo(kAcrescItemPos, posicao, valor); });
}
ECFIF_API int VR_STDCALL ECFIF_desconto_subtot(const char* valor) {
  return guarded(44, [&] { return acrescimo(kDescontoSubtot, 0, valor); });
}
FPVRT_API int VR_STDCALL FPVRT_desc_subtot(const char* valor) {
  return ECFIF_desconto_subtot(valor);
}
ECFIF_API int VR_STDCALL ECFIF_acresc_subtot(const char* valor) {
  return guarded(44, [&] { return acrescimo(kAcrescSubtot, 0, valor); });
}

ECFIF_API int VR_STDCALL ECFIF_forma_de_pagamento(int forma, const char* valor, const char* texto1,
                                                  const char* texto2) {
  return guarded(44, [&] { return pagamento(forma, valor, texto1, texto2); });
}
FPVRT_API int VR_STDCALL FPVRT_pagamento(int forma, const char* valor, const char* texto1,
                                         const char* texto2) {
  return ECFIF_forma_de_pagamento(forma, valor, texto1, texto2);
}

ECFIF_API int VR_STDCALL ECFIF_fim_venda(void) { return guarded(44, fim_venda); }

// Takes its lines from the caller and not from the block. A failure is returned but not
// remembered, since repetition 19 would close with the block's lines instead of these.
FPVRT_API int VR_STDCALL FPVRT_fecha_cupom(const char* l1, const char* l2, const char* l3,
                                           const char* l4, const char* l5, const char* l6,
                                           const char* l7, const char* l8) {
  return guarded(44, [&] {
    const char* const linhas[8] = {l1, l2, l3, l4, l5, l6, l7, l8};
    log(kLogEntries, "fecha_cupom()...");
    const int r = fecha_cupom(linhas);
    log(r == 0 ? kLogResults : kLogData, "fecha_cupom()=%d.", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_relogio(void) { return guarded(44, le_relogio); }

ECFIF_API int VR_STDCALL ECFIF_le_datalida(ECFIF_datalida* data) {
  return guarded(44, [&] {
    if (!data) return 2;
    const int r = le_relogio();
    if (r != 0) return r;
    // Fewer than eight bytes means a date or hour came short, and the structure is left untouched
    // instead of half filled. ECFIF_datalida must follow the byte order packed by le_relogio.
    if (link().copy_length < 8) return 30;
    std::memcpy(data, link().copy, sizeof *data);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_mf_dia_livre(void) { return guarded(0, mf_dia_livre); }
ECFIF_API int VR_STDCALL ECFIF_modo_multiplicacao(void) { return guarded(-1, modo_multiplicacao); }

ECFIF_API int VR_STDCALL ECFIF_maximo_de_itens(void) { return kMaximoItens; }
ECFIF_API int VR_STDCALL ECFIF_pode_canc_anterior(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_pode_desc_item(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_pode_acres_item(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_suporta_desc_item_pos(void) { return 1; }
ECFIF_API int VR_STDCALL ECFIF_suporta_id_consumidor(void) {
  return guarded(1, [] {
    log(kLogEntries, "suporta_id_consumidor()=1.");
    return 1;
  });
}
ECFIF_API int VR_STDCALL ECFIF_id_aplicacao(const char* texto) {
  return guarded(15, [&] {
    log(kLogEntries, "id_aplicacao(%s)", texto ? texto : "");
    return 15;
  });
}
ECFIF_API int VR_STDCALL ECFIF_cabecalho(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_imprime_total(const char*) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_troco(const char*) { return 0; }

}  // extern "C"
