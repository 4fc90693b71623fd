// The clock, fabrication, tax-rate, payment-form and totaliser readers.
#include "readers.hpp"

#include <cstdio>
#include <cstring>

#include "frame.hpp"
#include "vorn/ecfif.h"
#include "vorn/moneyval2.h"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

// Takes the low four bits of each character: "27" gives 0x27, and a blank or absent character
// gives 0. Characters other than digits are not refused. A null text counts as empty.
uint8_t bcd_at(const char* text, std::size_t position) {
  const std::size_t n = text ? std::strlen(text) : 0;
  const unsigned hi = static_cast<unsigned char>(char_at(text, n, position)) & 0x0F;
  const unsigned lo = static_cast<unsigned char>(char_at(text, n, position + 1)) & 0x0F;
  return static_cast<uint8_t>(hi * 16 + lo);
}

// 2046 becomes 0x20 0x46. A negative number is stored as 0, and above 9999 only the last four
// digits stay: 12345 gives 0x23 0x45.
void bcd4(uint8_t* out, int n) {
  if (n < 0) n = 0;
  n %= 10000;
  out[0] = static_cast<uint8_t>((n / 1000) * 16 + (n / 100) % 10);
  out[1] = static_cast<uint8_t>(((n / 10) % 10) * 16 + n % 10);
}

// _ato8 leaves the number as 8 raw bytes; memcpy moves them into the integer without alignment
// trouble. A null text gives 0.
uint64_t numero(const char* text) {
  unsigned char v[8] = {};
  _ato8(v, text ? text : "");
  uint64_t n;
  std::memcpy(&n, v, sizeof n);
  return n;
}

int le_texto(int slot, VendorText& text) {
  const int r = chama_mapeado(slot, text.out());
  log(kLogCalls, "%s(%s)=%d.", slot_row(slot).name, text.text(), r);
  return r;
}

// The mask drops whatever lies above the 16 flag bits, such as an extended sign. The flags are
// written even when the call fails, so callers must look at the result first.
int le_flags(int32_t* flags) {
  int32_t v = 0;
  const int r = chama_mapeado(slot::FlagsFiscais, &v);
  *flags = v & 0xFFFF;
  log(kLogCalls, "Bematech_FI_FlagsFiscais(0x%04X)=%d.", static_cast<unsigned>(*flags), r);
  return r;
}

int le_data_movimento(VendorText& text) {
  const int r = le_texto(slot::DataMovimento, text);
  text.text(6);
  return r;
}

// The 4 digits of entry k of a rate list ("0000" where the text is short).
void taxa_da_lista(char* out5, const char* list, int k) {
  // Each entry takes five characters, four digits and a separator: in "1800,1200,0500" entry 1
  // starts at offset 5 and gives "1200".
  const std::size_t n = std::strlen(list);
  for (int i = 0; i < 4; ++i) {
    const char c = char_at(list, n, static_cast<std::size_t>(k * 5 + i));
    out5[i] = c ? c : '0';
  }
  out5[4] = '\0';
}

// A fixed-width slice: empty when its first or second character is absent
// or blank, else at most 16 characters of it, folded.
void nome_da_fatia(char* destination, const char* text, int position, int width) {
  // A negative position turns into a huge unsigned one and so reads as absent. Once both first
  // characters are known to be present, text + position lies within the text.
  const std::size_t n = std::strlen(text);
  const char c0 = char_at(text, n, static_cast<std::size_t>(position));
  const char c1 = char_at(text, n, static_cast<std::size_t>(position) + 1);
  destination[0] = '\0';
  if (!c0 || !c1 || c0 == ' ' || c1 == ' ') return;
  vorn::drv::copia_ajustando_caracteres(destination, text + position, width < 16 ? width : 16);
}

int nome_da_lista(char* destination, const char* list, int index) {
  destination[0] = '\0';
  // Two comma-separated fields per form: the name, then the flag.
  const char* p = list;
  // Index 2 passes four commas and lands on the third name. When the commas run out p becomes
  // null, which gives 19; a negative index skips the loop and is refused after it.
  for (int field = 0; field < 2 * index && p; ++field) {
    p = std::strchr(p, ',');
    if (p) ++p;
  }
  if (!p || index < 0) return 19;
  int k = 0;
  while (k < 16 && p[k] && p[k] != ',') {
    destination[k] = p[k];
    ++k;
  }
  destination[k] = '\0';
  return 0;
}

