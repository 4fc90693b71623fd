// The printer: one pass measures the text, a second writes it into one
// allocation of exactly that size.
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "node.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"

using vorn::plat::guarded;
namespace mem = vorn::plat::mem;
namespace jp = vorn::jsonparse;

namespace {

constexpr std::size_t kTooBig = std::numeric_limits<std::size_t>::max();

// Counts bytes, saturating, so an impossible size is refused, never wrapped.
struct Counter {
  std::size_t n = 0;
  void put(char) { add(1); }
  void put(const char*, std::size_t len) { add(len); }
  void repeat(char, std::size_t count) { add(count); }
  void add(std::size_t k) { n = (n > kTooBig - k) ? kTooBig : n + k; }
};

struct Writer {
  char* p;
  void put(char c) { *p++ = c; }
  void put(const char* s, std::size_t len) {
    std::memcpy(p, s, len);
    p += len;
  }
  void repeat(char c, std::size_t count) {
    std::memset(p, c, count);
    p += count;
  }
};

// The double's text in a bounded work area; empty when it has none.
std::size_t double_text(double x, char (&buf)[64]) {
  if (!std::isfinite(x)) return 0;
  char* const end = buf + sizeof buf - 1;
  std::to_chars_result r{};
  const double a = std::fabs(x);
  // Integral values print without decimals while they are within the
  // bound beyond which every value goes to the exponent form. Integral
  // means exactly so: a tolerance against the floor would print a tiny
  // positive value (1e-20) as 0.
  if (x == std::floor(x) && a <= 1e9) r = std::to_chars(buf, end, x, std::chars_format::fixed, 0);
  else if (a < 1e-6 || a > 1e9) r = std::to_chars(buf, end, x, std::chars_format::scientific, 6);
  else r = std::to_chars(buf, end, x, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) r = std::to_chars(buf, end, x, std::chars_format::scientific, 6);
  return r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// A number kept as text, written as RFC 8259 has it: the parser's lenient
// forms ("1.", "1.e5", "-0.") get the fraction digit they lack, a caller's
// text loses its blanks, a leading plus and redundant leading zeros, and a
// text that is no number at all prints null. The digits are kept.
template <class Out>
void number_text(Out& out, const char* text) {
  std::string_view s = text ? text : "";
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  std::size_t at = 0;
  const bool minus = at < s.size() && s[at] == '-';
  if (at < s.size() && (s[at] == '-' || s[at] == '+')) ++at;
  const std::size_t int_start = at;
  while (at < s.size() && digit(s[at])) ++at;
  std::string_view whole = s.substr(int_start, at - int_start);
  bool point = false;
  std::string_view fraction;
  if (at < s.size() && s[at] == '.') {
    point = true;
    const std::size_t start = ++at;
    while (at < s.size() && digit(s[at])) ++at;
    fraction = s.substr(start, at - start);
  }
  std::string_view exponent;
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    const std::size_t start = at++;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
    const std::size_t digits = at;
    while (at < s.size() && digit(s[at])) ++at;
    if (at == digits) at = s.size() + 1;  // an exponent without digits
    else exponent = s.substr(start, at - start);
  }
  if (at != s.size() || (whole.empty() && fraction.empty())) {
    out.put("null", 4);
    return;
  }
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  if (minus) out.put('-');
  if (whole.empty()) out.put('0');
  else out.put(whole.data(), whole.size());
  if (point) {
    out.put('.');
    if (fraction.empty()) out.put('0');
    else out.put(fraction.data(), fraction.size());
  }
  if (!exponent.empty()) out.put(exponent.data(), exponent.size());
}

template <class Out>
void quoted(Out& out, const char* s) {
  static const char kHex[] = "0123456789ABCDEF";
  out.put('"');
  if (s) {
    for (auto* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
      const unsigned char c = *p;
      char named = 0;
      switch (c) {
        case '"':
          named = '"';
          break;
        case '\\':
          named = '\\';
          break;
        case '/':
          named = '/';
          break;
        case '\b':
          named = 'b';
          break;
        case '\f':
          named = 'f';
          break;
        case '\n':
          named = 'n';
          break;
        case '\r':
          named = 'r';
          break;
        case '\t':
          named = 't';
          break;
        default:
          break;
      }
      if (named) {
        const char esc[2] = {'\\', named};
        out.put(esc, 2);
      } else if (c < 0x20 || c >= 0x80) {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.put(esc, 6);
      } else {
        out.put(static_cast<char>(c));
      }
    }
  }
  out.put('"');
}

template <class Out>
bool value(Out& out, const VJSON* n, std::size_t depth, bool formatted) {
  switch (n->type) {
    case 0:
      out.put("false", 5);
      return true;
    case 1:
      out.put("true", 4);
      return true;
    case 2:
      out.put("null", 4);
      return true;
    case 3:
      quoted(out, n->value.text);
      return true;
    case 6:
    case 7: {
      char buf[jp::kIntegerTextSize];
      out.put(buf, jp::integer_text(n, buf));
      return true;
    }
    case 8: {
      char buf[64];
      const std::size_t len = double_text(n->value.number, buf);
      if (len) out.put(buf, len);
      else out.put("null", 4);  // NaN and infinities have no JSON form
      return true;
    }
    case 9:
    case 10:
      // A number node without its text would leave a hole in the document.
      number_text(out, n->value.text);
      return true;
    case 4:
    case 5: {
      const bool object = n->type == 5;
      const char open = object ? '{' : '[', close = object ? '}' : ']';
      out.put(open);
      if (!n->child) {
        out.put(close);
        return true;
      }
      if (formatted) out.put('\n');
      bool first = true;
      for (const VJSON* k = n->child; k; k = k->next) {
        if (formatted) {
          out.repeat('\t', depth + 1);
          out.put(first ? ' ' : ',');
        } else if (!first) {
          out.put(',');
        }
        first = false;
        if (object) {
          quoted(out, k->name);  // an unnamed item still gets a name, ""
          out.put(':');
          if (formatted) out.put(' ');
        }
        if (!value(out, k, depth + 1, formatted)) return false;
        if (formatted) out.put('\n');
      }
      if (formatted) out.repeat('\t', depth + 1);
      out.put(close);
      return true;
    }
    default:
      return false;
  }
}

char* print(const VJSON* root, bool formatted, int32_t before, int32_t after) {
  if (!root) return nullptr;
  const std::size_t lead = before > 0 ? static_cast<std::size_t>(before) : 0;
  const std::size_t tail = after > 0 ? static_cast<std::size_t>(after) : 0;
  Counter count;
  if (!value(count, root, 0, formatted)) return nullptr;
  count.add(lead);
  count.add(1);
  count.add(tail);
  if (count.n == kTooBig) return nullptr;
  auto* text = static_cast<char*>(mem::alloc(count.n));
  if (!text) return nullptr;
  Writer w{text};
  w.repeat(' ', lead);
  value(w, root, 0, formatted);
  w.put('\0');
  w.repeat('\0', tail);
  return text;
}

}  // namespace

JSONPARSE_API char* VR_STDCALL VJSON_print_com_reserva(const VJSON* no, int32_t formatado,
                                                       int32_t antes, int32_t depois) {
  return guarded<char*>(nullptr, [&] { return print(no, formatado != 0, antes, depois); });
}

JSONPARSE_API char* VR_STDCALL VJSON_print(const VJSON* no, int32_t formatado) {
  return VJSON_print_com_reserva(no, formatado, 0, 0);
}

JSONPARSE_API void VR_STDCALL VJSON_free(char* texto) { mem::release(texto); }

JSONPARSE_API int VR_STDCALL VJSON_DYNSTR_editou(const VJSON* no, int32_t formatado,
                                                 DYNSTR** saida) {
  return guarded(0, [&] {
    if (!saida) return 0;
    char* text = print(no, formatado != 0, 0, 0);
    if (!text) return 0;
    const int rc = DYNSTR_cria_inic(saida, text);
    mem::release(text);
    return rc == DYNSTR_OK ? 1 : 0;
  });
}
