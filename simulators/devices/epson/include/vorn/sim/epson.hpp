// An Epson fiscal printer simulated over a pseudo-terminal (or an existing
// tty), for the driver's tests and the epsonsim command. It takes the
// printer's framed commands (STX, sequence, ESC-stuffed fields, ETX, four
// hexadecimal sum digits), acknowledges them and answers with its status
// fields, a return code and data fields from its own tables or from canned
// answers a test gives; the kit's device (vorn/sim/dev/device.hpp) runs the
// line, applies queued faults and keeps the journal of what it saw.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vorn/sim/dev/device.hpp"

namespace vorn::sim::epson {

inline constexpr unsigned char kStx = 0x02;
inline constexpr unsigned char kEtx = 0x03;
inline constexpr unsigned char kAck = 0x06;
inline constexpr unsigned char kNak = 0x15;
inline constexpr unsigned char kEsc = 0x1B;
inline constexpr unsigned char kFs = 0x1C;

// The simulator's own transcription of the reply tables (tables.cpp).
int reply_data_size(int command);                    // -1 when not listed
std::vector<std::string> default_data(int command);  // data fields it answers
std::vector<int> layout_widths(int command);         // empty when no layout
std::vector<int> return_codes();                     // every code it knows

// Two bytes, high byte first (command and extension words, status fields).
std::string word(int value);

// One frame as the simulator parsed it, with what it sent back.
struct Frame {
  int64_t mono_ms = 0;
  bool ack = false;                 // the host's ACK of a reply
  int sequence = 0;                 // the sequence byte
  int command = -1;                 // field 1 as a word
  int extension = -1;               // field 2 as a word
  std::vector<std::string> fields;  // every field, unstuffed, from the first
  std::string raw;                  // the frame as received
  std::string answer;               // every byte sent back
  std::vector<std::string> faults;  // faults applied to it
  bool rejected = false;            // bad sum, bad digit, too long or incomplete: NAKed
  // Parameter fields (after the command and extension words).
  std::vector<std::string> params() const;
};

enum class FaultKind {
  kNak,            // NAK instead of the ACK and reply
  kNoise,          // bytes before the ACK (`bytes`)
  kSilence,        // no answer at all
  kDelay,          // `n` ms of real time before answering
  kBadChecksum,    // the reply's sum digits are wrong
  kLowerChecksum,  // the reply's sum digits in lower case
  kIntermediate,   // `n` intermediate replies `period_ms` apart, the reply `gap_ms` later
  kFewFields,      // a reply of `n` fields only (fewer than 5)
  kStatusLength,   // the printer-status field of `n` bytes (1 or 3)
  kWideEmpty,      // fields 3 and 5 of 2 bytes
  kTrailingEsc,    // the last data field ends in 0x1B (`n` 0: before FS, 1: before ETX)
  kOversize,       // a reply of `n` bytes between STX and ETX
  kBlockCount,     // 0x0940/0x0942: the count `n` more (or less) than the data
  kStatus,         // printer status `stp` and fiscal status `stf` for this reply
  kCode,           // return code `code` for this reply
  kRaw,            // `bytes` sent as they are after the ACK, in place of the reply
};

struct Fault {
  FaultKind kind = FaultKind::kNak;
  int n = 0;
  int period_ms = 0;
  int gap_ms = 0;
  std::string bytes;
  uint16_t stp = 0, stf = 0;
  int code = 0;
};

inline Fault fault(FaultKind kind, int n = 0, std::string bytes = {}) {
  Fault f;
  f.kind = kind;
  f.n = n;
  f.bytes = std::move(bytes);
  return f;
}

inline Fault intermediate(int count, int period_ms, int gap_ms) {
  Fault f = fault(FaultKind::kIntermediate, count);
  f.period_ms = period_ms;
  f.gap_ms = gap_ms;
  return f;
}

inline Fault status_fault(uint16_t stp, uint16_t stf) {
  Fault f = fault(FaultKind::kStatus);
  f.stp = stp;
  f.stf = stf;
  return f;
}

inline Fault code_fault(int code) {
  Fault f = fault(FaultKind::kCode);
  f.code = code;
  return f;
}

// A canned answer: the data fields and, when not negative, the return code.
struct Answer {
  std::vector<std::string> data;
  int code = -1;
};

class Printer : public dev::Device {
 public:
  Printer();
  ~Printer() override;

  // Status fields of every reply (printer status, fiscal status) and the
  // return code of replies without one of their own.
  void set_status(uint16_t stp, uint16_t stf);
  void set_code(int code);
  // Canned answers by command and extension (extension -1: any).
  void set_answer(int command, int extension, const Answer& a);
  void clear_answers();
  void queue_fault(const Fault& f, int frames = 1);

  // The journal's frames, parsed.
  std::vector<Frame> frames() const;
  // The command frames alone (host ACKs and refused bytes left out).
  std::vector<Frame> commands() const;

 private:
  struct Impl;
  Impl* const impl_;  // the device's protocol, owned by the device
};

// Frames as the host sends them and as the printer answers them, for tests
// that talk byte by byte: STX, the sequence, the fields stuffed and joined
// by FS, ETX and the sum in upper-case hex.
std::string host_frame(int sequence, const std::vector<std::string>& fields);
std::string reply_frame(int sequence, const std::vector<std::string>& fields);
// The fields of a normal reply: StP, StF, empty, R, empty, then the data.
std::vector<std::string> reply_fields(uint16_t stp, uint16_t stf, int code,
                                      const std::vector<std::string>& data);

// One hex line of a frame for the journal file.
std::string journal_line(const Frame& f);

}  // namespace vorn::sim::epson
