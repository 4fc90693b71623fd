// The key=value file reader on arbitrary file contents: read under both key
// comparisons, every pair found again by its key, then written out and read
// back, which keeps every pair a file line can carry.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vorn/fuzz.hpp"
#include "vorn/keyvalue.h"

namespace {

void check_lookups(KEYVALUE* d) {
  int n = 0;
  for (KEYVALUE_IT it = KEYVALUE_inicio(d); it != KEYVALUE_fim(d); KEYVALUE_IT_anda(&it), ++n) {
    if (KEYVALUE_recupera(d, KEYVALUE_IT_getChave(it)) != KEYVALUE_IT_getValor(it)) std::abort();
  }
  if (n != KEYVALUE_tam(d)) std::abort();
}

// Every pair of `d` whose line fits the reader's 511 characters and is no
// comment is in `again` with the same value.
void check_kept(KEYVALUE* d, KEYVALUE* again) {
  for (KEYVALUE_IT it = KEYVALUE_inicio(d); it != KEYVALUE_fim(d); KEYVALUE_IT_anda(&it)) {
    const char* k = KEYVALUE_IT_getChave(it);
    const char* v = KEYVALUE_IT_getValor(it);
    if (k[0] == '#' || std::strlen(k) + 1 + std::strlen(v) > 510) continue;
    const char* got = KEYVALUE_recupera(again, k);
    if (!got || std::strcmp(got, v) != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = vorn::fuzz::write_file("IN.CFG", data, size);
  const std::string out = vorn::fuzz::scratch_dir() + "/OUT.CFG";
  for (uint32_t options : {0u, KEYVALUE_OPT_SEM_CAIXA | KEYVALUE_OPT_APAGA}) {
    KEYVALUE* d = KEYVALUE_constroi();
    KEYVALUE_muda_opcoes(d, options);
    KEYVALUE_le_de_arquivo(d, in.c_str());
    check_lookups(d);
    KEYVALUE_salva_em_arquivo(d, out.c_str());
    KEYVALUE* again = KEYVALUE_constroi();
    KEYVALUE_muda_opcoes(again, options);
    KEYVALUE_le_de_arquivo(again, out.c_str());
    check_lookups(again);
    check_kept(d, again);
    KEYVALUE_destroi(again);
    KEYVALUE_destroi(d);
  }
  return 0;
}
