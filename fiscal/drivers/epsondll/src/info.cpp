// The numbered information items and the cache of the answers they share.
#include <cstdio>
#include <string>

#include "driver.hpp"
#include "frame.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpepsondll.h"
#include "vorn/memcap.h"
#include "vorn/moneyval2.h"
#include "vorn/plat/boundary.hpp"

namespace fped {

namespace {

// Answers the host's numbered questions about the printer, most of them by cutting pieces out of
// vendor texts. A question enters through le_info_modo, which connects, drops the cache if asked
// and leaves the choice to item_de_informacao. Answers that serve several items are kept in one
// allocated Cache with a flag bit for each, so a run of items in mode 0 shares a single read. The
// two printer families answer in different shapes, '|'-separated fields for scu_family() and fixed
// offsets otherwise, and the family must therefore be known before a text is read or cut.
inline constexpr int kCountersSize = 210;
inline constexpr int kPrinterSize = 128;
// 24 entries of 23 characters plus the terminator, 553 bytes. Within an entry the letter is at
// offset 0 and the 17-character total at offset 6.
inline constexpr int kRatesSize = 24 * 23 + 1;
inline constexpr int kTotalsSize = 210;

enum : uint8_t {
  kHasCounters = 0x01,
  kHasPrinter = 0x02,
  kHasRates = 0x04,
  kHasDayTotals = 0x10,
  kHasNonIcms = 0x20,
};

// Copies of the vendor's answers, each ended within its field, and the
// first 18 tax-rate records with a "read" byte each.
struct Cache {
  uint8_t flags;
  char counters[kCountersSize];
  char printer[kPrinterSize];
  char rates[kRatesSize];
  char day_totals[kTotalsSize];
  char non_icms[kTotalsSize];
  uint8_t records[18][1 + kTaxRecord];
};

void* g_cache = nullptr;

Cache* cache() {
  if (!g_cache) {
    if (!MEMCAP_alocou(&g_cache, sizeof(Cache))) return nullptr;
    // Zeroing matters: it clears both the flags and the "read" byte of each tax-rate record, so
    // nothing counts as present yet.
    std::memset(g_cache, 0, sizeof(Cache));
  }
  return static_cast<Cache*>(g_cache);
}

void keep(char* field, int size, const char* text) {
  // Cuts an overlong answer to leave room for the terminator; the counters field, for instance,
  // keeps at most 209 characters.
  const std::size_t n = ::strnlen(text, static_cast<std::size_t>(size - 1));
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// A cached answer: 0 with *text, 42 without memory, or the read's failure.
int cached(uint8_t bit, const char** text) {
  Cache* c = cache();
  if (!c) return 42;
  char* field = nullptr;
  int size = 0;
  switch (bit) {
    case kHasCounters:
      field = c->counters, size = kCountersSize;
      break;
    case kHasPrinter:
      field = c->printer, size = kPrinterSize;
      break;
    case kHasRates:
      field = c->rates, size = kRatesSize;
      break;
    case kHasDayTotals:
      field = c->day_totals, size = kTotalsSize;
      break;
    default:
      field = c->non_icms, size = kTotalsSize;
      break;
  }
  if (!(c->flags & bit)) {
    int r = 0;
    // The stored text has the family's own layout, and contador picks its way of cutting by the
    // same test. A change of family therefore requires the cache to be released.
    if (bit == kHasCounters && scu_family()) {
      VendorText a(slot::SCU_Obter_Dados);
      r = chama_mapeado(slot::SCU_Obter_Dados, "1", "0", a.out());
      if (r == 0) keep(field, size, a.text());
    } else if (bit == kHasCounters) {
      VendorText a(slot::Obter_Contadores);
      r = le_contadores(a.out());
      if (r == 0) keep(field, size, a.text());
    } else if (bit == kHasPrinter) {
      uint8_t record[kRecordSize] = {};
      // Besides the block, this sets the family and the column count as a side effect.
      r = le_dados_impressora(record);
      if (r == 0) keep(field, size, reinterpret_cast<const char*>(record + 5));
    } else if (bit == kHasRates) {
      VendorText a(slot::Obter_Tabela_Aliquotas);
      r = chama_mapeado(slot::Obter_Tabela_Aliquotas, a.out());
      if (r == 0) keep(field, size, a.text());
    } else if (!scu_family()) {
      // Day totals and non-ICMS totals are read only from the SCU families; others get the "not
      // listed" result.
      r = 15;
    } else {
      VendorText a(slot::SCU_Obter_Dados);
      r = bit == kHasDayTotals ? chama_mapeado(slot::SCU_Obter_Dados, "4", "0", a.out())
                               : chama_mapeado(slot::SCU_Obter_Dados, "6", "1", a.out());
      if (r == 0) keep(field, size, a.text());
    }
    if (r != 0) return r;
    // Marked only after a successful read, so a failure is tried again by the next item that needs
    // it.
    c->flags |= bit;
  }
  *text = field;
  return 0;
}

// At most n characters of a text from offset at ("" past its end).
std::string slice(const char* text, int at, int n) {
  const int len = static_cast<int>(std::strlen(text));
  if (at < 0 || at >= len || n <= 0) return std::string();
  return std::string(text + at, static_cast<std::size_t>(n < len - at ? n : len - at));
}

std::string campo(const char* answer, int index, int max) {
  char out[32] = {};
  // The cap of 31 leaves room for the terminator. With 99 groups the indexes used here stay in
  // range, so a missing field comes out as "".
  pega_dado_coletado(out, answer, max < 31 ? max : 31, index, 0, 99);
  return out;
}

// Sums and differences on unsigned 64-bit numbers, written as plain digits.
uint64_t valor(const std::string& text) {
  unsigned char v8[8] = {};
  // The library works on 8-byte arrays; memcpy moves the value without alignment or aliasing
  // trouble.
  _ato8(v8, text.c_str());
  uint64_t v = 0;
  std::memcpy(&v, v8, sizeof v);
  return v;
}
std::string digitos(uint64_t v) {
  unsigned char v8[8];
  std::memcpy(v8, &v, sizeof v8);
  char out[40] = {};
  _8toafixo_carac(out, v8, 0, ',');
  return out;
}
std::string soma(const std::string& a, const std::string& b) {
  return digitos(valor(a) + valor(b));
}
std::string diferenca(const std::string& a, const std::string& b) {
  const uint64_t x = valor(a), y = valor(b);
  // The unsigned subtraction would wrap around, so a difference that is not positive is "0": 500
  // and 200 give "300", 200 and 500 give "0".
  return x > y ? digitos(x - y) : "0";
}

// The digits of an owner-data text: '.', '/', '-' and blanks dropped.
std::string filtrado(const std::string& text) {
  std::string out;
  for (const char ch : text)
    if (ch != '.' && ch != '/' && ch != '-' && ch != ' ') out += ch;
  return out;
}

std::string ajustada(const std::string& text, int n) {
  char out[128] = {};
  copia_linha_ajustada(out, text.c_str(), n < 127 ? n : 127);
  return out;
}

// A counter plus one keeps six digits: 999999 is followed by 1.
std::string mais_um(const std::string& text) {
  // Leading zeros are lost on the way: "000123" becomes "124".
  int64_t v = vorn::plat::strtol32(text.c_str());
  v = v >= 999999 ? 1 : v + 1;
  char out[24];
  std::snprintf(out, sizeof out, "%ld", static_cast<long>(v));
  return out;
}

// One vendor text read whole: 0 with *out, or the failure.
int le_texto(int slot, std::string* out, int output = 0) {
  // The output number only chooses the buffer size. The call passes a single argument, so the
  // slot's function must take exactly one output.
  VendorText a(slot, output);
  if (const int r = chama_mapeado(slot, a.out())) return r;
  *out = a.text();
  return 0;
}
int le_scu(const char* group, const char* item, std::string* out) {
  VendorText a(slot::SCU_Obter_Dados);
  if (const int r = chama_mapeado(slot::SCU_Obter_Dados, group, item, a.out())) return r;
  *out = a.text();
  return 0;
}

// A counter: SCU field (9 characters at most) or plain offset (6).
int contador(int field, int offset, std::string* out) {
  const char* c = nullptr;
  if (const int r = cached(kHasCounters, &c)) return r;
  *out = scu_family() ? campo(c, field, 9) : slice(c, offset, 6);
  return 0;
}

// The sum of the two 17-character values of a plain total, or its second.
int total_duplo(int slot, bool second_only, std::string* out) {
  std::string t;
  if (const int r = le_texto(slot, &t)) return r;
  const char* s = t.c_str();
  *out = second_only ? slice(s, 17, 17) : soma(slice(s, 0, 17), slice(s, 17, 17));
  return 0;
}

int totais_dia(int a, int b, std::string* out) {
  const char* t = nullptr;
  if (const int r = cached(kHasDayTotals, &t)) return r;
  *out = b < 0 ? campo(t, a, 18) : soma(campo(t, a, 18), campo(t, b, 18));
  return 0;
}

// The code is the version's position in its family's list, counted from 1: family 2 with
// "01.05.00" gives "03", while family 9 with "01.02.01" gives "04" because of the skipped code. An
// unknown family or version gives "00".
std::string codigo_firmware(const std::string& version) {
  struct List {
    uint8_t families[3];
    const char* versions[7];
  };
  static const List lists[] = {
      {{1, 6, 0}, {"01.00.00", "01.01.00", "01.02.00", "01.06.00"}},
      {{2, 7, 0}, {"01.02.00", "01.03.00", "01.05.00", "01.07.00", "01.10.00"}},
      {{4, 0, 0},
       {"01.00.00", "01.00.04", "01.02.00", "01.03.00", "01.05.00", "01.07.00", "01.10.00"}},
      {{3, 5, 8}, {"01.00.01", "01.00.04"}},
      {{9, 10, 0}, {"01.00.00", "01.01.00", "01.02.01"}},
  };
  const uint8_t f = st().family;
  for (const List& l : lists) {
    // Zeros fill unused places in families, so without the test for 0 an undetected model would
    // match the first list.
    if (f == 0 || (l.families[0] != f && l.families[1] != f && l.families[2] != f)) continue;
    for (int k = 0; k < 7 && l.versions[k]; ++k)
      if (version == l.versions[k]) {
        // The SCU list skips code 03.
        const int code = f >= 9 && k == 2 ? 4 : k + 1;
        // Codes 1 to 7: two digits.
        return std::string{'0', static_cast<char>('0' + code)};
      }
  }
  return "00";
}

// A tax-rate record through the cache (indexes 0-17) or read (18 on).
int registro(int index, uint8_t* record) {
  if (index >= 18) return le_tributacao(index, record);
  Cache* c = cache();
  if (!c) return 42;
  uint8_t* slot = c->records[index];
  // The records are decoded one at a time on demand, but all from the same cached table. The byte
  // is set last, so a failed read leaves the record unmarked.
  if (!slot[0]) {
    const char* rates = nullptr;
    if (const int r = cached(kHasRates, &rates)) return r;
    registro_da_tabela(index, rates, slot + 1);
    slot[0] = 1;
  }
  std::memcpy(record, slot + 1, kTaxRecord);
  return 0;
}

}  // namespace

// cache() allocates and zeroes again only when it finds g_cache null.
void libera_cache() { MEMCAP_libera(&g_cache); }

int le_total_aliquota(int kind, int n, std::string* out) {
  int j = -1;
  int seen = 0;
  for (int i = 0; j < 0; ++i) {
    uint8_t record[kTaxRecord] = {};
    // Whatever the reason for the failure, it ends the walk and the caller gets 15.
    if (registro(i, record) != 0) break;
    // The count advances only on records of the wanted kind. With kinds 0, 20, 0, 20, asking for
    // kind 20 and n = 1 passes index 1 and stops at index 3, whose total starts at 3 * 23 + 6 =
    // 75.
    if (record[0] == kind && seen++ == n) j = i;
  }
  if (j < 0) return 15;
  if (j >= 19) return 19;
  const char* rates = nullptr;
  if (const int r = cached(kHasRates, &rates)) return r;
  *out = slice(rates, j * 23 + 6, 17);
  return 0;
}

int item_de_informacao(int item, std::string* out) {
  const bool scu = scu_family();
  std::string t;
  int r = 0;
  const auto printer = [&](int at, int n) {
    const char* p = nullptr;
    if (const int rc = cached(kHasPrinter, &p)) return rc;
    t = slice(p, at, n);
    return 0;
  };
  if (item >= 200 && item <= 229) return le_total_aliquota(0, item - 200, out);
  if (item >= 250 && item <= 279) return le_total_aliquota(20, item - 250, out);
  switch (item) {
    case 1:
    case 2:
    case 3: {
      if ((r = le_texto(slot::Obter_Estado_Cupom, &t))) return r;
      // The size test comes first because an answer may be shorter than two characters. Unless the
      // second one is '1' or '5', all three items are "0".
      const bool open = t.size() > 1 && (t[1] == '1' || t[1] == '5');
      const char* s = t.c_str();
      if (!open) *out = "0";
      else if (item == 1) *out = slice(s, 8, 13);
      else if (item == 2) *out = slice(s, 21, 13);
      else *out = diferenca(slice(s, 8, 13), slice(s, 21, 13));
      return 0;
    }
    case 20:
    case 21:
    case 22: {
      if (scu) {
        const char* d = nullptr;
        if ((r = cached(kHasDayTotals, &d))) return r;
        const std::string a = campo(d, 1, 18), b = campo(d, 3, 18);
        *out = item == 20 ? diferenca(a, b) : item == 21 ? a : b;
        return 0;
      }
      std::string gt, gross;
      // Each single item skips the read it does not need; only item 20, the difference, needs
      // both.
      if (item != 22 && (r = le_texto(slot::Obter_GT, &gt))) return r;
      if (item != 21 && (r = le_texto(slot::Obter_Total_Bruto, &gross))) return r;
      gt = slice(gt.c_str(), 0, 18);
      gross = slice(gross.c_str(), 0, 18);
      *out = item == 20 ? diferenca(gt, gross) : item == 21 ? gt : gross;
      return 0;
    }
    case 30:
      if ((r = le_texto(slot::Obter_Desconto_Iss, &t))) return r;
      *out = !t.empty() && t[0] == 'S' ? "1" : "0";
      return 0;
    case 31:
      if ((r = le_texto(slot::Obter_Numero_ECF_Loja, &t))) return r;
      *out = slice(t.c_str(), 0, 3);
      return 0;
    case 32:
    case 40:
      if ((r = printer(item == 32 ? 0 : 100, item == 32 ? 20 : 8))) return r;
      *out = t;
      return 0;
    case 33:
    case 34:
    case 38:
      // Offset 60 is the name that detection compares, but here the leading blanks go: "
      // TM-T81 FBII" is answered as "TM-T81 FBII".
      if ((r = printer(item == 33 ? 40 : 60, 20))) return r;
      *out = ajustada(t, 20);
      return 0;
    case 35:
      *out = "1";
      return 0;
    case 36:
      *out = "EP";
      return 0;
    case 37:
      *out = st().family == 3 ? "9" : st().family == 5 ? "8" : "_";
      return 0;
    case 39:
      *out = " ";
      return 0;
    case 41: {
      // The call needs all three outputs although the first is not used. The second is turned
      // round in pieces of 4, 2 and 2, so "ABCDEFGH" becomes "EFGHCDAB", and six characters of the
      // third follow.
      VendorText a(slot::Obter_Versao_SWBasicoEX, 0), b(slot::Obter_Versao_SWBasicoEX, 1),
          c(slot::Obter_Versao_SWBasicoEX, 2);
      if ((r = chama_mapeado(slot::Obter_Versao_SWBasicoEX, a.out(), b.out(), c.out()))) return r;
      *out = b.slice(4, 4) + b.slice(2, 2) + b.slice(0, 2) + c.slice(0, 6);
      return 0;
    }
    case 42:
      if ((r = le_texto(slot::Obter_Numero_Usuario, &t))) return r;
      *out = slice(t.c_str(), 0, 2);
      return 0;
    case 43:
    case 44:
    case 64: {
      const int n = item == 43 ? 18 : 15;
      if (scu) {
        if ((r = le_scu("15", item == 43 ? "8" : item == 44 ? "9" : "10", &t))) return r;
        *out = filtrado(slice(t.c_str(), 0, n));
      } else {
        // One answer holds the three texts at offsets 0, 18 and 33, with lengths 18, 15 and 15.
        // Punctuation is dropped after cutting, so the offsets refer to the raw text.
        if ((r = le_texto(slot::Obter_Dados_Usuario, &t))) return r;
        *out = filtrado(slice(t.c_str(), item == 43 ? 0 : item == 44 ? 18 : 33, n));
      }
      return 0;
    }
    case 45:
    case 46:
      if (scu) {
        if ((r = le_scu("15", item == 45 ? "15" : "17", &t))) return r;
        *out = ajustada(t, item == 45 ? st().columns : 2 * st().columns);
        return 0;
      }
      if ((r = le_texto(slot::Obter_Cliche_UsuarioEX, &t))) return r;
      if (item == 45) {
        *out = ajustada(t, 56);
      } else {
        // Offsets 112 and 168 are the third and fourth 56-character lines. They are joined by a
        // blank only if the first came out shorter than 56; a full line runs straight into the
        // next.
        const std::string first = ajustada(slice(t.c_str(), 112, 56), 56);
        *out = first + (first.size() < 56 ? " " : "") + ajustada(slice(t.c_str(), 168, 56), 56);
      }
      return 0;
    case 49: {
      if ((r = le_texto(slot::Obter_Estado_MFD, &t))) return r;
      // The share of y in x in hundredths of a percent: x = 1000 and y = 250 give 2500. Requiring
      // x > y also rules out division by zero, and equal values answer "0".
      const uint64_t x = valor(slice(t.c_str(), 0, 9)), y = valor(slice(t.c_str(), 9, 9));
      *out = x > y ? digitos(y * 10000 / x) : "0";
      return 0;
    }
    case 51:
      if ((r = contador(1, 0, &t))) return r;
      // While a non-fiscal document that cnf_conta_coo counts is current, the answer is one ahead
      // of the printer's counter.
      if (document_kind() == kKindNonFiscal && cnf_conta_coo(get_i32(block().cnf_kind)) == 1) {
        t = mais_um(t);
        log(kLogTrace, "COO incrementado=%s.", t.c_str());
      }
      *out = t;
      return 0;
    case 52: {
      // Three sources are tried in order: the printer's own record, the file EPSCOOIN.TXT and
      // finally the plain counter. A failed read falls through to the next source, but an SCU
      // answer with an empty field ends at once with 15.
      if (scu) {
        r = le_scu("8", "0", &t);
        if (r == 0) {
          *out = campo(t.c_str(), 2, 9);
          if (out->empty()) return 15;
          return 0;
        }
      } else {
        r = le_texto(slot::Obter_Dados_Jornada, &t);
        if (r == 0) {
          // If either mark at offset 64 or 65 is "1", the number at offset 28 is taken as it is;
          // otherwise the one at 34 is raised by one.
          const char* s = t.c_str();
          *out = slice(s, 64, 1) == "1" || slice(s, 65, 1) == "1" ? slice(s, 28, 6)
                                                                  : mais_um(slice(s, 34, 6));
          return 0;
        }
      }
      char coo[7] = {};
      if (vorn::drv::le_arquivo_cooin("EPSCOOIN.TXT", coo) == 0) {
        *out = coo;
        return 0;
      }
      return contador(1, 0, out);
    }
    case 53:
      // A deferred Z has not been made, so the printer's counter lacks it and one is added.
      if ((r = contador(7, 6, &t))) return r;
      *out = st().rz_sem_esperar ? mais_um(t) : t;
      return 0;
    case 54:
      return contador(21, 48, out);
    case 55:
      return contador(5, 12, out);
    case 56:
      return contador(9, 42, out);
    case 57:
      return contador(3, 18, out);
    case 58:
      return contador(17, 36, out);
    case 59:
      return contador(15, 24, out);
    case 61:
      *out = "15";
      return 0;
    case 62: {
      // Indexed by family, with entry 0 for a model not yet detected; the size test guards the
      // eleven entries.
      static const char* const codes[] = {"00", "01", "05", "09", "04", "08",
                                          "02", "06", "07", "10", "11"};
      *out = st().family <= 10 ? codes[st().family] : "00";
      return 0;
    }
    case 63:
      // Must precede codigo_firmware: an uncached read runs the detection that sets the family
      // whose list is searched.
      if ((r = printer(100, 8))) return r;
      *out = codigo_firmware(t);
      return 0;
    case 65:
    case 66:
      *out = scu ? "1" : "0";
      return 0;
    case 70: {
      VendorText a(slot::Obter_Venda_Bruta, 0), b(slot::Obter_Venda_Bruta, 1);
      if ((r = chama_mapeado(slot::Obter_Venda_Bruta, a.out(), b.out()))) return r;
      *out = b.slice(0, 15);
      return 0;
    }
    case 100:
    case 110:
    case 120: {
      if (scu) {
        const char* n = nullptr;
        if ((r = cached(kHasNonIcms, &n))) return r;
        *out = campo(n, item == 100 ? 1 : item == 110 ? 3 : 5, 18);
        return 0;
      }
      const char* rates = nullptr;
      if ((r = cached(kHasRates, &rates))) return r;
      const char letter = item == 100 ? 'F' : item == 110 ? 'I' : 'N';
      const int len = static_cast<int>(std::strlen(rates));
      *out = "";
      // Steps through the 23-character entries and takes the first with the letter. Without one
      // the item is an empty text and still succeeds.
      for (int e = 0; e * 23 < len; ++e)
        if (rates[e * 23] == letter) {
          *out = slice(rates, e * 23 + 6, 17);
          break;
        }
      return 0;
    }
    case 300:
      // Items 300, 330 and 360 add two values; 900, 930 and 960 answer only the second of the same
      // pair, such as field 9 out of 5 and 9.
      return scu ? totais_dia(5, 9, out) : total_duplo(slot::Obter_Total_Cancelado, false, out);
    case 330:
      return scu ? totais_dia(7, 11, out) : total_duplo(slot::Obter_Total_Descontos, false, out);
    case 360:
      return scu ? totais_dia(15, 17, out) : total_duplo(slot::Obter_Total_Acrescimos, false, out);
    case 900:
      return scu ? totais_dia(9, -1, out) : total_duplo(slot::Obter_Total_Cancelado, true, out);
    case 930:
      return scu ? totais_dia(11, -1, out) : total_duplo(slot::Obter_Total_Descontos, true, out);
    case 960:
      return scu ? totais_dia(17, -1, out) : total_duplo(slot::Obter_Total_Acrescimos, true, out);
    default:
      return 15;
  }
}

int le_info_modo(char* buffer, int item, int mode) {
  if (!buffer) return 2;
  if (const int r = conecta_impressora()) return r;
  // Dropped only once the connection is open. In mode 0 the earlier answers stay, so consecutive
  // items agree with each other.
  if (mode != 0) libera_cache();
  // All 128 bytes are written, so the host's buffer must be that large. A failed item leaves it
  // zeroed, while a failed connection leaves it untouched.
  std::memset(buffer, 0, kInfoBuffer);
  // Item 0 asks nothing of the printer; it serves to connect and, with a non-zero mode, to empty
  // the cache.
  if (item == 0) return 0;
  std::string text;
  const int r = item_de_informacao(item, &text);
  if (r == 0) {
    const std::size_t n = text.size() < kInfoBuffer - 1 ? text.size() : kInfoBuffer - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    log(kLogData, "le_info_modo(%d,%d):[%s].", item, mode, buffer);
  } else {
    log(kLogData, "le_info_modo(%d,%d)=%d.", item, mode, r);
  }
  return r;
}

}  // namespace fped

using namespace fped;

ECFIF_API int VR_STDCALL ECFIF_le_info_modo(char* texto, int indice, int modo) {
  return vorn::plat::guarded(34, [&] { return le_info_modo(texto, indice, modo); });
}

ECFIF_API int VR_STDCALL ECFIF_le_info(char* texto, int indice) {
  // Mode 1 makes each call read afresh, unlike ECFIF_le_info_modo, where the host decides.
  return vorn::plat::guarded(34, [&] { return le_info_modo(texto, indice, 1); });
}
