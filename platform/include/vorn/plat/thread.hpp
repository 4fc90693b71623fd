// The calling thread's identity.
#pragma once
#include <cstdint>

#include "vorn/plat/api.hpp"

namespace vorn::plat {

// The kernel's id of the calling thread (gettid), never 0.
VORNPLAT_API uint32_t thread_id() noexcept;

}  // namespace vorn::plat
