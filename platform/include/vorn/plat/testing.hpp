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
// While on, time::set_local fails with EPERM and changes nothing.
VORNPLAT_API void refuse_clock_setting(bool on);

// Makes the n-th next mem::alloc/resize fail (1 = the next one); 0 disarms.
VORNPLAT_API void fail_allocation(int nth);
// Calls of mem::alloc/resize counted since the last fail_allocation().
VORNPLAT_API int allocation_count();

// The file operations the file-fault seam counts, each kind apart:
//   kOpen    fs::open, fs::open_fd (and so replace_file, commit_rename)
//   kWrite   fs::write_fd, fs::pwrite_fd, every write(2) a writing stream of
//            fs::open makes (one per flush of its buffer, or per fwrite of
//            an unbuffered one)
//   kSync    fs::flush_to_disk (VntFlushEmHandle, the commits of
//            replace_file and commit_rename, the folder's included)
//   kRename  fs::rename (the rename of replace_file and commit_rename)
//   kClose   fs::close_fd, the fclose of a writing or text stream of fs::open
// A failed close still releases the descriptor, as close(2) does on Linux.
enum class FileOp { kOpen, kWrite, kSync, kRename, kClose };

// Makes calls nth .. nth + count - 1 of that kind, counted from now (1 = the
// next one), fail with errno `error`; count 0: every call from the nth on.
// nth 0 disarms the kind.
VORNPLAT_API void fail_file_op(FileOp op, int nth, int error, int count = 1);
// Calls of that kind counted since its last fail_file_op().
VORNPLAT_API int file_op_count(FileOp op);

// While on, stack::capture stores no frame (as where no unwinder exists).
VORNPLAT_API void disable_stack_capture(bool on);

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

// A RAII guard for file-operation failure: FailFileOp f(FileOp::kSync, 1, EIO);
struct FailFileOp {
  FailFileOp(FileOp op, int nth, int error, int count = 1) : op_(op) {
    fail_file_op(op, nth, error, count);
  }
  ~FailFileOp() { fail_file_op(op_, 0, 0); }
  FailFileOp(const FailFileOp&) = delete;
  FailFileOp& operator=(const FailFileOp&) = delete;

 private:
  FileOp op_;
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

#include "vorn/plat/serial.hpp"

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
  std::uint64_t written() const;      // bytes the port has written in all
  // Bytes the port wrote, taken from the sim: waits up to timeout_ms until
  // at least `n` are there, then takes at most n.
  std::string take_written(std::size_t n, int timeout_ms);

  // Waits up to timeout_ms until the port's written bytes not yet taken
  // number at least n; true when they do.
  bool wait_written(std::size_t n, int timeout_ms) const;

  // Modem lines the peer drives; a change moves the serial activity count.
  void set_cts(bool on);
  void set_dsr(bool on);
  void set_ri(bool on);
  void set_cd(bool on);
  bool rts() const;
  bool dtr() const;
  std::vector<SimLineChange> history() const;
  void clear_history();
  // Each start (true) and end (false) of a break the port sent.
  std::vector<bool> breaks() const;

  // Line errors the device counts (seen by the port's next wake-up).
  void inject_errors(unsigned parity, unsigned overrun, unsigned framing);

  // The termios the port applied last; empty before any.
  std::optional<termios> applied() const;

  // A paused line accepts no byte; a slow line accepts one byte every
  // ms_per_byte milliseconds (0: no limit).
  void pause(bool on);
  void set_slow(int ms_per_byte);

  bool is_open() const;
  int open_count() const;         // successful opens so far
  int calls_in_progress() const;  // device calls running right now

 private:
  std::shared_ptr<SimSerialState> state_;
};

// The RFC 2217 line on a connected socket whose negotiation counts as
// done (the decoder's fuzz target): the device owns fd.
VORNPLAT_API std::unique_ptr<serial::Device> adopt_rfc2217_socket(int fd);

}  // namespace vorn::plat::testing

// ---------------------------------------------------------------------------
// Console (console layer): a memory back-end, the terminal back-end on other
// descriptors, and the key decoder alone.
#include "vorn/plat/console.hpp"

namespace vorn::plat::testing {

// While it lives, the console is a memory back-end of the given size (the
// window covers the whole buffer); events are injected and cells read back.
class VORNPLAT_API MemoryConsole {
 public:
  explicit MemoryConsole(int cols = 80, int rows = 25, uint16_t attr = 7);
  ~MemoryConsole();
  MemoryConsole(const MemoryConsole&) = delete;
  MemoryConsole& operator=(const MemoryConsole&) = delete;

  void push(const con::InputEvent& e);
  // A key-down and its key-up.
  void key(uint16_t vk, uint8_t ch, uint32_t control = 0);
  con::Cell cell(int x, int y) const;  // 0-based
  std::string row_text(int y) const;   // the characters of a row
  con::CursorInfo cursor_info() const;
  std::size_t queued() const;
  int bells() const;
};

// While it lives, the terminal back-end runs on the given descriptors (a
// pseudo-terminal's slave, say) instead of standard input and output.
class VORNPLAT_API TerminalConsole {
 public:
  TerminalConsole(int in_fd, int out_fd);
  ~TerminalConsole();  // restores the terminal
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;
};

// The terminal back-end's key decoder alone: terminal bytes to key events
// (each key-down followed by its key-up). `quiet` says that no more bytes
// follow soon, so a pending lone ESC counts as the Escape key.
VORNPLAT_API std::vector<con::InputEvent> decode_keys(const std::string& bytes, bool utf8,
                                                      bool quiet = true);

}  // namespace vorn::plat::testing
