// The clock and the sensors from the fiscal and printer status, and the
// digit readers of the current answer.
#include "driver.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/fplog.h"

namespace fpsw {

namespace {

// Turns status answers into small binary records and serves digit pairs from the current answer.
// The clock gives eight bytes and the sensors five, both left in the shared retornado cell with
// their length in tam_retorno, so each successful reading replaces the one before. The exported
// entries wrap these readings, and ECFIF_le_datalida also copies the clock record to its caller.
constexpr int kFiscal = 28, kStatus = 23;
constexpr uint32_t kFlagGaveta22 = 0x04, kFlagGaveta43 = 0x08, kFlagGavetaInvertida = 0x10;

bool firmware_antigo() { return eh_versao(kV02) || eh_versao(kV03); }

int le_relogio() {
  Cells& c = cells();
  // operacao is 0 during the reading and 8 after a failure, the number under which le_relogio is
  // registered for repetition.
  c.operacao = 0;
  // On the two oldest versions the clock fields lie three positions earlier, so 45 becomes 42.
  const int k = firmware_antigo() ? 3 : 0;
  const int r = ECFSW_exec(kFiscal);
  if (r != 0) {
    c.operacao = 8;
    return r;
  }
  if (!copia_campo(45 - k, 10, nullptr)) {
    c.operacao = 8;
    return ECFSW_R_FORMA_RESPOSTA;
  }
  // The record is BCD with a fixed century and zero seconds: the digits "37" at the year position
  // follow 0x20 and read as 2037. The last byte is 1 only for 'S'; if the answer is too short for
  // it, resp gives 0 and so does the flag.
  unsigned char rec[8] = {bcd_em(45 - k), bcd_em(47 - k), 0x20, bcd_em(49 - k),
                          bcd_em(51 - k), bcd_em(53 - k), 0,    0};
  rec[7] = resp(55 - k) == 'S' ? 1 : 0;
  std::memcpy(c.retornado, rec, sizeof rec);
  c.retornado[8] = 0;
  c.tam_retorno = 8;
  log(kLogTrace, "le_relogio():%02x/%02x/%02x%02x %02x:%02x:%02x v=%u.", rec[0], rec[1], rec[2],
      rec[3], rec[4], rec[5], rec[6], rec[7]);
  return 0;
}

// A failure other than a paper-out ends the sensor reading.
bool falhou(int r) { return r != 0 && r != 11; }

// Bit 0x01 fills rec[3] and bit 0x02 fills rec[0]; any bit of 0x1C fills rec[1], rec[2] and rec[4]
// from one command. Parts not selected stay 0, and retornado changes only when every selected part
// succeeds.
int le_dados_sensores(int mask, unsigned char rec[5]) {
  std::memset(rec, 0, 5);
  if (mask & 0x01) {
    const int at = firmware_antigo() ? 124 : 122;
    const int r = ECFSW_exec(kFiscal);
    if (falhou(r)) return r;
    rec[3] = resp(at) == 'S' ? 1 : 0;
  }
  if (mask & 0x02) {
    const int r = ECFIF_pega_configuracao();
    if (r != 0) return r;
    const uint32_t flags = cells().flags;
    int command = 22;
    // kFlagGaveta22 wins over kFlagGaveta43. With neither set, model 'B' uses command 22 and the
    // others 43.
    if (!(flags & kFlagGaveta22) && ((flags & kFlagGaveta43) || modelo_cfg() != 'B')) command = 43;
    const int s = ECFSW_exec(command);
    if (falhou(s)) return s;
    bool drawer = resp(4) == '0';
    if (flags & kFlagGavetaInvertida) drawer = !drawer;
    rec[0] = drawer ? 1 : 0;
  }
  if (mask & 0x1C) {
    const int r = ECFSW_exec(kStatus);
    if (falhou(r)) return r;
    const int aut = resp(2), slip = resp(3), stat = resp(4);
    // With stat '1', the pair 1 and 5 sets rec[4]; with stat '0' the same pair sets neither rec[4]
    // nor rec[1].
    const bool pair11 = aut == '1' && slip == '1';
    if ((stat == '0' && pair11) ||
        (stat == '1' && (pair11 || (aut == '5' && slip == '5') || (aut == '1' && slip == '5')))) {
      rec[4] = 1;
    } else if (stat == '2') {
      return 37;
    } else if (stat != '0' && stat != '1' && stat != '6') {
      rec[1] = 1;
    }
    rec[2] = aut != '0' ? 1 : 0;
  }
  Cells& c = cells();
  std::memcpy(c.retornado, rec, 5);
  c.retornado[5] = 0;
  c.tam_retorno = 5;
  return 0;
}

int sensores(int mask, const char* name) {
  unsigned char rec[5];
  const int r = le_dados_sensores(mask, rec);
  if (r != 0) {
    log(kLogTrace, "%s=%d.", name, r);
  } else if (log_on(kLogTrace)) {
    FPLOG_dump(name, rec, 5);
  }
  return r;
}

// Both digits must be inside: with length 10, position 8 passes and 9 does not. The readers then
// answer 0, which looks the same as a real "00".
bool dentro(int pos) { return pos >= 0 && pos + 1 < tam_resposta(); }

const bool g_registrado = (registra_repeticao(8, le_relogio), true);

}  // namespace

}  // namespace fpsw

using namespace fpsw;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_le_relogio(void) {
  return guarded(37, [] {
    registra_repeticao(8, le_relogio);
    return le_relogio();
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_datalida(ECFIF_datalida* data) {
  return guarded(37, [&] {
    if (!data) return 2;
    const int r = ECFIF_le_relogio();
    if (r != 0) return r;
    if (cells().tam_retorno < 8) return 30;
    std::memcpy(data, cells().retornado, 8);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_sensores(void) {
  return guarded(37, [] {
    log(kLogTrace, "le_sensores()...");
    return sensores(31, "le_sensores()");
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_selec_sensores(int seletor) {
  return guarded(37, [&] {
    log(kLogTrace, "le_selec_sensores(%d)...", seletor);
    return sensores(seletor, "le_selec_sensores()");
  });
}

FPSWEDA_API int VR_STDCALL ECFSW_le_bcd2(int posicao) {
  if (!dentro(posicao)) return 0;
  return bcd_em(posicao);
}

FPSWEDA_API int VR_STDCALL ECFSW_le_hexa2(int posicao) {
  if (!dentro(posicao)) return 0;
  return vorn::drv::valor_hexa(resp(posicao)) * 16 + vorn::drv::valor_hexa(resp(posicao + 1));
}

}  // extern "C"
