// pintoken_extrai: the input is a code, a NUL, a key text, a NUL and an
// options byte (missing parts read as empty).
#include <cstdint>
#include <cstring>
#include <string>

#include "vorn/fuzz.hpp"
#include "vorn/pintoken.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  const std::size_t a = all.find('\0');
  const std::string code = all.substr(0, a);
  std::string key, rest;
  if (a != std::string::npos) {
    const std::size_t b = all.find('\0', a + 1);
    key = all.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos) rest = all.substr(b + 1);
  }
  const int32_t options = rest.empty() ? 1 : static_cast<uint8_t>(rest[0]);
  auto c = vorn::fuzz::exact_copy(code);
  auto k = vorn::fuzz::exact_copy(key);
  char out[20];
  std::memset(out, '#', sizeof out);
  const int32_t r = PINTOKEN_extrai(out, c.get(), 0, k.get(), options);
  if (r == 0) {
    if (std::strlen(out) != 19) __builtin_trap();
    // What reads back is remade into the same letters.
    char token[16];
    if (PINTOKEN_gera(token, out, k.get(), options & 1) != 0) __builtin_trap();
    const std::size_t skip = code.size() < 2 ? code.size() : 2;
    std::string tail = code.substr(skip);
    for (auto& ch : tail) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    if (tail.size() == std::strlen(token) && tail != token) __builtin_trap();
  }
  return 0;
}
