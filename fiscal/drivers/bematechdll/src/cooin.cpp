// The COO-in file BMTCOOIN.TXT: the number of the next fiscal document,
// one decimal number without a line end.
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "driver.hpp"
#include "frame.hpp"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

void verifica_arquivo_cooin() {
  struct stat s {};
  if (::stat(kCooInFile, &s) == 0) return;
  if (errno != ENOENT) {
    log(kLogData, "access(%s):errno=%d.", kCooInFile, errno);
    return;
  }
  log(kLogData, "%s nao existe.", kCooInFile);
  grava_arquivo_cooin(1);
}

int grava_arquivo_cooin(int n) {
  if (const int r = garante_sessao()) return r;
  const bool cv = group() == Group::kCv0909;
  const int slot = cv ? slot::NumeroCupomCV0909 : slot::NumeroCupom;
  VendorText coo(slot);
  int r = chama_mapeado(slot, coo.out());
  if (r == 0) {
    // At most 9 digits: exact in 32 bits; a negative text counts as 0.
    const int32_t read = vorn::plat::strtol32(coo.text(cv ? 9 : 6));
    uint64_t value = read > 0 ? static_cast<uint64_t>(read) : 0;
    // The next number after 999999 is 1, as the file is read in 6 digits.
    for (int k = 0; k < n; ++k) {
      value = (value + 1) % 1000000;
      if (value == 0) value = 1;
    }
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIu64, value);
    r = vorn::drv::grava_buffer_em_arquivo(kCooInFile, text, static_cast<int>(std::strlen(text)));
    if (r == 0) {
      log(kLogData, "gr(%s,%s).", kCooInFile, text);
      return 0;
    }
  }
  log(kLogData, "gr(%s)=%d.", kCooInFile, r);
  return r;
}

}  // namespace fpbd

namespace fpbd {

void le_arquivo_cooin(char* out, int size) {
  if (!out || size < 2) return;
  std::strcpy(out, "0");
  std::FILE* f = std::fopen(kCooInFile, "rb");
  if (!f) return;
  char text[16] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  int k = 0;
  while (static_cast<std::size_t>(k) < n && k < 9 && k < size - 1 && text[k] >= '0' &&
         text[k] <= '9') {
    out[k] = text[k];
    ++k;
  }
  out[k > 0 ? k : 1] = '\0';
}

}  // namespace fpbd
