// Corrections of a fiscal receipt: discounts and surcharges on an item or
// on the subtotal, the cancellations, and what the model allows.
#include <cstdio>
#include <cstring>

#include "block.hpp"
#include "documents.hpp"
#include "driver.hpp"
#include "frame.hpp"
#include "lines.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpbematechdll.h"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

namespace {

// Applies discounts, surcharges and cancellations to a fiscal receipt and answers what the model
// allows. The value and item operations first store their arguments in the persistent block, then
// open the session, and those that differ by family ask variante() for the vendor function. A
// failure leaves the operation's code in last_operation(); the host's repeat then finds the
// function registered under that code, which takes the arguments back from the block. Codes 5 to
// 11 must therefore match between the operations and the registration.
void save_value(const char* value) {
  const char* v = value ? value : "";
  Block& b = block();
  const std::size_t n = ::strnlen(v, 14);
  std::memcpy(b.value_text, v, n);
  b.value_text[n] = '\0';
  mark_changed();
}

// A value the printer would receive cut (more than 13 significant digits)
// or none at all answers 2 before any call.
bool bad_value(const char* value) {
  if (!value) return true;
  // Leading zeros do not count towards the limit: "00000000000150" has 14 characters but only
  // three significant digits and passes. An empty or all-zero text passes too and is formatted as
  // "0".
  const char* v = value;
  while (*v == '0') ++v;
  return std::strlen(v) > 13;
}

int ajuste_item(const char* name, int position, const char* value, const char* kind, int code) {
  last_operation() = 0;
  log(kLogTrace, "%s(%d,%s)...", name, position, or_null(value));
  // The full number is stored, not the three digits sent, so a repeat starts from the same
  // position.
  put_i32(block().item_position, position);
  save_value(value);
  // A refused value never opens the session, yet it goes through the same result line and failure
  // code as a printer error.
  int r = bad_value(value) ? 2 : garante_sessao();
  if (r == 0) {
    // The last three digits of the number, without their leading zeros.
    const unsigned last = static_cast<unsigned>(position) % 1000u;
    char item[8];
    // A position that ends in 000, such as 1000, gives an empty text.
    if (last == 0) item[0] = '\0';
    else std::snprintf(item, sizeof item, "%u", last);
    char v[16];
    valor_com_virgula(v, value);
    const int s = variante(Op::AcrescimoDescontoItem);
    // Covers both kNothing and kNotAvailable: with no vendor function for the family, the answer
    // is 15 and nothing is called.
    if (s <= 0) {
      r = 15;
    } else {
      // chama_mapeado builds the vendor function's type from its argument types, hence the casts
      // to const char*. Position 1007 with value 150 as a discount sends "7", "D", "$", "1,50".
      r = chama_mapeado(s, static_cast<const char*>(item), kind, "$", static_cast<const char*>(v));
    }
  }
  log(kLogData, "%s(%d,%s)=%d.", name, position, or_null(value), r);
  if (r != 0) last_operation() = code;
  return r;
}

int ajuste_subtotal(const char* name, const char* value, const char* kind, int code) {
  last_operation() = 0;
  log(kLogTrace, "%s(%s)...", name, or_null(value));
  save_value(value);
  int r = bad_value(value) ? 2 : garante_sessao();
  if (r == 0) {
    char v[16];
    valor_com_virgula(v, value);
    const int s = variante(Op::AcrescimoDescontoSubtotal);
    // The same call as for an item but without a position: a surcharge of 50 sends "A", "$",
    // ",50".
    r = chama_mapeado(s, kind, "$", static_cast<const char*>(v));
  }
  log(kLogData, "%s(%s)=%d.", name, or_null(value), r);
  if (r != 0) last_operation() = code;
  return r;
}

int canc_it_posic(unsigned position) {
  log(kLogTrace, "canc_it_posic(%u)...", position);
  last_operation() = 0;
  put_i32(block().item_position, static_cast<int32_t>(position));
  int r = garante_sessao();
  if (r == 0) {
    char item[8];
    // Here the number keeps its leading zeros, unlike in ajuste_item: 7 and 1007 both give "007".
    std::snprintf(item, sizeof item, "%03u", position % 1000u);
    r = chama_mapeado(slot::CancelaItemGenerico, static_cast<const char*>(item));
  }
  log(kLogData, "canc_it_posic(%u)=%d.", position, r);
  if (r != 0) last_operation() = 7;
  return r;
}

int cancela_cupom_mfd() {
  char d[21], n[31], a[80];
  // The consumer's data comes from the block, so this cancellation needs no arguments from the
  // host and can be repeated as it is.
  campos_do_consumidor(d, n, a);
  return chama_mapeado(slot::CancelaCupomMFD, static_cast<const char*>(d),
                       static_cast<const char*>(n), static_cast<const char*>(a));
}

int canc_cupom() {
  log(kLogTrace, "canc_cupom()...");
  last_operation() = 0;
  int r = garante_sessao();
  if (r == 0) {
    const int s = variante(Op::CancelaCupomAtual);
    // The MFD function takes three consumer texts and the other variants take nothing, so the slot
    // decides the argument list as well as the function.
    r = s == slot::CancelaCupomMFD ? cancela_cupom_mfd() : chama_mapeado(s);
  }
  log(kLogData, "canc_cupom()=%d.", r);
  if (r != 0) last_operation() = 6;
  return r;
}

int canc_anterior() {
  log(kLogTrace, "canc_anterior()...");
  last_operation() = 0;
  int r = garante_sessao();
  if (r == 0) {
    const int s = variante(Op::CancelaCupomAnterior);
    if (s == slot::CancelaCupomMFD) {
      r = cancela_cupom_mfd();
    } else if (s == slot::CancelaCupomCV0909) {
      VendorText coo(slot::NumeroCupomCV0909);
      // The CV0909 cancellation wants the receipt's number, so the printer's counter is read
      // first; if that fails, nothing is cancelled.
      r = chama_mapeado(slot::NumeroCupomCV0909, coo.out());
      log(kLogVendor, "Bematech_FI_NumeroCupomCV0909(%s)=%d(*).", coo.text(9), r);
      if (r == 0) r = chama_mapeado(s, static_cast<const char*>(coo.text(9)));
    } else {
      r = chama_mapeado(s);
    }
  }
  log(kLogData, "canc_anterior()=%d.", r);
  if (r != 0) last_operation() = 5;
  return r;
}

int desc_item_pos_again() {
  // The value is copied out because ajuste_item saves it again: passing the block's own field
  // would make save_value copy a buffer onto itself. The last byte is set to zero in case the
  // stored field has no end.
  char v[15];
  std::memcpy(v, block().value_text, sizeof v);
  v[14] = '\0';
  return ajuste_item("desc_item_pos", get_i32(block().item_position), v, "D", 8);
}
int acresc_item_pos_again() {
  char v[15];
  std::memcpy(v, block().value_text, sizeof v);
  v[14] = '\0';
  return ajuste_item("acresc_item_pos", get_i32(block().item_position), v, "A", 9);
}
int desconto_subtot_again() {
  char v[15];
  std::memcpy(v, block().value_text, sizeof v);
  v[14] = '\0';
  return ajuste_subtotal("desconto_subtot", v, "D", 10);
}
int acresc_subtot_again() {
  char v[15];
  std::memcpy(v, block().value_text, sizeof v);
  v[14] = '\0';
  return ajuste_subtotal("acresc_subtot", v, "A", 11);
}
int canc_it_posic_again() {
  // The position was stored as a signed 32-bit number; the cast back restores the unsigned value
  // first given.
  return canc_it_posic(static_cast<unsigned>(get_i32(block().item_position)));
}

// Runs at load, before the host can ask for a repeat. Each number must equal the code its
// operation leaves on failure, for example 8 for the "D" call of ajuste_item and 9 for the "A"
// call.
const bool g_registered =
    (registra_repeticao(5, canc_anterior), registra_repeticao(6, canc_cupom),
     registra_repeticao(7, canc_it_posic_again), registra_repeticao(8, desc_item_pos_again),
     registra_repeticao(9, acresc_item_pos_again), registra_repeticao(10, desconto_subtot_again),
     registra_repeticao(11, acresc_subtot_again), true);

// The capability answers: plain_answer for the plain group and without a
// session, its opposite otherwise.
int by_group(const char* name, bool plain_answer) {
  log(kLogTrace, "%s()...", name);
  // When the session cannot be opened, the family is not looked at and the driver answers as for
  // the plain group.
  const bool plain = garante_sessao() != 0 || plain_group();
  const int r = plain == plain_answer ? 1 : 0;
  log(kLogData, "%s()=%d.", name, r);
  return r;
}

int pode_canc_anterior() {
  log(kLogTrace, "pode_canc_anterior()...");
  int r = 1;
  void* fn = nullptr;
  // Binding is tried apart from the call to tell two failures apart: without a session or without
  // the function the answer stays 1, while a call that fails is answered 0 below.
  if (garante_sessao() == 0 && pega_funcao_bematech(&fn, slot::FlagsFiscais) == 0) {
    int32_t flags = 0;
    const int m = chama_mapeado(slot::FlagsFiscais, &flags);
    log(kLogCalls, "Bematech_FI_FlagsFiscais(0x%04X)=%d.", static_cast<unsigned>(flags) & 0xFFFF,
        m);
    if (m != 0) {
      log(kLogData, "pode_canc_anterior()=%d, tratado como OK.", m);
      return 0;
    }
    // Bit 0x20 of the fiscal flags decides: flags 0x0020 answer 0 and flags 0x0000 answer 1.
    r = (flags & 0x20) ? 0 : 1;
  }
  log(kLogData, "pode_canc_anterior()=%d.", r);
  return r;
}

}  // namespace

