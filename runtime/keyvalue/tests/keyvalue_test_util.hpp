// Helpers shared by the keyvalue tests.
#pragma once
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "vorn/keyvalue.h"

namespace kvtest {

struct Destroy {
  void operator()(KEYVALUE* d) const { KEYVALUE_destroi(d); }
};
using Dict = std::unique_ptr<KEYVALUE, Destroy>;

inline Dict make(uint32_t options = 0) {
  Dict d(KEYVALUE_constroi());
  if (d) KEYVALUE_muda_opcoes(d.get(), options);
  return d;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Every pair in iteration order.
inline Pairs pairs(KEYVALUE* d) {
  Pairs out;
  KEYVALUE_IT end = KEYVALUE_fim(d);
  for (KEYVALUE_IT it = KEYVALUE_inicio(d); it != end; KEYVALUE_IT_anda(&it))
    out.emplace_back(KEYVALUE_IT_getChave(it), KEYVALUE_IT_getValor(it));
  return out;
}

inline std::string value_or(KEYVALUE* d, const char* key, const char* absent = "<absent>") {
  const char* v = KEYVALUE_recupera(d, key);
  return v ? v : absent;
}

// A text for test names: printable ASCII as is, blanks as '_', other
// bytes as \xNN.
inline std::string shown(const char* s) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "'";
  for (; *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c == ' ') {
      out += '_';
    } else if (c > ' ' && c < 127) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + "'";
}

}  // namespace kvtest
