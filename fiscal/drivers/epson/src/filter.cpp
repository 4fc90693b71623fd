// The printed-line filter: a number glued to a long text on its right gets
// one blank after it, and the line keeps its length by losing one blank
// elsewhere.
#include <cctype>
#include <cstring>

#include "driver.hpp"

namespace fpep {

namespace {

constexpr int kCopy = 60;
// Characters from 0x80 up are not above the blank (signed comparison).
bool above_blank(char c) { return static_cast<signed char>(c) > ' '; }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int filtra_linha_uma_vez(char* line) {
  const int n = static_cast<int>(std::strlen(line));
  // Longer lines are left alone: the scan would run past the copy.
  if (n < 32 || n > kCopy) return 0;
  char copy[kCopy + 2] = {};
  std::memcpy(copy, line, static_cast<std::size_t>(n));
  char tail[kCopy + 2] = {};
  int run = 0, cut = 0;
  bool in_word = false, found = false;
  for (int p = n; p >= 1; --p) {
    const char c = copy[p - 1];
    if (digit(c)) {
      if (run > 30 && !found && above_blank(copy[p])) {
        tail[0] = ' ';
        std::memcpy(tail + 1, copy + p, static_cast<std::size_t>(n - p));
        tail[n - p + 1] = 0;
        cut = p;
        found = true;
      }
      run = 0;
      in_word = false;
    } else if (above_blank(c) && found) {
      log(kLogData, "de[%s]", line);
      std::memcpy(copy + cut, tail, std::strlen(tail) + 1);
      if (copy[0] == ' ') {
        std::memcpy(line, copy + 1, std::strlen(copy + 1) + 1);
      } else {
        const int len = static_cast<int>(std::strlen(copy));
        for (int k = 1; k < len; ++k) {
          if (copy[k - 1] == ' ' && copy[k] == ' ') {
            std::memmove(copy + k, copy + k + 1, static_cast<std::size_t>(len - k));
            break;
          }
        }
        std::memcpy(line, copy, std::strlen(copy) + 1);
      }
      log(kLogData, "=>[%s]", line);
      return 1;
    } else if (above_blank(c) || in_word) {
      in_word = true;
      ++run;
    }
  }
  return 0;
}

int filtra_linha(char* line) {
  if (!line) return 0;
  int changes = 0;
  while (changes < 10 && filtra_linha_uma_vez(line)) ++changes;
  return changes;
}

}  // namespace fpep

extern "C" FPEPSON_API int VR_STDCALL FPEPSON_filtrou_linha(char* linha) {
  return vorn::plat::guarded(0, [&] { return fpep::filtra_linha(linha); });
}
