// X readings, the Z reduction with the printer clock moved towards the
// computer's, the deferred Z, and the questions a host asks before a Z.
#include <cstdio>
#include <cstring>

#include "block.hpp"
#include "documents.hpp"
#include "driver.hpp"
#include "frame.hpp"
#include "lines.hpp"
#include "readers.hpp"
#include "vorn/clocklib.h"
#include "vorn/ecfif.h"
#include "vorn/fpbematechdll.h"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

namespace {

// The most seconds one Z moves the clock, either way. A larger difference shrinks by this much and
// the rest is left to later ones.
constexpr int kMaxStep = 293;

// The printer's clock as day, month, year, hour, minute, second (BCD).
int relogio_do_ecf(uint8_t* clock) {
  if (const int r = le_relogio()) return r;
  // The record must reach the seconds in byte 6. Byte 2, the fixed century, is skipped below so
  // that the six fields match the layout the clock calculations take.
  if (*ECFIF_aponta_tam_retorno() < 7) return 30;
  const uint8_t* rec = ECFIF_aponta_retornado();
  const uint8_t fields[6] = {rec[0], rec[1], rec[3], rec[4], rec[5], rec[6]};
  std::memcpy(clock, fields, sizeof fields);
  return 0;
}

// Hexadecimal printing of BCD bytes gives their decimal digits: 0x15, 0x03, 0x24 become "150324".
// The destination needs 7 bytes.
void texto_do_relogio(char* out7, uint8_t a, uint8_t b, uint8_t c) {
  char raw[8];
  std::snprintf(raw, sizeof raw, "%02X%02X%02X", a, b, c);
  char* at = out7;
  vorn::drv::poe_campo_formatado(&at, raw, 0, 6, 0);
  out7[6] = '\0';
  for (int n = 6; n > 0 && out7[n - 1] == ' '; --n) out7[n - 1] = '\0';
}

}  // namespace

// With the clock setting off, both texts stay empty and the Z is sent with them so, without
// reading either clock. Otherwise the reduction carries the corrected date and time, and a clock
// that cannot be read stops it.
int reducao_z_acertando_relogio() {
  char date[8] = "", time[8] = "";
  if (settings().acerta_relogio) {
    uint8_t ecf[6];
    if (const int r = relogio_do_ecf(ecf)) return r;
    unsigned char cpu[CLOCKLIB_TAM_RELOGIO] = {};
    CLOCKLIB_le(cpu);
    // Positive when the computer is ahead, negative when the printer is. Up to 60 seconds either
    // way the printer's reading is sent unchanged.
    const long d = static_cast<long>(CLOCKLIB_calc_momento(cpu)) - CLOCKLIB_calc_momento(ecf);
    log(kLogVendor,
        "ECF: %2x/%02x/%02x %2x:%02x:%02x    CPU: %2x/%02x/%02x %2x:%02x:%02x    "
        "Diferenca:%7ld segundos",
        ecf[0], ecf[1], ecf[2], ecf[3], ecf[4], ecf[5], cpu[0], cpu[1], cpu[2], cpu[3], cpu[4],
        cpu[5], d);
    // The printer is ahead and must go back. A difference of -120 takes off 120 seconds; one of
    // -500 takes off 293 and leaves 207. The step is fixed before the pause, which is longer for
    // the larger differences.
    if (d < -60) {
      const int step = d < -kMaxStep ? kMaxStep : static_cast<int>(-d);
      ECFIF_avisa_txt_motivo(ECFIF_AVISO_TEXTO, "AjustandoRelogio");
      retardo(d < -kMaxStep ? kMaxStep : 60);
      ECFIF_avisa_motivo(ECFIF_AVISO_LIMPA);
      // The printer's clock ran on during the pause: the correction is taken
      // off a fresh reading, not off the one before it.
      if (const int r = relogio_do_ecf(ecf)) return r;
      vorn::drv::subtrai_segundos_bcd(ecf, step);
    } else if (d > 60) {
      // Moving forward needs no pause: 200 seconds behind adds 200, 500 behind adds 293.
      vorn::drv::soma_segundos_bcd(ecf, d > kMaxStep ? kMaxStep : static_cast<int>(d));
    }
    texto_do_relogio(date, ecf[0], ecf[1], ecf[2]);
    texto_do_relogio(time, ecf[3], ecf[4], ecf[5]);
  }
  const char* dt = date;
  const char* tm = time;
  if (group() == Group::kCv0909) {
    const int32_t sefaz = settings().ativa_transmissao_sefaz;
    const int r = chama_mapeado(slot::ReducaoZCV0909, dt, tm, sefaz);
    log(kLogCalls, "Bematech_FI_ReducaoZCV0909(%s,%s,%d)=%d.", dt, tm, sefaz, r);
    return r;
  }
  const int r = chama_mapeado(slot::ReducaoZ, dt, tm);
  log(kLogCalls, "Bematech_FI_ReducaoZ(%s,%s)=%d.", dt, tm, r);
  return r;
}

