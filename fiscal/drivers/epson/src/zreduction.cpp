// The Z reduction (with the printer clock pulled towards the computer's),
// summer time, and the fiscal memory's room for another day.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "block.hpp"
#include "docstate.hpp"
#include "driver.hpp"
#include "vorn/clocklib.h"

namespace fpep {

namespace {

constexpr long kMostAdjust = 293;  // seconds a Z may move the clock

int aplica_horario_verao(bool enter) {
  int r = FPEPSON_exec_argum(0x0511, 0);
  if (r != 0) return r;
  const Cells& c = cells();
  const bool on = c.buffer && c.used > 6 && c.buffer[6] == 'S';
  if (on == enter) return 0;
  return FPEPSON_exec_argum(0x0510, 0);
}

// The request byte: the first call records it, the second applies it.
int verao(uint8_t request) {
  Block& b = block();
  if (b.horario_verao != request) {
    b.horario_verao = request;
    mark_changed();
    return 0;
  }
  const int r = aplica_horario_verao(request == 1);
  if (r == 0) {
    b.horario_verao = 0;
    mark_changed();
  }
  return r;
}

int epRZ(const char* date, const char* time) {
  log(kLogData, "epRZ...");
  grava_coo_seguinte(2);
  if ((date && std::strlen(date) != 8) || (time && std::strlen(time) != 6)) return 2;
  if (inicia_comando(0x0801, date || time ? 1 : 0) != 0) return 2;
  if ((date ? AddF(date, 8) : adiciona_campo_vazio()) != 0) return 2;
  if ((time ? AddF(time, 6) : adiciona_campo_vazio()) != 0) return 2;
  int r = FPEPSON_exec(0x0801);
  log(kLogData, "epRZ=%d.", r);
  if (r == 36) {
    log(kLogData, "Tratando %d como sucesso!", r);
    r = 0;
  }
  if (r != 0) return r;
  Block& b = block();
  b.marca_dia_aberto = 0;
  mark_changed();
  const uint8_t request = b.horario_verao;
  if (request == 1 || request == 2) {
    if ((request == 1 ? ECFIF_entra_verao() : ECFIF_sai_verao()) == 0) {
      b.horario_verao = 0;
      mark_changed();
    }
  }
  return 0;
}

// The printer clock as day, month, year, hour, minute, second (BCD).
int printer_clock(unsigned char* out) {
  const int r = ECFIF_le_relogio();
  if (r != 0) return r;
  const Cells& c = cells();
  if (c.returned_length < 7) return 30;
  const unsigned char* k = c.returned;
  const unsigned char fields[6] = {k[0], k[1], k[3], k[4], k[5], k[6]};
  std::memcpy(out, fields, sizeof fields);
  return 0;
}

int reducao_z_acertando_relogio() {
  unsigned char ecf[6];
  int r = printer_clock(ecf);
  if (r != 0) return r;
  unsigned char cpu[CLOCKLIB_TAM_RELOGIO] = {};
  CLOCKLIB_le(cpu);
  const long d = static_cast<long>(CLOCKLIB_calc_momento(cpu)) - CLOCKLIB_calc_momento(ecf);
  log(kLogData,
      "ECF: %2x/%02x/%02x %2x:%02x:%02x    CPU: %2x/%02x/%02x %2x:%02x:%02x    Diferenca:%7ld "
      "segundos",
      ecf[0], ecf[1], ecf[2], ecf[3], ecf[4], ecf[5], cpu[0], cpu[1], cpu[2], cpu[3], cpu[4],
      cpu[5], d);
  if (d < -60) {
    const int w = static_cast<int>(std::min(-d, kMostAdjust));
    ECFIF_avisa_txt_motivo(3, "AjustandoRelogio");
    vorn::drv::retardo(w);
    ECFIF_avisa_motivo(0);
    if ((r = printer_clock(ecf)) != 0) return r;
    vorn::drv::subtrai_segundos_bcd(ecf, w);
  } else if (d > 60) {
    vorn::drv::soma_segundos_bcd(ecf, static_cast<int>(std::min(d, kMostAdjust)));
  }
  char date[12], time[8];
  std::snprintf(date, sizeof date, "%02X%02X%02X%02X", ecf[0], ecf[1], 0x20, ecf[2]);
  std::snprintf(time, sizeof time, "%02X%02X%02X", ecf[3], ecf[4], ecf[5]);
  log(kLogData, "reducao_z(%s,%s)", date, time);
  return epRZ(date, time);
}

int reducao_z() {
  return settings().acerta_relogio ? reducao_z_acertando_relogio() : epRZ(nullptr, nullptr);
}

}  // namespace

}  // namespace fpep

using namespace fpep;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_entra_verao(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "entra_verao()");
    return verao(1);
  });
}

ECFIF_API int VR_STDCALL ECFIF_sai_verao(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "sai_verao()");
    return verao(2);
  });
}

ECFIF_API int VR_STDCALL ECFIF_reducao_z(void) {
  return guarded(kNoBuffers, [] { return reducao_z(); });
}

ECFIF_API int VR_STDCALL ECFIF_rz_sem_esperar(void) {
  return guarded(kNoBuffers, [] {
    log(kLogData, "RZ...");
    const int r = reducao_z();
    log(kLogData, "RZ=%d.", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_espera_terminar_reducao(void) {
  return guarded(kNoBuffers, [] {
    log(kLogData, "EsperaRZ...");
    vorn::drv::retardo(5);
    const int r = FPEPSON_exec_argum(0x0502, 0);
    log(kLogData, "EsperaRZ=%d.", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_reducao_z_com_relat(void) {
  return guarded(kNoBuffers, [] {
    int r = reducao_z();
    if (r == 0) ECFIF_abre_relatorio();
    log(kLogTrace, "ECFIF_reducao_z_com_relat()=%d.", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_mf_dia_livre(void) {
  return guarded(kNoBuffers, [] {
    unsigned char b[67];
    const int e = le_bloco_memoria_fiscal(b);
    if (e != 0) {
      log(kLogData, "mf_dia_livre()=%d, tratado como OK.", e);
      return 0;
    }
    int free = 0;
    for (int k = 48; k < 52; ++k) free = free * 10 + (b[k] >= '0' && b[k] <= '9' ? b[k] - '0' : 0);
    const int r = free > 0 ? 0 : 5;
    log(kLogTrace, "mf_dia_livre()=%d.", r);
    return r;
  });
}

}  // extern "C"
