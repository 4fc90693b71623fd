// The maker's library stand-in a back-end's fuzz target runs against: the
// one in sim/ beside tests/ (seed replays get VORNPLAT_LIBPATH from ctest,
// a libFuzzer run from here), its paper thrown away, on the virtual clock.
#pragma once
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vorn/plat/testing.hpp"
#include "vorn/sim/control.hpp"

namespace fpemu::testing {

// Made on the first call, with `library` (the same on every call), and kept
// for the life of the process.
inline vorn::sim::Control& fuzz_stand_in(const char* library) {
  static vorn::sim::Control* control = [library] {
    if (!std::getenv("VORNPLAT_LIBPATH")) {
      char exe[PATH_MAX];
      const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
      if (n > 0) {
        std::string dir(exe, static_cast<std::size_t>(n));
        dir = dir.substr(0, dir.rfind('/'));
        setenv("VORNPLAT_LIBPATH", (dir + "/../sim").c_str(), 1);
      }
    }
    setenv("VORN_RECEIPTKIT_PAPER", "/dev/null", 1);
    static vorn::plat::testing::VirtualClock clock(int64_t{1'700'000'000} * 1'000'000);
    auto* c = new vorn::sim::Control(library);
    if (!c->loaded()) std::abort();
    return c;
  }();
  return *control;
}

}  // namespace fpemu::testing
