// An Epson fiscal printer simulated over a pseudo-terminal (or an existing
// tty), for the driver's tests and the epsonsim command. It takes the
// printer's framed commands (STX, sequence, ESC-stuffed fields, ETX, four
// hexadecimal sum digits), acknowledges them and answers with its status
// fields, a return code and data fields from its own tables or from canned
// answers a test gives; the kit's device (vorn/sim/dev/device.hpp) runs the
// line, applies queued faults and keeps the journal of what it saw.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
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

// The printer's identity and fiscal values, as its records answer them
// (model.cpp; NOTES.md says which value fills each field). Amounts are in
// cents.
struct Rate {
  std::string code;  // "T1", "S1", ...
  int rate = 0;      // hundredths of a percent: 1800 is 18.00 %
  uint64_t total = 0;
  int64_t at_last_z =
      -1;  // the total when the last Z was taken (-1: none taken, 0x090D gives `total`)
};
struct PaymentForm {
  std::string name;
  bool linkable = false;  // 0x050D's flag "S"
  uint64_t total = 0;     // paid in this form
};
// An item of the open receipt.
struct Item {
  std::string code, description, unit, tax;
  uint64_t quantity = 0;  // thousandths
  uint64_t price = 0;     // cents
  uint64_t total = 0;     // cents
  bool cancelled = false;
};
// One Z of the fiscal memory, as the readings print it.
struct ZEntry {
  int crz = 0;
  int64_t coo = 0;
  std::string date;    // DDMMYYYY
  uint64_t gross = 0;  // the day's gross sales, cents
};
struct Model {
  // Identification (0x0402) and capabilities (0x090A).
  int model = 9;                      // 1-9, the model text of the table
  std::string model_text;             // when not empty, in place of the table's
  std::string firmware = "01.03.00";  // right-aligned in 15 characters
  std::string serial = "EP031000000000004711";
  std::string kind = "ECF-IF";
  std::string brand = "EPSON";
  std::string manufactured = "15062024";  // DDMMYYYY
  int capability = 260;                   // field 1
  int capability11 = 120;                 // field 11
  int columns = 48;                       // field 16
  bool authentication = false, cheque = false, back_printing = false, cmc7 = false;
  // Registration (0x0507).
  std::string owner = "SUPERMERCADO EXEMPLO LTDA";
  std::string trade_name = "EXEMPLO";
  std::array<std::string, 2> address = {"RUA DAS FLORES 100", "CENTRO SAO PAULO SP"};
  std::string city = "SAO PAULO";
  std::string tax_number = "12.345.678/0001-95";
  std::string state_number = "110.042.490.114";
  std::string city_number = "1234567";
  int ecf_number = 7;
  std::string user_code = "U001";
  std::string registered = "20062024";  // DDMMYYYY
  int registrations = 1;
  // Counters (0x0907), from the COO: COO, CRZ, CRO, GNF, CCF, CFC, GRG, CDC,
  // CFD, NCN, CCDC, CBP, CON, CER.
  std::array<int64_t, 14> counters = {123, 41, 2, 17, 98, 0, 3, 0, 0, 5, 0, 0, 1, 0};
  // Totals (0x0906): the grand total, the day's gross sales, then 19
  // totalizers (3 and 6 ..., as the host's sums read them).
  uint64_t grand_total = 1234567890;
  uint64_t day_gross = 25000;
  std::array<uint64_t, 19> totals = {1000, 200,  30,  4000, 500, 60,   7000, 800,  90,  1100,
                                     120,  1300, 140, 1500, 160, 1700, 180,  1900, 2000};
  std::vector<Rate> rates = {
      {"T1", 1800, 10000}, {"T2", 1200, 2000}, {"S1", 500, 300}, {"T3", 0, 0}};
  // The last Z and the day (0x080A).
  std::string movement_date = "17122026";  // DDMMYYYY
  std::string last_z_date = "16122026";
  int64_t last_z_coo = 120;
  int free_reductions = 23;
  // Memory sizes (0x090B): 16 sizes, total and used at 14 and 15.
  std::array<uint64_t, 16> sizes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10000, 2500, 0};
  // Small answers.
  char x0513 = 'N';                   // 0x0513
  int quantity_decimals = 2;          // 0x0585 field 2
  char multiplication = 'N';          // 0x0586 field 1
  char day_state = '1';               // 0x0810
  int last_item_state = 0;            // 0x0908 field 1
  char lmfc = 'N';                    // 0x0511
  uint64_t last_gross_sales = 98765;  // 0x090C field 2
  int64_t clock_offset_s = 0;         // 0x0502: the computer's clock plus this
  std::vector<PaymentForm> forms = {{"DINHEIRO", false}, {"CARTAO", true}, {"CHEQUE", false}};
  std::vector<std::string> nonfiscal = {"SANGRIA", "SUPRIMENTO"};
  // The fiscal status: the document nibble and the day bit (bit 7).
  int nibble = 0;
  bool day_open = true;
  // The receipt's figures (0x0A03, 0x0A0A).
  uint64_t subtotal = 0;
  uint64_t paid = 0;
  int stage = 0;
  // The receipt model (set_fiscal): a Z due refuses fiscal commands.
  bool z_due = false;
  std::array<std::string, 4> consumer;  // 0x0A20's fields
  int consumer_extension = 0;
  std::vector<Item> items;
  std::array<int, 16> drawer_pulses = {};  // 0x0707, by extension
  std::vector<std::string> closing_lines;  // 0x0A22's and 0x0A23's texts
  // Commands the model carries out and then answers with a refusal: the
  // first entry of a command is used once.
  std::vector<std::pair<int, int>> refuse_after_acting;  // command, code
  // When not empty, the nibbles the status command (0x0001) answers in turn,
  // over and over, in place of the document's.
  std::vector<int> status_nibbles;
  std::size_t status_turn = 0;
  // Text documents: the management reports by number (0x0E01 extension 4),
  // and the card payments still waiting for their linked voucher (COO and
  // form), each taken once by 0x0E30.
  std::vector<std::string> reports = {"GERENCIAL", "SANGRIA", "FECHAMENTO"};
  std::vector<std::pair<int64_t, int>> vouchers_due;
  int nonfiscal_pays = 0;
  // The fiscal memory's Zs (each 0x0801 adds one) and its readings
  // (0x0910): lines per block of a reading to the host, and at least this
  // many blocks (filler lines added) when above 0.
  std::vector<ZEntry> z_history = {{41, 120, "16122026", 98765}};
  int mf_lines_per_block = 10;
  int mf_min_blocks = 0;
  // The tape store of 0x0940/0x0942: when empty, the printed roll's lines.
  std::string tape;
  int tape_block = 2000;  // bytes per block of a download (at most 2000)
  // Readings in progress: the lines or bytes still to send.
  std::vector<std::string> mf_pending;
  std::size_t mf_sent = 0;
  bool mf_active = false;
  std::string tape_pending;
  std::size_t tape_sent = 0;
  bool tape_active = false;
  // The slip station: a document awaited (printer-status byte 1 bit 7) and
  // a cheque being handled (byte 0 bit 1). The operator inserts an awaited
  // document after `slip_insert_polls` status polls (0 at once) and takes a
  // handled cheque after `slip_remove_polls`; negative: never.
  bool slip_awaiting = false, slip_handling = false, slip_cheque = false;
  int slip_insert_polls = 1, slip_remove_polls = 1;
  int slip_polls = 0;
  // After an eject the document stays in the mouth of the station
  // (printer-status byte 0 bit 0) for this many status polls.
  int slip_eject_polls = 0;
  int slip_ejecting = 0;
  // The CMC-7 reader (0x0724): its status byte and the line it read.
  int cmc7_status = 0x01;
  std::string cmc7_line = "<23712345<0180012345>123456789012:";
};

// The lines of a fiscal-memory reading of the model: by reduction numbers
// (first, last) or by dates (DDMMYYYY), complete or simplified, in Latin-1.
std::vector<std::string> mf_reading(const Model& m, bool by_date, const std::string& first,
                                    const std::string& last, bool simplified);

// The model text of a model code, "" for another code.
std::string model_text(int model);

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

  // The model: once set, the records a test has not canned come from it
  // (and the fiscal-status low byte from its nibble and day bit).
  void set_model(const Model& m);
  void update_model(const std::function<void(Model&)>& change);
  Model model() const;
  // The receipt model: the day (0x0805), the receipt from 0x0A01 to 0x0A06,
  // its items, adjustments, cancellations and payments, and the drawer,
  // each moving the model's counters and printing on the paper roll. A code
  // fault makes the model act and then answer the code; a canned answer
  // answers without acting. Implies set_model with the current values.
  void set_fiscal(bool on);
  std::vector<std::string> paper_roll() const;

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
