// The printer's identification (model, firmware, version record) and the
// small capability and sensor queries.
#include <cstdio>

#include "block.hpp"
#include "docstate.hpp"
#include "driver.hpp"
#include "vorn/fplog.h"

namespace fpep {

namespace {

struct ModelRow {
  const char* text;
  uint8_t code;
};
constexpr ModelRow kModels[] = {
    {"TM-T81 FBII", 1},    {"TM-T88 FBII", 6},  {"TM-T88 FB", 2},
    {"TM-U675 FB", 3},     {"TM-H6000 FB", 4},  {"TM-H6000 FBII", 5},
    {"TM-H6000 FBIII", 7}, {"TM-T81 FBIII", 8}, {"TM-T88 FBIII", 9},
};

// The model text of the identification record: 20 characters, blank-padded.
uint8_t model_code(const unsigned char* field) {
  // All 20 characters are compared, so "TM-T88 FB" cannot match a "TM-T88 FBII" and the order of
  // the rows does not matter.
  for (const auto& m : kModels) {
    char padded[21];
    std::snprintf(padded, sizeof padded, "%-20s", m.text);
    if (std::memcmp(padded, field, 20) == 0) return m.code;
  }
  // 0 stands for an unknown model, which versao turns into 29.
  return 0;
}

// Anything that is not a digit counts as 0, so a blank-padded " 48" reads as 48 in number3.
int digit(unsigned char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }
int number3(const unsigned char* at) {
  return digit(at[0]) * 100 + digit(at[1]) * 10 + digit(at[2]);
}
// Two digits packed into one byte: "12" becomes 0x12.
uint8_t bcd(const unsigned char* at) {
  return static_cast<uint8_t>((digit(at[0]) << 4) | digit(at[1]));
}

// Identifies the printer once, then builds a 24-byte record in returned from the identification
// and capability blocks. The firmware cell doubles as the "already done" mark, so the failures
// after it is set put it back to 0.
int versao() {
  log(kLogTrace, "versao()");
  int& firmware = *ECFIF_aponta_versao_firmware();
  // A known version ends the call here: nothing is sent, and returned keeps what the last command
  // left.
  if (firmware != 0) return 0;
  unsigned char id[129];
  if (le_bloco_versao(id) != 0) return 39;
  log(kLogData, "%s; %s.", _ECFIF_texto_id_versao, FPCOMMON_versao_da_biblioteca());
  // Joins the first and third pairs of the version text: "01.00.04" gives 0x0104.
  firmware = (bcd(id + 107) << 8) | bcd(id + 113);
  char text[21];
  std::memcpy(text, id + 60, 20);
  text[20] = 0;
  log(kLogTrace, "modelo=[%s].", text);
  const uint8_t code = model_code(id + 60);
  if (code == 0) {
    firmware = 0;  // unknown: the next call reads again
    return 29;
  }
  // Stored before the capabilities are read, so the model stays known even if that read fails.
  driver_cells().modelo_ecf = code;
  unsigned char cap[26];
  if (le_bloco_capacidades(cap) != 0) {
    firmware = 0;
    return 39;
  }
  // Record offsets of the capability fields (3N 3N 1T x7 3N 3N 1T x4 3N).
  const unsigned char* f1 = cap + 0;
  // Fields 1 and 2 take bytes 0 to 5 and fields 3 to 9 one byte each from 6, which puts fields 4,
  // 5 and 6 at 7, 8 and 9. Field 10 fills 13 to 15, so field 11 starts at 16.
  const unsigned char f4 = cap[7], f5 = cap[8], f6 = cap[9];
  const unsigned char* f11 = cap + 16;
  const unsigned char f15 = cap[22];
  const unsigned char* f16 = cap + 23;
  int cols = number3(f16);
  if (cols > 50) cols = 50;
  driver_cells().colunas = cols;
  unsigned char v[24] = {};
  v[0] = static_cast<unsigned char>(firmware >> 8);
  v[1] = static_cast<unsigned char>(firmware & 0xFF);
  v[2] = '[';
  v[3] = static_cast<unsigned char>(cols);
  v[4] = 0;
  v[5] = 1;
  v[6] = '-';
  v[7] = 3;
  // Three yes/no fields as bits: 'S', 'N', 'S' gives 0x02 + 0x08 = 0x0A.
  v[8] = static_cast<unsigned char>((f4 == 'S' ? 0x02 : 0) | (f5 == 'S' ? 0x01 : 0) |
                                    (f6 == 'S' ? 0x08 : 0));
  v[9] = 0;
  v[10] = 1;
  const int n1 = number3(f1);
  // Split into high and low byte, since up to 999 does not fit in one: 300 is stored as 1 and 44.
  v[11] = static_cast<unsigned char>(n1 >> 8);
  v[12] = static_cast<unsigned char>(n1 & 0xFF);
  // A printer without columns would divide by zero: 0 is stored then.
  v[13] = static_cast<unsigned char>(cols ? number3(f11) / cols : 0);
  v[14] = 2;
  v[15] = 20;
  v[16] = 20;
  v[17] = 1;
  v[18] = f4 == 'S' ? 1 : 0;
  v[19] = f4 == 'S' ? 'F' : 0;
  v[20] = 8;
  v[21] = 10;
  v[22] = f15 == 'S' ? 1 : 0;
  v[23] = 0;
  Cells& c = cells();
  // Written last, because returned is also where each command's reply is copied.
  std::memcpy(c.returned, v, sizeof v);
  c.returned[sizeof v] = 0;
  c.returned_length = sizeof v;
  return 0;
}

// The sensor record of the selected bytes, from one status query.
int sensores(int selection) {
  // The later tests, teste_papel included, read the status bytes this query leaves in the buffer.
  const int r = consulta_status();
  if (r != 0) return r;
  const Cells& c = cells();
  if (!c.buffer || c.used < 4) return 36;
  // Bytes not selected stay 0. The selection bits do not follow the byte order: 0x02, 0x04, 0x10,
  // 0x01 and 0x08 fill bytes 0 to 4.
  unsigned char s[5] = {};
  const bool drawer_bit = (c.buffer[0] & 0x10) != 0;
  // The setting gives the polarity: with gaveta_fechada on, the bit is taken as it is, otherwise
  // inverted.
  if (selection & 0x02) s[0] = settings().gaveta_fechada ? drawer_bit : !drawer_bit;
  if (selection & 0x04) s[1] = teste_papel() ? 1 : 0;
  // A constant 1: no status bit is read for this byte.
  if (selection & 0x10) s[2] = 1;
  if (selection & 0x01) s[3] = (c.buffer[2] & 0x10) ? 1 : 0;
  if (selection & 0x08) s[4] = (c.buffer[0] & 0x20) ? 1 : 0;
  Cells& w = cells();
  // Replaces the status reply that the query itself copied into returned.
  std::memcpy(w.returned, s, sizeof s);
  w.returned[sizeof s] = 0;
  w.returned_length = sizeof s;
  return 0;
}

bool model_7_to_9() {
  const int m = driver_cells().modelo_ecf;
  return m == 7 || m == 8 || m == 9;
}

// The last mode logged. -1 equals no mode, so the first call is logged, and later ones only on a
// change.
int g_last_multiplication = -1;

}  // namespace

}  // namespace fpep

