// The payments of a receipt and its closing with the publicity message; the
// closing message and the document clean-up the other closings share.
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

// Applies outside the CV0909 group, and within it when the form table cannot be read: form 1 is
// then not linkable, form 2 and up are.
constexpr int kFirstLinkable = 2;

// Lets bad_amount count significant digits only: "00000000000001234" has 17 characters but passes
// as 4. A text of zeros alone becomes empty, passes too, and is judged later as a zero payment.
// The text must not be null.
const char* skip_zeros(const char* text) {
  while (*text == '0') ++text;
  return text;
}

// An amount the printer would receive cut, or none at all.
bool bad_amount(const char* amount) { return !amount || std::strlen(skip_zeros(amount)) > 13; }

// A text into a field of width characters, folded and blank-padded.
void padded(char* out, const char* text, int width) {
  // The destination needs width + 1 bytes. A null text gives a field of blanks, and a width of 0
  // writes the NUL alone.
  int k = 0;
  for (const char* p = text ? text : ""; *p && k < width; ++p)
    out[k++] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(*p)));
  for (; k < width; ++k) out[k] = ' ';
  out[width] = '\0';
}

// The name is that of the latest payment, while the sum grows with each one. strncpy fills the
// rest of the 16 bytes with NULs, so nothing of a longer earlier name remains.
void accumulate(const char* name, uint64_t amount) {
  Block& b = block();
  std::strncpy(b.payment_name, name, 16);
  b.payment_name[16] = '\0';
  put_u64(b.payment_sum, get_u64(b.payment_sum) + amount);
}

// Sends one payment by group: 0 or the mapped result.
int send_payment(int index, const char* amount, const char* text1, const char* text2) {
  // Keeps the index within the two digits of idx; a negative one goes out as "00".
  if (index > 49) return 2;
  if (const int r = garante_sessao()) return r;
  char idx[4], value[16], description[84];
  std::snprintf(idx, sizeof idx, "%02d", index < 0 ? 0 : index);
  valor_com_virgula(value, amount);
  // Both texts share one 80-character description: text1 takes the first printer line and text2
  // what remains. With 48 columns that is 48 + 32. The clamp keeps both widths from going
  // negative, and the second call overwrites the NUL left by the first.
  const int columns = st().columns < 0 ? 0 : (st().columns > 80 ? 80 : st().columns);
  padded(description, text1, columns);
  padded(description + columns, text2, 80 - columns);
  // Without this trim the padding would make the description non-empty even when both texts are
  // absent, and the plain group would never take its call without a description.
  for (std::size_t n = std::strlen(description); n > 0 && description[n - 1] == ' '; --n)
    description[n - 1] = '\0';
  const char* i = idx;
  const char* v = value;
  const char* d = description;
  int r = 0;
  switch (group()) {
    case Group::kPlain:
      if (*d) {
        log(kLogTrace, "Bematech_FI_EfetuaFormaPagamentoIndiceDescricaoForma(%s;%s;%s)...", i, v,
            d);
        r = chama_mapeado(slot::EfetuaFormaPagamentoIndiceDescricaoForma, i, v, d);
      } else {
        log(kLogTrace, "Bematech_FI_EfetuaFormaPagamentoIndice(%s;%s)...", i, v);
        r = chama_mapeado(slot::EfetuaFormaPagamentoIndice, i, v);
      }
      return r;
    case Group::kCv0909:
      log(kLogTrace, "Bematech_FI_EfetuaFormaPagamentoIndiceCV0909(%s;%s;%s;%s;%s)...", i, v, "01",
          d, "07");
      r = chama_mapeado(slot::EfetuaFormaPagamentoIndiceCV0909, i, v, "01", d, "07");
      break;
    case Group::kMfd:
      log(kLogTrace, "Bematech_FI_EfetuaFormaPagamentoIndiceMFD(%s;%s;%s;%s)...", i, v, "01", d);
      r = chama_mapeado(slot::EfetuaFormaPagamentoIndiceMFD, i, v, "01", d);
      break;
  }
  // Extended state 22 turns a failed result into success, so the caller goes on to book the
  // payment. The plain group returns before this point.
  if (r != 0 && estado_estendido(22)) {
    log(kLogData, "forma_de_pagamento()=%d, tratado como OK.", r);
    r = 0;
  }
  return r;
}

