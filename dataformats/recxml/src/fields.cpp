/*
 * Converts single record fields to and from text. read_field and write_field both check through
 * place_ok that the field lies inside the record, then switch on the op. The helpers before them
 * do the little-endian loads and stores, pass numbers through an 18-byte quantity, and pick
 * conversion functions from tables indexed by op. Dates kept as numbers are first formatted as
 * digits and then stored like any other number. write_field gives back a text buffer and a type
 * code, or false when the field yields no text. Op 31 stores a pointer to a separate heap block
 * instead of the text.
 */
#include "fields.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "vorn/dfcommon/fields.hpp"
#include "vorn/dfcommon/quantity.hpp"
#include "vorn/fieldtypes.h"
#include "vorn/moneyval2.h"
#include "vorn/moneyval4.h"
#include "vorn/plat/boundary.hpp"

namespace vorn::recxml {

namespace df = vorn::dfcommon;

namespace {

// Digit counts beyond these make texts no real field has; such entries are
// not converted rather than sized by an unchecked 32-bit argument.
constexpr int64_t kMostDecimals = 4096;
// Bounds the digit count that op 10 takes from its argument, just as the limit above bounds the
// decimals of op 0 when writing.
constexpr int64_t kMostDigits = 4096;

// Little endian whatever the host: bytes 34 12 give 0x1234. Bytes past the eighth are ignored, so
// a shift never reaches 64.
uint64_t load_n(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n && i < 8; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}
// The inverse of load_n. High bytes of v that do not fit in n are dropped silently, so callers
// check the range first where it matters.
void store_n(unsigned char* p, int n, uint64_t v) {
  for (int i = 0; i < n && i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

using df::fit_quantity;
using df::widen_quantity;

// Used on the widened quantity, so one test serves fields of every width.
bool all_zero(const unsigned char* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i]) return false;
  }
  return true;
}

// Op 0's reading: a decimal text with d decimals into n bytes, which are
// cleared first; false (zero field) when the value does not fit.
bool read_number(const char* text, int32_t d, unsigned char* f, int n) {
  // The quantity has 18 bytes, which is also the size of both local buffers, so no wider field can
  // be served.
  if (n < 1 || n > 18) return false;
  std::memset(f, 0, static_cast<size_t>(n));
  unsigned char q[18];
  BINQ18_atob_fixo(q, text, d);
  // The fitted bytes go through a local buffer, so a value that does not fit leaves the field at
  // zero and not half written.
  unsigned char out[18];
  if (!fit_quantity(q, n, out)) return false;
  std::memcpy(f, out, static_cast<size_t>(n));
  return true;
}

// An unsigned integer that must fit 4 bytes.
bool read_u32(const char* text, uint32_t* v) {
  // Reads into a local buffer, because read_number clears its target before converting. Ops 4, 5
  // and 8 rely on this: when the text is refused, their field still has its old bits.
  unsigned char b[4];
  if (!read_number(text, 0, b, 4)) return false;
  *v = static_cast<uint32_t>(load_n(b, 4));
  return true;
}

// Extends the sign of a 48-bit amount to 64 bits. Six bytes of FF have bit 47 set, so the upper 16
// bits are filled with ones and the result is -1.
int64_t load_money(const unsigned char* p) {
  uint64_t v = load_n(p, 6);
  if (v & (uint64_t{1} << 47)) v |= ~((uint64_t{1} << 48) - 1);
  return static_cast<int64_t>(v);
}

// The C integer reading of `len` characters at `pos` (0 when not a number).
int group(const char* text, int pos, int len) {
  // The zero fill supplies the terminator, so len must stay below 8; the callers pass 2 or 4. The
  // copy does not stop at the end of the text, so they must first make sure that pos + len
  // characters exist.
  char g[8] = {};
  std::memcpy(g, text + pos, static_cast<size_t>(len));
  return vorn::plat::strtol32(g);
}

// Formatted digits stored as op 0 stores them.
bool store_digits(unsigned char* f, int n, const char* fmt, int a, int b, int c = 0) {
  // Day 15 and month 3 with "%02d%02d" become "1503" and are stored as the number 1503. Formats
  // with two conversions simply ignore c. Three ints take at most 33 characters, so t is large
  // enough.
  char t[48];
  std::snprintf(t, sizeof t, fmt, a, b, c);
  return read_number(t, 0, f, n);
}

// The guard that group needs before it copies from fixed positions. It checks the length only, not
// that the characters are digits or separators.
bool text_at_least(const char* text, size_t n) { return std::strlen(text) >= n; }

// A pair of conversions between a letter and the small number kept in the field's bits.
struct LetterOps {
  int(VR_STDCALL* to_bin)(int32_t);
  int(VR_STDCALL* to_letter)(int32_t);
};
// Indexed by op - 11, so the rows must stay in the order of ops 11 to 14.
const LetterOps kLetters[] = {{LETRABIN_para_binario, LETRABIN_para_letra},
                              {LETR0BIN_para_binario, LETR0BIN_para_letra},
                              {LETRNBIN_para_binario, LETRNBIN_para_letra},
                              {LETR0NBIN_para_binario, LETR0NBIN_para_letra}};

// Digit strings packed into a fixed number of bytes. The width comes from this table and not from
// the instruction's size, and digits sizes the buffer for writing.
struct DigitStringOps {
  int width;  // bytes of the field
  int digits;
  int(VR_STDCALL* atob)(unsigned char*, const char*);
  char*(VR_STDCALL* btoa)(char*, const unsigned char*);
};
// Indexed by op - 32: op 32 is the 17-byte row with 38 digits, op 39 the 10-byte row with 21.
const DigitStringOps kDigitStrings[] = {
    {17, 38, BSTR38_atob, BSTR38_btoa}, {16, 35, BSTR35_atob, BSTR35_btoa},
    {15, 33, BSTR33_atob, BSTR33_btoa}, {14, 31, BSTR31_atob, BSTR31_btoa},
    {13, 28, BSTR28_atob, BSTR28_btoa}, {12, 26, BSTR26_atob, BSTR26_btoa},
    {11, 23, BSTR23_atob, BSTR23_btoa}, {10, 21, BSTR21_atob, BSTR21_btoa}};

// The same arrangement for codes, whose conversions take further option arguments.
struct CodeOps {
  int width;  // bytes of the field
  int chars;
  int(VR_STDCALL* atob)(unsigned char*, const char*, int32_t);
  char*(VR_STDCALL* btoa)(char*, const unsigned char*, int32_t, int32_t);
};
// Indexed by op - 42. The rows do not go by width, so a change in their order would change what
// existing tables mean.
const CodeOps kCodes[] = {
    {13, 17, CODALF17_opc_atob, CODALF17_opc_btoa}, {11, 14, CODALF14_opc_atob, CODALF14_opc_btoa},
    {24, 32, CODALF32_opc_atob, CODALF32_opc_btoa}, {9, 12, CODALF12_opc_atob, CODALF12_opc_btoa},
    {4, 5, CODALF05_opc_atob, CODALF05_opc_btoa},   {27, 36, CODALF36_opc_atob, CODALF36_opc_btoa},
    {30, 40, CODALF40_opc_atob, CODALF40_opc_btoa}, {15, 20, CODALF20_opc_atob, CODALF20_opc_btoa}};

// The bytes a field takes in the record, by its op; -1 for ops that are
// not converted.
int64_t field_width(const CNVINSTR& in) {
  // Ops with a fixed layout return their own width and ignore size, because their conversions
  // touch that many bytes whatever the entry says. Op 1 needs one byte more than its size for the
  // terminator. Op 3 packs six bits per character, rounded up to whole bytes: 9 characters are 54
  // bits, so 7 bytes.
  const int op = in.op;
  const int size = in.size;
  switch (op) {
    case 1:
      return size + 1;
    case 3:
      return (6 * size + 7) / 8;
    case 6:
    case 15:
      return 6;
    case 26:
    case 29:
    case 30:
    case 40:
    case 41:
      return 3;
    case 31:
      return static_cast<int64_t>(sizeof(char*));
    default:
      break;
  }
  if (op >= 32 && op <= 39) return kDigitStrings[op - 32].width;
  if (op >= 42 && op <= 49) return kCodes[op - 42].width;
  if ((op >= 0 && op <= 15) || (op >= 20 && op <= 28)) return size;
  return -1;
}

// Every access to the record depends on this check. A new op must get its true width in
// field_width, or the conversion could run past the record's end.
bool place_ok(const CNVINSTR& in, int32_t record_size) {
  const int64_t w = field_width(in);
  return w >= 0 && df::field_fits(in.offset, w, record_size);
}

// An empty text does not count as blank, so that it is governed by CNVXML_TEXTO_VAZIO alone. Only
// the space character counts, not tabs or line ends.
bool blank_only(const char* s) {
  if (!*s) return false;
  for (; *s; ++s) {
    if (*s != ' ') return false;
  }
  return true;
}

// A formatted text into a new buffer.
template <class... A>
bool make_text(FieldText* out, size_t cap, const char* fmt, A... args) {
  // cap includes the terminator, and a longer result is cut by snprintf without being reported, so
  // callers pass a size that holds their longest text.
  XBuf b(cap);
  if (!b) return false;
  std::snprintf(b.get(), cap, fmt, args...);
  out->text = std::move(b);
  return true;
}

// Takes exactly n bytes and adds the terminator itself, so s may be a field that has none, such as
// a full op 2 field.
bool copy_text(FieldText* out, const char* s, size_t n) {
  XBuf b(n + 1);
  if (!b) return false;
  std::memcpy(b.get(), s, n);
  b.get()[n] = '\0';
  out->text = std::move(b);
  return true;
}

}  // namespace