using namespace fpep;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_versao(void) {
  return guarded(kNoBuffers, [] { return versao(); });
}

ECFIF_API int VR_STDCALL ECFIF_apenas_versao(void) {
  log(kLogTrace, "apenas_versao()");
  return ECFIF_versao();
}

ECFIF_API int VR_STDCALL ECFIF_le_sensores(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "le_sensores()...");
    // 31 is 0x1F: all five selection bits.
    const int r = sensores(31);
    if (r != 0) {
      log(kLogTrace, "le_sensores()=%d.", r);
    } else {
      dump(kLogTrace, "le_sensores()", cells().returned, 5);
    }
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_selec_sensores(int seletor) {
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "le_selec_sensores(%d)...", seletor);
    const int r = sensores(seletor);
    if (r != 0) {
      log(kLogTrace, "le_selec_sensores()=%d.", r);
    } else {
      dump(kLogTrace, "le_selec_sensores()", cells().returned, 5);
    }
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_mf_estat(void) {
  log(kLogTrace, "mf_estat()");
  return 0;
}
ECFIF_API int VR_STDCALL ECFIF_suporta_desc_item_pos(void) {
  log(kLogTrace, "suporta_desc_item_pos()");
  return 0;
}
ECFIF_API int VR_STDCALL ECFIF_pode_desc_item(void) {
  log(kLogTrace, "pode_desc_item()");
  return 0;
}
ECFIF_API int VR_STDCALL ECFIF_pode_acres_item(void) {
  log(kLogTrace, "pode_acres_item()");
  return 0;
}
ECFIF_API int VR_STDCALL ECFIF_pode_ler_dados_antes_da_rz(void) {
  log(kLogTrace, "pode_ler_dados_antes_da_rz()");
  return 1;
}

