// The numbered information texts (ECFIF_le_info, ECFIF_le_info_modo), read
// from the fixed records kept in the information scratch block.
#include <cinttypes>
#include <cstdio>

#include "block.hpp"
#include "docstate.hpp"
#include "readings.hpp"
#include "driver.hpp"
#include "vorn/moneyval2.h"

namespace fpep {

namespace {

// The records of the scratch block: byte 0 holds the flags of those loaded.
struct Record {
  uint8_t flag;  // 0: read again at every use
  int offset;
  int (*read)(void*);
};
// The records lie end to end after the flag byte: identification takes 129 bytes from 1 and ends
// at 130, and 18 rate entries of 19 bytes run from 204 to 546. If a record grows, the offsets
// after it must move.
constexpr Record kIdentification{0x01, 1, le_bloco_versao};
constexpr Record kCounters{0x02, 130, le_bloco_contadores};
constexpr Record kTotals{0x04, 546, le_bloco_totais};
constexpr Record kRates{0x08, 204, le_tabela_aliquotas};
constexpr Record kRegistration{0x10, 825, le_bloco_usuario};
// Flag 0 means no bit is ever set for it, so each use asks the printer.
constexpr Record kMemorySizes{0, 1102, le_bloco_totalizadores};

// The record, loaded once until the block is freed: 0, 42 without the
// block, or the read's failure (the flag left clear).
int load(const Record& r, const unsigned char** out) {
  if (!garante_bloco_info()) return 42;
  unsigned char* b = bloco_info();
  if (r.flag == 0 || (b[0] & r.flag) == 0) {
    const int e = r.read(b + r.offset);
    if (e != 0) return e;
    // Set only after a good read, so a half-filled record is read again next time.
    b[0] = static_cast<uint8_t>(b[0] | r.flag);
  }
  *out = b + r.offset;
  return 0;
}

// The text needs count + 1 bytes of room.
void put(char* text, const unsigned char* at, int count) {
  std::memcpy(text, at, static_cast<std::size_t>(count));
  text[count] = 0;
}

// A field of a loaded record as the text.
int field_text(char* text, const Record& r, int offset, int count) {
  const unsigned char* rec = nullptr;
  const int e = load(r, &rec);
  if (e == 0) put(text, rec + offset, count);
  return e;
}

// A digit field as an unsigned number, through the money layer's reader.
uint64_t number_of(const unsigned char* at, int count) {
  // Room for 31 digits; the longest field passed in has 18.
  char digits[32];
  put(digits, at, count);
  unsigned char v[8] = {};
  _ato8(v, digits);
  uint64_t n = 0;
  // The eight bytes are lowest first, so they are gathered from the top down: 2C 01 and six zeros
  // give 300.
  for (int i = 7; i >= 0; --i) n = (n << 8) | v[i];
  return n;
}

// Writes at most 32 bytes, NUL included, so the caller's text must have that room.
void put_u64(char* text, const char* format, uint64_t n) { std::snprintf(text, 32, format, n); }

// The difference a - b as text, "0" when not positive.
void difference(char* text, const char* format, uint64_t a, uint64_t b) {
  // Compared before subtracting, since an unsigned 5 - 8 would wrap to a huge number.
  if (a <= b) {
    std::strcpy(text, "0");
  } else {
    put_u64(text, format, a - b);
  }
}

// A date as day, month and four-digit year, rewritten as year, month, day
// and a zero time.
int date_text(char* text, const Record& r, int offset) {
  const unsigned char* rec = nullptr;
  const int e = load(r, &rec);
  if (e != 0) return e;
  const unsigned char* d = rec + offset;
  // DDMMYYYY becomes YYYYMMDD, and the six zeros added below make 14 characters.
  const unsigned char ymd[8] = {d[4], d[5], d[6], d[7], d[2], d[3], d[0], d[1]};
  put(text, ymd, 8);
  std::strcat(text, "000000");
  return 0;
}

// The 14-digit subtotal of 0x0A03, up to 3 tries.
int subtotal(unsigned char* value) {
  int r = 0;
  // The tries follow each other without a wait; the last failure is the one returned.
  for (int k = 0; k < 3; ++k) {
    if ((r = le_bloco_fixo(value, 14, 0x0A03, 0)) == 0) return 0;
  }
  return r;
}

// Field 3 (13 digits) of the receipt's 0x0A0A record.
int receipt_total(unsigned char* value) {
  unsigned char rec[52];
  const int r = le_bloco_fixo(rec, sizeof rec, 0x0A0A, 0);
  if (r == 0) std::memcpy(value, rec + 20, 13);
  return r;
}

// The sum of two 13-digit fields of the totals record.
int totals_sum(char* text, int first, int second) {
  const unsigned char* t = nullptr;
  const int e = load(kTotals, &t);
  if (e != 0) return e;
  // The first two fields take 18 + 14 = 32 bytes and 13-digit fields follow from field 3, so field
  // 6 starts at 32 + 39 = 71.
  const int a = 32 + 13 * (first - 3), b = 32 + 13 * (second - 3);
  put_u64(text, "%" PRIu64, number_of(t + a, 13) + number_of(t + b, 13));
  return 0;
}

// The total of the n-th tax rate of one kind (ICMS when icms, else the
// others) with a rate that is not 0000; 15 when there is none, 19 for a
// selected entry without a code.
int rate_total(char* text, int n, bool icms) {
  const unsigned char* rates = nullptr;
  const int e = load(kRates, &rates);
  if (e != 0) return e;
  // An entry is a 2-byte code, a 4-digit rate and a 13-digit total, 19 bytes in all, and the table
  // holds at most 18.
  for (int k = 0; k < 18; ++k) {
    const unsigned char* entry = rates + 19 * k;
    if (entry[0] == 0) break;  // past the entries the printer sent
    const bool t = entry[0] == 'T' || entry[0] == 't';
    if (t != icms || std::memcmp(entry + 2, "0000", 4) == 0) continue;
    // Only entries that match count: n = 1 passes over the first match and returns the second.
    if (n-- > 0) continue;
    // Reached only for the kinds other than ICMS, because a blank code is not 'T'.
    if (entry[0] == ' ' && entry[1] == ' ') return 19;
    put(text, entry + 6, 13);
    return 0;
  }
  return 15;
}

// Pairs a firmware text with its two-character code; the tables are kept per group of models.
struct Version {
  const char* text;
  const char* code;
};
constexpr Version kVersions1[] = {{"01.00.00", "01"},
                                  {"01.01.00", "02"},
                                  {"01.02.00", "03"},
                                  {"01.06.00", "04"},
                                  {"01.00.04", "02"}};
constexpr Version kVersions2to4[] = {
    {"01.00.00", "01"}, {"01.00.04", "02"}, {"01.02.00", "03"}, {"01.03.00", "04"}};
constexpr Version kVersions5to6[] = {{"01.02.00", "01"},
                                     {"01.03.00", "02"},
                                     {"01.05.00", "03"},
                                     {"01.07.00", "04"},
                                     {"01.10.00", "05"}};
constexpr Version kVersions7to9[] = {{"01.00.01", "01"}, {"01.00.04", "02"}};

// The array size is deduced, so a row can be added to a table without changing a count. The whole
// text must match, and "00" means not listed.
template <std::size_t N>
const char* version_code(const Version (&list)[N], const char* firmware) {
  for (const auto& v : list) {
    if (std::strcmp(v.text, firmware) == 0) return v.code;
  }
  return "00";
}

// The same firmware can have another code on another model: "01.02.00" is "03" for models 1 to 4
// but "01" for 5 and 6.
const char* version_code(int model, const char* firmware) {
  switch (model) {
    case 1:
      return version_code(kVersions1, firmware);
    case 2:
    case 3:
    case 4:
      return version_code(kVersions2to4, firmware);
    case 5:
    case 6:
      return version_code(kVersions5to6, firmware);
    case 7:
    case 8:
    case 9:
      return version_code(kVersions7to9, firmware);
    default:
      return "00";
  }
}

const char* model_number(int model) {
  // Indexed by the code versao stored: 1 gives "04" and 9 gives "07". Code 0, an unknown model,
  // gives "00".
  static constexpr const char* kNumbers[] = {"00", "04", "02", "03", "01",
                                             "05", "06", "09", "08", "07"};
  return model >= 0 && model <= 9 ? kNumbers[model] : "00";
}

// The last Z's gross sales, data field 2 of 0x090C.
int last_gross_sales(char* text) {
  int r = FPEPSON_exec_argum(0x090C, 0);
  if (r != 0) return r;
  // Five status fields come first, so the second data field is field 7. The -1 makes
  // ECFIF_le_info_modo try again.
  if (CountFields() <= 5) {
    log(kLogExec, "LeVBruta:poucos campos.");
    return -1;
  }
  int length = 0;
  if (GetF(reinterpret_cast<unsigned char*>(text), 32, &length, 7) != 0) {
    log(kLogExec, "LeVBruta:falha ao pegar campo.");
    return -1;
  }
  text[length] = 0;
  log(kLogTrace, "ultVB=%s.", text);
  return 0;
}

// The last Z's gross sales by the path of the model and firmware: 0x090C,
// or the last Z's fiscal-memory reading.
int gross_sales(char* text) {
  const int m = driver_cells().modelo_ecf;
  // Models 5 and 7 to 9 always use the command. The others up to 6 use it only when versao_sup_120
  // gives 1, and an unknown model goes to the fiscal-memory reading.
  if (m == 5 || m == 7 || m == 8 || m == 9) return last_gross_sales(text);
  if (m >= 1 && m <= 6 && versao_sup_120() == 1) return last_gross_sales(text);
  return le_ultima_venda_bruta(text);
}

// Writes the text for one index and returns 0, a read failure, or 15 for an index that does not
// exist. A failure can leave part of a text behind, which info clears.
int lookup(char* text, int index) {
  const Record& id = kIdentification;
  const Record& reg = kRegistration;
  const Record& cnt = kCounters;
  const unsigned char* rec = nullptr;
  int r = 0;
  switch (index) {
    case 1: {
      unsigned char v[14];
      if ((r = subtotal(v)) == 0) put(text, v, 14);
      return r;
    }
    case 2: {
      unsigned char v[13];
      if ((r = receipt_total(v)) != 0) return r;
      // Two zeros widen the 13 digits to 15, the width index 3 uses for a positive difference.
      std::strcpy(text, "00");
      put(text + 2, v, 13);
      return 0;
    }
    case 3: {
      unsigned char s[14], t[13];
      // The second command runs only if the first succeeded, and r holds whichever failed.
      if ((r = subtotal(s)) != 0 || (r = receipt_total(t)) != 0) return r;
      // 5000 less 3000 gives "000000000002000", but a result of zero or below is the single "0".
      difference(text, "%015" PRIu64, number_of(s, 14), number_of(t, 13));
      return 0;
    }
    case 20:
      if ((r = load(kTotals, &rec)) != 0) return r;
      // The 18-digit and 14-digit fields that indexes 21 and 22 give as they stand.
      difference(text, "%" PRIu64, number_of(rec, 18), number_of(rec + 18, 14));
      return 0;
    case 21:
      return field_text(text, kTotals, 0, 18);
    case 22:
      return field_text(text, kTotals, 18, 14);
    case 30: {
      unsigned char b[1];
      if ((r = le_bloco_0x0513(b)) == 0) std::strcpy(text, b[0] == 'S' ? "1" : "0");
      return r;
    }
    case 31:
      return field_text(text, reg, 260, 3);
    case 32:
      return field_text(text, id, 0, 20);
    case 33:
      return field_text(text, id, 40, 20);
    case 34:
    case 38:
      return field_text(text, id, 60, 20);
    case 35:
      std::strcpy(text, "1");
      return 0;
    case 36:
      std::strcpy(text, "EP");
      return 0;
    case 37: {
      const int m = driver_cells().modelo_ecf;
      std::strcpy(text, m == 7 ? "9" : m == 8 ? "8" : "_");
      return 0;
    }
    case 39:
      std::strcpy(text, " ");
      return 0;
    // The same eight characters from which versao takes its firmware number.
    case 40:
      return field_text(text, id, 107, 8);
    case 41:
      return date_text(text, id, 121);
    case 42:
      return field_text(text, reg, 275, 2);
    case 43:
      return field_text(text, reg, 200, 20);
    case 44:
      return field_text(text, reg, 220, 20);
    case 45:
    case 46: {
      // The two texts differ only in place and length: 40 characters from 0 or 80 from 80. The
      // loop then adjusts them in place.
      const int offset = index == 45 ? 0 : 80, count = index == 45 ? 40 : 80;
      if ((r = field_text(text, reg, offset, count)) != 0) return r;
      for (int i = 0; i < count; ++i) {
        text[i] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(text[i])));
      }
      return 0;
    }
    case 47:
      return date_text(text, reg, 267);
    case 48:
    case 55:
      return field_text(text, cnt, 12, 6);
    case 49: {
      if ((r = load(kMemorySizes, &rec)) != 0) return r;
      char total[11], used[11];
      put(total, rec + 130, 10);
      put(used, rec + 140, 10);
      log(kLogTrace, "MFD tamtotal[%s].", total);
      log(kLogTrace, "MFD tamusado[%s].", used);
      const uint64_t t = number_of(rec + 130, 10), u = number_of(rec + 140, 10);
      // Also catches a total of zero, which the division below could not take.
      if (t <= u) {
        std::strcpy(text, "0");
      } else {
        // The used share in hundredths of a percent: 2500 used of 10000 gives "2500". Multiplying
        // first keeps the digits, and ten-digit sizes times 10000 still fit in 64 bits.
        put_u64(text, "%04" PRIu64, u * 10000 / t);
      }
      log(kLogTrace, "[%s]", text);
      return 0;
    }
    case 51:
      return field_text(text, cnt, 0, 6);
    case 52: {
      // Read into a local area and not into the block, so every use asks the printer.
      unsigned char m[67];
      if ((r = le_bloco_memoria_fiscal(m)) == 0) put(text, m + 28, 6);
      return r;
    }
    case 53:
      return field_text(text, cnt, 6, 6);
    case 54:
      return field_text(text, cnt, 44, 4);
    case 56:
      return field_text(text, cnt, 38, 6);
    case 57:
      return field_text(text, cnt, 18, 6);
    case 58:
      return field_text(text, cnt, 32, 6);
    case 59:
      return field_text(text, cnt, 24, 4);
    case 61:
      std::strcpy(text, "15");
      return 0;
    case 62:
      std::strcpy(text, model_number(driver_cells().modelo_ecf));
      return 0;
    case 63: {
      // Eight characters and the NUL, because version_code compares whole strings.
      char firmware[9];
      if ((r = field_text(firmware, id, 107, 8)) != 0) return r;
      std::strcpy(text, version_code(driver_cells().modelo_ecf, firmware));
      return 0;
    }
    case 70:
      return gross_sales(text);
    case 100:
    case 110:
    case 120:
      // Index 100 starts at 32 + 13 * 13 = 201, and 110 and 120 start 13 and 26 bytes further on.
      return field_text(text, kTotals, 32 + 13 * (13 + (index - 100) / 10), 13);
    // The arguments are field numbers of the totals record, so 300 adds the fields at 32 and 71.
    case 300:
      return totals_sum(text, 3, 6);
    case 330:
      return totals_sum(text, 4, 7);
    case 360:
      return totals_sum(text, 9, 10);
    default:
      // Thirty indexes are accepted for each kind although the table has at most 18 entries; the
      // surplus ends in 15.
      if (index >= 200 && index <= 229) return rate_total(text, index - 200, true);
      if (index >= 250 && index <= 279) return rate_total(text, index - 250, false);
      return 15;
  }
}

