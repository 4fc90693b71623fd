/*
 * Turns a record into a line and a line into a record by walking the same op table in either
 * direction. write_line asks field_text for an entry's text and copies it while room lasts;
 * read_line measures an entry with field_length, checks that the line holds all of it and hands
 * the characters to read_field. Both directions find the bytes through field_of and a Context. A
 * new op needs a branch in field_text and in read_field, a place in read_line's test of defined
 * ops, and a case in field_length if its text is not w long, or later columns shift.
 */
#include "vorn/sdfconv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "vorn/b64codec.h"
#include "vorn/clocklib.h"
#include "vorn/fieldtypes.h"
#include "vorn/moneyval2.h"
#include "vorn/moneyval4.h"
#include "vorn/plat/boundary.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;

namespace {

// Equals 4 * 255, the longest text op 56 can take. The cap does not change how far read_line moves
// on.
constexpr size_t kMostTaken = 1020;  // characters taken into one field's text

// Left at its defaults it serves the sdffar_ calls. The record pointer is not const because reader
// and writer share it; the writer only loads through it.
struct Context {
  const unsigned char* base = nullptr;  // template start
  unsigned char* record = nullptr;      // record start (null: addresses as they stand)
};

bool relocated(int op) { return op != 11 && op != 24 && op != 25 && op != 26; }

// Keeps the entry's distance from the template start: an address 16 bytes into the template
// becomes byte 16 of the record. The address must therefore lie in the template that base names. A
// null address stays null, and both callers test for it.
unsigned char* field_of(const SDFINSTR& e, const Context& c) {
  auto* a = static_cast<unsigned char*>(const_cast<void*>(e.endereco));
  if (!c.record || !relocated(e.op) || !a) return a;
  return c.record + (a - c.base);
}

// Least significant byte first, whatever the host's order or the field's alignment: bytes 34 12
// (hex) give 0x1234. n may be 1 to 8.
uint64_t load_n(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}
// The counterpart of load_n; bits above 8 * n are dropped, which is how integers are cut to their
// field.
void store_n(unsigned char* p, int n, uint64_t v) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
// Bit 47 is the sign of the 6-byte value, so the upper 16 bits are filled with ones when it is
// set: six bytes of 0xFF give -1.
int64_t load_money(const unsigned char* p) {
  uint64_t v = load_n(p, 6);
  if (v & (uint64_t{1} << 47)) v |= ~((uint64_t{1} << 48) - 1);
  return static_cast<int64_t>(v);
}

// Keeps the right end, so a number too wide loses its leading digits: "12345" at 3 is "345". A
// shorter text comes back without padding.
std::string last(const std::string& s, size_t w) {
  return s.size() > w ? s.substr(s.size() - w) : s;
}

// Integer field width of ops 2-7, in bytes.
int int_bytes(int op) { return op <= 3 ? 1 : op <= 5 ? 2 : 4; }
bool int_signed(int op) { return op % 2 == 0; }

std::string digits_of(uint64_t v, size_t at_least) {
  std::string d = std::to_string(v);
  if (d.size() < at_least) d.insert(0, at_least - d.size(), '0');
  return d;
}

struct Digit {
  const char* name;
  int width;
  int(VR_STDCALL* atob)(unsigned char*, const char*);
  char*(VR_STDCALL* btoa)(char*, const unsigned char*);
  int digits;
};
// Indexed by op - 31, so the order of the rows is part of the table format: op 31 is the 38-digit
// row, op 38 the 21-digit one.
const Digit kBstr[] = {
    {"38", 17, BSTR38_atob, BSTR38_btoa, 38}, {"35", 16, BSTR35_atob, BSTR35_btoa, 35},
    {"33", 15, BSTR33_atob, BSTR33_btoa, 33}, {"31", 14, BSTR31_atob, BSTR31_btoa, 31},
    {"28", 13, BSTR28_atob, BSTR28_btoa, 28}, {"26", 12, BSTR26_atob, BSTR26_btoa, 26},
    {"23", 11, BSTR23_atob, BSTR23_btoa, 23}, {"21", 10, BSTR21_atob, BSTR21_btoa, 21}};

struct Code {
  int chars;
  int(VR_STDCALL* atob)(unsigned char*, const char*, int32_t);
  char*(VR_STDCALL* btoa)(char*, const unsigned char*, int32_t, int32_t);
};
// Ops 39-45, then 57.
const Code kCodes[] = {
    {17, CODALF17_opc_atob, CODALF17_opc_btoa}, {14, CODALF14_opc_atob, CODALF14_opc_btoa},
    {32, CODALF32_opc_atob, CODALF32_opc_btoa}, {12, CODALF12_opc_atob, CODALF12_opc_btoa},
    {5, CODALF05_opc_atob, CODALF05_opc_btoa},  {36, CODALF36_opc_atob, CODALF36_opc_btoa},
    {40, CODALF40_opc_atob, CODALF40_opc_btoa}, {20, CODALF20_opc_atob, CODALF20_opc_btoa}};
// Null for other ops, which lets both callers go on to test the next range.
const Code* code_of(int op) {
  if (op >= 39 && op <= 45) return &kCodes[op - 39];
  if (op == 57) return &kCodes[7];
  return nullptr;
}

struct Quantity {
  int digits;
  int(VR_STDCALL* atob)(unsigned char*, const char*);
  char*(VR_STDCALL* btoafixo)(char*, const unsigned char*, int32_t);
};
// Indexed by op - 46, so rows may not be reordered.
const Quantity kQuantities[] = {
    {21, BINQ9_atob, BINQ9_btoafixo},   {23, BINQ10_atob, BINQ10_btoafixo},
    {26, BINQ11_atob, BINQ11_btoafixo}, {28, BINQ12_atob, BINQ12_btoafixo},
    {31, BINQ13_atob, BINQ13_btoafixo}, {33, BINQ14_atob, BINQ14_btoafixo},
    {35, BINQ15_atob, BINQ15_btoafixo}, {38, BINQ16_atob, BINQ16_btoafixo},
    {40, BINQ17_atob, BINQ17_btoafixo}, {42, BINQ18_atob, BINQ18_btoafixo}};

std::string fmt(const char* f, int a, int b, int c = 0) {
  char t[48];
  std::snprintf(t, sizeof t, f, a, b, c);
  return t;
}

// A date's 6-digit text at a width that is not its own: '0' in front for
// wider fields, the last w digits for narrower ones.
std::string six_at(const std::string& six, size_t w) {
  // "311224" becomes "0000311224" at width 10 and "11224" at width 5.
  if (w > six.size()) return std::string(w - six.size(), '0') + six;
  return last(six, w);
}

// The field's text; `keep_all` for the ops whose whole text is written.
std::string field_text(const SDFINSTR& e, const Context& c) {
  const int op = e.op;
  const size_t w = e.largura;
  const unsigned char* f = field_of(e, c);
  // Ops 24 and 25 come before the null test because they need no address.
  if (op == 24) return std::string(w, '0');
  if (op == 25) return std::string(w, ' ');
  if (!f) return {};
  if (op >= 2 && op <= 7) {
    const int n = int_bytes(op);
    uint64_t v = load_n(f, n);
    if (int_signed(op) && (v >> (8 * n - 1)) & 1) {
      // Two's complement turned into a magnitude: byte 0xFB under op 2 is 251, 256 - 251 = 5,
      // written "-05" at width 3. The sign takes one column and stays when digits are cut, so -128
      // at width 3 is "-28".
      const uint64_t mag = (uint64_t{1} << (8 * n)) - v;
      if (w == 0) return {};
      return "-" + last(digits_of(mag, w - 1), w - 1);
    }
    return last(digits_of(v, w), w);
  }
  switch (op) {
    case 10: {
      // Bounded by w, so a field filled to its last character needs no NUL for this scan.
      const size_t n = strnlen(reinterpret_cast<const char*>(f), w);
      std::string s(reinterpret_cast<const char*>(f), n);
      s.append(w - n, ' ');
      return s;
    }
    case 11:
      return reinterpret_cast<const char*>(f);
    case 14: {
      std::string s(w + 1, '\0');
      Valfaunpack(s.data(), f, static_cast<int32_t>(w));
      s.resize(std::strlen(s.c_str()));
      return s;
    }
    case 15:
    case 58:
    case 59:
    case 60: {
      unsigned char m[6];
      // Works on a copy, since ops 58 and 60 rescale the value and the record must stay as it is.
      // read_field applies the opposite factor: a stored 5 goes out under op 58 as 500 and is
      // divided again on reading. Under op 60 the division drops what is below 100.
      std::memcpy(m, f, 6);
      if (op == 58) store_n(m, 6, static_cast<uint64_t>(load_money(m) * 100));
      if (op == 60) store_n(m, 6, static_cast<uint64_t>(load_money(m) / 100));
      char t[40] = {};
      // Held to 28 characters to stay inside t; wider fields get the rest as blanks on the left.
      const int32_t n = static_cast<int32_t>(std::min<size_t>(w, 28));
      if (op == 59 || op == 60) {
        MONEYVAL4_btoa(reinterpret_cast<const MONEYVAL4*>(m), t, n);
      } else {
        MONEYVAL_btoa(reinterpret_cast<const MONEYVAL*>(m), t, n);
      }
      std::string s = t;
      if (s.size() < w) s.insert(0, w - s.size(), ' ');
      return s;
    }
    case 23:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22: {
      unsigned char v8[8] = {};
      // Ops 16 to 22 hold 1 to 7 bytes (op 19 holds 4). The zeroed rest of v8 makes them unsigned
      // 8-byte values.
      std::memcpy(v8, f, static_cast<size_t>(op == 23 ? 8 : op - 15));
      std::string s(w + 1, '\0');
      _8btoa(v8, s.data(), static_cast<int32_t>(w));
      s.resize(w);
      return s;
    }
    case 26: {
      std::string s;
      for (size_t i = 0; i < w; ++i) s += reinterpret_cast<const char*>(f);
      return s;
    }
    case 27:
    case 28:
    case 29:
    case 30: {
      // 31 December 2024 at width 6 is "311224" for op 27, "241231" for op 28, "122024" for op 29
      // and "202412" for op 30. Ops 29 and 30 know widths 4 and 6 alone; at others they write
      // nothing, while the reader still skips w characters.
      const DATAC* q = reinterpret_cast<const DATAC*>(f);
      const int d = DATAC_dia(q), m = DATAC_mes(q), y = DATAC_ano1(q);
      if (op == 27) {
        if (w == 4) return fmt("%02d%02d", d, m);
        if (w == 8) {
          char t[16] = {};
          DATAC_dtoa_DDMMAAAA(t, q);
          return t;
        }
        return six_at(fmt("%02d%02d%02d", d, m, y % 100), w);
      }
      if (op == 28) {
        if (w == 4) return fmt("%02d%02d", m, d);
        if (w == 8) return fmt("%04d%02d%02d", y, m, d);
        return six_at(fmt("%02d%02d%02d", y % 100, m, d), w);
      }
      if (op == 29) {
        if (w == 4) return fmt("%02d%02d", m, y % 100);
        if (w == 6) return fmt("%02d%04d", m, y);
        return {};
      }
      if (w == 4) return fmt("%02d%02d", y % 100, m);
      if (w == 6) return fmt("%04d%02d", y, m);
      return {};
    }
    case 56: {
      // Width counts groups: 3 bytes become 4 characters, so width 10 covers 30 bytes and 40
      // columns. If encoding fails, blanks fill the same columns and later fields keep their
      // place.
      const int32_t count = static_cast<int32_t>(w * 3);
      std::string s(4 * w + 1, '\0');
      if (B64CODEC_codifica(s.data(), static_cast<int32_t>(s.size()), f, count, 0) != 0)
        return std::string(4 * w, ' ');
      s.resize(std::strlen(s.c_str()));
      return s;
    }
    case 61:
    case 62: {
      char t[64] = {};
      if (op == 61) {
        CODSTR50_btoa(t, reinterpret_cast<const char*>(f));
      } else {
        CODSTR52_btoa(t, reinterpret_cast<const char*>(f));
      }
      std::string s = last(t, w);
      s.append(w - s.size(), ' ');
      return s;
    }
    default:
      break;
  }
  if (op >= 31 && op <= 38) {
    const Digit& b = kBstr[op - 31];
    std::string s(static_cast<size_t>(b.digits) + 1, '\0');
    b.btoa(s.data(), f);
    s.resize(std::strlen(s.c_str()));
    // Unlike the integer ops, this keeps the first w characters, not the last: "12345" at width 3
    // is "123".
    if (s.size() > w) s.resize(w);
    s.append(w - s.size(), ' ');
    return s;
  }
  if (const Code* k = code_of(op)) {
    const size_t len = static_cast<size_t>(k->chars);
    std::string s;
    size_t width = w;
    // A field wider than the code gets zeros in front: op 43 has 5 characters, so width 8 starts
    // with "000". read_field skips the same number of characters.
    if (w > len) {
      s.assign(w - len, '0');
      width = len;
    }
    std::string t(std::max(len, width) + 1, '\0');
    k->btoa(t.data(), f, 6, static_cast<int32_t>(width));
    s += t.c_str();
    return s;
  }
  if (op >= 46 && op <= 55) {
    const Quantity& q = kQuantities[op - 46];
    // Sized by the larger of the type's digits and the requested width, since w can reach 255
    // while the type has 21 to 42 digits.
    std::string t(static_cast<size_t>(std::max<int>(q.digits, static_cast<int>(w) + 1)) + 3, '\0');
    q.btoafixo(t.data(), f, static_cast<int32_t>(w));
    return std::string(t.c_str());
  }
  return {};  // ops that are not defined write nothing
}

int write_line(const Context& c, char* buf, int32_t size, const SDFINSTR* table) {
  if (size < 1 || !buf) return 1;
  size_t pos = 0;
  const size_t cap = static_cast<size_t>(size);
  auto put = [&](const std::string& s) {
    for (char ch : s) {
      // Writing at pos must leave 4 bytes free, enough for CR LF and the NUL: a 10-byte buffer
      // takes 6 characters. It also keeps buf[pos] inside the buffer for the NUL written on
      // failure.
      if (pos + 5 > cap) return false;
      buf[pos++] = ch;
    }
    return true;
  };
  const SDFINSTR* e = table;
  // A null table counts as empty: the result is an empty line and 0.
  for (; e && e->op != 0; ++e) {
    std::string t = field_text(*e, c);
    const int op = e->op;
    // The width of op 11 plays no part, that of op 26 is a repeat count and that of op 56 counts
    // groups of four, so cutting to w characters would lose text.
    if (op != 11 && op != 26 && op != 56) t = last(t, e->largura);
    if (!put(t)) {
      buf[pos] = '\0';
      return 1;
    }
  }
  // With no field written the 4 free bytes were never checked: a buffer of
  // 1 or 2 bytes has no room for CR LF and the NUL.
  if (e && e->largura) {
    if (pos + 3 > cap) {
      buf[pos] = '\0';
      return 1;
    }
    buf[pos++] = '\r';
    buf[pos++] = '\n';
  }
  buf[pos] = '\0';
  return 0;
}

// The reader's integer: '-' (signed), then digits and blanks.
uint32_t read_int(const std::string& s, bool allow_sign) {
  // A sign counts only as the first character. Leading blanks leave v at 0, so "  5" is 5, but a
  // blank after a digit shifts it: "5 " is 50. Any other character ends the number with the value
  // so far.
  size_t i = 0;
  bool negative = false;
  if (allow_sign && i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  uint32_t v = 0;
  for (; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == ' ') {
      v *= 10;
    } else if (ch >= '0' && ch <= '9') {
      v = v * 10 + static_cast<uint32_t>(ch - '0');
    } else {
      break;
    }
  }
  // Wraps modulo 2^32; "-05" gives 0xFFFFFFFB, of which op 2 stores the low byte 0xFB.
  return negative ? 0u - v : v;
}

// Two-digit years under the bit-field format are widened by the pivot.
int year2(int yy) { return *DATAC_aponta_formato() == 1 ? CLOCKLIB_ano_com_quatro(yy) : yy; }

// t has passed read_line's check, so it holds no NUL, CR or LF. With a null address nothing is
// stored, yet the line still advances.
void read_field(const SDFINSTR& e, const Context& c, const std::string& t) {
  const int op = e.op;
  const size_t w = e.largura;
  unsigned char* f = field_of(e, c);
  if (!f) return;
  if (op >= 2 && op <= 7) {
    store_n(f, int_bytes(op), read_int(t, int_signed(op)));
    return;
  }
  switch (op) {
    case 10:
      std::memcpy(f, t.data(), t.size());
      // The field needs w + 1 bytes. Blanks added by the writer are kept: "AB" at width 4 returns
      // as "AB" and two blanks.
      f[t.size()] = '\0';
      return;
    case 14:
      Valfapack(f, t.c_str(), static_cast<int32_t>(w));
      return;
    case 15:
      MONEYVAL_atob(reinterpret_cast<MONEYVAL*>(f), t.c_str());
      return;
    case 58: {
      MONEYVAL_atob(reinterpret_cast<MONEYVAL*>(f), t.c_str());
      store_n(f, 6, static_cast<uint64_t>(load_money(f) / 100));
      return;
    }
    case 59:
      MONEYVAL4_atob(reinterpret_cast<MONEYVAL4*>(f), t.c_str());
      return;
    case 60:
      MONEYVAL4_atob(reinterpret_cast<MONEYVAL4*>(f), t.c_str());
      store_n(f, 6, static_cast<uint64_t>(load_money(f) * 100));
      return;
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23: {
      unsigned char v8[8];
      _ato8(v8, t.c_str());
      const int n = op == 23 ? 8 : op - 15;
      const uint64_t v = load_n(v8, 8);
      // A value too large for the field is stored as 0, not cut: 300 under op 16 gives 0. Testing
      // n < 8 first avoids a shift by 64, which is undefined.
      store_n(f, n, (n < 8 && (v >> (8 * n)) != 0) ? 0 : v);
      return;
    }
    case 27:
    case 28:
    case 29:
    case 30: {
      DATAC* q = reinterpret_cast<DATAC*>(f);
      // The text is read as one number and split by decimal position from the right, so zeros in
      // front do no harm: 311224 / 10000 is 31, / 100 % 100 is 12, % 100 is 24.
      const uint32_t n = read_int(t, false);
      // Day 1 stands for ops 29 and 30, whose text has no day.
      int d = 1, m = 0, y = 0;
      if (op == 27) {
        if (w == 8) {
          DATAC_fmt_atod(q, 1, 1, t.c_str());
          return;
        }
        if (w == 4) {
          d = static_cast<int>(n / 100);
          m = static_cast<int>(n % 100);
          // The text has no year; 2000 is a leap year, so 29 February is a date in it.
          y = 2000;
        } else {
          d = static_cast<int>(n / 10000 % 100);
          m = static_cast<int>(n / 100 % 100);
          y = year2(static_cast<int>(n % 100));
        }
      } else if (op == 28) {
        d = static_cast<int>(n % 100);
        m = static_cast<int>(n / 100 % 100);
        if (w == 4) {
          y = 2000;
        } else if (w == 8) {
          y = static_cast<int>(n / 10000 % 10000);
        } else {
          y = year2(static_cast<int>(n / 10000 % 100));
        }
      } else if (op == 29) {
        if (w == 4) {
          m = static_cast<int>(n / 100 % 100);
          y = year2(static_cast<int>(n % 100));
        } else if (w == 6) {
          m = static_cast<int>(n / 10000 % 100);
          y = static_cast<int>(n % 10000);
        } else {
          return;
        }
      } else {
        if (w == 4) {
          m = static_cast<int>(n % 100);
          y = year2(static_cast<int>(n / 100 % 100));
        } else if (w == 6) {
          m = static_cast<int>(n % 100);
          y = static_cast<int>(n / 100 % 10000);
        } else {
          return;
        }
      }
      DATAC_monta(q, d, m, y);
      return;
    }
    case 56: {
      const size_t bytes = w * 3;
      int32_t count = 0;
      if (B64CODEC_decodifica(f, static_cast<int32_t>(bytes), &count, t.c_str()) != 0)
        std::memset(f, 0, bytes);
      return;
    }
    case 61:
      CODSTR50_atob(reinterpret_cast<char*>(f), t.c_str());
      return;
    case 62:
      CODSTR52_atob(reinterpret_cast<char*>(f), t.c_str());
      return;
    default:
      break;
  }
  if (op >= 31 && op <= 38) {
    kBstr[op - 31].atob(f, t.c_str());
  } else if (const Code* k = code_of(op)) {
    const size_t len = static_cast<size_t>(k->chars);
    k->atob(f, t.c_str() + (w > len ? w - len : 0), 6);
  } else if (op >= 46 && op <= 55) {
    kQuantities[op - 46].atob(f, t.c_str());
  }
}

// The characters a field takes from the line.
size_t field_length(const SDFINSTR& e) {
  // Must agree with what field_text writes, or the fields after this one are read from the wrong
  // column. Constants are measured, not compared with the line.
  const size_t w = e.largura;
  if (e.op == 11 || e.op == 26) {
    const size_t n = e.endereco ? std::strlen(static_cast<const char*>(e.endereco)) : 0;
    return e.op == 11 ? n : n * w;
  }
  if (e.op == 56) return 4 * w;
  return w;
}

bool reads_nothing(int op) { return op == 11 || op == 24 || op == 25 || op == 26; }

// An entry is checked in full before anything is stored. With the line "12" and widths 1 and 3,
// the first field gets "1"; the second meets the NUL and ends the call. A field of width 0 passes
// the check even at the end of the line, so an integer op then stores 0.
void read_line(const Context& c, const char* text, const SDFINSTR* table) {
  if (!text || !table) return;
  const char* p = text;
  for (const SDFINSTR* e = table; e->op != 0; ++e) {
    const size_t len = field_length(*e);
    // The whole length the field would skip must lie inside the line.
    for (size_t i = 0; i < len; ++i) {
      // Stopping at the first NUL keeps the scan from running past the text.
      if (p[i] == '\0' || p[i] == '\r' || p[i] == '\n') return;
    }
    const int op = e->op;
    // Ops outside these ranges still move the line on by their width, though field_text writes
    // nothing for them.
    const bool defined =
        (op >= 2 && op <= 7) || op == 10 || op == 14 || op == 15 || (op >= 16 && op <= 62);
    if (defined && !reads_nothing(op)) {
      read_field(*e, c, std::string(p, std::min(len, kMostTaken)));
    }
    p += len;
  }
}

}  // namespace