ECFIF_API int VR_STDCALL ECFIF_maximo_de_itens(void) {
  // Sends nothing: until versao has stored a model the code matches none of these and the answer
  // is 500.
  const int m = driver_cells().modelo_ecf;
  const int n = (m == 1 || m == 5 || m == 6 || m == 7 || m == 8 || m == 9) ? 999 : 500;
  log(kLogTrace, "maximo_de_itens()=%d.", n);
  return n;
}

// A setting of 1 to 3 forces mode 0 to 2 without asking the printer. Otherwise only models 7 to 9
// are asked, and a failed or short reply gives 0.
ECFIF_API int VR_STDCALL ECFIF_modo_multiplicacao(void) {
  return guarded(0, [] {
    const int forced = settings().multiplic;
    int mode = 0;
    if (forced >= 1 && forced <= 3) {
      mode = forced - 1;
    } else if (model_7_to_9()) {
      mode = FPEPSON_exec_argum(0x0586, 0) == 0 && cells().used > 6 && cells().buffer[6] == 'S' ? 2
                                                                                                : 0;
    }
    if (mode != g_last_multiplication) {
      log(kLogData, "Multipl=%d(forc=%d)", mode, forced);
      g_last_multiplication = mode;
    }
    return mode;
  });
}

ECFIF_API int VR_STDCALL ECFIF_pode_canc_anterior(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "pode_canc_anterior()");
    const int r = FPEPSON_exec_argum(0x0908, 0);
    if (r != 0) return r;
    // A value of 1 from byte 6 answers 0 and any other answers 1; a failing command returns its
    // own code instead.
    return vorn::drv::bcd4_para_binario(vorn::drv::le_bcd2(6)) == 1 ? 0 : 1;
  });
}

ECFIF_API int VR_STDCALL ECFIF_pode_reduzir(void) {
  return guarded(0, [] {
    const int r = FPEPSON_exec_argum(0x0810, 0);
    log(kLogData, "pode_reduzir=%d.", r);
    // A failed command counts as "no", with no error passed on.
    if (r != 0) return 0;
    const Cells& c = cells();
    const unsigned char b = c.used > 6 ? c.buffer[6] : 0;
    // Only '2' and '3' refuse. A reply without data leaves b at 0 and so answers 1.
    return b == '2' || b == '3' ? 0 : 1;
  });
}

ECFIF_API int VR_STDCALL ECFIF_pode_ler_rz(void) {
  return guarded(0, [] {
    log(kLogTrace, "pode_ler_rz()");
    return versao_sup_120() == 1 || model_7_to_9() ? 1 : 0;
  });
}

// Reports the first condition found: paper, then status bits 0x20 and 0x40, then the state from
// 0x0810.
ECFIF_API int VR_STDCALL ECFIF_verifica(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "verifica()");
    int r = consulta_status();
    if (r != 0) return r;
    const Cells& c = cells();
    if (!c.buffer || c.used < 2) return 36;
    if (teste_papel()) return 11;
    const unsigned char printer = c.buffer[0];
    if (printer & 0x20) return 71;
    if (printer & 0x40) return 12;
    // This command overwrites the buffer, so the status tests have to come before it.
    r = FPEPSON_exec_argum(0x0810, 0);
    if (r != 0) return r;
    return cells().used > 6 && cells().buffer[6] == '4' ? 16 : 0;
  });
}

// Accepts 0 to 29 whatever the number of entries. Past the last entry the caller still gets 0,
// with a record of zero digits, so the return value does not show where the list ends.
FPEPSON_API int VR_STDCALL FPEPSON_le_vinculavel(int indice, void* entrada) {
  return guarded(2, [&] {
    if (indice < 0 || indice > 29 || !entrada) return 2;
    auto* out = static_cast<VinculadoPendente*>(entrada);
    if (indice < vinculados()) {
      std::memcpy(out, &block().lista_vinculados[indice], sizeof *out);
      // Texts stay within their fields even when the restored block lacks NULs.
      out->amount[sizeof out->amount - 1] = 0;
      out->coo[sizeof out->coo - 1] = 0;
    } else {
      std::memset(out, 0, sizeof *out);
      std::memset(out->amount, '0', 13);
      std::memset(out->coo, '0', 6);
    }
    return 0;
  });
}

}  // extern "C"
