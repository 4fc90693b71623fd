/*
 * Replaces the program's malloc family with versions that count and then forward to glibc, so the
 * benchmarks can read a running total. A realloc counts as one allocation even if the block stays
 * in place; free is not counted.
 */
#include "counting_alloc.hpp"

#include <atomic>
#include <cstddef>

// These are glibc's own entry points; forwarding to malloc itself would recurse.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
std::atomic<long> g_allocations{0};
}

extern "C" void* malloc(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
extern "C" void free(void* p) { __libc_free(p); }

namespace vorn::bench {
long allocations() noexcept { return g_allocations.load(std::memory_order_relaxed); }
}  // namespace vorn::bench
