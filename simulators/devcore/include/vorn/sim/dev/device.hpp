// A simulated device on a line: the kit runs the line, the frame journal,
// the fault queue, the state file and the paper roll; the device plugs in
// its protocol (where a frame ends, what it answers) and its model.
//
// One worker thread reads the line, asks the protocol to cut the pending
// bytes into frames, takes the queued faults of each frame, asks the
// protocol for the answer (under the device's lock), applies the faults,
// journals the exchange and writes the answer. A frame still incomplete
// after the protocol's limit, on the real clock, is refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/sim/dev/faults.hpp"
#include "vorn/sim/dev/journal.hpp"

namespace vorn::plat::testing {
class SimSerialPort;
}

namespace vorn::sim::dev {

// What the pending bytes of the line start with.
struct Cut {
  enum Kind {
    kWait,    // not enough bytes yet
    kDrop,    // `size` bytes that are no frame, dropped unanswered
    kFrame,   // a whole frame of `size` bytes
    kReject,  // `size` bytes refused (bad sum, bad length): the refusal answers them
  };
  Kind kind = kWait;
  std::size_t size = 0;
};

// A change of a modem line the device drives (plat::serial::kCts, kDsr, kRi,
// kCd), ordered within its reply. Times are on device_ms().
struct LineStep {
  enum When {
    kBeforeAnswer,  // before the answer's first byte
    kAfterBytes,    // once the answer's last byte left
    kAfterMs,       // `ms` after the answer's last byte left
  };
  unsigned line = 0;
  bool on = false;
  When when = kAfterBytes;
  int ms = 0;
};

// A part of a stream sent after `pause_ms` of real time.
struct Chunk {
  int pause_ms = 0;
  std::string bytes;
};

struct Reply {
  std::string label;  // the journal's words for the frame
  std::string bytes;  // sent at once: noise goes before it, truncation cuts it
  // A stream after the bytes: its chunks (cut short when the line fails),
  // then `end`. An exchange with a stream is journaled before `end` goes
  // out, any other before its bytes leave (so whoever holds an answer finds
  // its frame in the journal): a stream's last bytes belong in `end`.
  bool streams = false;
  std::vector<Chunk> stream;
  std::string end;
  bool state_changed = false;  // the state file is written again
  bool printed = false;        // the paper roll is written again
  std::vector<LineStep> line_steps;
};

// The device's part. cut() runs on the worker thread alone; every other
// call runs under the device's lock.
class Protocol {
 public:
  virtual ~Protocol() = default;
  virtual Cut cut(std::string_view pending) = 0;
  // The answer to one whole frame. `faults` are the queued faults that apply
  // to it; the device acts on its own (kDevice) ones and may add more (a
  // silence while it is busy).
  virtual Reply answer(std::string_view frame, std::vector<Fault>& faults) = 0;
  // The bytes of a refusal (NAK); none by default.
  virtual std::string refusal() const { return {}; }
  // The journal's words for refused bytes.
  virtual std::string rejected_label() const { return "BAD"; }
  // The journal's name of a device fault.
  virtual std::string fault_name(const Fault& f) const { return "device" + std::to_string(f.code); }
  // How long a frame may take to arrive whole, in real ms; 0 for ever.
  virtual int incomplete_ms() const { return 1000; }
  // The saved state: its text, none while there is nothing to save.
  virtual std::optional<std::string> state_text() const { return std::nullopt; }
  // Takes a saved state; false when the text is not one.
  virtual bool restore(const std::string& /*text*/) { return false; }
  // The paper roll, one printed line each.
  virtual std::vector<std::string> paper() const { return {}; }
  // The modem lines the printer drives (plat::serial Line bits); each is up
  // when idle. Lines it does not own read as CTS and DSR up.
  virtual unsigned owned_lines() const { return 0; }
};

class Device {
 public:
  explicit Device(std::unique_ptr<Protocol> protocol);
  virtual ~Device();  // stops the worker before the protocol goes
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The line (see Link); then start() runs the device until stop().
  bool open_pty(const std::string& link = "");
  bool open_tty(const std::string& path);
  // A simulated port named "sim:NAME" that the device owns and is the peer
  // of: a test points COM<n>=sim:NAME at it.
  bool open_sim_port(const std::string& name);
  plat::testing::SimSerialPort* sim_port() const;
  // A network serial server (Telnet COM port control) on 127.0.0.1 only;
  // port 0 takes a free one. One client at a time: a new one replaces it.
  bool listen_rfc2217(int port);
  std::string rfc2217_url() const;
  // The pty's slave, the terminal's path, the simulated port's name or the
  // server's rfc2217:// URL.
  const std::string& slave_path() const;
  void start();
  void stop();

  // Faults for the next n frames (each queued fault applies once per frame).
  void queue_fault(const Fault& f, int frames = 1);
  void clear_faults();

  // Every exchange and line event also goes to this file, one line each.
  bool set_journal_file(const std::string& path);
  std::vector<Exchange> exchanges() const;
  std::vector<LineEvent> line_events() const;
  void clear_journal();
  // Bytes of the line the worker has read and dealt with: answered (the
  // exchange journaled), refused, dropped, kept as the start of a frame, or
  // whose answer waits on a clock (a delay, a busy device). Below the count
  // the port wrote, the device is still at work on a frame: a test on the
  // virtual clock waits for it before letting time run.
  std::uint64_t looked_at() const;
  // Waits (real time) until at least n exchanges were journaled.
  bool wait_frames(std::size_t n, int timeout_ms) const;

  // Raises or drops lines the device drives (plat::serial Line bits), as a
  // test or a simulator's command decides; journaled as "dsr off" and the
  // like. The lines as they are now.
  void set_line(unsigned lines, bool on);
  unsigned device_lines() const;
  // A line change the line end does not show yet: one just made, or a timed
  // step of an answer whose moment came on the device's clock (the worker
  // looks at those every 2 ms of real time). A test on the virtual clock
  // holds it meanwhile, as it does for bytes not yet looked at.
  bool lines_behind() const;

  // The state file: read now when it exists (the protocol restores it; false
  // when it is not a state) and written at once and after every change,
  // through a temporary file renamed over it. False when it cannot be written.
  virtual bool set_state_file(const std::string& path);
  // The paper roll's file, written at once and after every print.
  virtual bool set_paper_file(const std::string& path);

 protected:
  // The device's lock: the protocol's calls run under it, and so must every
  // call of the device's own that reads or changes its model.
  std::unique_lock<std::mutex> hold() const;
  Protocol& protocol() const;
  // Write the files again (under the lock); true when there is none.
  bool save_state();
  bool save_paper();

 private:
  struct Engine;
  std::unique_ptr<Engine> e_;
};

}  // namespace vorn::sim::dev
