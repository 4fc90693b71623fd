// The push parser on arbitrary bytes: every byte is fed until one is
// refused; a value that completes is printed in both forms, and what was
// printed must parse again: the compact text to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn/jsonparse.h"

namespace {

void check_round_trip(const VJSON* tree) {
  char* compact = VJSON_print(tree, 0);
  char* formatted = VJSON_print(tree, 1);
  if (!compact || !formatted) std::abort();
  VJSON* again = VJSON_parse_string(compact);
  if (!again) std::abort();
  char* reprinted = VJSON_print(again, 0);
  if (!reprinted || std::strcmp(reprinted, compact) != 0) std::abort();
  // The formatted text parses too (number texts then keep the line ends
  // and tabs that followed them, so it is not compared byte for byte).
  VJSON* from_formatted = VJSON_parse_string(formatted);
  if (!from_formatted) std::abort();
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
      check_round_trip(tree);
      VJSON_destroi(tree);
      break;
    }
  }
  JSONPARSE_destroi(p);
  return 0;
}
