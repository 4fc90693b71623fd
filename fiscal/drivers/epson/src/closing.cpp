// Discounts, surcharges and cancellations of the open document, the fiscal
// receipt's closing (0x0A22, 0x0A23, 0x0A06) with its tolerated refusals,
// and the non-fiscal closing (0x0E06) it may reach.
#include <cstdio>

#include "block.hpp"
#include "docstate.hpp"
#include "driver.hpp"
#include "receipt.hpp"

namespace fpep {

namespace {

// The two closings can call each other: fim_venda reaches ECFIF_fim_cnf through tolera_falha_1,
// and cnf_fechamento reaches fim_venda when the status shows a fiscal receipt. While this counter
// is above zero, tolera_falha_1 returns 1 instead of going back, which ends the recursion.
int g_nonfiscal_depth = 0;  // closings entered from the non-fiscal closing

// The non-fiscal family while a non-fiscal document is open, else (a failed
// status read included) the fiscal receipt's.
bool nonfiscal_open() {
  if (consulta_status() != 0) return false;
  // fiscal_nibble looks at the last reply and asks the printer nothing, so the status query above
  // must come first. A reply too short gives -1, which matches no case and selects the fiscal
  // family.
  const int nibble = fiscal_nibble();
  return nibble == 2 || nibble == 3 || nibble == 4 || nibble == 8;
}

// The kind tells the operations apart: the entry points below pass 2 and 6 for subtotal discounts
// (percentage, amount), 3 and 7 for the matching surcharges and 5 for an item surcharge. When the
// message cannot be built the result is 2 and the command is not executed.
int desconto_acrescimo(int kind, const char* amount) {
  const int command = nonfiscal_open() ? 0x0E16 : 0x0A04;
  if (inicia_comando(command, kind) != 0 || adiciona_campo_numero(amount, 11) != 0) return 2;
  return FPEPSON_exec(command);
}

int cancelamentos(int kind, int number) {
  const int command = nonfiscal_open() ? 0x0E18 : 0x0A18;
  if (inicia_comando(command, kind & 0xFF) != 0 || adiciona_campo_3dig(number) != 0) return 2;
  return FPEPSON_exec(command);
}

// A refusal (1) after which the receipt is known to be closed.
int tolera_falha_1(int r) {
  // Code 1 alone is examined; success and other failures pass through unchanged.
  if (r != 1) return r;
  // Copied before le_estado_interno sends its own query, so the tests and logs below keep the
  // failure that belongs to the closing.
  const uint32_t last = cells().ultima_falha;
  log(kLogData, "fecha_cupom():ultima falha=x%X.", last);
  if (last == 0x0102) {
    uint8_t state = 0;
    const int e = le_estado_interno(&state);
    if (e != 0) return 1;
    log(kLogData, "tolera_falha_1():Estad=%d.", state);
    // le_estado_interno gives 4 for nibble 8, and 5 for nibbles 2 and 3 or for 4 with bit 7 set.
    // These belong to the non-fiscal family of nonfiscal_open, so the document needs the other
    // closing.
    if (state == 4 || state == 5) {
      log(kLogData, "fim_cnf():Estad=%d", state);
      // Reached from the non-fiscal closing: do not go back into it.
      if (g_nonfiscal_depth > 0) return 1;
      return ECFIF_fim_cnf();
    }
    log(kLogData, "fecha_cupom()=x%X, tratado como OK.", last);
    return 0;
  }
  if (last == 0x0A26 || last == 0x0A27) {
    log(kLogData, "fecha_cupom()=x%X, tratado como OK.", last);
    return 0;
  }
  return 1;
}

int fecha_cupom(const LinhaTextoEcf* lines, int extension) {
  // Blocks until the printer answers with its cover closed, paper present and the station free, so
  // the closing is not started while one of these conditions stands.
  aguarda_falha_resolvida();
  char work[64];
  if (inicia_comando(0x0A22, 0) != 0) return 2;
  for (int k = 0; k < 8; ++k) {
    // The zeroed copy is one byte longer than the line's array, so the text stays terminated even
    // when the line fills it. An unset line is still added, as an empty text, which keeps the
    // message at eight text fields.
    char text[sizeof lines[k].text + 1] = {};
    if (lines[k].set) std::memcpy(text, lines[k].text, field_length(lines[k].text, 51));
    if (adiciona_campo_texto(work, text, 50, 1) != 0) return 2;
  }
  // A tolerated refusal counts as success here, so the closing goes on to 0x0A06.
  int r = tolera_falha_1(FPEPSON_exec(0x0A22));
  if (r != 0) return r;
  if (const char* id = id_aplicacao()) {
    const int e = imprime_id_aplicacao(id);
    // A failure to print the identification is logged and dropped, because the receipt must still
    // be closed by the command below.
    if (e != 0) log(kLogData, "id_aplicacao()=%d, tratado como OK.", e);
  }
  return tolera_falha_1(FPEPSON_exec_argum(0x0A06, extension));
}

int fim_venda() {
  // Cleared first, so a repeat left by an earlier failure does not survive a successful closing.
  set_repeat(0);
  log(kLogData, "fim_venda()...");
  Block& b = block();
  int r = fecha_cupom(b.publicidade, 1);
  log(kLogData, "fim_venda()=%d.", r);
  // The lines are erased after a successful closing. After a failure they stay in the block,
  // because the repeat runs this method again and sends them from there.
  if (r == 0) {
    std::memset(b.publicidade, 0, sizeof b.publicidade);
    mark_changed();
  } else {
    uint8_t state = 0;
    // States 1 and 2 come from nibble 0, which cnf_fechamento also accepts as already closed, so
    // the error code is dropped.
    if (le_estado_interno(&state) == 0 && (state == 1 || state == 2)) {
      log(kLogData, "fim_venda()=%d, tratado como OK.", r);
      r = 0;
    }
  }
  if (r != 0) set_repeat(5);
  return r;
}

// Waits a round of 3 s with the warning shown.
void warn(int motivo, const char* text, bool* shown) {
  ECFIF_avisa_txt_motivo(motivo, text);
  *shown = true;
  vorn::drv::retardo(3);
}

}  // namespace

bool closing_from_nonfiscal() { return g_nonfiscal_depth > 0; }

int aguarda_falha_resolvida() {
  bool shown = false;
  // There is no retry limit: the loop ends when a status reply shows none of the conditions. The
  // failed or short reply is tested first because the later tests read bytes 0 and 1. A query that
  // returns 0 with a short reply is shown as failure 36.
  for (;;) {
    const int r = consulta_status();
    const Cells& c = cells();
    if (r != 0 || !c.buffer || c.used < 2) {
      char text[32];
      std::snprintf(text, sizeof text, "ECF: FALHA %d.", r != 0 ? r : 36);
      warn(ECFIF_AVISO_TEXTO, text, &shown);
    } else if (c.buffer[0] & 0x20) {
      warn(ECFIF_AVISO_TEXTO, "TAMPA ABERTA", &shown);
    } else if (teste_papel()) {
      warn(ECFIF_AVISO_TEXTO, "PAPEL NO FIM", &shown);
    } else if (c.buffer[1] & 0x60) {
      // The station is not free: the operator is asked to remove the paper.
      warn(ECFIF_AVISO_RETIRE, nullptr, &shown);
    } else {
      // The warning is cleared if one was shown, and the result is then that of the clearing call;
      // otherwise it is 0.
      return shown ? ECFIF_avisa_txt_motivo(ECFIF_AVISO_LIMPA, nullptr) : 0;
    }
  }
}

int cnf_fechamento(int extension) {
  if (const char* id = id_aplicacao()) {
    const int e = imprime_id_aplicacao(id);
    if (e != 0) log(kLogData, "id_aplicacao()=%d, tratado como OK.", e);
  }
  int r = FPEPSON_exec_argum(0x0E06, extension & 0xFF);
  // The refusal code itself is not judged. A new status decides: nibble 0 counts as closed and
  // falls through to the success path, 1 hands over to the fiscal closing, and other values, -1
  // included, return 1.
  if (r != 0) {
    const int s = consulta_status();
    if (s != 0) return s;
    const int nibble = fiscal_nibble();
    if (nibble == 0) {
      log(kLogData, "cnf_fechamento()=%d, tratado como OK.", 0);
    } else if (nibble == 1) {
      // The counter must cover the whole call, since tolera_falha_1 tests it from inside
      // fim_venda.
      ++g_nonfiscal_depth;
      r = fim_venda();
      --g_nonfiscal_depth;
      return r;
    } else {
      log(kLogData, "cnf_fechamento()=%d.", 0);
      return 1;
    }
  }
  mark_changed();
  return 0;
}

}  // namespace fpep

