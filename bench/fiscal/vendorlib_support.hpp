// What the benchmarks of the drivers over a maker's library share: the
// stand-in's folder on tmpfs for the whole run (journal off, a model set,
// removed at exit) and a count of the process's heap allocations (defined
// VENDORLIB_BENCH_COUNT_ALLOCATIONS: the one source of the program that
// includes this then defines malloc).
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "vorn/sim/vendorkit_folder.hpp"

namespace vendorlib_bench {
inline std::atomic<long> g_allocs{0};
}  // namespace vendorlib_bench
// Every allocation of the process is counted (operator new comes here too)
// in a program that asks for it; not under AddressSanitizer, whose own
// malloc this would bypass (the counts then stay 0).
#if defined(VENDORLIB_BENCH_COUNT_ALLOCATIONS) && !defined(__SANITIZE_ADDRESS__)
extern "C" void* __libc_malloc(size_t);
extern "C" void* malloc(size_t n) {
  vendorlib_bench::g_allocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
#endif

namespace vendorlib_bench {

inline long allocations() { return g_allocs.load(); }

// VORN_VENDORKIT_DIR points at /dev/shm/<tag>_<pid>; the stand-in `name`
// gets its journal off and `model`.
struct StandInFolder {
  std::string base;
  StandInFolder(const char* tag, const char* name, const char* model)
      : base(std::string("/dev/shm/") + tag + "_" + std::to_string(getpid())) {
    setenv("VORN_VENDORKIT_DIR", base.c_str(), 1);
    vorn::sim::VendorkitFolder f(name);
    f.set("journal", "0");
    f.set("model", model);
  }
  ~StandInFolder() {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    if (ec) std::fprintf(stderr, "could not remove %s\n", base.c_str());
  }
  StandInFolder(const StandInFolder&) = delete;
  StandInFolder& operator=(const StandInFolder&) = delete;
};

}  // namespace vendorlib_bench
