// Allocation for the buffers whose failure a library reports as a code;
// tests can make the n-th call fail.
#pragma once
#include <cstddef>
#include "vorn/plat/api.hpp"

namespace vorn::plat::mem {

VORNPLAT_API void* alloc(std::size_t n);
VORNPLAT_API void* resize(void* p, std::size_t n);
VORNPLAT_API void release(void* p) noexcept;

}  // namespace vorn::plat::mem
