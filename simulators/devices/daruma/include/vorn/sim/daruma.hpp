// A Daruma fiscal printer simulated on the device kit (vorn/sim/dev), for
// the driver's tests and the darumasim command. It parses the printer's
// frames by its own table and grammar, answers them from canned registers,
// status and reading lines, runs block transfers one acknowledged block at
// a time, and drives its DSR line (down from each answer for a busy time).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/sim/dev/device.hpp"

namespace vorn::sim::daruma {

inline constexpr unsigned char kEsc = 0x1B;
inline constexpr unsigned char kFs = 0x1C;
inline constexpr unsigned char kGs = 0x1D;
inline constexpr unsigned char kAck = 0x06;
inline constexpr unsigned char kCr = 0x0D;
inline constexpr unsigned char kTextEnd = 0xFF;
inline constexpr unsigned char kBlockMark = 0xC9;

// The XOR of the bytes, as the printer checks a frame and closes a reply.
unsigned char xor_of(std::string_view bytes);

// What the simulator's own table knows of a command.
struct CommandRow {
  unsigned char header;  // kEsc, kFs, kGs
  int code;              // the command byte; 0 for the ESC commands without one
  int sub;               // the sub-command byte; 0 when none follows
  int args;              // fixed argument length; -1: by prefix or by the check byte
  int ends = 0;          // with args -1: the arguments end with this many 0xFF bytes
};
const std::vector<CommandRow>& command_table();
// The simulator's header byte for a command code (0 when it has none).
unsigned char header_of(int code);

// One frame as parsed, with what was sent back.
struct Frame {
  int64_t mono_ms = 0;
  std::string label;  // "F235", "R200 056", "GS6", "ESC0/24", "ACK"
  unsigned char header = 0;
  int code = 0;
  int sub = 0;
  std::string args;
  bool ack = false;
  std::string raw;
  std::string answer;
  std::vector<std::string> faults;
  bool rejected = false;
};

using LineEvent = dev::LineEvent;

// The printer's conditions behind status characters 1-9 (GS 6), each
// character a hexadecimal digit of its bits (NOTES.md gives the map).
struct StatusFlags {
  bool slot_document = false;     // character 1: 0xC
  bool day_open = false;          // character 3: 0x1
  bool paper_end = false;         // character 4: 0x1
  bool paper_near_end = false;    // character 4: 0x2
  bool z_due = false;             // character 4: 0x4
  bool drawer_open = false;       // character 5: 0x8
  bool mechanism_fault = false;   // character 8: 0x4 clear
  bool memory_near_full = false;  // character 9: 0x1
};

// The fiscal receipt as the printer counts it (money in cents).
struct ReceiptView {
  bool open = false;
  int coo = 0;         // the receipt's own COO (register 026 while it is open)
  int items = 0;       // items registered, cancelled ones included
  int cancelled = 0;   // items cancelled
  int64_t total = 0;   // the items after their adjustments, then the subtotal's
  int64_t paid = 0;    // every payment taken
  int64_t change = 0;  // paid beyond the total, set at the closing
  int payments = 0;
  bool closed = false;  // the last receipt was closed (not cancelled)
};

// The seven model names of register 081.
const std::vector<std::string>& model_names();

class Printer : public dev::Device {
 public:
  Printer();
  ~Printer() override;

  std::vector<Frame> frames() const;

  // Register data (without the echo), served by 'R' 200.
  void set_register(int number, std::string data);
  std::string register_data(int number) const;
  // Characters 1-9 of the status reply (GS 6); GS 5 answers its own text.
  void set_status(std::string nine);
  void set_status_flags(const StatusFlags& flags);
  static std::string status_of(const StatusFlags& flags);
  // The model name of register 081 (blank-padded to 20) and the firmware
  // digits AABBCC of register 083.
  void set_model(std::string name);
  void set_firmware(std::string six);
  // Register 066: the computer's local time plus an offset, or a fixed
  // DDMMYYYYhhmmss text (empty: the clock again).
  void set_clock_offset(int64_t seconds);
  void set_clock(std::string fourteen);
  // Register 108; 'C' 200 "1" and "0" switch it.
  void set_summer_time(bool on);
  // The next `frames` replies that carry a result (not registers or
  // status) give this error code and warning.
  void force_code(int code, int frames = 1, int warning = 0);
  // Register reads answer with another register's echo for `frames` reads.
  void wrong_echo(int frames);
  // The data of the next replies with a result and error 0 (after the
  // warning), each used once; none: no data.
  void queue_reply_data(std::string data);
  // The exact bytes of the next replies, whatever the frame (each once).
  void queue_raw_answer(std::string bytes);
  // The lines after 'F' 235 "1" (each sent with a LF), then 0xFF unless
  // end_mark is false.
  void set_reading_lines(std::vector<std::string> lines, bool end_mark = true);
  // The data blocks of a block transfer ('R' 201 "0071"/"0072"); the last
  // should hold at most 4 data bytes (6 with its CR and check byte).
  void set_blocks(std::vector<std::string> blocks);
  // The next block header has `byte` at position 1-6 (the first 0xC9 is 1).
  void block_header_fault(int position, unsigned char byte);
  // DSR goes down as each answer starts and up ms after it (0: stays up).
  void set_busy_ms(int ms);
  // After a Z, status character 3 stays '1' (still writing) for this many
  // status polls.
  void set_z_busy(int polls);
  // Each byte of an answer leaves ms of real time after the one before (1:
  // about 9600 baud); 0, the default: the answer leaves at once.
  void set_reply_pace_ms(int ms);
  // A frame whose check byte is wrong gets this error code (0: no answer).
  void set_bad_check_code(int code);

  // The current or last fiscal receipt, and the paper roll (one printed
  // line each; also the --paper file).
  ReceiptView receipt() const;
  std::vector<std::string> roll() const;
  // The next n payments the printer takes are answered with this code
  // (119: a payment the printer took while warning of it).
  void answer_payments_with(int code, int payments = 1);

  // Builders of what the printer sends, for tests.
  static std::string result_reply(int code, int warning, std::string_view data, bool check);
  static std::string register_reply(std::string_view echo, std::string_view data);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vorn::sim::daruma
