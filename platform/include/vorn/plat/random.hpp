// Random bytes from the kernel (getrandom), for keys, masks and UUIDs. No
// library seeds or keeps a generator of its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vorn/plat/api.hpp"

namespace vorn::plat::random {

// Fills n bytes; false when the kernel's source fails (the bytes are then
// not to be used).
VORNPLAT_API bool fill(void* p, std::size_t n);

// 16 random bytes in RFC 4122 byte order with the version 4 and variant
// bits set; false when fill fails.
VORNPLAT_API bool uuid_v4(uint8_t out[16]);

}  // namespace vorn::plat::random
