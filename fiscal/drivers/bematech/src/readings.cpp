// X reading with report, the Z reading (with the clock-adjusted form and the
// wait for the printer's memory image), the last-Z record and the
// summer-time switches.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "session.hpp"
#include "vorn/clocklib.h"
#include "vorn/plat/locale.hpp"

namespace fpbm {

namespace {

// Issues the printer's X and Z readings, decodes its last-Z record into the caller's structure and
// switches summer time. Requests go out through exec or exec_argum, and the decoding code then
// picks fields out of the reply by position, so an exchange and its decoding must stay together.
// The choice between command variants rests on ext_set(), which also answers false when the
// version cannot be obtained. On failure the two readings set a repeat code, 11 or 12, the same
// one under which they are registered.
bool ext_set() { return ensure_version() == 0 && ext_commands(); }

int leitura_x_com_relat() {
  int r;
  if (ext_set()) {
    r = exec(6);
    if (r == 0) r = ECFIF_abre_relatorio();
  } else {
    r = exec(20);
  }
  if (r != 0) {
    set_repeat(11);
    return r;
  }
  report_opened();
  return 0;
}

// The printer's clock as day, month, year, hour, minute, second.
int printer_clock(unsigned char* clock) {
  const int r = ECFIF_le_relogio();
  if (r != 0) return r;
  if (retained_length() < 7) return 30;
  const unsigned char* rec = retained();
  const unsigned char fields[6] = {rec[0], rec[1], rec[3], rec[4], rec[5], rec[6]};
  std::memcpy(clock, fields, sizeof fields);
  return 0;
}

int reduz_ajustando_relogio() {
  unsigned char ecf[6];
  int r = printer_clock(ecf);
  if (r != 0) return r;
  unsigned char cpu[CLOCKLIB_TAM_RELOGIO] = {};
  CLOCKLIB_le(cpu);
  // Positive when the computer is ahead of the printer. Differences of up to 60 seconds either way
  // are not corrected, and one run corrects at most 293 seconds: a d of 400 moves the clock by 293
  // and leaves 107.
  const long d = static_cast<long>(CLOCKLIB_calc_momento(cpu)) - CLOCKLIB_calc_momento(ecf);
  log(kLogData,
      "ECF: %2x/%02x/%02x %2x:%02x:%02x    CPU: %2x/%02x/%02x %2x:%02x:%02x    Diferenca:%7ld "
      "segundos",
      ecf[0], ecf[1], ecf[2], ecf[3], ecf[4], ecf[5], cpu[0], cpu[1], cpu[2], cpu[3], cpu[4],
      cpu[5], d);
  if (d < -60) {
    // Setting the clock back needs a pause first: the printer's clock gains w seconds during it
    // and then loses w, so the time sent is not earlier than the one first read. With d = -90 both
    // clocks advance 90 seconds, and taking 90 off the printer's makes them agree.
    const int w = static_cast<int>(std::min(-d, 293L));
    ECFIF_avisa_txt_motivo(3, "AjustandoRelogio");
    vorn::drv::retardo(w);
    ECFIF_avisa_motivo(0);
    // The printer's clock ran on during the pause: read it again, so that
    // the corrected time is the computer's and not w seconds behind it.
    r = printer_clock(ecf);
    if (r != 0) return r;
    vorn::drv::subtrai_segundos_bcd(ecf, w);
  } else if (d > 60) {
    vorn::drv::soma_segundos_bcd(ecf, static_cast<int>(std::min(d, 293L)));
  }
  char text[16];
  {
    vorn::plat::CLocaleScope c;
    const bool joined =
        (settings().modo_acerta_relogio & 1) != 0 || model() == 7 || model() == 10 || model() == 12;
    std::snprintf(text, sizeof text,
                  joined ? "%02X%02X%02X%02X%02X%02X" : "%02X%02X%02X %02X%02X%02X", ecf[0], ecf[1],
                  ecf[2], ecf[3], ecf[4], ecf[5]);
  }
  return exec_argum(5, reinterpret_cast<const unsigned char*>(text),
                    static_cast<int>(std::strlen(text)));
}

// The printer writes its memory image after a Z and answers slowly or not
// at all meanwhile: two good parameter reads in a row end the wait.
void espera_bitmap() {
  log(kLogTrace, "RZ:vai esperar bitmap(%dm).", 130);
  vorn::drv::retardo(5);
  const int64_t start = now_s();
  int good = 0;
  for (;;) {
    if (now_s() - start > 7800) {
      log(kLogTrace, "RZ:timeout.");
      return;
    }
    vorn::drv::retardo(1);
    const unsigned char p = 17;
    const int r = exec_argum(35, &p, 1);
    // Only code 37 keeps the wait going after a failed read, and it restarts the count; other
    // failures end it. None of the exits reports an error, so the Z still counts as done.
    if (r == 37) {
      good = 0;
      continue;
    }
    if (r != 0) {
      log(kLogTrace, "RZ:saindo da espera(falha %d).", r);
      return;
    }
    if (++good >= 2) {
      log(kLogTrace, "RZ:fim do bitmap.");
      return;
    }
  }
}

int reducao_z() {
  set_repeat(0);
  grava_arquivo_cooin(2);
  int r;
  if (settings().acerta_relogio) {
    r = reduz_ajustando_relogio();
    log(kLogData, "reduz_ajustando_relogio()=%d.", r);
  } else {
    r = exec(5);
    log(kLogTrace, "reducao_z()=%d.", r);
  }
  ECFIF_libera_memoria();
  if (r != 0) {
    set_repeat(12);
    return r;
  }
  if (ext_set()) espera_bitmap();
  set_document_state(kNoDocument);
  block().opening = 5;
  block().payment_count = 0;
  mark_changed();
  return 0;
}

int troca_verao(bool entering) {
  const unsigned char* flags = nullptr;
  const int r = read_parameter(17, 1, &flags);
  if (r != 0) return r;
  // Command 18 serves both directions, so the current state has to be checked first: sent when the
  // printer is already in the wanted state, it would switch the wrong way.
  const bool on = (flags[0] & 0x04) != 0;
  if (on == entering) return 0;
  return exec(18);
}

uint64_t bcd_at(int at, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned char b = reply_byte(at + i);
    // Each byte adds two decimal digits: 0x12 then 0x34 gives 12 * 100 + 34 = 1234. Nine bytes,
    // the longest field read here, make 18 digits and fit in 64 bits.
    v = v * 100 + static_cast<uint64_t>(bcd_value(b));
  }
  return v;
}

int le_rz(ECFIF_rz* rz) {
  if (!ext_set()) return 15;
  auto* slot = reinterpret_cast<unsigned char*>(rz);
  auto put = [slot](int offset, uint64_t v) { set_u64(slot + offset, v); };
  unsigned char p29[2] = {};
  int r = 0;
  for (int round = 0; round < 5; ++round) {
    char coo[8] = {};
    put(152, le_arquivo_cooin(coo) == 0 ? std::strtoull(coo, nullptr, 10) : 0);
    // Cleared on each round, so that a failed read of parameter 29 leaves all 16 rates counted as
    // ICMS.
    p29[0] = p29[1] = 0;
    const unsigned char* iss = nullptr;
    if (read_parameter(29, 2, &iss) == 0) std::memcpy(p29, iss, 2);
    r = exec(88);
    if (r == 0) break;
  }
  if (r != 0) return r;
  // Every field below lies within the 621 data bytes of the last-Z image.
  if (!reply_data(621)) return kShortReply;
  const unsigned char day = reply_byte(621), month = reply_byte(622), year = reply_byte(623);
  // Packs the date as DDMMYYYY in one number: 25, 12 and 23 give 25122023.
  put(0, static_cast<uint64_t>(bcd_value(day)) * 1000000 + bcd_value(month) * 10000ULL + 2000 +
             bcd_value(year));
  put(8, bcd_at(8, 3));
  put(16, bcd_at(6, 2));
  put(24, bcd_at(4, 2));
  put(32, bcd_at(25, 2));
  const uint64_t gt = bcd_at(153, 9);
  put(48, gt);
  uint64_t subtracted = 0;
  struct Field {
    int offset, at;
  };
  static constexpr Field kTotals[] = {{56, 330},  {64, 337},  {72, 344},  {80, 351},
                                      {88, 316},  {96, 323},  {104, 288}, {112, 274},
                                      {120, 281}, {128, 309}, {136, 295}, {144, 302}};
  for (const Field& f : kTotals) {
    const uint64_t v = bcd_at(f.at, 7);
    put(f.offset, v);
    subtracted += v;
  }
  int icms = 0, iss = 0;
  for (int j = 0; j < 16; ++j) {
    const uint64_t total = bcd_at(162 + 7 * j, 7);
    const uint64_t rate = bcd_at(589 + 2 * j, 2);
    // Bits run from the top of p29[0] to the bottom of p29[1]: 0x40 in the first byte marks j = 1,
    // 0x80 in the second marks j = 8.
    const bool is_iss = (p29[j > 7 ? 1 : 0] >> (7 - j % 8)) & 1;
    // The two kinds are packed separately, each in printer order without gaps, and either area has
    // room for all 16. Slots beyond the last one filled are not written.
    if (is_iss) {
      put(640 + 8 * iss, total);
      put(800 + 8 * iss, rate);
      ++iss;
    } else {
      put(320 + 8 * icms, total);
      put(480 + 8 * icms, rate);
      ++icms;
    }
    subtracted += total;
  }
  // Net figure: what the 12 fixed totals and the 16 rate totals leave of the value at offset 48,
  // so it can only be written after both loops.
  put(40, gt - subtracted);
  grava_arquivo_cooin(2);
  return 0;
}

const bool g_registered =
    (register_repeatable(11, leitura_x_com_relat), register_repeatable(12, reducao_z), true);

}  // namespace

}  // namespace fpbm