namespace {

int leitura_x_op() {
  log(kLogTrace, "leitura_x()...");
  last_operation() = 0;
  const int r = leitura_x();
  log(kLogData, "leitura_x()=%d.", r);
  // Set after the work, so that the failed reading is the operation to repeat, whatever the calls
  // inside left there.
  if (r != 0) last_operation() = 26;
  return r;
}

int leitura_x_com_relat() {
  log(kLogTrace, "leitura_x_com_relat()...");
  last_operation() = 0;
  int r = leitura_x_op();
  if (r == 0) r = abre_relatorio();
  log(kLogData, "leitura_x_com_relat()=%d.", r);
  // Replaces the 26 that leitura_x_op sets on its own failure, so that a repeat covers the report
  // as well as the reading.
  if (r != 0) last_operation() = 27;
  return r;
}

int leitura_x_pela_serial() {
  log(kLogTrace, "leitura_x_pela_serial()...");
  last_operation() = 0;
  int r = garante_sessao();
  if (r == 0) r = chama_mapeado(slot::LeituraXSerial);
  log(kLogData, "leitura_x_pela_serial()=%d.", r);
  if (r != 0) last_operation() = 28;
  return r;
}

int reducao_z() {
  log(kLogTrace, "reducao_z()...");
  last_operation() = 0;
  int paper = 0;
  // Up to three looks at the paper sensor, ending at the first that gives 0.
  for (int k = 0; k < 3 && (paper = verifica_sensor_papel(1)) != 0; ++k) {}
  // A Z is attempted all the same: a day left open is worse than one
  // printed on the paper's end.
  if (paper != 0) retardo(15);
  grava_arquivo_cooin(2);
  int r = garante_sessao();
  if (r == 0) {
    // The day closing of the MFD group takes no date or time, so the clock is not corrected on
    // that path.
    r = group() == Group::kMfd && settings().emite_relat_60_mestre
            ? chama_mapeado(slot::FechamentoDoDia)
            : reducao_z_acertando_relogio();
    // Result 18 counts as a completed Z, and the block is then reset like after any other.
    if (r == 18) {
      log(kLogData, "reducao_z()=%d, tratado como OK.", r);
      r = 0;
    }
    // The day's payments and open document are dropped only once the Z is done; a failed one
    // leaves the block as it was for the repeat.
    if (r == 0) {
      Block& b = block();
      b.payment_count = 0;
      b.document_kind = kKindNone;
      b.day_mark = kDayClosed;
      mark_changed();
    }
  }
  log(kLogData, "reducao_z()=%d.", r);
  if (r != 0) last_operation() = 31;
  return r;
}

int reducao_z_com_relat() {
  log(kLogTrace, "reducao_z_com_relat()...");
  last_operation() = 0;
  const int r = reducao_z();
  // The Z is already done here, so a report failure is only logged. Returned as an error, it would
  // make operation 32 the one to repeat, and that starts with another Z.
  if (r == 0) {
    const int report = abre_relatorio();
    if (report != 0) log(kLogData, "reducao_z_com_relat()=%d, tratado como OK.", report);
  }
  log(kLogData, "abre_com_relat()=%d.", r);
  if (r != 0) last_operation() = 32;
  return r;
}

// In mode 1 nothing is printed: the Z is marked as pending and 0 comes back at once, so its real
// result is known only from espera_terminar_reducao. In other modes it runs here.
int rz_sem_esperar() {
  log(kLogTrace, "rz_sem_esperar()...");
  int r = 0;
  if (*ECFIF_aponta_modo_reducao() == 1) z_adiado() = true;
  else r = reducao_z();
  log(kLogData, "rz_sem_esperar()=%d.", r);
  return r;
}

int espera_terminar_reducao() {
  log(kLogTrace, "espera_terminar_reducao()...");
  int r = 0;
  // The mode alone decides, not the pending mark. In other modes rz_sem_esperar has already run
  // the Z, and there is nothing to wait for.
  if (*ECFIF_aponta_modo_reducao() == 1) {
    // Dropped before the attempt, so a Z that fails is no longer counted as pending.
    z_adiado() = false;
    r = reducao_z();
  }
  log(kLogData, "espera_terminar_reducao()=%d.", r);
  return r;
}

// The fiscal flags when the session opens and the call answers, else the
// failure.
int flags_fiscais(int32_t* flags) {
  if (const int r = garante_sessao()) return r;
  return le_flags(flags);
}

int pode_reduzir() {
  log(kLogTrace, "pode_reduzir()...");
  int32_t flags = 0;
  // 0 needs both a successful reading and bit 0x08; a printer that does not answer gives 1, the
  // same as a clear bit.
  const int r = flags_fiscais(&flags) == 0 && (flags & 0x08) ? 0 : 1;
  log(kLogData, "pode_reduzir()=%d.", r);
  return r;
}

int mf_dia_livre() {
  log(kLogTrace, "mf_dia_livre()...");
  int32_t flags = 0;
  const int f = flags_fiscais(&flags);
  // Only flags actually read with bit 0x80 set give 5. Unlike pode_reduzir, a failed reading is
  // logged and answered as 0.
  if (f == 0 && (flags & 0x80)) {
    log(kLogData, "mf_dia_livre()=%d.", 5);
    return 5;
  }
  if (f != 0) log(kLogData, "mf_dia_livre()=%d, tratado como OK.", f);
  log(kLogData, "mf_dia_livre()=%d.", 0);
  return 0;
}

// Only the opening can fail this call; a report that does not open is logged and the result stays
// 0.
int abre_com_relat() {
  last_operation() = 0;
  int r = ECFIF_abre();
  if (r != 0) {
    // Written after ECFIF_abre returns, so that a repeat runs this whole operation and not a part
    // of it.
    last_operation() = 2;
    return r;
  }
  r = abre_relatorio();
  if (r != 0) log(kLogData, "abre_com_relat()=%d, tratado como OK.", r);
  return 0;
}

// Each number must equal the one its function leaves in last_operation() on failure, or the wrong
// operation would be repeated.
const bool g_registered_readings =
    (registra_repeticao(2, abre_com_relat), registra_repeticao(26, leitura_x_op),
     registra_repeticao(27, leitura_x_com_relat), registra_repeticao(28, leitura_x_pela_serial),
     registra_repeticao(31, reducao_z), registra_repeticao(32, reducao_z_com_relat), true);

}  // namespace

}  // namespace fpbd

