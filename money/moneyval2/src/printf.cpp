// The formatter and the reader that know money values. Their state lives
// in each call, so several threads may format at once.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "vorn/money_text.hpp"
#include "settings.hpp"
#include "vorn/moneyval2.h"
#include "vorn/plat/boundary.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;

namespace vorn::money {
namespace {

// Stands for "no precision given", yet it still acts as a limit: format_core cuts longer texts at
// this length.
constexpr int kDefaultPrecision = 10000;
constexpr std::size_t kMaxMoneyText = 199;

// Argument sources: the array of pointer-sized words, or a va_list.
struct WordArgs {
  // Moves forward with each argument read; format_words hands the final position back to its
  // caller.
  const intptr_t* p;
  int32_t word() {
    // Keeps the low 32 bits of the word, so a 64-bit word holding -1 still reads as -1 and higher
    // bits are ignored.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(*p++)));
  }
  const char* text() { return reinterpret_cast<const char*>(*p++); }
  const MONEYVAL* money() { return reinterpret_cast<const MONEYVAL*>(*p++); }
};

// Holds a pointer to the list, so reads made inside format_core advance the list that
// _MONEYVAL_sprintf started and later ends. Characters passed through "..." arrive as int, which
// is why word covers them.
struct VaArgs {
  va_list* ap;
  int32_t word() { return va_arg(*ap, int); }
  const char* text() { return va_arg(*ap, const char*); }
  const MONEYVAL* money() { return va_arg(*ap, const MONEYVAL*); }
};

// Digits come out lowest first and are then reversed. The do loop runs once even for 0, giving
// "0". Base 8, the smallest used here, needs 11 places of rev. Hexadecimal letters are upper case
// for both x and X.
std::string unsigned_text(uint32_t v, unsigned base) {
  char rev[40];
  int r = 0;
  do {
    rev[r++] = "0123456789ABCDEF"[v % base];
    v /= base;
  } while (v);
  std::string s;
  while (r) s += rev[--r];
  return s;
}

// A null value gives an empty text, which format_core then pads like any other.
std::string money_text(const MONEYVAL* v, int width) {
  std::string s;
  if (v) {
    s = edit(v->b, g_centavos, g_fixo);
    if (s.size() > kMaxMoneyText) s.resize(kMaxMoneyText);
  }
  // Too wide for its field: the last characters, marked with '^'.
  if (width > 0 && s.size() > static_cast<std::size_t>(width)) {
    // With width 5, "1234.56" becomes "34.56" and then "^4.56": the mark replaces a character, so
    // the result is exactly as wide as the field.
    s.erase(0, s.size() - static_cast<std::size_t>(width));
    s[0] = '^';
  }
  return s;
}

// Advances the caller's pointer past all the digits, even those it ignores. Growth stops once n
// reaches 100000000, so the result stays at or below 999999999 and fits an int. Without digits it
// answers 0.
int read_number(const char*& f) {
  int n = 0;
  while (*f >= '0' && *f <= '9') {
    if (n < 100000000) n = n * 10 + (*f - '0');
    ++f;
  }
  return n;
}

// Emits through out(c), which answers false to refuse; returns the count or -1.
template <class Out, class Args>
int format_core(Out&& out, const char* f, Args& args) {
  int count = 0;
  auto emit = [&](char c) {
    if (!out(c)) return false;
    ++count;
    return true;
  };
  if (!f) return 0;
  while (*f) {
    if (*f != '%') {
      if (!emit(*f++)) return -1;
      continue;
    }
    ++f;
    bool left = false;
    char pad = ' ';
    // The flags are recognised in this order only, '-' and then '0'.
    if (*f == '-') {
      left = true;
      ++f;
    }
    if (*f == '0') {
      pad = '0';
      ++f;
    }
    int width = 0;
    // A negative width from the arguments gives no fill; it does not switch to left alignment.
    if (*f == '*') {
      width = args.word();
      ++f;
    } else {
      width = read_number(f);
    }
    int precision = kDefaultPrecision;
    if (*f == '.') {
      ++f;
      if (*f == '*') {
        precision = args.word();
        // A negative precision counts as none given, while a '.' without digits means 0 and shows
        // nothing of the text.
        if (precision < 0) precision = kDefaultPrecision;
        ++f;
      } else {
        precision = read_number(f);
      }
    }
    // One size letter is skipped without effect, because word yields 32 bits in either case.
    if (*f == 'l' || *f == 'h') ++f;
    const char letter = *f;
    // A format that ends inside a conversion ends the output there, and the count so far is
    // returned.
    if (!letter) break;
    ++f;
    std::string text;
    switch (letter) {
      case 'd': {
        const int32_t v = args.word();
        // Negating as unsigned avoids signed overflow: -2147483648 gives the digits 2147483648.
        if (v < 0) text = '-' + unsigned_text(uint32_t{0} - static_cast<uint32_t>(v), 10);
        else text = unsigned_text(static_cast<uint32_t>(v), 10);
        break;
      }
      case 'u':
        text = unsigned_text(static_cast<uint32_t>(args.word()), 10);
        break;
      case 'o':
        text = unsigned_text(static_cast<uint32_t>(args.word()), 8);
        break;
      case 'x':
      case 'X':
        text = unsigned_text(static_cast<uint32_t>(args.word()), 16);
        break;
      case 'c':
        text = std::string(1, static_cast<char>(args.word() & 0xFF));
        break;
      case 's': {
        const char* s = args.text();
        // The string is copied up to its terminator before the precision is applied, so it must be
        // terminated even when a precision is given.
        text = s ? s : "";
        break;
      }
      case 'v':
        // The width goes along so that '^' can mark a value that is too wide; the precision cut
        // comes after that.
        text = money_text(args.money(), width);
        break;
      default:
        // A letter without a meaning prints itself and takes no argument. "%%" gets its percent
        // sign this way.
        text = std::string(1, letter);
        break;
    }
    // The precision is a maximum length for every conversion, numbers included, not a minimum
    // digit count: "%6.3s" with "abcdef" shows "abc" after three blanks.
    const std::size_t shown = text.size() < static_cast<std::size_t>(precision)
                                  ? text.size()
                                  : static_cast<std::size_t>(precision);
    const int fill = width > static_cast<int>(shown) ? width - static_cast<int>(shown) : 0;
    if (!left)
      for (int i = 0; i < fill; ++i)
        if (!emit(pad)) return -1;
    for (std::size_t i = 0; i < shown; ++i)
      if (!emit(text[i])) return -1;
    // Fill on the right is blank even when '0' was given, since zeros after a number would change
    // how it reads: "%-05d" with 42 gives "42" and three blanks.
    if (left)
      for (int i = 0; i < fill; ++i)
        if (!emit(' ')) return -1;
  }
  return count;
}

// words is a reference so that the caller learns how many arguments were used, also when the
// output was refused and the answer is -1.
int format_words(MONEYVAL_SAIDA out, const char* fmt, const intptr_t*& words) {
  if (!out) return 0;
  WordArgs args{words};
  // Only the low 16 bits of the answer are tested, so both -1 and 0xFFFF count as a refusal.
  const int n = format_core(
      [out](char c) { return (out(static_cast<unsigned char>(c)) & 0xFFFF) != 0xFFFF; }, fmt, args);
  words = args.p;
  return n;
}

// Input over the caller's function; remembers whether the last step met
// the end of the input.
struct Input {
  // g(0) asks for the next character and g(1) gives the last one back; in both cases -1 means the
  // end.
  MONEYVAL_ENTRADA g;
  bool at_end = false;
  int get() {
    const int c = g(0);
    at_end = c == -1;
    return c;
  }
  void back() { at_end = g(1) == -1; }
  // Returns a character that has already been read, so the caller must either use it or call back.
  // Line ends are not skipped.
  int skip_blanks() {
    int c = get();
    while (c == ' ' || c == '\t') c = get();
    return c;
  }
};

// The end is tested first, because -1 masked to eight bits is 255 and would match a format
// character of that code.
bool same_char(int c, char want) {
  return c != -1 && (c & 0xFF) == static_cast<unsigned char>(want);
}

// The base test also refuses digits that are too high, such as '9' in base 8.
int digit_value(int c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  return v < base ? v : -1;
}

// One integer of the given base; false when it took no character.
bool read_integer(Input& in, int base, int width, int32_t& out) {
  int c = in.skip_blanks();
  if (c == -1) return false;
  int taken = 0;
  bool pending = true;  // c was read and not used yet
  // At the width limit nothing more is read, so pending turns false and there is no character to
  // give back.
  auto advance = [&] {
    if (taken < width) {
      c = in.get();
      pending = true;
    } else {
      pending = false;
    }
  };
  bool negative = false;
  uint32_t v = 0;
  if (taken < width && (c == '-' || c == '+')) {
    negative = c == '-';
    ++taken;
    advance();
  }
  while (pending && taken < width) {
    // Lets a prefix as in "0x1F" pass while the value is still 0. The 'x' counts toward the width.
    if (base == 16 && (c == 'x' || c == 'X') && v == 0) {
      ++taken;
      advance();
      continue;
    }
    const int dv = digit_value(c, base);
    if (dv < 0) break;
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(dv);
    ++taken;
    advance();
  }
  // The character that ended the number belongs to the next format item.
  if (pending) in.back();
  if (taken == 0) return false;
  out = static_cast<int32_t>(negative ? uint32_t{0} - v : v);
  return true;
}

int scan_core(Input& in, const char* f, void** dests) {
  int stored = 0;
  std::size_t next = 0;
  // Called only for conversions that store, so skipped ones use up no entry of dests. A null
  // destination drops the value, but it is still counted.
  auto dest = [&]() -> void* { return dests ? dests[next++] : nullptr; };
  while (f && *f) {
    const char fc = *f++;
    if (fc == ' ' || fc == '\t') {
      // A blank in the format matches any run of blanks, even an empty one. The first character
      // after the run has been read by then and must go back.
      const int c = in.skip_blanks();
      if (c == -1) break;
      in.back();
      continue;
    }
    if (fc != '%') {
      if (!same_char(in.get(), fc)) {
        in.back();
        break;
      }
      continue;
    }
    bool keep = true;
    if (*f == '*') {
      keep = false;
      ++f;
    }
    // Without a width, %s can store 127 characters and a terminator, so its destination needs 128
    // bytes.
    int width = 127;
    if (*f >= '0' && *f <= '9') width = read_number(f);
    if (*f == 'l') ++f;
    const char letter = *f;
    if (!letter) break;
    ++f;
    bool stop = false;
    switch (letter) {
      case 'd':
      case 'D':
      case 'h':
      case 'o':
      case 'O':
      case 'x':
      case 'X': {
        // 'h' is a conversion of its own here, decimal like 'd', and it too stores four bytes.
        const int base =
            (letter == 'o' || letter == 'O') ? 8 : ((letter == 'x' || letter == 'X') ? 16 : 10);
        int32_t v = 0;
        if (!read_integer(in, base, width, v)) {
          stop = true;
          break;
        }
        if (keep) {
          if (void* p = dest()) std::memcpy(p, &v, sizeof v);
          ++stored;
        }
        break;
      }
      // Blanks are not skipped for a single character, and the width plays no part.
      case 'c': {
        const int c = in.get();
        if (c == -1) {
          stop = true;
          break;
        }
        if (keep) {
          if (void* p = dest()) *static_cast<char*>(p) = static_cast<char>(c);
          ++stored;
        }
        break;
      }
      case 's': {
        std::string s;
        int c = in.skip_blanks();
        bool pending = true;
        // Only the width or the end of the input stops the text; blanks after its first character
        // are taken as part of it.
        while (pending && c != -1 && static_cast<int>(s.size()) < width) {
          s += static_cast<char>(c);
          pending = false;
          if (static_cast<int>(s.size()) < width) {
            c = in.get();
            pending = true;
          }
        }
        if (pending && c != -1) in.back();
        if (keep) {
          if (void* p = dest()) std::memcpy(p, s.c_str(), s.size() + 1);
          ++stored;
        }
        break;
      }
      case 'v': {
        std::string s;
        int c = in.skip_blanks();
        // Takes digits and one leading sign. A decimal point ends the value: from "-12.5" it takes
        // "-12" and gives the point back.
        while (c != -1 && static_cast<int>(s.size()) < width &&
               (is_digit(static_cast<char>(c)) || (s.empty() && (c == '-' || c == '+')))) {
          s += static_cast<char>(c);
          if (static_cast<int>(s.size()) >= width) {
            // Marks that the last character was used, so the test below does not give it back.
            c = -2;  // nothing more read
            break;
          }
          c = in.get();
        }
        if (c != -2) in.back();
        if (s.empty()) {
          stop = true;
          break;
        }
        if (keep) {
          if (void* p = dest()) atov(static_cast<MONEYVAL*>(p)->b, s.c_str(), g_fixo);
          ++stored;
        }
        break;
      }
      case '%':
        if (!same_char(in.get(), '%')) {
          in.back();
          stop = true;
        }
        break;
      default:
        break;
    }
    if (stop) break;
  }
  // -1 is reserved for input that ended before anything was stored. Reading "12" with "%d %d"
  // answers 1.
  return stored == 0 && in.at_end ? -1 : stored;
}

}  // namespace
}  // namespace vorn::money

