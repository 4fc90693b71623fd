// cipherdes_decode: the first 8 bytes are the key, one byte picks whether an
// output and a length pointer are given, the rest is the encrypted buffer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "vorn/cipherdes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  uint8_t key[8];
  std::memcpy(key, data, 8);
  const uint8_t mode = data[8];
  std::vector<uint8_t> buf(data + 9, data + size);
  const auto n = static_cast<int32_t>(buf.size());
  int32_t l = -1;
  // The output holds what the header asks for: at most length - 4 bytes.
  std::vector<uint8_t> out(n > 4 ? static_cast<std::size_t>(n - 4) : 0);
  const int32_t r = CIPHERDES_006(buf.data(), n, (mode & 1) ? out.data() : nullptr,
                                  (mode & 2) ? &l : nullptr, key);
  if (r == 1 && (mode & 2) && (l < 0 || l + 4 > n)) __builtin_trap();
  // Whatever was read back frames again into the same size.
  if (r == 1 && (mode & 3) == 3) {
    std::vector<uint8_t> again(static_cast<std::size_t>(CIPHERDES_007(l)));
    if (CIPHERDES_005(out.data(), l, again.data(), key) != 1) __builtin_trap();
  }
  return 0;
}