char* counted_alloc(int64_t n) noexcept {
  // Keeps n + 5, the length word, the text and its terminator, within a 32-bit int, so the length
  // can be stored in four bytes without loss.
  if (n < 0 || n > std::numeric_limits<int32_t>::max() - 5) return nullptr;
  auto* block = static_cast<unsigned char*>(xmlMalloc(static_cast<size_t>(n) + 5));
  if (!block) return nullptr;
  const int32_t len = static_cast<int32_t>(n);
  std::memcpy(block, &len, 4);
  // Clearing one byte more than n puts the terminator in place before the caller copies the text
  // in.
  std::memset(block + 4, 0, static_cast<size_t>(n) + 1);
  return reinterpret_cast<char*>(block + 4);
}

// Steps back over the length word to the address that xmlMalloc returned. It therefore takes only
// pointers made by counted_alloc, or null, which does nothing.
void counted_free(char* text) noexcept {
  if (text) xmlFree(text - 4);
}

bool read_field(const CNVINSTR& in, const char* text, unsigned char* record, int32_t record_size) {
  if (!text || !record || !place_ok(in, record_size)) return false;
  unsigned char* f = record + in.offset;
  const int op = in.op;
  const int size = in.size;
  const uint32_t arg = in.argument;
  switch (op) {
    case 0:
      return read_number(text, static_cast<int32_t>(arg), f, size);
    case 10:
      return read_number(text, 0, f, size);
    case 1:
    case 2: {
      // A longer text is cut to size. The rest of the field is cleared so that nothing of an
      // earlier value remains: "ABC" in a 12-character op 1 field is followed by 10 zero bytes, in
      // a 6-byte op 2 field by 3. A full op 2 field has no terminator.
      const size_t n = strnlen(text, static_cast<size_t>(size));
      std::memcpy(f, text, n);
      std::memset(f + n, 0, static_cast<size_t>(size) - n + (op == 1 ? 1 : 0));
      return true;
    }
    case 3:
      Valfapack(f, text, size);
      return true;
    case 4: {
      uint32_t v;
      if (!read_u32(text, &v)) return false;
      // Any nonzero number sets all bits of the mask and zero clears them; the other bits stay.
      // With the argument 0x0101, "1" sets bits 0 and 8 together.
      const uint64_t m = arg & df::field_mask(size);
      uint32_t cur = df::load_le(f, size);
      cur = v ? static_cast<uint32_t>(cur | m) : static_cast<uint32_t>(cur & ~m);
      df::store_le(f, size, cur);
      return true;
    }
    case 5: {
      uint32_t v;
      if (!read_u32(text, &v)) return false;
      // The number is taken in place, not shifted to the mask's lowest bit. With the mask 0x0FF0,
      // a field of 0xF00F and the text "560" (0x230) give 0xF23F.
      const uint64_t m = arg & df::field_mask(size);
      const uint64_t cur = df::load_le(f, size);
      df::store_le(f, size, static_cast<uint32_t>((cur & ~m) | (v & m)));
      return true;
    }
    case 6:
    case 15: {
      unsigned char m[6];
      if (op == 6) {
        MONEYVAL_atov(reinterpret_cast<MONEYVAL*>(m), text);
      } else {
        MONEYVAL4_atov(reinterpret_cast<MONEYVAL4*>(m), text);
      }
      // With bit 0 of the argument clear the field holds whole units, so the parsed amount is
      // divided by its scale, 100 for op 6 and 10000 for op 15, and any fraction is dropped.
      if (!(arg & 1)) store_n(m, 6, static_cast<uint64_t>(load_money(m) / (op == 6 ? 100 : 10000)));
      std::memcpy(f, m, 6);
      return true;
    }
    case 7: {
      // The low 16 bits of the argument give the number of positions, the next byte the character
      // that stands for a clear bit, with '-' when it is zero. Any other character sets its bit,
      // so "--1" sets only bit 2. Positions beyond the end of the text stay clear.
      const int count = df::clamp_bits(arg & 0xFFFF, size);
      char clear = static_cast<char>((arg >> 16) & 0xFF);
      if (!clear) clear = '-';
      std::memset(f, 0, static_cast<size_t>(size));
      for (int i = 0; i < count && text[i]; ++i) {
        if (text[i] != clear) df::seq_set(f, i);
      }
      return true;
    }
    case 8: {
      uint32_t v;
      if (!read_u32(text, &v)) return false;
      df::put_bits(f, size, static_cast<int>(arg & 0xFF), static_cast<int>((arg >> 8) & 0xFF), v);
      return true;
    }
    case 9: {
      if (size < 1 || size > 8) return false;
      if (text[0] != '-') return read_number(text, static_cast<int32_t>(arg), f, size);
      unsigned char b[8];
      if (!read_number(text + 1, static_cast<int32_t>(arg), b, 8)) return false;
      const uint64_t magnitude = load_n(b, 8);
      // Two's complement has one more negative value than positive ones, so the limit itself is
      // allowed: in one byte the limit is 128, and "-128" is stored as 0x80.
      const uint64_t most = uint64_t{1} << (8 * size - 1);  // |lowest| of the field
      if (magnitude > most) return false;
      store_n(f, size, 0 - magnitude);
      return true;
    }
    case 11:
    case 12:
    case 13:
    case 14: {
      // The cast keeps letters above 0x7F from reaching the conversion as negative numbers.
      const int v = kLetters[op - 11].to_bin(static_cast<unsigned char>(text[0]));
      df::put_bits(f, size, static_cast<int>(arg & 0xFF), static_cast<int>((arg >> 8) & 0xFF),
                   static_cast<uint32_t>(v));
      return true;
    }
    case 20:
    case 21:
    case 22:
    case 23:
    case 24: {
      if (!text_at_least(text, 8)) return false;
      // The text is year, month, day without separators; anything after the eighth character is
      // ignored. The ops differ only in which parts they keep and in which order: "20240315"
      // becomes 1503 for op 20 and 150324 for op 21.
      const int y = group(text, 0, 4), m = group(text, 4, 2), d = group(text, 6, 2);
      switch (op) {
        case 20:
          return store_digits(f, size, "%02d%02d", d, m);
        case 21:
          return store_digits(f, size, "%02d%02d%02d", d, m, y % 100);
        case 22:
          return store_digits(f, size, "%02d%02d%04d", d, m, y);
        case 23:
          return store_digits(f, size, "%02d%02d", m, y % 100);
        default:
          return store_digits(f, size, "%02d%04d", m, y);
      }
    }
    case 25:
      if (!text_at_least(text, 6)) return false;
      return store_digits(f, size, "%02d%02d", group(text, 0, 2), group(text, 2, 2));
    case 26:
    case 29:
      if (!text_at_least(text, 6)) return false;
      // One binary byte per part, not decimal digits run together: "143005" is stored as 14, 30,
      // 5.
      f[0] = static_cast<unsigned char>(group(text, 0, 2));
      f[1] = static_cast<unsigned char>(group(text, 2, 2));
      f[2] = static_cast<unsigned char>(group(text, 4, 2));
      return true;
    case 27:
    case 28: {
      if (!text_at_least(text, 10)) return false;
      // Here the parts are day, month and year with one separator between them. Positions 2 and 5
      // are skipped, so any character may stand there.
      const int d = group(text, 0, 2), m = group(text, 3, 2), y = group(text, 6, 4);
      if (op == 27) return store_digits(f, size, "%02d%02d%02d", d, m, y % 100);
      return store_digits(f, size, "%02d%02d%04d", d, m, y);
    }
    case 31: {
      // The new block belongs to the record from here on and must be released by whoever owns the
      // record. The pointer already in the field is overwritten, not freed.
      char* t = counted_alloc(static_cast<int64_t>(std::strlen(text)));
      if (!t) return false;
      std::memcpy(t, text, std::strlen(text));
      std::memcpy(f, &t, sizeof t);
      return true;
    }
    case 40:
      if (!text_at_least(text, 8)) return false;
      // Same text layout as ops 20 to 24, but passed on as day, month and year to be packed into
      // three bytes.
      DATAC_fmt_monta(reinterpret_cast<DATAC*>(f), 1, group(text, 6, 2), group(text, 4, 2),
                      group(text, 0, 4));
      return true;
    case 41:
      if (!text_at_least(text, 10)) return false;
      DATAC_fmt_monta(reinterpret_cast<DATAC*>(f), 1, group(text, 0, 2), group(text, 3, 2),
                      group(text, 6, 4));
      return true;
    default:
      break;
  }
  if (op >= 32 && op <= 39) {
    kDigitStrings[op - 32].atob(f, text);
    return true;
  }
  if (op >= 42 && op <= 49) {
    kCodes[op - 42].atob(f, text, 6);
    return true;
  }
  return false;  // 16-19, 30 and unknown ops
}