namespace {

// The result lives in one shared buffer, and the next reading overwrites it. Its length is set
// together with it, because readers test the length before using the bytes.
void poe_retornado(const uint8_t* data, int n) {
  std::memcpy(ECFIF_aponta_retornado(), data, static_cast<std::size_t>(n));
  *ECFIF_aponta_tam_retorno() = n;
}

// ---- Clock -----------------------------------------------------------------

int relogio_uma_vez() {
  // One attempt at the clock; le_relogio runs it through executa_retentando.
  last_operation() = 0;
  int r = garante_sessao();
  if (r == 0) {
    VendorText date(slot::DataHoraImpressora, 0), time(slot::DataHoraImpressora, 1);
    r = chama_mapeado(slot::DataHoraImpressora, date.out(), time.out());
    log(kLogCalls, "Bematech_FI_DataHoraImpressora(%s,%s)=%d.", date.text(), time.text(), r);
    int32_t flags = 0;
    // The flags are a second call to the printer, made only when the clock answered; bit 0x04
    // becomes the last byte of the record.
    if (r == 0) r = le_flags(&flags);
    if (r == 0) {
      const char* d = date.text(6);
      const char* t = time.text(6);
      // Day, month, a fixed century of 20, year, hour, minute, second and the flag. "150324" and
      // "143005" give 15 03 20 24 14 30 05.
      const uint8_t rec[8] = {
          bcd_at(d, 0), bcd_at(d, 2), 0x20,         bcd_at(d, 4),
          bcd_at(t, 0), bcd_at(t, 2), bcd_at(t, 4), static_cast<uint8_t>((flags & 0x04) ? 1 : 0)};
      poe_retornado(rec, 8);
      log(kLogData, "le_relogio():%02x/%02x/%02x%02x %02x:%02x:%02x v=%u.", rec[0], rec[1], rec[2],
          rec[3], rec[4], rec[5], rec[6], rec[7]);
    }
  }
  if (r != 0) last_operation() = 25;
  return r;
}

// ---- Tax rates -------------------------------------------------------------

struct Fixed {
  // Copied to the first byte of the record, where the host tells the entry's type.
  uint8_t kind;
  const char* code[3];  // plain, CV0909, MFD
};
// Answers indexes 16 to 21 in this order. The codes are picked by the numeric value of Group, so
// their order must follow that enum; a null means the group has no such entry.
constexpr Fixed kFixed[6] = {
    {4, {"FF", "F1", "FF"}},      {5, {"II", "I1", "II"}},      {6, {"NN", "N1", "NN"}},
    {24, {nullptr, "FS1", "SF"}}, {25, {nullptr, "IS1", "SI"}}, {26, {nullptr, "NS1", "SN"}},
};

// The 11 bytes are the kind, a code of up to 3 characters with its NUL from byte 1, and a rate of
// up to 5 characters with its NUL from byte 5.
void poe_registro(uint8_t* record, uint8_t kind, const char* code, const char* rate) {
  std::memset(record, 0, 11);
  record[0] = kind;
  std::snprintf(reinterpret_cast<char*>(record + 1), 4, "%s", code);
  std::snprintf(reinterpret_cast<char*>(record + 5), 6, "%s", rate);
}

int tributacao(int index, uint8_t* record) {
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "le_trib(%d):", index);
  if (!record) return 2;
  int r = garante_sessao();
  if (r != 0) {
    log(kLogData, "%s r=%d.", prefix, r);
    return r;
  }
  const int g = static_cast<int>(group());
  // Indexes 0 to 15 are the printer's own rates, 16 to 21 the fixed entries; anything else gives
  // 19.
  if (index >= 16) {
    const Fixed* f = index < 22 ? &kFixed[index - 16] : nullptr;
    if (!f || !f->code[g]) {
      log(kLogVendor, "%s r=%d.", prefix, 19);
      return 19;
    }
    poe_registro(record, f->kind, f->code[g], "00.00");
  } else if (index < 0) {
    log(kLogVendor, "%s r=%d.", prefix, 19);
    return 19;
  } else {
    VendorText rates(slot::RetornoAliquotas);
    r = le_texto(slot::RetornoAliquotas, rates);
    char digits[5];
    if (r == 0) taxa_da_lista(digits, rates.text(), index);
    // A rate of "0000" marks an empty entry: the call succeeds with kind 99 and an otherwise zero
    // record, so the host must look at the kind as well as the result.
    if (r == 0 && std::strcmp(digits, "0000") == 0) {
      std::memset(record, 0, 11);
      record[0] = 99;
      log(kLogVendor, "%s r=%d.", prefix, 0);
      return 0;
    }
    VendorText iss(slot::VerificaAliquotasIss);
    if (r == 0) r = le_texto(slot::VerificaAliquotasIss, iss);
    if (r != 0) {
      log(kLogData, "%s r=%d.", prefix, r);
      return r;
    }
    // A rate is taken as ISS when its four digits appear anywhere in the ISS list; the position
    // plays no part. A short list reads as "0000", which cannot match because zero rates have
    // already returned.
    bool is_iss = false;
    for (int k = 0; k < 16 && !is_iss; ++k) {
      char other[5];
      taxa_da_lista(other, iss.text(), k);
      is_iss = std::strcmp(other, digits) == 0;
    }
    // Two digits of index + 1 (1-16), after T or S in the CV0909 group.
    char code[4] = {};
    // Index 4 gives "05", or "T05" and "S05" in the CV0909 group. The zeroed array supplies the
    // NUL.
    char* c = code;
    if (group() == Group::kCv0909) *c++ = is_iss ? 'S' : 'T';
    *c++ = static_cast<char>('0' + (index + 1) / 10);
    *c = static_cast<char>('0' + (index + 1) % 10);
    char rate[6];
    // "1850" becomes "18.50".
    std::snprintf(rate, sizeof rate, "%.2s.%.2s", digits, digits + 2);
    poe_registro(record, is_iss ? 20 : 0, code, rate);
  }
  log(kLogData, "%s%d %s %s%%.", prefix, record[0], reinterpret_cast<const char*>(record + 1),
      reinterpret_cast<const char*>(record + 5));
  return 0;
}