// Whether a payment may carry a linked receipt.
bool linkable(int index) {
  if (group() != Group::kCv0909) return index >= kFirstLinkable;
  VendorText table(slot::TabelaFormasPagamento);
  if (le_texto(slot::TabelaFormasPagamento, table) != 0) return index >= kFirstLinkable;
  const int k = index - 1;
  // The index counts from 1 and the table holds forms 1 to 20; a form outside it is not linkable.
  if (k < 0 || k >= 20) return false;
  const char* p = table.text();
  // Names and flags alternate, so the flag of entry k follows 2k + 1 commas. For index 3, k is 2
  // and five commas are passed: name, flag, name, flag, name. A list that ends sooner counts the
  // form as linkable.
  for (int commas = 0; commas < 2 * k + 1; ++commas) {
    p = std::strchr(p, ',');
    if (!p) return true;
    ++p;
  }
  char flag[2] = {*p, '\0'};
  log(kLogTrace, "pagto.c,%d:[%s].", 357, flag);
  return flag[0] == '1';
}

int forma_de_pagamento(int index, const char* amount, const char* text1, const char* text2) {
  const unsigned u = static_cast<unsigned>(index);
  log(kLogTrace, "forma_de_pagamento(%u,%s,%s,%s)...", u, or_null(amount), or_null(text1),
      or_null(text2));
  // Cleared first and set to 19 on failure, the number under which forma_de_pagamento_again is
  // registered below.
  last_operation() = 0;
  guarda_args_forma_pagamento(index, amount, text1, text2);
  char name[17] = {};
  // Forms count from 1 here and from 0 in the reader, hence the minus one. The reader also refuses
  // an index outside the group's range, and a bad amount gives 2 before the printer is asked.
  int r = bad_amount(amount) ? 2 : le_forma_de_pagamento(index - 1, name);
  if (r == 0) {
    char saved[15];
    valor_guardado(saved);
    const uint64_t paid = numero(amount);
    const bool nothing_due = numero(saved) == 0;
    if (paid == 0 && nothing_due) {
      // A zero payment with nothing to pay changes nothing.
      log(kLogData, "forma_de_pagamento()=%d, tratado como OK.", 2);
      return 0;
    }
    // A zero payment is refused while the stored value is still above zero.
    if (paid == 0) {
      log(kLogData, "forma_de_pagamento()=%d.", 2);
      last_operation() = 19;
      return 2;
    }
    const Block& b = block();
    // No payment command is sent for these documents; the amount is only added to the block. With
    // a stored value of zero the payment is refused with 1.
    if (b.document_kind == kKindNonFiscal && cnf_de_comando_unico(get_i32(b.cnf_index))) {
      // Booked with its single command at the closing.
      if (nothing_due) {
        log(kLogData, "forma_de_pagamento()=%d.", 1);
        last_operation() = 19;
        return 1;
      }
      accumulate(name, paid);
      log(kLogData, "forma_de_pagamento(), tratado como OK.");
      return 0;
    }
    // The column count decides where text1 ends and text2 begins, so a text cannot be laid out
    // without it.
    if ((text1 || text2) && st().columns < 1) r = 2;
    if (r == 0) r = send_payment(index, amount, text1, text2);
    // Booked only after send_payment succeeds, so a refused payment changes neither the table nor
    // the sum and can be repeated without counting twice.
    if (r == 0) {
      if (linkable(index)) registra_pagamento_na_tabela(index, name, amount);
      accumulate(name, paid);
    }
  }
  if (r != 0) last_operation() = 19;
  log(kLogData, "forma_de_pagamento(%u,%s,%s,%s)=%d.", u, or_null(amount), or_null(text1),
      or_null(text2), r);
  return r;
}