bool write_field(const CNVINSTR& in, const unsigned char* record, int32_t record_size,
                 uint32_t flags, FieldText* out) {
  // Cleared first, so that no early return can leave the text of a previous field in out.
  out->text.reset();
  if (!record || !place_ok(in, record_size)) return false;
  const unsigned char* f = record + in.offset;
  const int op = in.op;
  const int size = in.size;
  const uint32_t arg = in.argument;
  const bool omit_zero = flags & CNVXML_OMITE_ZERO;
  bool text_rules = false;
  switch (op) {
    case 0:
    case 10: {
      unsigned char q[18];
      if (!widen_quantity(f, size, q)) return false;
      if (omit_zero && all_zero(q, 18)) return false;
      if (op == 0) {
        const int64_t d = static_cast<int32_t>(arg) < 0 ? 0 : static_cast<int32_t>(arg);
        if (d > kMostDecimals) return false;
        XBuf b(static_cast<size_t>(std::max<int64_t>(42, d + 1) + 2));
        if (!b) return false;
        BINQ18_btoafixo(b.get(), q, static_cast<int32_t>(d));
        out->text = std::move(b);
        out->type = arg > 0 ? 3 : 0;
        return true;
      }
      if (arg > kMostDigits) return false;
      char digits[48];
      BINQ18_btoa(digits, q);
      // Exactly as many digits as the argument asks for, aligned to the right. With 5, the number
      // 123 gives "00123" and 1234567 gives "34567", losing its leading digits.
      const size_t have = std::strlen(digits), want = arg;
      XBuf b(want + 1);
      if (!b) return false;
      if (have >= want) {
        std::memcpy(b.get(), digits + (have - want), want);
      } else {
        std::memset(b.get(), '0', want - have);
        std::memcpy(b.get() + (want - have), digits, have);
      }
      b.get()[want] = '\0';
      out->text = std::move(b);
      out->type = arg >= 10 ? 2 : 0;
      return true;
    }
    case 1:
    case 2:
      if (!copy_text(out, reinterpret_cast<const char*>(f),
                     strnlen(reinterpret_cast<const char*>(f), static_cast<size_t>(size))))
        return false;
      out->type = 2;
      text_rules = true;
      break;
    case 3: {
      XBuf b(static_cast<size_t>(size) + 1);
      if (!b) return false;
      Valfaunpack(b.get(), f, size);
      out->text = std::move(b);
      out->type = 2;
      text_rules = true;
      break;
    }
    case 4: {
      const uint64_t m = arg & df::field_mask(size);
      const bool set = (df::load_le(f, size) & m) == m;
      out->type = 0;
      return make_text(out, 2, "%s", set ? "1" : "0");
    }
    case 5: {
      const uint64_t m = arg & df::field_mask(size);
      out->type = 0;
      return make_text(out, 12, "%u", static_cast<unsigned>(df::load_le(f, size) & m));
    }
    case 6:
    case 15: {
      const int64_t v = load_money(f);
      if (omit_zero && v == 0) return false;
      // Negated as an unsigned number, which is defined for every value. The sign is printed
      // separately, so -5 hundredths comes out as "-0.05" where plain division would lose the
      // sign.
      const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      const unsigned long long scale = op == 6 ? 100 : 10000;
      out->type = (arg & 1) ? 3 : 0;
      // Adding 0ull gives the argument the type that %llu expects on platforms where uint64_t is
      // unsigned long.
      if (!(arg & 1)) return make_text(out, 24, "%s%llu", v < 0 ? "-" : "", mag + 0ull);
      return make_text(out, 24, op == 6 ? "%s%llu.%02llu" : "%s%llu.%04llu", v < 0 ? "-" : "",
                       mag / scale, mag % scale);
    }
    case 7: {
      const int count = df::clamp_bits(arg & 0xFFFF, size);
      char clear = static_cast<char>((arg >> 16) & 0xFF);
      if (!clear) clear = '-';
      // The mark for a set bit must differ from the clear character, or the text could not be read
      // back.
      const char set = clear == '1' ? 'X' : '1';
      XBuf b(static_cast<size_t>(count) + 1);
      if (!b) return false;
      for (int i = 0; i < count; ++i) b.get()[i] = df::seq_bit(f, i) ? set : clear;
      b.get()[count] = '\0';
      out->text = std::move(b);
      out->type = 2;
      return true;
    }
    case 8:
      out->type = 0;
      return make_text(
          out, 12, "%u",
          df::get_bits(f, size, static_cast<int>(arg & 0xFF), static_cast<int>((arg >> 8) & 0xFF)));
    case 9: {
      if (size < 1 || size > 8) return false;
      uint64_t v = load_n(f, size);
      // Extends the sign of narrow fields: FE FF in two bytes becomes -2. An 8-byte field needs
      // none, and the shift by 64 it would take is undefined.
      if (size < 8 && (v >> (8 * size - 1)) & 1) v |= ~((uint64_t{1} << (8 * size)) - 1);
      if (omit_zero && v == 0) return false;
      const bool negative = static_cast<int64_t>(v) < 0;
      const uint64_t mag = negative ? 0 - v : v;
      unsigned char m8[8];
      store_n(m8, 8, mag);
      XBuf b(34);  // sign, 31 characters at most, NUL
      if (!b) return false;
      // The minus is written in any case; for other values the conversion starts at position 0 and
      // overwrites it.
      b.get()[0] = '-';
      _8toafixo_carac(b.get() + (negative ? 1 : 0), m8, static_cast<int32_t>(arg), '.');
      out->text = std::move(b);
      out->type = arg > 0 ? 3 : 0;
      return true;
    }
    case 11:
    case 12:
    case 13:
    case 14: {
      const uint32_t v =
          df::get_bits(f, size, static_cast<int>(arg & 0xFF), static_cast<int>((arg >> 8) & 0xFF));
      const char c = static_cast<char>(kLetters[op - 11].to_letter(static_cast<int32_t>(v)));
      out->type = 2;
      return copy_text(out, &c, c ? 1 : 0);
    }
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 27:
    case 28: {
      if (size < 1 || size > 8) return false;
      const uint64_t v = load_n(f, size);
      if (omit_zero && v == 0) return false;
      // The stored number is taken apart in pairs from its low end. For op 21, 150324 gives a =
      // 24, b = 3 and 15 from v / 10000, hence "20240315". Two-digit years are always written as
      // 20yy, and parts the field does not hold are written as zeros.
      const int a = static_cast<int>(v % 100), b = static_cast<int>((v / 100) % 100);
      out->type = (op == 27 || op == 28) ? 1 : 0;
      switch (op) {
        case 20:  // DDMM
          return make_text(out, 16, "0000%02d%02d", a, static_cast<int>((v / 100) % 100));
        case 21:  // DDMMYY
          return make_text(out, 16, "%04d%02d%02d", 2000 + a, b, static_cast<int>(v / 10000 % 100));
        case 22:  // DDMMYYYY
          return make_text(out, 16, "%04d%02d%02d", static_cast<int>(v % 10000),
                           static_cast<int>(v / 10000 % 100), static_cast<int>(v / 1000000 % 100));
        case 23:  // MMYY
          return make_text(out, 16, "%04d%02d00", 2000 + a, b);
        case 24:  // MMYYYY
          return make_text(out, 16, "%04d%02d00", static_cast<int>(v % 10000),
                           static_cast<int>(v / 10000 % 100));
        case 25:  // HHMM
          return make_text(out, 16, "%02d%02d00", b, a);
        case 27:
          return make_text(out, 16, "%02d-%02d-%04d", static_cast<int>(v / 10000 % 100), b,
                           2000 + a);
        default:
          return make_text(out, 16, "%02d-%02d-%04d", static_cast<int>(v / 1000000 % 100),
                           static_cast<int>(v / 10000 % 100), static_cast<int>(v % 10000));
      }
    }
    case 26:
      if (omit_zero && !f[0] && !f[1] && !f[2]) return false;
      out->type = 0;
      return make_text(out, 12, "%02d%02d%02d", f[0], f[1], f[2]);
    case 29:
      if (omit_zero && !f[0] && !f[1]) return false;
      out->type = 0;
      return make_text(out, 12, "%02d%02d", f[0], f[1]);
    case 30:
      if (omit_zero && !f[2]) return false;
      out->type = 0;
      return make_text(out, 8, "%02d", f[2]);
    case 31: {
      const char* t;
      // Copied bytewise because the field need not be aligned. The length is then read from just
      // before the text, so the pointer must come from counted_alloc.
      std::memcpy(&t, f, sizeof t);
      if (!t) return false;
      int32_t n;
      std::memcpy(&n, t - 4, 4);
      // A negative length counts as zero, and a NUL inside the text ends it early.
      if (!copy_text(out, t, strnlen(t, static_cast<size_t>(std::max(n, int32_t{0})))))
        return false;
      out->type = 2;
      text_rules = true;
      break;
    }
    case 40:
    case 41: {
      const DATAC* q = reinterpret_cast<const DATAC*>(f);
      if (omit_zero && !DATAC_nao_zero(q)) return false;
      out->type = op == 41 ? 1 : 0;
      if (op == 40)
        return make_text(out, 24, "%04d%02d%02d", DATAC_ano1(q), DATAC_mes(q), DATAC_dia(q));
      return make_text(out, 24, "%02d-%02d-%04d", DATAC_dia(q), DATAC_mes(q), DATAC_ano1(q));
    }
    default:
      if (op >= 32 && op <= 39) {
        XBuf b(static_cast<size_t>(kDigitStrings[op - 32].digits) + 1);
        if (!b) return false;
        kDigitStrings[op - 32].btoa(b.get(), f);
        out->text = std::move(b);
      } else if (op >= 42 && op <= 49) {
        XBuf b(static_cast<size_t>(kCodes[op - 42].chars) + 1);
        if (!b) return false;
        kCodes[op - 42].btoa(b.get(), f, 6, 0);
        out->text = std::move(b);
      } else {
        return false;
      }
      out->type = 2;
      text_rules = true;
      break;
  }
  // Reached only by the ops that leave the switch with break, the character texts; numbers and
  // dates have returned already. Dropping the text and returning false is how an empty or blank
  // field ends up without an element.
  if (text_rules) {
    const char* t = out->text.get();
    if ((!*t && !(flags & CNVXML_TEXTO_VAZIO)) ||
        ((flags & CNVXML_OMITE_BRANCOS) && blank_only(t))) {
      out->text.reset();
      return false;
    }
  }
  return true;
}

}  // namespace vorn::recxml
