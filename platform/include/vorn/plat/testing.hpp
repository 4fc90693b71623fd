// Test seams of the platform layer. Only the platform layer and tests include it.
#pragma once
#include <cstdint>
#include "vorn/plat/api.hpp"

namespace vorn::plat::testing {

// Virtual clock: replaces wall time, monotonic time and sleep_ms (which
// then advances virtual time at once). Condition waits stay on real time.
VORNPLAT_API void use_virtual_clock(int64_t wall_us, int64_t mono_ms);
VORNPLAT_API void use_real_clock();
VORNPLAT_API bool virtual_clock_active();
VORNPLAT_API void advance_ms(int64_t ms);        // both clocks
VORNPLAT_API void set_wall_us(int64_t wall_us);  // monotonic time never moves back

// Makes the n-th next mem::alloc/resize fail (1 = the next one); 0 disarms.
VORNPLAT_API void fail_allocation(int nth);
// Calls of mem::alloc/resize counted since the last fail_allocation().
VORNPLAT_API int allocation_count();

// Reads VORNPLAT.CFG again (after a test wrote one or changed VORNPLAT_CFG).
VORNPLAT_API void reload_settings();

// A RAII guard for the virtual clock.
struct VirtualClock {
  explicit VirtualClock(int64_t wall_us = 1'700'000'000'000'000, int64_t mono_ms = 1'000'000) {
    use_virtual_clock(wall_us, mono_ms);
  }
  ~VirtualClock() { use_real_clock(); }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;
};

// A RAII guard for allocation failure.
struct FailAllocation {
  explicit FailAllocation(int nth) { fail_allocation(nth); }
  ~FailAllocation() { fail_allocation(0); }
  FailAllocation(const FailAllocation&) = delete;
  FailAllocation& operator=(const FailAllocation&) = delete;
};

}  // namespace vorn::plat::testing
