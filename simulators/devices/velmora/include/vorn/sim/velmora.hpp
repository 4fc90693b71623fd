// velmorasim: a simulated Velmora fiscal printer on the device kit. Frames
// in: ESC, id, sequence, 0x00, command, '0' + n, n data bytes, the XOR of
// the bytes from the sequence through the last data byte. Replies: ESC,
// status ('0' + code), the two sequence bytes echoed, '0' + m, m data
// bytes, the XOR of the bytes from the status through the last data byte.
// The printer drives CTS and DSR (both up when idle), keeps the final
// status of each sequence for the status query 0x24 and answers its
// personality's version, fabrication, clock, page and memory blocks; every
// other command is accepted with status '0' and journaled.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/sim/dev/device.hpp"

namespace vorn::sim::velmora {

namespace dev = vorn::sim::dev;
using dev::Fault;
using dev::fault;
using dev::FaultKind;

// A firmware the printer can be: its version word and the addresses of
// its memory map.
struct Personality {
  const char* firmware;    // "4.00"
  uint16_t word;           // 0x0400
  int state_address;       // the 7-byte state block
  int brand_address;       // 20 characters, the model 20 further on; 0: none
  bool two_byte_counters;  // the counters at 233 and 571-579
  bool block_1172;         // 4 bytes at 1172 besides the state block
};
// The personality of a firmware text; null for one the printer never was.
const Personality* personality(std::string_view firmware);
// Every firmware, oldest first.
std::vector<std::string> firmwares();

struct Model {
  std::string firmware = "4.00";
  int type = 6;                // printer type code (6 or 7)
  int columns = 0;             // 0: 48 for type 6, 40 for type 7
  uint8_t features8 = 0;       // bit 0 cheque, bit 1 loose-text page
  uint8_t features17 = 0;      // bit 3 bar codes, 5 item discount, 6 QR, 7 cheque records
  uint8_t features22 = 0;      // bit 0 CMC-7 reader
  uint8_t features23 = 0;      // bit 0 characters above 127 printed as they are
  int clock_offset_s = 0;      // the printer's clock against the computer's
  bool clock_short = false;    // the clock block in its 6-byte form
  bool page_one_byte = false;  // the page query answers one byte
  int hash_every = 0;          // every n-th command (not the status query) answered ESC '#'
  std::string brand = "VELMORA";
  std::string model = "VR FISCAL";
};

// The device's own faults (dev::device_fault(code, values)).
enum DeviceFault : int {
  kStatus = 1,      // values[0]: the reply's status character ('X', 'Y', '/')
  kSecondByte = 2,  // values[0]: '#', '%' or '&' as the whole reply after ESC
  kBusy = 3,        // values[0]: ms of the device's clock with CTS on and DSR off
                    // before the answer
  kStale = 4,       // a whole reply for the sequence before goes first
  kCount = 5,       // values[0]: the reply's count character
  kStatusData = 6,  // the status query's data: the fault's bytes, after the asked
                    // sequence when values[0] is 1; values[1] its status character
  kCode = 7,        // values[0]: the command's result code (1-30); values[1], when
                    // given, the only command it applies to
};
// Every fault but kStatusData passes the status query by; kStatusData
// applies to nothing else.

// One exchange of the journal, parsed again.
struct Frame {
  int64_t mono_ms = 0;
  std::string raw, answer;
  std::vector<std::string> faults;
  bool rejected = false;
  bool good = false;  // a whole frame with a good check
  int id = 0;
  int sequence = 0;
  int command = 0;
  std::string data;
};

// The host's frame and the printer's reply, written apart from the driver.
std::string host_frame(int command, std::string_view data, int sequence, int id = 'F');
std::string reply_frame(int status, int sequence, std::string_view data);

class Printer : public dev::Device {
 public:
  Printer();
  void set_model(const Model& m);
  Model model() const;
  std::vector<Frame> frames() const;
  // The final status kept for a sequence character.
  std::optional<int> final_status(int sequence) const;
  // count bytes of the memory map at the address.
  std::string memory(int address, int count) const;
  void set_memory(int address, std::string_view bytes);
  // The version, fabrication and clock blocks as the printer answers them.
  std::string version_block() const;
  std::string fabrication_block() const;
  std::string clock_block() const;
};

}  // namespace vorn::sim::velmora
