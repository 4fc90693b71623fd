#include "vorn/plat/random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace vorn::plat::random {

bool fill(void* p, std::size_t n) {
  auto* out = static_cast<unsigned char*>(p);
  while (n > 0) {
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool uuid_v4(uint8_t out[16]) {
  if (!fill(out, 16)) return false;
  out[6] = static_cast<uint8_t>((out[6] & 0x0F) | 0x40);  // version 4
  out[8] = static_cast<uint8_t>((out[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return true;
}

}  // namespace vorn::plat::random
