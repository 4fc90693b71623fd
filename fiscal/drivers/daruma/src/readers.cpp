// The readers: document state, information by index with its cache,
// sensors, fabrication data, clock, tax rates, payment forms, non-fiscal
// totalisers and the last Z. Every positional read stays within the reply
// it reads: a reply too short for its fields answers 30.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/fplog.h"
#include "vorn/memcap.h"
#include "vorn/moneyval2.h"

namespace fpdr {

// Data sits between five leading bytes and two trailing ones, so a 10-byte reply holds 3
// characters. A missing or shorter reply gives 0, never a negative length, which lets callers
// compare it directly with what they need.
int register_data_length() {
  const int n = st().reply_count - 7;
  return st().reply && n > 0 ? n : 0;
}

// Does no check of its own: call it only once register_data_length() has shown that there is data
// to read.
const char* register_data() { return reinterpret_cast<const char*>(st().reply) + 5; }

// Leaves the status reply in st().reply, where status_char() and paper_end() look for it. Any
// other command in between would replace what they read, so call this first.
int le_status() {
  const int r = FPDARUMA_exec_argum(6, 0, nullptr);
  if (r != 0) return r;
  // ':' and nine characters before the CR and the check byte.
  if (st().reply_count - 2 < 10) return 30;
  return 0;
}

// Position 0 is the ':' and the last two bytes are the CR and the check byte, so all of them are
// refused. The '\0' given for a refused position fails one_of() and becomes -1 in hex_value().
char status_char(int n) {
  const State& s = st();
  return n >= 1 && n < s.reply_count - 2 ? static_cast<char>(s.reply[n]) : '\0';
}

namespace {

// strchr also finds the terminator of the set, so without the explicit test a missing character
// would count as a match.
bool one_of(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A register's data, at least `need` characters of it.
int le_dados(const char* number, int need, std::string& out) {
  // The data is copied out, so a caller may read a second register while still holding the first.
  // The string can be longer than `need`; callers take only the part they asked for.
  const int r = executa_leitura(number);
  if (r != 0) return r;
  if (register_data_length() < need) return 30;
  out.assign(register_data(), static_cast<std::size_t>(register_data_length()));
  return 0;
}

// ---------------------------------------------------------------------------
// Document state.

int wait_056(char* digit) {
  // There is no limit on the attempts: the call returns only once register 056 has been read, so
  // its result is always 0 and le_estado() does not test it.
  for (;;) {
    const int r = le_registro(digit, 1, "056", 0);
    if (r == 0) break;
    ECFIF_avisa_txt_motivo(ECFIF_AVISO_TEXTO, "Lendo estado ECF");
    vorn::drv::retardo(5);
    log(kLogData, "le_estad.c,%d:%s.", 50, "056");
  }
  ECFIF_avisa_motivo(ECFIF_AVISO_LIMPA);
  return 0;
}

// Register 056 decides states 5 and 9 alone. For '0' to '2', register 057 refines the answer, and
// its '0' needs doc_state() or the printer status as well. An unexpected digit is logged and
// leaves state 1. *out is written only on success.
int le_estado(uint8_t* out) {
  log(kLogTrace, "Estad()...");
  char d56 = 0;
  wait_056(&d56);
  int state = 1;
  if (d56 == '3') {
    state = 5;
  } else if (d56 == '4') {
    state = 9;
  } else if (d56 == '0' || d56 == '1' || d56 == '2') {
    char d57 = 0;
    const int r = le_registro(&d57, 1, "057", 0);
    if (r != 0) {
      log(kLogData, "le_estad.c,%d:%s.", 60, "057");
      return r;
    }
    if (d57 == '1') {
      state = 3;
    } else if (d57 == '2') {
      state = 6;
    } else if (d57 == '3') {
      state = 7;
    } else if (d57 == '4') {
      state = 8;
    } else if (d57 >= '5' && d57 <= '8') {
      state = 4;
    } else if (d57 == '0') {
      // Register 057 gives '0' here, so the driver's own doc_state() is asked first; only if it is
      // not 1 is a status frame sent.
      if (doc_state() == 1) {
        state = 4;
      } else {
        const int s = le_status();
        if (s != 0) {
          log(kLogData, "le_estad.c,%d:%s.", 71, "status");
          return s;
        }
        // Both characters are taken from the reply le_status() has just left, before day_opened()
        // is called.
        const char s4 = status_char(4);
        const char s3 = status_char(3);
        // The conditional covers the whole chain of || tests: one true test is enough for state 2,
        // and state 1 needs all of them false.
        state = (s4 >= '4' && s4 <= '7') || day_opened() || s3 == '1' || s3 == '3' ? 2 : 1;
      }
    } else {
      log(kLogData, "le_estad.c,%d:%s.", 99, "057");
    }
  } else {
    log(kLogData, "le_estad.c,%d:%s.", 110, "056");
  }
  *out = static_cast<uint8_t>(state);
  log(kLogData, "Estado(%u;%u)%s%u", static_cast<unsigned>(doc_state()),
      static_cast<unsigned>(block().estado_dia), " *le_estado()=", static_cast<unsigned>(state));
  log(kLogData, "Estad=%u.", static_cast<unsigned>(state));
  return 0;
}

// ---------------------------------------------------------------------------
// Information by index.

// The cache of the registers that change only with fiscal operations.
constexpr int kCacheSize = 647;
// Byte 0 holds the loaded bits and the register data follows from byte 1. Null means that nothing
// has been allocated yet.
unsigned char* g_cache = nullptr;

// One register's place in the cache: its bit in byte 0, the number sent to the printer, and where
// its `width` characters lie.
struct Cached {
  unsigned bit;
  const char* number;
  int offset, width;
};
// The areas must not overlap and must end within kCacheSize. 020 takes bytes 1 to 11, so 021
// starts at 12; 005 is the last, at 608 + 39 = 647. Nine registers share eight bits, which is why
// 004 and 005 have the same one.
constexpr Cached k020 = {0x10, "020", 1, 11};
constexpr Cached k021 = {0x20, "021", 12, 66};
constexpr Cached k022 = {0x40, "022", 78, 24};
constexpr Cached k078 = {0x01, "078", 102, 20};
constexpr Cached k004 = {0x02, "004", 122, 39};
constexpr Cached k005 = {0x02, "005", 608, 39};
constexpr Cached k003 = {0x08, "003", 161, 364};
constexpr Cached k125 = {0x04, "125", 525, 80};
constexpr Cached k107 = {0x80, "107", 605, 3};

// The loaded bits live in the same block as the data, so releasing it forgets both, and the next
// cached() starts empty. Pointers obtained from cached() end here too.
void free_cache() {
  if (g_cache) MEMCAP_libera(reinterpret_cast<void**>(&g_cache));
  g_cache = nullptr;
}

// Needs g_cache allocated. le_dados() has already refused data shorter than the width, so the copy
// cannot read past it.
int load_one(const Cached& c) {
  std::string data;
  const int r = le_dados(c.number, c.width, data);
  if (r != 0) return r;
  std::memcpy(g_cache + c.offset, data.data(), static_cast<std::size_t>(c.width));
  return 0;
}

// The cached register's bytes, read from the printer the first time.
int cached(const Cached& c, const char** out) {
  // Allocation waits for the first use; a failure answers 44 and a later call tries again.
  if (!g_cache) {
    if (!MEMCAP_alocou(reinterpret_cast<void**>(&g_cache), kCacheSize)) return 44;
    // Nothing loaded yet.
    std::memset(g_cache, 0, kCacheSize);
  }
  if (!(g_cache[0] & c.bit)) {
    int r = load_one(c);
    // 004 and 005 share their bit: both are loaded together.
    if (r == 0 && c.bit == k004.bit) r = load_one(c.offset == k004.offset ? k005 : k004);
    if (r != 0) return r;
    // The bit is set only after every load has succeeded. If 004 arrives and 005 fails, the bit
    // stays clear and both are read again next time.
    g_cache[0] = static_cast<unsigned char>(g_cache[0] | c.bit);
  }
  *out = reinterpret_cast<const char*>(g_cache) + c.offset;
  return 0;
}

// The destination needs n + 1 bytes. Trailing blanks are cut, so "AB  " becomes "AB" and an
// all-blank field becomes an empty string; n = 0 writes just the terminator.
int copia_filtrando(char* destination, const char* source, int n) {
  std::memcpy(destination, source, static_cast<std::size_t>(n));
  destination[n] = '\0';
  log(kLogEntries, "filtra_carac=%d.", cfg().filtra);
  if (cfg().filtra == 1) vorn::drv::remove_acentos(destination, fold_table());
  for (int i = n - 1; i >= 0 && destination[i] == ' '; --i) destination[i] = '\0';
  return 0;
}

int put_text(char* out, const char* text) {
  return copia_filtrando(out, text, static_cast<int>(std::strlen(text)));
}

// n decimal characters as a number (non-digits count as 0).
long long digits_value(const char* p, int n) {
  // A blank inside the field still takes up a decimal place: "1 2" gives 102.
  long long v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (p[i] >= '0' && p[i] <= '9' ? p[i] - '0' : 0);
  return v;
}

// The field is copied and terminated first because its neighbours follow it directly in the
// register, and the conversion would otherwise run on into them. n must stay below 32.
uint64_t money(const char* p, int n) {
  char text[32];
  std::memcpy(text, p, static_cast<std::size_t>(n));
  text[n] = '\0';
  unsigned char v[8] = {};
  _ato8(v, text);
  uint64_t out = 0;
  std::memcpy(&out, v, sizeof out);
  return out;
}

int put_money(char* out, uint64_t value) {
  unsigned char v[8];
  std::memcpy(v, &value, sizeof v);
  char text[40];
  _8toafixo_carac(text, v, 2, '.');
  return put_text(out, text);
}

// a - b as money; "0" when it is not positive.
int put_difference(char* out, uint64_t a, uint64_t b) {
  // The values are unsigned, so a smaller a would wrap round to a huge amount if it were
  // subtracted without the test.
  return a > b ? put_money(out, a - b) : put_text(out, "0");
}

// Asks the printer on every call, whatever the mode, unlike from_cache().
int from_register(char* out, const char* number, int n) {
  std::string d;
  const int r = le_dados(number, n, d);
  return r != 0 ? r : copia_filtrando(out, d.data(), n);
}

// `from` counts within the register, not within the cache, and from + n must not pass c.width;
// nothing here checks it.
int from_cache(char* out, const Cached& c, int from, int n) {
  const char* p = nullptr;
  const int r = cached(c, &p);
  return r != 0 ? r : copia_filtrando(out, p + from, n);
}

// Takes six characters, and the result is not padded: "000041" gives "42".
int counter_plus_one(char* out, const char* p, const char* what) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", digits_value(p, 6) + 1);
  if (what) log(kLogTrace, "%s=%s.", what, text);
  return put_text(out, text);
}

// Characters in the order ddmmyyyyhhmmss come out as yyyymmddhhmmss, so the texts sort by time.
int date_reordered(char* out, const char* number) {
  std::string d;
  const int r = le_dados(number, 14, d);
  if (r != 0) return r;
  const std::string t = d.substr(4, 4) + d.substr(2, 2) + d.substr(0, 2) + d.substr(8, 6);
  return copia_filtrando(out, t.data(), 14);
}

int without_leading_blanks(char* out, const char* number, int cut) {
  std::string d;
  const int r = le_dados(number, cut, d);
  if (r != 0) return r;
  // The search stops at `cut`, so an all-blank field leaves zero characters to copy and the answer
  // is empty.
  int from = 0;
  while (from < cut && d[static_cast<std::size_t>(from)] == ' ') ++from;
  return copia_filtrando(out, d.data() + from, cut - from);
}

// Three ways to one value: register 002 as it stands, a sum of fields of register 140, or the
// difference of two of its totals. The configuration and the firmware flag choose.
int ultimo_vb(char* out) {
  if (cfg().modo_vb == 1) {
    std::string d;
    const int r = le_dados("002", 18, d);
    if (r != 0) return r;
    log(kLogTrace, "ultVB(GTinicial)=%s.", d.substr(0, 18).c_str());
    return copia_filtrando(out, d.data(), 18);
  }
  const bool sum = cfg().vb_soma || cfg().firmware_flag == 0;
  std::string d;
  // The length asked for follows the branch taken below: 26 + 14 * 34 = 502 characters for the
  // sum, 44 for the two totals of 18 that start at 8 and 26.
  const int r = le_dados("140", sum ? 26 + 14 * 34 : 44, d);
  if (r != 0) return r;
  uint64_t value = 0;
  bool positive = true;
  if (sum) {
    for (int k = 0; k < 34; ++k) {
      // The fields at offsets 82 and 96 are left out of the sum.
      if (k == 4 || k == 5) continue;
      value += money(d.data() + 26 + 14 * k, 14);
    }
  } else {
    const uint64_t a = money(d.data() + 8, 18);
    const uint64_t b = money(d.data() + 26, 18);
    // Equal totals count as not positive, so they answer the plain "0" as well.
    positive = a > b;
    value = positive ? a - b : 0;
  }
  int w = positive ? put_money(out, value) : put_text(out, "0");
  log(kLogTrace, "ultVB=%s.", out);
  return w;
}

// One attempt at one index. It returns 0 with the text written, 15 when the index has no value to
// give, or the error of the read. le_info_modo() repeats the other errors but takes 15 as final.
int info(char* out, int index) {
  switch (index) {
    case 1: {
      int r = 0;
      // These three tries lie inside the five of le_info_modo(), so a failing register 047 can be
      // asked for up to 15 times.
      for (int i = 0; i < 3; ++i) {
        r = from_register(out, "047", 12);
        if (r == 0) break;
      }
      return r;
    }
    case 2:
      return from_register(out, "048", 12);
    case 3:
      return from_register(out, "049", 12);
    case 20:
      return from_register(out, "002", 18);
    case 21:
      return from_register(out, "001", 18);
    case 22: {
      // Both registers are held as copies, since the second read replaces the reply of the first.
      std::string a, b;
      int r = le_dados("001", 18, a);
      if (r == 0) r = le_dados("002", 18, b);
      return r != 0 ? r : put_difference(out, money(a.data(), 18), money(b.data(), 18));
    }
    case 30:
      return from_register(out, "109", 1);
    case 31:
      return from_cache(out, k107, 0, 3);
    case 32:
      return from_cache(out, k078, 0, 20);
    case 33:
      return from_register(out, "080", 20);
    case 34:
    case 38:
      return from_register(out, "081", 20);
    // Constants are written as they are.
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
      // copia_filtrando() would trim this blank away and leave an empty text, so it is written
      // directly.
      std::strcpy(out, " ");
      return 0;
    case 40: {
      std::string d;
      const int r = le_dados("083", 6, d);
      if (r != 0) return r;
      // "010300" becomes "01.03.00".
      const std::string t = d.substr(0, 2) + "." + d.substr(2, 2) + "." + d.substr(4, 2);
      return copia_filtrando(out, t.data(), 8);
    }
    case 41:
      return date_reordered(out, "085");
    case 47:
      return date_reordered(out, "093");
    case 42:
      return from_register(out, "094", 2);
    case 43:
      return from_register(out, "090", 20);
    case 44:
      return from_register(out, "091", 20);
    case 64:
      return from_register(out, "092", 20);
    case 45:
      return without_leading_blanks(out, "087", 40);
    case 46:
      return without_leading_blanks(out, "089", 69);
    case 48: {
      std::string d;
      const int r = le_dados("093", 21, d);
      // The same register as index 47, which uses its first 14 characters; this one takes
      // characters 18 to 20, hence the need for 21.
      return r != 0 ? r : copia_filtrando(out, d.data() + 18, 3);
    }
    case 49: {
      std::string d;
      const int r = le_dados("103", 5, d);
      if (r != 0) return r;
      long long n = digits_value(d.data(), 5);
      // Five digits can reach 99999, so the count is capped to keep the remainder from going
      // negative. 00123 gives 9877, and 10000 or more gives 0.
      if (n > 10000) n = 10000;
      char text[16];
      std::snprintf(text, sizeof text, "%lld", 10000 - n);
      return put_text(out, text);
    }
    case 51: {
      const char* p = nullptr;
      const int r = cached(k021, &p);
      if (r != 0) return r;
      const int32_t kind = tipo_cnf();
      // With a document in this state the stored counter is answered plus one, without padding;
      // otherwise its six characters are copied. For "000041" that is "42" or "000041".
      if (doc_state() == 1 && kind >= 0 && kind <= 2) {
        return counter_plus_one(out, p, "COO incrementado");
      }
      return copia_filtrando(out, p, 6);
    }
    case 52: {
      const char* p = nullptr;
      const int r = cached(k021, &p);
      return r != 0 ? r : counter_plus_one(out, p + 6, nullptr);
    }
    case 53:
      return from_cache(out, k020, 3, 4);
    case 55:
      return from_cache(out, k020, 0, 3);
    case 54:
      return from_cache(out, k022, 8, 4);
    case 56:
      return from_cache(out, k021, 24, 6);
    case 57:
      return from_cache(out, k021, 12, 6);
    case 58:
      return from_cache(out, k021, 42, 6);
    case 59:
      return from_register(out, "045", 4);
    case 61:
      return put_text(out, "08");
    case 62: {
      static const char* const codes[8] = {"00", "08", "02", "12", "11", "13", "14", "15"};
      const int m = cfg().modelo;
      // Any model outside 1 to 7 falls back to "00", which also keeps the index within the table.
      return put_text(out, m >= 1 && m <= 7 ? codes[m] : codes[0]);
    }
    case 63: {
      std::string d;
      const int r = le_dados("083", 6, d);
      if (r != 0) return r;
      const std::string v = d.substr(0, 6);
      // Versions not listed keep "00"; 010000 and 010100 share "01".
      const char* t = "00";
      if (v == "010000" || v == "010100") t = "01";
      if (v == "010200") t = "02";
      if (v == "010300") t = "03";
      if (v == "010400") t = "04";
      if (v == "010500") t = "05";
      return put_text(out, t);
    }
    case 70:
      return ultimo_vb(out);
    case 100:
    case 110:
    case 120:
      // Register 003 is read as fields of 13 characters. Indexes 100, 110 and 120 take fields 16,
      // 18 and 20, at offsets 208, 234 and 260; fields 0 to 15 belong to the rates.
      return from_cache(out, k003, 13 * (16 + (index - 100) / 10 * 2), 13);
    case 300:
    case 330:
    case 360: {
      // Registers 004 and 005 each hold three fields of 13 in the same order, so one offset serves
      // both, and the answer is the sum of the pair.
      const int from = index == 300 ? 26 : index == 330 ? 0 : 13;
      const char* a = nullptr;
      const char* b = nullptr;
      int r = cached(k004, &a);
      // The first call has already loaded both registers, so this one just finds its pointer, and
      // `a` stays valid.
      if (r == 0) r = cached(k005, &b);
      if (r != 0) return r;
      return put_money(out, money(a + from, 13) + money(b + from, 13));
    }
    default:
      break;
  }
  // Here the index names a rate's position directly: 203 is position 3. Register 125 has five
  // characters per rate, a kind and four digits, and field 3 of register 003 holds its total. A
  // position with another kind than '0', or with rate 0000, answers 15.
  if (index >= 200 && index <= 229) {
    const int n = index - 200;
    const char* rates = nullptr;
    int r = cached(k125, &rates);
    if (r != 0) return r;
    // 80 characters hold 16 rates, so 216 to 229 are accepted indexes that have no position to
    // read.
    if (n >= 16) return 15;
    const char* rate = rates + 5 * n;
    if (rate[0] != '0' || std::memcmp(rate + 1, "0000", 4) == 0) return 15;
    return from_cache(out, k003, 13 * n, 13);
  }
  // Here the index counts instead of naming a position. If positions 1 and 3 are the first two in
  // use with a kind other than '0', index 251 skips position 1 and answers the total of position
  // 3, at offset 39.
  if (index >= 250 && index <= 279) {
    const char* rates = nullptr;
    int r = cached(k125, &rates);
    if (r != 0) return r;
    int wanted = index - 250;
    for (int i = 0; i < 16; ++i) {
      const char* rate = rates + 5 * i;
      const unsigned char kind = static_cast<unsigned char>(rate[0]);
      // Positions of kind '0' belong to the 200 range, and unused ones or those with rate 0000
      // have no total to give, so none of them uses up a count.
      if (kind == '0' || kind == 0xFF || std::memcmp(rate + 1, "0000", 4) == 0) continue;
      if (wanted-- == 0) return from_cache(out, k003, 13 * i, 13);
    }
    return 15;
  }
  return 15;
}

// The indexes the table answers; any other gives 15 without a frame.
bool known_index(int i) {
  // Keep this list in step with the switch in info(): a case missing here is never reached.
  static const int listed[] = {1,  2,  3,  20, 21, 22, 30, 31, 32,  33,  34,  35,  36,  37, 38, 39,
                               40, 41, 42, 43, 44, 45, 46, 47, 48,  49,  51,  52,  53,  54, 55, 56,
                               57, 58, 59, 61, 62, 63, 64, 70, 100, 110, 120, 300, 330, 360};
  for (int v : listed) {
    if (v == i) return true;
  }
  return (i >= 200 && i <= 229) || (i >= 250 && i <= 279);
}

// Mode 0 answers from the cache where it can; any other mode empties it first, so the registers
// are read afresh. The retries below do not empty it again, so what one attempt loaded serves the
// next.
int le_info_modo(char* text, int index, int mode) {
  log(kLogDump, "le_info_modo(%d,%d)...", index, mode);
  if (!text) return 2;
  if (mode != 0) free_cache();
  if (!known_index(index)) {
    log(kLogTrace, "le_info_modo(%d,%d)=%d.", index, mode, 15);
    return 15;
  }
  int r = 0;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    // A failed attempt may write nothing, so the caller's buffer is emptied to avoid showing an
    // older text.
    text[0] = '\0';
    r = info(text, index);
    if (r == 0) {
      log(kLogTrace, "le_info_modo(%d,%d):[%s].", index, mode, text);
    } else {
      log(kLogTrace, "le_info_modo(%d,%d)=%d.", index, mode, r);
    }
    if (r == 0 || r == 15) break;
    if (attempt < 5) {
      vorn::drv::retardo(5);
      // Leftover bytes of a broken reply must not be taken for the answer to the next attempt.
      // After the fifth failure there is no next one, so neither the wait nor this is done.
      vorn::drv::esvazia_serial(st().port);
    }
  }
  return r;
}

// ---------------------------------------------------------------------------
// Sensors, fabrication, clock, tables, last Z.

int le_sensores(int mask, const char* caption) {
  const int r = le_status();
  if (r != 0) return r;
  uint8_t b[5] = {};
  if (mask & 0x02) {
    const int v = hex_value(status_char(5));
    // 'A' is 10 and has bit 8 set, so the drawer counts as open. The inversion comes after the
    // test for a valid digit, so an unreadable character is inverted too.
    bool open = v >= 0 && (v & 0x08) != 0;
    if (cfg().gaveta_invertida) open = !open;
    b[0] = open ? 1 : 0;
  }
  // Reads the status reply obtained above and sends nothing itself.
  if (mask & 0x04) b[1] = paper_end() ? 1 : 0;
  if (mask & 0x10) b[2] = one_of(status_char(8), "4567") ? 0 : 1;
  if (mask & 0x01) b[3] = one_of(status_char(1), "CDEF") ? 1 : 0;
  if (mask & 0x08) {
    const int v = hex_value(status_char(9));
    b[4] = v >= 0 && (v & 1) ? 1 : 0;
  }
  State& s = st();
  std::memcpy(s.copy, b, 5);
  s.copy_length = 5;
  if (log_on(kLogTrace)) FPLOG_dump(caption, b, 5);
  return 0;
}

// Two digit characters into one packed byte: "45" gives 0x45, since the low four bits of an ASCII
// digit are its value.
int pack(const char* p) { return ((p[0] & 0x0F) << 4) | (p[1] & 0x0F); }

// Builds an 18-byte record in st().copy from registers 020 and 078. Nothing is stored unless both
// have been read, so a failure leaves the previous copy as it was.
int le_fabricacao() {
  set_remembered(0);
  char r20[11];
  char r78[20];
  int r = le_registro(r20, 11, "020", 0);
  if (r == 0) r = le_registro(r78, 20, "078", 0);
  if (r != 0) {
    // The same number under which g_registered enters this operation; change both together.
    set_remembered(6);
    return r;
  }
  uint8_t f[18] = {};
  // The last eight of the 20 characters, packed two by two into four bytes.
  for (int i = 0; i < 4; ++i) f[i] = static_cast<uint8_t>(pack(r78 + 12 + 2 * i));
  // Register 020 has 11 digits: the odd one comes first and gets a byte of its own, then five
  // pairs follow from position 1.
  f[4] = static_cast<uint8_t>(r20[0] & 0x0F);
  f[5] = static_cast<uint8_t>(pack(r20 + 1));
  f[6] = static_cast<uint8_t>(pack(r20 + 3));
  f[7] = static_cast<uint8_t>(pack(r20 + 5));
  f[9] = 0x49;
  f[11] = 0x50;
  f[12] = static_cast<uint8_t>(pack(r20 + 7));
  f[13] = static_cast<uint8_t>(pack(r20 + 9));
  f[15] = 0x50;
  f[17] = 0x50;
  State& s = st();
  std::memcpy(s.copy, f, sizeof f);
  s.copy_length = 18;
  log(kLogTrace,
      "le_fabricacao():CGC=v%02x%02x,t%02x%02x CRZ_t=%02x%02x CRO=%02x%02x CRZ=%02x%02x "
      "FAB=%02x%02x%02x%02x.",
      f[8], f[9], f[10], f[11], f[16], f[17], f[4], f[5], f[6], f[7], f[0], f[1], f[2], f[3]);
  return 0;
}

// Leaves eight bytes in st().copy: seven packed from the 14 clock digits, then 1 or 0 for summer
// time. ECFIF_le_datalida() copies them from there.
int le_relogio() {
  set_remembered(0);
  char clock[14];
  char summer = 0;
  int r = le_registro(clock, 14, "066", 0);
  if (r == 0) r = le_registro(&summer, 1, "108", 0);
  if (r != 0) {
    set_remembered(7);
    return r;
  }
  uint8_t c[8];
  for (int i = 0; i < 7; ++i) c[i] = static_cast<uint8_t>(pack(clock + 2 * i));
  c[7] = summer == '1' ? 1 : 0;
  State& s = st();
  std::memcpy(s.copy, c, sizeof c);
  s.copy_length = 8;
  log(kLogTrace, "le_relogio():%02x/%02x/%02x%02x %02x:%02x:%02x v=%u.", c[0], c[1], c[2], c[3],
      c[4], c[5], c[6], static_cast<unsigned>(c[7]));
  return 0;
}

// Indexes 0 to 15 come from register 125 and 16 to 18 from the fixed table, without asking the
// printer. The record is cleared before the index is judged, so an index refused with 19 still
// leaves it zeroed.
int le_tributacao(int index, ECFIF_tributacao* out) {
  char label[24];
  std::snprintf(label, sizeof label, "le_trib(%d):", index);
  if (!out) return 2;
  std::memset(out, 0, sizeof *out);
  struct Fixed {
    uint8_t type;
    const char* code;
  };
  static const Fixed fixed[3] = {{4, "17"}, {5, "19"}, {6, "21"}};
  if (index >= 16 && index <= 18) {
    out->tipo = fixed[index - 16].type;
    // Three bytes are the two digits and their terminator.
    std::memcpy(out->codigo, fixed[index - 16].code, 3);
    std::memcpy(out->aliquota, "00.00", 6);
  } else if (index < 0 || index > 18) {
    log(kLogData, "%s r=%d.", label, 19);
    return 19;
  } else {
    char rec[5];
    const int r = le_registro(rec, 5, "125", index);
    // An unused position is not an error: the call succeeds with type 99 and leaves code and rate
    // empty.
    if (r == 19 || (r == 0 && static_cast<unsigned char>(rec[0]) == 0xFF)) {
      out->tipo = 99;
    } else if (r != 0) {
      log(kLogData, "%s r=%d.", label, r);
      return r;
    } else {
      std::snprintf(out->codigo, sizeof out->codigo, "%02d", index + 1);
      // The four digits get a point in the middle: "1800" becomes "18.00".
      const char rate[6] = {rec[1], rec[2], '.', rec[3], rec[4], '\0'};
      std::memcpy(out->aliquota, rate, 6);
      out->tipo = rec[0] == '0' ? 0 : 20;
    }
  }
  log(kLogData, "%s%d %s %s%%.", label, out->tipo, out->codigo, out->aliquota);
  return 0;
}

// The buffer needs 17 bytes: 15 of the name, a blank and the terminator. A name that starts with a
// blank gets '.' there instead.
int le_forma(int index, char* text) {
  if (!text) return 2;
  if (index < 0 || index > 19) return 19;
  char rec[15];
  const int r = le_registro(rec, 15, "126", index);
  if (r != 0) return r;
  std::memcpy(text, rec, 15);
  if (text[0] == ' ') text[0] = '.';
  text[15] = ' ';
  text[16] = '\0';
  return 0;
}

// Needs 18 bytes, one more than le_forma(), because a byte of value 2 goes before the name. The
// log skips that byte.
int le_cnf(int index, char* text) {
  if (!text) return 2;
  if (index < 0 || index > 19) return 19;
  char rec[15];
  const int r = le_registro(rec, 15, "127", index);
  if (r != 0) return r;
  text[0] = 2;
  std::memcpy(text + 1, rec, 15);
  text[16] = ' ';
  text[17] = '\0';
  log(kLogData, "%s [%s]", "le_cnf()", text + 1);
  return 0;
}

// `offset` counts bytes from the start of the record, and eight bytes are written there. n must
// stay below 32; `line` only reaches the log.
void put_rz(ECFIF_rz* rz, int offset, const char* text, int n, int line) {
  char field[32];
  std::memcpy(field, text, static_cast<std::size_t>(n));
  field[n] = '\0';
  log(kLogTrace, "redu_z.c,%d:[%s]", line, field);
  unsigned char v[8] = {};
  _ato8(v, field);
  std::memcpy(reinterpret_cast<unsigned char*>(rz) + offset, v, 8);
}

void put_rz_value(ECFIF_rz* rz, int offset, uint64_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(rz) + offset, &value, 8);
}

