// A Sweda fiscal printer simulated on a line of the device kit, for the
// driver's tests and the swedasim command. It takes the printer's frames
// (ESC '.', two command digits or "++", data, '}'), answers '.', the
// indicator, the kind, the fields and '}', keeps the sequence counter that
// command 23 reports, drives DSR (down while a command is busy) and can
// demand an X reading; the kit (vorn/sim/dev/device.hpp) runs the line,
// applies queued faults and keeps the journal of what it saw.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vorn/sim/dev/device.hpp"

namespace vorn::sim::sweda {

inline constexpr unsigned char kEsc = 0x1B;

// The simulator's own copy of the printer's 16-character messages (tables.cpp).
const std::vector<std::string>& messages();
// The X-reading demand among them.
const std::string& x_demand_message();

// One frame as the simulator parsed it, with what it sent back.
struct Frame {
  int64_t mono_ms = 0;
  int command = -2;  // -1 for "++"; -2 for refused bytes
  std::string data;
  std::string raw;
  std::string answer;
  std::vector<std::string> faults;
  bool rejected = false;
};

// The device's own faults (queued with Device::queue_fault for n frames).
enum DeviceFault : int {
  kLost = 1,        // executed, then no answer
  kRestart = 2,     // ".+" before the answer: '.' at the reply's third byte
  kOversize = 3,    // '.' and values[0] - 1 bytes without '}' before the answer
  kAnswer = 4,      // '.', `bytes` and '}' in place of the answer; not executed
  kMessage = 5,     // a refusal with message values[0] (index of messages())
  kPeripheral = 6,  // '-' 'P' and values[0..2] as AUT, SLIP, Stat
  // For fault_command: the frames of one command.
  kDropped = 7,   // no answer, not executed
  kLostSkip = 8,  // executed, the counter moved twice, no answer
};
dev::Fault lost_fault();
dev::Fault restart_fault();
dev::Fault oversize_fault(int bytes);
dev::Fault answer_fault(std::string text);
dev::Fault message_fault(int index);
dev::Fault peripheral_fault(char aut, char slip, char stat);

// Who the printer is. The firmware line: 2 and 3 for 0.2 and 0.3 (the
// blank at 17 of 27 "1"; block '1' of 27 "G"), 1 for the 1.x line, whose
// major and minor characters 27 "G" answers at 26 and 28. The model
// character is 27 "1"'s last (123).
struct Identity {
  int line = 1;
  char major = '1', minor = '7';
  char model = 'H';
  int ecf_number = 7;  // 3 digits
  std::string serial = "0001A2B3C4";
  std::string brand = "SWEDA";
  std::string version_text = "01.00.05    ";  // 12 characters of 27 "H"
  char memory = 'A';                          // the memory letter of 27 "H"
  // 1.15: the 1.x line, minor '0', '2' or '7', a model 'G'-'L'.
  bool is_1_15() const;
};
// An owner record: CNPJ (22), IE (21), registration date DDMMYY and time
// hhmm.
struct Owner {
  std::string cnpj, ie, date, time;
};
// The counters, the day and the document of the fiscal status.
struct Fiscal {
  std::string date = "181226";  // movement date DDMMYY
  int coo = 1233, crz = 12, cro = 3, ccf = 456;
  char day = 'F';                     // day mark: 'F' or 'N' open, 'S' closed for the day
  char closed = 'C';                  // closed-document mark
  std::string document = "        ";  // 8 characters
  char linked = 'N';                  // linked-document mark (1.x)
  char summer = 'N';
  bool z_due = false;                // 'F' at 19 (16 on 0.2/0.3) of 28
  std::string clock = "1812261030";  // DDMMYYhhmm
  char sensor = 'N';                 // the fiscal mark at 122 (124 on 0.2/0.3) of 28
  char drawer = '0';                 // position 4 of the drawer status (22, 43)
  std::vector<Owner> owners = {{"12.345.678/0001-90", "123.456.789.012", "010126", "0900"}};
  // The rest of 27 "H": GNF, GRG, CDC, the four characters at 39 and the
  // fourteen at 111; the MFD sizes of 27 "M"; the reading-mode texts of
  // 27 "G" (17 at 29) and 27 "1" (17 at 18, 12 at 43); the mark at 89 of
  // 29 "F".
  int gnf = 321, grg = 45, cdc = 6;
  std::string h39 = "0039";
  std::string h111 = "11122233344455";
  long long mfd_total = 1000000, mfd_used = 500000;
  std::string g29 = "G2930313233343536";
  std::string info18 = "I1819202122232425";
  std::string info43 = "I43444546474";
  char f89 = 'S';
};

// The names and tables the printer keeps. Rates: a 3-character code and 4
// rate digits ("1800"), up to 15. Payment-form names, up to 20. Totaliser
// slots of blocks "7" to "D", 8 a block (slot n: block n / 8, place n % 8),
// 15 characters each ('+', '-' or '&' and the name). Linkable-receipt
// entries, 32 characters, up to 12.
struct Rate {
  std::string code, digits;
};
struct Tables {
  std::vector<Rate> rates = {{"T01", "1800"}, {"T02", "0700"}, {"S01", "0500"}};
  std::vector<std::string> payment_forms = {"DINHEIRO", "CHEQUE", "CARTAO"};
  std::vector<std::string> totaliser_slots;
  std::vector<std::string> linkables;
};

// The last Z the printer recorded, as command 59 and its "++" lines give
// it: line 1 with the Z counter, COO, date (DDMMYYYY, printed DD/MM/YYYY)
// and CRO; a line of text; line 3 with the grand total and the initial
// grand total, then the items (a 5-character tag and 18 digits) two on
// line 3 and five a line after it; then "]". never_ends: "++" never
// answers "]".
struct ZItem {
  std::string tag;
  long long value = 0;
};
struct LastZ {
  int crz = 12, coo = 1233, cro = 3;
  std::string date = "18122026";
  long long gt = 123456789, gt_initial = 100000000;
  std::vector<ZItem> items = {{"T1800", 1500}, {"S0500", 700}, {"DT   ", 25}, {"CT   ", 10}};
  bool never_ends = false;
};

class Printer : public dev::Device {
 public:
  Printer();
  ~Printer() override;

