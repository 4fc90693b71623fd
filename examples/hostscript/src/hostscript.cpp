// The example hosts' script reader.
#include "vorn/hostscript.hpp"

#include <cctype>
#include <cstdlib>

#include "vorn/plat/boundary.hpp"

namespace vorn::hostscript {

bool parse_value(const std::string& s, std::size_t& i, Value* v, std::string* why, bool words) {
  if (s[i] == '"') {
    v->kind = Value::kText;
    for (++i; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '"') {
        ++i;
        return true;
      }
      if (c != '\\') {
        v->text += c;
        continue;
      }
      if (++i >= s.size()) break;
      const char e = s[i];
      if (e == 'x') {
        int n = 0, digits = 0;
        while (digits < 2 && i + 1 < s.size() &&
               std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
          const char h = s[++i];
          n = n * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                                                                    : (std::tolower(h) - 'a' + 10));
          ++digits;
        }
        if (digits == 0) {
          *why = "\\x without hex digits";
          return false;
        }
        v->text += static_cast<char>(n);
      } else if (e == 'n') {
        v->text += '\n';
      } else if (e == '"' || e == '\\') {
        v->text += e;
      } else {
        *why = std::string("unknown escape \\") + e;
        return false;
      }
    }
    *why = "unterminated text";
    return false;
  }
  std::size_t end = i;
  while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
  const std::string word = s.substr(i, end - i);
  i = end;
  if (word == "null") {
    v->kind = Value::kNull;
    return true;
  }
  if (words && !word.empty() && !std::isdigit(static_cast<unsigned char>(word[0])) &&
      word[0] != '-' && word[0] != '+') {
    v->kind = Value::kWord;
    v->text = word;
    return true;
  }
  int64_t n = 0;
  if (!vorn::plat::parse_i64(word.c_str(), INT64_MIN, INT64_MAX, &n)) {
    *why = "not a value: " + word;
    return false;
  }
  v->kind = Value::kInt;
  v->number = n;
  return true;
}

bool parse_line(const std::string& s, Line* line, std::string* why, bool words) {
  std::size_t i = 0;
  auto skip = [&] {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  };
  skip();
  while (i < s.size() && s[i] != '#' && !std::isspace(static_cast<unsigned char>(s[i])))
    line->name += s[i++];
  for (;;) {
    skip();
    if (i >= s.size() || s[i] == '#') return true;
    if (s[i] == '=') {
      ++i;
      skip();
      Value v;
      if (!parse_value(s, i, &v, why, false) || v.kind != Value::kInt) {
        if (why->empty()) *why = "the expected result is not an integer";
        return false;
      }
      line->expected = v.number;
      skip();
      if (i < s.size() && s[i] != '#') {
        *why = "text after the expected result";
        return false;
      }
      return true;
    }
    Value v;
    if (!parse_value(s, i, &v, why, words)) return false;
    line->args.push_back(std::move(v));
  }
}

}  // namespace vorn::hostscript
