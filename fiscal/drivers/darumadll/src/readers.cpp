// The host's reads of the printer's state, configuration, manufacturing
// block, sensors and names: the contract state from the status text and
// the document items, the 100-byte configuration record, the sensor block,
// the payment-form and non-fiscal totaliser names.
#include <cstdio>
#include <cstring>

#include "block.hpp"
#include "driver.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpdarumadll.h"
#include "vorn/fplog.h"
#include "vorn/plat/boundary.hpp"

namespace fpdd {

namespace {

// An answer waiting cannot mend: a function the framework lacks, no
// memory, a bad argument.
bool sem_remedio(int r) { return r >= 20900 || r == 2 || r == 42 || r == 44; }

// Two digit characters as one BCD byte (a NUL counts 0).
uint8_t bcd(char hi, char lo) {
  return static_cast<uint8_t>(((static_cast<unsigned>(hi) & 0xF) << 4) |
                              (static_cast<unsigned>(lo) & 0xF));
}

// One read of the contract state: 0 with *state set, or a failure.
int estado_uma_vez(uint8_t* state) {
  log(kLogData, "le_estado_do_ecf()...");
  if (const int r = configura_framework()) return r;
  char s[kStatusLength + 1];
  if (const int r = le_status(s)) return r;
  Block& b = block();
  char kind[2];
  if (s[3] != '1') {
    b.subestado_dia = 32;
    mark_changed();
    if (const int r = le_informacao(56, kind, 1)) return r;
    *state = kind[0] == '4' ? 9 : 1;
  } else {
    b.subestado_dia = 16;
    mark_changed();
    if (const int r = le_informacao(56, kind, 1)) return r;
    bool idle = false;
    if (kind[0] == '1' || kind[0] == '2') {
      *state = 3;
      if (kind[0] == '2') {
        b.documento_aberto = 2;
        *state = 4;
      }
      char phase[2];
      if (const int r = le_informacao(57, phase, 1)) return r;
      const char p = phase[0];
      if (p == '1') *state = 3;
      else if (p == '2' || p == '3') *state = 6;
      else if (p == '4') *state = 7;
      else if (p >= '5' && p <= '8') *state = 4;
      else idle = true;
    } else if (kind[0] == '3') {
      *state = 5;
    } else if (kind[0] == '4') {
      *state = 9;
    } else {
      idle = true;
    }
    if (idle) {
      *state = 2;
      if (documento_aberto() == 2 && (tipo_cnf() == 1 || tipo_cnf() == 2)) *state = 4;
      if (documento_aberto() != 2) b.documento_aberto = 0;
    }
  }
  log(kLogData, "le_estado_do_ecf()=%d.", *state);
  return 0;
}

// Repeats a read with the warning and a 5-s wait until it succeeds; a
// function the framework lacks ends it at once.
template <class F>
int ate_conseguir(const char* warning, F&& read) {
  int r;
  while ((r = read()) != 0 && !sem_remedio(r)) {
    ECFIF_avisa_txt_motivo(3, warning);
    vorn::drv::retardo(5);
  }
  ECFIF_avisa_txt_motivo(0, nullptr);
  return r;
}

int sensores_uma_vez(int mask, uint8_t rec[5]) {
  std::memset(rec, 0, 5);
  if ((mask & 0x1F) == 0) return 0;
  if (const int r = configura_framework()) return r;
  if (mask & 0x04) {
    const int r = verifica_papel(settings().papel);
    if (r != 0 && r != 11) return r;
    rec[1] = r == 11;
  }
  if (mask & (0x01 | 0x02 | 0x08 | 0x10)) {
    char s[kStatusLength + 1];
    if (const int r = le_status(s)) return r;
    if (mask & 0x02) rec[0] = (s[8] == '1') != (settings().gaveta_fechada != 0);
    if (mask & 0x10) rec[2] = s[15] == '0';
    if (mask & 0x01) rec[3] = s[0] == '1';
    if (mask & 0x08) rec[4] = s[16] == '1';
  }
  return 0;
}

int configuracao_uma_vez(uint8_t* cfg) {
  std::memset(cfg, 0, sizeof(ECFIF_cfg));
  *ECFIF_aponta_versao_firmware() = 0;
  if (const int r = ECFIF_versao()) return r;
  std::memcpy(cfg + 2, ECFIF_aponta_retornado(), 24);
  const uint16_t word = static_cast<uint16_t>((cfg[2] << 8) | cfg[3]);
  std::memcpy(cfg, &word, sizeof word);
  if (const int r = ECFIF_le_fabricacao()) return r;
  std::memcpy(cfg + 26, ECFIF_aponta_retornado(), 18);
  auto* text = reinterpret_cast<char*>(cfg);
  std::snprintf(text + 53, 21, "%s", "Daruma");
  vorn::drv::completa_com_brancos(text + 53, 20);
  std::snprintf(text + 74, 21, "%s", texto_do_modelo(st().tipo_modelo));
  vorn::drv::completa_com_brancos(text + 74, 20);
  if (configura_framework() == 0) {
    char ecf[4], date[9], coo[7];
    int r = le_informacao(107, ecf, 3);
    if (r == 0) r = le_informacao(70, date, 8);
    if (r == 0) r = le_informacao(26, coo, 6);
    if (r != 0) {
      log(kLogData, "le_configuracao()=%d.", r);
      return r;
    }
    cfg[44] = static_cast<uint8_t>(ecf[0] & 0xF);
    cfg[45] = bcd(ecf[1], ecf[2]);
    cfg[47] = bcd(date[0], date[1]);
    cfg[48] = bcd(date[2], date[3]);
    cfg[49] = bcd(date[6], date[7]);
    for (int k = 0; k < 3; ++k) cfg[50 + k] = bcd(coo[2 * k], coo[2 * k + 1]);
  }
  uint8_t state = 0;
  ECFIF_le_estado_do_ecf(&state);
  cfg[46] = state;
  log(kLogData, "le_configuracao():v%02x %s %s %02x%02x %02x%02x%02x COO=%02x%02x%02x e%u.", cfg[2],
      text + 53, text + 74, cfg[44], cfg[45], cfg[47], cfg[48], cfg[49], cfg[50], cfg[51], cfg[52],
      static_cast<unsigned>(cfg[46]));
  return 0;
}

int fabricacao() {
  st().registro_repete = 0;
  uint8_t rec[18] = {};
  int r = configura_framework();
  char owners[3], serial[22], counters[12];
  if (r == 0) r = le_informacao(94, owners, 2);
  if (r == 0) r = le_informacao(78, serial, 21);
  if (r == 0) r = le_informacao(20, counters, 11);
  if (r != 0) {
    st().registro_repete = 24;
    return r;
  }
  for (int k = 0; k < 4; ++k) rec[k] = bcd(serial[12 + 2 * k], serial[13 + 2 * k]);
  rec[4] = static_cast<uint8_t>(counters[0] & 0xF);
  rec[5] = bcd(counters[1], counters[2]);
  rec[6] = bcd(counters[3], counters[4]);
  rec[7] = bcd(counters[5], counters[6]);
  const char* end = owners;
  int32_t n = vorn::plat::strtol32(owners, &end, 10);
  if (end == owners) n = 0;
  int left = 10 - n;
  if (left < 0) left = 0;
  char four[5];
  std::snprintf(four, sizeof four, "%04d", left % 10000);
  rec[8] = bcd(four[0], four[1]);
  rec[9] = bcd(four[2], four[3]);
  rec[10] = 0x00;
  rec[11] = 0x10;
  rec[12] = bcd(counters[7], counters[8]);
  rec[13] = bcd(counters[9], counters[10]);
  rec[16] = 0x20;
  rec[17] = 0x29;
  std::memcpy(ECFIF_aponta_retornado(), rec, sizeof rec);
  *ECFIF_aponta_tam_retorno() = sizeof rec;
  log(kLogDetails,
      "le_fabricacao():CGC=v%02x%02x,t%02x%02x CRZ_t=%02x%02x RZR=%02x%02x CRO=%02x%02x "
      "CRZ=%02x%02x FAB=%02x%02x%02x%02x.",
      rec[8], rec[9], rec[10], rec[11], rec[16], rec[17], rec[12], rec[13], rec[4], rec[5], rec[6],
      rec[7], rec[0], rec[1], rec[2], rec[3]);
  return 0;
}

// A name of the 20 entries of 15 characters of an information item.
int le_nome(int item, int index, char* out, const char* prefix_format) {
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, prefix_format, index);
  if (index < 0 || index > 19) return 19;
  if (!out) return 2;
  *out = '\0';
  int r = configura_framework();
  char list[301];
  if (r == 0) r = le_informacao(item, list, 300);
  if (r != 0) {
    log(kLogData, "%s r=%d.", prefix, r);
    return r;
  }
  char entry[16];
  std::memcpy(entry, list + 15 * index, 15);
  entry[15] = '\0';
  if (static_cast<unsigned char>(entry[0]) == 0xFF && entry[1] == ' ') entry[0] = '\0';
  vorn::drv::copia_ajustando_caracteres(out, entry, 15);
  log(kLogData, "%s [%s]", prefix, out);
  return 0;
}

const bool g_registered = (registra_repeticao(24, fabricacao), true);

}  // namespace

