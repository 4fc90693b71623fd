// Ending the process on a fault that leaves nothing sound to return to.
#pragma once
#include "vorn/plat/api.hpp"

namespace vorn::plat {

// Writes title and text on stderr, then exit(code); a negative code
// aborts instead (a core and the abort status).
[[noreturn]] VORNPLAT_API void fatal_exit(int code, const char* title, const char* text) noexcept;

}  // namespace vorn::plat