// Repeats the last payment from the block. The arguments are copied out first because the repeated
// call changes the block while it still uses them, and the last byte of each copy is forced to
// NUL.
int forma_de_pagamento_again() {
  const Block& b = block();
  char amount[15], text1[49], text2[49];
  std::memcpy(amount, b.pay_amount, sizeof amount);
  std::memcpy(text1, b.pay_text1, sizeof text1);
  std::memcpy(text2, b.pay_text2, sizeof text2);
  amount[14] = text1[48] = text2[48] = '\0';
  return forma_de_pagamento(get_i32(b.pay_form_index), amount, text1, text2);
}

}  // namespace

void mensagem_de_fechamento(char* out) {
  out[0] = '\0';
  std::size_t n = 0;
  for (const auto& line : block().publicity) {
    // The first byte of an entry marks it as used; the text follows in the next 49 bytes.
    if (line[0] == 0) continue;
    char text[50];
    std::memcpy(text, line + 1, 49);
    text[49] = '\0';
    char one[51 + 2];
    const int k = linha_da_mensagem(one, text);
    // A line that would not fit together with its NUL is left out whole, never cut; a shorter one
    // after it may still go in.
    if (k > 0 && n + static_cast<std::size_t>(k) < kMessageMax) {
      std::memcpy(out + n, one, static_cast<std::size_t>(k) + 1);
      n += static_cast<std::size_t>(k);
    }
  }
}

// Run only once a closing has succeeded. The payment name and sum are left as they are.
void limpa_documento() {
  Block& b = block();
  vorn::drv::limpa_linhas_mensagem(b.publicity, 8);
  std::memset(b.value_text, 0, sizeof b.value_text);
  b.document_kind = kKindNone;
  mark_changed();
}

void valor_guardado(char* out) {
  std::memcpy(out, block().value_text, 14);
  out[14] = '\0';
}

// last_extended counts only while extended_now is set, so a code left from another call is not
// taken for the current one.
bool estado_estendido(int code) {
  return !plain_group() && st().extended_now && st().last_extended == code;
}

// An unreadable state answers false, so a failed closing is not taken for a finished one on a
// guess.
bool documento_ja_fechado() {
  uint8_t state = 0;
  if (le_estado_do_ecf(&state) != 0) return false;
  return state == 1 || state == 2 || state == 51 || state == 52;
}

int fim_venda() {
  uint8_t state = 0;
  // In state 4 the closing is handed to fim_cnf. If the state cannot be read, the sale closing
  // goes ahead.
  if (le_estado_do_ecf(&state) == 0 && state == 4) return fim_cnf();
  log(kLogTrace, "fim_venda()...");
  last_operation() = 0;
  char message[kMessageMax];
  mensagem_de_fechamento(message);
  const char* m = message;
  int r = garante_sessao();
  if (r == 0) {
    r = group() == Group::kCv0909
            ? chama_mapeado(slot::TerminaFechamentoCupomCV0909, m, int32_t{0}, int32_t{1})
            : chama_mapeado(slot::TerminaFechamentoCupom, m);
    // A failed closing still counts as done on extended state 66, or when the kind of error allows
    // it and the printer reports the document closed. The state is asked for only after the other
    // tests.
    if (r != 0 && (estado_estendido(66) || (resposta_do_documento(r) && documento_ja_fechado()))) {
      log(kLogData, "fim_venda()=%d, tratado como OK.", r);
      r = 0;
    }
  }
  // On failure the publicity lines and the stored value stay, so that operation 18 can build the
  // same closing again.
  if (r == 0) limpa_documento();
  else last_operation() = 18;
  log(kLogData, "fim_venda()=%d.", r);
  return r;
}

// The comma expression registers the repeats while the program's statics are initialised; the
// numbers must match those put in last_operation() above.
const bool g_registered =
    (registra_repeticao(18, fim_venda), registra_repeticao(19, forma_de_pagamento_again), true);

}  // namespace fpbd

using namespace fpbd;

ECFIF_API int VR_STDCALL ECFIF_forma_de_pagamento(int forma, const char* valor, const char* texto1,
                                                  const char* texto2) {
  return vorn::plat::guarded(2, [&] { return forma_de_pagamento(forma, valor, texto1, texto2); });
}

ECFIF_API int VR_STDCALL ECFIF_fim_venda(void) {
  return vorn::plat::guarded(2, [] { return fim_venda(); });
}
