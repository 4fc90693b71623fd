// The access values as files read at use: a secret compiled into the library
// would be readable by anyone who reads the file.
#include "access.hpp"

#include <string.h>

#include "vorn/arqbv0.h"
#include "vorn/tefsitef_testing.hpp"

namespace vorn::tefsitef {
namespace {

constexpr int32_t kRecord = ARQBV0_RECORD_SIZE;
constexpr int32_t kFirstContainer = kRecord + kFirstSize + kFirstDepth * kRecord;     // 379
constexpr int32_t kSecondContainer = kRecord + kSecondSize + kSecondDepth * kRecord;  // 521

// Process-wide, as the one host thread uses them; zero between calls.
constinit char g_first[kFirstSize] = {};
constinit char g_second[kSecondSize] = {};
constinit unsigned char g_container[kSecondContainer + 1] = {};

// One value into out (size bytes): the last payload byte becomes the NUL.
void ready(const char* file, uint32_t seed, int32_t depth, int32_t container, char* out,
           int32_t size) {
  out[0] = '\0';
  int32_t read = 0;
  const int rr = ARQBV0_le_arquivo(file, g_container, &read, container + 1);
  int32_t length = 0;
  if (rr == 0 && read <= container &&
      ARQBV0_confere_e_desembaralha(reinterpret_cast<unsigned char*>(out), size, &length,
                                    g_container, read, seed, depth) == 0 &&
      length > 0) {
    out[length - 1] = '\0';
  } else {
    explicit_bzero(out, static_cast<std::size_t>(size));
  }
  explicit_bzero(g_container, sizeof g_container);
}

}  // namespace

int32_t run_with_access_values(AccessCall call, void* context) {
  ready(kFirstFile, kFirstSeed, kFirstDepth, kFirstContainer, g_first, kFirstSize);
  ready(kSecondFile, kSecondSeed, kSecondDepth, kSecondContainer, g_second, kSecondSize);
  struct Wipe {
    ~Wipe() {
      explicit_bzero(g_first, sizeof g_first);
      explicit_bzero(g_second, sizeof g_second);
    }
  } wipe;
  return call(context, g_first, g_second);
}

bool access_values_wiped() {
  for (char c : g_first)
    if (c) return false;
  for (char c : g_second)
    if (c) return false;
  return true;
}

}  // namespace vorn::tefsitef