using namespace fpbd;

ECFIF_API int VR_STDCALL ECFIF_leitura_x(void) {
  return vorn::plat::guarded(2, [] { return leitura_x_op(); });
}
ECFIF_API int VR_STDCALL ECFIF_leitura_x_com_relat(void) {
  return vorn::plat::guarded(2, [] { return leitura_x_com_relat(); });
}
FPBEMATECHDLL_API int VR_STDCALL FPBEMATECHDLL_leitura_x_pela_serial(void) {
  return vorn::plat::guarded(2, [] { return leitura_x_pela_serial(); });
}
// The same X reading as ECFIF_leitura_x under its own log name; a failure leaves 26 as the
// operation to repeat.
ECFIF_API int VR_STDCALL ECFIF_leit_x_troca1(void) {
  return vorn::plat::guarded(2, [] {
    log(kLogTrace, "leit_x_troca1()...");
    const int r = leitura_x_op();
    log(kLogData, "leit_x_troca1()=%d.", r);
    return r;
  });
}
ECFIF_API int VR_STDCALL ECFIF_leit_x_troca2(void) {
  return vorn::plat::guarded(2, [] {
    log(kLogTrace, "leit_x_troca2()...");
    const int r = leitura_x_op();
    log(kLogData, "leit_x_troca2()=%d.", r);
    return r;
  });
}
ECFIF_API int VR_STDCALL ECFIF_reducao_z(void) {
  return vorn::plat::guarded(2, [] { return reducao_z(); });
}
ECFIF_API int VR_STDCALL ECFIF_reducao_z_com_relat(void) {
  return vorn::plat::guarded(2, [] { return reducao_z_com_relat(); });
}
ECFIF_API int VR_STDCALL ECFIF_rz_sem_esperar(void) {
  return vorn::plat::guarded(2, [] { return rz_sem_esperar(); });
}
ECFIF_API int VR_STDCALL ECFIF_espera_terminar_reducao(void) {
  return vorn::plat::guarded(2, [] { return espera_terminar_reducao(); });
}
ECFIF_API int VR_STDCALL ECFIF_pode_reduzir(void) {
  return vorn::plat::guarded(1, [] { return pode_reduzir(); });
}
// A fixed 1, given without opening the session.
ECFIF_API int VR_STDCALL ECFIF_pode_ler_rz(void) {
  log(kLogTrace, "pode_ler_rz()");
  return 1;
}
// Also a fixed 1, whatever the state of the day.
ECFIF_API int VR_STDCALL ECFIF_pode_ler_dados_antes_da_rz(void) {
  log(kLogTrace, "pode_ler_dados_antes_da_rz()");
  return 1;
}
ECFIF_API int VR_STDCALL ECFIF_mf_dia_livre(void) {
  return vorn::plat::guarded(0, [] { return mf_dia_livre(); });
}
ECFIF_API int VR_STDCALL ECFIF_abre_com_relat(void) {
  return vorn::plat::guarded(2, [] { return abre_com_relat(); });
}