// ---- Names of payment forms and totalisers ---------------------------------

int forma_de_pagamento(int index, char* name) {
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "le_fpg(%d):", index);
  if (!name) return 2;
  name[0] = '\0';
  int r = garante_sessao();
  if (r == 0) {
    const Group g = group();
    // Indexes count from 0: 50 forms in the plain group, 20 in the others.
    const int last = g == Group::kPlain ? 49 : 19;
    if (index < 0 || index > last) {
      r = 19;
    } else if (g == Group::kCv0909) {
      VendorText list(slot::TabelaFormasPagamento);
      r = le_texto(slot::TabelaFormasPagamento, list);
      if (r == 0) r = nome_da_lista(name, list.text(), index);
      if (r == 0) log(kLogTrace, "le_forpg.c,%d:[%s].", 194, name);
    } else {
      const bool plain = g == Group::kPlain;
      const int s = plain ? slot::VerificaFormasPagamento : slot::VerificaFormasPagamentoMFD;
      // Only the first 16 characters of each entry are the name, but the full width is the step
      // between entries: in the 46-wide list form 3 starts at 138.
      const int width = plain ? 58 : 46;
      VendorText list(s);
      r = le_texto(s, list);
      // An entry with a blank name still gives 0 and an empty name, so success does not prove that
      // the form is defined.
      if (r == 0) nome_da_fatia(name, list.text(), index * width, width);
    }
  }
  if (r != 0) {
    name[0] = '\0';
    log(kLogData, "%s r=%d.", prefix, r);
    return r;
  }
  log(kLogData, "%s [%s]", prefix, name[0] ? name : "(null)");
  return 0;
}

int cnf(int index, char* name) {
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "le_cnf(%d):", index);
  if (!name) return 2;
  name[0] = '\0';
  int r = garante_sessao();
  if (r == 0) {
    // 9 totalisers in the plain group, 30 in the others, counted from 0.
    const int last = plain_group() ? 8 : 29;
    if (index < 0 || index > last) {
      r = 19;
    } else {
      const int s = variante(Op::TotalizadoresNaoFiscais);
      VendorText list(s);
      r = le_texto(s, list);
      if (r == 0) {
        // The name starts at the second byte, after a leading byte of 2, so the destination needs
        // 18 bytes. Entries are 20 wide: index 3 starts at 60. On failure the leading byte is
        // cleared again.
        name[0] = 2;
        nome_da_fatia(name + 1, list.text(), index * 20, 20);
      }
    }
  }
  if (r != 0) {
    name[0] = '\0';
    log(kLogData, "%s r=%d.", prefix, r);
    return r;
  }
  log(kLogData, "%s [%s]", prefix, name[1] ? name + 1 : "(null)");
  return 0;
}

int fabricacao_op() { return le_fabricacao(); }
int relogio_op() { return le_relogio(); }

// The repeats go through the full readers, which log and set last_operation() again.
const bool g_registered =
    (registra_repeticao(24, fabricacao_op), registra_repeticao(25, relogio_op), true);

}  // namespace

// On success the 8-byte record is in the shared return buffer; callers fetch it from there.
int le_relogio() {
  log(kLogTrace, "le_relogio()...");
  const int r = executa_retentando(relogio_uma_vez);
  log(kLogData, "le_relogio()=%d.", r);
  return r;
}