// Fills the record by fixed offsets on both sides, from one read of register 140. The caller must
// supply the whole structure, as the offsets are not checked against it.
int le_rz(ECFIF_rz* rz, int index) {
  log(kLogTrace, "le_rz(,%d)", index);
  if (!rz) return 2;
  char coo[8] = {};
  // A counter file that cannot be read does not stop the reading; the field becomes 0.
  if (vorn::drv::le_arquivo_cooin(kCooInFile, coo) != 0) std::strcpy(coo, "0");
  const int r = executa_leitura("140");
  if (r != 0) return r;
  // The last field read starts at 984 and has 4 characters, so 988 covers every offset below.
  if (register_data_length() < 988) return 30;
  const std::string d(register_data(), static_cast<std::size_t>(register_data_length()));
  const char* p = d.data();
  put_rz(rz, 152, coo, static_cast<int>(std::strlen(coo)), 305);
  put_rz(rz, 0, p, 8, 305);
  put_rz(rz, 48, p + 8, 18, 305);
  put_rz(rz, 40, p + 26, 18, 305);
  put_rz(rz, 88, p + 44, 14, 305);
  put_rz(rz, 96, p + 58, 14, 305);
  put_rz(rz, 72, p + 72, 14, 305);
  put_rz(rz, 80, p + 86, 14, 305);
  put_rz(rz, 56, p + 100, 14, 305);
  put_rz(rz, 64, p + 114, 14, 305);
  // Each counter is the next free entry of its group, so the entries stay packed. With kinds '1',
  // '2', '1', the third position goes to entry 1 of the first group, at 328 and 488.
  int icms = 0;
  int iss = 0;
  for (int i = 0; i < 16; ++i) {
    // Position i has its kind at 842 + 5 * i, its rate in the four characters after that, and its
    // total at 128 + 14 * i. Positions of other kinds are passed over.
    const char kind = p[842 + 5 * i];
    if (kind == '1' && icms < 20) {
      put_rz(rz, 320 + 8 * icms, p + 128 + 14 * i, 14, 305);
      put_rz(rz, 480 + 8 * icms, p + 843 + 5 * i, 4, 305);
      ++icms;
    } else if (kind == '2' && iss < 20) {
      put_rz(rz, 640 + 8 * iss, p + 128 + 14 * i, 14, 305);
      put_rz(rz, 800 + 8 * iss, p + 843 + 5 * i, 4, 305);
      ++iss;
    }
  }
  for (int i = 0; i < 6; ++i) {
    // Each of the six values is the sum of two neighbouring fields of 14, which is why the step is
    // 28.
    put_rz_value(rz, 104 + 8 * i, money(p + 352 + 28 * i, 14) + money(p + 366 + 28 * i, 14));
  }
  put_rz(rz, 24, p + 922, 4, 305);
  put_rz(rz, 16, p + 926, 4, 305);
  put_rz(rz, 8, p + 934, 6, 305);
  put_rz(rz, 32, p + 984, 4, 305);
  return 0;
}

