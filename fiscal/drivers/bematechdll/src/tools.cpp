// The tools the operations share: the paper-sensor check and the reader of
// the vendor's separated records.
#include "driver.hpp"
#include "vorn/ecfif.h"

namespace fpbd {

namespace {

int sensor_attempt(int mode) {
  if (const int rc = garante_sessao()) return rc;
  int32_t ret = 0, ack = 0, st1 = 0, st2 = 0;
  if (const int rc = chama_vendor(slot::VerificaEstadoImpressora, &ret, &ack, &st1, &st2))
    return rc;
  const int mapped = mapeia_retorno_bematech(ret, slot_row(slot::VerificaEstadoImpressora).name);
  const int s1 = st1 & 0xFFFF;
  log(kLogCalls, "Bematech_FI_VerificaEstadoImpressora(0x%04X,0x%04X,0x%04X)=%d.", ack & 0xFFFF, s1,
      st2 & 0xFFFF, mapped);
  if (mapped != 0) {
    // Only the extended status this very mapping found counts: an older one
    // must not turn a failure into success.
    if (!plain_group() && st().extended_now &&
        (st().last_extended == 7 || st().last_extended == 8)) {
      log(kLogData, "verifica_sensor_papel()=%d, tratado como OK.", mapped);
      return 0;
    }
    return mapped;
  }
  if (mode == 0) {
    if (s1 & 0x80) return 11;
    if (s1 & 0x40) ECFIF_avisa_txt_motivo(3, "Pouco papel");
    else ECFIF_avisa_txt_motivo(0, nullptr);
    return (s1 & 0x10) ? 12 : 0;
  }
  if (s1 & 0x10) return 12;
  return (s1 & 0xC0) ? 11 : 0;
}

bool separator(char c) { return c == ',' || c == '|'; }

// "0" for a field not reached, within the max + 1 bytes the caller gave.
void not_reached(char* destination, int max) {
  destination[0] = max >= 1 ? '0' : '\0';
  if (max >= 1) destination[1] = '\0';
}

}  // namespace

int verifica_sensor_papel(int mode) {
  log(kLogTrace, "verifica_sensor_papel(%d)...", mode);
  return executa_retentando([mode] {
    const int r = sensor_attempt(mode);
    log(kLogData, "verifica_sensor_papel()=%d.", r);
    return r;
  });
}

void pega_dado_coletado(char* destination, const char* text, int max, int index, int sub,
                        int fields) {
  if (!destination) return;
  if (!text) {
    not_reached(destination, max);
    log(kLogTrace, "DadoColetado=%02d:[%s].", index, destination);
    return;
  }
  const char* p = text;
  int count = 0;
  while (count != index && count != fields && *p != '\0') {
    if (separator(*p)) ++count;
    ++p;
  }
  if (count != index) {
    not_reached(destination, max);
  } else {
    for (int skipped = 0; skipped < sub && *p != '\0'; ++p)
      if (separator(*p)) ++skipped;
    int n = 0;
    while (n < max && p[n] != '\0' && !separator(p[n])) {
      destination[n] = p[n];
      ++n;
    }
    destination[n] = '\0';
  }
  log(kLogTrace, "DadoColetado=%02d:[%s].", index, destination);
}

}  // namespace fpbd
