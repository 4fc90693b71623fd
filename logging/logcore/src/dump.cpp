// Hex and text dumps: every dump line is an entry line; the dump call
// flushes and commits once after its last line.
#include <cstdio>
#include <cstring>

#include "logcore_internal.hpp"
#include "vorn/plat/locale.hpp"

namespace logcore {
namespace {

// Input bytes per hex line. The buffers in hex_dump take their size from it, but the group breaks
// at bytes 8 and 16 are fixed there, so a new width means changing those too.
constexpr int kHexPerLine = 24;
// Counts input bytes, not printed characters: 120 bytes that each print as a four-character code
// give 480 characters.
constexpr int kTextPerLine = 120;
constexpr char kHex[] = "0123456789ABCDEF";

void put_number(LOGCORE_LOG* log, State* st, const char* fmt, int a, int b = 0) {
  char buf[40];
  int n;
  {
    vorn::plat::CLocaleScope c;
    n = std::snprintf(buf, sizeof buf, fmt, a, b);
  }
  // The length is measured again because snprintf returns the length it wanted, which can exceed
  // the buffer; a negative result writes nothing.
  if (n > 0) put_text(log, st, std::string_view(buf, std::strlen(buf)));
}

void head(LOGCORE_LOG* log, State* st, const char* t1, const char* t2) {
  begin_entry(log, st);
  put_text(log, st, t1);
  put_text(log, st, t2);
}

void hex_dump(LOGCORE_LOG* log, State* st, const char* t1, const char* t2, const unsigned char* b,
              int length) {
  // Rounds up, so 50 bytes give (50 + 23) / 24 = 3 lines, the last with 2 bytes.
  const int lines = (length + kHexPerLine - 1) / kHexPerLine;
  // The line number is padded to the width of the total, up to three digits, so the hex column
  // starts at the same place on each line: with 12 lines, "; 1/12" and ";12/12".
  const char* mark = lines <= 9 ? ";%d/%d" : lines <= 99 ? ";%2d/%d" : ";%3d/%d";
  for (int line = 0; line < lines; ++line) {
    const int first = line * kHexPerLine;
    const int count = length - first < kHexPerLine ? length - first : kHexPerLine;
    // Two digits per byte and two group dashes make 50 characters at most; the text is passed on
    // with its length, so no NUL is stored.
    char hex[kHexPerLine * 2 + 3];
    char chars[kHexPerLine + 1];
    int h = 0;
    for (int k = 0; k < count; ++k) {
      if (k == 8 || k == 16) hex[h++] = '-';
      const unsigned char c = b[first + k];
      hex[h++] = kHex[c >> 4];
      hex[h++] = kHex[c & 0x0F];
      chars[k] = c >= 32 && c <= 126 ? static_cast<char>(c) : '.';
    }
    // A short last line is filled with blanks, the dash positions included, so its character
    // column lines up with the lines above. A dump of one line has nothing to line up with and
    // stays short.
    if (lines > 1) {
      for (int k = count; k < kHexPerLine; ++k) {
        if (k == 8 || k == 16) hex[h++] = ' ';
        hex[h++] = ' ';
        hex[h++] = ' ';
      }
    }
    head(log, st, t1, t2);
    put_number(log, st, "[%d", length);
    if (lines > 1) put_number(log, st, mark, line + 1, lines);
    put_byte(log, st, ']');
    put_text(log, st, std::string_view(hex, static_cast<std::size_t>(h)));
    put_byte(log, st, ' ');
    put_text(log, st, std::string_view(chars, static_cast<std::size_t>(count)));
    put_byte(log, st, '\n');
  }
}

// One text-dump line from b[from]: the bytes it takes.
int text_line_length(const unsigned char* b, int from, int length) {
  // The LF counts as part of the line it ends. With from below length the result is at least 1,
  // which is what lets the loop in text_dump advance.
  int k = from;
  while (k < length && k - from < kTextPerLine) {
    if (b[k++] == '\n') break;
  }
  return k - from;
}

void put_text_bytes(LOGCORE_LOG* log, State* st, const unsigned char* b, int count) {
  for (int k = 0; k < count; ++k) {
    const unsigned char c = b[k];
    // Line ends in the data are spelled out, so they cannot break the log line; other unprintable
    // bytes become hex, as 0x09 gives [09].
    if (c == '\n') {
      put_text(log, st, "[LF]");
    } else if (c == '\r') {
      put_text(log, st, "[CR]");
    } else if (c >= 32 && c <= 126) {
      put_byte(log, st, c);
    } else {
      const char code[4] = {'[', kHex[c >> 4], kHex[c & 0x0F], ']'};
      put_text(log, st, std::string_view(code, 4));
    }
  }
}

void text_dump(LOGCORE_LOG* log, State* st, const char* t1, const char* t2, const unsigned char* b,
               int length) {
  const int first = text_line_length(b, 0, length);
  // Everything fits on one line: at most 120 bytes, with no LF before the last byte. "ab" plus LF
  // is written as [3]ab[LF].
  if (first == length) {
    head(log, st, t1, t2);
    put_number(log, st, "[%d]", length);
    put_text_bytes(log, st, b, length);
    put_byte(log, st, '\n');
    return;
  }
  head(log, st, t1, t2);
  put_number(log, st, "[%d*i]", length);
  put_byte(log, st, '\n');
  // Longer data stands between an *i and an *f line that carry the titles; the lines between have
  // just the entry prefix. "ab", LF, "cd" gives [5*i], ab[LF], cd, [5*f].
  for (int from = 0; from < length;) {
    const int n = text_line_length(b, from, length);
    begin_entry(log, st);
    put_text_bytes(log, st, b + from, n);
    put_byte(log, st, '\n');
    from += n;
  }
  head(log, st, t1, t2);
  put_number(log, st, "[%d*f]", length);
  put_byte(log, st, '\n');
}

}  // namespace

void dump(LOGCORE_LOG* log, const char* t1, const char* t2, const void* bytes, int length,
          int options) noexcept {
  // Held until return, so the lines of a dump are not mixed with those of other callers that take
  // this lock.
  Locked locked(log);
  State* st = locked.get();
  if (!st) return;
  t1 = text_or_empty(t1);
  t2 = text_or_empty(t2);
  const auto* b = static_cast<const unsigned char*>(bytes);
  // Without data there is still an entry, and it shows the length as received, even a negative
  // one.
  if (!b || length <= 0) {
    head(log, st, t1, t2);
    put_number(log, st, "[t=%d].", length);
    put_byte(log, st, '\n');
  } else if (options & 1) {
    text_dump(log, st, t1, t2, b, length);
  } else {
    hex_dump(log, st, t1, t2, b, length);
  }
  finish_entry(log, st);
}

}  // namespace logcore
