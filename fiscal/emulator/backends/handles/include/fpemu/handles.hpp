// What the back-ends over a maker's library that works on a printer handle
// share: the result table that maps the maker's answers (some rows close
// the port), the copy of a printed line and the line commands that stop at
// the first NUL.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/layout.hpp"
#include "fpemu/printer.hpp"
#include "vorn/latin1.h"

namespace fpemu::handles {

// An answer no row lists.
inline constexpr int kUnlisted = 1177;
// A call refused before it reached the library: the port is closed.
inline constexpr int kPortClosed = 40;

struct ResultRow {
  int answer;
  int code;
  bool close;  // the port is closed and the operator warned
};
template <std::size_t N>
const ResultRow* find_result(const ResultRow (&table)[N], int answer) {
  for (const auto& r : table)
    if (r.answer == answer) return &r;
  return nullptr;
}

// A model: its number in MODELO_IMPRESSORA=, what the core asks of it (the
// columns are the build's own), and its normal and condensed columns with
// their caps.
struct ModelRow {
  int number;
  kit::Model facts;
  int normal, condensed, normal_cap, condensed_cap;
};

inline int in_range(int v, int low, int high, int otherwise) {
  return v >= low && v <= high ? v : otherwise;
}

// The line up to its first line feed or NUL, at most `limit` characters,
// each folded to plain ASCII, without trailing blanks.
inline std::string folded_line(const char* text, int limit) {
  std::string line;
  for (const char* p = text ? text : ""; *p && *p != '\n' && static_cast<int>(line.size()) < limit;
       ++p)
    line += static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(*p)));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// An expanded line: one blank after each character.
inline std::string spaced(const std::string& line) {
  std::string out;
  for (char c : line) {
    out += c;
    out += ' ';
  }
  return out;
}

// Bar codes of the table types 1-6 (EAN-8, EAN-13, CODE39, CODE128,
// CODABAR, ITF) as the Elgin and SNBC libraries number them; 69 for any
// other type.
inline int barcode_symbology(int type) {
  switch (type) {
    case 1:
      return 68;
    case 2:
      return 67;
    case 4:
      return 73;
    case 5:
      return 71;
    case 6:
      return 70;
    default:
      return 69;
  }
}

// The text a bar code is sent as: "{C" before a CODE128, 'A' around a
// CODABAR, a '0' after the prefix of an ITF or CODE128 of odd length, then
// at most `columns` of its `length` characters, folded to plain ASCII.
inline std::string barcode_text(int type, const char* text, int length, int columns) {
  std::string built = type == 4 ? "{C" : type == 5 ? "A" : "";
  if ((type == 4 || type == 6) && length % 2 == 1) built += '0';
  for (int k = 0; k < length && k < columns && text[k]; ++k)
    built += static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(text[k])));
  if (type == 5) built += 'A';
  return built;
}

// The free line (33) and the expanded line (34): the data up to its first
// NUL, at most the columns (half for 34), printed as one line.
inline int line_command(int code, const char* data) {
  set_reply(nullptr, 0);
  int w = impressora_colunas();
  if (w > kMaxWidth) w = kMaxWidth;
  if (w < 0) w = 0;
  const bool expanded = code == '"';
  if (expanded) w /= 2;
  char line[kLineBuffer];
  const std::size_t n = data ? strnlen(data, static_cast<std::size_t>(w)) : 0;
  std::memcpy(line, data ? data : "", n);
  line[n] = '\0';
  emit_line(line, expanded);
  return kDone;
}

}  // namespace fpemu::handles
