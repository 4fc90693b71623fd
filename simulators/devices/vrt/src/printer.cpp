// The simulated printer of the named-command protocol: its frames, the
// argument parser, its model of named values, canned answers and faults, on
// the kit's device.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <optional>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/sim/dev/clock.hpp"
#include "vorn/sim/vrt.hpp"

namespace vorn::sim::vrt {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex_digit(char c) { return digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Expects a character that hex_digit accepts. Lower case stands above upper case in ASCII, so the
// one comparison with 'a' picks the right base: 'B' and 'b' both give 1 + 10 = 11.
int hex_value(char c) { return digit(c) ? c - '0' : (c >= 'a' ? c - 'a' : c - 'A') + 10; }

// Index of the next `stop` outside double quotes from `from` (inside them
// `\\` and `\xHH` are one byte each); npos when the text ends first.
std::size_t next_unquoted(std::string_view s, std::size_t from, char stop) {
  // The scan has to start outside a quoted text, as nothing tells it otherwise. A quote that is
  // not closed hides every later `stop`, and the answer is then npos.
  bool quoted = false;
  for (std::size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      // A doubled backslash is passed as a pair, so that in `\\"` the second backslash starts no
      // escape and the quote still closes the text. A lone backslash before a quote does not
      // protect it: the quote closes.
      if (c == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
        ++i;
      } else if (c == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hex_digit(s[i + 2]) &&
                 hex_digit(s[i + 3])) {
        i += 3;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == stop) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The four fields of a whole frame "{seq;name;args;count}" and the position
// of its third ';'; false when it has another shape.
struct Fields {
  // These are views into the frame given to split_frame, so they are valid only while that text
  // lives.
  std::string_view sequence, name, args, count;
  // Measured from the '{', which makes the position equal to the number of bytes before that ';',
  // the figure the count field must hold.
  std::size_t third = 0;
};
// Writes `out` only on success. For "{1;AbreGaveta;;0014}" the semicolons stand at 2, 13 and 14:
// the name is the ten letters between the first two, the arguments are empty and `third` is 14.
bool split_frame(std::string_view f, Fields* out) {
  if (f.size() < 2 || f.front() != '{' || f.back() != '}') return false;
  // Only the closing brace is cut off. The '{' stays so that positions in `body` are also
  // positions in the frame, and the first search starts at 1 to step over it.
  const std::string_view body = f.substr(0, f.size() - 1);
  const std::size_t a = next_unquoted(body, 1, ';');
  if (a == std::string_view::npos) return false;
  const std::size_t b = next_unquoted(body, a + 1, ';');
  if (b == std::string_view::npos) return false;
  const std::size_t c = next_unquoted(body, b + 1, ';');
  if (c == std::string_view::npos) return false;
  // A fourth ';' outside quotes means one field too many, so the frame is refused rather than read
  // with a wrong count field.
  if (next_unquoted(body, c + 1, ';') != std::string_view::npos) return false;
  out->sequence = body.substr(1, a - 1);
  out->name = body.substr(a + 1, b - a - 1);
  out->args = body.substr(b + 1, c - b - 1);
  out->count = body.substr(c + 1);
  out->third = c;
  return true;
}

// The count must be four digits with leading zeros: "{1;AbreGaveta;;0014}" matches, while the same
// frame with "14" or "0015" does not.
bool count_matches(const Fields& f) {
  if (f.count.size() != 4) return false;
  std::size_t n = 0;
  for (char c : f.count) {
    if (!digit(c)) return false;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n == f.third;
}

// A rate code: a letter, then up to three letters and digits.
bool alnum_code(std::string_view s) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // The first character has to be a letter, which keeps codes apart from numbers: "T18" passes and
  // "18T" does not.
  if (s.empty() || s.size() > 4 || !letter(s[0])) return false;
  for (char c : s) {
    if (!letter(c) && !digit(c)) return false;
  }
  return true;
}

bool all_digits(std::string_view s) {
  // Empty text is refused on purpose: the callers pass what is left after a '-' or a ',' and count
  // on "" not being a number.
  if (s.empty()) return false;
  for (char c : s) {
    if (!digit(c)) return false;
  }
  return true;
}

// "dd/mm/yy", "dd/mm/20yy" as "dd/mm/yyyy"; "hh:mm:ss" as it is.
bool parse_date(std::string_view s, std::string* out) {
  // The length is tested first, which makes the reads at 2 and 5 stay inside the text.
  if ((s.size() != 8 && s.size() != 10) || s[2] != '/' || s[5] != '/') return false;
  if (!all_digits(s.substr(0, 2)) || !all_digits(s.substr(3, 2)) || !all_digits(s.substr(6))) {
    return false;
  }
  // A four-digit year has to start with "20", so "05/03/1999" is refused, while "05/03/24" gets
  // the century and becomes "05/03/2024".
  if (s.size() == 10 && s.substr(6, 2) != "20") return false;
  *out = std::string(s.substr(0, 6)) + (s.size() == 8 ? "20" : "") + std::string(s.substr(6));
  return true;
}

bool parse_time(std::string_view s) {
  return s.size() == 8 && s[2] == ':' && s[5] == ':' && all_digits(s.substr(0, 2)) &&
         all_digits(s.substr(3, 2)) && all_digits(s.substr(6, 2));
}

// Digits, a comma and exactly `decimals` digits, at most `whole` before it.
bool decimal(std::string_view s, std::size_t whole, std::size_t decimals) {
  const std::size_t comma = s.find(',');
  // The comma's index is also the number of digits before it, so one comparison enforces `whole`.
  // With 4 and 3, "12,500" has its comma at 2 and passes, and "12345,500" has it at 5 and fails.
  if (comma == std::string_view::npos || comma == 0 || comma > whole) return false;
  return all_digits(s.substr(0, comma)) && s.size() - comma - 1 == decimals &&
         all_digits(s.substr(comma + 1));
}

// Takes ten-thousandths: 12345678 splits into 1234 and 5678 and gives "1.234,5678". Callers that
// hold cents go through put_money, which scales them first.
std::string money_text(int64_t v) {
  const bool negative = v < 0;
  // The negation is done unsigned because the smallest int64_t has no positive counterpart, and
  // negating it signed would overflow.
  uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string whole = std::to_string(u / 10000);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A dot goes in where the digits still to come are a multiple of three. For "1234567" that is
    // before the second digit (6 left) and the fifth (3 left), giving "1.234.567"; i > 0 prevents
    // a leading dot.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped.push_back('.');
    grouped.push_back(whole[i]);
  }
  char frac[8];
  std::snprintf(frac, sizeof frac, "%04u", static_cast<unsigned>(u % 10000));
  return (negative ? "-" : "") + grouped + "," + frac;
}

const char* device_fault_name(int code) {
  switch (code) {
    case kCountOff:
      return "countoff";
    case kResultText:
      return "resulttext";
    case kResult:
      return "result";
    case kShortSequence:
      return "shortseq";
    case kSplit:
      return "split";
    case kOversize:
      return "oversize";
    case kRaw:
      return "raw";
    case kData:
      return "data";
    default:
      return "device";
  }
}

}  // namespace

// A bad token does not stop the parsing: it is kept as kBad and the rest is still read, so the
// journal shows all the arguments. Empty text is a valid, empty list. execute() turns a false
// result into the bad-parameter answer.
bool parse_params(std::string_view text, std::vector<Param>* out) {
  out->clear();
  bool good = true;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    Param p;
    const std::size_t eq = text.find('=', i);
    const std::size_t blank = text.find(' ', i);
    // The token is no pair when no '=' follows, when a blank comes before the '=', or when the
    // name is empty. In "ABC Valor=1,00" the blank at 3 precedes the '=' at 9, so "ABC" is kept as
    // bad and the parsing goes on at the blank.
    if (eq == std::string_view::npos || (blank != std::string_view::npos && blank < eq) ||
        eq == i) {
      p.kind = Param::kBad;
      p.name = std::string(text.substr(i, blank == std::string_view::npos ? blank : blank - i));
      out->push_back(p);
      good = false;
      if (blank == std::string_view::npos) break;
      i = blank;
      continue;
    }
    p.name = std::string(text.substr(i, eq - i));
    std::size_t j = eq + 1;
    if (j < text.size() && text[j] == '"') {
      // A quoted text: escapes taken, ended by the closing quote.
      std::size_t k = j + 1;
      bool closed = false;
      while (k < text.size()) {
        const char c = text[k];
        if (c == '"') {
          closed = true;
          ++k;
          break;
        }
        // These escape rules must stay the same as those of next_unquoted. If they differed, the
        // frame cutter and this parser would disagree about which quote ends a text. A backslash
        // that starts neither escape is kept as an ordinary byte.
        if (c == '\\' && k + 1 < text.size() && text[k + 1] == '\\') {
          p.value.push_back('\\');
          k += 2;
        } else if (c == '\\' && k + 3 < text.size() && text[k + 1] == 'x' &&
                   hex_digit(text[k + 2]) && hex_digit(text[k + 3])) {
          // Two hex digits make one byte: `\x41` is 4 * 16 + 1 = 65, the letter 'A'.
          p.value.push_back(
              static_cast<char>(hex_value(text[k + 2]) * 16 + hex_value(text[k + 3])));
          k += 4;
        } else {
          p.value.push_back(c);
          ++k;
        }
      }
      // The closing quote must be followed by a blank or the end of the text. `A="x"B=1` therefore
      // marks A as bad, and the loop goes on to read B=1 as a pair of its own.
      p.kind = closed && (k == text.size() || text[k] == ' ') ? Param::kText : Param::kBad;
      j = k;
    } else {
      // A right-aligned field ("CodAliquota=  T", "ValorAcrescimo= 1,00"):
      // blanks after the '=' before a token that is no pair of its own.
      if (j < text.size() && text[j] == ' ') {
        std::size_t t = j;
        while (t < text.size() && text[t] == ' ') ++t;
        const std::size_t e = std::min(text.find(' ', t), text.size());
        // The blanks are skipped only if the next token has no '='. In "CodAliquota=  T" the value
        // is "T"; in "Unidade= Valor=1,00" the next token is a pair, so Unidade keeps an empty
        // value, which falls through to kBad.
        if (t < text.size() && text.substr(t, e - t).find('=') == std::string_view::npos) j = t;
      }
      std::size_t k = text.find(' ', j);
      if (k == std::string_view::npos) k = text.size();
      const std::string_view v = text.substr(j, k - j);
      p.value = std::string(v);
      // The length test keeps a single '#' from counting as both the opening and the closing mark.
      if (v.size() >= 2 && v.front() == '#' && v.back() == '#') {
        const std::string_view inner = v.substr(1, v.size() - 2);
        std::string date;
        // The date is stored without its marks and with a four-digit year, so its length does not
        // depend on how the sender wrote it.
        if (parse_date(inner, &date)) {
          p.kind = Param::kDate;
          p.value = date;
        } else if (parse_time(inner)) {
          p.kind = Param::kTime;
          p.value = std::string(inner);
        } else {
          p.kind = Param::kBad;
        }
      } else if (all_digits(v) || (v.size() > 1 && v[0] == '-' && all_digits(v.substr(1)))) {
        p.kind = Param::kInteger;
      } else if (decimal(v, 9, 2) || (v.size() > 1 && v[0] == '-' && decimal(v.substr(1), 9, 2))) {
        // The number of decimals tells money from a quantity: "12,50" is money, "1,500" a quantity
        // and "1,5" neither, so it ends as bad. A minus sign is taken for integers and money but
        // not for quantities.
        p.kind = Param::kMoney;
      } else if (decimal(v, 4, 3)) {
        p.kind = Param::kQuantity;
      } else if (alnum_code(v)) {
        p.kind = Param::kCode;
      } else {
        p.kind = Param::kBad;
      }
      j = k;
    }
    if (p.kind == Param::kBad) good = false;
    out->push_back(std::move(p));
    // `j` is past the '=' by now, so each turn moves forward even when the value is empty.
    i = j;
  }
  return good;
}

std::string Frame::param(std::string_view n) const {
  // The first of several equal names wins. An absent parameter and one with an empty value look
  // the same to the caller, which is why the commands test for empty to report a missing
  // parameter.
  for (const Param& p : params) {
    if (p.name == n) return p.value;
  }
  return {};
}

dev::Fault device_fault(DeviceFault kind, std::vector<int> values, std::string bytes) {
  dev::Fault f = dev::device_fault(kind, std::move(values));
  f.bytes = std::move(bytes);
  return f;
}

std::string reply_frame(std::string_view sequence, std::string_view result, std::string_view data) {
  std::string head = "{";
  // The opening brace is part of `head`, so its size is the count as it stands. Sequence "1",
  // result "0" and no data make "{1;0;", five bytes, and the reply "{1;0;;0005}".
  head.append(sequence).append(";").append(result).append(";").append(data);
  char count[8];
  // The remainder keeps the field at four digits for an oversized reply too: a head of 12345 bytes
  // is counted as "2345".
  std::snprintf(count, sizeof count, "%04u", static_cast<unsigned>(head.size()) % 10000);
  return head + ";" + count + "}";
}

namespace {

// Used both for the live command and for the journal's frames. `raw` is filled before the split,
// so a frame that does not split still shows what was received, with its other fields empty.
void parse_frame(std::string_view raw, Frame& f) {
  f.raw = std::string(raw);
  Fields fields;
  if (!split_frame(raw, &fields)) return;
  f.sequence = std::string(fields.sequence);
  f.name = std::string(fields.name);
  f.args = std::string(fields.args);
  parse_params(fields.args, &f.params);
}

}  // namespace

// The model behind Printer. The kit hands received bytes to cut(), which finds a frame and checks
// its count; answer() parses it, lets execute() change the model, then builds the reply and bends
// it by the queued faults. The receipt commands share the named integers with the readings, so a
// test can see or alter the state through either side.
struct Printer::Impl : dev::Protocol {
  // Values are kept as the text that goes on the wire, so a reading only adds the prefix and the
  // closing mark. Code that needs a number parses it again, as integer_of does.
  std::map<std::string, std::string> integers, money, texts, dates, times;
  std::map<std::string, bool> indicators;
  struct Canned {
    int result;
    std::string data;
  };
  std::map<std::string, Canned> canned;
  int busy_ms = 0;
  int drawer = 0;
  int x_readings = 0;
  std::vector<std::string> roll;
  std::vector<std::string> paper() const override { return roll; }
  // `times` counts down to 0. A used-up entry stays in the map but is passed over, and the model's
  // own value is answered again.
  struct Scripted {
    std::string value;
    int times;
  };
  std::map<std::string, Scripted> scripted;
  std::map<int, std::string> forms, non_fiscal;
  struct Rate {
    bool icms;
    std::string rate, name;
  };
  std::map<int, Rate> rates;
  // The receipt model (see vrt.hpp).
  Printer::Receipt receipt;
  // The sums here are in cents and are the source; the named money values such as "GT" are texts
  // rewritten from them by put_money.
  int64_t grand_total = 0;
  std::map<std::string, int64_t> rate_totals;
  std::map<int, int64_t> form_totals;
  int columns = 48;
  int slot_polls = 0;  // a document in the slot: sensor readings until taken
  std::map<std::string, int> refuse_once;
  int64_t clock_offset = 0;
  bool live_clock = false;  // "Data" and "Hora" from the computer's clock
  int64_t change_total = 0;
  // The length of the roll at the last answer, against which the next answer tells whether its
  // command printed.
  std::size_t printed_lines = 0;