int info(char* text, int index, int mode) {
  // A nonzero mode frees the block, so the records are read afresh. Mode 0 reuses those loaded by
  // earlier calls.
  if (mode != 0) libera_bloco_info();
  text[0] = 0;
  // Index 0 succeeds with an empty text; with a nonzero mode its only effect is to free the block.
  if (index == 0) return 0;
  const int r = lookup(text, index);
  if (r == 0) {
    log(kLogTrace, "le_info(%d)=\"%s\"", index, text);
  } else {
    text[0] = 0;
  }
  return r;
}

}  // namespace

}  // namespace fpep

using namespace fpep;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_le_info_modo(char* texto, int indice, int modo) {
  return guarded(kNoBuffers, [&] {
    log(kLogFields, "le_info_modo(%d,%d)...", indice, modo);
    // No text to write into: nothing to try again.
    if (!texto) return 2;
    int r = 0;
    // Up to five tries with a pause before each repeat. With a nonzero mode each try also drops
    // the loaded records.
    for (int k = 0; k < 5; ++k) {
      if (k > 0) vorn::drv::retardo(5);
      r = info(texto, indice, modo);
      if (r == 0) {
        log(kLogTrace, "le_info_modo(%d,%d):[%s].", indice, modo, texto);
      } else {
        log(kLogTrace, "le_info_modo(%d,%d)=%d.", indice, modo, r);
      }
      // 1 and 15 end the loop like success does; 15 means there is no such text, so repeating
      // would not help.
      if (r == 0 || r == 1 || r == 15) break;
    }
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_info(char* texto, int indice) {
  // Mode 1 makes each call read from the printer; a host that wants several texts from one reading
  // uses ECFIF_le_info_modo with mode 0.
  return ECFIF_le_info_modo(texto, indice, 1);
}

}  // extern "C"
