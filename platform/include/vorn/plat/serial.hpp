// Serial lines: port numbers mapped to devices, raw line settings, and
// non-blocking I/O whose waits an event can cut short.
#pragma once
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/plat/api.hpp"

namespace vorn::plat::serial {

// The device of port n: the COM<n>= setting, else /dev/ttyS<n-1> for ports
// 1 to 16. Empty when the port has no device (port 0 without a setting,
// numbers outside 0-16).
VORNPLAT_API std::string device_path(int port);

enum class Parity { kNone, kOdd, kEven };
enum class StopBits { kOne, kOneAndHalf, kTwo };

struct LineSettings {
  int baud = 9600;    // one of 110, 300, ..., 115200, 230400
  int data_bits = 8;  // 5 to 8; other values are refused
  Parity parity = Parity::kNone;
  StopBits stop = StopBits::kOne;
};

// Raw mode with these settings over the termios a device reported: CLOCAL
// and CREAD on, no hardware or software flow control, reads that return at
// once (VMIN 0, VTIME 0). False when the settings cannot be expressed.
VORNPLAT_API bool make_termios(const LineSettings& s, termios* t);

// A wake-up counter (eventfd). Signalled stays signalled until consumed.
class VORNPLAT_API Event {
 public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  bool valid() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }
  void signal() noexcept;
  bool consume() noexcept;  // true when it had been signalled

 private:
  int fd_ = -1;
};

// Adds 1 to a caller's eventfd; nothing for values of 0 or less.
VORNPLAT_API void signal_descriptor(std::intptr_t fd) noexcept;

// Serial activity: one process-wide generation count that the serial layer
// moves whenever a port queued received bytes, recorded a line error or made
// room to send. A waiting loop reads the count before it looks at its queue
// and then waits for a change from that value, so nothing that arrives in
// between is missed.
VORNPLAT_API uint32_t serial_activity() noexcept;
// Bytes the serial layer queued to send and has not yet handed to a line,
// over every port: a test on the virtual clock holds time while any wait.
VORNPLAT_API void note_unsent(int64_t delta) noexcept;
VORNPLAT_API int64_t unsent_bytes() noexcept;
// Moves the count and wakes every waiter; no system call when none waits.
VORNPLAT_API void signal_serial_activity() noexcept;
// Moves the count without waking anyone: for a producer that is about to
// add more at once and calls signal_serial_activity() before it stops. A
// waiter that has not yet slept sees the move.
VORNPLAT_API void note_serial_activity() noexcept;
// Returns when the count differs from `seen` (true; for a waiter already
// asleep, at the next signal) or time::mono_ms() reached deadline_ms
// (false). Under a test's virtual clock it never blocks on the count: it
// advances the clock one millisecond and yields the processor (the step an
// idle round always took there), then answers whether the count moved.
VORNPLAT_API bool wait_for_serial_activity(uint32_t seen, int64_t deadline_ms) noexcept;

// Modem lines. RTS and DTR are driven by the port, the others by the peer.
enum Line : unsigned {
  kRts = 1u << 0,
  kDtr = 1u << 1,
  kCts = 1u << 2,
  kDsr = 1u << 3,
  kRi = 1u << 4,
  kCd = 1u << 5,
};

// Cumulative counts since the device was opened (overrun includes the
// driver's buffer overruns).
struct ErrorCounts {
  uint32_t parity = 0;
  uint32_t overrun = 0;
  uint32_t framing = 0;
};

// What a wait asks for and what it answers.
enum WaitBits : unsigned {
  kReadable = 1u << 0,
  kWritable = 1u << 1,
  kHangup = 1u << 2,  // error or hang-up on the device (answered, never asked)
  kEventA = 1u << 3,
  kEventB = 1u << 4,
};

// One open device. Calls are non-blocking except wait(); read and write may
// run on two threads while a third changes the lines.
class VORNPLAT_API Device {
 public:
  struct Backend;  // a terminal device, a simulated port or an RFC 2217 line
  explicit Device(std::unique_ptr<Backend> b);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Applies the settings (through make_termios); false when refused.
  bool configure(const LineSettings& s);
  // Discards what is buffered both ways.
  void purge();
  // Bytes moved; 0 when nothing can move now; -1 on failure.
  int read(void* buf, std::size_t n);
  int write(const void* buf, std::size_t n);
  // Waits until the device is ready for `want` (kReadable, kWritable or 0),
  // one of the events is signalled (not consumed), or the time-out (ms, -1
  // none) passes. Answers the bits that hold; 0 after a time-out or an early
  // wake-up.
  unsigned wait(unsigned want, const Event* a, const Event* b, int timeout_ms);
  // Raises (on) or drops the given kRts/kDtr lines; false when refused.
  bool set_lines(unsigned lines, bool on);
  // Sends a break (on) until it is ended (off); false when refused.
  bool set_break(bool on);
  // The Line bits that are active; empty when the device has no modem
  // lines.
  std::optional<unsigned> lines();
  // Empty when the device keeps no counts.
  std::optional<ErrorCounts> error_counts();
  // True when the line went away for good (a network line whose
  // connection closed): only a new open brings it back.
  bool gone();

 private:
  std::unique_ptr<Backend> b_;
};

// Opens an existing device for reading and writing, exclusively (a second
// open fails), without becoming the controlling terminal. Null on failure.
// rfc2217://HOST:PORT is a network serial server (Telnet COM port
// control): HOST an IPv4 address or a name, PORT 1-65535, nothing else.
// Such a line is not exclusive; a second open is a second connection.
VORNPLAT_API std::unique_ptr<Device> open(std::string_view path);

// The parts of an rfc2217:// address; false when it is malformed.
VORNPLAT_API bool parse_rfc2217_url(std::string_view url, std::string* host, int* port);

}  // namespace vorn::plat::serial
