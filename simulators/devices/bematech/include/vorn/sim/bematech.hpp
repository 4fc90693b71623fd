// A Bematech fiscal printer simulated over a pseudo-terminal (or an existing
// tty), for the driver's tests and the bemasim command. It parses the
// printer's frames and answers them from its own tables (or from canned
// answers a test gives); the kit's device (vorn/sim/dev/device.hpp) runs the
// line, applies queued faults and keeps the journal of what it saw.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vorn/sim/dev/device.hpp"

namespace vorn::sim::bematech {

inline constexpr unsigned char kStx = 0x02;
inline constexpr unsigned char kEtx = 0x03;
inline constexpr unsigned char kAck = 0x06;
inline constexpr unsigned char kNak = 0x15;
inline constexpr unsigned char kEsc = 0x1B;
inline constexpr unsigned char kFs = 0x1C;

// Command code as on the wire: 0-255, or 62 * 256 + sub-code.
constexpr int ext_command(int sub) { return 62 * 256 + sub; }

// Answer-table lookups of the simulator's own transcription.
int answer_length(int command, const std::string& params);  // data bytes
bool data_first(int command, const std::string& params);
int parameter_length(int parameter);  // command 35; -1 when not in the table

// One frame as the simulator parsed it, with the answer it sent.
struct Frame {
  int64_t mono_ms = 0;
  bool fs = false;                  // FS framing (extended protocol)
  int command = 0;                  // wire code
  std::string params;               // parameter bytes
  std::string raw;                  // the whole frame as received
  std::string answer;               // every byte sent back
  std::vector<std::string> faults;  // faults applied to this frame
  bool rejected = false;            // bad sum, bad count or incomplete: NAKed
};

// A line event: the slave was closed ("hangup", when seen), or opened and set
// up again ("reopen": the opener's termios replaced the simulator's marker).
using LineEvent = dev::LineEvent;

struct Answer {
  std::string data;
  uint8_t st1 = 0;
  uint8_t st2 = 0;
  uint16_t ext = 0;  // extended status word, sent with FS framing
};

enum class FaultKind {
  kNak,        // answer NAK instead
  kNoise,      // bytes before the ACK (arg: the bytes)
  kSilence,    // no answer at all
  kTruncate,   // send only the first n bytes of the answer
  kDelay,      // wait n ms before answering
  kStatus,     // force ST1, ST2, extended status
  kExtra,      // trailing bytes after the answer
  kShortFail,  // a failing data-first answer without its zero data
};

struct Fault {
  FaultKind kind = FaultKind::kNak;
  int n = 0;          // truncate count or delay in ms
  std::string bytes;  // noise or extra bytes
  uint8_t st1 = 0, st2 = 0;
  uint16_t ext = 0;
};

inline Fault fault(FaultKind kind, int n = 0, std::string bytes = {}) {
  Fault f;
  f.kind = kind;
  f.n = n;
  f.bytes = std::move(bytes);
  return f;
}

inline Fault status_fault(uint8_t st1, uint8_t st2, uint16_t ext = 0) {
  Fault f = fault(FaultKind::kStatus);
  f.st1 = st1;
  f.st2 = st2;
  f.ext = ext;
  return f;
}

// A text stream (command 8 with 'R' or 'r', command 69): LF-ended lines sent
// after the status bytes in blocks of block_bytes, pause_ms apart, then ETX.
struct Stream {
  std::string text;
  int block_bytes = 512;
  int pause_ms = 0;
};

// Lines of a reading: count lines of len characters (the line number, then
// letters); with special, the bytes 0xAB 0xB1 0xB2 0xB5 inside each line.
std::string make_stream_text(int count, int len, bool special = false);

// Document slot: the operator's moves, each shown from the poll of command
// 6248 that follows its k polls, and what the slot's commands did.
enum class SlotMove { kPlace, kRemove };
struct SlotInfo {
  int polls = 0;                                   // 6248
  int releases = 0;                                // 6249
  int authentications = 0;                         // 16
  int cheques = 0;                                 // 57
  int readings = 0;                                // 76
  std::string authentication, cheque;              // parameters of the last ones
  std::string currency_singular, currency_plural;  // of 58 and 59
};

// The fiscal model's counters, as the images and parameters answer them.
// Amounts in cents. Tax slots: rates 01-16, then F, I, N, SF, SI, SN.
struct Counters {
  int coo = 0, cro = 0, crz = 0, gnf = 0, ccf = 0, grg = 0, cdc = 0, ncn = 0;
  uint64_t gt = 0;
  std::array<uint64_t, 22> totals{};
  uint64_t discounts = 0, surcharges = 0, cancellations = 0;
  uint64_t due = 0, paid = 0;
  std::string movement_date;  // DDMMYY, empty when no day is open
  bool day_closed = false;    // a Z closed today's day
  bool z_due = false;         // the open day is over: only a Z is taken
  std::vector<uint64_t> form_totals;
  int z_count = 0;  // Z images kept for the fiscal-memory readings
};

// The line (open_pty with a symlink, or open_tty for a tap in between),
// start() and stop(), the journal (set_journal_file, line_events,
// clear_journal, wait_frames) and clear_faults come from the kit's device.
class Printer : public dev::Device {
 public:
  explicit Printer(int model = 7);
  ~Printer() override;

