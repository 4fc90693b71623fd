// One source for recbridge and its older build recbridge_w (RECBRIDGE_LEGACY).
#include "vorn/recbridge.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "vorn/b64codec.h"
#include "vorn/dfcommon/fields.hpp"
#include "vorn/dfcommon/logfile.hpp"
#include "vorn/dfcommon/lookup.hpp"
#include "vorn/dfcommon/quantity.hpp"
#include "vorn/fieldtypes.h"
#include "vorn/plat/boundary.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;
namespace df = vorn::dfcommon;

#ifdef RECBRIDGE_LEGACY
// Selects the older build. It is tested with a plain if, so both branches are compiled in both
// builds and must stay valid in each.
constexpr bool kLegacy = true;
#else
constexpr bool kLegacy = false;
#endif

extern "C" {
// The log's name, which the host may overwrite in place.
#ifdef RECBRIDGE_LEGACY
RECBRIDGE_API char RECBRIDGE_nome_do_log[13] = "LOG_VDEL.TXT";
#else
// The default is 12 characters long, so with its NUL it fills the array; a longer name does not
// fit.
char RECBRIDGE_nome_do_log[13] = "LOG_VDEL.TXT";
#endif
}

namespace {

using u128 = unsigned __int128;

// The host may fill all 13 bytes and leave no NUL, so the length is bounded. The name is read
// again on each call, so a new name counts from the next log line.
std::string log_name() {
  return std::string(RECBRIDGE_nome_do_log, strnlen(RECBRIDGE_nome_do_log, 13));
}

// ---- The host's value --------------------------------------------------------

struct Bcd {
  // Number of digits in use, at most 64 after bcd_of, which keeps indexes inside the array below.
  int precision = 0;
  int places = 0;  // low 6 bits
  bool negative = false;
  // One digit per element, the most significant first.
  int digits[64] = {};
};

// The type decides which one of the other members is filled. The text and BCD pointers still point
// into the host's memory, so a Value must not outlive the call it was made for.
struct Value {
  int type = -1;
  const char* text = nullptr;  // types 0, 4, 90
  // Most readings take these 32 bits as unsigned: -1 becomes 4294967295.
  int32_t i32 = 0;
  double dbl = 0;
  // Scaled by 10^4: 12.34 is held as 123400.
  int64_t cur = 0;
  const unsigned char* bcd = nullptr;  // type 5 (null: no object)
};

// Type 90, the text passed directly, exists in the newer build only.
bool type_known(int32_t t) {
  if (kLegacy) return t >= 0 && t <= 5;
  return (t >= 0 && t <= 5) || t == 90;
}

// Nullopt means an unknown type or a missing holder. Type 90 has no holder, so a null pointer
// there is a valid Value with a null text, and each reading decides what that means.
std::optional<Value> value_of(const void* holder, int32_t type) {
  if (!type_known(type)) return std::nullopt;
  Value v;
  v.type = type;
  if (type == 90) {
    v.text = static_cast<const char*>(holder);
    return v;
  }
  if (!holder) return std::nullopt;
  const auto* payload = static_cast<const unsigned char*>(holder) + 8;
  switch (type) {
    case 0:
    case 4:
      // The payload is copied byte by byte because the host's address need not be aligned for the
      // type.
      std::memcpy(&v.text, payload, sizeof v.text);
      break;
    case 1:
      std::memcpy(&v.i32, payload, 4);
      break;
    case 2:
      std::memcpy(&v.dbl, payload, 8);
      break;
    case 3:
      std::memcpy(&v.cur, payload, 8);
      break;
    // Just type 5 is left here, since type_known has turned away the codes outside the list.
    default:
      std::memcpy(&v.bcd, payload, sizeof v.bcd);
      break;
  }
  return v;
}

// Unpacks the digits from behind the object's class pointer. Precision 5, places 2 and the bytes
// 0x12 0x34 0x50 give the digits 1 2 3 4 5, that is 123.45.
Bcd bcd_of(const unsigned char* obj) {
  Bcd b;
  const unsigned char* p = obj + sizeof(void*);
  // A larger precision byte is cut to 64, the size of the digit array.
  b.precision = p[0] > 64 ? 64 : p[0];
  b.places = p[1] & 0x3F;
  b.negative = (p[1] & 0x80) != 0;
  for (int i = 0; i < b.precision; ++i) {
    const unsigned char byte = p[2 + i / 2];
    b.digits[i] = i % 2 == 0 ? byte >> 4 : byte & 15;
  }
  return b;
}

// The integer digits of a BCD value: precision minus the whole places byte
// (so a negative value has none), at most 32 and `most`.
std::string bcd_integer_digits(const unsigned char* obj, int most) {
  if (!obj) return {};
  const unsigned char* p = obj + sizeof(void*);
  // Precision 5 with places 2 leaves 3 digits. With the sign bit set the second byte is 0x82, or
  // 130, the count is -125, and the text stays empty.
  int count = static_cast<int>(p[0]) - static_cast<int>(p[1]);
  if (count > 32) count = 32;
  if (count > most) count = most;
  const Bcd b = bcd_of(obj);
  std::string s;
  // The remainder turns a nibble from 10 to 15 into a digit, so the text holds nothing but '0' to
  // '9'.
  for (int i = 0; i < count && i < b.precision; ++i) s += static_cast<char>('0' + b.digits[i] % 10);
  return s;
}

// A double in fixed notation with `decimals` places, the C locale's form.
std::optional<std::string> fixed(double d, int decimals) {
  // The longest finite double has 309 whole digits; with a sign, a point and 61 places that is 372
  // characters, which fits the buffer. Infinity and NaN have no digits and are refused.
  if (!std::isfinite(d) || decimals < 0 || decimals > 61) return std::nullopt;
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return std::nullopt;
  return std::string(buf, r.ptr);
}

// The value as a text for the text, date and time readings.
std::optional<std::string> text_form(const Value& v, int bcd_most, bool currency_decimals) {
  // The currency flag chooses between the full amount and its whole part, which the date and time
  // readings need: raw 202312250000 gives "20231225".
  switch (v.type) {
    case 0:
    case 4:
    case 90:
      return std::string(v.text ? v.text : "");
    case 1:
      // Negative integers come out as their unsigned 32-bit value.
      return std::to_string(static_cast<uint32_t>(v.i32));
    case 2:
      return fixed(v.dbl, 6);
    case 3: {
      if (!currency_decimals) return std::to_string(v.cur / 10000);
      // Negating in unsigned arithmetic also works for the smallest int64, whose positive form
      // does not fit the signed type.
      const uint64_t mag =
          v.cur < 0 ? 0 - static_cast<uint64_t>(v.cur) : static_cast<uint64_t>(v.cur);
      char t[40];
      // The sign is written apart from the digits because a whole part of 0 would lose it: raw
      // -5000 becomes "-0.5000".
      std::snprintf(t, sizeof t, "%s%llu.%04llu", v.cur < 0 ? "-" : "",
                    static_cast<unsigned long long>(mag / 10000),
                    static_cast<unsigned long long>(mag % 10000));
      return std::string(t);
    }
    case 5:
      return bcd_integer_digits(v.bcd, bcd_most);
    default:
      return std::nullopt;
  }
}

// ---- Numbers -----------------------------------------------------------------

// Zero stays zero for any count, and anything else overflows within 20
// steps: the loop never runs more than that.
bool times_pow10(uint64_t* v, int d) {
  // The count may come straight from an instruction's argument and be huge, so zero leaves before
  // the loop.
  if (*v == 0) return true;
  for (int i = 0; i < d; ++i) {
    // Tested before multiplying, so the value cannot wrap around.
    if (*v > UINT64_MAX / 10) return false;
    *v *= 10;
  }
  return true;
}

// The number reading into an 18-byte quantity; nullopt: the value fails
// (the caller clears the field for the types not taken); `zero`: stores 0.
enum class Num { kOk, kFail, kNotTaken };

// Scales the value by 10^d and writes it as an 18-byte integer: 12 with d = 2 becomes 1200. The
// result is cleared first, so a branch that returns kOk early stores 0.
Num number(const Value& v, int d, unsigned char* q) {
  std::memset(q, 0, 18);
  // A negative count, such as an argument of 2^31 or more after its cast, means no decimals.
  if (d < 0) d = 0;
  switch (v.type) {
    case 0:
    case 90: {
      if (!v.text) return Num::kOk;
      const char* p = v.text;
      while (*p == ' ') ++p;
      size_t whole = 0;
      while (p[whole] >= '0' && p[whole] <= '9') ++whole;
      // Counts the digits before the point and limits them together with the places before the
      // text conversion runs. A text that does not start with a digit after its spaces has a count
      // of 0.
      if (whole + static_cast<size_t>(d) > 42 + 19) return Num::kFail;
      BINQ18_atob_fixo(q, v.text, d);
      return Num::kOk;
    }
    case 1: {
      uint64_t x = static_cast<uint32_t>(v.i32);
      if (!times_pow10(&x, d)) return Num::kFail;
      df::quantity_of(x, q);
      return Num::kOk;
    }
    case 2: {
      // NaN and negative doubles succeed with 0, while plus infinity goes on and fails in fixed().
      if (std::isnan(v.dbl) || v.dbl < 0) return Num::kOk;  // stores 0
      // Doubles are rounded to d places where Currency is cut: with d = 2, the double 2.679 gives
      // 268 and the Currency 2.6790 gives 267.
      const auto t = fixed(v.dbl, d);
      if (!t) return Num::kFail;
      // With d = 0 the text has no point, so its whole length counts.
      const size_t whole = t->find('.') == std::string::npos ? t->size() : t->find('.');
      // A number of 42 digits is below 2^144 and so fits the 18 bytes.
      if (whole + static_cast<size_t>(d) > 42) return Num::kFail;
      BINQ18_atob_fixo(q, t->c_str(), d);
      return Num::kOk;
    }
    case 3: {
      if (v.cur < 0) return Num::kFail;
      uint64_t x = static_cast<uint64_t>(v.cur);
      // The raw value already has 4 places. For d = 6 it is multiplied by 100; for d = 2 it is
      // divided by 100, and 123456 (12.3456) becomes 1234.
      if (d >= 4) {
        if (!times_pow10(&x, d - 4)) return Num::kFail;
      } else {
        for (int i = d; i < 4; ++i) x /= 10;
      }
      df::quantity_of(x, q);
      return Num::kOk;
    }
    case 5: {
      if (!v.bcd) return Num::kOk;
      uint64_t x = 0;
      // Only the whole digits count: 123.45 with d = 2 gives 12300.
      for (char c : bcd_integer_digits(v.bcd, 32)) {
        // The limit leaves room for any next digit, so the step below cannot wrap.
        if (x > (UINT64_MAX - 9) / 10) return Num::kFail;
        x = x * 10 + static_cast<uint64_t>(c - '0');
      }
      if (!times_pow10(&x, d)) return Num::kFail;
      df::quantity_of(x, q);
      return Num::kOk;
    }
    default:
      // Type 4 ends here: it carries a text like type 0, but the number reading does not take it.
      return Num::kNotTaken;
  }
}

// The number is built in local buffers and copied once it fits, so a value that fails leaves the
// field as it was. A type that is not taken clears the field instead.
bool read_binary(unsigned char* f, int size, int d, const Value& v) {
  unsigned char q[18];
  const Num r = number(v, d, q);
  if (r == Num::kNotTaken) {
    if (size > 0 && size <= 18) std::memset(f, 0, static_cast<size_t>(size));
    return false;
  }
  if (r == Num::kFail) return false;
  unsigned char out[18];
  if (!df::fit_quantity(q, size, out)) return false;
  std::memcpy(f, out, static_cast<size_t>(size));
  return true;
}

// Reads through a 4-byte field without decimals, so the conversion and failure rules of
// read_binary hold here as well.
bool read_u32(const Value& v, uint32_t* out) {
  unsigned char b[4];
  if (!read_binary(b, 4, 0, v)) return false;
  *out = static_cast<uint32_t>(df::load_u64(b, 4));
  return true;
}

// ---- Texts -------------------------------------------------------------------

bool read_string(char* f, int size, bool no_nul, const Value& v) {
  // Without no_nul the field must have size + 1 bytes. "abc" with size 5 is stored as abc and two
  // zero bytes, then the NUL in the sixth.
  if (size < 0) return false;
  // A null text of type 0 or 4 clears the first byte alone; a null text of type 90 goes on as an
  // empty text and clears the whole field.
  if ((v.type == 0 || v.type == 4) && !v.text) {
    // The first byte is the field's own, or the NUL's at byte `size`; a
    // field of width 0 without a NUL has none.
    if (size > 0 || !no_nul) f[0] = '\0';
    return true;
  }
  const auto t = text_form(v, size < 32 ? size : 32, true);
  if (!t) return false;
  // A longer text is cut to the field without failing.
  const size_t n = std::min(t->size(), static_cast<size_t>(size));
  std::memcpy(f, t->data(), n);
  std::memset(f + n, 0, static_cast<size_t>(size) - n);
  if (!no_nul) f[size] = '\0';
  return true;
}

bool read_packed(unsigned char* f, int count, const Value& v) {
  // Codes are packed at 6 bits a character, so count is a number of characters: 5 of them fill 4
  // bytes. Asking for 40 BCD digits still yields 32 at most, the limit in bcd_integer_digits.
  const auto t = text_form(v, 40, true);
  if (!t) return false;
  Valfapack(f, t->c_str(), count);
  return true;
}

// ---- Money -------------------------------------------------------------------

constexpr int64_t kMoneyLimit = int64_t{1} << 47;

// Money is a signed number in 6 bytes, hence the limit of 2^47; the low 48 bits also carry a
// negative value.
void store_money(unsigned char* m, int64_t raw) { df::store_u64(m, 6, static_cast<uint64_t>(raw)); }

// Stores an amount in hundredths, or in ten-thousandths when four is set. The field is cleared
// first, so each failure leaves it at zero.
bool read_money(unsigned char* m, const Value& v, bool four) {
  std::memset(m, 0, 6);
  const int places = four ? 4 : 2;
  switch (v.type) {
    case 0:
    case 90:
      if (!v.text) return true;
      if (four) {
        MONEYVAL4_atov(reinterpret_cast<MONEYVAL4*>(m), v.text);
      } else {
        MONEYVAL_atov(reinterpret_cast<MONEYVAL*>(m), v.text);
      }
      return true;
    case 2: {
      // 1.4e14 lies just under 2^47, about 1.407e14. The test comes first so that an amount too
      // large does not reach the text conversion.
      if (!std::isfinite(v.dbl) || std::fabs(v.dbl) * std::pow(10.0, places) >= 1.4e14)
        return false;
      const auto t = fixed(v.dbl, places);
      if (!t) return false;
      if (four) {
        MONEYVAL4_atov(reinterpret_cast<MONEYVAL4*>(m), t->c_str());
      } else {
        MONEYVAL_atov(reinterpret_cast<MONEYVAL*>(m), t->c_str());
      }
      return true;
    }
    case 1:
      // The integer is taken as the raw amount, without scaling: 1250 is 12.50 with two places and
      // 0.1250 with four. An unsigned 32-bit value is far below the limit, so it needs no test.
      store_money(m, static_cast<int64_t>(static_cast<uint32_t>(v.i32)));
      return true;
    case 3: {
      if (v.cur < 0) return false;
      // Currency has four places already. For two, the last two are cut: 123456 becomes 1234.
      const int64_t raw = four ? v.cur : v.cur / 100;
      if (raw >= kMoneyLimit) return false;
      store_money(m, raw);
      return true;
    }
    case 5: {
      // A missing BCD object fails here, whereas the number reading takes it as 0.
      if (!v.bcd) return false;
      const Bcd b = bcd_of(v.bcd);
      // Thirty-two digits stay below 10^32, which needs more than 64 bits but fits 128.
      u128 n = 0;
      const int count = b.precision > 32 ? 32 : b.precision;
      for (int i = 0; i < count; ++i) n = n * 10 + static_cast<unsigned>(b.digits[i] % 10);
      // From the BCD's own places to the money's, extra places cut.
      for (int p = b.places; p > places; --p) n /= 10;
      // Adds the missing places: 12 without places becomes 1200 in hundredths. Testing after each
      // step ends the loop long before 128 bits could wrap.
      for (int p = b.places; p < places; ++p) {
        n *= 10;
        if (n >= static_cast<u128>(kMoneyLimit)) return false;
      }
      // Still needed when the loop above did not run.
      if (n >= static_cast<u128>(kMoneyLimit)) return false;
      const int64_t raw = static_cast<int64_t>(n);
      // The sign is applied last, to a checked magnitude; negative BCD values are accepted
      // although negative Currency is not.
      store_money(m, b.negative ? -raw : raw);
      return true;
    }
    default:
      return false;
  }
}

// ---- Bits, Base64, codes -----------------------------------------------------

bool read_bits(unsigned char* f, int size, int count, int clear, const Value& v) {
  // Cleared before the type is checked, so a refused type leaves zeros. A null text is a valid
  // sequence with no bit set.
  if (size > 0) std::memset(f, 0, static_cast<size_t>(size));
  if (v.type != 0 && v.type != 90) return false;
  if (!v.text) return true;
  const int n = df::clamp_bits(count, size);
  // A clear character of 0 means '-'.
  const char c = clear ? static_cast<char>(clear) : '-';
  // Each character sets its bit unless it is the clear one: "A-B" sets bits 0 and 2. Bits past the
  // end of the text stay clear.
  for (int i = 0; i < n && v.text[i]; ++i) {
    if (v.text[i] != c) df::seq_set(f, i);
  }
  return true;
}

bool read_base64(unsigned char* f, int size, const Value& v) {
  if (size > 0) std::memset(f, 0, static_cast<size_t>(size));
  if ((v.type != 0 && v.type != 90) || !v.text || size <= 0) return false;
  int32_t count = 0;
  // The decoder answers 0 for success. Data shorter than the field leaves zeros behind it.
  if (B64CODEC_decodifica(f, size, &count, v.text) == 0) return true;
  // Wipes whatever was decoded before the error.
  std::memset(f, 0, static_cast<size_t>(size));
  return false;
}

bool read_code(unsigned char* f, int size, int length, const Value& v) {
  if (size > 0) std::memset(f, 0, static_cast<size_t>(size));
  // The 64-bit product cannot overflow for any length. Seven characters need 42 bits, so 6 bytes.
  if (length < 0 || (6 * int64_t{length} + 7) / 8 > size) return false;
  std::string t;
  if (v.type == 0 || v.type == 90) {
    t = v.text ? v.text : "";
  } else if (v.type == 1) {
    // Bounds the zeros that padding may add to an integer.
    if (length > 40) return false;
    t = std::to_string(static_cast<uint32_t>(v.i32));
    // An integer is fitted to the length from the right: 42 with length 5 becomes "00042", and
    // 12345 with length 3 keeps "345".
    if (t.size() < static_cast<size_t>(length))
      t.insert(0, static_cast<size_t>(length) - t.size(), '0');
    if (t.size() > static_cast<size_t>(length))
      t = t.substr(t.size() - static_cast<size_t>(length));
  } else {
    return false;
  }
  CODALFA_opc_salva(f, t.c_str(), length, 6);
  return true;
}

// ---- Dates and times ---------------------------------------------------------

int group(const std::string& t, size_t pos, size_t len) {
  // A group that starts past the end reads as 0; without this test, substr would throw for such a
  // position.
  if (pos >= t.size()) return 0;
  return vorn::plat::strtol32(t.substr(pos, len).c_str());
}

// A direct text must have at least 8 characters. The other types may be shorter, and the groups
// they lack read as 0.
bool date_text(const Value& v, std::string* t) {
  if (v.type == 90) {
    if (!v.text || std::strlen(v.text) < 8) return false;
    *t = std::string(v.text, 8);
    return true;
  }
  const auto s = text_form(v, 8, false);
  if (!s) return false;
  *t = s->substr(0, 8);
  return true;
}

// The text is year, month, day without separators: "20231225" gives 25, 12 and 2023. The double
// 20231225.0 works too, since its decimals fall after the eighth character. Null outputs are
// skipped.
bool read_date(int* d, int* m, int* y, const Value& v) {
  std::string t;
  if (!date_text(v, &t)) return false;
  if (d) *d = group(t, 6, 2);
  if (m) *m = group(t, 4, 2);
  if (y) *y = group(t, 0, 4);
  return true;
}

// The text is hour, minute, second: "1430" gives 14, 30 and 0.
bool read_time(int* h, int* mi, int* s, const Value& v) {
  const auto t0 = text_form(v, 6, false);
  if (!t0) return false;
  // Missing characters are empty groups and read 0.
  const std::string t = t0->substr(0, 6);
  if (h) *h = group(t, 0, 2);
  if (mi) *mi = group(t, 2, 2);
  if (s) *s = group(t, 4, 2);
  return true;
}

bool store_digits(unsigned char* f, int size, const std::string& digits) {
  Value v;
  // Type 0 is needed because the number reading refuses type 4. The digits outlive the local
  // Value, so the pointer stays good.
  v.type = 0;
  v.text = digits.c_str();
  return read_binary(f, size, 0, v);
}

std::string fmt(const char* f, int a, int b, int c = 0) {
  char t[48];
  // A format with two conversions leaves c unused, which C permits.
  std::snprintf(t, sizeof t, f, a, b, c);
  return t;
}

// ---- One field ---------------------------------------------------------------

int64_t field_width(const HOSTINSTR& in) {
  // The size byte counts characters for ops 1 to 3, so op 1 adds the NUL and op 3 packs 6 bits
  // each: 10 characters take 8 bytes. Money and the op 27 date have a fixed width whatever the
  // size byte says.
  switch (in.op) {
    case 1:
      return in.size + 1;
    case 3:
      return (6 * in.size + 7) / 8;
    case 6:
    case 13:
      return 6;
    case 27:
      return 3;
    default:
      return in.size;
  }
}

// An op accepted here also needs a case in convert and, if its width is not the size byte, one in
// field_width.
bool op_known(int op) {
  if (kLegacy) return (op >= 0 && op <= 7) || (op >= 20 && op <= 26);
  return (op >= 0 && op <= 14) || (op >= 20 && op <= 27) || op == 40;
}

// Runs one instruction. The op, the place of the field and the type are checked before the first
// write, so a refusal at those steps leaves the record untouched.
bool convert(const HOSTINSTR& in, const void* holder, int32_t type, unsigned char* record,
             int32_t size) {
  if (!record || !op_known(in.op)) return false;
  const int op = in.op;
  // In the older build ops 4 and 5 store six-byte money, so the bounds check must use 6 and not
  // the size byte.
  const int64_t width = (kLegacy && (op == 4 || op == 5)) ? 6 : field_width(in);
  if (!df::field_fits(in.offset, width, size)) return false;
  const auto v = value_of(holder, type);
  if (!v) return false;
  unsigned char* f = record + in.offset;
  const int fs = in.size;
  const uint32_t arg = in.argument;
  if (kLegacy && (op == 4 || op == 5)) return read_money(f, *v, false);
  switch (op) {
    case 0:
      // Here the argument is the number of decimals.
      return read_binary(f, fs, static_cast<int32_t>(arg), *v);
    case 1:
    case 2:
      return read_string(reinterpret_cast<char*>(f), fs, op == 2, *v);
    case 3:
      return read_packed(f, fs, *v);
    case 4:
    case 5: {
      uint32_t x;
      if (!read_u32(*v, &x)) return false;
      // Mask bits outside the field are dropped. With field 0xF0, mask 0x0F and value 5, op 4 sets
      // every masked bit (0xFF), while op 5 stores the value in them (0xF5). The other bits keep
      // what the record held.
      const uint64_t m = arg & df::field_mask(fs);
      uint64_t cur = df::load_le(f, fs);
      if (op == 4) {
        cur = x ? (cur | m) : (cur & ~m);
      } else {
        cur = (cur & ~m) | (x & m);
      }
      df::store_le(f, fs, static_cast<uint32_t>(cur));
      return true;
    }
    case 6:
    case 13:
      return read_money(f, *v, op == 13);
    case 7:
      // The argument holds the bit count in its low 16 bits and the clear character in the next 8:
      // 0x002A0010 means 16 bits with '*' as clear.
      return read_bits(f, fs, static_cast<int>(arg & 0xFFFF), static_cast<int>((arg >> 16) & 0xFF),
                       *v);
    case 8:
    case 9:
    case 10:
    case 11:
    case 12: {
      // Width is in the low byte and shift in the next: 0x0403 is 3 bits at shift 4. A width of 0
      // is refused.
      const int w = static_cast<int>(arg & 0xFF), sh = static_cast<int>((arg >> 8) & 0xFF);
      if (w == 0) return false;
      uint32_t x;
      if (op == 8) {
        if (!read_u32(*v, &x)) return false;
      } else {
        // Ops 9 to 12 use the first character alone; an empty or null text gives 0.
        char c[2] = {};
        if (!read_string(c, 1, true, *v)) return false;
        // Indexed by op - 9, so the order of the entries must follow ops 9 to 12.
        static int(VR_STDCALL* const kTo[])(int32_t) = {
            LETRABIN_para_binario, LETR0BIN_para_binario, LETRNBIN_para_binario,
            LETR0NBIN_para_binario};
        x = static_cast<uint32_t>(kTo[op - 9](static_cast<unsigned char>(c[0])));
      }
      df::put_bits(f, fs, w, sh, x);
      return true;
    }
    case 14:
      return read_base64(f, fs, *v);
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 27: {
      int d = 0, m = 0, y = 0;
      if (!read_date(&d, &m, &y, *v)) return false;
      switch (op) {
        case 20:
          // The date is stored as a plain number made of its digits: 25 December gives "2512" and
          // so 2512. A leading zero is lost in it, as 5 March is 503.
          return store_digits(f, fs, fmt("%02d%02d", d, m % 100));
        case 21:
          return store_digits(f, fs, fmt("%02d%02d%02d", d, m, y % 100));
        case 22:
          return store_digits(f, fs, fmt("%02d%02d%04d", d, m, y % 10000));
        case 23:
          return store_digits(f, fs, fmt("%02d%02d", m, y % 100));
        case 24:
          return store_digits(f, fs, fmt("%02d%04d", m, y % 10000));
        default:
          // Written in place as 3 bytes, which field_width has already checked against the record.
          DATAC_fmt_monta(reinterpret_cast<DATAC*>(f), 1, d, m, y);
          return true;
      }
    }
    case 25:
    case 26: {
      int h = 0, mi = 0, s = 0;
      if (!read_time(&h, &mi, &s, *v)) return false;
      // Stored as a number like the dates: 14:30 becomes 1430 for op 25.
      return store_digits(f, fs, op == 25 ? fmt("%02d%02d", h, mi) : fmt("%02d%02d%02d", h, mi, s));
    }
    case 40:
      return read_code(f, fs, static_cast<int>(arg), *v);
    default:
      // No op that passes op_known lands here; one added there without a case above would fail.
      return false;
  }
}

// The trace of the older build: the value as a text.
std::string value_text(const void* holder, int32_t type) {
  const auto v = value_of(holder, type);
  if (!v) return "(?)";
  if (v->type == 5) {
    if (!v->bcd) return "(null)";
    const Bcd b = bcd_of(v->bcd);
    std::string s = b.negative ? "-" : "";
    for (int i = 0; i < b.precision && i < 32; ++i) {
      // The point goes before the last places digits: precision 5 and places 2 print 123.45. With
      // no places the index never gets there and no point is written.
      if (i == b.precision - b.places) s += '.';
      s += static_cast<char>('0' + b.digits[i] % 10);
    }
    return s;
  }
  if ((v->type == 0 || v->type == 4) && !v->text) return "(null)";
  // Printed with its sign, unlike in text_form, so the trace shows the -1 that the host passed.
  if (v->type == 1) return std::to_string(v->i32);
  // The raw scaled number: 12.34 is traced as 123400.
  if (v->type == 3) return std::to_string(v->cur);
  const auto t = text_form(*v, 32, true);
  return t ? *t : "(?)";
}

// Does nothing in the newer build, but its arguments are still evaluated there. Callers therefore
// build the value text under kLegacy.
void trace(const char* fmt, ...) {
  if (!kLegacy) return;
  va_list ap;
  va_start(ap, fmt);
  const std::string name = log_name();
  df::log_vprintf(name.c_str(), fmt, ap);
  va_end(ap);
}

std::optional<Value> reader_value(const void* holder, int32_t type) {
  return value_of(holder, type);
}

}  // namespace

