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

// ---------------------------------------------------------------------------
// Simulated serial port (serial layer).
// A SimSerialPort registers a device name beginning with "sim:" that
// serial::open() then opens; a COM<n>= setting can point at it. Without the
// registration such a name opens nothing. The object is the peer: it feeds
// the line, sees what the port wrote and how it drove RTS and DTR, sets CTS
// and DSR, and injects line errors.
#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::plat::testing {

struct SimSerialState;

// One change of RTS or DTR asked by the port, with the count of bytes the
// port had read from the line at that moment.
struct SimLineChange {
  unsigned line;  // serial::kRts or serial::kDtr
  bool on;
  std::uint64_t delivered;
};

class VORNPLAT_API SimSerialPort {
 public:
  explicit SimSerialPort(std::string_view name);  // name must start "sim:"
  ~SimSerialPort();
  SimSerialPort(const SimSerialPort&) = delete;
  SimSerialPort& operator=(const SimSerialPort&) = delete;

  const std::string& name() const;

  // Peer side of the data.
  void send(std::string_view bytes);  // bytes arriving at the port
  std::size_t pending() const;        // sent bytes the port has not read yet
  std::uint64_t delivered() const;    // bytes the port has read in all
  // Bytes the port wrote, taken from the sim: waits up to timeout_ms until
  // at least `n` are there, then takes at most n.
  std::string take_written(std::size_t n, int timeout_ms);

  // Modem lines.
  void set_cts(bool on);
  void set_dsr(bool on);
  bool rts() const;
  bool dtr() const;
  std::vector<SimLineChange> history() const;
  void clear_history();

  // Line errors the device counts (seen by the port's next wake-up).
  void inject_errors(unsigned parity, unsigned overrun, unsigned framing);

  // The termios the port applied last; empty before any.
  std::optional<termios> applied() const;

  // A paused line accepts no byte; a slow line accepts one byte every
  // ms_per_byte milliseconds (0: no limit).
  void pause(bool on);
  void set_slow(int ms_per_byte);

  bool is_open() const;
  int open_count() const;  // successful opens so far
  int calls_in_progress() const;  // device calls running right now

 private:
  std::shared_ptr<SimSerialState> state_;
};

}  // namespace vorn::plat::testing