  std::vector<Frame> frames() const;

  // The firmware by its word: 0x20 and 0x30 (command 28's closed mark at 5,
  // others at 8), 0x10A ('1','5'), 0x110 ('1','1'), 0x114 ('1','0', model
  // 'F'), 0x115 ('1','7', a model 'G'-'L' kept or 'H'), 0x100 ('1','0',
  // model 'E'); other words the 1.x line as it is.
  void set_firmware(int word);
  void set_sequence(int n);
  int sequence() const;
  // "E-EFETUAR LEIT X" to every command but 13 for the next n of them, or
  // until a 13 when n is negative; 0 ends the demand.
  void demand_x(int commands);
  // Command 23's AUT, SLIP and Stat ('0' each at start).
  void set_status(char aut, char slip, char stat);
  // Every answer a peripheral state '-' 'P' AUT SLIP Stat while set.
  void set_peripheral(char aut, char slip, char stat);
  void clear_peripheral();
  // Command 28's closed-document mark ('C' at start).
  void set_mark(char c);
  // DSR down for ms (device time) after the command's answer, while it runs;
  // before_answer: DSR down as the command arrives, its answer after ms,
  // then DSR up.
  void set_busy(int command, int ms, bool before_answer = false);
  // The device fault kLost, kDropped or kLostSkip for `frames` frames of
  // that command, after the first `after` of them.
  void fault_command(int command, int kind, int frames = 1, int after = 0);
  // A canned answer for a command (from the indicator, without '}'); an
  // empty one removes it.
  void set_answer(int command, std::string text);
  // The same for one command with that data only (27 "1", 29 "H").
  void set_answer_for(int command, std::string data, std::string text);

  // The identity and the fiscal model (set_firmware and set_mark change
  // them too).
  void set_identity(const Identity& id);
  Identity identity() const;
  void set_fiscal(const Fiscal& f);
  Fiscal fiscal() const;
  // "0.2", "0.3" or "M.m" (the characters of 27 "G"); false for another
  // text, nothing changed.
  bool set_version(const std::string& text);
  void set_model(char model);
  // Rates, payment forms, totalisers and linkable entries (29 "3"-"6",
  // "7"-"D", "Q", "R"; 28 "C"-"F"), laid out as the firmware does.
  void set_tables(const Tables& t);
  Tables tables() const;
  void set_last_z(const LastZ& z);
  // How long (real time) a frame may stay incomplete before it is refused
  // (4 s); read when the printer starts.
  void set_incomplete_limit(int ms);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vorn::sim::sweda
