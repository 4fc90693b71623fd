// The numbered information items of ECFIF_le_info and ECFIF_le_info_modo:
// the information cache of slow-changing items, the tax-slot records and
// their totals, and the table of indices.
#include <cstdio>
#include <cstring>

#include "block.hpp"
#include "driver.hpp"
#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpdarumadll.h"
#include "vorn/memcap.h"
#include "vorn/moneyval2.h"
#include "vorn/plat/boundary.hpp"

static_assert(sizeof(FPDARUMADLL_tributacao) == 13);

namespace fpdd {

namespace {

// The cache: 768 bytes, its offsets named and checked.
inline constexpr int kCacheSize = 768;
inline constexpr int kBits = 0;
inline constexpr int kInfo20 = 1;
inline constexpr int kInfo21 = 12;
inline constexpr int kInfo22 = 78;
inline constexpr int kInfo4 = 102;
inline constexpr int kInfo5 = 141;
inline constexpr int kInfo3 = 180;
inline constexpr int kSlots = 544;
inline constexpr int kSlotRecord = 14;  // u8 valid, 13-byte record
static_assert(kInfo21 == kInfo20 + 11 && kInfo22 == kInfo21 + 66 && kInfo4 == kInfo22 + 24);
static_assert(kInfo5 == kInfo4 + 39 && kInfo3 == kInfo5 + 39 && kSlots == kInfo3 + 364);
static_assert(kSlots + 16 * kSlotRecord == kCacheSize);
inline constexpr uint8_t kHas20 = 0x01, kHas21 = 0x02, kHas22 = 0x04, kHas45 = 0x08, kHas3 = 0x10;

void* g_cache = nullptr;

uint8_t* cache() {
  if (!g_cache) {
    if (!MEMCAP_alocou(&g_cache, kCacheSize)) return nullptr;
    std::memset(g_cache, 0, kCacheSize);
  }
  return static_cast<uint8_t*>(g_cache);
}

// An item into the cache once: the field of `size` bytes at `offset`.
int carrega(uint8_t bit, int offset, int size, int index, int repeat) {
  uint8_t* c = cache();
  if (!c) return 42;
  if (c[kBits] & bit) return 0;
  char* field = reinterpret_cast<char*>(c + offset);
  int r;
  if (repeat > 0) {
    r = le_info_com_repeticao(field, size, index, 127, repeat, 110);
  } else {
    char text[400];
    r = le_informacao(index, text, size);
    if (r == 0) std::memcpy(field, text, static_cast<std::size_t>(size));
  }
  if (r == 0) c[kBits] |= bit;
  return r;
}
int carrega45() {
  uint8_t* c = cache();
  if (!c) return 42;
  if (c[kBits] & kHas45) return 0;
  char text[40];
  if (const int r = le_informacao(4, text, 39)) return r;
  std::memcpy(c + kInfo4, text, 39);
  if (const int r = le_informacao(5, text, 39)) return r;
  std::memcpy(c + kInfo5, text, 39);
  c[kBits] |= kHas45;
  return 0;
}

// Characters [from, from + n) of a cache field of `size` bytes, ended; past
// the field's text they read empty.
void fatia(char* out, int offset, int size, int from, int n) {
  const char* field = reinterpret_cast<const char*>(cache() + offset);
  const std::size_t len = ::strnlen(field, static_cast<std::size_t>(size));
  std::size_t k = 0;
  for (; k < static_cast<std::size_t>(n) && from + k < len; ++k) out[k] = field[from + k];
  out[k] = '\0';
}

uint64_t numero(const char* digits) {
  unsigned char v8[8] = {};
  _ato8(v8, digits);
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | v8[k];
  return v;
}
void escreve_numero(char* out, uint64_t v) {
  unsigned char v8[8];
  for (int k = 0; k < 8; ++k) v8[k] = static_cast<unsigned char>(v >> (8 * k));
  char text[40];
  _8toafixo_carac(text, v8, 0, ',');
  std::snprintf(out, 32, "%.31s", text);
}

// A counter of n digits plus one, as plain digits; the last value wraps to
// 1 as the counters do (999999 + 1 and 9999 + 1 give 1).
void mais_um(char* text, int n) {
  const char* end = text;
  int32_t v = vorn::plat::strtol32(text, &end, 10);
  if (end == text || v < 0) v = 0;
  int32_t limit = 1;
  for (int k = 0; k < n; ++k) limit *= 10;
  const int32_t next = (v + 1) % limit;
  std::snprintf(text, 12, "%d", next == 0 ? 1 : next);
}

// The copy of texts to the host: leading blanks skipped, a line feed ends
// it, each character through ECFIF_ajusta_carac.
void copia(char* out, const char* text, int n) {
  while (*text == ' ') ++text;
  int k = 0;
  for (; k < n && text[k] && text[k] != '\n'; ++k)
    out[k] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(text[k])));
  out[k] = '\0';
}

