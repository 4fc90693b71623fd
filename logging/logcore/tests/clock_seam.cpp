// localtime_r of the test program: it precedes the C library's (and the
// sanitizer's) in symbol lookup, fails as many times as asked and otherwise
// hands over to the next definition.
#include "clock_seam.hpp"

#include <dlfcn.h>
#include <time.h>

#include <atomic>

namespace {
std::atomic<int> g_failures{0};
}

namespace logcore_test {
void fail_local_time(int n) { g_failures.store(n); }
}  // namespace logcore_test

extern "C" struct tm* localtime_r(const time_t* t, struct tm* out) {
  using Fn = struct tm* (*)(const time_t*, struct tm*);
  static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "localtime_r"));
  int n = g_failures.load();
  while (n > 0 && !g_failures.compare_exchange_weak(n, n - 1)) {}
  if (n != 0) return nullptr;
  return next(t, out);
}