using namespace fpep;

extern "C" {

FPEPSON_API int VR_STDCALL FPEPSON_cf_desconto_acrescimo(int tipo, const char* valor) {
  return guarded(kNoBuffers, [&] { return desconto_acrescimo(tipo, valor); });
}

ECFIF_API int VR_STDCALL ECFIF_acresc_subtot(const char* valor) {
  const int r = FPEPSON_cf_desconto_acrescimo(7, valor);
  log(kLogTrace, "acresc_subtot(%s)=%d.", vorn::drv::or_null(valor), r);
  return r;
}

FPEPSON_API int VR_STDCALL FPEPSON_acres_subtot_perc(const char* percentual) {
  const int r = FPEPSON_cf_desconto_acrescimo(3, percentual);
  log(kLogTrace, "acres_subtot_perc(%s)=%d.", vorn::drv::or_null(percentual), r);
  return r;
}

FPEPSON_API int VR_STDCALL FPEPSON_desc_subtot(const char* valor) {
  const int r = FPEPSON_cf_desconto_acrescimo(6, valor);
  log(kLogTrace, "desc_subtot(%s)=%d.", vorn::drv::or_null(valor), r);
  return r;
}

ECFIF_API int VR_STDCALL ECFIF_desconto_subtot(const char* valor) {
  return FPEPSON_desc_subtot(valor);
}

FPEPSON_API int VR_STDCALL FPEPSON_desc_subtot_perc(const char* percentual) {
  const int r = FPEPSON_cf_desconto_acrescimo(2, percentual);
  log(kLogTrace, "desc_subtot_perc(%s)=%d.", vorn::drv::or_null(percentual), r);
  return r;
}

ECFIF_API int VR_STDCALL ECFIF_acresc_item_pos(int posicao, const char* valor) {
  return guarded(kNoBuffers, [&] {
    log(kLogData, "acresc_item_pos(%d,%s)", posicao, vorn::drv::or_null(valor));
    int counter = 0;
    // The count is read afresh for the comparison. With a count of 7, position 7 goes on to the
    // surcharge, while position 6 returns 15 and no surcharge command is sent.
    const int r = le_contador_itens(&counter);
    if (r != 0) return r;
    log(kLogExec, "RegItLib:%d.", counter);
    // Only the last registered item takes a surcharge.
    return posicao == counter ? desconto_acrescimo(5, valor) : 15;
  });
}

ECFIF_API int VR_STDCALL ECFIF_desc_item_pos(int posicao, const char* valor) {
  log(kLogTrace, "desc_item_pos(%d,%s)", posicao, vorn::drv::or_null(valor));
  // Answers 15 without contacting the printer.
  return 15;
}

ECFIF_API int VR_STDCALL ECFIF_cancela(const char* texto) {
  log(kLogTrace, "cancela(%s)", vorn::drv::or_null(texto));
  return 15;
}

FPEPSON_API int VR_STDCALL FPEPSON_cf_cancelamentos(int tipo, int numero) {
  return guarded(kNoBuffers, [&] { return cancelamentos(tipo, numero); });
}

ECFIF_API int VR_STDCALL ECFIF_canc_cupom(void) {
  log(kLogTrace, "canc_cupom()");
  return FPEPSON_cf_cancelamentos(8, 0);
}

ECFIF_API int VR_STDCALL ECFIF_canc_anterior(void) {
  log(kLogTrace, "canc_anterior()");
  // Sends the same request as ECFIF_canc_cupom, kind 8 with number 0; only the trace differs.
  return FPEPSON_cf_cancelamentos(8, 0);
}

FPEPSON_API int VR_STDCALL FPEPSON_canc_item(unsigned int numero) {
  log(kLogData, "canc_item()...");
  // The item number travels in a three-digit field, so it is reduced to its last three digits: 12
  // stays 12, and 1005 is sent as 5.
  const int r = FPEPSON_cf_cancelamentos(4, static_cast<int>(numero % 1000));
  log(kLogTrace, "canc_item(%u)=%d.", numero, r);
  return r;
}

ECFIF_API int VR_STDCALL ECFIF_canc_it_posic(unsigned int posicao) {
  log(kLogTrace, "canc_it_posic(%u)", posicao);
  return FPEPSON_canc_item(posicao);
}

ECFIF_API int VR_STDCALL ECFIF_fim_venda(void) {
  return guarded(kNoBuffers, [] { return fim_venda(); });
}

FPEPSON_API int VR_STDCALL FPEPSON_cnf_fechamento(int extensao) {
  return guarded(kNoBuffers, [&] { return cnf_fechamento(extensao); });
}

ECFIF_API int VR_STDCALL ECFIF_fim_cnf(void) {
  return guarded(kNoBuffers, [] {
    set_repeat(0);
    log(kLogData, "fim_cnf()...");
    const int r = cnf_fechamento(1);
    log(kLogData, "fim_cnf()=%d.", r);
    // Set after cnf_fechamento has returned, because a nested fim_venda may have left 5 there. The
    // later value wins, and the repeat starts again from the non-fiscal closing.
    if (r != 0) set_repeat(4);
    return r;
  });
}

}  // extern "C"

namespace {
// The repeat of a failed closing runs it again.
const bool g_registered = (fpep::register_repeatable(4, ECFIF_fim_cnf),
                           fpep::register_repeatable(5, ECFIF_fim_venda), true);
}  // namespace