// DDMMYYYYhhmmss as YYYYMMDDhhmmss.
void data_invertida(char* out, const char* t) {
  char d[15] = {};
  std::strncpy(d, t, 14);
  std::snprintf(out, 15, "%.4s%.2s%.2s%.6s", d + 4, d + 2, d, d + 8);
}

}  // namespace

void libera_cache() {
  if (g_cache) MEMCAP_libera(&g_cache);
}

// ---- Tax slots -------------------------------------------------------------

int le_registro_tributacao(int slot, uint8_t rec[13]) {
  static const struct {
    uint8_t kind;
    const char* code;
  } kFixed[6] = {{4, "F1"}, {5, "I1"}, {6, "N1"}, {24, "FS1"}, {25, "IS1"}, {26, "NS1"}};
  std::memset(rec, 0, 13);
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "le_trib(%d):", slot);
  if (slot < 0 || slot > 21) return 19;
  if (slot >= 16) {
    rec[0] = kFixed[slot - 16].kind;
    std::memcpy(rec + 1, kFixed[slot - 16].code, std::strlen(kFixed[slot - 16].code));
    std::memcpy(rec + 7, "00.00", 5);
  } else {
    if (const int r = configura_framework()) return r;
    char list[81];
    if (const int r = le_informacao(125, list, 80)) return r;
    const char* e = list + 5 * slot;
    if (e[0] != '0' && e[0] != '1') {
      rec[0] = 99;
      log(kLogMessages, "%s r=%d.", prefix, 0);
      return 0;
    }
    rec[0] = e[0] == '0' ? 0 : 20;
    rec[1] = e[0] == '0' ? 'T' : 'S';
    std::memcpy(rec + 2, e + 1, 4);
    rec[7] = static_cast<uint8_t>(e[1]);
    rec[8] = static_cast<uint8_t>(e[2]);
    rec[9] = '.';
    rec[10] = static_cast<uint8_t>(e[3]);
    rec[11] = static_cast<uint8_t>(e[4]);
  }
  log(kLogData, "%s%d %s %s%%.", prefix, rec[0], reinterpret_cast<const char*>(rec + 1),
      reinterpret_cast<const char*>(rec + 7));
  return 0;
}