extern "C" {

SDFCONV_API int VR_STDCALL SDFCONV_escreve(const void* registro, char* buffer, int32_t tamanho,
                                           const SDFINSTR* tabela, const void* modelo) {
  return guarded(1, [&] {
    // A null record would make field_of take addresses as they stand and write out the template's
    // own bytes, so it is refused with an empty line.
    if (!registro || !modelo) {
      if (buffer && tamanho >= 1) buffer[0] = '\0';
      return 1;
    }
    const Context c{static_cast<const unsigned char*>(modelo),
                    static_cast<unsigned char*>(const_cast<void*>(registro))};
    return write_line(c, buffer, tamanho, tabela);
  });
}

SDFCONV_API int VR_STDCALL sdffar_escreve(char* buffer, const SDFINSTR* tabela, int32_t tamanho) {
  return guarded(1, [&] { return write_line(Context{}, buffer, tamanho, tabela); });
}

SDFCONV_API void VR_STDCALL SDFCONV_le(void* registro, const char* texto, const SDFINSTR* tabela,
                                       const void* modelo) {
  guarded_void([&] {
    // Without this test a null record would send the values read into the template itself.
    if (!registro || !modelo) return;
    read_line(
        Context{static_cast<const unsigned char*>(modelo), static_cast<unsigned char*>(registro)},
        texto, tabela);
  });
}

// Entries must hold the addresses of the live fields, since the empty Context turns relocation
// off.
SDFCONV_API void VR_STDCALL sdffar_le(const char* texto, const SDFINSTR* tabela) {
  guarded_void([&] { read_line(Context{}, texto, tabela); });
}

SDFCONV_API const char* VR_STDCALL SDFCONV_versao_da_biblioteca(void) { return "SDFCONV 1.2.13"; }

}  // extern "C"
