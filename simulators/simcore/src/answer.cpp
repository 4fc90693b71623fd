// The answer syntax and journal quoting that the stand-in kits share.
#include "vorn/sim/answer.hpp"

#include <cstdio>

namespace vorn::sim {
namespace {

// Turns answer text into a ParsedAnswer and writes text back out in quoted form. parse_answer
// first has split_answer cut the text and resolve its escapes, then sorts the fields by key and
// checks the result against its kind. Escapes are gone by the time keys are looked for, so an
// escaped semicolon can no longer split a field.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::vector<std::string>> split_answer(std::string_view text) {
  std::vector<std::string> fields(1);
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (c == ';') {
      fields.emplace_back();
      continue;
    }
    if (c != '\\') {
      fields.back() += c;
      continue;
    }
    if (++k >= text.size()) return std::nullopt;
    switch (text[k]) {
      case ';':
        fields.back() += ';';
        break;
      case '\\':
        fields.back() += '\\';
        break;
      case 'n':
        fields.back() += '\n';
        break;
      case 'r':
        fields.back() += '\r';
        break;
      case 't':
        fields.back() += '\t';
        break;
      case 'x': {
        // Both hex digits must lie inside the text: for "\x4" k is 1 and the size 3, so 1 + 2 >= 3
        // refuses it.
        if (k + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[k + 1]);
        const int lo = hex_value(text[k + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        fields.back() += static_cast<char>(hi * 16 + lo);
        k += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return fields;
}

bool valid_result(char kind, const std::string& v) {
  int64_t i = 0;
  double d = 0;
  switch (kind) {
    case 'i':
      // Read as 64 bits first, so 4294967296 parses and is then refused by the range test.
      return parse_number(v, &i) && i >= INT32_MIN && i <= INT32_MAX;
    case 'l':
      return parse_number(v, &i);
    case 'd':
      return parse_number(v, &d);
    default:
      return true;
  }
}

std::optional<ParsedAnswer> parse_answer(std::string_view text, std::size_t outputs, char result,
                                         bool extra_fields) {
  auto fields = split_answer(text);
  if (!fields) return std::nullopt;
  ParsedAnswer a;
  a.outs.resize(outputs);
  for (std::string& f : *fields) {
    // Empty fields between or after semicolons are skipped, but a wholly empty text stays as one
    // bare, empty result, which number kinds refuse.
    if (f.empty() && fields->size() > 1) continue;
    const std::size_t eq = f.find('=');
    const std::string key = eq == std::string::npos ? std::string() : f.substr(0, eq);
    if (key == "ret") {
      a.ret = f.substr(eq + 1);
      a.has_ret = true;
    } else if (key == "file") {
      const std::string rest = f.substr(eq + 1);
      const std::size_t colon = rest.find(':');
      if (colon == std::string::npos || colon == 0) return std::nullopt;
      // Only the first colon divides, so "file=A:b:c" gives the name A and the content "b:c".
      a.files.emplace_back(rest.substr(0, colon), rest.substr(colon + 1));
    } else if (key.rfind("out", 0) == 0 &&
               (!extra_fields || key.size() == 3 || (key[3] >= '0' && key[3] <= '9'))) {
      // Plain "out" keeps n at 1, while "out2" reads the 2 after the third letter.
      std::size_t n = 1;
      if (key.size() > 3 && !parse_number(std::string_view(key).substr(3), &n)) return std::nullopt;
      if (n < 1 || n > a.outs.size()) return std::nullopt;
      a.outs[n - 1] = f.substr(eq + 1);
    } else if (extra_fields && !key.empty()) {
      a.fields.emplace_back(key, f.substr(eq + 1));
    } else if (extra_fields && eq == std::string::npos && !f.empty() &&
               (a.has_ret || !valid_result(result, f))) {
      a.fields.emplace_back(f, std::string());
    } else {
      if (a.has_ret) return std::nullopt;
      a.ret = f;
      a.has_ret = true;
    }
  }
  // Checked after the loop, on the result that finally stands.
  if (a.has_ret && !valid_result(result, a.ret)) return std::nullopt;
  return a;
}

void append_quoted(std::string& line, std::string_view bytes) {
  line += '"';
  for (const char ch : bytes) {
    // Through unsigned char, byte 0xE7 prints as \xE7 and is not sign-extended, so four characters
    // and the NUL fit hex.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      line += '\\';
      line += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7e) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      line += hex;
    } else {
      line += static_cast<char>(c);
    }
  }
  line += '"';
}

void append_quoted(std::string& line, const char* s) {
  if (!s) {
    line += "NULL";
    return;
  }
  append_quoted(line, std::string_view(s));
}

}  // namespace vorn::sim
