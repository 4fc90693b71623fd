/*
 * Draws random bytes from the kernel and shapes them into UUIDs and evenly spread integers; a
 * failed draw is reported, never replaced by weaker data.
 */
#include "vorn/plat/random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace vorn::plat::random {

// getrandom may deliver fewer bytes than asked, so the loop continues after them. On failure the
// buffer may be partly filled.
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

std::optional<int64_t> uniform(int64_t lo, int64_t hi) {
  if (lo > hi) return std::nullopt;
  // Unsigned arithmetic avoids signed overflow: -1 to 1 wraps to a span of 3.
  const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;  // 0: all 2^64
  // The largest multiple of span below 2^64: values at or above it are drawn again.
  const uint64_t limit = span == 0 ? 0 : UINT64_MAX - (UINT64_MAX % span + 1) % span;
  for (;;) {
    uint64_t v = 0;
    if (!fill(&v, sizeof v)) return std::nullopt;
    if (span == 0) return static_cast<int64_t>(v);
    // With span 3, limit is 2^64 - 2: only 2^64 - 1 is redrawn, leaving each remainder equally
    // likely.
    if (v <= limit) return static_cast<int64_t>(static_cast<uint64_t>(lo) + v % span);
  }
}

}  // namespace vorn::plat::random
