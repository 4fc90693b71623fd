/*
 * Wraps malloc, realloc and free so that a test can make one chosen allocation fail; alloc and
 * resize share one call counter, and release is not counted.
 */
#include "vorn/plat/mem.hpp"

#include <atomic>
#include <cstdlib>

#include "vorn/plat/testing.hpp"

namespace vorn::plat {
namespace {
std::atomic<int> g_fail_at{0};  // 0: disarmed; else the call number that fails
std::atomic<int> g_calls{0};

bool should_fail() noexcept {
  const int n = ++g_calls;
  const int at = g_fail_at.load(std::memory_order_relaxed);
  return at > 0 && n == at;
}
}  // namespace

namespace mem {
void* alloc(std::size_t n) {
  if (should_fail()) return nullptr;
  return std::malloc(n ? n : 1);
}

void* resize(void* p, std::size_t n) {
  if (should_fail()) return nullptr;
  // Size 0 is asked as 1: realloc to 0 may free p and return null, which would look like a
  // failure.
  return std::realloc(p, n ? n : 1);
}

void release(void* p) noexcept { std::free(p); }
}  // namespace mem

namespace testing {
void fail_allocation(int nth) {
  g_calls = 0;
  g_fail_at = nth;
}
int allocation_count() { return g_calls.load(); }
}  // namespace testing

}  // namespace vorn::plat
