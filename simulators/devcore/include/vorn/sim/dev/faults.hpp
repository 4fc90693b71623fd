// The faults a test queues on a simulated device: each applies to the next
// frames the device takes, once per frame, in the order they were queued.
#pragma once
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace vorn::sim::dev {

enum class FaultKind {
  kNak,       // the protocol's refusal instead of the answer
  kNoise,     // bytes before the answer (`bytes`)
  kSilence,   // no answer at all
  kTruncate,  // only the first `n` bytes of the answer (no stream after it)
  kDelay,     // `n` ms of real time before answering
  kExtra,     // bytes after the answer (`bytes`)
  kDevice,    // the device's own fault `code` with its `values`, applied by its answerer
  // Modem lines (`code` holds the plat::serial::Line bits):
  kLineLow,        // the lines go down after the answer, for `n` ms (0: for good)
  kLineBusy,       // the lines go down before the answer's first byte and come back
                   // `n` ms after its last (0: for good): a device busy with the command
  kLineDropAfter,  // the lines go down once `n` bytes of the frame came, for values[0] ms
  kLineErrors,     // line errors before the answer: values {parity, overrun, framing}
};

struct Fault {
  FaultKind kind = FaultKind::kNak;
  int n = 0;
  std::string bytes;
  int code = 0;
  std::vector<int> values;
};

inline Fault fault(FaultKind kind, int n = 0, std::string bytes = {}) {
  Fault f;
  f.kind = kind;
  f.n = n;
  f.bytes = std::move(bytes);
  return f;
}

inline Fault device_fault(int code, std::vector<int> values = {}) {
  Fault f;
  f.kind = FaultKind::kDevice;
  f.code = code;
  f.values = std::move(values);
  return f;
}

inline Fault line_low(unsigned lines, int ms) {
  Fault f = fault(FaultKind::kLineLow, ms);
  f.code = static_cast<int>(lines);
  return f;
}

inline Fault line_busy(unsigned lines, int ms) {
  Fault f = fault(FaultKind::kLineBusy, ms);
  f.code = static_cast<int>(lines);
  return f;
}

inline Fault line_drop_after(unsigned lines, int bytes, int ms) {
  Fault f = fault(FaultKind::kLineDropAfter, bytes);
  f.code = static_cast<int>(lines);
  f.values = {ms};
  return f;
}

inline Fault line_errors(int parity, int overrun, int framing) {
  Fault f = fault(FaultKind::kLineErrors);
  f.values = {parity, overrun, framing};
  return f;
}

// The journal's name of a fault of the kit ("nak", "noise", ...); empty for
// kDevice, which the device names.
const char* fault_name(FaultKind kind);

// True when none of the faults refuses the frame or leaves it unanswered:
// a frame NAKed or met with silence never reaches the device's model.
bool reaches_device(const std::vector<Fault>& faults);

class FaultQueue {
 public:
  // For the next `frames` frames (at least one).
  void push(const Fault& f, int frames = 1);
  void clear() { queued_.clear(); }
  bool empty() const { return queued_.empty(); }
  // The faults of the frame that arrived now, in queue order.
  std::vector<Fault> take();
  // The first queued fault of that kind, for the frame still arriving: one
  // of its frames is used up.
  bool take_kind(FaultKind kind, Fault* out);
  const Fault* peek_kind(FaultKind kind) const;

 private:
  struct Queued {
    Fault fault;
    int frames;
  };
  std::deque<Queued> queued_;
};

}  // namespace vorn::sim::dev
