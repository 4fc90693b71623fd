// The fiscal model of the simulated printer: documents and their totals.
// The day, the readings and the images are in day.cpp and images.cpp.
#include "fiscal.hpp"

#include <cstdio>
#include <cstdlib>

namespace vorn::sim::bematech {

namespace {

// Strips blanks only; tabs and NULs stay, and a blank text becomes empty.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A digit field; blanks count as zeros, anything else ends the number.
uint64_t num(const std::string& p, std::size_t at, std::size_t n) {
  // No error is reported: "1 2" gives 102, "12A4" gives 12, and a field past the end gives 0.
  // Callers that need a value have to test for 0 or a range.
  uint64_t v = 0;
  for (std::size_t i = at; i < at + n && i < p.size(); ++i) {
    const char c = p[i];
    if (c == ' ') {
      v *= 10;
    } else if (c >= '0' && c <= '9') {
      v = v * 10 + static_cast<uint64_t>(c - '0');
    } else {
      break;
    }
  }
  return v;
}

std::string field(const std::string& p, std::size_t at, std::size_t n) {
  // Past the end it gives an empty text where substr alone would throw; a field cut short comes
  // back short.
  return at < p.size() ? p.substr(at, n) : std::string();
}

std::string upto_nul(const std::string& p, std::size_t at) {
  // Without a NUL the text runs to the end of the parameters.
  if (at >= p.size()) return {};
  const std::size_t end = p.find('\0', at);
  return p.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The callers return true after it: the command was recognised, and the refusal is its answer. The
// extended code is 0 unless given, as command 72 does.
void refuse(Answer& a, uint16_t ext = 0) {
  a.st1 = 0x00;
  a.st2 = 0x05;
  a.ext = ext;
  a.data.clear();
}

// A parameter the printer cannot take (ST1 0x01: result 2).
void bad_parameter(Answer& a) {
  a.st1 = 0x01;
  a.st2 = 0x01;
  a.ext = 0;
  a.data.clear();
}

// The order gives the form numbers, so form 1 is "Dinheiro"; command 72 keeps no payment record
// for that number.
const char* const kForms[] = {"Dinheiro", "Cheque", "Cartao Credito", "Cartao Debito"};
const char* const kNonFiscal[] = {"Sangria", "Suprimento", "Recebimento", "Pagamento"};

}  // namespace

// A value with d decimals as the roll prints it ("35,980" keeps its zeros).
static std::string decimal_text(uint64_t v, int d) {
  uint64_t scale = 1;
  for (int i = 0; i < d; ++i) scale *= 10;
  std::string frac = std::to_string(v % scale);
  // Puts back the zeros lost by to_string: 1005 with 3 decimals splits into 1 and 5 and prints
  // "1,005". d must be at least 1, because even a remainder of 0 has one digit.
  frac.insert(0, static_cast<std::size_t>(d) - frac.size(), '0');
  return std::to_string(v / scale) + "," + frac;
}

// Unit prices keep a third decimal only when it is not zero.
static std::string price_text(uint64_t v, int d) {
  // With 3 decimals, 4990 prints as "4,99" and 4995 as "4,995".
  return d == 3 && v % 10 == 0 ? decimal_text(v / 10, 2) : decimal_text(v, d);
}

// Quantities print whole when they are ("2"), else with their 3 decimals.
static std::string quantity_text(uint64_t thousandths) {
  return thousandths % 1000 == 0 ? std::to_string(thousandths / 1000)
                                 : decimal_text(thousandths, 3);
}

// The sign is held apart so that it does not count as a digit when the dots go in from the right:
// 123456789 cents gives "1.234.567,89".
std::string money(int64_t cents) {
  const bool neg = cents < 0;
  uint64_t v = neg ? static_cast<uint64_t>(-cents) : static_cast<uint64_t>(cents);
  char frac[4];
  std::snprintf(frac, sizeof frac, "%02u", static_cast<unsigned>(v % 100));
  std::string whole = std::to_string(v / 100);
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
    whole.insert(static_cast<std::size_t>(i), ".");
  return (neg ? "-" : "") + whole + "," + frac;
}

FiscalModel::FiscalModel() { reset(); }

// State outside s_ has to be cleared by hand here, such as the unfinished print line.
void FiscalModel::reset() {
  s_ = FiscalState();
  line_.clear();
  s_.forms.assign(std::begin(kForms), std::end(kForms));
  // form_totals runs parallel to forms; whoever adds a form must add a total too, as command 71
  // does.
  s_.form_totals.assign(s_.forms.size(), 0);
  s_.nf_names.assign(std::begin(kNonFiscal), std::end(kNonFiscal));
  // Thirty totals for the indexes 1 to 30 that commands 25 and 78 accept, though only four have
  // names.
  s_.nf_totals.assign(30, 0);
  // 01 18.00%, 02 12.00%, 03 7.00% ICMS and 04 5.00% ISS.
  s_.rates[0] = 1800;
  s_.rates[1] = 1200;
  s_.rates[2] = 700;
  s_.rates[3] = 500;
  // For slot 3, iss() takes the high byte 0x10 and shifts it right by 7 - 3 = 4, which leaves 1.
  s_.iss_bits = 0x1000;  // byte 0 bit 4: rate 04
  // A printer turned on in the middle of its day: today is open.
  s_.movement_day = today();
  changed = printed = has_stream = false;
  busy_until_ms = 0;
}

std::string FiscalModel::document() const {
  switch (s_.doc) {
    case Doc::kFiscal:
      return "fiscal";
    case Doc::kNonFiscal:
      return "nonfiscal";
    case Doc::kLinked:
      return "linked";
    case Doc::kReport:
      return "report";
    default:
      return "none";
  }
}

// The ISS slots without a rate are tested first, since they also lie above kRates; the other fixed
// slots are never ISS. For the rates themselves the bits decide, with the highest bit of each byte
// for its first rate.
bool FiscalModel::iss(int slot) const {
  if (slot >= kSF) return true;
  if (slot >= kRates) return false;
  const int byte = slot > 7 ? 0 : 1;  // parameter 29's first byte holds rates 1-8
  return ((s_.iss_bits >> (8 * byte)) >> (7 - slot % 8) & 1) != 0;
}

// "01"-"16", "T1"-"T9" and "TA"-"TG", "FF", "II", "NN", "SF", "SI", "SN";
// -1 for a code or a rate not programmed.
int FiscalModel::slot_of(const std::string& raw) const {
  const std::string c = trim(raw);
  int slot = -1;
  if (c.size() == 2 && c[0] >= '0' && c[0] <= '9' && c[1] >= '0' && c[1] <= '9') {
    slot = (c[0] - '0') * 10 + (c[1] - '0') - 1;
  } else if (c.size() == 2 && (c[0] == 'T' || c[0] == 't')) {
    // Clearing bit 0x20 folds small letters to capitals, so "Tg" and "TG" both give slot 15. "T9"
    // is slot 8 and "TA" slot 9.
    const char d = static_cast<char>(c[1] & ~0x20);
    if (c[1] >= '1' && c[1] <= '9') slot = c[1] - '1';
    if (d >= 'A' && d <= 'G') slot = d - 'A' + 9;
  } else if (c == "FF" || c == "F") {
    return kF;
  } else if (c == "II" || c == "I") {
    return kI;
  } else if (c == "NN" || c == "N") {
    return kN;
  } else if (c == "SF") {
    return kSF;
  } else if (c == "SI") {
    return kSI;
  } else if (c == "SN") {
    return kSN;
  }
  // The fixed codes have returned by now. "00" comes here as slot -1, and a rate of 0 counts as
  // not programmed.
  if (slot < 0 || slot >= kRates || s_.rates[static_cast<std::size_t>(slot)] == 0) return -1;
  return slot;
}

// Worked out anew from the items at each call, so cancelling an item or changing its discount
// needs no correction of a stored sum. It never goes below 0. A non-fiscal document adds up its
// own nf_due.
uint64_t FiscalModel::due() const {
  if (s_.doc == Doc::kNonFiscal) return s_.nf_due;
  int64_t sum = s_.sub_surcharge - s_.sub_discount;
  for (const auto& it : s_.items) {
    if (!it.cancelled) sum += it.net();
  }
  return sum > 0 ? static_cast<uint64_t>(sum) : 0;
}

// An amount spread over the tax slots of the receipt in proportion to what
// each holds; the last slot with a value takes the remainder.
std::array<int64_t, kSlots> FiscalModel::spread(int64_t amount) const {
  // Integer division loses cents, and the remainder makes up for them: 10 cents over three slots
  // of 100 each give 3, 3 and 4. The shares therefore add up to the amount exactly.
  std::array<int64_t, kSlots> base{}, out{};
  int64_t sum = 0;
  int last = -1;
  for (const auto& it : s_.items) {
    if (it.cancelled) continue;
    base[static_cast<std::size_t>(it.slot)] += it.taxed();
    sum += it.taxed();
    // The last slot is the last in item order, not the highest slot number.
    if (it.taxed() > 0) last = it.slot;
  }
  // Without a value to share on, every share is 0, even for an amount that is not.
  if (amount == 0 || sum <= 0 || last < 0) return out;
  int64_t given = 0;
  for (int i = 0; i < kSlots; ++i) {
    if (i == last) continue;
    out[static_cast<std::size_t>(i)] = amount * base[static_cast<std::size_t>(i)] / sum;
    given += out[static_cast<std::size_t>(i)];
  }
  out[static_cast<std::size_t>(last)] = amount - given;
  return out;
}

// The receipt's share of each tax slot's total: its items less the
// subtotal discount.
std::array<int64_t, kSlots> FiscalModel::receipt_by_slot() const {
  std::array<int64_t, kSlots> by{};
  for (const auto& it : s_.items) {
    if (!it.cancelled) by[static_cast<std::size_t>(it.slot)] += it.taxed();
  }
  // Nothing stores how command 32 split the discount. Spreading it again gives the same shares
  // because the items cannot change once the receipt is totalled.
  const auto d = spread(s_.sub_discount);
  for (int i = 0; i < kSlots; ++i)
    by[static_cast<std::size_t>(i)] -= d[static_cast<std::size_t>(i)];
  return by;
}

// Moves each slot's share from its total to the cancellations of its tax kind. The grand total,
// the discounts and the surcharges are not touched.
void FiscalModel::undo_receipt(const std::array<int64_t, kSlots>& by) {
  for (int i = 0; i < kSlots; ++i) {
    const int64_t v = by[static_cast<std::size_t>(i)];
    if (v == 0) continue;
    s_.totals[static_cast<std::size_t>(i)] -= static_cast<uint64_t>(v);
    s_.cancellations[iss(i) ? 1 : 0] += static_cast<uint64_t>(v);
  }
}

void FiscalModel::cut() {
  // Text still waiting for its line end is printed first, or it would come out below the cut.
  if (!line_.empty()) line(line_), line_.clear();
  line(std::string(static_cast<std::size_t>(columns()), '='));
}

// Report and message text: lines end with LF or at the column count; a
// 0x0E prints the line expanded; bar-code sequences print decoded.
void FiscalModel::print_text(const std::string& t) {
  // An unfinished line stays in line_ after the call, so a text sent in several commands goes on
  // where it stopped. cut() and the closing commands print what is left.
  printed = true;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    // Each branch leaves i on the last byte of its sequence and the loop steps past it. A sequence
    // cut off right after its second byte loses only the 0x1D.
    if (c == 0x1D && i + 1 < t.size()) {
      const char k = t[i + 1];
      if (k == 'k' && i + 2 < t.size() && static_cast<unsigned char>(t[i + 2]) == 0x84 &&
          i + 4 < t.size()) {
        // The margin comes low byte first: 0x2C 0x01 is 44 + 256 = 300.
        const int margin =
            static_cast<unsigned char>(t[i + 3]) | (static_cast<unsigned char>(t[i + 4]) << 8);
        line("[margem " + std::to_string(margin) + "]");
        i += 4;
      } else if (k == 'k' && i + 3 < t.size()) {
        // The count byte may promise more than the text holds; substr then takes what is there,
        // and i passes the end, which stops the loop.
        const std::size_t n = static_cast<unsigned char>(t[i + 3]);
        line(std::string("[barras ") + t[i + 2] + " " + t.substr(i + 4, n) + "]");
        i += 3 + n;
      } else if (i + 2 < t.size()) {
        line(std::string("[") + k + " " + std::to_string(static_cast<unsigned char>(t[i + 2])) +
             "]");
        i += 2;
      }
      continue;
    }
    if (c == 0x1B && i + 1 < t.size() && t[i + 1] == 'm') {
      line("[corte]");
      ++i;
      continue;
    }
    if (c == '\n') {
      line(line_);
      line_.clear();
      continue;
    }
    if (c == 0x0E) {
      line_ += "[exp]";
      continue;
    }
    line_.push_back(static_cast<char>(c));
    // The marker "[exp]" takes 5 characters that the paper does not have, so a line starting with
    // it may be that much longer.
    const std::size_t width =
        static_cast<std::size_t>(columns()) + (line_.rfind("[exp]", 0) == 0 ? 5 : 0);
    if (line_.size() >= width) {
      line(line_);
      line_.clear();
    }
  }
}

// Books the item in the day's totals, prints it and adds it to the receipt. It refuses nothing, so
// item() has to make all its checks before the call.
void FiscalModel::add_item(Item it) {
  s_.totals[static_cast<std::size_t>(it.slot)] += static_cast<uint64_t>(it.taxed());
  // The grand total takes the gross before the discount, plus the surcharge: 10,00 with 1,00 off
  // and 0,50 added raises it by 10,50, and the 1,00 shows only under the discounts.
  s_.gt += it.gross + static_cast<uint64_t>(it.surcharge);
  s_.discounts[iss(it.slot) ? 1 : 0] += static_cast<uint64_t>(it.discount);
  s_.surcharges[iss(it.slot) ? 1 : 0] += static_cast<uint64_t>(it.surcharge);
  char head[16];
  // The item is not in the list yet, hence the + 1. This number is its position, by which commands
  // 31, 93 and 114 find it.
  std::snprintf(head, sizeof head, "ITEM %03d ", static_cast<int>(s_.items.size() + 1));
  // The roll is as wide as the model's paper: long descriptions continue on
  // the next lines.
  const std::string text = head + it.code + " " + it.description;
  const auto width = static_cast<std::size_t>(columns());
  for (std::size_t at = 0; at < text.size(); at += width) line(text.substr(at, width));
  static const char* const kFixed[] = {"FF", "II", "NN", "SF", "SI", "SN"};
  char code[16];
  if (it.slot < kRates) {
    std::snprintf(code, sizeof code, "%02d", it.slot + 1);
  } else {
    // The table has to follow the order of the fixed slots, which start at kRates.
    std::snprintf(code, sizeof code, "%s", kFixed[it.slot - kRates]);
  }
  line("  " + quantity_text(it.quantity) + " x " + price_text(it.price, it.price_decimals) + " " +
       code + " " + money(it.net()));
  // The move comes last because the lines above still read the item.
  s_.items.push_back(std::move(it));
}

// Reads one of three parameter layouts into an Item, then checks it and works out its value in one
// place for all of them. Refusals leave the totals alone, as add_item runs last.
bool FiscalModel::item(int command, const std::string& p, Answer& a) {
  if (s_.doc != Doc::kFiscal || s_.totalled) return refuse(a), true;
  Item it;
  std::string tax;
  uint64_t qty = 0, price = 0;
  int price_decimals = 2;
  bool round = false;
  if (command == 9 || command == 56) {
    // Models 7 and 10 have a code one character longer, so every later field moves with cw: the
    // tax code is at 42 or at 43.
    const std::size_t cw = (model_ == 7 || model_ == 10) ? 14 : 13;
    it.code = trim(field(p, 0, cw));
    it.description = trim(field(p, cw, 29));
    tax = field(p, cw + 29, 2);
    qty = num(p, cw + 31, 7);
    price = num(p, cw + 38, 8);
    it.discount = static_cast<int64_t>(num(p, cw + 46, 8));
    // Both commands send 8 price digits: "00001234" is 12,34 in command 9 and 1,234 in command 56.
    price_decimals = command == 56 ? 3 : 2;
  } else if (command == 63) {
    tax = field(p, 0, 2);
    price = num(p, 2, 9);
    qty = num(p, 11, 7);
    it.discount = static_cast<int64_t>(num(p, 18, 10));
    it.surcharge = static_cast<int64_t>(num(p, 28, 10));
    it.code = trim(field(p, 62, 14));
    it.description = trim(upto_nul(p, 77));
    price_decimals = 3;
  } else {
    const bool r = command == ext_command(87);
    // The command with the rounding flag has it at byte 18, which pushes the quantity and what
    // follows one byte on.
    const std::size_t o = r ? 1 : 0;
    it.code = trim(field(p, 0, 14));
    tax = field(p, 14, 2);
    round = r && field(p, 18, 1) == "A";
    qty = num(p, 18 + o, 7);
    price = num(p, 25 + o, 8);
    it.discount = static_cast<int64_t>(num(p, 33 + o, 8));
    it.surcharge = static_cast<int64_t>(num(p, 42 + o, 8));
    it.description = trim(upto_nul(p, 51 + o));
    price_decimals = 3;
  }
  // A description sent ahead by ext_command(52) replaces the item's own and serves once. It is
  // used up even when the item is then refused below.
  if (!long_description_.empty()) {
    it.description = trim(long_description_);
    long_description_.clear();
  }
  it.slot = slot_of(tax);
  if (it.slot < 0 || qty == 0) return bad_parameter(a), true;
  // Quantities carry 3 decimals; the printer truncates unless told to round.
  const uint64_t divisor = price_decimals == 3 ? 10000 : 1000;
  // Quantity 1,500 at 1,333 gives 1500 * 1333 = 1999500; divided by 10000 that is 199 cents, or
  // 200 when half the divisor is added first to round.
  it.gross = (qty * price + (round ? divisor / 2 : 0)) / divisor;
  it.quantity = qty;
  it.price = price;
  it.price_decimals = price_decimals;
  // A discount equal to the gross is allowed; a surcharge on the same item does not raise this
  // limit.
  if (it.discount > static_cast<int64_t>(it.gross)) return bad_parameter(a), true;
  add_item(std::move(it));
  changed = printed = true;
  return true;
}

// Takes one command and returns true when it was answered, refusals included, and false for one it
// does not know. The commands share s_.doc and s_.totalled: a document opens only from kNone,
// takes its entries, is totalled, paid and closed, and each step is refused out of turn.
bool FiscalModel::handle(int command, const std::string& p, int model, Answer& a) {
  a.data.clear();
  model_ = model;
  // These two models refuse several of the commands below and have room for 50 payment forms where
  // the others have 20.
  const bool old = model == 1 || model == 3;
  // The flags tell what this one command did, so they start false, and a refusal leaves them so.
  changed = printed = has_stream = false;
  stream_text.clear();
  // The day's own commands first (clock, readings, images, parameters).
  switch (command) {
    case 5:
    case 6:
    case 8:
    case 18:
    case 69:
    case 26:
    case 27:
    case 29:
    case 87:
    case 88:
    case ext_command(55):
    case 35:
    case 22:
    case 23:
      return day_command(command, p, old, a);
    default:
      break;
  }
  // True means the document may not open, and the refusal is already in the answer.
  auto opens = [&] { return refuse_closed_day(a); };
  switch (command) {
    case 0:
      // The refusals come before open_day and the counters, so a refused opening leaves no trace
      // in the day.
      if (s_.doc != Doc::kNone) return refuse(a), true;
      if (opens()) return true;
      open_day();
      s_.doc = Doc::kFiscal;
      s_.totalled = false;
      // The items of the last receipt stay until here. due() reads them with the subtotal values,
      // so all of these have to be cleared together.
      s_.items.clear();
      s_.sub_discount = s_.sub_surcharge = 0;
      s_.paid = 0;
      // With a new document open, the receipt before it can no longer be cancelled.
      s_.last_receipt = 0;
      ++s_.coo;
      ++s_.ccf;
      line("CUPOM FISCAL COO " + std::to_string(s_.coo));
      if (!trim(field(p, 0, 29)).empty()) line("CONSUMIDOR " + trim(field(p, 0, 29)));
      if (!trim(field(p, 29, 30)).empty()) line("NOME " + trim(field(p, 29, 30)));
      if (!trim(field(p, 59, 80)).empty()) line("ENDERECO " + trim(field(p, 59, 80)));
      changed = printed = true;
      return true;
    case ext_command(52):
      if (s_.doc != Doc::kFiscal || s_.totalled) return refuse(a), true;
      // Held until the next item takes it; a second one sent before then replaces the first.
      long_description_ = p;
      return true;
    case 9:
    case 56:
    case 63:
    case ext_command(73):
    case ext_command(87):
      // The day is checked for each item too, since it can run out while the receipt is open.
      if (opens()) return true;
      return item(command, p, a);
    case 31: {
      if (s_.doc != Doc::kFiscal || s_.totalled) return refuse(a), true;
      const uint64_t n = num(p, 0, 4);
      // A position with no item to cancel only prints the attempt.
      if (n < 1 || n > s_.items.size() || s_.items[n - 1].cancelled) {
        line("ITEM " + std::to_string(n) + " INEXISTENTE");
        // Sets the flag and returns true in one step; changed stays false because no total moved.
        return printed = true;
      }
      Item& it = s_.items[n - 1];
      // The item stays in the list, only marked, so the items after it keep their numbers.
      it.cancelled = true;
      s_.totals[static_cast<std::size_t>(it.slot)] -= static_cast<uint64_t>(it.taxed());
      s_.cancellations[iss(it.slot) ? 1 : 0] += static_cast<uint64_t>(it.taxed());
      line("ITEM " + std::to_string(n) + " CANCELADO " + money(it.net()));
      changed = printed = true;
      return true;
    }
    case 93:
    case 114: {
      if (old || s_.doc != Doc::kFiscal || s_.totalled || p.size() < 4) return refuse(a), true;
      const char kind = p[0];
      const uint64_t n = num(p, 1, 3);
      if (kind != 'D' && kind != 'A') return bad_parameter(a), true;
      if (n < 1 || n > s_.items.size() || s_.items[n - 1].cancelled) {
        line("ITEM " + std::to_string(n) + " INEXISTENTE");
        return printed = true;
      }
      Item& it = s_.items[n - 1];
      const std::size_t k = iss(it.slot) ? 1 : 0;
      // One reference serves both kinds, so the steps below are the same for giving and for taking
      // back.
      int64_t& field_ref = kind == 'D' ? it.discount : it.surcharge;
      int64_t delta = 0;
      if (command == 93) {
        delta = static_cast<int64_t>(num(p, 4, 8));
        // On an item worth 5,00 a discount of 7,00 is cut to 5,00, which leaves the item at zero.
        if (kind == 'D' && delta > it.net()) delta = it.net();  // at most the item's value
      } else {
        // Command 114 takes back all that stands on the item, so the field comes out at 0.
        delta = -field_ref;
      }
      field_ref += delta;
      if (kind == 'D') {
        // A negative delta becomes a huge unsigned value, but unsigned arithmetic wraps:
        // subtracting it for -200 raises the slot's total by 200, and adding it lowers the
        // discounts by 200.
        s_.totals[static_cast<std::size_t>(it.slot)] -= static_cast<uint64_t>(delta);
        s_.discounts[k] += static_cast<uint64_t>(delta);
      } else {
        s_.surcharges[k] += static_cast<uint64_t>(delta);
        s_.gt += static_cast<uint64_t>(delta);
      }
      line(std::string(command == 93 ? (kind == 'D' ? "DESCONTO ITEM " : "ACRESCIMO ITEM ")
                                     : (kind == 'D' ? "CANCELADO DESCONTO ITEM "
                                                    : "CANCELADO ACRESCIMO ITEM ")) +
           std::to_string(n) + " " + money(delta < 0 ? -delta : delta));
      changed = printed = true;
      return true;
    }
    case 32: {
      if (s_.doc != Doc::kFiscal || s_.totalled || p.empty()) return refuse(a), true;
      const char kind = p[0];
      // Taken before the change, as the base of a percentage, the limit of a discount and the
      // subtotal printed.
      const uint64_t before = due();
      int64_t v = 0;
      if (kind == 'd' || kind == 'a') {
        v = static_cast<int64_t>(num(p, 1, 14));
      } else if (kind == 'D' || kind == 'A') {
        // The rate has two decimals: "0550" on 200,00 is 20000 * 550 / 10000 = 1100 cents.
        v = static_cast<int64_t>(before * num(p, 1, 4) / 10000);
      } else {
        return bad_parameter(a), true;
      }
      const bool discount = kind == 'd' || kind == 'D';
      if (discount && static_cast<uint64_t>(v) > before) v = static_cast<int64_t>(before);
      // A discount comes off the slots' totals; a surcharge is totalled
      // apart, by the tax kind of the slots it falls on.
      const auto share = spread(v);
      for (int i = 0; i < kSlots; ++i) {
        const auto d = static_cast<uint64_t>(share[static_cast<std::size_t>(i)]);
        if (discount) {
          s_.totals[static_cast<std::size_t>(i)] -= d;
          s_.discounts[iss(i) ? 1 : 0] += d;
        } else {
          s_.surcharges[iss(i) ? 1 : 0] += d;
        }
      }
      if (discount) {
        s_.sub_discount += v;
      } else {
        s_.sub_surcharge += v;
        s_.gt += static_cast<uint64_t>(v);
      }
      // From here on items, cancellations and item discounts are refused and payments are taken. A
      // value of 0 totals the receipt without changing it.
      s_.totalled = true;
      line("SUBTOTAL " + money(static_cast<int64_t>(before)));
      if (v != 0) line(std::string(discount ? "DESCONTO " : "ACRESCIMO ") + money(v));
      line("TOTAL R$ " + money(static_cast<int64_t>(due())));
      changed = printed = true;
      return true;
    }
    case 72: {
      if (s_.doc != Doc::kFiscal && s_.doc != Doc::kNonFiscal) return refuse(a), true;
      // A payment before the total has its own extended code, 23.
      if (!s_.totalled) return refuse(a, 23), true;
      const int form = static_cast<int>(num(p, 0, 2));
      if (form < 1 || form > (old ? 50 : 20)) return bad_parameter(a), true;
      const uint64_t amount = num(p, 2, 14);
      // A number within the limit but without a programmed form is still taken. It counts as paid
      // and prints as "Forma 7", say, but has no total of its own to add to.
      const bool known = form <= static_cast<int>(s_.forms.size());
      const std::string name = known ? trim(s_.forms[static_cast<std::size_t>(form - 1)])
                                     : "Forma " + std::to_string(form);
      s_.paid += amount;
      if (known) s_.form_totals[static_cast<std::size_t>(form - 1)] += amount;
      line("PAGAMENTO " + name + " " + field(p, 2, 14));
      // What follows the amount is free text, printed in pieces of the paper's width; blank pieces
      // are left out.
      for (std::size_t at = 16; at < p.size(); at += static_cast<std::size_t>(columns())) {
        const std::string t = trim(p.substr(at, static_cast<std::size_t>(columns())));
        if (!t.empty()) line(t);
      }
      // Each payment other than form 1 is kept with its receipt's COO, where command 66 looks for
      // it.
      if (form != 1) s_.payments.push_back({s_.coo, name, amount, false});
      changed = printed = true;
      return true;
    }
    case 34: {
      if (s_.doc != Doc::kFiscal && s_.doc != Doc::kNonFiscal) return refuse(a), true;
      const uint64_t d = due();
      // Paying less than is due is refused, and the document stays open for more payments;
      // anything above it prints as change.
      if (!s_.totalled || s_.paid < d) return refuse(a), true;
      if (s_.paid > d) line("TROCO R$ " + money(static_cast<int64_t>(s_.paid - d)));
      print_text(p);
      // The message may end without a line end, and its rest has to come out before the closing
      // line.
      if (!line_.empty()) line(line_), line_.clear();
      line("FIM COO " + std::to_string(s_.coo));
      if (s_.doc == Doc::kFiscal) {
        s_.last_receipt = s_.coo;
        // The shares are saved because command 14 may still have to undo this receipt after it is
        // closed. A non-fiscal document leaves last_receipt at the 0 set when it opened.
        s_.last_receipt_totals = receipt_by_slot();
      }
      s_.doc = Doc::kNone;
      s_.paid = 0;
      cut();
      changed = printed = true;
      return true;
    }
    case 14:
      if (s_.doc == Doc::kFiscal) {
        // Needs the items, so it comes before they are cleared. An open receipt is cancelled under
        // its own COO.
        undo_receipt(receipt_by_slot());
        ++s_.ncn;
        line("CANCELAMENTO COO " + std::to_string(s_.coo));
        s_.doc = Doc::kNone;
        s_.items.clear();
        s_.paid = 0;
        cut();
      } else if (s_.doc == Doc::kNone) {
        // The previous receipt, while nothing came after it; with nothing to
        // cancel the printer only prints the attempt.
        if (s_.last_receipt != 0) {
          undo_receipt(s_.last_receipt_totals);
          ++s_.ncn;
          // Cancelling a receipt already closed is a document of its own and takes a new COO.
          ++s_.coo;
          const int gone = s_.last_receipt;
          // The payments of the cancelled receipt go too, so command 66 finds nothing to link to
          // it.
          std::erase_if(s_.payments, [&](const Paid& x) { return x.coo == gone; });
          line("CANCELAMENTO COO " + std::to_string(gone));
          // Cleared so that the same receipt cannot be taken off the totals twice.
          s_.last_receipt = 0;
        } else {
          line("CANCELAMENTO COO " + std::to_string(s_.coo));
        }
        cut();
      } else {
        return refuse(a), true;
      }
      changed = printed = true;
      return true;
    case 77:
      if (old || s_.doc != Doc::kNone) return refuse(a), true;
      if (opens()) return true;
      open_day();
      s_.doc = Doc::kNonFiscal;
      s_.totalled = false;
      // due() returns this sum while the document is open, so commands 72 and 34 serve it as they
      // do a receipt.
      s_.nf_due = 0;
      s_.paid = 0;
      s_.last_receipt = 0;
      ++s_.coo;
      ++s_.gnf;
      line("NAO FISCAL COO " + std::to_string(s_.coo));
      changed = printed = true;
      return true;
    case 78: {
      if (s_.doc != Doc::kNonFiscal || s_.totalled) return refuse(a), true;
      const int index = static_cast<int>(num(p, 0, 2));
      if (index < 1 || index > 30) return bad_parameter(a), true;
      const uint64_t v = num(p, 2, 14);
      s_.nf_due += v;
      s_.nf_totals[static_cast<std::size_t>(index - 1)] += v;
      line("REGISTRO " + field(p, 0, 2) + " " + p.substr(2));
      changed = printed = true;
      return true;
    }
    case 79:
      if (s_.doc != Doc::kNonFiscal || s_.totalled) return refuse(a), true;
      // Ends the entries and lets command 72 take payments.
      s_.totalled = true;
      line("TOTAL R$ " + money(static_cast<int64_t>(s_.nf_due)));
      changed = printed = true;
      return true;
    case 81:
      if (s_.doc != Doc::kNonFiscal) return refuse(a), true;
      line("NAO FISCAL CANCELADO");
      ++s_.cancelled_nf;
      s_.doc = Doc::kNone;
      cut();
      changed = printed = true;
      return true;
    case 25: {
      if (s_.doc != Doc::kNone) return refuse(a), true;
      if (opens()) return true;
      // "SU" and "SA" have their own totals; any other code has to be an index from 1 to 30.
      const std::string code = field(p, 0, 2);
      const uint64_t v = num(p, 2, 14);
      if (code == "SU") {
        s_.supply += v;
      } else if (code == "SA") {
        s_.withdrawal += v;
      } else {
        const int index = static_cast<int>(num(p, 0, 2));
        if (index < 1 || index > 30) return bad_parameter(a), true;
        s_.nf_totals[static_cast<std::size_t>(index - 1)] += v;
      }
      // Opened only after the code was accepted, so a refused one does not start a day.
      open_day();
      const std::string form = trim(field(p, 16, 16));
      for (std::size_t i = 0; i < s_.forms.size(); ++i) {
        // Both names are compared without padding. A withdrawal adds nothing to the payment form.
        if (trim(s_.forms[i]) == form && code != "SA") s_.form_totals[i] += v;
      }
      ++s_.coo;
      ++s_.gnf;
      s_.last_receipt = 0;
      line("NAO FISCAL " + code + " " + field(p, 2, 14) + " " + form);
      cut();
      changed = printed = true;
      return true;
    }
    case 66: {
      // The form takes 16 characters, the amount 14 and the receipt's COO 6, which makes 36.
      if (s_.doc != Doc::kNone || p.size() < 36) return refuse(a), true;
      if (opens()) return true;
      const std::string form = trim(p.substr(0, 16));
      const uint64_t amount = num(p, 16, 14);
      const int coo = static_cast<int>(num(p, 30, 6));
      for (auto& x : s_.payments) {
        // Form, amount and COO all have to match, and a payment serves once: two equal payments on
        // a receipt allow two vouchers, a third is refused.
        if (!x.linked && x.coo == coo && x.form == form && x.amount == amount) {
          x.linked = true;
          s_.doc = Doc::kLinked;
          ++s_.coo;
          ++s_.cdc;
          s_.last_receipt = 0;
          line("COMPROVANTE VINCULADO COO " + std::to_string(coo) + " " + form + " " +
               p.substr(16, 14));
          changed = printed = true;
          return true;
        }
      }
      return refuse(a), true;
    }
    case 67:
      if (s_.doc != Doc::kLinked) return refuse(a), true;
      print_text(p);
      // print_text has already set printed.
      changed = true;
      return true;
    case 20:
      if (s_.doc != Doc::kNone && s_.doc != Doc::kReport) return refuse(a), true;
      // The first text opens the report and numbers it; the next ones, or those after command 83,
      // only add to it.
      if (s_.doc == Doc::kNone) {
        if (opens()) return true;
        open_day();
        ++s_.coo;
        ++s_.grg;
        s_.last_receipt = 0;
        line("RELATORIO GERENCIAL");
      }
      s_.doc = Doc::kReport;
      print_text(p);
      changed = true;
      return true;
    case 83:
      if (old || s_.doc != Doc::kNone) return refuse(a), true;
      if (opens()) return true;
      open_day();
      ++s_.coo;
      ++s_.grg;
      s_.last_receipt = 0;
      s_.doc = Doc::kReport;
      line("RELATORIO GERENCIAL " + p);
      changed = printed = true;
      return true;
    case 21:
      if (s_.doc != Doc::kLinked && s_.doc != Doc::kReport) return refuse(a), true;
      // The last text may have left a line unfinished.
      if (!line_.empty()) line(line_), line_.clear();
      line("FIM RELATORIO");
      s_.doc = Doc::kNone;
      cut();
      changed = printed = true;
      return true;
    case 91:
    case 92:
      if (old || s_.doc != Doc::kNone) return refuse(a), true;
      ++s_.coo;
      ++s_.gnf;
      line(command == 91 ? "SEGUNDA VIA" : "REIMPRESSAO");
      cut();
      changed = printed = true;
      return true;
    case 30:
      // Three bytes hold six digits: COO 1234 is sent as 00 12 34.
      a.data = bcd(static_cast<uint64_t>(s_.coo), 3);
      return true;
    case 71: {
      // A new form of 16 characters; a full table is refused.
      if (p.size() < 16 || s_.forms.size() >= (old ? 50u : 20u)) {
        refuse(a);
        a.data.assign(2, '\0');  // a refusal still sends its zero data first
        return true;
      }
      // Kept with its padding; the code that compares or prints payments trims it.
      s_.forms.push_back(p.substr(0, 16));
      s_.form_totals.push_back(0);
      // Answers the new form's number, the one command 72 expects: after the four built-in forms
      // the first new one gives 00 05.
      a.data = bcd(s_.forms.size(), 2);
      changed = true;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vorn::sim::bematech
