/*
 * Gives the calling thread's kernel id, asked anew each call.
 */
#include "vorn/plat/thread.hpp"

#include <unistd.h>

namespace vorn::plat {

uint32_t thread_id() noexcept { return static_cast<uint32_t>(::gettid()); }

}  // namespace vorn::plat