// The comma expression makes both registrations run while this constant is initialised; its value
// has no other use. The entries call the exported functions, so a repeat passes through guarded()
// like a first call.
const bool g_registered = (register_repeatable(6, [] { return ECFIF_le_fabricacao(); }),
                           register_repeatable(7, [] { return ECFIF_le_relogio(); }), true);

}  // namespace

// Gives other units a way to drop the cache, which has internal linkage here. After it, even mode
// 0 reads the registers anew.
void free_info_cache() { free_cache(); }

// Judges the last status reply, so le_status() must have run just before. With `papel` set, the
// digits 2, 6 and A count as well.
bool paper_end() {
  const char s4 = status_char(4);
  return cfg().papel != 0 ? one_of(s4, "1235679AB") : one_of(s4, "13579B");
}

}  // namespace fpdr

using namespace fpdr;

extern "C" {

// Makes one pass and hands any error to the caller, leaving *estado untouched. A null pointer is
// accepted and the state is dropped.
FPDARUMA_API int VR_STDCALL FPDARUMA_le_estado_do_ecf(uint8_t* estado) {
  return guarded(kNoBuffers, [&] {
    uint8_t state = 0;
    const int r = le_estado(&state);
    if (r == 0 && estado) *estado = state;
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_estado_do_ecf(uint8_t* estado) {
  return guarded(kNoBuffers, [&] {
    log(kLogEntries, "Estado(%u;%u)...", static_cast<unsigned>(doc_state()),
        static_cast<unsigned>(block().estado_dia));
    uint8_t state = 0;
    // Unlike the FPDARUMA call, this one does not report a failed reading: it shows the notice,
    // waits and tries again until a state arrives, then clears the notice.
    while (le_estado(&state) != 0) {
      ECFIF_avisa_txt_motivo(ECFIF_AVISO_TEXTO, "Lendo estado ECF");
      vorn::drv::retardo(5);
      log(kLogData, "le_estad.c,%d:%s.", 20, "le_estado");
    }
    ECFIF_avisa_motivo(ECFIF_AVISO_LIMPA);
    if (estado) *estado = state;
    log(kLogEntries, "Estado(%u;%u)=%u.", static_cast<unsigned>(doc_state()),
        static_cast<unsigned>(block().estado_dia), static_cast<unsigned>(state));
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_info_modo(char* texto, int indice, int modo) {
  return guarded(kNoBuffers, [&] { return le_info_modo(texto, indice, modo); });
}

// Mode 1 empties the cache on every call. A caller that wants several indexes from one reading
// should use ECFIF_le_info_modo() with mode 0 after the first.
ECFIF_API int VR_STDCALL ECFIF_le_info(char* texto, int indice) {
  return ECFIF_le_info_modo(texto, indice, 1);
}

ECFIF_API int VR_STDCALL ECFIF_le_selec_sensores(int seletor) {
  return guarded(kNoBuffers, [&] { return le_sensores(seletor, "le_selec_sensores()"); });
}

ECFIF_API int VR_STDCALL ECFIF_le_sensores(void) {
  // 31 is 0x1F, the five mask bits together.
  return guarded(kNoBuffers, [] { return le_sensores(31, "le_sensores()"); });
}

ECFIF_API int VR_STDCALL ECFIF_le_fabricacao(void) {
  return guarded(kNoBuffers, [] { return le_fabricacao(); });
}

ECFIF_API int VR_STDCALL ECFIF_le_relogio(void) {
  return guarded(kNoBuffers, [] { return le_relogio(); });
}

ECFIF_API int VR_STDCALL ECFIF_le_datalida(ECFIF_datalida* data) {
  return guarded(kNoBuffers, [&] {
    if (!data) return 2;
    const int r = le_relogio();
    if (r != 0) return r;
    // The copy area is shared by several readers, so its length is checked before eight bytes are
    // taken from it.
    if (st().copy_length < 8) return 30;
    std::memcpy(data, st().copy, 8);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_tributacao(int indice, ECFIF_tributacao* registro) {
  return guarded(kNoBuffers, [&] { return le_tributacao(indice, registro); });
}

ECFIF_API int VR_STDCALL ECFIF_le_forma_de_pagamento(int indice, char* nome) {
  return guarded(kNoBuffers, [&] { return le_forma(indice, nome); });
}

ECFIF_API int VR_STDCALL ECFIF_le_cnf(int indice, char* nome) {
  return guarded(kNoBuffers, [&] { return le_cnf(indice, nome); });
}

ECFIF_API int VR_STDCALL ECFIF_le_rz(ECFIF_rz* rz, int n) {
  return guarded(kNoBuffers, [&] { return le_rz(rz, n); });
}

}  // extern "C"