  // Printer model (identities of the parameter reads).
  void set_model(int model);
  // The fiscal model: documents open and closed by their commands (67 only
  // inside a linked receipt, 72 before totalling refused with extended
  // status 23), parameter 17 from the open document, payment forms, the COO
  // of command 30, and a paper roll of what was printed. Off by default.
  void set_fiscal(bool on);
  std::vector<std::string> paper() const;
  // The model carries the command out but answers a refusal (cleared with
  // the canned answers).
  void refuse_after_doing(int command);
  std::string document() const;  // "none", "fiscal", "nonfiscal", "linked", "report"
  // The fiscal state: counters, totals and the day.
  Counters counters() const;
  // The clock (parameter 23) is the computer's local clock plus this offset;
  // a movement date before the clock's date makes a Z due.
  void set_clock_offset(int64_t seconds);
  int64_t clock_offset() const;
  // Sets the offset so that the clock shows this local time (DDMMYYhhmmss)
  // now and runs on from it, whatever the computer's clock says.
  void set_clock(const std::string& ddmmyyhhmmss);
  // The movement date (parameter 27) as DDMMYY, or "" for no open day. The
  // model starts with today open.
  void set_movement_date(const std::string& ddmmyy);
  // Tax rate index 0-15 as 4 digits (1800 = 18.00%), ISS or ICMS; 0 clears.
  void set_rate(int index, int rate, bool iss);
  // Command 23's drawer byte; the pulses of command 22.
  void set_drawer(uint8_t byte);
  int drawer_pulses() const;
  // After a Z the printer answers nothing for this long (writing its memory).
  void set_z_busy_ms(int ms);
  // Saved state: loaded now (turning the model on; a missing file starts
  // afresh) and written after every command that changes it, through a
  // temporary file renamed over the old one. False when the file exists but
  // cannot be read as a state, or cannot be written.
  bool set_state_file(const std::string& path) override;
  // The paper roll, rewritten (temporary file and rename) after every
  // command that prints (turning the model on).
  bool set_paper_file(const std::string& path) override;
  // Status of every good answer (warnings such as ST1 0x40).
  void set_status(uint8_t st1, uint8_t st2, uint16_t ext = 0);
  // Canned answers: a wire command, or a parameter of command 35.
  void set_answer(int command, const Answer& a);
  void set_parameter(int parameter, const Answer& a);
  void clear_answers();
  // Faults for the next n frames (each queued fault applies once per frame).
  void queue_fault(const Fault& f, int frames = 1);
  // The next streams (one per streaming frame; the last one repeats).
  void set_stream(const Stream& s);

  // The journal's frames, parsed.
  std::vector<Frame> frames() const;

  // Document slot: clear or placed now (queued moves dropped); queued
  // moves after k polls; the
  // 37-character CMC-7 code of command 76 (padded with blanks).
  void set_slot(bool placed);
  void script_slot(SlotMove move, int polls);
  void set_cmc7(const std::string& code);
  SlotInfo slot() const;

 private:
  struct Impl;
  Impl* const impl_;  // the device's protocol, owned by the device
};

// A frame as a host sends it (STX, count, ESC or FS, the command, the
// parameters, the 16-bit sum), for tests that talk to the printer directly.
std::string host_frame(bool fs, int command, const std::string& params);

// The journal line of a frame: "<ms> <ESC|FS> <command> <frame hex> > <answer hex>".
std::string journal_line(const Frame& f);

}  // namespace vorn::sim::bematech