  // Also reads quantities, since dropping the comma works for any fixed number of decimals:
  // "12,50" gives 1250 cents and "1,500" gives 1500 thousandths. Empty text gives 0, so callers
  // check for a missing value themselves.
  static int64_t money_cents(const std::string& v) {
    // "000000012,50" or "-000000001,00": the digits without the comma.
    std::string d;
    for (char c : v) {
      if (digit(c)) d.push_back(c);
    }
    int64_t n = 0;
    vorn::plat::parse_i64(d.empty() ? "0" : d.c_str(), 0, INT64_MAX, &n);
    return !v.empty() && v[0] == '-' ? -n : n;
  }
  // AbreCupomFiscal needs state 1 and sets 2, in which items are taken; a subtotal adjustment sets
  // 4, a payment short of the total 8 and one that covers it 16. EncerraDocumento and CancelaCupom
  // go back to 1. The state is a named integer, so "EscreveInteiro" and set_integer can change it
  // as well.
  void set_fiscal_state(int v) { integers["EstadoFiscal"] = std::to_string(v); }
  int fiscal_state() const {
    const auto v = integers.find("EstadoFiscal");
    // With no stored state the printer counts as ready for a receipt, so a test can open one
    // without calling set_model first.
    int32_t n = 1;
    if (v != integers.end()) vorn::plat::parse_i32(v->second.c_str(), 0, 999999, &n);
    return n;
  }
  // A name that is not stored reads as 0, so bump() takes a fresh counter to 1. Printer::integer
  // differs: it answers -1 there.
  int64_t integer_of(const std::string& name) const {
    const auto v = integers.find(name);
    int64_t n = 0;
    if (v != integers.end()) vorn::plat::parse_i64(v->second.c_str(), INT64_MIN, INT64_MAX, &n);
    return n;
  }
  void bump(const std::string& name) { integers[name] = std::to_string(integer_of(name) + 1); }
  // Cents become ten-thousandths: 1250 * 100 = 125000, which money_text writes as "12,5000".
  void put_money(const std::string& name, int64_t cents) { money[name] = money_text(cents * 100); }
  // The paper roll: the text cut into lines of the printer's columns.
  void print(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t lf = text.find('\n', at);
      const std::size_t end = lf == std::string::npos ? text.size() : lf;
      std::string line = text.substr(at, end - at);
      // The body runs at least once so that an empty line between two line feeds still takes a
      // line of the roll. With 48 columns a line of 100 bytes becomes 48, 48 and 4, and one of
      // exactly 96 leaves no blank line behind. Empty text never gets here and prints nothing.
      do {
        roll.push_back(line.substr(0, static_cast<std::size_t>(columns)));
        line = line.size() > static_cast<std::size_t>(columns)
                   ? line.substr(static_cast<std::size_t>(columns))
                   : std::string();
      } while (!line.empty());
      at = end + 1;
    }
  }
  static std::string cents_text(int64_t c) {
    char t[32];
    // The sign is written on its own because -5 / 100 is 0 and would lose it: -5 cents has to read
    // "-0,05".
    std::snprintf(t, sizeof t, "%s%lld,%02lld", c < 0 ? "-" : "",
                  static_cast<long long>((c < 0 ? -c : c) / 100),
                  static_cast<long long>((c < 0 ? -c : c) % 100));
    return t;
  }
  // The computer's clock plus the offset: "dd/mm/yyyy" or "hh:mm:ss".
  std::string clock_text(bool date) const {
    const int64_t t = dev::local_civil_seconds() + clock_offset;
    // Division truncates toward zero, so times before the epoch are shifted to round down. For t =
    // -1 the day is -1 and the seconds left are 86399, that is 23:59:59 of the day before.
    const int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    const int64_t secs = t - days * 86400;
    char text[16];
    if (date) {
      int y = 0, m = 0, d = 0;
      dev::civil_date(days, y, m, d);
      std::snprintf(text, sizeof text, "%02d/%02d/%04d", d, m, y % 10000);
    } else {
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(secs / 3600),
                    static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    }
    return text;
  }
  // The saved state: the named values and the day's sums, one per line as
  // "kind name=value" (names and values hold no line feed).
  std::optional<std::string> state_text() const override {
    std::string t = "vrtsim-state 1\n";
    // Entries whose name holds '=' or a line feed, or whose value holds a line feed, are left out,
    // as restore() splits on just those characters. A value may contain '='.
    auto put = [&t](const char* kind, const std::map<std::string, std::string>& m) {
      for (const auto& [k, v] : m) {
        if (k.find('\n') == std::string::npos && k.find('=') == std::string::npos &&
            v.find('\n') == std::string::npos) {
          t += std::string(kind) + " " + k + "=" + v + "\n";
        }
      }
    };
    put("i", integers);
    put("m", money);
    put("t", texts);
    put("d", dates);
    put("h", times);
    for (const auto& [k, v] : indicators) t += "b " + k + "=" + (v ? "1" : "0") + "\n";
    t += "g gt=" + std::to_string(grand_total) + "\n";
    t += "g troco=" + std::to_string(change_total) + "\n";
    for (const auto& [k, v] : form_totals)
      t += "f " + std::to_string(k) + "=" + std::to_string(v) + "\n";
    for (const auto& [k, v] : rate_totals) {
      if (k.find('=') == std::string::npos) t += "r " + k + "=" + std::to_string(v) + "\n";
    }
    return t;
  }
  bool restore(const std::string& text) override {
    // Only the header line is required. Lines of another shape or of an unknown kind are skipped,
    // and what is read is laid over the present values; nothing is cleared first.
    if (!text.starts_with("vrtsim-state 1\n")) return false;
    std::size_t at = text.find('\n') + 1;
    while (at < text.size()) {
      const std::size_t lf = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, lf - at);
      at = lf + 1;
      const std::size_t eq = line.find('=');
      if (line.size() < 3 || line[1] != ' ' || eq == std::string::npos) continue;
      // The name starts at 2, after the kind letter and its blank: "i COO=5" has its '=' at 5, so
      // the name is the 3 characters from 2 on and the value is "5".
      const std::string k = line.substr(2, eq - 2), v = line.substr(eq + 1);
      int64_t n = 0;
      const bool number = vorn::plat::parse_i64(v.c_str(), INT64_MIN, INT64_MAX, &n);
      switch (line[0]) {
        case 'i':
          integers[k] = v;
          break;
        case 'm':
          money[k] = v;
          break;
        case 't':
          texts[k] = v;
          break;
        case 'd':
          dates[k] = v;
          break;
        case 'h':
          times[k] = v;
          break;
        case 'b':
          indicators[k] = v == "1";
          break;
        case 'g':
          if (number && k == "gt") grand_total = n;
          if (number && k == "troco") change_total = n;
          break;
        case 'f': {
          int32_t form = 0;
          // The same range of form codes that PagaCupom accepts; other keys are ignored.
          if (number && vorn::plat::parse_i32(k.c_str(), 0, 99, &form)) form_totals[form] = n;
          break;
        }
        case 'r':
          if (number) rate_totals[k] = n;
          break;
        default:
          break;
      }
    }
    return true;
  }
  // The receipt commands; false when the name is not one of them.
  bool receipt_command(const Frame& f, int* result, std::string* data) {
    Printer::Receipt& r = receipt;
    // Read once, before the command changes anything, so the tests below see the state the command
    // arrived in.
    const int state = fiscal_state();
    // Used as `return refuse(...), true`: the comma sets the result and still returns true, which
    // means the command was recognised. Returning false would send the name on to the other
    // commands in execute().
    auto refuse = [&](Meaning m) { *result = result_number(m); };
    if (f.name == "AbreCupomFiscal") {
      if (r.open || state != 1) return refuse(Meaning::kWrongState), true;
      // The last closed receipt stays readable through receipt() until this point, where the new
      // one replaces it.
      r = Printer::Receipt{};
      r.open = true;
      // The counters go up before they are copied, so the receipt carries its own numbers and not
      // those of the one before.
      bump("COO");
      bump("CCF");
      r.coo = integer_of("COO");
      r.ccf = integer_of("CCF");
      // The values are kept in this fixed order, whatever order the sender used, and absent ones
      // leave no gap in the list.
      for (const char* k : {"EnderecoConsumidor", "IdConsumidor", "NomeConsumidor"}) {
        const std::string v = f.param(k);
        if (!v.empty()) r.consumer.push_back(v);
      }
      set_fiscal_state(2);
      char head[64];
      std::snprintf(head, sizeof head, "COO: %06lld CCF: %06lld", static_cast<long long>(r.coo),
                    static_cast<long long>(r.ccf));
      print("CUPOM FISCAL");
      print(head);
      for (const auto& c : r.consumer) print("CONSUMIDOR: " + c);
      return true;
    }
    if (f.name == "VendeItem") {
      if (!r.open || state != 2) return refuse(Meaning::kWrongState), true;
      Printer::Item it;
      it.rate = f.param("CodAliquota");
      it.code = f.param("CodProduto");
      it.name = f.param("NomeProduto");
      it.unit = f.param("Unidade");
      it.price = money_cents(f.param("PrecoUnitario"));
      it.quantity = money_cents(f.param("Quantidade"));
      // An absent price or quantity would otherwise pass as zero. The item is added only after
      // this test, so a refusal leaves the receipt as it was.
      if (it.rate.empty() || f.param("PrecoUnitario").empty() || f.param("Quantidade").empty()) {
        return refuse(Meaning::kMissingParameter), true;
      }
      const bool rounds = integer_of("Arredondamento") == 1;
      // Cents times thousandths, divided by 1000, gives cents. A price of 199 and a quantity of
      // 335 make 66665: cut off that is 66, and with "Arredondamento" at 1 the added 500 makes it
      // 67.
      it.total = (it.price * it.quantity + (rounds ? 500 : 0)) / 1000;
      r.items.push_back(it);
      char line[96];
      std::snprintf(line, sizeof line, "%03zu %s %s", r.items.size(), it.code.c_str(),
                    it.rate.c_str());
      print(line);
      print(it.name);
      // Adding 1000 and dropping the first digit keeps the zeros of the fraction: a quantity of
      // 1005 gives "1005", then "005", and prints as "1,005".
      print(cents_text(it.price) + " x " + std::to_string(it.quantity / 1000) + "," +
            std::to_string(1000 + it.quantity % 1000).substr(1) + " " + it.unit + " = " +
            cents_text(it.total));
      return true;
    }
    if (f.name == "CancelaItemFiscal") {
      int32_t n = 0;
      if (!r.open || state != 2) return refuse(Meaning::kWrongState), true;
      // The order of the tests matters: the number has to be parsed and compared with the list
      // before it may index it. An item can be cancelled only once.
      if (!vorn::plat::parse_i32(f.param("NumItem").c_str(), 1, 999, &n) ||
          static_cast<std::size_t>(n) > r.items.size() || r.items[n - 1].cancelled) {
        return refuse(Meaning::kBadParameter), true;
      }
      // The item is marked and not removed, because item numbers are positions and removing one
      // would renumber those after it. total() and the sums by rate skip it.
      r.items[n - 1].cancelled = true;
      print("CANCELADO ITEM " + std::to_string(n));
      return true;
    }
    if (f.name == "AcresceItemFiscal") {
      if (!r.open || state != 2 || r.items.empty()) return refuse(Meaning::kWrongState), true;
      // Without "NumItem" the adjustment goes to the last item sold, which is why an empty receipt
      // is refused first.
      int32_t n = static_cast<int32_t>(r.items.size());
      const std::string num = f.param("NumItem");
      if (!num.empty() && (!vorn::plat::parse_i32(num.c_str(), 1, 999, &n) ||
                           static_cast<std::size_t>(n) > r.items.size())) {
        return refuse(Meaning::kBadParameter), true;
      }
      // One command serves both directions: "-1,00" reads as -100 and is a discount. Repeated
      // adjustments of an item add up.
      const int64_t v = money_cents(f.param("ValorAcrescimo"));
      r.items[n - 1].adjustment += v;
      print((v < 0 ? "DESCONTO ITEM " : "ACRESCIMO ITEM ") + std::to_string(n) + " " +
            cents_text(v));
      return true;
    }
    if (f.name == "AcresceSubtotal") {
      if (!r.open || (state != 2 && state != 4)) return refuse(Meaning::kWrongState), true;
      const int64_t v = money_cents(f.param("ValorAcrescimo"));
      r.subtotal_adjustment += v;
      // VendeItem asks for state 2, so after a subtotal adjustment no more items are taken, while
      // further adjustments and payments are.
      set_fiscal_state(4);
      print((v < 0 ? "DESCONTO SUBTOTAL " : "ACRESCIMO SUBTOTAL ") + cents_text(v));
      return true;
    }
    if (f.name == "PagaCupom") {
      int32_t form = -1;
      if (!r.open || (state != 2 && state != 4 && state != 8)) {
        return refuse(Meaning::kWrongState), true;
      }
      if (!vorn::plat::parse_i32(f.param("CodMeioPagamento").c_str(), 0, 99, &form) ||
          f.param("Valor").empty()) {
        return refuse(Meaning::kMissingParameter), true;
      }
      const int64_t v = money_cents(f.param("Valor"));
      // Several payments with the same form add up under one key, while their texts are kept one
      // by one.
      r.payments[form] += v;
      r.payment_texts.push_back(f.param("TextoAdicional"));
      // The day's total of the form grows with the payment itself and does not wait for the
      // receipt to close; the named value is then rewritten from it.
      form_totals[form] += v;
      char name[40];
      std::snprintf(name, sizeof name, "TotalDiaMeioPagamento[%02d]", form);
      put_money(name, form_totals[form]);
      print("PAGAMENTO " + std::to_string(form) + " " + cents_text(v));
      if (!f.param("TextoAdicional").empty()) print(f.param("TextoAdicional"));
      // For a total of 1000 cents, a payment of 600 gives state 8 and another of 500 brings it to
      // 1100 and state 16. The 100 too many become change in EncerraDocumento.
      set_fiscal_state(r.paid() >= r.total() ? 16 : 8);
      return true;
    }
    if (f.name == "EncerraDocumento") {
      // Tested before the receipt's state, so a document in the slot gives the printer error
      // whatever the stage, and the receipt stays open for another try.
      if (slot_polls > 0) return refuse(Meaning::kPrinterError), true;
      if (!r.open || state != 16) return refuse(Meaning::kWrongState), true;
      const int64_t change = r.paid() - r.total();
      if (change > 0) {
        change_total += change;
        put_money("TotalDiaTroco", change_total);
        print("TROCO " + cents_text(change));
      }
      for (const auto& it : r.items) {
        // Only item amounts go to the rates; the subtotal adjustment is in the grand total alone.
        // An item of 1000 with a subtotal discount of 100 adds 1000 to its rate and 900 to the
        // grand total.
        if (!it.cancelled) rate_totals[it.rate] += it.total + it.adjustment;
      }
      grand_total += r.total();
      put_money("GT", grand_total);
      r.closing_text = f.param("TextoPromocional");
      print(r.closing_text);
      // Just the flag is cleared: items and payments stay for receipt(), and the number in `coo`
      // lets CancelaCupom act on the closed receipt.
      r.open = false;
      set_fiscal_state(1);
      return true;
    }
    if (f.name == "CancelaCupom") {
      if (r.open) {
        r.open = false;
      } else if (r.coo == 0) {
        // A `coo` of 0 is the value of a receipt that was never opened, so there is nothing to
        // cancel.
        return refuse(Meaning::kWrongState), true;
      }
      // The cancellation takes a document number of its own; the receipt keeps the one it was
      // opened with.
      bump("COO");
      print("CUPOM CANCELADO");
      set_fiscal_state(1);
      return true;
    }
    if (f.name == "IdentificaConsumidor") {
      for (const char* k : {"EnderecoConsumidor", "IdConsumidor", "NomeConsumidor"}) {
        const std::string v = f.param(k);
        if (!v.empty()) print("CONSUMIDOR: " + v);
      }
      return true;
    }
    if (f.name == "ImprimeTexto") {
      print(f.param("TextoLivre"));
      return true;
    }
    (void)data;
    return false;
  }

  // The integer value of a parameter; -1 when it is not one.
  static int index_param(const Frame& f, const char* name) {
    // Absent, unreadable and out-of-range values all give -1, and the table readings answer each
    // of them as a missing parameter.
    int32_t v = -1;
    return vorn::plat::parse_i32(f.param(name).c_str(), 0, 999, &v) ? v : -1;
  }

  dev::Cut cut(std::string_view pending) override {
    if (pending.empty()) return {};
    // Bytes before a '{' cannot belong to a frame and are dropped up to the brace, or altogether
    // when there is none.
    if (pending[0] != '{') {
      const std::size_t open = pending.find('{');
      return {dev::Cut::kDrop, open == std::string_view::npos ? pending.size() : open};
    }
    // The search respects quotes, so a '}' inside a text does not end the frame.
    const std::size_t end = next_unquoted(pending, 1, '}');
    if (end == std::string_view::npos) {
      // An unfinished frame may wait for more bytes only up to the size limit. Without this an
      // unclosed quote, which hides every '}', would keep the line waiting without end.
      if (pending.size() > kMaxFrame) return {dev::Cut::kReject, pending.size()};
      return {};
    }
    if (end + 1 > kMaxFrame) return {dev::Cut::kReject, end + 1};
    Fields fields;
    // Shape and count are checked here, before a frame is passed on, so answer() does not check
    // them again.
    if (!split_frame(pending.substr(0, end + 1), &fields) || !count_matches(fields)) {
      return {dev::Cut::kReject, end + 1};
    }
    return {dev::Cut::kFrame, end + 1};
  }

  // The result and data the model gives a command.
  void execute(const Frame& f, bool params_good, int* result, std::string* data) {
    *result = 0;
    data->clear();
    // Canned answers come before everything else: they also cover unknown commands and bad
    // arguments, and the model does not act on the command at all.
    const auto c = canned.find(f.name);
    if (c != canned.end()) {
      *result = c->second.result;
      *data = c->second.data;
      return;
    }
    if (!params_good) {
      *result = result_number(Meaning::kBadParameter);
      return;
    }
    // Shared by the readings of stored texts. `key` is the parameter that holds the wanted name,
    // and `close` ends the value, '#' for dates and times and a quote for texts. No name given and
    // a name not stored are different results.
    auto named = [&](const std::map<std::string, std::string>& values, const char* key,
                     std::string_view close) {
      const std::string name = f.param(key);
      if (name.empty()) {
        *result = result_number(Meaning::kMissingParameter);
        return;
      }
      const auto v = values.find(name);
      if (v == values.end()) {
        *result = result_number(Meaning::kUnknownName);
        return;
      }
      *data = std::string(value_prefix(f.name)) + v->second + std::string(close);
    };
    if (f.name == "LeInteiro") {
      // The script is looked up before the stored values, so it can answer a name the model does
      // not hold.
      const auto s = scripted.find(f.param("NomeInteiro"));
      if (s != scripted.end() && s->second.times > 0) {
        --s->second.times;
        *data = std::string(value_prefix(f.name)) + s->second.value;
        return;
      }
      named(integers, "NomeInteiro", "");
    } else if (f.name == "LeMoeda") {
      named(money, "NomeDadoMonetario", "");
    } else if (f.name == "LeTexto") {
      named(texts, "NomeTexto", "\"");
    } else if (f.name == "LeData" && live_clock && f.param("NomeData") == "Data" &&
               !dates.count("Data")) {
      *data = std::string(value_prefix(f.name)) + clock_text(true) + "#";
    } else if (f.name == "LeHora" && live_clock && f.param("NomeHora") == "Hora" &&
               !times.count("Hora")) {
      *data = std::string(value_prefix(f.name)) + clock_text(false) + "#";
    } else if (f.name == "LeData") {
      // "Data" itself also ends here when the live clock is off or a date is stored under that
      // name.
      named(dates, "NomeData", "#");
    } else if (f.name == "LeHora") {
      named(times, "NomeHora", "#");
    } else if (f.name == "LeIndicador" && f.param("NomeIndicador") == "SensorAutenticacao" &&
               slot_polls > 0) {
      // Each reading uses up one poll before the answer is chosen. With 2 polls set the first
      // reading leaves 1 and answers '1'; the second leaves 0 and answers '0', and
      // EncerraDocumento is no longer refused for the slot.
      --slot_polls;
      *data = std::string(indicator_prefix()) + (slot_polls > 0 ? "1" : "0");
    } else if (f.name == "LeIndicador") {
      const std::string name = f.param("NomeIndicador");
      const auto v = indicators.find(name);
      if (v == indicators.end()) {
        *result = result_number(name.empty() ? Meaning::kMissingParameter : Meaning::kUnknownName);
      } else {
        *data = std::string(indicator_prefix()) + (v->second ? "1" : "0");
      }
    } else if (f.name == "AbreGaveta") {
      ++drawer;
    } else if (f.name == "EmiteLeituraX") {
      const std::string to = f.param("Destino");
      if (to != "I" && to != "S") {
        *result = result_number(to.empty() ? Meaning::kMissingParameter : Meaning::kBadParameter);
        return;
      }
      // An X reading opens the day.
      if (to == "I") {
        ++x_readings;
        roll.push_back("LEITURA X");
        // The count() guards the operator[], which would otherwise add an empty "COO" to the named
        // values.
        roll.push_back("COO: " + (integers.count("COO") ? integers["COO"] : std::string("0")));
      }
      // Both destinations open the day; only "I" prints and counts as an X reading.
      indicators["DiaAberto"] = true;
      indicators["DiaFechado"] = false;
    } else if (f.name == "AcertaHorarioVerao") {
      const std::string on = f.param("EntradaHV");
      if (on != "0" && on != "1") {
        *result = result_number(on.empty() ? Meaning::kMissingParameter : Meaning::kBadParameter);
        return;
      }
      indicators["HorarioVerao"] = on == "1";
    } else if (f.name == "LeMeioPagamento" || f.name == "LeNaoFiscal") {
      const bool form = f.name == "LeMeioPagamento";
      const int index = index_param(f, form ? "CodMeioPagamentoProgram" : "CodNaoFiscal");
      const auto& table = form ? forms : non_fiscal;
      const auto v = table.find(index);
      // The index is judged before the search result, so an unusable parameter is not reported as
      // an entry that is not programmed.
      if (index < 0) {
        *result = result_number(Meaning::kMissingParameter);
      } else if (v == table.end()) {
        *result = result_number(Meaning::kNotProgrammed);
      } else {
        *data = form ? payment_form_data(index, v->second) : non_fiscal_data(index, v->second);
      }
    } else if (f.name == "LeAliquota") {
      const int index = index_param(f, "CodAliquotaProgramavel");
      const auto v = rates.find(index);
      if (index < 0) {
        *result = result_number(Meaning::kMissingParameter);
      } else if (v == rates.end()) {
        *result = result_number(Meaning::kNotProgrammed);
      } else {
        *data = rate_data(index, v->second.icms, v->second.name, v->second.rate);
      }
    } else if (receipt_command(f, result, data)) {
      // the receipt model answered
    } else if (f.name == "EscreveInteiro") {
      const std::string name = f.param("NomeInteiro");
      const std::string value = f.param("ValorInteiro");
      if (name.empty() || value.empty()) {
        *result = result_number(Meaning::kMissingParameter);
      } else {
        // The digits are stored as received: "007" is read back as "007". Writing "EstadoFiscal"
        // or "Arredondamento" changes how the receipt commands behave from the next one on.
        integers[name] = value;
      }
    } else {
      *result = result_number(Meaning::kUnknownCommand);
    }
  }

  dev::Reply answer(std::string_view raw, std::vector<dev::Fault>& faults) override {
    Frame f;
    parse_frame(raw, f);
    // parse_frame has already filled the same list but drops the verdict, which execute() needs.
    const bool good = parse_params(f.args, &f.params);
    dev::Reply reply;
    reply.label = f.name;
    // With a fault that keeps the command from the device, the reply carries just the label and
    // execute() is not run, so no counter, receipt or script moves.
    if (!dev::reaches_device(faults)) return reply;
    int result = 0;
    std::string data;
    execute(f, good, &result, &data);
    // Looked up after execute(), so the command has had its full effect and only the result number
    // changes. The entry is erased at once, and the next command of that name answers normally.
    const auto once = refuse_once.find(f.name);
    if (once != refuse_once.end()) {
      result = once->second;
      refuse_once.erase(once);
    }
    // Command names that start with "Le" are taken as readings; every other command is reported as
    // a change of state, even one that was refused.
    reply.state_changed = !f.name.starts_with("Le");
    reply.printed = roll.size() != printed_lines;
    printed_lines = roll.size();
    std::string sequence = f.sequence;
    std::string result_text = std::to_string(result);
    int count_off = 0;
    int split_at = -1, split_ms = 0;
    const dev::Fault* raw_fault = nullptr;
    // The faults touch only the reply, as the model has already acted. They are applied in queue
    // order, so where two set the same field the later one stands.
    for (const dev::Fault& x : faults) {
      if (x.kind != dev::FaultKind::kDevice) continue;
      const int v0 = x.values.empty() ? 0 : x.values[0];
      switch (x.code) {
        case kCountOff:
          count_off = v0;
          break;
        case kResultText:
          result_text = x.bytes;
          break;
        case kResult:
          result_text = std::to_string(v0);
          break;
        case kShortSequence:
          sequence = sequence.substr(0, 2);
          break;
        case kSplit:
          split_at = v0;
          split_ms = x.values.size() > 1 ? x.values[1] : 0;
          break;
        case kOversize:
          // A negative size counts as 0, since the cast to an unsigned size would make it
          // enormous.
          data.assign(static_cast<std::size_t>(v0 < 0 ? 0 : v0), 'X');
          result_text = "0";
          break;
        case kRaw:
          raw_fault = &x;
          break;
        case kData:
          data = x.bytes;
          result_text = "0";
          break;
        default:
          break;
      }
    }
    std::string bytes = reply_frame(sequence, result_text, data);
    if (count_off != 0) {
      // The tail ";dddd}" is 6 bytes, so what comes before it is the counted part. The reply
      // "{1;0;;0005}" has 11 bytes, a head of 5 and, with an offset of 1, goes out with "0006".
      const std::size_t head = bytes.size() - 6;
      char count[8];
      std::snprintf(count, sizeof count, "%04d", static_cast<int>(head) + count_off);
      bytes = bytes.substr(0, head) + ";" + count + "}";
    }
    // Replaces the finished reply, so the faults on its fields no longer show; a split still
    // applies to the raw bytes.
    if (raw_fault) bytes = raw_fault->bytes;
    // A split at or past the end leaves the reply whole. The rest has to be copied to the stream
    // before resize() cuts it off.
    if (split_at >= 0 && static_cast<std::size_t>(split_at) < bytes.size()) {
      reply.streams = true;
      reply.stream.push_back({split_ms, bytes.substr(static_cast<std::size_t>(split_at))});
      bytes.resize(static_cast<std::size_t>(split_at));
    }
    reply.bytes = std::move(bytes);
    if (busy_ms > 0) {
      // Busy from the command on: CTS is down before the reply goes out.
      reply.line_steps = {{plat::serial::kCts, false, dev::LineStep::kBeforeAnswer, 0},
                          {plat::serial::kCts, true, dev::LineStep::kAfterMs, busy_ms}};
    }
    return reply;
  }

  std::string fault_name(const dev::Fault& f) const override { return device_fault_name(f.code); }
  unsigned owned_lines() const override { return plat::serial::kCts; }
};