using namespace vorn::money;

extern "C" {

// args is a copy of the caller's pointer, so the advance made by format_words is not seen outside.
// An exception answers -1.
MONEYVAL2_API int VR_STDCALL MONEYVAL_format(MONEYVAL_SAIDA f, const char* formato,
                                             const intptr_t* args) {
  return guarded(-1, [&] { return format_words(f, formato, args); });
}

// Leaves *args behind the last argument used, so a following call can go on from there.
MONEYVAL2_API int VR_STDCALL MONEYVAL_p_format(MONEYVAL_SAIDA f, const char* formato,
                                               const intptr_t** args) {
  if (!args) return 0;
  return guarded(-1, [&] { return format_words(f, formato, *args); });
}

// No size is passed, so dest must have room for the whole text and its terminator.
MONEYVAL2_API int VR_CDECL _MONEYVAL_sprintf(char* dest, const char* formato, ...) {
  if (!dest) return 0;
  va_list ap;
  va_start(ap, formato);
  VaArgs args{&ap};
  // Kept outside the guarded call: if formatting throws, n is still 0, and pos tells how much text
  // to end and count.
  std::size_t pos = 0;
  int n = 0;
  const bool whole = guarded_void([&] {
    n = format_core(
        [dest, &pos](char c) {
          dest[pos++] = c;
          return true;
        },
        formato, args);
  });
  if (!whole) n = static_cast<int>(pos);
  va_end(ap);
  dest[pos] = '\0';
  return n;
}

MONEYVAL2_API int VR_STDCALL scanfmt(MONEYVAL_ENTRADA g, const char* formato, void** dests) {
  if (!g) return 0;
  return guarded(0, [&] {
    Input in{g};
    return scan_core(in, formato, dests);
  });
}

}  // extern "C"
