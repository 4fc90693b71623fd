// Payments of a fiscal receipt (0x0A05) or a non-fiscal document (0x0E1A),
// the list of payments that may take a linked voucher, the day's opening
// (0x0805), the drawer (0x0707) and the entries that need no printer work.
#include <cstdio>

#include "block.hpp"
#include "docstate.hpp"
#include "driver.hpp"
#include "receipt.hpp"

namespace fpep {

namespace {

// Records a payment of a form that takes linked vouchers, with the COO of
// its receipt; nothing happens when any step fails.
void registra_vinculado(int form, const char* amount) {
  if (!amount || !*amount) return;
  if (inicia_comando(0x050D, 0) != 0 || adiciona_campo_2dig(form) != 0) return;
  if (FPEPSON_exec(0x050D) != 0) return;
  const Cells& c = cells();
  if (!c.buffer || c.used < 6 + 16 || c.buffer[6 + 15] != 'S') return;
  unsigned char counters[74];
  if (le_bloco_contadores(counters) != 0) return;
  Block& b = block();
  // The count comes from a restored block: never past the 30 entries.
  int count = vinculados();
  while (count >= 30) {
    std::memmove(&b.lista_vinculados[0], &b.lista_vinculados[1],
                 sizeof(VinculadoPendente) * static_cast<std::size_t>(count - 1));
    --count;
  }
  VinculadoPendente& e = b.lista_vinculados[count];
  std::memset(&e, 0, sizeof e);
  const uint32_t f = static_cast<uint32_t>(form);
  std::memcpy(e.form, &f, sizeof f);
  std::memcpy(e.amount, amount, strnlen(amount, 13));
  std::memcpy(e.coo, counters, 6);
  b.vinculados = static_cast<uint8_t>(count + 1);
  mark_changed();
}

int pagamento(int form, const char* amount, const char* line1, const char* line2) {
  if (form < 1 || form > 20 || !amount) return 2;
  int r = consulta_status();
  if (r != 0) return r;
  const Cells& c = cells();
  if (!c.buffer || c.used < 4) return 36;
  int command = 0;
  switch (c.buffer[3] & 0x0F) {
    case 1:
      command = 0x0A05;
      break;
    case 8:
      if ((r = FPEPSON_exec_argum(0x0578, 0)) != 0) return r;
      if (cells().used > 6 && cells().buffer[6] == 'S') return 0;
      command = 0x0E1A;
      break;
    default:
      return 1;
  }
  char work[64];
  if (inicia_comando(command, 0) != 0 || adiciona_campo_2dig(form) != 0 ||
      adiciona_campo_numero(amount, 13) != 0 || adiciona_campo_texto(work, line1, 40, 1) != 0 ||
      adiciona_campo_texto(work, line2, 40, 1) != 0)
    return 2;
  r = FPEPSON_exec(command);
  log(kLogData, "pagamento(%u,%s,%s,%s)=%d.", static_cast<unsigned>(form), amount,
      line1 ? line1 : "", line2 ? line2 : "", r);
  // This reply's own code: a 0x0A0A left by an earlier command does not count.
  const Cells& a = cells();
  const int code = a.buffer && a.used >= 6 ? a.buffer[4] << 8 | a.buffer[5] : 0;
  if (r == 0 && code != 0x0A0A) registra_vinculado(form, amount);
  return r;
}

}  // namespace

}  // namespace fpep

using namespace fpep;

extern "C" {

FPEPSON_API int VR_STDCALL FPEPSON_pagamento(int forma, const char* valor, const char* linha1,
                                             const char* linha2) {
  return guarded(kNoBuffers, [&] { return pagamento(forma, valor, linha1, linha2); });
}

ECFIF_API int VR_STDCALL ECFIF_forma_de_pagamento(int forma, const char* valor, const char* linha1,
                                                  const char* linha2) {
  log(kLogTrace, "forma_de_pagamento()...");
  return FPEPSON_pagamento(forma, valor, linha1, linha2);
}

ECFIF_API int VR_STDCALL ECFIF_imprime_total(const char* valor) {
  log(kLogTrace, "imprime_total(%s)", vorn::drv::or_null(valor));
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_troco(const char* valor) {
  log(kLogTrace, "troco(%s)", vorn::drv::or_null(valor));
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_abre(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "abre()");
    verifica_arquivo_coo();
    const int r = FPEPSON_exec_argum(0x0805, 0);
    if (r == 0) {
      block().marca_dia_aberto = 2;
      mark_changed();
    }
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_abre_gaveta(void) {
  log(kLogTrace, "abre_gaveta()");
  return FPEPSON_exec_argum(0x0707, driver_cells().gaveta_valores);
}

ECFIF_API int VR_STDCALL ECFIF_cabecalho(void) {
  log(kLogTrace, "cabecalho()");
  return 0;
}

}  // extern "C"