// The Device base receives the Impl and owns it; impl_ is a plain pointer to that same object. The
// cast holds because this constructor is what made the protocol an Impl. The base is built first,
// so protocol() is ready here.
Printer::Printer() : Device(std::make_unique<Impl>()), impl_(static_cast<Impl*>(&protocol())) {}

Printer::~Printer() = default;

// Like the other methods that use impl_, this one takes hold() first and keeps it to the end; a
// new accessor has to do the same.
void Printer::set_integer(const std::string& name, int64_t value) {
  const auto lock = hold();
  impl_->integers[name] = std::to_string(value);
}

void Printer::set_money(const std::string& name, int64_t value) {
  const auto lock = hold();
  impl_->money[name] = money_text(value);
}

void Printer::set_text(const std::string& name, const std::string& value) {
  const auto lock = hold();
  impl_->texts[name] = value;
}

void Printer::set_date(const std::string& name, int day, int month, int year) {
  char text[16];
  // The remainders limit the width of each field so that the text fits the buffer. The format is
  // the one "LeData" sends, and the value is not touched again.
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", day % 100, month % 100, year % 10000);
  const auto lock = hold();
  impl_->dates[name] = text;
}

void Printer::set_time(const std::string& name, int hour, int minute, int second) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hour % 100, minute % 100, second % 100);
  const auto lock = hold();
  impl_->times[name] = text;
}

