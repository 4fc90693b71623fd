// The answer syntax of every stand-in: fields separated by ';', each
// "ret=V", "outN=V" (N from 1, "out" is out1), "file=NAME:CONTENT" or a bare
// V for ret, with the escapes "\;", "\\", "\n", "\r", "\t" and "\xHH"; and
// the quoting of texts in journal lines. simcore and the vendor kit both
// read answers with it.
#pragma once
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::sim {

struct ParsedAnswer {
  std::string ret;
  bool has_ret = false;
  std::vector<std::optional<std::string>> outs;  // index 0 is out1
  std::vector<std::pair<std::string, std::string>> files;
  // With extra fields allowed: every other "key=value", and bare words that
  // are no result ("full" gives {"full", ""}), in order.
  std::vector<std::pair<std::string, std::string>> fields;
};

// A whole decimal number (a leading '+' allowed).
template <class T>
bool parse_number(std::string_view s, T* out) {
  if (s.empty()) return false;
  if (s.front() == '+') s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Splits on unescaped ';' and resolves the escapes; nothing when an escape
// is malformed.
std::optional<std::vector<std::string>> split_answer(std::string_view text);

// Whether v is a valid result of the kind (i int32, l int64, d double, any
// other kind takes any text).
bool valid_result(char kind, const std::string& v);

// One answer for a function with `outputs` output arguments and the result
// kind; nothing when malformed. Without extra fields, a key the syntax does
// not know makes the field a bare result, as simcore always read it.
std::optional<ParsedAnswer> parse_answer(std::string_view text, std::size_t outputs, char result,
                                         bool extra_fields = false);

// Appends a text as journal lines show it: quoted, '"' and '\' escaped,
// bytes outside 0x20-0x7E as \xHH; NULL for a null text. With length, the
// text is those bytes (NULs included).
void append_quoted(std::string& line, const char* s);
void append_quoted(std::string& line, std::string_view bytes);

}  // namespace vorn::sim
