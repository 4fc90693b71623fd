#include "vorn/plat/stack.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorn/plat/fatal.hpp"
#include "vorn/plat/testing.hpp"

namespace vorn::plat {
namespace {
std::atomic<bool> g_capture_disabled{false};

void write_all(const char* s) noexcept {
  if (!s) return;
  std::size_t n = std::strlen(s);
  while (n > 0) {
    const ssize_t w = ::write(2, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}
}  // namespace

namespace stack {
int capture(void** frames, int max) noexcept {
  if (!frames || max <= 0 || g_capture_disabled.load(std::memory_order_relaxed)) return 0;
  // A sanitizer's interceptor may add frames of its own before ours: the
  // caller's frames start where this function returns to.
  void* raw[260];
  const int want = max < 256 ? max + 4 : 260;
  const int n = ::backtrace(raw, want);
  void* const ours = __builtin_return_address(0);
  int first = n > 1 ? 1 : n;
  for (int i = 0; i < n && i < 4; ++i) {
    if (raw[i] == ours) {
      first = i;
      break;
    }
  }
  int kept = n - first;
  if (kept > max) kept = max;
  if (kept > 0) std::memcpy(frames, raw + first, static_cast<std::size_t>(kept) * sizeof(void*));
  return kept > 0 ? kept : 0;
}
}  // namespace stack

void fatal_exit(int code, const char* title, const char* text) noexcept {
  // Plain writes: stdio may be what failed.
  write_all(title);
  if (title && *title) write_all(": ");
  write_all(text);
  write_all("\n");
  if (code < 0) std::abort();
  std::exit(code);
}

namespace testing {
void disable_stack_capture(bool on) { g_capture_disabled.store(on, std::memory_order_relaxed); }
}  // namespace testing

}  // namespace vorn::plat