namespace {

// The total of tax slot n (ICMS, 200 + n) or of the n-th ISS slot (250 + n).
int total_de_aliquota(char* out, int n, bool iss) {
  int found = -1;
  int seen = 0;
  for (int slot = 0; slot <= 21 && found < 0; ++slot) {
    uint8_t rec[13];
    if (slot < 16) {
      uint8_t* c = cache();
      if (!c) return 42;
      uint8_t* cached = c + kSlots + slot * kSlotRecord;
      if (!cached[0]) {
        if (const int r = le_registro_tributacao(slot, cached + 1)) return r;
        cached[0] = 1;
      }
      std::memcpy(rec, cached + 1, 13);
    } else if (const int r = le_registro_tributacao(slot, rec)) {
      return r;
    }
    if (!iss && slot == n && rec[0] == 0) found = slot;
    if (iss && rec[0] == 20 && seen++ == n) found = slot;
  }
  if (found < 0) return 15;
  if (found > 16) return 19;
  if (const int r = carrega(kHas3, kInfo3, 364, 3, 0)) return r;
  fatia(out, kInfo3, 364, 13 * found, 13);
  return 0;
}

// One read of an item into out (97 bytes).
int item(char* out, int index) {
  char t[128] = {};
  const auto plain = [&](int info, int n) {
    if (const int r = le_informacao(info, t, n)) return r;
    filtra_texto(out, t, n);
    return 0;
  };
  const auto copied = [&](int info, int n) {
    if (const int r = le_informacao(info, t, n)) return r;
    copia(out, t, n);
    return 0;
  };
  const auto from_cache = [&](uint8_t bit, int offset, int size, int info, int repeat, int from,
                              int n) {
    if (const int r = carrega(bit, offset, size, info, repeat)) return r;
    fatia(out, offset, size, from, n);
    return 0;
  };
  switch (index) {
    case 0:
      return 0;
    case 1:
      return plain(47, 12);
    case 2:
      return plain(48, 13);
    case 3:
      return plain(49, 12);
    case 20:
    case 70:
      if (const int r = le_info_com_repeticao(t, 19, 2, 127, 2, 110)) return r;
      filtra_texto(out, t, 18);
      return 0;
    case 21:
      if (const int r = le_info_com_repeticao(t, 19, 1, 127, 5, 110)) return r;
      filtra_texto(out, t, 18);
      return 0;
    case 22: {
      char a[19], b[19];
      if (const int r = le_informacao(1, a, 18)) return r;
      if (const int r = le_informacao(2, b, 18)) return r;
      const uint64_t x = numero(a), y = numero(b);
      escreve_numero(out, x >= y ? x - y : 0);  // never a wrapped difference
      return 0;
    }
    case 30:
      return plain(109, 1);
    case 31:
      return plain(107, 3);
    case 32:
      return plain(78, 20);
    case 33:
      return plain(80, 20);
    case 34:
    case 38:
      return plain(81, 20);
    case 35:
      std::strcpy(out, "1");
      return 0;
    case 36:
      std::strcpy(out, "DR");
      return 0;
    case 37:
      std::strcpy(out, "_");
      return 0;
    case 39:
      if (const int r = le_informacao(78, t, 21)) return r;
      out[0] = t[20];
      out[1] = '\0';
      return 0;
    case 40:
      if (const int r = le_informacao(83, t, 6)) return r;
      std::snprintf(out, 9, "%.2s.%.2s.%.2s", t, t + 2, t + 4);
      return 0;
    case 41:
    case 47:
      if (const int r = le_informacao(index == 41 ? 85 : 93, t, 14)) return r;
      data_invertida(out, t);
      return 0;
    case 42:
      return plain(94, 2);
    case 43:
      return copied(90, 20);
    case 44:
      return copied(91, 20);
    case 45:
      return copied(87, 48);
    case 46:
      return copied(89, 96);
    case 49: {
      if (const int r = le_informacao(103, t, 5)) return r;
      const char* end = t;
      int32_t n = vorn::plat::strtol32(t, &end, 10);
      if (end == t || n < 0) n = 0;
      std::snprintf(out, 8, "%d", n >= 10000 ? 0 : 10000 - n);
      return 0;
    }
    case 51:
      if (const int r = from_cache(kHas21, kInfo21, 66, 21, 5, 0, 6)) return r;
      if (documento_aberto() == 2 && (tipo_cnf() == 1 || tipo_cnf() == 2)) {
        mais_um(out, 6);
        log(kLogData, "COO incrementado=%s.", out);
      }
      return 0;
    case 52:
      // Information 21's characters 6-11 plus one, else DRMCOOIN.TXT's number.
      if (from_cache(kHas21, kInfo21, 66, 21, 5, 6, 6) == 0) {
        mais_um(out, 6);
        return 0;
      }
      return vorn::drv::le_arquivo_cooin(kCooInFile, out) == 0 ? 0 : 83;
    case 53:
      if (const int r = from_cache(kHas20, kInfo20, 11, 20, 2, 3, 4)) return r;
      if (st().rz_pendente) mais_um(out, 4);
      return 0;
    case 54:
      return from_cache(kHas22, kInfo22, 24, 22, 2, 8, 4);
    case 55:
      return from_cache(kHas20, kInfo20, 11, 20, 2, 0, 3);
    case 56:
      return from_cache(kHas21, kInfo21, 66, 21, 5, 24, 6);
    case 57:
      return from_cache(kHas21, kInfo21, 66, 21, 5, 12, 6);
    case 58:
      return from_cache(kHas21, kInfo21, 66, 21, 5, 42, 6);
    case 59:
      return plain(45, 4);
    case 61:
      std::strcpy(out, "08");
      return 0;
    case 62: {
      static const char* const kCodes[] = {"02", "08", "09", "10", "11",
                                           "12", "13", "14", "15", "15"};
      const int type = st().tipo_modelo;
      std::strcpy(out, type >= 1 && type <= 10 ? kCodes[type - 1] : "00");
      return 0;
    }
    case 63: {
      if (const int r = le_informacao(83, t, 6)) return r;
      static const char* const kVersions[][2] = {{"010000", "01"}, {"010100", "01"},
                                                 {"010200", "02"}, {"010300", "03"},
                                                 {"010400", "04"}, {"010500", "05"}};
      std::strcpy(out, "00");
      for (const auto& v : kVersions)
        if (std::strcmp(t, v[0]) == 0) std::strcpy(out, v[1]);
      return 0;
    }
    case 64:
      return copied(92, 20);
    case 65:
      std::strcpy(out, st().tipo_modelo == 10 ? "1" : "0");
      return 0;
    case 100:
    case 110:
    case 120:
      return from_cache(kHas3, kInfo3, 364, 3, 0, 13 * (16 + (index - 100) / 5), 13);
    case 300:
    case 330:
    case 360: {
      if (const int r = carrega45()) return r;
      const int from = index == 300 ? 26 : index == 330 ? 0 : 13;
      char a[14], b[14];
      fatia(a, kInfo4, 39, from, 13);
      fatia(b, kInfo5, 39, from, 13);
      escreve_numero(out, numero(a) + numero(b));
      return 0;
    }
    case 900:
    case 930:
    case 960: {
      if (const int r = carrega45()) return r;
      fatia(out, kInfo5, 39, index == 900 ? 26 : index == 930 ? 0 : 13, 13);
      return 0;
    }
    default:
      break;
  }
  if (index >= 200 && index <= 229) return total_de_aliquota(out, index - 200, false);
  if (index >= 250 && index <= 279) return total_de_aliquota(out, index - 250, true);
  return 15;
}

int info_uma_vez(char* out, int index, int mode) {
  if (const int r = configura_framework()) return r;
  if (mode != 0) libera_cache();
  if (!out) return 2;
  out[0] = '\0';
  return item(out, index);
}

}  // namespace

