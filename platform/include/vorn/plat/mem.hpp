// Allocation for the buffers whose failure a library reports as a code;
// tests can make the n-th call fail.
#pragma once
#include <cstddef>
#include <cstring>
#include "vorn/plat/api.hpp"

namespace vorn::plat::mem {

VORNPLAT_API void* alloc(std::size_t n);
VORNPLAT_API void* resize(void* p, std::size_t n);
VORNPLAT_API void release(void* p) noexcept;

// A NUL-terminated copy in this memory (one alloc call); null for null or
// when the memory could not be had.
inline char* copy_text(const char* s) {
  if (!s) return nullptr;
  const std::size_t n = std::strlen(s) + 1;
  auto* p = static_cast<char*>(alloc(n));
  if (p) std::memcpy(p, s, n);
  return p;
}

}  // namespace vorn::plat::mem
