// The numbered information items: a cache of the replies they come from,
// so that a host's series of items costs one exchange per reply kind, and
// the items themselves, with the money arithmetic of the subtotal items.
#include <cstring>

#include "driver.hpp"
#include "vorn/memcap.h"
#include "vorn/moneyval2.h"

namespace fpdrg {

namespace {

// Answers each item from g_cache, a block of raw replies at fixed offsets whose byte 0 has one bit
// per section already loaded. item chooses the section and offset, load runs the exchange when the
// bit is clear, and small helpers copy the text or compute the amount. The subtotal items also
// take the discount and the total paid from the persistent block. ECFIF_le_info_modo drops the
// cache first when its mode is non-zero, so a series shares replies only with mode 0, while
// ECFIF_le_info reads afresh on each call.
constexpr int kCacheSize = 3414;
// Bits of cache byte 0. The tax and version bits each stand for two areas, since the firmware
// decides which one is filled.
constexpr uint8_t kCounters = 0x01, kTotals = 0x02, kSubtotal = 0x04, kTaxes = 0x08,
                  kGeneral = 0x10, kVersion = 0x20;
// Each section begins where the one before ends: 1 + 53 = 54, 54 + 160 = 214, 214 + 18 = 232.
// Enlarging one means moving those behind it.
constexpr int kAtCounters = 1, kAtTotals = 54, kAtSubtotal = 214, kAtGeneral = 232;
constexpr int kAtTaxCounts = 2321, kAtTaxes05 = 2325, kAtTaxes = 2919;
// These too are packed without gaps: 1857 + 210 = 2067, 2067 + 254 = 2321, four count bytes to
// 2325, 2325 + 594 = 2919, and 2919 + 495 = 3414, the cache size.
constexpr int kAtVersion05 = 2067, kAtVersion = 1857;
// The rooms hold whole records of 33 bytes: 594 is 18 of them and 495 is 15.
constexpr int kTaxRoom05 = 594, kTaxRoom = 495, kTaxHeader = 228, kTaxRecord = 33;

uint8_t* g_cache = nullptr;
InfoExchange g_exchange = nullptr;

// A substitute exchange must leave its reply in link(), because the loaders read it there.
int exchange(int command, const char* argument) {
  return g_exchange ? g_exchange(command, argument) : ECFDREG_exec_argum(command, argument);
}

// May read the configuration from the printer and so replace link().reply; ask before the exchange
// whose reply is wanted, as load_taxes does.
bool firmware05() { return ECFDREG_eh_versao_05() != 0; }

// The reply of a command copied into the cache: at most `room` bytes, the
// count through `count` when asked.
int fetch(int command, const char* argument, int at, int room, int* count = nullptr) {
  // On failure the section is left untouched. g_cache must already be allocated.
  const int r = exchange(command, argument);
  if (r != 0) return r;
  const Link& l = link();
  const int n = l.reply_count < room ? l.reply_count : room;
  // Clearing the full room makes a short reply end in NULs, so an item beyond its end comes out
  // empty and not with older bytes.
  std::memset(g_cache + at, 0, static_cast<std::size_t>(room));
  if (n > 0) std::memcpy(g_cache + at, l.reply, static_cast<std::size_t>(n));
  if (count) *count = n;
  return 0;
}

int load_taxes() {
  int bytes = 0;
  int r;
  if (firmware05()) {
    r = fetch('p', nullptr, kAtTaxes05, kTaxRoom05, &bytes);
  } else {
    r = exchange('G', "SN");
    if (r == 0) {
      // The rate records follow the 228-byte header.
      const Link& l = link();
      // A reply of 723 bytes leaves 495, that is 15 records; one shorter than the header leaves
      // none.
      int n = l.reply_count - kTaxHeader;
      if (n < 0 || n > kTaxRoom) n = n < 0 ? 0 : kTaxRoom;
      std::memset(g_cache + kAtTaxes, 0, kTaxRoom);
      if (n > 0) std::memcpy(g_cache + kAtTaxes, l.reply + kTaxHeader, static_cast<std::size_t>(n));
      bytes = n;
    }
  }
  if (r != 0) return r;
  // Whole records only: 100 bytes make 3, and the odd byte is ignored.
  const int records = bytes / kTaxRecord;
  // Counts are kept low byte first: 594 is stored as 0x52 0x02.
  g_cache[kAtTaxCounts] = static_cast<uint8_t>(bytes & 0xFF);
  g_cache[kAtTaxCounts + 1] = static_cast<uint8_t>(bytes >> 8);
  g_cache[kAtTaxCounts + 2] = static_cast<uint8_t>(records & 0xFF);
  g_cache[kAtTaxCounts + 3] = static_cast<uint8_t>(records >> 8);
  return 0;
}

// Makes a section of the cache hold its reply.
int load(uint8_t bit) {
  // A loaded section is not asked for again until the cache is freed.
  if (g_cache[0] & bit) return 0;
  int r = 0;
  switch (bit) {
    case kCounters:
      r = fetch('o', nullptr, kAtCounters, 53);
      break;
    case kTotals:
      r = fetch('V', nullptr, kAtTotals, 160);
      break;
    case kSubtotal:
      // This command alone is repeated, up to five times, and the last result stands.
      for (int attempt = 0; attempt < 5; ++attempt) {
        r = fetch('C', nullptr, kAtSubtotal, 18);
        if (r == 0) break;
      }
      // A reply that does not start with 'S' carries no subtotal; it becomes error 1 and the
      // section stays unloaded.
      if (r == 0 && g_cache[kAtSubtotal] != 'S') r = 1;
      break;
    case kGeneral:
      r = fetch('g', "SN", kAtGeneral, 228);
      break;
    case kTaxes:
      r = load_taxes();
      break;
    case kVersion:
      r = firmware05() ? fetch('l', nullptr, kAtVersion05, 254) : fetch('P', "S", kAtVersion, 210);
      break;
    default:
      break;
  }
  // Marked after success only, so a failed section is requested again by the next item that needs
  // it.
  if (r == 0) g_cache[0] |= bit;
  return r;
}

// A text of `n` characters from a record of the cache.
int copy_text(char* out, uint8_t bit, int at, int n) {
  const int r = load(bit);
  if (r != 0) return r;
  // The caller's text needs n + 1 bytes. The range must lie within the section just loaded, as
  // nothing checks it here.
  std::memcpy(out, g_cache + at, static_cast<std::size_t>(n));
  out[n] = 0;
  return 0;
}

// Item forms "x a / y b": the first with firmware 05, else the second.
int pick(char* out, uint8_t bit05, int at05, uint8_t bit, int at, int n) {
  return firmware05() ? copy_text(out, bit05, at05, n) : copy_text(out, bit, at, n);
}
int version_text(char* out, int at05, int at, int n) {
  // Both layouts share one bit, so the offset is chosen by the same firmware test that load used
  // to fill the area.
  return copy_text(out, kVersion, firmware05() ? kAtVersion05 + at05 : kAtVersion + at, n);
}
int totals_text(char* out, int at_v, int at_g, int n) {
  return pick(out, kTotals, kAtTotals + at_v, kGeneral, kAtGeneral + at_g, n);
}
int counters_text(char* out, int at_o, int at_g, int n) {
  return pick(out, kCounters, kAtCounters + at_o, kGeneral, kAtGeneral + at_g, n);
}

// Hundredths as 14 digits (a block field, NUL within 15) to a money value.
void money_of(MONEYVAL* v, const char* digits, int n) {
  char text[24];
  const int k = n < 23 ? n : 23;
  // The source may lack a NUL, as the digits in the cache do, so exactly k bytes are copied and
  // then closed. "00000000012345" ends as 123.45.
  std::memcpy(text, digits, static_cast<std::size_t>(k));
  text[k] = 0;
  MONEYVAL atov;
  MONEYVAL_atov(&atov, text);
  MONEYVAL_div_byte(v, &atov, 100);
}

// The open receipt's subtotal less the subtotal discount (when larger).
int subtotal(MONEYVAL* v) {
  const int r = load(kSubtotal);
  if (r != 0) return r;
  // The digits start after the leading 'S'.
  money_of(v, reinterpret_cast<const char*>(g_cache + kAtSubtotal + 1), 14);
  char discount[15];
  block_text(discount, block().subtotal_discount, 15);
  MONEYVAL d;
  money_of(&d, discount, 14);
  // A discount that reaches the subtotal is not taken off: 10.00 less 2.50 gives 7.50, but with a
  // discount of 10.00 it stays 10.00.
  if (MONEYVAL_comp(v, &d) > 0) MONEYVAL_op_menos(v, v, &d);
  return 0;
}

// The total of the k-th tax record of a type letter (k counted from 0).
int tax_total(char* out, char type, int k) {
  const int r = load(kTaxes);
  if (r != 0) return r;
  // Never more records than the section holds, whatever the count says.
  const int room = (firmware05() ? kTaxRoom05 : kTaxRoom) / kTaxRecord;
  int records = g_cache[kAtTaxCounts + 2] | (g_cache[kAtTaxCounts + 3] << 8);
  if (records > room) records = room;
  const uint8_t* base = g_cache + (firmware05() ? kAtTaxes05 : kAtTaxes);
  for (int i = 0; i < records; ++i) {
    const uint8_t* rec = base + i * kTaxRecord;
    if (rec[0] != static_cast<uint8_t>(type)) continue;
    // Records of the type are passed over until k runs out: item 202 asks for 'T' with k = 2,
    // skips two and answers from the third.
    if (k-- > 0) continue;
    // The total is the 14 digits at bytes 5 to 18 of the record.
    std::memcpy(out, rec + 5, 14);
    out[14] = 0;
    return 0;
  }
  return 15;
}

int by_model(char* out, const char* const (&texts)[4], const char* other) {
  // The model is set by ECFIF_versao and is 0 until then, in which case `other` answers; a null
  // `other` makes the item fail with 15.
  const int code = settings().modelo_ecf;
  const char* t = code >= 1 && code <= 4 ? texts[code - 1] : other;
  if (!t) return 15;
  std::strcpy(out, t);
  return 0;
}

int put(char* out, const char* text) {
  std::strcpy(out, text);
  return 0;
}

// Writes into the 96-byte scratch text of ECFIF_le_info_modo. Item 46 is the longest, with 80
// characters and a NUL.
int item(char* out, int n) {
  switch (n) {
    case 1:
    case 3: {
      MONEYVAL v;
      int r = subtotal(&v);
      if (r != 0) return r;
      // Item 3 is what remains to be paid. Without payments it equals item 1, and once the paid
      // amount reaches the subtotal it is "0".
      if (n == 3 && payment_count() > 0) {
        char paid_text[15];
        block_text(paid_text, block().total_paid, 15);
        MONEYVAL paid;
        money_of(&paid, paid_text, 14);
        if (MONEYVAL_comp(&v, &paid) <= 0) return put(out, "0");
        MONEYVAL_op_menos(&v, &v, &paid);
      }
      MONEYVAL_btoa(&v, out, 15);
      return 0;
    }
    case 2: {
      if (payment_count() == 0) return put(out, "0");
      // The leading '0' widens the 14 stored digits to 15.
      out[0] = '0';
      block_text(out + 1, block().total_paid, 15);
      return 0;
    }
    case 20:
      return totals_text(out, 0, 117, 16);
    case 21:
      return totals_text(out, 16, 133, 16);
    case 30:
    case 35:
      return put(out, "0");
    case 31:
      return version_text(out, 14, 6, 3);
    case 33:
      return put(out, "DATAREGIS");
    case 34:
    case 38:
      return by_model(out, {"300-EP", "375-EP", "950-EP", "DT-4000"}, nullptr);
    case 36:
      return put(out, "DT");
    case 37:
      return by_model(out, {"2", "3", "4", "5"}, nullptr);
    case 39:
      return put(out, " ");
    case 40:
      return version_text(out, 38, 0, 5);
    case 41:
      return put(out, "20070103090807");
    case 42:
      return put(out, "01");
    case 43:
      return version_text(out, 194, 140, 20);
    case 44:
      return version_text(out, 214, 160, 20);
    case 45:
      return version_text(out, 43, 20, 40);
    case 46: {
      const int r = version_text(out, 83, 60, 40);
      if (r != 0) return r;
      // The second half is written over the NUL that closed the first at out[40], joining both
      // into one text.
      return version_text(out + 40, 123, 100, 40);
    }
    case 51: {
      const int r = counters_text(out, 43, 99, 6);
      if (r != 0) return r;
      const int state = document_state();
      // In these two states the number read is raised by one before it is returned.
      if (state == 1 || state == 4) {
        unsigned char number[8];
        _ato8(number, out);
        // number + 1 over the 8-byte little-endian value.
        unsigned carry = 1;
        // The carry ripples upwards from the low byte: 255, stored FF 00, becomes 00 01, which is
        // 256.
        for (int i = 0; i < 8; ++i) {
          const unsigned s = number[i] + carry;
          number[i] = static_cast<unsigned char>(s & 0xFF);
          carry = s >> 8;
        }
        _8toafixo_carac(out, number, 0, ',');
      }
      return 0;
    }
    case 52:
      return counters_text(out, 37, 93, 6);
    // The width depends on the firmware, 4 digits from one reply and 6 from the other, so a host
    // cannot assume a fixed length.
    case 53:
      return firmware05() ? copy_text(out, kCounters, kAtCounters + 3, 4)
                          : copy_text(out, kGeneral, kAtGeneral + 87, 6);
    case 54:
      return firmware05() ? copy_text(out, kCounters, kAtCounters + 13, 4)
                          : copy_text(out, kGeneral, kAtGeneral + 111, 6);
    case 55:
      return firmware05() ? copy_text(out, kCounters, kAtCounters, 3) : 15;
    case 61:
      return put(out, "09");
    case 62:
      return by_model(out, {"12", "13", "14", "06"}, "00");
    case 63:
      return by_model(out, {"07", "07", "04", "04"}, "00");
    case 100:
      return tax_total(out, 'F', 0);
    case 110:
      return tax_total(out, 'I', 0);
    case 120:
      return tax_total(out, 'N', 0);
    case 300:
      return totals_text(out, 48, 163, 14);
    case 330:
      return totals_text(out, 76, 191, 14);
    case 360:
      return totals_text(out, 62, 177, 14);
    default:
      break;
  }
  // The item number carries the record index: 200 is the first 'T' record, 250 the first 'S'.
  // Fewer records than asked for gives 15.
  if (n >= 200 && n <= 229) return tax_total(out, 'T', n - 200);
  if (n >= 250 && n <= 279) return tax_total(out, 'S', n - 250);
  return 15;
}

}  // namespace

void set_info_exchange(InfoExchange e) { g_exchange = e; }
void free_info_cache() { MEMCAP_libera(reinterpret_cast<void**>(&g_cache)); }
bool info_cache_allocated() { return g_cache != nullptr; }

}  // namespace fpdrg

using namespace fpdrg;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_le_info_modo(char* texto, int indice, int modo) {
  return guarded(kNoMemory, [&] {
    // Done before the arguments are checked, so a call with index 0 and a non-zero mode simply
    // releases the cache.
    if (modo != 0) free_info_cache();
    if (texto) texto[0] = 0;
    if (indice == 0) return 0;
    if (!texto) return 2;
    if (!g_cache) {
      if (!MEMCAP_alocou(reinterpret_cast<void**>(&g_cache), kCacheSize)) return 42;
      std::memset(g_cache, 0, kCacheSize);  // nothing loaded yet
    }
    // Items are built in a scratch text, so a failure leaves the host's empty.
    char text[96] = {};
    const int r = item(text, indice);
    // The host's text must hold what the item yields, up to 81 bytes with the NUL.
    if (r == 0) std::strcpy(texto, text);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_info(char* texto, int indice) {
  return ECFIF_le_info_modo(texto, indice, 1);
}

}  // extern "C"
