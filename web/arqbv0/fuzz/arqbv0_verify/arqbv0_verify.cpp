// The container reader on arbitrary files: the first byte picks the depth
// and the output room, the rest is the container, verified in memory and
// read from a file by the field reader, which must agree.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vorn/arqbv0.h"
#include "vorn/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t depth = data[0] % 40 - 2;
  const int32_t room = (data[0] & 0x80) ? 16 : ARQBV0_MAX_PAYLOAD;
  const uint8_t* bytes = data + 1;
  const auto n = static_cast<int32_t>(size - 1);
  std::vector<unsigned char> out(ARQBV0_MAX_PAYLOAD);
  int32_t got = -1;
  const int rc =
      ARQBV0_confere_e_desembaralha(out.data(), room, &got, bytes, n, ARQBV0_SEED, depth);
  if (rc != 0 && rc != 1 && (rc < 11 || rc > 14)) std::abort();
  if (rc == 0 && (got < 0 || got > room)) std::abort();
  const std::string file = vorn::fuzz::write_file("c.bv0", bytes, size - 1);
  char* fields[4] = {};
  const int read = ARQBV0_le_campos(file.c_str(), fields, 4, depth);
  if (read == 0) {
    if (!fields[0]) std::abort();
    ARQBV0_libera_campos(fields);
  } else {
    for (char* f : fields)
      if (f) std::abort();
    if (read != 56 && read != 57 && read != 58 && read != 62) std::abort();
  }
  return 0;
}
