// The simulator's own transcription of what the printer answers: the
// refusal letters by meaning, the status reply and the records of its model
// at their offsets. Fields not described are filled with '0' (digit fields)
// or blanks, so a reader that looks at the wrong offset sees it.
#include <cstdio>
#include <string>

#include "vorn/sim/dataregis.hpp"

namespace vorn::sim::dataregis {

namespace {

// Puts text at offset (the record is long enough by construction).
void put(std::string& r, std::size_t at, const std::string& text) {
  // Replaces as many characters as it writes, so the record keeps its length and later offsets
  // hold. A text running past the end would make the record longer.
  r.replace(at, text.size(), text);
}

// Gives exactly width characters, zero-padded on the left. A negative value becomes zeros, and one
// that is too wide keeps its low digits: digits(12345, 4) gives "2345".
std::string digits(int value, int width) {
  if (value < 0) value = 0;
  char b[24];
  std::snprintf(b, sizeof b, "%0*d", width, value);
  std::string s = b;
  return s.substr(s.size() - static_cast<std::size_t>(width));
}

// The same rules as digits, for the amounts of 14 and 16 digits that an int cannot hold.
std::string digits_ll(long long value, int width) {
  if (value < 0) value = 0;
  char b[40];
  std::snprintf(b, sizeof b, "%0*lld", width, value);
  std::string s = b;
  return s.substr(s.size() - static_cast<std::size_t>(width));
}

// Cuts or pads on the right, even when the fill is '0': fixed("7", 3, '0') gives "700", not "007".
// Numbers the model holds as text therefore need their full width already.
std::string fixed(const std::string& text, std::size_t width, char fill) {
  std::string s = text.substr(0, width);
  s.resize(width, fill);
  return s;
}

// DD/MM/YY from DDMMYY.
std::string slashed(const std::string& ddmmyy) {
  const std::string d = fixed(ddmmyy, 6, '0');
  return d.substr(0, 2) + "/" + d.substr(2, 2) + "/" + d.substr(4, 2);
}

}  // namespace

// Case matters in these letters: 'C' and 'c' are different refusals, so they must not be folded on
// the way to the reply.
char refusal_letter(Refusal r) {
  // Letters of byte 5 by what they mean to the printer.
  switch (r) {
    case Refusal::kNone:
      return ' ';
    case Refusal::kBadCommand:
      return 'C';  // the command is not one of the printer's
    case Refusal::kBadArgument:
      return 'b';
    case Refusal::kDayClosed:
      return 'z';
    case Refusal::kNoPaper:
      return 'P';
    case Refusal::kFiscalMemory:
      return 'M';
    case Refusal::kWrongState:
      return 'c';
    case Refusal::kDateTime:
      return 'd';
    case Refusal::kCancelled:
      return 'e';
    case Refusal::kUnknownLetter:
      return '#';
  }
  // Reached just by a value outside the enumeration, which then reads as no refusal.
  return ' ';
}

// Byte 4 is not set and stays blank, so state 'A' with refusal 'z' and no flags gives "A", four
// blanks and "z".
std::string status_reply(const Model& m, char refusal) {
  std::string s(6, ' ');
  s[0] = m.state;
  s[1] = m.no_paper ? 'N' : ' ';
  s[2] = m.flag2;
  s[3] = m.flag3;
  s[5] = refusal;
  return s;
}

// Serial, firmware, owner and address run from 31 to 162 with no separator, so each field's fixed
// width is what keeps the next one at its offset.
std::string version_record_l(const Model& m) {
  std::string r(254, ' ');
  put(r, 0, slashed(m.date));
  put(r, 14, fixed(m.printer_number, 3, '0'));
  put(r, 31, fixed(m.serial, 7, '0'));
  put(r, 38, fixed(m.firmware, 5, '0'));
  put(r, 43, fixed(m.owner, 40, ' '));
  put(r, 83, fixed(m.address, 80, ' '));
  put(r, 194, fixed(m.cnpj, 20, ' '));
  put(r, 214, fixed(m.ie, 20, ' '));
  return r;
}

// Starts with the firmware and carries no date. The fields end at 179 and the last 30 characters
// stay blank.
std::string version_record_p(const Model& m) {
  std::string r(210, ' ');
  put(r, 0, fixed(m.firmware, 5, '0'));
  put(r, 6, fixed(m.printer_number, 3, '0'));
  put(r, 13, fixed(m.serial, 7, '0'));
  put(r, 20, fixed(m.owner, 40, ' '));
  put(r, 60, fixed(m.address, 80, ' '));
  put(r, 140, fixed(m.cnpj, 20, ' '));
  put(r, 160, fixed(m.ie, 20, ' '));
  return r;
}

std::string day_records(const Model& m) {
  const std::string t = fixed(m.time, 4, '0');
  const std::string clock = slashed(m.date) + " " + t.substr(0, 2) + ":" + t.substr(2, 2);
  const char summer = m.summer_time ? 'V' : 'N';
  if (m.dialect03) {
    std::string r(80, ' ');
    // The clock text takes 8 + 1 + 5 = 14 characters, which is why the summer-time flag follows at
    // 14 and the COO at 15.
    put(r, 0, clock);
    put(r, 14, std::string(1, summer));
    put(r, 15, digits(m.coo, 6));
    return r;
  }
  // In this dialect the flag stands between the date and the time, so the COO starts at 14, one
  // place earlier than in the other.
  std::string r(36, ' ');
  put(r, 0, slashed(m.date));
  put(r, 8, std::string(1, summer));
  put(r, 9, t.substr(0, 2) + ":" + t.substr(2, 2));
  put(r, 14, digits(m.coo, 6));
  return r;
}

// The last counter takes 49 to 52 and ends the record exactly; a wider one would lengthen it.
std::string counters_record(const Model& m) {
  std::string r(53, '0');
  put(r, 0, digits(m.cro, 3));
  put(r, 3, digits(m.crz, 4));
  put(r, 13, digits(m.restarts, 4));
  put(r, 37, digits(m.gnf, 6));
  put(r, 43, digits(m.coo, 6));
  put(r, 49, digits(m.free_reductions, 4));
  return r;
}

std::string general_record(const Model& m) {
  std::string r(228, ' ');
  put(r, 4, fixed(m.printer_number, 3, '0'));
  put(r, 13, slashed(m.date));
  put(r, 87, digits(m.crz, 4));
  put(r, 93, digits(m.gnf, 6));
  put(r, 99, digits(m.coo, 6));
  // Six digits here, while counters_record gives the same counter four.
  put(r, 111, digits(m.restarts, 6));
  put(r, 117, digits_ll(m.grand_total, 16));
  put(r, 133, digits_ll(m.day_start_total, 16));
  put(r, 163, digits_ll(m.cancellations, 14));
  put(r, 177, digits_ll(m.surcharges, 14));
  put(r, 191, digits_ll(m.discounts, 14));
  return r;
}

std::string forms_record(const Model& m) {
  std::string r;
  for (const auto& name : m.payment_forms) r += fixed(name, 29, ' ');
  return r;
}

// Each entry is a two-digit number counted from 1 and a 28-character name, 30 in all, against 29
// without a number in forms_record.
std::string forms_record_03(const Model& m) {
  std::string r;
  for (std::size_t i = 0; i < m.payment_forms.size(); ++i) {
    r += digits(static_cast<int>(i + 1), 2) + fixed(m.payment_forms[i], 28, ' ');
  }
  return r;
}

std::string nonfiscal_record(const Model& m) {
  std::string r;
  for (const auto& name : m.nonfiscal) r += fixed(name, 30, ' ');
  return r;
}

std::string rates_record(const Model& m) {
  std::string r;
  for (const auto& rate : m.rates) {
    // Type, rate and total take 1 + 4 + 14 = 19 characters; the other 14 of each 33-character
    // entry are blanks.
    std::string rec = std::string(1, rate.type) + digits(rate.rate, 4) + digits_ll(rate.total, 14);
    r += fixed(rec, 33, ' ');
  }
  return r;
}

// The count comes first because the entries have no terminator: four rates give 2 + 4 x 5 = 22
// characters.
std::string rates_record_03(const Model& m) {
  std::string r = digits(static_cast<int>(m.rates.size()), 2);
  for (const auto& rate : m.rates) r += std::string(1, rate.type) + digits(rate.rate, 4);
  return r;
}

// Unlike general_record, the gaps here hold zeros, so 32 to 47 reads as a zero amount.
std::string totals_record(const Model& m) {
  std::string r(160, '0');
  put(r, 0, digits_ll(m.grand_total, 16));
  put(r, 16, digits_ll(m.day_start_total, 16));
  put(r, 48, digits_ll(m.cancellations, 14));
  put(r, 62, digits_ll(m.surcharges, 14));
  put(r, 76, digits_ll(m.discounts, 14));
  return r;
}

std::string subtotal_record(const Model& m) {
  // 'S' while a document is open, then the subtotal in 14 digits.
  const bool open = m.state == 'V' || m.state == 'F' || m.state == 'I';
  // With no document open the amount is forced to zero, so a subtotal left in the model does not
  // show. The length is 1 + 14 + 3 = 18 either way.
  return std::string(1, open ? 'S' : 'N') + digits_ll(open ? m.subtotal : 0, 14) + "   ";
}

std::string taxes_record(const Model& m) { return general_record(m) + rates_record(m); }

}  // namespace vorn::sim::dataregis
