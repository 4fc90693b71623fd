// A Dataregis fiscal printer simulated on a line of the device kit
// (vorn/sim/dev/device.hpp), for the driver's tests and the drgsim command.
// It takes the printer's frames (FE, a reserved byte, the letter, n, n bytes,
// the sum), answers them from its own model and tables, and drives DSR.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vorn/sim/dev/device.hpp"

namespace vorn::sim::dataregis {

inline constexpr unsigned char kEot = 0x04;
inline constexpr unsigned char kAck = 0x06;
inline constexpr unsigned char kBs = 0x08;
inline constexpr unsigned char kCr = 0x0D;
inline constexpr unsigned char kSub = 0x1A;
inline constexpr unsigned char kStart = 0xFE;

// The frame a host sends (written apart from the driver's builder).
std::string host_frame(char letter, const std::string& argument = {});
// One data block as the printer sends it: FE x letter n data sum [SUB] CR.
std::string data_block(char letter, const std::string& data, bool more, uint8_t x = 0);

// Refusals by meaning; the letter each one puts in byte 5 of the status
// reply comes from the simulator's own table (src/tables.cpp).
enum class Refusal {
  kNone,
  kBadCommand,     // command not known
  kBadArgument,    // argument refused
  kDayClosed,      // the day is closed: a reduction is due
  kNoPaper,        // out of paper
  kFiscalMemory,   // fiscal memory full
  kWrongState,     // not allowed in this document state
  kDateTime,       // clock or date refused
  kCancelled,      // nothing to cancel
  kUnknownLetter,  // a letter no table knows (for the no-match case)
};
char refusal_letter(Refusal r);

struct Model {
  std::string firmware = "01.03";  // two major digits, a point, two minor digits
  bool dialect03 = false;          // the firmware-03 reply layouts
  std::string printer_number = "123";
  std::string serial = "AB12345";  // seven characters
  std::string date = "171226";     // DDMMYY
  std::string time = "1030";       // hhmm
  bool summer_time = false;
  int coo = 4321;
  int cro = 7;
  int crz = 12;
  int free_reductions = 2543;
  // Payment forms ('L' and 'f'), non-fiscal names ('W') and tax rates ('p',
  // 'Q': the type letter, the rate in hundredths of a percent, the total in
  // cents).
  std::vector<std::string> payment_forms = {"Dinheiro", "Cheque", "Cartao"};
  std::vector<std::string> nonfiscal = {"Sangria", "Suprimento"};
  struct Rate {
    char type;
    int rate;
    long long total;
  };
  std::vector<Rate> rates = {{'T', 1800, 123456}, {'T', 700, 0}, {'S', 500, 900}, {'F', 0, 10}};
  // Information fields at their record offsets (texts blank-padded,
  // amounts in cents).
  std::string owner = "SUPERMERCADO EXEMPLO LTDA";     // 'l' 43 / 'P' 20, 40
  std::string address = "RUA DAS ACACIAS 100 CENTRO";  // 'l' 83 / 'P' 60, 80
  std::string cnpj = "12345678000195";                 // 'l' 194 / 'P' 140, 20
  std::string ie = "110042490114";                     // 'l' 214 / 'P' 160, 20
  long long grand_total = 987654321;                   // 'V' 0 / 'g' 117, 16
  long long day_start_total = 987000000;               // 'V' 16 / 'g' 133, 16
  long long cancellations = 1250;                      // 'V' 48 / 'g' 163, 14
  long long surcharges = 300;                          // 'V' 62 / 'g' 177, 14
  long long discounts = 475;                           // 'V' 76 / 'g' 191, 14
  int gnf = 88;                                        // 'o' 37 / 'g' 93, 6
  int restarts = 3;                                    // 'o' 13 (4) / 'g' 111 (6)
  long long subtotal = 0;  // of the open receipt ('C'), kept by the receipt model
  char state = 'A';        // byte 0 of the status reply
  bool no_paper = false;   // byte 1 'N'
  char flag2 = ' ', flag3 = ' ';
};

// The records of the model (the simulator's layouts, src/tables.cpp).
std::string version_record_l(const Model& m);  // 'l', 254 bytes
std::string version_record_p(const Model& m);  // 'P' "S", 210 bytes
std::string day_records(const Model& m);       // 'd', 36 or 80 bytes
std::string counters_record(const Model& m);   // 'o', 53 bytes
std::string general_record(const Model& m);    // 'g' "SN", 228 bytes
std::string forms_record(const Model& m);      // 'L', 29 bytes a form
std::string forms_record_03(const Model& m);   // 'f', 30 bytes a form
std::string nonfiscal_record(const Model& m);  // 'W', 30 bytes a name
std::string rates_record(const Model& m);      // 'p', 33 bytes a rate
std::string rates_record_03(const Model& m);   // 'Q', 2 + 5 a rate
std::string totals_record(const Model& m);     // 'V', 160 bytes
std::string subtotal_record(const Model& m);   // 'C', 18 bytes
std::string taxes_record(const Model& m);      // 'G' "SN": 'g' and 33 bytes a rate
std::string status_reply(const Model& m, char refusal);

// The device's own faults (dev::device_fault(code)).
enum DeviceFault : int {
  kWrongBlockSum = 1,     // the first block's sum is one off
  kLongerBlock = 2,       // the first block carries one byte more than its n
  kNotSubOrCr = 3,        // the first block ends with 'X' instead of CR
  kControlWithoutCr = 4,  // EOT followed by 'X'
};

class Printer : public dev::Device {
 public:
  Printer();
  ~Printer() override;