void Printer::set_indicator(const std::string& name, bool on) {
  const auto lock = hold();
  impl_->indicators[name] = on;
}

void Printer::can(const std::string& command, int result, const std::string& data) {
  const auto lock = hold();
  impl_->canned[command] = {result, data};
}

void Printer::clear_canned() {
  const auto lock = hold();
  impl_->canned.clear();
}

void Printer::set_busy_ms(int ms) {
  const auto lock = hold();
  impl_->busy_ms = ms;
}

// A name that is not stored gives -1, so a stored -1 cannot be told from it.
int64_t Printer::integer(const std::string& name) const {
  const auto lock = hold();
  const auto v = impl_->integers.find(name);
  if (v == impl_->integers.end()) return -1;
  int64_t n = 0;
  vorn::plat::parse_i64(v->second.c_str(), INT64_MIN, INT64_MAX, &n);
  return n;
}

void Printer::clear_values() {
  const auto lock = hold();
  // Programmed tables, canned answers, the receipt and the sums in cents stay. "EstadoFiscal" goes
  // with the integers and then reads as 1.
  for (auto* m : {&impl_->integers, &impl_->money, &impl_->texts, &impl_->dates, &impl_->times}) {
    m->clear();
  }
  impl_->indicators.clear();
  impl_->scripted.clear();
}

