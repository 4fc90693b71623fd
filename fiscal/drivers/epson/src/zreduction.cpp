// The Z reduction (with the printer clock pulled towards the computer's),
// summer time, and the fiscal memory's room for another day.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "block.hpp"
#include "docstate.hpp"
#include "driver.hpp"
#include "vorn/clocklib.h"
#include "vorn/moneyval2.h"

namespace fpep {

namespace {

// Runs the printer's Z reduction, switches its summer time and reads stored reduction records back
// by number. The exported calls go through guarded to reducao_z, which either leaves the time to
// the printer or sends a corrected one; both ways end in epRZ. A summer time request waits in the
// shared block until a second call or a successful epRZ applies it.
constexpr long kMostAdjust = 293;  // seconds a Z may move the clock

int aplica_horario_verao(bool enter) {
  int r = FPEPSON_exec_argum(0x0511, 0);
  if (r != 0) return r;
  const Cells& c = cells();
  // Position 6 is read, so a shorter reply counts as off. 0x0510 goes out with the same argument
  // for both directions, so this comparison alone tells entering from leaving.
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
  // A failed switch keeps the request, so the next call with the same value tries again instead of
  // recording.
  if (r == 0) {
    b.horario_verao = 0;
    mark_changed();
  }
  return r;
}

int epRZ(const char* date, const char* time) {
  log(kLogData, "epRZ...");
  grava_coo_seguinte(2);
  // Given texts must be exactly DDMMYYYY and hhmmss; a null one goes out as an empty field to keep
  // the other in place.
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
  // The request already stands in the block, so verao finds it equal and applies it at once. A
  // failure leaves it pending for later and does not change the result of the finished reduction.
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
  // A printer 120 s ahead, 10:02:00 against 10:00:00, waits 120 s and then reads 10:04:00; taking
  // 120 off gives 10:02:00, the computer's time by then and no earlier than the first reading. At
  // 1000 s ahead only 293 s are made up.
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
  // BCD bytes printed in hex show their decimal digits: 0x15, 0x06, 0x24 become 15062024, with the
  // century fixed.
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
    // The report opens only after a successful reduction, and its own result is dropped.
    if (r == 0) ECFIF_abre_relatorio();
    log(kLogTrace, "ECFIF_reducao_z_com_relat()=%d.", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_mf_dia_livre(void) {
  return guarded(kNoBuffers, [] {
    unsigned char b[67];
    const int e = le_bloco_memoria_fiscal(b);
    // A failed read must not stop the caller, so 5 is kept for a count actually read as zero.
    if (e != 0) {
      log(kLogData, "mf_dia_livre()=%d, tratado como OK.", e);
      return 0;
    }
    int free = 0;
    // A non-digit counts as 0: "0012" gives 12 and result 0, "0000" gives result 5.
    for (int k = 48; k < 52; ++k) free = free * 10 + (b[k] >= '0' && b[k] <= '9' ? b[k] - '0' : 0);
    const int r = free > 0 ? 0 : 5;
    log(kLogTrace, "mf_dia_livre()=%d.", r);
    return r;
  });
}

}  // extern "C"

namespace fpep {

namespace {

// The record of command 0x090D for a Z number: up to 5 tries.
int le_rz_bloco(int command, int extension, int number) {
  int r = 0;
  for (int k = 0; k < 5; ++k) {
    // Each try builds the request anew with the number's last four digits, 12345 asking for 2345;
    // a build failure is not retried.
    if (inicia_comando(command, extension) != 0 ||
        adiciona_campo_numero(std::to_string(number % 10000).c_str(), 4) != 0)
      return 2;
    if ((r = FPEPSON_exec(command)) == 0) return 0;
  }
  return r;
}

// Treats the record as consecutive 8-byte slots; the highest index used is 117, so it must span at
// least 944 bytes.
unsigned char* slot(ECFIF_rz* rz, int k) { return reinterpret_cast<unsigned char*>(rz) + 8 * k; }

// Field n of the reply as a number into the slot: 0, or 36.
int field_to(ECFIF_rz* rz, int k, int n) {
  char text[64];
  int length = 0;
  if (GetF(reinterpret_cast<unsigned char*>(text), sizeof text, &length, n) != 0) return 36;
  text[length] = 0;
  _ato8(slot(rz, k), text);
  return 0;
}

uint64_t value(ECFIF_rz* rz, int k) {
  uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | slot(rz, k)[i];
  return n;
}

int rate_pairs(ECFIF_rz* rz, int rate_slot, int total_slot) {
  // Pairs start at field 31, so k = 2 reads 35 and 36. Slots of pairs the reply lacks keep what
  // they held.
  for (int k = 0; k < 18 && 31 + 2 * k <= CountFields(); ++k) {
    if (field_to(rz, rate_slot + k, 31 + 2 * k) != 0 ||
        field_to(rz, total_slot + k, 32 + 2 * k) != 0)
      return 36;
  }
  return 0;
}

int le_rz(ECFIF_rz* rz, int number) {
  const int m = driver_cells().modelo_ecf;
  if (versao_sup_120() != 1 && m != 7 && m != 8 && m != 9) return 15;
  if (!rz) return 2;
  char coo[16] = {};
  if (vorn::drv::le_arquivo_em_buffer(kCooFile, coo, 6) != 0) std::strcpy(coo, "0");
  _ato8(slot(rz, 19), coo);
  int r = le_rz_bloco(0x090D, 0, number);
  if (r != 0) return r;
  if (CountFields() <= 5) {
    log(kLogTrace, "le_rz() com poucos campos(%d).", CountFields());
    return 42;
  }
  // Each entry is a reply field and its slot. Field 9 is absent because only the subtraction below
  // uses it, after slot 6 is filled.
  static constexpr int kFields[][2] = {{6, 2},   {7, 1},   {8, 3},   {10, 13}, {11, 14}, {12, 15},
                                       {13, 16}, {14, 17}, {15, 18}, {16, 9},  {17, 10}, {19, 11},
                                       {20, 12}, {22, 7},  {23, 8},  {28, 0},  {30, 6}};
  for (const auto& f : kFields) {
    if (field_to(rz, f[1], f[0]) != 0) return 36;
  }
  unsigned char v[8] = {};
  {
    char text[64];
    int length = 0;
    if (GetF(reinterpret_cast<unsigned char*>(text), sizeof text, &length, 9) != 0) return 36;
    text[length] = 0;
    _ato8(v, text);
  }
  uint64_t venda = 0;
  for (int i = 7; i >= 0; --i) venda = (venda << 8) | v[i];
  // With field 30 at 100000 and field 9 at 25000, slot 5 becomes 75000, stored low byte first.
  const uint64_t five = value(rz, 6) - venda;
  for (int i = 0; i < 8; ++i) slot(rz, 5)[i] = static_cast<unsigned char>(five >> (8 * i));
  if ((r = rate_pairs(rz, 60, 40)) != 0) return r;
  // This brings a new reply, so everything wanted from the first one must be taken before it.
  if ((r = le_rz_bloco(0x090D, 1, number)) != 0) return r;
  if (CountFields() <= 5) {
    log(kLogTrace, "le_rz() com poucos campos(%d).", CountFields());
    return 42;
  }
  if ((r = rate_pairs(rz, 100, 80)) != 0) return r;
  grava_coo_seguinte(2);
  return 0;
}

}  // namespace

}  // namespace fpep

extern "C" ECFIF_API int VR_STDCALL ECFIF_le_rz(ECFIF_rz* rz, int n) {
  return guarded(kNoBuffers, [&] { return le_rz(rz, n); });
}