extern "C" {

RECBRIDGE_API int VR_STDCALL CNVDELPH_trata_tabela(const HOSTTAB* ptab, int32_t tamtab,
                                                   uint32_t opcoes, int32_t chave,
                                                   const void* pvariant, int32_t tipo,
                                                   void* registro, int32_t tamanho) {
  return guarded(0, [&] {
    int r = 0;
    // Stays -1 in the trace when the table is null or has no such id.
    int op = -1;
    const int32_t i = ptab ? df::find_entry(tamtab, opcoes & 1,
                                            [&](int32_t k) {
                                              const int32_t id = ptab[k].id;
                                              // Comparing instead of subtracting keeps ids far
                                              // apart from overflowing.
                                              return chave < id ? -1 : chave > id ? 1 : 0;
                                            })
                           : -1;
    if (i >= 0) {
      op = ptab[i].instr.op;
      r = convert(ptab[i].instr, pvariant, tipo, static_cast<unsigned char*>(registro), tamanho)
              ? 1
              : 0;
    }
    trace("tabela id=%d op=%d tipo=%d valor=%s -> %d\n", chave, op, tipo,
          kLegacy ? value_text(pvariant, tipo).c_str() : "", r);
    return r;
  });
}

RECBRIDGE_API int VR_STDCALL CNVDELPH_converte_um(const HOSTINSTR* instr, const void* valor,
                                                  int32_t tipo, void* registro, int32_t tamanho) {
  return guarded(0, [&] {
    const int r =
        instr && convert(*instr, valor, tipo, static_cast<unsigned char*>(registro), tamanho) ? 1
                                                                                              : 0;
    trace("converte op=%d tipo=%d valor=%s -> %d\n", instr ? instr->op : -1, tipo,
          kLegacy ? value_text(valor, tipo).c_str() : "", r);
    return r;
  });
}

RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_binario(unsigned char* campo, int32_t tamanho,
                                                     int32_t decimais, const void* valor,
                                                     int32_t tipo) {
  return guarded(0, [&] {
    const auto v = reader_value(valor, tipo);
    // A null field, an unknown type or a missing holder answers 0 before anything is written.
    return campo && v && read_binary(campo, tamanho, decimais, *v) ? 1 : 0;
  });
}

RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_string(char* campo, int32_t tamanho, int32_t sem_nul,
                                                    const void* valor, int32_t tipo) {
  return guarded(0, [&] {
    const auto v = reader_value(valor, tipo);
    // The caller must provide tamanho + 1 bytes unless sem_nul is set.
    return campo && v && read_string(campo, tamanho, sem_nul != 0, *v) ? 1 : 0;
  });
}

RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_compacto(unsigned char* campo, int32_t quantidade,
                                                      const void* valor, int32_t tipo) {
  return guarded(0, [&] {
    const auto v = reader_value(valor, tipo);
    // quantidade counts characters; the field needs (6 * quantidade + 7) / 8 bytes.
    return campo && v && read_packed(campo, quantidade, *v) ? 1 : 0;
  });
}

RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_valor(MONEYVAL* valor_monetario, const void* valor,
                                                   int32_t tipo) {
  return guarded(0, [&] {
    const auto v = reader_value(valor, tipo);
    if (!valor_monetario) return 0;
    // read_money clears the amount itself, but it needs a Value; without one the clearing is done
    // here, so both kinds of failure leave zero.
    if (!v) {
      std::memset(valor_monetario, 0, 6);
      return 0;
    }
    return read_money(valor_monetario->b, *v, false) ? 1 : 0;
  });
}

#ifndef RECBRIDGE_LEGACY
RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_val4casas(MONEYVAL4* valor_monetario,
                                                       const void* valor, int32_t tipo) {
  return guarded(0, [&] {
    const auto v = reader_value(valor, tipo);
    if (!valor_monetario) return 0;
    if (!v) {
      std::memset(valor_monetario, 0, 6);
      return 0;
    }
    // Same reading with four places: the text "1.5" is kept as 15000.
    return read_money(valor_monetario->b, *v, true) ? 1 : 0;
  });
}

RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_codalfa(unsigned char* campo, int32_t tamanho,
                                                     int32_t comprimento, const void* valor,
                                                     int32_t tipo) {
  return guarded(0, [&] {
    const auto v = reader_value(valor, tipo);
    if (!campo) return 0;
    if (!v) {
      // The size is tested because a negative one would turn into a huge count in memset.
      if (tamanho > 0) std::memset(campo, 0, static_cast<size_t>(tamanho));
      return 0;
    }
    return read_code(campo, tamanho, comprimento, *v) ? 1 : 0;
  });
}

RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_base64(unsigned char* campo, int32_t tamanho,
                                                    const void* valor, int32_t tipo) {
  return guarded(0, [&] {
    const auto v = reader_value(valor, tipo);
    if (!campo) return 0;
    if (!v) {
      if (tamanho > 0) std::memset(campo, 0, static_cast<size_t>(tamanho));
      return 0;
    }
    return read_base64(campo, tamanho, *v) ? 1 : 0;
  });
}
#endif

RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_sequencia_de_bits(unsigned char* campo,
                                                               int32_t tamanho, int32_t quantidade,
                                                               int32_t caracter_zero,
                                                               const void* valor, int32_t tipo) {
  return guarded(0, [&] {
    const auto v = reader_value(valor, tipo);
    if (!campo) return 0;
    if (!v) {
      if (tamanho > 0) std::memset(campo, 0, static_cast<size_t>(tamanho));
      return 0;
    }
    // Only the low byte of caracter_zero counts, and 0 selects '-'.
    return read_bits(campo, tamanho, quantidade, caracter_zero & 0xFF, *v) ? 1 : 0;
  });
}

RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_data(int* dia, int* mes, int* ano, const void* valor,
                                                  int32_t tipo) {
  return guarded(0, [&] {
    const auto v = reader_value(valor, tipo);
    // Each output pointer may be null when the caller does not want that part.
    return v && read_date(dia, mes, ano, *v) ? 1 : 0;
  });
}

RECBRIDGE_API int VR_STDCALL RECBRIDGE_pegou_horario(int* hora, int* minuto, int* segundo,
                                                     const void* valor, int32_t tipo) {
  return guarded(0, [&] {
    const auto v = reader_value(valor, tipo);
    return v && read_time(hora, minuto, segundo, *v) ? 1 : 0;
  });
}

RECBRIDGE_API int VR_STDCALL RECBRIDGE_transferiu_binario(unsigned char* campo, int32_t tamanho,
                                                          const unsigned char* origem,
                                                          int32_t tamanho_origem) {
  return guarded(0, [&] {
    if (!campo || !origem || tamanho < 0 || tamanho_origem < 0) return 0;
    if (tamanho >= tamanho_origem) {
      // The field is cleared before the copy, so the source must not overlap it. Two bytes 34 12
      // in a 4-byte field become 34 12 00 00, the same number with the low byte first.
      std::memset(campo, 0, static_cast<size_t>(tamanho));
      std::memcpy(campo, origem, static_cast<size_t>(tamanho_origem));
      return 1;
    }
    // A longer source is accepted if the bytes that would be cut are all zero. They are checked
    // before the copy, so a refusal leaves the field as it was.
    for (int32_t i = tamanho; i < tamanho_origem; ++i) {
      if (origem[i]) return 0;
    }
    std::memcpy(campo, origem, static_cast<size_t>(tamanho));
    return 1;
  });
}

RECBRIDGE_API int VR_CDECL _RECBRIDGE_printlog(const char* formato, ...) {
  va_list ap;
  va_start(ap, formato);
  guarded_void([&] { df::log_vprintf(log_name().c_str(), formato, ap); });
  // Kept outside the guarded call so that it pairs with va_start in this same function.
  va_end(ap);
  return 0;
}

RECBRIDGE_API void VR_STDCALL RECBRIDGE_dump(const void* dados, int32_t tamanho) {
  guarded_void([&] { df::log_dump(log_name().c_str(), dados, tamanho); });
}

// Returns the array itself and not a copy, so the host renames the log by writing at most 12
// characters and a NUL there.
RECBRIDGE_API char* VR_STDCALL RECBRIDGE_aponta_nome_do_log(void) { return RECBRIDGE_nome_do_log; }

}  // extern "C"