const char* texto_do_modelo(int type) {
  static constexpr const char* kModelTexts[] = {
      "ECF-IF FS2100T", "ECF-IF FS600",  "ECF-IF FS600 USB", "ECF-IF FS700 L", "ECF-IF FS700 M",
      "ECF-IF FS700 H", "ECF-IF MACH 1", "ECF-IF MACH 2",    "ECF-IF MACH 3",  "ECF-IF FS800i"};
  return type >= 1 && type <= 10 ? kModelTexts[type - 1] : "Modelo desconhecido";
}

}  // namespace fpdd

using namespace fpdd;

ECFIF_API int VR_STDCALL ECFIF_le_estado_do_ecf(uint8_t* estado) {
  return vorn::plat::guarded(0, [&] {
    if (!estado) return 2;
    log(kLogEntries, "Estado(%u;%u)...", static_cast<unsigned>(documento_aberto()),
        static_cast<unsigned>(subestado_dia()));
    uint8_t state = *estado;
    const int r = ate_conseguir("Lendo estado ECF", [&] { return estado_uma_vez(&state); });
    if (r != 0) return r;  // the framework lacks a function: the byte as it was
    *estado = state;
    log(kLogData, "Estado(%u;%u)=%u.", static_cast<unsigned>(documento_aberto()),
        static_cast<unsigned>(subestado_dia()), static_cast<unsigned>(state));
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_selec_sensores(int seletor) {
  return vorn::plat::guarded(0, [&] {
    uint8_t rec[5] = {};
    const int r = ate_conseguir("Lendo sensores", [&] { return sensores_uma_vez(seletor, rec); });
    std::memcpy(ECFIF_aponta_retornado(), rec, sizeof rec);
    *ECFIF_aponta_tam_retorno() = sizeof rec;
    if (vorn::drv::log_on(kLogData)) FPLOG_dump("le_sensores()", rec, sizeof rec);
    return r;  // 0, or what waiting cannot mend
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_sensores(void) { return ECFIF_le_selec_sensores(31); }

ECFIF_API int VR_STDCALL ECFIF_tem_doc_autent(void) {
  log(kLogEntries, "tem_doc_autent()");
  return 0;
}
ECFIF_API int VR_STDCALL ECFIF_mf_estat(void) {
  log(kLogEntries, "mf_estat()");
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_le_fabricacao(void) {
  return vorn::plat::guarded(24, [] {
    log(kLogEntries, "le_fabricacao()...");
    const int r = fabricacao();
    log(kLogData, "le_fabricacao()=%d.", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_configuracao(ECFIF_cfg* cfg) {
  return vorn::plat::guarded(2, [&] {
    if (!cfg) return 2;
    auto* bytes = reinterpret_cast<uint8_t*>(cfg);
    int r = 0;
    for (int k = 1; k <= 3; ++k) {
      r = configuracao_uma_vez(bytes);
      if (r == 0) break;
      log(kLogEntries, "executa_retentando[%d/%d]=%d.", k, 3, r);
    }
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_pega_configuracao(void) {
  return vorn::plat::guarded(2, [] {
    ECFIF_cfg* cfg = ECFIF_aponta_cfg();
    auto* bytes = reinterpret_cast<uint8_t*>(cfg);
    if (bytes[2] != 0) return 0;
    const int r = ECFIF_le_configuracao(cfg);
    if (r != 0) {
      std::memset(bytes, 0, sizeof(ECFIF_cfg));
      bytes[5] = static_cast<uint8_t>(st().colunas);
      bytes[6] = 0;
      bytes[7] = 1;
      bytes[8] = '-';
    }
    log(kLogData, "pega_configuracao()=%d", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_cnf(int indice, char* nome) {
  return vorn::plat::guarded(2, [&] {
    if (indice < 0 || indice > 19) return 19;
    if (!nome) return 2;
    nome[0] = 2;
    return le_nome(127, indice, nome + 1, "le_cnf(%d):");
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_forma_de_pagamento(int indice, char* nome) {
  return vorn::plat::guarded(2, [&] { return le_nome(126, indice, nome, "le_fpg(%d):"); });
}
