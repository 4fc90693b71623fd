// The push parser on arbitrary bytes: every byte is fed until one is
// refused; a value that completes is printed in both forms. Both prints are
// RFC 8259 texts (checked here by a strict reader of that grammar, ASCII
// only), both parse again to the same compact text, and no integer of the
// input comes back cut.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "vorn/jsonparse.h"

namespace {

// A strict RFC 8259 reader: true when the whole text is one value.
class Strict {
 public:
  explicit Strict(std::string_view s) : s_(s) {}
  bool document() {
    blanks();
    if (!value(0)) return false;
    blanks();
    return at_ == s_.size();
  }

 private:
  bool more() const { return at_ < s_.size(); }
  char peek() const { return more() ? s_[at_] : '\0'; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  void blanks() {
    while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
  }
  bool digits() {
    const std::size_t start = at_;
    while (more() && peek() >= '0' && peek() <= '9') ++at_;
    return at_ > start;
  }
  bool number() {
    eat('-');
    if (!eat('0') && !(peek() >= '1' && peek() <= '9' && digits())) return false;
    if (eat('.') && !digits()) return false;
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (!digits()) return false;
    }
    return true;
  }
  bool string() {
    if (!eat('"')) return false;
    while (more()) {
      const auto c = static_cast<unsigned char>(s_[at_++]);
      if (c == '"') return true;
      if (c < 0x20 || c >= 0x80) return false;  // the printer escapes these
      if (c != '\\') continue;
      const char e = peek();
      ++at_;
      if (std::strchr("\"\\/bfnrt", e) && e) continue;
      if (e != 'u') return false;
      for (int i = 0; i < 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(peek())) || !more()) return false;
        else ++at_;
    }
    return false;
  }
  bool literal(const char* word) {
    const std::size_t n = std::strlen(word);
    if (s_.substr(at_, n) != word) return false;
    at_ += n;
    return true;
  }
  bool value(int depth) {
    if (depth > 64) return false;
    switch (peek()) {
      case '{':
      case '[': {
        const bool object = eat('{');
        if (!object) eat('[');
        const char close = object ? '}' : ']';
        blanks();
        if (eat(close)) return true;
        for (;;) {
          blanks();
          if (object) {
            if (!string()) return false;
            blanks();
            if (!eat(':')) return false;
            blanks();
          }
          if (!value(depth + 1)) return false;
          blanks();
          if (eat(close)) return true;
          if (!eat(',')) return false;
        }
      }
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }
  std::string_view s_;
  std::size_t at_ = 0;
};

// True when the input holds an integer token of more than 42 digits: a
// run of digits outside strings and comments, not next to a point or an
// exponent.
bool integer_too_long(const uint8_t* data, size_t size) {
  bool in_string = false;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (!in_string && c == '/' && i + 1 < size && data[i + 1] == '*') {
      for (i += 2; i + 1 < size && !(data[i] == '*' && data[i + 1] == '/');) ++i;
      ++i;
      continue;
    }
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (c < '0' || c > '9' || (i > 0 && data[i - 1] >= '0' && data[i - 1] <= '9')) continue;
    size_t end = i;
    while (end < size && data[end] >= '0' && data[end] <= '9') ++end;
    const bool fraction =
        (i > 0 && data[i - 1] == '.') ||
        (end < size && (data[end] == '.' || data[end] == 'e' || data[end] == 'E'));
    const bool exponent =
        i > 0 && (data[i - 1] == 'e' || data[i - 1] == 'E' || data[i - 1] == '+' ||
                  (data[i - 1] == '-' && i > 1 && (data[i - 2] == 'e' || data[i - 2] == 'E')));
    if (!fraction && !exponent && end - i > 42) return true;
    i = end - 1;
  }
  return false;
}

void check_round_trip(const VJSON* tree) {
  char* compact = VJSON_print(tree, 0);
  char* formatted = VJSON_print(tree, 1);
  if (!compact || !formatted) std::abort();
  if (!Strict(compact).document() || !Strict(formatted).document()) std::abort();
  VJSON* again = VJSON_parse_string(compact);
  if (!again) std::abort();
  char* reprinted = VJSON_print(again, 0);
  if (!reprinted || std::strcmp(reprinted, compact) != 0) std::abort();
  VJSON* from_formatted = VJSON_parse_string(formatted);
  if (!from_formatted) std::abort();
  char* from_formatted_compact = VJSON_print(from_formatted, 0);
  if (!from_formatted_compact || std::strcmp(from_formatted_compact, compact) != 0) std::abort();
  VJSON_free(from_formatted_compact);
  VJSON_destroi(from_formatted);
  VJSON_free(reprinted);
  VJSON_destroi(again);
  VJSON_free(formatted);
  VJSON_free(compact);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JSONPARSE* p = JSONPARSE_cria();
  if (!p) return 0;
  for (size_t i = 0; i < size; ++i) {
    if (!JSONPARSE_tratou_caracter(p, data[i])) {
      const int e = JSONPARSE_pega_ultima_falha(p);
      if (e < 1 || e > 10) std::abort();
      break;
    }
    // Only a closer can complete the top-level value.
    if (data[i] != ']' && data[i] != '}') continue;
    VJSON* tree = nullptr;
    if (JSONPARSE_terminou(p, &tree)) {
      if (!tree) std::abort();
      // An integer longer than a BINQ18 holds is refused, never kept cut.
      if (integer_too_long(data, i + 1)) std::abort();
      check_round_trip(tree);
      VJSON_destroi(tree);
      break;
    }
  }
  JSONPARSE_destroi(p);
  return 0;
}