void Printer::script_integer(const std::string& name, int64_t value, int times) {
  const auto lock = hold();
  // Replaces what was left of an earlier script for the name; a count of 0 or less leaves the
  // model's own value in force.
  impl_->scripted[name] = {std::to_string(value), times};
}

void Printer::set_payment_form(int index, const std::string& name) {
  const auto lock = hold();
  impl_->forms[index] = name;
}

void Printer::set_non_fiscal(int index, const std::string& name) {
  const auto lock = hold();
  impl_->non_fiscal[index] = name;
}

void Printer::set_rate(int index, bool icms, const std::string& rate, const std::string& name) {
  const auto lock = hold();
  impl_->rates[index] = {icms, rate, name};
}

bool Printer::set_model(int code) {
  std::string brand, model;
  // An unknown code returns before anything is changed.
  if (!identity_of_model(code, &brand, &model)) return false;
  const auto lock = hold();
  impl_->texts["Marca"] = brand;
  impl_->texts["Modelo"] = model;
  // Set on every call, so set_columns has to come after set_model to have an effect.
  impl_->columns = code == 5 || code == 10 ? 57 : 48;
  // A new printer's counters, where a test set none: one ECF, one
  // intervention, no reduction yet and the fiscal memory's room for them.
  const bool short_serial = code == 3 || code == 4 || code == 11;
  // emplace leaves a name that is already stored alone, so values set earlier by a test survive.
  // "Marca", "Modelo" and "VersaoSW" are assigned instead and follow each change of model.
  auto integer = [&](const char* n, const std::string& v) { impl_->integers.emplace(n, v); };
  for (const char* n : {"COO", "CRZ", "CFD", "GNF", "CCF", "GRG", "CFC", "COOInicioDia"}) {
    integer(n, "0");
  }
  integer("ECF", "1");
  integer("CRO", "1");
  integer("CRZRestantes", code == 1 || code == 2 ? "1825" : "3650");
  integer("EstadoFiscal", "1");
  integer("Arredondamento", "0");
  impl_->texts.emplace("SimboloMoeda", "R$");
  // The short form is 11 characters: code 3 gives "VR0" and 10000003, that is "VR010000003".
  impl_->texts.emplace("NumeroSerieECF", short_serial
                                             ? "VR0" + std::to_string(10000000 + code)
                                             : "VR" + std::to_string(100000000000000000LL + code));
  impl_->texts.emplace("NumeroSerieMFD", "MF" + std::to_string(100000000000000000LL + code));
  impl_->times.emplace("Hora", "12:00:00");
  for (const char* n :
       {"GT", "GTInicial", "TotalDiaTroco", "TotalDocLiquido", "TotalDocValorPago"}) {
    impl_->money.emplace(n, money_text(0));
  }
  for (int k = 0; k < 15; ++k) {
    char n[40];
    std::snprintf(n, sizeof n, "TotalDiaNaoFiscal[%02d]", k);
    impl_->money.emplace(n, money_text(0));
    // The name has to be spelled as PagaCupom spells it, with a two-digit index in brackets, so
    // that a payment updates this entry and does not create a second one.
    std::snprintf(n, sizeof n, "TotalDiaMeioPagamento[%02d]", k);
    impl_->money.emplace(n, money_text(0));
  }
  // A firmware the printers of that model report (a test sets another).
  static constexpr const char* kFirmware[17] = {
      "",         "01.00.73", "01.04.35", "03.03.04", "03.04.00", "01.00.00",
      "01.01.00", "01.04.00", "01.00.08", "01.00.05", "01.00.77", "03.03.04",
      "01.00.07", "01.04.03", "01.04.00", "01.04.00", "01.00.06"};
  // The code indexes the table directly, so each code identity_of_model accepts must lie within
  // its 17 entries, 0 to 16; a new model needs its entry here too.
  impl_->texts["VersaoSW"] = kFirmware[code];
  return true;
}

