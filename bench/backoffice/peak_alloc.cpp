// counting_alloc.hpp's allocation count, plus the heap in use and its peak
// (peak_alloc.hpp), from malloc_usable_size of every block.
#include "peak_alloc.hpp"

#include <malloc.h>

#include <atomic>
#include <cstddef>

#include "counting_alloc.hpp"

// Replaces the program's malloc family with wrappers that count calls and track usable bytes, then
// pass the work to glibc's internal entry points. Calling malloc itself from a wrapper would
// recurse without end. The counters are atomic because threads may allocate at the same time.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
std::atomic<long> g_allocations{0};
std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_peak{0};

void grow(void* p) noexcept {
  if (!p) return;
  const std::size_t now = g_in_use.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
  // another has stored one at least as high.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {}
}
void shrink(void* p) noexcept {
  if (p) g_in_use.fetch_sub(malloc_usable_size(p));
}
}  // namespace

extern "C" void* malloc(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = __libc_malloc(n);
  grow(p);
  return p;
}
extern "C" void* calloc(size_t n, size_t m) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = __libc_calloc(n, m);
  grow(p);
  return p;
}
extern "C" void* realloc(void* p, size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // The old block counts until the new one exists, as it does in memory.
  const std::size_t old = p ? malloc_usable_size(p) : 0;
  void* q = __libc_realloc(p, n);
  if (q) {
    grow(q);
    g_in_use.fetch_sub(old);
  } else if (n == 0) {
    // With size 0 glibc frees the block and returns null; a null for another size leaves the old
    // block alive and counted.
    g_in_use.fetch_sub(old);
  }
  return q;
}
extern "C" void free(void* p) {
  // The size can only be asked of a live block, so counting comes before the release.
  shrink(p);
  __libc_free(p);
}

namespace vorn::bench {
long allocations() noexcept { return g_allocations.load(std::memory_order_relaxed); }
std::size_t heap_in_use() noexcept { return g_in_use.load(); }
std::size_t heap_peak() noexcept { return g_peak.load(); }
void reset_heap_peak() noexcept { g_peak.store(g_in_use.load()); }
}  // namespace vorn::bench
