// A printer of the named-command text protocol (the seven brands of the
// multi-brand driver), simulated for the driver's tests and the vrtsim
// command. It takes {seq;name;args;count} frames, checks the count, parses
// the name=value arguments and answers {seq;result;data;count} from its
// model of named values, from canned answers a test gives, or with a fault
// a test queued. The kit's device (vorn/sim/dev/device.hpp) runs the line,
// drives CTS and keeps the journal.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/sim/dev/device.hpp"

namespace vorn::sim::vrt {

inline constexpr std::size_t kMaxFrame = 1036;
inline constexpr std::size_t kReplyArea = 4027;

// The result numbers the simulator sends, by meaning (tables.cpp).
enum class Meaning {
  kOk,
  kUnknownCommand,
  kUnknownName,
  kBadParameter,
  kMissingParameter,
  kNotProgrammed,
  kWrongState,    // the command does not fit the document stage
  kPrinterError,  // a document in the slot, say
};
int result_number(Meaning m);

// The text each reading puts before its value, so the value stands where
// the driver reads it (tables.cpp): `ValorInteiro=` and the others.
std::string_view value_prefix(std::string_view command);
// The fixed text before an indicator's '0' or '1'.
std::string_view indicator_prefix();
// The data fields of the table readings (tables.cpp), for a printer index
// written in plain decimal: the payment form's and non-fiscal total's name,
// and the rate's name, kind and rate text ("7,00").
// The "Modelo" text and the default "Marca" of a model code (tables.cpp);
// false for a code no brand has.
bool identity_of_model(int code, std::string* brand, std::string* model);
std::string payment_form_data(int index, const std::string& name);
std::string non_fiscal_data(int index, const std::string& name);
std::string rate_data(int index, bool icms, const std::string& name, const std::string& rate);

// One argument as the parser took it.
struct Param {
  enum Kind { kText, kInteger, kMoney, kQuantity, kDate, kTime, kCode, kBad };
  std::string name;
  Kind kind = kText;
  std::string value;  // the text, digits, "dd/mm/yyyy" or "hh:mm:ss" as written
};
// name=value pairs separated by blanks; false when the text is not one.
bool parse_params(std::string_view text, std::vector<Param>* out);

// One frame as the simulator parsed it, with what it sent back.
struct Frame {
  int64_t mono_ms = 0;
  std::string sequence;
  std::string name;
  std::string args;  // the argument text as received
  std::vector<Param> params;
  std::string raw;     // the frame as received
  std::string answer;  // every byte sent back
  std::vector<std::string> faults;
  bool rejected = false;  // a bad count, too long or incomplete: no answer
  // The value of a parameter; empty when absent.
  std::string param(std::string_view name) const;
};

// The device faults (dev::device_fault(code, values), with `bytes` where a
// text is needed); each applies to the next n frames like the kit's own.
enum DeviceFault : int {
  kCountOff = 1,       // the reply's count off by values[0] (+1 or -1)
  kResultText = 2,     // the result field is `bytes` as it stands
  kResult = 3,         // result number values[0] with the model's data
  kShortSequence = 4,  // a two-digit sequence field
  kSplit = 5,          // the reply split after values[0] bytes, the rest values[1] ms later
  kOversize = 6,       // a data field of values[0] bytes
  kRaw = 7,            // `bytes` in place of the reply
  kData = 8,           // the data field is `bytes` with result 0
};
dev::Fault device_fault(DeviceFault kind, std::vector<int> values = {}, std::string bytes = {});

// Builds a reply frame as the printer sends it: the count is the bytes
// before the third ';'.
std::string reply_frame(std::string_view sequence, std::string_view result, std::string_view data);

class Printer : public dev::Device {
 public:
  Printer();
  ~Printer() override;

  // Named values, each under its whole name ("CRZ" and
  // "TotalDiaMeioPagamento[03]" are different names).
  void set_integer(const std::string& name, int64_t value);
  // Money in ten-thousandths, answered with four decimals and '.' thousands.
  void set_money(const std::string& name, int64_t value);
  void set_text(const std::string& name, const std::string& value);
  void set_date(const std::string& name, int day, int month, int year);
  void set_time(const std::string& name, int hour, int minute, int second);
  void set_indicator(const std::string& name, bool on);
  // Forgets every named value, indicator and scripted reading.
  void clear_values();
  // The next `times` readings of an integer answer `value`, then the
  // model's own again.
  void script_integer(const std::string& name, int64_t value, int times);
  // The tables the printer is programmed with (an index left out is not
  // programmed): payment forms and non-fiscal totals by printer index, and
  // the rates 0-15 with their kind and rate text ("7,00", "18,00").
  void set_payment_form(int index, const std::string& name);
  void set_non_fiscal(int index, const std::string& name);
  void set_rate(int index, bool icms, const std::string& rate, const std::string& name = "T");
  // X readings printed on the paper roll.
  int x_readings() const;
  // "Modelo", "Marca" and a "VersaoSW" of that model for a model code;
  // false for an unknown code.
  bool set_model(int code);
  // A canned answer for every command of that name until cleared.
  void can(const std::string& command, int result, const std::string& data);
  void clear_canned();
  // How long CTS stays down after each executed command (0: not at all).
  void set_busy_ms(int ms);
  int64_t integer(const std::string& name) const;
  int drawer_openings() const;

  // The fiscal receipt as the printer keeps it: the open one (or the last
  // one closed) with its items, adjustments and payments, in cents and
  // thousandths. Money on the wire is 9,2 and quantities 4,3.
  struct Item {
    std::string code, name, unit, rate;
    int64_t price = 0, quantity = 0, total = 0, adjustment = 0;
    bool cancelled = false;
  };
  struct Receipt {
    bool open = false;
    int64_t coo = 0, ccf = 0;
    std::vector<Item> items;
    int64_t subtotal_adjustment = 0;
    std::map<int, int64_t> payments;  // by form code
    std::vector<std::string> payment_texts;
    std::string closing_text;
    std::vector<std::string> consumer;  // the pairs' values as sent
    int64_t total() const;
    int64_t paid() const;
  };
  Receipt receipt() const;
  // The day's grand total and sums (cents), by rate code and form code.
  int64_t grand_total() const;
  int64_t rate_total(const std::string& rate) const;
  int64_t form_total(int form) const;
  // The columns of the paper roll (48, 57 for the wide models).
  void set_columns(int columns);
  std::vector<std::string> roll() const;
  // The next "EncerraDocumento" finds a document in the slot: it answers the
  // printer error and "SensorAutenticacao" reads '1' until the operator
  // takes the document, after `polls` readings of the sensor.
  void put_document_in_slot(int polls);
  // The next command of that name acts and then answers `result` once.
  void act_then_refuse(const std::string& command, int result);
  // From this call on, "Data" and "Hora" are the computer's clock plus this
  // many seconds, unless a test set them by name.
  void set_clock_offset(int64_t seconds);

  // The journal as the simulator's frames.
  std::vector<Frame> frames() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vorn::sim::vrt