  void set_model(const Model& m);
  Model model() const;

  // The next command is refused (ACK CR); byte 5 of the status reply that
  // follows holds this letter.
  void refuse_next(char letter);
  // The status reply sent instead of the model's (any bytes, any length).
  void set_status_text(const std::string& bytes);
  void clear_status_text();
  // A frame with a bad sum is answered ACK CR instead of nothing.
  void set_ack_bad_sum(bool on);
  // BS CR k times, pace_ms apart (real time), before the next answer.
  void busy_next(int k, int pace_ms = 20);
  // After each answer DSR is off for ms (device time); never back with -1.
  void set_busy_ms(int ms);
  // Records cut to at most n bytes (-1: whole).
  void cut_records(int n);
  // The answer to a letter: data blocks of these bytes (split at 255).
  void set_answer(char letter, const std::string& data);
  void clear_answers();
  // The fiscal-memory dump of 'i' "S...": blocks of up to 70 bytes, pace_ms
  // apart (real time); the last without SUB, or (silent_end) all with SUB
  // and then nothing.
  void set_dump(int blocks, int bytes_per_block = 60, int pace_ms = 0, bool silent_end = false);
  // The text of block k of the dump.
  static std::string dump_block(int k, int bytes);

  // The receipt model. Items 'A', 'a' (rounding letter) and 'b' (a
  // cancellation) parsed field by field from the end (tax, quantity, price,
  // discount, rounding, unit by firmware minor); 'S' the closing message of
  // six lines of 41; 'D' and 'c' payments in the 16- or 34-character form;
  // 'M' and 'U' "C20" authentications; 'F' the cancellation. A malformed
  // command is refused with the bad-argument letter, one in the wrong state
  // with the wrong-state letter.
  struct TakenPayment {
    int form;
    long long amount;
    long long discount;  // 'c' only
  };
  std::vector<TakenPayment> payments() const;  // since the last clear_receipts()
  std::vector<std::string> items() const;      // the item arguments taken
  std::string message() const;                 // the last 'S' argument
  int authentications() const;
  // 'N' opens the drawer; 'T' "A" and "D" switch summer time (the letter
  // of the 'd' records).
  int drawer_openings() const;
  // What went onto the paper roll, line by line (the kit's paper file, the
  // command's --paper, holds the same).
  std::vector<std::string> roll() const;
  void clear_receipts();
  // The n-th payment from now (1 the next) is refused with this letter, or
  // (hold_payment) gets no answer at all and is not taken.
  void refuse_payment(int nth, char letter);
  void hold_payment(int nth);

  // What the journal shows, parsed: the letters of the frames ("EOT" for the
  // host's end of a reply, "BADSUM" for a refused sum).
  std::vector<std::string> labels() const;
  // The host's EOTs after the last block of a data reply, and the replies
  // that waited for one.
  int eots_seen() const;
  int eots_awaited() const;

 private:
  struct Impl;
  Impl* const impl_;
};

}  // namespace vorn::sim::dataregis
