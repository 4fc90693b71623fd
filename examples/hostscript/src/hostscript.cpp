// The example hosts' script reader.
#include "vorn/hostscript.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorn/plat/boundary.hpp"

namespace vorn::hostscript {

// Reads one line of a call script into a name, arguments and an optional expected result, and
// loads the script file those lines come from. parse_line walks the line with one index and hands
// it to parse_value at the start of each value; parse_value leaves it just past what it consumed.
// Both append to the strings they are given, so callers pass fresh objects. read_script stands
// apart and refuses content that cannot be a script before any line is parsed.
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
        // Takes at most two hex digits, so n stays within 0 to 255: \x414 gives the byte 0x41 and
        // then a plain 4, and \x4G gives the byte 4 and then G.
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
  // A bare value ends only at whitespace, so a # directly after it belongs to the word and starts
  // no comment.
  std::size_t end = i;
  while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
  const std::string word = s.substr(i, end - i);
  i = end;
  if (word == "null") {
    v->kind = Value::kNull;
    return true;
  }
  // A digit or sign at the front sends the word to the integer parser even with `words` on, so a
  // mistyped number is not taken as a host word.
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
        // The reason is still empty when the value parsed but was null or a text.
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

bool read_script(const std::string& path, std::string* text, std::string* why) {
  text->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  // The struct starts zeroed, so a failed fstat is reported as "not a regular file".
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = S_ISDIR(st.st_mode) ? "a folder, not a script file" : "not a regular file";
    ::close(fd);
    return false;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  int line = 1;
  for (const char ch : *text) {
    // Without the cast, Latin-1 bytes would be negative where char is signed and would count as
    // control bytes.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n') ++line;
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c);
      *why = "not a script: a binary file (byte " + std::string(hex) + " on line " +
             std::to_string(line) + ")";
      text->clear();
      return false;
    }
  }
  // Only whitespace counts as empty here; a file holding nothing but comments passes.
  if (text->find_first_not_of(" \t\r\n") == std::string::npos) {
    *why = "empty: no call to run";
    return false;
  }
  return true;
}

}  // namespace vorn::hostscript
