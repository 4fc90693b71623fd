/*
 * Turns the text of a command script into a list of steps, and bytes into a printable dump.
 * parse_script cuts the text into lines, drops blank and comment lines and gives each other line
 * to parse_line, which picks the kind of step by its first word and reads the fields in a fixed
 * order. Reading within a line goes through one Cursor, whose index moves forward as quoted and
 * number take their parts. The first line that fails stops the parse, and its number goes into the
 * error text.
 */
#include "script.hpp"

#include <cstdio>
#include <cstdlib>

namespace emuhost {
namespace {

struct Cursor {
  const std::string& s;
  std::size_t i = 0;
  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool at_end() {
    blanks();
    return i >= s.size() || s[i] == '#';
  }
  // Matches a prefix, not a whole word: port9100 reads as port and then 9100. On a mismatch just
  // the blanks are passed, so parse_line can try the next word at the same place.
  bool take(const std::string& word) {
    blanks();
    if (s.compare(i, word.size(), word) != 0) return false;
    i += word.size();
    return true;
  }
};

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted text ("..." or '...') with \x, \\, \", \', \n, \r and \t.
bool quoted(Cursor& c, char quote, std::string* out) {
  c.blanks();
  if (c.i >= c.s.size() || c.s[c.i] != quote) return false;
  ++c.i;
  out->clear();
  while (c.i < c.s.size() && c.s[c.i] != quote) {
    char ch = c.s[c.i++];
    if (ch == '\\') {
      if (c.i >= c.s.size()) return false;
      const char e = c.s[c.i++];
      switch (e) {
        case 'x': {
          // Exactly two hex digits must follow, so \x411 gives the byte 41 and then the character
          // 1.
          if (c.i + 1 >= c.s.size()) return false;
          const int hi = hex(c.s[c.i]);
          const int lo = hex(c.s[c.i + 1]);
          if (hi < 0 || lo < 0) return false;
          ch = static_cast<char>(hi * 16 + lo);
          c.i += 2;
          break;
        }
        case 'n':
          ch = '\n';
          break;
        case 'r':
          ch = '\r';
          break;
        case 't':
          ch = '\t';
          break;
        case '\\':
        case '"':
        case '\'':
          ch = e;
          break;
        default:
          return false;
      }
    }
    out->push_back(ch);
  }
  if (c.i >= c.s.size()) return false;
  ++c.i;
  return true;
}

bool number(Cursor& c, int* out) {
  c.blanks();
  const std::size_t start = c.i;
  if (c.i < c.s.size() && c.s[c.i] == '-') ++c.i;
  while (c.i < c.s.size() && c.s[c.i] >= '0' && c.s[c.i] <= '9') ++c.i;
  // At most nine characters, the minus included, so atoi cannot overflow an int: 999999999 passes
  // and 1000000000 is refused.
  if (c.i == start || (c.i == start + 1 && c.s[start] == '-') || c.i - start > 9) return false;
  *out = std::atoi(c.s.c_str() + start);
  return true;
}

bool parse_line(const std::string& text, Step* step, std::string* why) {
  Cursor c{text};
  if (c.take("special")) {
    step->kind = Step::kSpecial;
    int nn = 0;
    std::string t;
    if (!number(c, &nn) || nn < 0 || nn > 99) return *why = "special needs NN", false;
    if (!c.at_end() && !quoted(c, '"', &t)) return *why = "bad text", false;
    char two[3];
    std::snprintf(two, sizeof two, "%02d", nn);
    // NN is padded to two digits: 7 with the text AB gives 07AB.
    step->data = two + t;
  } else if (c.take("describe")) {
    step->kind = Step::kDescribe;
    if (!quoted(c, '"', &step->data)) return *why = "describe needs a file name", false;
  } else if (c.take("port")) {
    step->kind = Step::kPort;
    if (!number(c, &step->code)) return *why = "port needs a number", false;
  } else if (c.take("reload")) {
    step->kind = Step::kReload;
  } else if (c.take("crash")) {
    step->kind = Step::kCrash;
  } else {
    step->kind = Step::kCommand;
    std::string ch;
    c.blanks();
    if (c.i < text.size() && text[c.i] == '\'') {
      if (!quoted(c, '\'', &ch) || ch.size() != 1) return *why = "bad command character", false;
      // Through unsigned char, so '\xE3' gives 227 and not a negative code.
      step->code = static_cast<unsigned char>(ch[0]);
    } else if (!number(c, &step->code)) {
      return *why = "a command character or code expected", false;
    }
    if (c.take("null")) {
      step->null_data = true;
    } else {
      c.blanks();
      if (c.i < text.size() && text[c.i] == '"' && !quoted(c, '"', &step->data))
        return *why = "bad data text", false;
    }
    // The result must come before the reply; a line with -> first and = after it ends in the
    // unexpected text error.
    if (c.take("=")) {
      int r = 0;
      if (!number(c, &r)) return *why = "a result expected after =", false;
      step->result = r;
    }
    if (c.take("->")) {
      std::string bytes;
      if (!quoted(c, '"', &bytes)) return *why = "a reply text expected after ->", false;
      step->reply = bytes;
    }
  }
  if (!c.at_end()) return *why = "unexpected text", false;
  return true;
}

}  // namespace

bool parse_script(const std::string& text, std::vector<Step>* steps, std::string* error) {
  steps->clear();
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // For a last line with no newline this is one past the size, which ends the loop.
    start = end + 1;
    ++number;
    Cursor c{line};
    if (c.at_end()) continue;
    Step step;
    step.line = number;
    std::string why;
    if (!parse_line(line, &step, &why)) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    steps->push_back(std::move(step));
  }
  return true;
}

std::string describe_bytes(const std::string& bytes) {
  std::string hexes;
  std::string text;
  char b[4];
  // The bytes 0a 41 give "0a 41 |.A|"; unsigned char keeps e3 at two digits instead of
  // sign-extending it.
  for (unsigned char ch : bytes) {
    std::snprintf(b, sizeof b, "%02x ", ch);
    hexes += b;
    text += (ch >= 32 && ch < 127) ? static_cast<char>(ch) : '.';
  }
  if (!hexes.empty()) hexes.pop_back();
  return hexes + " |" + text + "|";
}

}  // namespace emuhost