// The value as the printer takes it: 150 gives 1,50 and 50 gives ,50.
void valor_com_virgula(char* out, const char* digits) {
  // Zeros are dropped twice: here, so that they do not use up the formatter's width, and again
  // after it, so that a value below one starts at the comma. The formatter is given the address of
  // at, so field is what keeps the start of the text.
  const char* v = digits;
  while (*v == '0') ++v;
  char field[16];
  char* at = field;
  vorn::drv::formata_valor_com_virgula(&at, *v ? v : "0", 14, 3);
  const char* f = field;
  while (*f == '0') ++f;
  std::strcpy(out, f);
}

// The consumer texts as the opening formats them, an empty one empty.
void campos_do_consumidor(char* d, char* n, char* a) {
  const Block& b = block();
  // Working copies, so that each text can be ended at its last byte without changing the
  // persistent block. An empty one is passed on as null.
  char doc[21], name[31], address[80];
  std::memcpy(doc, b.consumer_document, sizeof doc);
  std::memcpy(name, b.consumer_name, sizeof name);
  std::memcpy(address, b.consumer_address, sizeof address);
  doc[20] = name[30] = address[79] = '\0';
  vorn::drv::formata_dados_consumidor(d, n, a, doc[0] ? doc : nullptr, name[0] ? name : nullptr,
                                      address[0] ? address : nullptr);
}

}  // namespace fpbd

