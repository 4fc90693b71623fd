// The gross-sales steps over arbitrary bytes as LEIT_VB.TXT: the label
// search, the line reader and the digits of the amount, into the 61-byte
// text the host passes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "readings.hpp"
#include "vorn/drv/common.hpp"
#include "vorn/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);
  bytes.push_back(0);
  std::FILE* f = fmemopen(bytes.data(), size ? size : 1, "r");
  if (!f) return 0;
  char text[61];
  std::memset(text, 0x55, sizeof text);
  const int r = fpep::le_venda_bruta_do_arquivo(f, text);
  if (r != 0 && r != 3) __builtin_trap();
  if (std::memchr(text, 0, sizeof text) == nullptr) __builtin_trap();
  // The line reader from every offset the search may give.
  long at = 0;
  std::rewind(f);
  if (fpep::busca_texto_no_arquivo(f, "R$", &at) == 0) {
    char line[81];
    int count = 0;
    vorn::drv::le_linha_do_arquivo(f, at, line, sizeof line, &count, true);
    if (count < 0 || count > 80) __builtin_trap();
    char digits[61];
    vorn::drv::extrai_digitos_valor(digits, line + (count > 20 ? 20 : count));
  }
  std::fclose(f);
  return 0;
}
