// The indexed information texts, over a cache of the printer's identity
// block (27 "H"), owner block, brand and model; the MFD block (27 "M") is
// read again at every use.
#include <cstdio>

#include "driver.hpp"
#include "vorn/memcap.h"

namespace fpsw {

namespace {

constexpr int kInfoCmd = 27, kTabela = 29;
constexpr unsigned kLogInfo = VORN_DRV_LOG_INFO;

#pragma pack(push, 1)
// A field is valid only while its bit in flags is set, and the loaders set the bit after the copy
// succeeds. The blocks are stored from answer position 6 on, so position p sits at index p - 6.
struct CacheInfo {
  uint8_t flags;        // bit 0 identity, 1 owner, 2 brand, 3 model
  char h[120];          // 27 "H" from position 6
  char dono[94];        // the owner block from position 6
  char marca[6];        // brand
  char codigo[2];       // model code
  char nome[21];        // model name
  char numero_dono[3];  // "01"-"05"
  char m[92];           // 27 "M" from position 6
};
#pragma pack(pop)
// 1 + 120 + 94 + 6 + 2 + 21 + 3 + 92 = 339, which holds only without padding.
static_assert(sizeof(CacheInfo) == 339);

constexpr uint8_t kCacheH = 0x01, kCacheDono = 0x02, kCacheMarca = 0x04, kCacheModelo = 0x08;

CacheInfo* g_cache = nullptr;
// Kept outside the cache, so dropping the cache does not reset it. It affects index 53 only.
bool g_rz_pendente = false;

// MEMCAP_libera takes the address of a void pointer, hence the local copy; g_cache must then be
// cleared by hand so that cache() allocates again.
void libera_cache() {
  void* p = g_cache;
  MEMCAP_libera(&p);
  g_cache = nullptr;
}

// Has to succeed before any loader runs, since they use g_cache unchecked. Zeroing the block
// clears flags, which marks every part as unread.
bool cache() {
  if (g_cache) return true;
  void* p = nullptr;
  if (MEMCAP_alocou(&p, sizeof(CacheInfo)) == 0 || !p) return false;
  g_cache = static_cast<CacheInfo*>(p);
  std::memset(g_cache, 0, sizeof(CacheInfo));
  return true;
}

// The answer from position 6 into a cache field of n characters and a NUL;
// the answer must reach position 6 + n - 1.
bool guarda_de_6(char* field, int n) { return copia_campo(6, n, field); }

// The 119 characters cover positions 6 to 124, and 124 is the last one info() asks for. On failure
// the bit stays clear, so the next request asks the printer again.
int carrega_h() {
  if (g_cache->flags & kCacheH) return 0;
  if (const int r = ECFSW_exec_argum(kInfoCmd, "H")) return r;
  if (!guarda_de_6(g_cache->h, 119)) return ECFSW_R_FORMA_RESPOSTA;
  g_cache->flags |= kCacheH;
  return 0;
}

// Tries the blocks from 'L' down to 'H' and keeps the first one in use, so the highest number
// wins. Returns 1 when none of the five qualifies.
int le_bloco_proprietario() {
  if (g_cache->flags & kCacheDono) return 0;
  static const char kLetras[] = "LKJIH";
  for (int k = 0; k < 5; ++k) {
    const char data[2] = {kLetras[k], '\0'};
    // A refused block is treated like an empty one and the search goes on; its error code is not
    // reported.
    if (ECFSW_exec_argum(kTabela, data) != 0) continue;
    // A blank or missing character at position 16 marks an owner block without data.
    const int c = resp(16);
    if (c == 0 || c == ' ') continue;
    if (!guarda_de_6(g_cache->dono, 93)) return ECFSW_R_FORMA_RESPOSTA;
    // The letters run downwards, so k = 0 ('L') is "05" and k = 4 ('H') is "01".
    std::snprintf(g_cache->numero_dono, sizeof g_cache->numero_dono, "%02d", 5 - k);
    g_cache->flags |= kCacheDono;
    return 0;
  }
  return 1;
}

int le_marca() {
  if (g_cache->flags & kCacheMarca) return 0;
  if (const int r = ECFSW_exec_argum(kInfoCmd, "3")) return r;
  if (!copia_campo(6, 5, g_cache->marca)) return ECFSW_R_FORMA_RESPOSTA;
  g_cache->flags |= kCacheMarca;
  return 0;
}

struct Modelo {
  char c;
  const char* codigo;
  const char* nome;
};
// Models 'G' to 'L' share the code "_", so only the name tells them apart. A code must stay one
// character long to fit its two-byte cache field.
const Modelo kTabelaModelos[] = {
    {'A', "1", "IF S-7000III"}, {'B', "2", "IF S-7000I"},  {'C', "3", "IF S-7000II"},
    {'D', "4", "IF S-7000IE"},  {'E', "7", "IF S-9000II"}, {'F', "9", "IF S-9000IIIE"},
    {'G', "_", "IF ST1000"},    {'H', "_", "IF ST100"},    {'I', "_", "IF ST200"},
    {'J', "_", "IF ST120"},     {'K', "_", "IF ST2000"},   {'L', "_", "IF ST2500"},
};

int le_modelo() {
  if (g_cache->flags & kCacheModelo) return 0;
  if (const int r = ECFIF_pega_configuracao()) return r;
  const int c = modelo_cfg();
  // Defaults for a letter missing from the table. They are cached like a real match, so an unknown
  // model is not looked up again until the cache is dropped.
  const char* codigo = "_";
  const char* nome = " ";
  for (const Modelo& m : kTabelaModelos) {
    if (m.c == c) codigo = m.codigo, nome = m.nome;
  }
  std::snprintf(g_cache->codigo, sizeof g_cache->codigo, "%s", codigo);
  std::snprintf(g_cache->nome, sizeof g_cache->nome, "%s", nome);
  g_cache->flags |= kCacheModelo;
  return 0;
}

// MFD use: floor(used * 10000 / total) in four digits, "0" when the total
// is not larger than the used size. Both sizes are 9-digit counts, so the
// product stays far inside 64 bits.
int le_bloco_m(char* out) {
  if (const int r = ECFSW_exec_argum(kInfoCmd, "M")) return r;
  char total[10], usado[10];
  // The total is at positions 6 to 14 and the used size at 15 to 23.
  if (!copia_campo(6, 9, total) || !copia_campo(15, 9, usado)) return ECFSW_R_FORMA_RESPOSTA;
  std::memset(g_cache->m, 0, sizeof g_cache->m);
  // The result can be ignored: the two copies above already showed that the answer reaches
  // position 23, the last one needed here.
  copia_campo(6, 18, g_cache->m);
  log(kLogTrace, "MFD tamtotal[%s].", total);
  log(kLogTrace, "MFD tamusado[%s].", usado);
  int64_t t = 0, u = 0;
  if (!vorn::plat::parse_i64(total, 0, 999999999, &t) ||
      !vorn::plat::parse_i64(usado, 0, 999999999, &u))
    return ECFSW_R_FORMA_RESPOSTA;
  // Also catches a total of 0, so the division below never divides by zero. Past this test the
  // used size is smaller than the total and the quotient is at most 9999, which fits four digits
  // and a NUL. For example, 250 used of 1000 gives "2500", and 1 of 3000 gives "0003".
  if (t <= u) {
    std::strcpy(out, "0");
  } else {
    std::snprintf(out, 5, "%04lld", static_cast<long long>(u * 10000 / t));
  }
  log(kLogTrace, "[%s]", out);
  return 0;
}

// Characters a..b of the cached identity block (H positions).
int de_h(char* out, int a, int b) {
  // Needs a of at least 6 and b of at most 124, and room in out for b - a + 2 bytes.
  if (const int r = carrega_h()) return r;
  std::memcpy(out, g_cache->h + (a - 6), static_cast<std::size_t>(b - a + 1));
  out[b - a + 1] = '\0';
  return 0;
}

// Characters a..b of the owner block.
int de_dono(char* out, int a, int b) {
  // The block holds positions 6 to 98, so b must not go beyond 98.
  if (const int r = le_bloco_proprietario()) return r;
  std::memcpy(out, g_cache->dono + (a - 6), static_cast<std::size_t>(b - a + 1));
  out[b - a + 1] = '\0';
  return 0;
}

// Characters a..b of an answer of 27 with that block.
int de_27(const char* block, char* out, int a, int b) {
  // Positions are those of the fresh answer, without the shift by 6 used for cached blocks, so a
  // may be less than 6. Nothing is cached.
  if (const int r = ECFSW_exec_argum(kInfoCmd, block)) return r;
  if (!copia_campo(a, b - a + 1, out)) return ECFSW_R_FORMA_RESPOSTA;
  return 0;
}

// Models 'A' to 'F' are classed by letter alone. From 'G' to 'L' the version text decides too and
// must match exactly, its four trailing blanks included, because it comes as the 12 characters at
// positions 27 to 38. No match gives "00".
const char* classe_firmware(int model, const char* versao) {
  struct Item {
    const char* texto;
    const char* classe;
  };
  static const Item kGH[] = {{"01.00.03    ", "01"},
                             {"01.00.04    ", "01"},
                             {"02.00.00    ", "03"},
                             {"02.00.01    ", "04"},
                             {"02.00.03    ", "03"}};
  static const Item kIJK[] = {
      {"01.00.01    ", "01"}, {"01.00.05    ", "02"}, {"02.00.02    ", "02"}};
  static const Item kL[] = {{"01.00.05    ", "01"}};
  const auto busca = [versao](const Item* list, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (std::strcmp(list[i].texto, versao) == 0) return list[i].classe;
    return "00";
  };
  switch (model) {
    case 'A':
      return "01";
    case 'E':
    case 'F':
      return "02";
    case 'B':
    case 'C':
    case 'D':
      return "06";
    case 'G':
    case 'H':
      return busca(kGH, 5);
    case 'I':
    case 'J':
    case 'K':
      return busca(kIJK, 3);
    case 'L':
      return busca(kL, 1);
    default:
      return "00";
  }
}

// The table is in letter order with one entry for each of 'A' to 'L', so 'C' is entry 2, "09".
const char* numero_modelo(int model) {
  static const char* const kNumeros[] = {"10", "07", "09", "08", "13", "15",
                                         "18", "17", "19", "20", "21", "22"};
  if (model >= 'A' && model <= 'L') return kNumeros[model - 'A'];
  return "00";
}

// 1.15-only indexes answer 15 on other firmware.
constexpr int kNaoServido = 15;

// Expects cache() to have succeeded. The longest text is the 22 characters of index 43, which fits
// the caller's 32-byte buffer with its NUL. When the result is not 0, out may already be partly
// written and must not be used.
int info(char* out, int indice) {
  const bool v115 = eh_versao(kV115);
  const bool vb = cells().modo_vb == 1;
  switch (indice) {
    case 0:
      out[0] = '\0';
      return 0;
    case 22:
      if (v115) return de_h(out, 111, 124);
      // Outside 1.15 this index is served only in VB mode, from block "1" instead of the identity
      // block.
      if (vb) return de_27("1", out, 43, 54);
      return kNaoServido;
    case 30:
      if (v115 || eh_versao(kV114)) {
        if (const int r = ECFSW_exec_argum(kTabela, "F")) return r;
        // A 'S' at position 89 of table block "F" turns this on; an answer too short to reach it
        // counts as "0".
        std::strcpy(out, resp(89) == 'S' ? "1" : "0");
      } else {
        std::strcpy(out, "0");
      }
      return 0;
    case 31:
      return de_27("1", out, 2, 4);
    case 32:
      return v115 ? de_h(out, 6, 25) : kNaoServido;
    case 33:
      if (const int r = le_marca()) return r;
      std::strcpy(out, g_cache->marca);
      return 0;
    case 34:
    case 38:
      if (const int r = le_modelo()) return r;
      std::strcpy(out, g_cache->nome);
      return 0;
    case 35:
      std::strcpy(out, v115 ? "1" : "0");
      return 0;
    case 36:
      std::strcpy(out, "SW");
      return 0;
    case 37:
      if (const int r = le_modelo()) return r;
      std::strcpy(out, g_cache->codigo);
      return 0;
    case 39:
      return v115 ? de_h(out, 26, 26) : kNaoServido;
    case 40:
      return v115 ? de_h(out, 27, 38) : kNaoServido;
    case 41:
      std::strcpy(out, "20070101090807");
      return 0;
    case 42:
      if (!v115) return kNaoServido;
      if (const int r = le_bloco_proprietario()) return r;
      std::strcpy(out, g_cache->numero_dono);
      return 0;
    case 43:
      return v115 ? de_dono(out, 6, 27) : kNaoServido;
    case 44:
      return v115 ? de_dono(out, 28, 48) : kNaoServido;
    case 47: {
      if (!v115) return kNaoServido;
      if (const int r = le_bloco_proprietario()) return r;
      const char* d = g_cache->dono - 6;  // owner-block positions
      // Reverses the order of the first three digit pairs and keeps the last four digits in place,
      // with "20" in front and "00" behind. Positions 65 to 74 holding 0512231430 become
      // 20231205143000.
      const int from[] = {69, 70, 67, 68, 65, 66, 71, 72, 73, 74};
      out[0] = '2', out[1] = '0';
      for (int i = 0; i < 10; ++i) out[2 + i] = d[from[i]];
      out[12] = '0', out[13] = '0', out[14] = '\0';
      return 0;
    }
    case 48:
      std::strcpy(out, "0001");
      return 0;
    case 49:
      return v115 ? le_bloco_m(out) : kNaoServido;
    case 51:
      return v115 ? de_h(out, 71, 76) : de_27("1", out, 12, 15);
    case 53: {
      if (!v115) return de_27("1", out, 39, 42);
      if (const int r = de_h(out, 43, 46)) return r;
      // While a Z reduction is flagged as pending, the cached counter is one behind what is
      // reported. "0041" becomes "42", written without leading zeros; only out changes, not the
      // cache. Even 9999 + 1 fits, as five digits and a NUL take the six bytes allowed.
      if (g_rz_pendente) {
        int32_t n = 0;
        if (!vorn::plat::parse_i32(out, 0, 9999, &n)) return ECFSW_R_FORMA_RESPOSTA;
        std::snprintf(out, 6, "%d", n + 1);
      }
      return 0;
    }
    case 55:
      return v115 ? de_h(out, 39, 42) : kNaoServido;
    case 56:
      return v115 ? de_h(out, 59, 64) : de_27("1", out, 119, 122);
    case 57:
      return v115 ? de_h(out, 47, 52) : kNaoServido;
    case 58:
      return v115 ? de_h(out, 53, 58) : kNaoServido;
    case 59:
      return v115 ? de_h(out, 77, 80) : kNaoServido;
    case 61:
      std::strcpy(out, "38");
      return 0;
    case 62:
      // Reading the configuration first lets a failure come back as its own result. modelo_cfg
      // would turn it into 0, and the answer would be "00".
      if (const int r = ECFIF_pega_configuracao()) return r;
      std::strcpy(out, numero_modelo(modelo_cfg()));
      return 0;
    case 63: {
      if (const int r = ECFIF_pega_configuracao()) return r;
      const int model = modelo_cfg();
      char versao[13] = "";
      // Only these models are classed by version, so the others skip the identity block and pass
      // an empty text that classe_firmware does not look at.
      if (model >= 'G' && model <= 'L') {
        if (const int r = de_h(versao, 27, 38)) return r;
      }
      std::strcpy(out, classe_firmware(model, versao));
      return 0;
    }
    case 70:
      // Served in VB mode only. Both sources give 17 characters, but from different blocks and
      // positions.
      if (!vb) return kNaoServido;
      if (v115 || eh_versao(kV114)) return de_27("G", out, 29, 45);
      return de_27("1", out, 18, 34);
    default:
      return kNaoServido;
  }
}

// Works in a local buffer, so texto is written only on success. The size of texto is not passed
// in: the caller must have room for the longest text, 22 characters and a NUL. A null texto gives
// 2 and a failed allocation 42.
int le_info_modo(char* texto, int indice, int modo) {
  if (!texto) return 2;
  log(kLogInfo, "le_info_modo(%d,%d)...", indice, modo);
  // A nonzero modo drops the cache, so every part needed is read from the printer again; 0 reuses
  // what is there. This comes before the test for index 0, so index 0 with modo 1 just empties the
  // cache.
  if (modo != 0) libera_cache();
  int r;
  char out[32] = "";
  if (indice == 0) {
    r = 0;
  } else if (!cache()) {
    r = 42;
  } else {
    r = info(out, indice);
  }
  if (r == 0) {
    std::strcpy(texto, out);
    log(kLogTrace, "le_info_modo(%d,%d):[%s].", indice, modo, texto);
  } else {
    log(kLogTrace, "le_info_modo(%d,%d)=%d.", indice, modo, r);
  }
  return r;
}

}  // namespace

// The flag stays as set until the next call here; neither esquece_informacoes nor a fresh read
// clears it.
void marca_rz_pendente(bool pendente) { g_rz_pendente = pendente; }
void esquece_informacoes() { libera_cache(); }

}  // namespace fpsw

using namespace fpsw;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_le_info_modo(char* texto, int indice, int modo) {
  return guarded(37, [&] { return le_info_modo(texto, indice, modo); });
}

// Passes modo 1, so each call discards the whole cache first. Callers that want several texts from
// one reading need ECFIF_le_info_modo with modo 0.
ECFIF_API int VR_STDCALL ECFIF_le_info(char* texto, int indice) {
  return guarded(37, [&] { return le_info_modo(texto, indice, 1); });
}

}  // extern "C"
