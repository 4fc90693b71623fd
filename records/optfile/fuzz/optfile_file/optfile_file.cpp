// The option-file reader on arbitrary file contents, in every separator
// mode, with and without a comment marker; each token goes through the
// argument parsers as the libraries' handlers do.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vorn/fuzz.hpp"
#include "vorn/optfile.h"

namespace {

struct Seen {
  int32_t flags;
  int tokens = 0;
};

bool ends_token(unsigned char c, int32_t flags) {
  if (flags & OPTFILE_COM_BRANCOS) return (c >= 9 && c <= 13) || c == 0x7F;
  return c == ' ' || (c >= 9 && c <= 13);
}

int VR_STDCALL handler(char* token, intptr_t first, intptr_t second) {
  auto* seen = reinterpret_cast<Seen*>(first);
  if (second != 77) std::abort();
  const std::size_t n = std::strlen(token);
  // A token is never empty, never longer than a piece, and holds no separator.
  if (n == 0 || n > 300) std::abort();
  for (std::size_t i = 0; i < n; ++i)
    if (ends_token(static_cast<unsigned char>(token[i]), seen->flags)) std::abort();
  ++seen->tokens;
  int32_t v = 0;
  OPTFILE_pegou_int(&v, token, "FLAGS=", OPTFILE_MAIUSCULAS);
  char name[16];
  OPTFILE_pegou_string(name, sizeof name, token, "NOME=", OPTFILE_MAIUSCULAS);
  unsigned char bin[4];
  OPTFILE_pegou_binario(bin, sizeof bin, token, "VALOR=", 0);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = vorn::fuzz::write_file("OPCOES.CFG", data, size);
  for (int32_t flags = 0; flags < 4; ++flags) {
    for (const char* marker : {static_cast<const char*>(nullptr), "#"}) {
      Seen seen{flags};
      if (OPTFILE_le_arquivo(flags, file.c_str(), marker, handler,
                             reinterpret_cast<intptr_t>(&seen), 77) != 0)
        std::abort();
    }
  }
  return 0;
}
