// Random bytes from the kernel (getrandom), for keys, masks and UUIDs. No
// library seeds or keeps a generator of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vorn/plat/api.hpp"

namespace vorn::plat::random {

// Fills n bytes; false when the kernel's source fails (the bytes are then
// not to be used).
VORNPLAT_API bool fill(void* p, std::size_t n);

// 16 random bytes in RFC 4122 byte order with the version 4 and variant
// bits set; false when fill fails.
VORNPLAT_API bool uuid_v4(uint8_t out[16]);

// A uniformly drawn integer in [lo, hi] (rejection sampling, so no value is
// favoured); nothing when lo > hi or when fill fails.
VORNPLAT_API std::optional<int64_t> uniform(int64_t lo, int64_t hi);

}  // namespace vorn::plat::random
