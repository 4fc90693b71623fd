// libxml2 allocations that fail on demand, for test programs: the program
// installs, once at its start, allocators that delegate to malloc and free
// and fail one allocation only while armed (the libraries never change
// libxml2's allocator). Include in one source of the program only.
#pragma once
#include <libxml/xmlmemory.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

// libxml2 2.9's xmlTextWriterStartElement loses its new stack entry when
// the write after it fails (a fault of the library, not of its callers);
// LeakSanitizer is told so for the program alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:xmlTextWriterStartElement\n"; }

namespace xml_alloc {

// n > 0: the nth libxml2 allocation from now fails; 0 when it happened.
inline std::atomic<int> countdown{0};

inline bool fail_now() {
  int n = countdown.load();
  while (n > 0 && !countdown.compare_exchange_weak(n, n - 1)) {}
  return n == 1;
}
inline void* test_malloc(size_t n) { return fail_now() ? nullptr : std::malloc(n); }
inline void* test_realloc(void* p, size_t n) { return fail_now() ? nullptr : std::realloc(p, n); }
inline char* test_strdup(const char* s) {
  if (fail_now()) return nullptr;
  char* d = static_cast<char*>(std::malloc(std::strlen(s) + 1));
  if (d) std::strcpy(d, s);
  return d;
}
inline void test_free(void* p) { std::free(p); }

inline const bool installed_at_start = [] {
  xmlMemSetup(test_free, test_malloc, test_realloc, test_strdup);
  return true;
}();
inline bool installed() { return installed_at_start; }

// Runs f with the nth allocation failing; true when that allocation was
// reached (false: f got through without it, so larger n fail nothing).
template <class F>
bool with_failure(int n, F&& f) {
  countdown = n;
  f();
  const bool reached = countdown.load() == 0;
  countdown = 0;
  return reached;
}

}  // namespace xml_alloc
