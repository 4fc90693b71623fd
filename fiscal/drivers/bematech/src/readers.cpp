// Readers of the printer's state and information: the document state, the
// numbered information items with their cache, manufacturing data, the
// clock, tax rates, non-fiscal and payment-form names, sensors, drawer.
#include <cstdio>
#include <string>

#include "session.hpp"
#include "vorn/memcap.h"
#include "vorn/plat/locale.hpp"

namespace fpbm {

namespace {

// Information cache layout.
constexpr int kCacheSize = 524;
// Byte 0 flags the totals as loaded and bit 0 of byte 1 flags the identity. Sixteen totals of 15
// characters start at 2 and end at 2+16*15=242, three more follow, and the 19 characters at 287
// end at 306.
constexpr int kTotals = 2, kTotal242 = 242, kTotal257 = 257, kTotal272 = 272, kBig = 287;
// Brand, model and type take 15, 20 and 7 characters back to back, so they can be copied as one
// block of 42. The rates are 16 slots of 11 bytes, and 348+176 gives exactly kCacheSize.
constexpr int kBrand = 306, kModel = 321, kType = 341, kRates = 348;
unsigned char* g_cache = nullptr;

// Bytes 0x12 0x34 become "1234". Nibbles are not checked: one above 9 gives a character past '9'.
std::string bcd_text(const unsigned char* bytes, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    s.push_back(static_cast<char>('0' + (bytes[i] >> 4)));
    s.push_back(static_cast<char>('0' + (bytes[i] & 0x0F)));
  }
  return s;
}

// Reply bytes counted from the ACK as BCD text: 0, or kShortReply when the
// reply does not reach them.
int reply_bcd(int at, int count, std::string& out) {
  const unsigned char* b = reply_at(at, count);
  if (!b) return kShortReply;
  out = bcd_text(b, count);
  return 0;
}
// Adds n BCD numbers of count bytes, step bytes apart from reply byte at.
int add_reply_numbers(int at, int count, int n, int step, uint64_t& sum) {
  // The last number needs just its own bytes, not a full step. Two 7-byte numbers 21 bytes apart
  // need 21+7=28 bytes.
  const unsigned char* b = reply_at(at, step * (n - 1) + count);
  if (!b) return kShortReply;
  for (int i = 0; i < n; ++i) sum += bcd_number(b + step * i, count);
  return 0;
}
std::string decimal(uint64_t v) {
  vorn::plat::CLocaleScope c;
  char t[24];
  std::snprintf(t, sizeof t, "%llu", static_cast<unsigned long long>(v));
  return t;
}
// Skips whatever is not a digit, so "12.34" reads as 1234 and an empty string as 0. This lets
// difference compare zero-padded and plain numbers.
uint64_t digits_value(const std::string& s) {
  uint64_t v = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}
// Stops at "0" when b is the larger, because the unsigned subtraction would otherwise wrap to a
// huge number.
std::string difference(const std::string& a, const std::string& b) {
  const uint64_t x = digits_value(a), y = digits_value(b);
  return x > y ? decimal(x - y) : "0";
}
int reply_chars(int at, int count, std::string& out) {
  const unsigned char* b = reply_at(at, count);
  if (!b) return kShortReply;
  out.assign(reinterpret_cast<const char*>(b), static_cast<std::size_t>(count));
  return 0;
}

// Allocates on first use. The zero fill matters, because zero flags mark the totals, the identity
// and the rate slots as not loaded yet.
bool cache_ready() {
  if (g_cache) return true;
  if (MEMCAP_alocou(reinterpret_cast<void**>(&g_cache), kCacheSize) == 0) return false;
  std::memset(g_cache, 0, kCacheSize);
  return true;
}

// Writes a leading '0' and two digits per byte without a terminator: 7 bytes fill 15 characters
// and 9 bytes fill 19. Readers must therefore copy by length.
void put_total(int at, const unsigned char* bytes, int count) {
  g_cache[at] = '0';
  const std::string t = bcd_text(bytes, count);
  std::memcpy(g_cache + at + 1, t.data(), t.size());
}

// Fetches the totals once per cache. The flag is set last, so a failed or short reply leaves it
// clear and the next call asks again.
int load_totals() {
  if (g_cache[0] == 1) return 0;
  const int r = repete_comando(27, 5);
  if (r != 0) return r;
  const unsigned char* d = reply_data(219);
  // The last field read starts at 210 and is 9 bytes long, hence 219.
  if (!d) return kShortReply;
  for (int i = 0; i < 16; ++i) put_total(kTotals + 15 * i, d + 7 * i, 7);
  put_total(kTotal242, d + 112, 7);
  put_total(kTotal257, d + 119, 7);
  put_total(kTotal272, d + 126, 7);
  put_total(kBig, d + 210, 9);
  g_cache[0] = 1;
  return 0;
}

// Fills brand, model and type, either from parameter 60 or, without the extended commands, from
// the model number. Bit 0 is set at the end, so a failure is tried again on the next call.
int load_identity() {
  if (g_cache[1] & 1) return 0;
  int r = ensure_version();
  if (r != 0) return r;
  if (ext_commands()) {
    if ((r = le_parametro(60)) != 0) return r;
    if (reply_length() != 45) return 12;
    std::memcpy(g_cache + kBrand, reply_data(42), 42);
  } else {
    if (model() == 0 && (r = ECFIF_versao()) != 0) return r;
    static const char* const kOld[] = {"", "MP-20 FI II ECF-IF", "MP-25 FI", "MP-40 FI II ECF-IF",
                                       "MP-50 FI"};
    char t[44];
    // Pads to the cache's column widths, 15+20+7=42 characters, and the terminator still fits in
    // t. A model number outside 1 to 4 leaves the model column blank.
    std::snprintf(t, sizeof t, "%-15s%-20s%-7s", "BEMATECH",
                  model() >= 1 && model() <= 4 ? kOld[model()] : "", "ECF-IF");
    std::memcpy(g_cache + kBrand, t, 42);
  }
  g_cache[1] |= 1;
  return 0;
}

int need_model() { return model() != 0 ? 0 : ECFIF_versao(); }

// Drops leading blanks, stops at a zero byte or line feed, and strips escape codes from the text.
std::string clean_line(const unsigned char* s, int n) {
  std::string out;
  int i = 0;
  while (i < n && s[i] == ' ') ++i;
  for (; i < n; ++i) {
    const unsigned char c = s[i];
    if (c == 0 || c == '\n') break;
    if (c == 0x1B) {
      // These four codes take one byte after the escape, which is skipped with it. After another
      // code just the escape goes, so the byte that follows stays in the text.
      if (i + 1 < n && (s[i + 1] == 0x0E || s[i + 1] == 'E' || s[i + 1] == 'F' || s[i + 1] == 'M'))
        ++i;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

struct VersionCode {
  const char* version;
  const char* code;
};

// Looks up a two-digit code by firmware version, in a table chosen by model. Model 9 with version
// bytes 01 03 02 gives "010302" and so "03". A failed read, a model without a table or an unlisted
// version gives "00".
std::string version_code() {
  const int m = model();
  static const VersionCode k268[] = {{"010000", "01"}, {"010101", "02"}, {"010202", "03"},
                                     {"010302", "04"}, {"010303", "05"}, {"010304", "06"}};
  static const VersionCode k4[] = {{"010000", "02"}};
  static const VersionCode k5[] = {{"010000", "01"}, {"010001", "02"}, {"010101", "03"},
                                   {"010202", "04"}, {"010302", "05"}, {"010303", "06"},
                                   {"010304", "07"}};
  static const VersionCode k71012[] = {{"010001", "01"}, {"010002", "02"}};
  static const VersionCode k9[] = {
      {"010000", "01"}, {"010102", "02"}, {"010302", "03"}, {"010303", "04"}, {"010304", "05"}};
  static const VersionCode k1113[] = {{"010000", "01"}, {"010100", "02"}, {"010101", "03"}};
  static const VersionCode k14[] = {{"010102", "01"}, {"010302", "02"}, {"010303", "03"}};
  static const VersionCode kOld[] = {{"0300", "01"}, {"0305", "02"}, {"0310", "03"},
                                     {"0321", "04"}, {"0322", "05"}, {"0325", "06"},
                                     {"0326", "07"}, {"0330", "09"}, {"0331", "08"}};
  const VersionCode* table = nullptr;
  std::size_t n = 0;
  // Sets the table and its length together. If no case calls it, n stays 0 and the search loop
  // never touches the null table.
  auto use = [&](const auto& t) {
    table = t;
    n = std::size(t);
  };
  std::string version;
  const unsigned char* v = nullptr;
  if (ext_commands()) {
    if (read_parameter(41, 3, &v) != 0) return "00";
    version = bcd_text(v, 3);
    switch (m) {
      case 2:
      case 6:
      case 8:
        use(k268);
        break;
      case 4:
        use(k4);
        break;
      case 5:
        use(k5);
        break;
      case 7:
      case 10:
      case 12:
        use(k71012);
        break;
      case 9:
        use(k9);
        break;
      case 11:
      case 13:
        use(k1113);
        break;
      case 14:
        use(k14);
        break;
      default:
        break;
    }
  } else {
    // Without the extended commands the version is two bytes, so the keys have four digits, and
    // one table serves whatever the model is.
    if (read_parameter(1, 2, &v) != 0) return "00";
    version = bcd_text(v, 2);
    use(kOld);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (version == table[i].version) return table[i].code;
  }
  return "00";
}

int read_rate(int index, ECFIF_tributacao* rec);

// The cached tax-rate record of rate i (loaded once per cache).
int cached_rate(int i, ECFIF_tributacao* out) {
  // The index must be 0 to 15, because the sixteenth slot ends where the cache does. Byte 10 of a
  // slot tells whether its record is loaded.
  unsigned char* slot = g_cache + kRates + 11 * i;
  if (!slot[10]) {
    // Read into a local record first, so a failure leaves the slot unmarked and the next call
    // tries again.
    ECFIF_tributacao rec{};
    const int r = read_rate(i, &rec);
    if (r != 0) return r;
    std::memcpy(slot, &rec, 10);
    slot[10] = 1;
  }
  std::memcpy(out, slot, 10);
  return 0;
}

// The total of the n-th rate of the given type.
int rate_total(int n, int type, std::string& out) {
  int r = load_totals();
  if (r != 0) return r;
  // Counts matching rates from zero, in table order. If rates 0, 1 and 2 have types 0, 20 and 0,
  // then n=1 with type 0 picks rate 2, whose total sits at 2+15*2=32. Too few matches give 15.
  int seen = 0;
  for (int i = 0; i < 16; ++i) {
    ECFIF_tributacao rec{};
    if ((r = cached_rate(i, &rec)) != 0) return r;
    if (rec.tipo != type) continue;
    if (seen++ == n) {
      out.assign(reinterpret_cast<const char*>(g_cache + kTotals + 15 * i), 15);
      return 0;
    }
  }
  return 15;
}

// Two digits come from each byte, so the digit count must be even: 14 digits read 7 bytes.
int param_bcd(int p, int digits, std::string& out) {
  const unsigned char* d = nullptr;
  const int r = read_parameter(p, digits / 2, &d);
  if (r == 0) out = bcd_text(d, digits / 2);
  return r;
}

// Maps an item number to its text and returns 15 for an unknown or unsupported one. The cache must
// exist before the call, since items such as 21 and 33 read it; info_modo sees to that.
int info(int index, std::string& out) {
  int r = 0;
  switch (index) {
    case 1:
      // While a non-fiscal receipt is open its value comes from the driver's work block; otherwise
      // the printer is asked.
      if (document_state() == kNonFiscal) {
        out = decimal(get_u64(block().nf_value));
        return 0;
      }
      if ((r = repete_comando(29, 5)) != 0) return r;
      return reply_bcd(3, 7, out);
    case 2:
      out = decimal(get_u64(block().paid_total));
      return 0;
    case 3: {
      std::string a, b;
      // Item 1 may be zero-padded and item 2 is plain decimal; difference compares their values,
      // so "00000000001500" less "500" gives "1000".
      if ((r = info(1, a)) != 0 || (r = info(2, b)) != 0) return r;
      out = difference(a, b);
      return 0;
    }
    case 20:
      if ((r = ensure_version()) != 0) return r;
      // Both command sets supply this number, but in different replies and at different offsets,
      // so command and offset must be changed together.
      if (ext_commands()) {
        if ((r = repete_comando(88, 5)) != 0) return r;
        return reply_bcd(153, 9, out);
      }
      if ((r = exec(6255)) != 0) return r;
      return reply_bcd(2, 9, out);
    case 21:
      if ((r = load_totals()) != 0) return r;
      out.assign(reinterpret_cast<const char*>(g_cache + kBig), 19);
      return 0;
    case 22: {
      std::string a, b;
      // Item 21 may come from the cache while item 20 is read from the printer each time, so with
      // mode 0 the two can date from different moments.
      if ((r = info(21, a)) != 0 || (r = info(20, b)) != 0) return r;
      out = difference(a, b);
      return 0;
    }
    case 30:
      out = "0";
      return 0;
    case 31:
      return param_bcd(14, 4, out);
    case 32: {
      if ((r = ensure_version()) != 0) return r;
      if ((r = le_parametro(ext_commands() ? 40 : 0)) != 0) return r;
      const int n = reply_data_length();
      if (n > 20) return 12;
      const unsigned char* d = reply_data(n);
      out.clear();
      // Removes every blank, including those between characters.
      for (int i = 0; i < n; ++i) {
        if (d[i] != ' ') out.push_back(static_cast<char>(d[i]));
      }
      return 0;
    }
    case 33:
      if ((r = load_identity()) != 0) return r;
      out.assign(reinterpret_cast<const char*>(g_cache + kBrand), 15);
      return 0;
    case 34:
    case 38:
      if ((r = load_identity()) != 0) return r;
      out.assign(reinterpret_cast<const char*>(g_cache + kModel), 20);
      return 0;
    case 35:
      if ((r = need_model()) != 0) return r;
      out = model() >= 1 && model() <= 4 ? "0" : "1";
      return 0;
    case 36: {
      if ((r = load_identity()) != 0) return r;
      const char* b = reinterpret_cast<const char*>(g_cache + kBrand);
      if (std::memcmp(b, "BEMATECH", 8) == 0) out = "BE";
      else if (std::memcmp(b, "IBM", 3) == 0) out = "IB";
      else if (std::memcmp(b, "UNISYS", 6) == 0) out = "UN";
      else return 15;
      return 0;
    }
    case 37: {
      if ((r = need_model()) != 0) return r;
      static const char* const k[] = {"_", "6", "B", "8", "C"};
      out = model() >= 1 && model() <= 4 ? k[model()] : "_";
      return 0;
    }
    case 39:
      out = " ";
      return 0;
    case 40:
      if ((r = ensure_version()) != 0) return r;
      return ext_commands() ? param_bcd(41, 6, out) : param_bcd(1, 4, out);
    case 41:
      out = "20070103090807";
      return 0;
    case 42:
      return param_bcd(11, 4, out);
    case 43:
      if ((r = ensure_version()) != 0) return r;
      if ((r = le_parametro(ext_commands() ? 42 : 2)) != 0) return r;
      return reply_chars(3, ext_commands() ? 20 : 18, out);
    case 44:
      if ((r = ensure_version()) != 0) return r;
      if (ext_commands()) {
        if ((r = le_parametro(43)) != 0) return r;
        return reply_chars(3, 20, out);
      }
      if ((r = le_parametro(2)) != 0) return r;
      return reply_chars(21, 14, out);
    case 45:
    case 46: {
      if ((r = le_parametro(13)) != 0) return r;
      const int n = reply_data_length();
      const unsigned char* d = reply_data(n);
      // The first line is looked for within the first 48 bytes; item 45 returns it and item 46
      // goes on to the text after it.
      const int first = n < 48 ? n : 48;
      if (index == 45) {
        out = clean_line(d, first);
        return 0;
      }
      int lf = 0;
      while (lf < first && d[lf] != '\n') ++lf;
      // Without a line feed in that range there is no second line, and the answer is an empty text
      // with success.
      if (lf >= first) {
        out.clear();
        return 0;
      }
      const int from = lf + 1;
      // Takes what is left of the reply, up to 96 bytes. With n=120 and the line feed at 40, the
      // text starts at 41 and has 79 bytes.
      const int len = n - from < 96 ? n - from : 96;
      std::string raw(reinterpret_cast<const char*>(d + from), static_cast<std::size_t>(len));
      // A line feed inside the second line reads as a blank.
      for (char& c : raw) {
        if (c == '\n') c = ' ';
      }
      out = clean_line(reinterpret_cast<const unsigned char*>(raw.data()), len);
      return 0;
    }
    case 49: {
      if ((r = ensure_version()) != 0) return r;
      if (!ext_commands()) return 15;
      const unsigned char* d = nullptr;
      if ((r = read_parameter(61, 5, &d)) != 0) return r;
      int v = 0;
      // Position 2 is skipped as the separator and a non-digit counts as 0. "12,34" gives 1234,
      // and the item then returns 10000-1234=8766.
      for (int i : {0, 1, 3, 4}) v = v * 10 + (d[i] >= '0' && d[i] <= '9' ? d[i] - '0' : 0);
      out = decimal(static_cast<uint64_t>(10000 - v));
      return 0;
    }
    case 51: {
      const unsigned char* d = nullptr;
      if ((r = read_parameter(6, 3, &d)) != 0) return r;
      uint64_t coo = bcd_number(d, 3);
      // A receipt kept by the driver has not reached the printer yet, so the counter read is one
      // behind: 41 becomes "000042".
      if (driver_kept_nonfiscal()) ++coo;
      char t[16];
      std::snprintf(t, sizeof t, "%06llu", static_cast<unsigned long long>(coo));
      out = t;
      return 0;
    }
    case 52:
      if ((r = ensure_version()) != 0) return r;
      if (ext_commands()) {
        if ((r = repete_comando(88, 5)) != 0) return r;
        return reply_bcd(8, 3, out);
      }
      if ((r = exec(6255)) != 0) return r;
      return reply_bcd(285, 3, out);
    case 53:
      return param_bcd(9, 4, out);
    case 54:
      return param_bcd(8, 4, out);
    case 55:
      return param_bcd(10, 4, out);
    case 56:
    case 58:
    case 59: {
      // These three items need the extended commands, unlike item 57, which reads its parameter
      // with either set.
      if ((r = ensure_version()) != 0) return r;
      if (!ext_commands()) return 15;
      if (index == 56) return param_bcd(55, 6, out);
      if (index == 58) return param_bcd(54, 6, out);
      return param_bcd(52, 4, out);
    }
    case 57:
      return param_bcd(7, 6, out);
    case 61:
      if ((r = need_model()) != 0) return r;
      out = model() == 8 ? "45" : (model() == 9 || model() == 10 ? "18" : "03");
      return 0;
    case 62: {
      if ((r = need_model()) != 0) return r;
      static const char* const k[] = {"00", "05", "10", "13", "16", "08", "17", "20",
                                      "13", "01", "12", "19", "21", "09", "18"};
      // The table has entries 0 to 14, so the range check also guards the array; another model
      // number gives "00".
      out = model() >= 1 && model() <= 14 ? k[model()] : "00";
      return 0;
    }
    case 63:
      if ((r = need_model()) != 0) return r;
      out = version_code();
      return 0;
    case 70: {
      if ((r = ensure_version()) != 0) return r;
      uint64_t sum = 0;
      if (ext_commands()) {
        if ((r = repete_comando(88, 5)) != 0) return r;
        // Adds 28 adjacent numbers of 7 bytes. The older reply splits its numbers into two runs, 2
        // from byte 11 and 19 from byte 57, so it needs two calls on the same sum.
        if ((r = add_reply_numbers(162, 7, 28, 7, sum)) != 0) return r;
      } else {
        if ((r = exec(6255)) != 0) return r;
        if ((r = add_reply_numbers(11, 7, 2, 7, sum)) != 0) return r;
        if ((r = add_reply_numbers(57, 7, 19, 7, sum)) != 0) return r;
      }
      out = decimal(sum);
      return 0;
    }
    case 100:
    case 110:
    case 120: {
      if ((r = load_totals()) != 0) return r;
      // Picks one of the three totals stored after the sixteen per-rate ones.
      const int at = index == 100 ? kTotal272 : (index == 110 ? kTotal242 : kTotal257);
      out.assign(reinterpret_cast<const char*>(g_cache + at), 15);
      return 0;
    }
    case 300:
    case 330:
    case 360: {
      if ((r = ensure_version()) != 0) return r;
      if (ext_commands()) {
        if ((r = repete_comando(87, 5)) != 0) return r;
        // Each item adds two numbers 21 bytes apart: item 300 takes bytes 171 and 192, item 330
        // takes 157 and 178, item 360 takes 164 and 185.
        const int a = index == 300 ? 171 : (index == 330 ? 157 : 164);
        uint64_t sum = 0;
        if ((r = add_reply_numbers(a, 7, 2, 21, sum)) != 0) return r;
        out = decimal(sum);
        return 0;
      }
      return param_bcd(index == 300 ? 4 : (index == 330 ? 5 : 30), 14, out);
    }
    default:
      break;
  }
  // Items from 200 count the rates of type 0 and items from 250 those of type 20. The ranges are
  // 30 wide, but there are 16 rates, so the higher numbers end in 15.
  if (index >= 200 && index <= 229) return rate_total(index - 200, 0, out);
  if (index >= 250 && index <= 279) return rate_total(index - 250, 20, out);
  return 15;
}

// Clears the text first, so after a failure the caller holds an empty string. Index 0 succeeds
// with that empty text and does not contact the printer.
int info_modo(char* text, int index, int mode, bool with_mode) {
  if (!text) return 2;
  text[0] = '\0';
  if (index == 0) return 0;
  // A nonzero mode drops the cache, which forces fresh values; mode 0 reuses what was read before.
  if (mode != 0) free_info_cache();
  if (!cache_ready()) return 42;
  std::string out;
  const int r = info(index, out);
  if (r == 0) {
    // Copies the terminator too. No buffer size is passed in, so the caller must provide room for
    // the longest item it asks for.
    std::memcpy(text, out.c_str(), out.size() + 1);
    if (with_mode) log(kLogTrace, "le_info_modo(%d,%d):%s.", index, mode, text);
    else log(kLogTrace, "le_info(%d):%s.", index, text);
  } else if (r != 15) {
    if (with_mode) log(kLogTrace, "le_info_modo(%d,%d)=%d.", index, mode, r);
    else log(kLogTrace, "le_info(%d)=%d.", index, r);
  }
  return r;
}

// Copies fixed sizes including the terminator, so code must have two characters and rate five, as
// in "00.00".
void fill_rate(ECFIF_tributacao* rec, int type, const char* code, const char* rate) {
  rec->tipo = static_cast<uint8_t>(type);
  std::memcpy(rec->codigo, code, 3);
  std::memcpy(rec->aliquota, rate, 6);
}

// Indices 16 to 18 are fixed records and 19 to 21 are fixed ones that need the extended commands;
// just 0 to 15 are read from the printer's rate table. Others give 19.
int read_rate(int index, ECFIF_tributacao* rec) {
  switch (index) {
    case 16:
      fill_rate(rec, 4, "FF", "00.00");
      return 0;
    case 17:
      fill_rate(rec, 5, "II", "00.00");
      return 0;
    case 18:
      fill_rate(rec, 6, "NN", "00.00");
      return 0;
    default:
      break;
  }
  if (index >= 19 && index <= 21) {
    int r = ensure_version();
    if (r != 0) return r;
    if (!ext_commands()) return 19;
    static const char* const kCodes[] = {"SF", "SI", "SN"};
    // The types run in step with the index: 19 gives 24, 20 gives 25 and 21 gives 26.
    fill_rate(rec, 24 + index - 19, kCodes[index - 19], "00.00");
    return 0;
  }
  if (index < 0 || index > 15) return 19;
  int r = exec(26);
  if (r != 0) return r;
  // Each rate takes two bytes, so index 3 is found at 4+6=10.
  const unsigned char* at = reply_at(4 + 2 * index, 2);
  if (!at) return kShortReply;
  // Copied out now because the read_parameter call below fetches another reply.
  const unsigned char hi = at[0], lo = at[1];
  char code[3], rate[6];
  std::snprintf(code, sizeof code, "%02d", index + 1);
  // The four BCD digits are split in the middle: bytes 0x18 0x00 become "18.00".
  std::snprintf(rate, sizeof rate, "%c%c.%c%c", '0' + (hi >> 4), '0' + (hi & 15), '0' + (lo >> 4),
                '0' + (lo & 15));
  // A rate of zero keeps type 99 and spares the extra read of parameter 29.
  int type = 99;
  if (hi != 0 || lo != 0) {
    const unsigned char* iss = nullptr;
    if ((r = read_parameter(29, 2, &iss)) != 0) return r;
    // One bit per rate, highest bit first: index 0 is bit 7 of the first byte and index 9 is bit 6
    // of the second. A set bit gives type 20, a clear one type 0.
    const unsigned char map = iss[index > 7 ? 1 : 0];
    type = (map >> (7 - index % 8)) & 1 ? 20 : 0;
  }
  fill_rate(rec, type, code, rate);
  return 0;
}

// Builds an 18-byte record from several parameters. After the first error r stays nonzero and the
// remaining reads are skipped; the record is published just when everything succeeded, otherwise
// repeat number 3 is set.
int le_fabricacao() {
  log(kLogTrace, "le_fabricacao()...");
  unsigned char rec[18] = {};
  // Stores a number from 0 to 9999 as four BCD digits: 1234 becomes 0x12 0x34.
  auto put4 = [&](int at, int v) {
    rec[at] = static_cast<unsigned char>(((v / 1000) % 10) << 4 | ((v / 100) % 10));
    rec[at + 1] = static_cast<unsigned char>(((v / 10) % 10) << 4 | (v % 10));
  };
  const unsigned char* d = nullptr;
  int r = ensure_version();
  if (r == 0) r = read_parameter(11, 2, &d);
  // Joins two BCD bytes: 0x01 0x23 gives 1*100+23=123.
  const int owners = r == 0 ? bcd_value(d[0]) * 100 + bcd_value(d[1]) : 0;
  int crz = 0, remaining_z = 0;
  if (r == 0 && (r = read_parameter(9, 2, &d)) == 0) {
    std::memcpy(rec + 6, d, 2);
    crz = bcd_value(rec[6]) * 100 + bcd_value(rec[7]);
  }
  if (r == 0 && ext_commands() && (r = read_parameter(59, 2, &d)) == 0) {
    remaining_z = bcd_value(d[0]) * 100 + bcd_value(d[1]);
  }
  if (r == 0 && (r = le_parametro(ext_commands() ? 40 : 0)) == 0) {
    if (reply_data_length() > 20) {
      r = 12;
    } else {
      // Steps back over trailing characters that are not hexadecimal, so padding does not displace
      // the digits wanted below.
      int end = reply_data_length() - 1;
      d = reply_data(end + 1);
      auto hex = [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
      };
      while (end >= 0 && !hex(d[end])) --end;
      auto val = [](unsigned char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return 0;
      };
      // Packs the last eight characters into four bytes, right-aligned. "AB1234" has six, so the
      // first two places read as 0 and the result is 00 AB 12 34. A character that is not
      // hexadecimal counts as 0.
      for (int i = 0; i < 8; ++i) {
        const int at = end - 7 + i;
        const int v = at >= 0 ? val(d[at]) : 0;
        rec[i / 2] = static_cast<unsigned char>(rec[i / 2] | (i % 2 ? v : v << 4));
      }
    }
  }
  if (r == 0 && (r = read_parameter(10, 2, &d)) == 0) std::memcpy(rec + 4, d, 2);
  if (r != 0) {
    set_repeat(3);
    return r;
  }
  const int total = ext_commands() ? 20 : 10;
  // Clamped at zero because put4 cannot store a negative number. With a total of 20 and 3 used, 17
  // is stored.
  put4(8, total - owners > 0 ? total - owners : 0);
  put4(10, total);
  const int capacity = ext_commands() ? 2046 : 2280;
  // The extended commands supply the remaining count themselves; otherwise it is derived, so 100
  // used of 2280 leaves 2180.
  put4(12, ext_commands() ? remaining_z : (capacity - crz > 0 ? capacity - crz : 0));
  put4(14, capacity);
  put4(16, capacity);
  // The retained buffer is shared by the readers here, so the next successful one overwrites this
  // record. Data and length must be set together.
  std::memcpy(retained(), rec, 18);
  retained_length() = 18;
  log(kLogTrace,
      "le_fabricacao():CGC=v%02x%02x,t%02x%02x CRZ_t=%02x%02x CRO=%02x%02x CRZ=%02x%02x "
      "FAB=%02x%02x%02x%02x.",
      rec[8], rec[9], rec[10], rec[11], rec[16], rec[17], rec[4], rec[5], rec[6], rec[7], rec[0],
      rec[1], rec[2], rec[3]);
  return 0;
}

// Rearranges the six clock bytes into an 8-byte record and appends a flag from parameter 17. Both
// reads must succeed before the retained buffer changes; a failure sets repeat number 2.
int le_relogio() {
  log(kLogTrace, "le_relogio()...");
  unsigned char rec[8] = {};
  const unsigned char* d = nullptr;
  int r = read_parameter(23, 6, &d);
  // Gives a short clock reply its own code. A short reply to the second read keeps the general
  // one.
  if (r == kShortReply) r = kShortClock;
  if (r == 0) {
    rec[0] = d[0];
    rec[1] = d[1];
    // The printer sends a two-digit year, so the century goes in as BCD 20: year byte 0x07 reads
    // as 2007.
    rec[2] = 0x20;
    rec[3] = d[2];
    rec[4] = d[3];
    rec[5] = d[4];
    rec[6] = d[5];
    r = read_parameter(17, 1, &d);
  }
  if (r != 0) {
    set_repeat(2);
    return r;
  }
  // Keeps bit 2 of the flags as 0 or 1.
  rec[7] = (d[0] >> 2) & 1;
  std::memcpy(retained(), rec, 8);
  retained_length() = 8;
  log(kLogTrace, "le_relogio():%02x/%02x/%02x%02x %02x:%02x:%02x v=%u.", rec[0], rec[1], rec[2],
      rec[3], rec[4], rec[5], rec[6], static_cast<unsigned>(rec[7]));
  return 0;
}

// Each selector bit fills one byte of the record: 0x01 fills byte 3, 0x02 byte 0, 0x04 byte 1,
// 0x08 byte 4 and 0x10 byte 2. Unselected bytes stay 0, and an error leaves the retained buffer
// unchanged.
int sensores(int selector) {
  unsigned char rec[5] = {};
  int r;
  // One status read covers these three bits, though just 0x04 uses the answer; the other two give
  // fixed values.
  if (selector & 0x1C) {
    if ((r = le_status()) != 0) return r;
    const unsigned char st1 = reply_byte(1);
    if (selector & 0x04) rec[1] = (st1 & 0x80) ? 1 : 0;
    if (selector & 0x08) rec[4] = 0;
    if (selector & 0x10) rec[2] = 1;
  }
  if (selector & 0x02) {
    if ((r = exec(23)) != 0) return r;
    const unsigned char* drawer = reply_data(1);
    if (!drawer) return kShortReply;
    const bool set = drawer[0] != 0;
    // The setting inverts the signal, for drawers whose sensor reads the opposite way.
    rec[0] = (settings().gaveta_fechada ? !set : set) ? 1 : 0;
  }
  if (selector & 0x01) {
    const unsigned char* p20 = nullptr;
    if ((r = read_parameter(20, 1, &p20)) != 0) return r;
    rec[3] = p20[0] == 0xAA ? 1 : 0;
  }
  std::memcpy(retained(), rec, 5);
  retained_length() = 5;
  return 0;
}

void dump(const char* title) {
  const unsigned char* d = retained();
  log(kLogTrace, "%s %02X %02X %02X %02X %02X", title, d[0], d[1], d[2], d[3], d[4]);
}

// The numbers must match those passed to set_repeat when these two readers fail.
const bool g_registered =
    (register_repeatable(2, le_relogio), register_repeatable(3, le_fabricacao), true);

}  // namespace

// The loaded flags live inside the cache, so freeing it forgets totals, identity and rates
// together.
void free_info_cache() { MEMCAP_libera(reinterpret_cast<void**>(&g_cache)); }

// Combines the printer's flags with the document state the driver remembers. The flags come first:
// bit 0 leads to states 3, 6 or 7 and bit 3 to 51. Just when both are clear does the remembered
// state decide, and it may be corrected on the way.
int le_estado(uint8_t* state) {
  const unsigned char* d = nullptr;
  int r = read_parameter(17, 1, &d);
  if (r != 0) return r;
  const unsigned char f = d[0];
  const int ds = document_state();
  if (f & 0x01) {
    if (!(f & 0x02)) {
      *state = 3;
      return 0;
    }
    if ((r = read_parameter(22, 7, &d)) != 0) return r;
    const uint64_t paid = bcd_number(d, 7);
    // With nothing paid the answer is 6 whatever the amount due, so command 29 is not sent.
    if (paid == 0) {
      *state = 6;
      return 0;
    }
    if ((r = exec(29)) != 0) return r;
    if (!(d = reply_data(7))) return kShortReply;
    // Compares paid with due: 5000 against 4500 gives 7, while 4000 against 4500 gives 6.
    const uint64_t due = bcd_number(d, 7);
    *state = paid >= due ? 7 : 6;
    return 0;
  }
  if (f & 0x08) {
    *state = 51;
    if (ds != kDayClosed) set_document_state(kDayClosed);
    return 0;
  }
  if ((r = read_parameter(27, 3, &d)) != 0) return r;
  // One nonzero byte among the three is enough to count as open.
  const bool open = d[0] || d[1] || d[2];
  switch (ds) {
    // inicia_cnf sets opening to 6, so after a non-fiscal receipt the state is 2 even when
    // parameter 27 is zero.
    case kNoDocument:
      *state = open ? 2 : (block().opening == 6 ? 2 : 1);
      break;
    case kLinkedReceipt:
      *state = 5;
      break;
    case kNonFiscal:
      *state = 4;
      break;
    case kManagementReport:
      *state = 9;
      break;
    case kFiscalReceipt:
      *state = open ? 52 : 2;
      // Bit 0 was clear, so the fiscal receipt the driver remembers is over and the stored state
      // is corrected.
      set_document_state(kNoDocument);
      break;
    case kDayClosed:
      *state = open ? 52 : 2;
      // If parameter 27 is nonzero the closed day stays remembered and the answer remains 52 on
      // later calls.
      if (!open) set_document_state(kNoDocument);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace fpbm

using namespace fpbm;

extern "C" {

FPBEMATECH_API int VR_STDCALL ECFBMTC_le_estado_do_ecf(uint8_t* estado) {
  if (!estado) return 2;
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "estad<%d>...", document_state());
    const int r = le_estado(estado);
    if (r == 0) log(kLogData, "estad<%d>=%d.", document_state(), *estado);
    else log(kLogData, "estad<%d>r%d.", document_state(), r);
    return r;
  });
}

// Passes mode 1, so each call with a nonzero index drops the cache; callers that read many items
// can use le_info_modo with mode 0.
ECFIF_API int VR_STDCALL ECFIF_le_info(char* texto, int indice) {
  return guarded(kNoBuffers, [&] { return info_modo(texto, indice, 1, false); });
}

ECFIF_API int VR_STDCALL ECFIF_le_info_modo(char* texto, int indice, int modo) {
  return guarded(kNoBuffers, [&] { return info_modo(texto, indice, modo, true); });
}

ECFIF_API int VR_STDCALL ECFIF_le_fabricacao(void) {
  return guarded(kNoBuffers, [&] { return le_fabricacao(); });
}

ECFIF_API int VR_STDCALL ECFIF_le_relogio(void) {
  return guarded(kNoBuffers, [&] { return le_relogio(); });
}

// Runs the clock reader, then copies its record out of the retained buffer. The length check
// guards against a record shorter than 8 bytes.
ECFIF_API int VR_STDCALL ECFIF_le_datalida(ECFIF_datalida* data) {
  if (!data) return 2;
  log(kLogTrace, "le_datalida()");
  const int r = ECFIF_le_relogio();
  if (r != 0) return r;
  if (retained_length() < 8) return 30;
  std::memcpy(data, retained(), 8);
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_le_tributacao(int indice, ECFIF_tributacao* registro) {
  if (!registro) return 2;
  return guarded(kNoBuffers, [&] {
    // Reads the rate directly rather than through the cache, so it needs no cache and sees a
    // changed rate at once.
    const int r = read_rate(indice, registro);
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "le_trib(%d):", indice);
    if (r == 0)
      log(kLogData, "%s%d %s %s%%.", prefix, registro->tipo, registro->codigo, registro->aliquota);
    else log(kLogData, "%s r=%d.", prefix, r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_cnf(int indice, char* nome) {
  if (!nome) return 2;
  return guarded(kNoBuffers, [&] {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "le_cnf(%d):", indice);
    int r = ensure_version();
    std::string name;
    if (r == 0) {
      const bool ext = ext_commands();
      // Without the extended commands these two names are fixed and need no request to the
      // printer.
      if (!ext && (indice == 50 || indice == 51)) {
        name = indice == 50 ? "SUPRIMENTO" : "SANGRIA";
      } else if (indice < 0 || indice > (ext ? 30 : 50)) {
        r = 19;
      } else if ((r = le_parametro(ext ? 50 : 33)) == 0) {
        // Entries are 19 or 31 bytes apart, depending on the command set: with the extended one,
        // index 2 is at 3+38=41.
        const unsigned char* at = reply_at(ext ? 3 + 19 * indice : 15 + 31 * indice, 16);
        if (!at) r = kShortReply;
        for (int i = 0; at && i < 16; ++i) {
          const unsigned char c = at[i];
          if (c == 0) break;
          name.push_back(static_cast<char>(c));
        }
      }
    }
    if (r != 0) {
      log(kLogData, "%s r=%d.", prefix, r);
      return r;
    }
    // The caller's buffer needs 18 bytes: the value 2, sixteen characters padded with blanks, and
    // the terminator.
    nome[0] = 2;
    std::snprintf(nome + 1, 17, "%-16s", name.c_str());
    log(kLogData, "%s [%s]", prefix, nome + 1);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_forma_de_pagamento(int indice, char* nome) {
  if (!nome) return 2;
  return guarded(kNoBuffers, [&] {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "le_fpg(%d):", indice);
    int r = ensure_version();
    // A negative index would read before the table.
    if (r == 0 && (indice < 0 || indice >= (ext_commands() ? 20 : 50))) r = 19;
    // The names must be loaded before payform_name is asked for one.
    if (r == 0) r = carrega_formas_pagto();
    if (r != 0) {
      log(kLogData, "%s r=%d.", prefix, r);
      return r;
    }
    const char* entry = payform_name(indice);
    char text[17];
    std::snprintf(text, sizeof text, "%-16.16s", entry ? entry : "");
    // A name that is missing or starts with a blank gets a dot in front, so the result never
    // begins with a blank.
    if (text[0] == ' ') text[0] = '.';
    std::memcpy(nome, text, 17);
    log(kLogData, "%s [%s]", prefix, nome);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_selec_sensores(int seletor) {
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "le_selec_sensores(%d)...", seletor);
    const int r = sensores(seletor);
    if (r == 0) dump("le_selec_sensores()");
    else log(kLogTrace, "le_selec_sensores()=%d.", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_le_sensores(void) {
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "le_sensores()...");
    // 31 sets all five selector bits, so each byte of the record is filled.
    const int r = sensores(31);
    if (r == 0) dump("le_sensores()");
    else log(kLogTrace, "le_sensores()=%d.", r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_abre_gaveta(void) {
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "abre_gaveta()");
    // The pulse length comes from the settings and goes out as the single argument byte of command
    // 22.
    const unsigned char pulse = settings().tempo_pulso_gaveta;
    return exec_argum(22, &pulse, 1);
  });
}

// Answers 5 when bit 7 of the flags is set and 0 otherwise. A failed read also gives 0, so the
// caller cannot tell it apart from a clear flag except in the log.
ECFIF_API int VR_STDCALL ECFIF_mf_dia_livre(void) {
  return guarded(0, [&] {
    const unsigned char* flags = nullptr;
    const int r = read_parameter(17, 1, &flags);
    if (r != 0) {
      log(kLogData, "mf_dia_livre()=%d, tratado como OK.", r);
      return 0;
    }
    const int answer = (flags[0] & 0x80) ? 5 : 0;
    log(kLogTrace, "mf_dia_livre()=%d.", answer);
    return answer;
  });
}

// Gives a fixed 0 without contacting the printer.
ECFIF_API int VR_STDCALL ECFIF_tem_doc_autent(void) {
  log(kLogTrace, "tem_doc_autent()");
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_mf_estat(void) {
  log(kLogTrace, "mf_estat()");
  return 0;
}

}  // extern "C"
