// Return addresses of the calling thread's stack, for failure descriptions.
#pragma once
#include "vorn/plat/api.hpp"

namespace vorn::plat::stack {

// Up to `max` return addresses of the caller's stack, innermost first
// (this function's own frame left out); the number stored. 0 when capture
// is disabled (testing::disable_stack_capture) or max is not positive.
VORNPLAT_API int capture(void** frames, int max) noexcept;

}  // namespace vorn::plat::stack