int Printer::x_readings() const {
  const auto lock = hold();
  return impl_->x_readings;
}

int Printer::drawer_openings() const {
  const auto lock = hold();
  return impl_->drawer;
}

std::vector<Frame> Printer::frames() const {
  // The model stores no frames. They are built on each call from the kit's exchanges(), with
  // parse_frame reading the received bytes anew.
  return dev::frames_of<Frame>(exchanges(),
                               [](const std::string& raw, Frame& f) { parse_frame(raw, f); });
}

int64_t Printer::Receipt::total() const {
  int64_t t = subtotal_adjustment;
  for (const Item& it : items) {
    // Cancelling an item also takes its own adjustment out of the total, while the subtotal
    // adjustment stays. Items of 1000 and 500 with the second cancelled and a discount of 100 give
    // 900.
    if (!it.cancelled) t += it.total + it.adjustment;
  }
  return t;
}

int64_t Printer::Receipt::paid() const {
  int64_t t = 0;
  for (const auto& [form, v] : payments) t += v;
  return t;
}

Printer::Receipt Printer::receipt() const {
  const auto lock = hold();
  // A copy, so what a test holds does not follow later commands.
  return impl_->receipt;
}

int64_t Printer::grand_total() const {
  const auto lock = hold();
  return impl_->grand_total;
}

