// The device's end of its line: a pseudo-terminal or terminal, a simulated
// port, or a network serial server. The worker alone reads and writes it;
// show_lines and line_errors also run on the worker.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/sim/dev/link.hpp"
#include "vorn/sim/dev/stop.hpp"

namespace vorn::plat::testing {
class SimSerialPort;
}

namespace vorn::sim::dev {

class LineEnd {
 public:
  virtual ~LineEnd() = default;
  // Waits up to wait_ms (real time) for bytes, watching `stop` and `poke`:
  // the bytes read (0 for none), -1 once stop is raised. What happened on
  // the line goes to `events` as journal words ("hangup", "connect",
  // "dtr on", "set 9600 8N1", "purge"); after "hangup" or "purge" the
  // device drops its pending input.
  virtual int read(char* buf, std::size_t n, int wait_ms, const StopSignal& stop,
                   const StopSignal& poke, std::vector<std::string>& events) = 0;
  // False when the peer is gone or stop is raised.
  virtual bool write_all(std::string_view bytes, const StopSignal& stop) = 0;
  // False when the line has no modem lines (a pty): changes have no effect.
  virtual bool has_lines() const { return false; }
  // The lines the device drives now (CTS, DSR, RI, CD bits).
  virtual void show_lines(unsigned /*lines*/) {}
  virtual void line_errors(int /*parity*/, int /*overrun*/, int /*framing*/) {}
  // The line's settings as the journal words them ("9600 8N2"); empty
  // where they cannot be told (a pty) or before any.
  virtual std::string setting() const { return {}; }
  virtual const std::string& name() const = 0;
  virtual plat::testing::SimSerialPort* sim_port() { return nullptr; }
};

std::unique_ptr<LineEnd> pty_end(const std::string& link);
std::unique_ptr<LineEnd> tty_end(const std::string& path);
std::unique_ptr<LineEnd> sim_end(const std::string& name, unsigned lines);
std::unique_ptr<LineEnd> rfc2217_end(int port, unsigned lines);

}  // namespace vorn::sim::dev
