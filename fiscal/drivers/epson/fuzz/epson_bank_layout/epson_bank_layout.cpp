// The cheque layout over arbitrary bytes as EPSBANCO.CFG and an arbitrary
// bank text: the first input byte gives the bank text's length (at most 15),
// the next bytes are the text, the rest the file.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "slip.hpp"
#include "vorn/drv/common.hpp"
#include "vorn/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    static char tmpl[] = "/tmp/fuzz_epson_bank_XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) return false;
    std::atexit([] {
      ::unlink("EPSBANCO.CFG");
      ::rmdir(tmpl);
    });
    return true;
  }();
  if (!ready || size == 0) return 0;
  const std::size_t n = std::min<std::size_t>(data[0] % 16, size - 1);
  const std::string bank(reinterpret_cast<const char*>(data + 1), n);
  if (std::FILE* f = std::fopen("EPSBANCO.CFG", "wb")) {
    std::fwrite(data + 1 + n, 1, size - 1 - n, f);
    std::fclose(f);
  }
  int digits[34];
  const int r = fpep::layout_do_banco(bank.c_str(), digits);
  if (r != 0 && r != 2) __builtin_trap();
  for (int k = 0; r == 0 && k < 34; ++k) {
    if (digits[k] < 0 || digits[k] > 9) __builtin_trap();
  }
  char layout[50];
  const int found = vorn::drv::le_layout_banco("EPSBANCO.CFG", layout, sizeof layout, "0001");
  if ((found != 0 && found != 1) || std::string(layout).size() > 49) __builtin_trap();
  return 0;
}