int le_info_modo(char* out, int index, int mode) {
  int r;
  if (!out) return 2;
  while ((r = info_uma_vez(out, index, mode)) != 0 && r != 15 && r != 19 && r != 2 && r != 42 &&
         r != 44 && r < 20900) {
    ECFIF_avisa_txt_motivo(3, "Lendo informacao");
    vorn::drv::retardo(5);
  }
  ECFIF_avisa_txt_motivo(0, nullptr);
  log(kLogData, "le_info_modo(%d,%d):[%s].", index, mode, out ? out : "");
  return r;
}

}  // namespace fpdd

ECFIF_API int VR_STDCALL ECFIF_le_tributacao(int indice, ECFIF_tributacao* registro) {
  return vorn::plat::guarded(2, [&] {
    if (indice < 0 || indice > 21) return 19;
    if (!registro) return 2;
    // The driver's own 13-byte record (FPDARUMADLL_tributacao), not the
    // contract's 10 bytes.
    uint8_t rec[13];
    const int r = fpdd::le_registro_tributacao(indice, rec);
    if (r == 0) std::memcpy(registro, rec, sizeof rec);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_info_modo(char* texto, int indice, int modo) {
  return vorn::plat::guarded(2, [&] { return fpdd::le_info_modo(texto, indice, modo); });
}
ECFIF_API int VR_STDCALL ECFIF_le_info(char* texto, int indice) {
  return vorn::plat::guarded(2, [&] { return fpdd::le_info_modo(texto, indice, 1); });
}