using namespace fpbd;

FPBEMATECHDLL_API int VR_STDCALL ECFIF_desconto_item(const char* valor) {
  return vorn::plat::guarded(2, [&] {
    log(kLogTrace, "desconto_item(%s)...", or_null(valor));
    last_operation() = 0;
    int r;
    // Checked before the last item is looked up, so a bad value causes no printer call.
    // ajuste_item is not reached on this path, so the value and code 8 are recorded here.
    if (bad_value(valor)) {
      save_value(valor);
      r = 2;
      last_operation() = 8;
    } else {
      int32_t item = 0;
      r = ultimo_item_vendido(&item);
      if (r == 0) {
        log(kLogData, "RegItLib:%d.", item);
        // ajuste_item stores the item number found, so a repeat corrects that same item and does
        // not look up the last one again.
        r = ajuste_item("desc_item_pos", item, valor, "D", 8);
      }
    }
    log(kLogData, "desconto_item(%s)=%d.", or_null(valor), r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_desc_item_pos(int posicao, const char* valor) {
  return vorn::plat::guarded(2,
                             [&] { return ajuste_item("desc_item_pos", posicao, valor, "D", 8); });
}

ECFIF_API int VR_STDCALL ECFIF_acresc_item_pos(int posicao, const char* valor) {
  return vorn::plat::guarded(
      2, [&] { return ajuste_item("acresc_item_pos", posicao, valor, "A", 9); });
}

ECFIF_API int VR_STDCALL ECFIF_desconto_subtot(const char* valor) {
  return vorn::plat::guarded(2, [&] { return ajuste_subtotal("desconto_subtot", valor, "D", 10); });
}

ECFIF_API int VR_STDCALL ECFIF_acresc_subtot(const char* valor) {
  return vorn::plat::guarded(2, [&] { return ajuste_subtotal("acresc_subtot", valor, "A", 11); });
}

ECFIF_API int VR_STDCALL ECFIF_canc_it_posic(unsigned int posicao) {
  return vorn::plat::guarded(2, [&] { return canc_it_posic(posicao); });
}

ECFIF_API int VR_STDCALL ECFIF_canc_cupom(void) {
  return vorn::plat::guarded(2, [] { return canc_cupom(); });
}

ECFIF_API int VR_STDCALL ECFIF_canc_anterior(void) {
  return vorn::plat::guarded(2, [] { return canc_anterior(); });
}

ECFIF_API int VR_STDCALL ECFIF_cancela(const char* texto) {
  log(kLogTrace, "cancela(%s)", or_null(texto));
  // Refused for every text, with the same 15 that ajuste_item gives when the family has no
  // function; neither the session nor last_operation() is touched.
  return 15;
}

ECFIF_API int VR_STDCALL ECFIF_pode_canc_anterior(void) {
  return vorn::plat::guarded(0, [] { return pode_canc_anterior(); });
}

ECFIF_API int VR_STDCALL ECFIF_pode_desc_item(void) {
  // With true, the plain group gets 1 and the other groups 0.
  return vorn::plat::guarded(0, [] { return by_group("pode_desc_item", true); });
}

ECFIF_API int VR_STDCALL ECFIF_pode_acres_item(void) {
  return vorn::plat::guarded(0, [] { return by_group("pode_acres_item", true); });
}

ECFIF_API int VR_STDCALL ECFIF_suporta_desc_item_pos(void) {
  // With false the answers turn round: 0 for the plain group, 1 for the others.
  return vorn::plat::guarded(0, [] { return by_group("suporta_desc_item_pos", false); });
}
