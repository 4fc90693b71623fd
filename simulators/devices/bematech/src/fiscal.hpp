// The simulator's fiscal model: the fiscal day and its clock, the open
// document, the counters and totals, the images the reading commands answer,
// the Z history, the paper roll, and the state saved to a file.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vorn/sim/bematech.hpp"
#include "vorn/sim/dev/clock.hpp"

namespace vorn::sim::bematech {

// Tax slots: the 16 programmable rates, then the fixed totals.
inline constexpr int kRates = 16;
enum TaxSlot { kF = 16, kI, kN, kSF, kSI, kSN, kSlots };

struct Item {
  std::string code, description;
  int slot = 0;
  uint64_t gross = 0;     // quantity x price, in cents
  uint64_t quantity = 0;  // thousandths
  uint64_t price = 0;     // in 10^-price_decimals
  int price_decimals = 2;
  int64_t discount = 0, surcharge = 0;
  bool cancelled = false;
  int64_t net() const { return static_cast<int64_t>(gross) - discount + surcharge; }
  // What the tax slot's total holds: surcharges are totalled apart.
  int64_t taxed() const { return static_cast<int64_t>(gross) - discount; }
};

struct Paid {
  int coo = 0;
  std::string form;
  uint64_t amount = 0;
  bool linked = false;
};

enum class Doc { kNone, kFiscal, kNonFiscal, kLinked, kReport };

// Everything the printer keeps across a power cycle.
struct FiscalState {
  // Day and clock.
  int64_t clock_offset = 0;  // seconds added to the computer's clock
  bool summer = false;
  int64_t movement_day = 0;  // days since 1970 of the open day, 0 = none
  int64_t z_day = 0;         // day of the last Z (bit 3 while it is today)
  // Counters.
  int coo = 100, cro = 1, crz = 0, gnf = 0, ccf = 0, grg = 0, cdc = 0, ncn = 0, cancelled_nf = 0;
  uint64_t gt = 0;
  uint64_t gt_at_z = 0;                   // the grand total at the last Z
  std::array<uint64_t, kSlots> totals{};  // the day's net total per tax slot
  // Per tax kind (0 ICMS, 1 ISS): discounts, surcharges, cancellations.
  std::array<uint64_t, 2> discounts{}, surcharges{}, cancellations{};
  uint64_t supply = 0, withdrawal = 0;  // "SU" and "SA" of driver-kept receipts
  // Tax table: rate as 4 BCD digits (1800 = 18.00%), ISS bitmap as parameter 29.
  std::array<int, kRates> rates{};
  int iss_bits = 0;
  // Payment forms and non-fiscal operations with the day's totals.
  std::vector<std::string> forms;
  std::vector<uint64_t> form_totals;
  std::vector<std::string> nf_names;
  std::vector<uint64_t> nf_totals;
  // The open document.
  Doc doc = Doc::kNone;
  bool totalled = false;
  std::vector<Item> items;
  int64_t sub_discount = 0, sub_surcharge = 0;  // subtotal adjustments, in cents
  uint64_t nf_due = 0;                          // values of a printer-opened non-fiscal receipt
  uint64_t paid = 0;
  int last_receipt = 0;  // COO of a closed receipt that can still be cancelled
  std::array<int64_t, kSlots> last_receipt_totals{};
  std::vector<Paid> payments;
  // Z history: the 88 image of each Z (old set: the 6255 image), newest last.
  std::vector<std::string> z_images, z_old_images;
  std::vector<std::string> paper;
  int drawer = 0;
  int pulses = 0;
};

class FiscalModel {
 public:
  FiscalModel();
  // Answers a command the model knows; false leaves it to the tables.
  bool handle(int command, const std::string& params, int model, Answer& a);
  const std::vector<std::string>& paper() const { return s_.paper; }
  std::string document() const;
  void reset();

  // Set by handle(): the state changed, something was printed, a stream.
  bool changed = false;
  bool printed = false;
  bool has_stream = false;
  std::string stream_text;
  int64_t busy_until_ms = 0;  // monotonic; no answers until then (after a Z)
  int z_busy_ms = 0;

  FiscalState& state() { return s_; }
  const FiscalState& state() const { return s_; }
  // Local date and time of the simulated clock: civil seconds since 1970.
  int64_t clock_seconds() const;
  int64_t today() const { return clock_seconds() / 86400; }
  bool z_due() const { return s_.movement_day != 0 && s_.movement_day < today(); }
  bool day_closed() const { return s_.z_day != 0 && s_.z_day == today(); }
  uint64_t due() const;
  static std::string serialize(const FiscalState& s);
  static bool parse(const std::string& text, FiscalState& s);

  // Images and parameter data built from the counters.
  std::string image27() const;
  std::string image87() const;
  std::string image88() const;
  void put_counters(std::string& img) const;
  std::string image6255() const;
  std::string image26() const;
  bool parameter(int n, bool old, std::string& data) const;

 private:
  void print_text(const std::string& text);
  void line(const std::string& l) { s_.paper.push_back(l); }
  void cut();
  void open_day();
  bool refuse_closed_day(Answer& a) const;
  int columns() const { return model_ == 3 || model_ == 4 ? 40 : 48; }
  bool item(int command, const std::string& p, Answer& a);
  void add_item(Item it);
  void x_reading(bool printed);
  std::string x_text() const;
  void z_reading();
  bool memory_reading(const std::string& p, Answer& a);
  int slot_of(const std::string& code) const;
  bool iss(int slot) const;
  void undo_receipt(const std::array<int64_t, kSlots>& by_slot);
  std::array<int64_t, kSlots> receipt_by_slot() const;
  std::array<int64_t, kSlots> spread(int64_t amount) const;

  bool day_command(int command, const std::string& p, bool old, Answer& a);

  FiscalState s_;
  int model_ = 7;
  std::string long_description_;
  int64_t z_date_ = 0;  // the day a Z image being built carries  // command 6252, for the next item
  std::string line_;
};

// BCD helpers shared by the model's parts.
std::string bcd(uint64_t v, int bytes);
std::string money(int64_t cents);  // "1.234,56"
using dev::civil_date;
using dev::civil_days;

}  // namespace vorn::sim::bematech