int64_t Printer::rate_total(const std::string& rate) const {
  const auto lock = hold();
  // Filled when a receipt closes, so the items of an open one do not count yet; form_total already
  // includes its payments.
  const auto v = impl_->rate_totals.find(rate);
  return v == impl_->rate_totals.end() ? 0 : v->second;
}

int64_t Printer::form_total(int form) const {
  const auto lock = hold();
  const auto v = impl_->form_totals.find(form);
  return v == impl_->form_totals.end() ? 0 : v->second;
}

void Printer::set_columns(int columns) {
  const auto lock = hold();
  // print() cuts each line by this width and would never finish with 0, so anything not positive
  // falls back to 48.
  impl_->columns = columns > 0 ? columns : 48;
}

std::vector<std::string> Printer::roll() const {
  const auto lock = hold();
  return impl_->roll;
}

void Printer::put_document_in_slot(int polls) {
  const auto lock = hold();
  // At least one poll, because 0 would mean that the slot is empty.
  impl_->slot_polls = polls > 0 ? polls : 1;
}

void Printer::act_then_refuse(const std::string& command, int result) {
  const auto lock = hold();
  impl_->refuse_once[command] = result;
}

void Printer::set_clock_offset(int64_t seconds) {
  const auto lock = hold();
  impl_->clock_offset = seconds;
  // Even an offset of 0 turns the live clock on, and nothing turns it off again. A "Data" or
  // "Hora" stored by name still comes first.
  impl_->live_clock = true;
}

}  // namespace vorn::sim::vrt