using namespace fpbm;

ECFIF_API int VR_STDCALL ECFIF_leitura_x_com_relat(void) {
  log(kLogTrace, "leitura_x_com_relat()");
  return guarded(kNoBuffers, leitura_x_com_relat);
}

ECFIF_API int VR_STDCALL ECFIF_reducao_z(void) { return guarded(kNoBuffers, reducao_z); }
ECFIF_API int VR_STDCALL ECFIF_rz_sem_esperar(void) {
  log(kLogTrace, "rz_sem_esperar()");
  return guarded(kNoBuffers, reducao_z);
}
ECFIF_API int VR_STDCALL ECFIF_reducao_z_com_relat(void) {
  log(kLogTrace, "reducao_z_com_relat()");
  return guarded(kNoBuffers, reducao_z);
}
// Nothing is left to wait for here, since reducao_z does its own waiting before it returns.
ECFIF_API int VR_STDCALL ECFIF_espera_terminar_reducao(void) {
  log(kLogTrace, "espera_terminar_reducao()");
  return 0;
}
ECFIF_API int VR_STDCALL ECFIF_pode_reduzir(void) {
  log(kLogTrace, "pode_reduzir()");
  return 1;
}
ECFIF_API int VR_STDCALL ECFIF_pode_ler_dados_antes_da_rz(void) {
  log(kLogTrace, "pode_ler_dados_antes_da_rz()");
  return 1;
}
ECFIF_API int VR_STDCALL ECFIF_pode_ler_rz(void) {
  log(kLogTrace, "pode_ler_rz()");
  return guarded(kNoBuffers, [] { return ext_set() ? 1 : 0; });
}
ECFIF_API int VR_STDCALL ECFIF_le_rz(ECFIF_rz* rz, int) {
  if (!rz) return 2;
  return guarded(kNoBuffers, [rz] { return le_rz(rz); });
}
ECFIF_API int VR_STDCALL ECFIF_entra_verao(void) {
  log(kLogTrace, "entra_verao()");
  return guarded(kNoBuffers, [] { return troca_verao(true); });
}
ECFIF_API int VR_STDCALL ECFIF_sai_verao(void) {
  log(kLogTrace, "sai_verao()");
  return guarded(kNoBuffers, [] { return troca_verao(false); });
}
