// The last Z reduction (firmware 1.15): command 59, then "++" for every
// further line until the printer answers "]"; the record gets the slots
// the lines give and keeps the caller's bytes in every other one.
#include <cstdio>

#include "driver.hpp"
#include "vorn/memcap.h"
#include "vorn/moneyval2.h"

namespace fpsw {

namespace {

// Reads one Z reduction from the printer into the caller's record. le_rz checks its arguments and
// owns the item buffer, le_linhas copies each answer into Linhas before the next command replaces
// it, and preenche converts the collected text to numbers. Conversion starts only after the whole
// reading has succeeded, so a failed reading leaves the record untouched.
constexpr int kLeitura = 59, kMais = -1, kAborta = 41;
constexpr int kLista = 900;      // characters of items kept
constexpr int kMaxLinhas = 100;  // lines after the first before giving up
constexpr int kItem = 23, kMaxItens = 39;

// n must stay below 32 to leave room for the NUL; the callers here pass 18 at most. The eight
// bytes _ato8 leaves in v are copied as they stand.
uint64_t numero(const char* digits, int n) {
  char t[32];
  std::memcpy(t, digits, static_cast<std::size_t>(n));
  t[n] = '\0';
  unsigned char v[8] = {};
  _ato8(v, t);
  uint64_t out;
  std::memcpy(&out, v, sizeof out);
  return out;
}

struct Linhas {
  char crz[5], coo[7], data[11], cro[5];
  char gt[19], gt_inicial[19];
  char* lista;
  int tam = 0;
  bool linha3 = false;
};

// Lines are joined without a separator, so an item split between two answers becomes whole again.
// Text beyond 900 characters is dropped, and the NUL then takes the extra byte le_rz allocates.
void acrescenta(Linhas& l, int from) {
  for (int p = from; p < tam_resposta() && l.tam < kLista; ++p)
    l.lista[l.tam++] = static_cast<char>(resp(p));
  l.lista[l.tam] = '\0';
}

void aborta_leitura() { ECFSW_exec_argum(kAborta, "N"); }

// The lines into l: 0, or the failure with the reading aborted.
int le_linhas(Linhas& l, int n) {
  char data[32];
  // The same number goes in twice: n = 12 gives "0012", six blanks, "0012", six blanks.
  std::snprintf(data, sizeof data, "%04d      %04d      ", n, n);
  if (const int r = ECFSW_exec_argum(kLeitura, data)) return r;
  if (!copia_campo(51, 4, l.crz) || !copia_campo(76, 6, l.coo) || !copia_campo(82, 10, l.data) ||
      !copia_campo(99, 4, l.cro)) {
    aborta_leitura();
    return ECFSW_R_FORMA_RESPOSTA;
  }
  for (int linha = 2;; ++linha) {
    if (linha > kMaxLinhas) {
      log(kLogData, "Cmd++[%d]:r%d.", linha, 46);
      aborta_leitura();
      return 46;
    }
    const int r = ECFSW_exec(kMais);
    if (r != 0) {
      log(kLogData, "Cmd++[%d]:r%d.", linha, r);
      aborta_leitura();
      return r;
    }
    if (tam_resposta() == 1 && resp(0) == ']') break;
    if (linha == 3) {
      if (!copia_campo(8, 18, l.gt) || !copia_campo(31, 18, l.gt_inicial)) {
        aborta_leitura();
        return ECFSW_R_FORMA_RESPOSTA;
      }
      l.linha3 = true;
      acrescenta(l, 72);
    } else if (linha > 3) {
      acrescenta(l, 5);
    }
  }
  ECFSW_dorme(2);
  return l.linha3 ? 0 : ECFSW_R_FORMA_RESPOSTA;
}

struct Etiqueta {
  const char* tag;
  uint64_t ECFIF_rz::*slot;
};
// Tags are padded to five characters because that many are compared; the 18 digits after them
// complete the 23 of an item.
const Etiqueta kEtiquetas[] = {
    {"DT   ", &ECFIF_rz::desc_icms},   {"DS   ", &ECFIF_rz::desc_iss},
    {"AT   ", &ECFIF_rz::acresc_icms}, {"AS   ", &ECFIF_rz::acresc_iss},
    {"CT   ", &ECFIF_rz::canc_icms},   {"CS   ", &ECFIF_rz::canc_iss},
    {"F1   ", &ECFIF_rz::f1},          {"I1   ", &ECFIF_rz::i1},
    {"N1   ", &ECFIF_rz::n1},          {"FS1  ", &ECFIF_rz::fs1},
    {"IS1  ", &ECFIF_rz::is1},         {"NS1  ", &ECFIF_rz::ns1},
};

void preenche(ECFIF_rz* rz, const Linhas& l, const char* coo_inicial) {
  const char ddmmyyyy[8] = {l.data[0], l.data[1], l.data[3], l.data[4],
                            l.data[6], l.data[7], l.data[8], l.data[9]};
  rz->data = numero(ddmmyyyy, 8);
  rz->coo = numero(l.coo, 6);
  rz->crz = numero(l.crz, 4);
  rz->cro = numero(l.cro, 4);
  rz->gt = numero(l.gt, 18);
  rz->gt_inicial = numero(l.gt_inicial, 18);
  rz->coo_inicial = numero(coo_inicial, static_cast<int>(std::strlen(coo_inicial)));
  int t = 0, s = 0;
  // Only whole items count: with tam = 50 two are read and the last 4 characters are ignored.
  for (int i = 0; i < kMaxItens && (i + 1) * kItem <= l.tam; ++i) {
    const char* item = l.lista + i * kItem;
    const char* value = item + 5;
    bool tagged = false;
    for (const Etiqueta& e : kEtiquetas) {
      if (std::memcmp(item, e.tag, 5) == 0) {
        rz->*e.slot = numero(value, 18);
        tagged = true;
        break;
      }
    }
    if (tagged) continue;
    // Rates fill their slots in order of arrival: "T1800" stores 1800 and the 18 digits behind it
    // at the same index. Items beyond ECFIF_RZ_ALIQUOTAS are skipped.
    if (item[0] == 'T' && t < ECFIF_RZ_ALIQUOTAS) {
      rz->icms_aliquota[t] = numero(item + 1, 4);
      rz->icms_total[t++] = numero(value, 18);
    } else if (item[0] == 'S' && s < ECFIF_RZ_ALIQUOTAS) {
      rz->iss_aliquota[s] = numero(item + 1, 4);
      rz->iss_total[s++] = numero(value, 18);
    }
  }
}

int le_rz(ECFIF_rz* rz, int n) {
  if (!rz) return 2;
  if (!eh_versao(kV115)) return 15;
  void* buffer = nullptr;
  if (MEMCAP_alocou(&buffer, kLista + 1) == 0 || !buffer) return 42;
  Linhas l{};
  l.lista = static_cast<char*>(buffer);
  l.lista[0] = '\0';
  char coo_inicial[16] = "0";
  if (ECFSW_le_coo_inicial(coo_inicial) != 0 || coo_inicial[0] == '\0')
    std::strcpy(coo_inicial, "0");
  const int r = le_linhas(l, n);
  if (r == 0) preenche(rz, l, coo_inicial);
  MEMCAP_libera(&buffer);
  if (r == 0) grava_coo_inicial(2);
  return r;
}

}  // namespace

}  // namespace fpsw

using namespace fpsw;

extern "C" ECFIF_API int VR_STDCALL ECFIF_le_rz(ECFIF_rz* rz, int n) {
  return guarded(37, [&] { return le_rz(rz, n); });
}