int le_fabricacao() {
  log(kLogTrace, "le_fabricacao()...");
  last_operation() = 0;
  // Serial digits in bytes 0-3, interventions in 4-5, reductions in 6-7, fixed values in 8-11,
  // reductions left in 12-13 and capacity in 16-17, nearly all as BCD pairs.
  uint8_t rec[18] = {};
  rec[9] = 0x09;
  rec[11] = 0x10;
  int r = garante_sessao();
  int capacity = 0, left = 0;
  if (r == 0) {
    VendorText cro(slot::NumeroIntervencoes);
    r = le_texto(slot::NumeroIntervencoes, cro);
    rec[4] = bcd_at(cro.text(4), 0);
    rec[5] = bcd_at(cro.text(4), 2);
  }
  if (r == 0) {
    VendorText crz(slot::NumeroReducoes);
    r = le_texto(slot::NumeroReducoes, crz);
    rec[6] = bcd_at(crz.text(4), 0);
    rec[7] = bcd_at(crz.text(4), 2);
  }
  if (r == 0) {
    const Group g = group();
    // The MFD group asks the printer how many reductions are left; the others subtract the counter
    // from this capacity. In the plain group a counter of 0x0315 leaves 2280 - 315 = 1965.
    capacity = g == Group::kPlain ? 2280 : g == Group::kCv0909 ? 3650 : 2046;
    if (g == Group::kMfd) {
      VendorText rest(slot::ReducoesRestantesMFD);
      r = le_texto(slot::ReducoesRestantesMFD, rest);
      left = vorn::drv::bcd4_para_binario(
          static_cast<unsigned>(bcd_at(rest.text(4), 0) << 8 | bcd_at(rest.text(4), 2)));
    } else {
      left = capacity - vorn::drv::bcd4_para_binario(static_cast<unsigned>(rec[6] << 8 | rec[7]));
    }
    // The last eight digits of the serial text (15 or 20 characters).
    const int s = variante(Op::NumeroSerie);
    const std::size_t first = g == Group::kPlain ? 7 : 12;
    VendorText serial(s);
    if (r == 0) r = le_texto(s, serial);
    for (std::size_t k = 0; r == 0 && k < 4; ++k) rec[k] = bcd_at(serial.text(), first + 2 * k);
  }
  // Leaves before poe_retornado, so a failed reading does not put a half-filled record in the
  // shared buffer.
  if (r != 0) {
    log(kLogData, "le_fabricacao()=%d.", r);
    last_operation() = 24;
    return r;
  }
  // bcd4 turns a negative remainder into 0 when the counter has passed the capacity.
  bcd4(rec + 12, left);
  bcd4(rec + 16, capacity);
  poe_retornado(rec, 18);
  log(kLogBinding,
      "le_fabricacao():CGC=v%02x%02x,t%02x%02x CRZ_t=%02x%02x CRO=%02x%02x CRZ=%02x%02x "
      "FAB=%02x%02x%02x%02x.",
      rec[8], rec[9], rec[10], rec[11], rec[16], rec[17], rec[4], rec[5], rec[6], rec[7], rec[0],
      rec[1], rec[2], rec[3]);
  return 0;
}

// Gives the other sources a name for the reader, which itself has internal linkage.
int le_tributacao(int index, uint8_t* record) { return tributacao(index, record); }
int le_forma_de_pagamento(int index, char* name) { return forma_de_pagamento(index, name); }

}  // namespace fpbd

using namespace fpbd;

ECFIF_API int VR_STDCALL ECFIF_le_relogio(void) {
  return vorn::plat::guarded(25, [] { return le_relogio(); });
}

ECFIF_API int VR_STDCALL ECFIF_le_datalida(ECFIF_datalida* data) {
  return vorn::plat::guarded(25, [&] {
    log(kLogTrace, "le_datalida()...");
    int r = data ? le_relogio() : 2;
    // The length is checked before the copy, since the buffer may hold a shorter answer. A null
    // destination has already given 2 without a reading.
    if (r == 0 && *ECFIF_aponta_tam_retorno() < 8) r = 30;
    if (r == 0) std::memcpy(data, ECFIF_aponta_retornado(), 8);
    log(kLogData, "le_datalida()=%d.", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_fabricacao(void) {
  return vorn::plat::guarded(24, [] { return le_fabricacao(); });
}

// The record is written as 11 raw bytes, so the structure must have at least that size; a null one
// gives 2.
ECFIF_API int VR_STDCALL ECFIF_le_tributacao(int indice, ECFIF_tributacao* registro) {
  return vorn::plat::guarded(
      1, [&] { return tributacao(indice, reinterpret_cast<uint8_t*>(registro)); });
}

ECFIF_API int VR_STDCALL ECFIF_le_forma_de_pagamento(int indice, char* nome) {
  return vorn::plat::guarded(1, [&] { return forma_de_pagamento(indice, nome); });
}

ECFIF_API int VR_STDCALL ECFIF_le_cnf(int indice, char* nome) {
  return vorn::plat::guarded(1, [&] { return cnf(indice, nome); });
}

// A fixed answer; the printer is not asked.
ECFIF_API int VR_STDCALL ECFIF_mf_estat(void) {
  log(kLogTrace, "mf_estat()");
  return 0;
}
