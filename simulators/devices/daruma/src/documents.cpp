// The fiscal receipt as the simulated printer keeps it. Register 056 is its
// document digit ('0' none, '1' a receipt taking items, '2' a receipt in
// payment), 057 the receipt's stage ('1' items, '2' totalled or part paid,
// '3' paid), 058 the last item, 026 the COO of the current or last
// document. A test that writes 056 moves the printer to that state.
#include <cstdio>

#include "documents.hpp"
#include "tables.hpp"
#include "vorn/plat/boundary.hpp"

namespace vorn::sim::daruma {

namespace {

// Applies document commands to the printer's registers, the receipt's running figures and the
// paper roll, and gives back an answer code. take() picks a handler by sub-command and passes it
// the state digit that command needs. Each handler checks that digit in register 056, then its
// fields, and changes something only when no check has failed, so a refused command leaves no
// trace. A receipt runs open, items, optional subtotal, payments, close, while reports and
// vouchers use state digits of their own. state_text() and restore_line() write and read the same
// key=value lines to carry this across runs.
constexpr char kFF = static_cast<char>(0xFF);

// A field of digits only, as a number; false for anything else.
bool digits(const std::string& s, std::size_t at, std::size_t n, int64_t& out) {
  // A zero length is refused, so an empty field does not pass as a number.
  if (at + n > s.size() || n == 0) return false;
  const std::string f = s.substr(at, n);
  // Tested before the conversion, so a sign or a blank in the field is refused too.
  if (f.find_first_not_of("0123456789") != std::string::npos) return false;
  return plat::parse_i64(f.c_str(), 0, INT64_MAX, &out);
}

// The sign is written apart from the digits because -5 / 100 is 0 and would lose it: -5 cents
// gives "-0,05", and 123456 gives "1234,56".
std::string money(int64_t cents) {
  char t[40];
  const int64_t a = cents < 0 ? -cents : cents;
  std::snprintf(t, sizeof t, "%s%lld,%02lld", cents < 0 ? "-" : "", static_cast<long long>(a / 100),
                static_cast<long long>(a % 100));
  return t;
}

// Quantities are in thousandths and not negative: 1500 gives "1,500".
std::string quantity(int64_t thousandths) {
  char t[40];
  std::snprintf(t, sizeof t, "%lld,%03lld", static_cast<long long>(thousandths / 1000),
                static_cast<long long>(thousandths % 1000));
  return t;
}

// Only blanks are cut, at both ends; a field of blanks becomes empty, which callers take as not
// given.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

// Padded with zeros because register 026 is read back as exactly six digits and the payment keys
// are compared by position.
std::string six(int n) {
  char t[16];
  std::snprintf(t, sizeof t, "%06d", n);
  return t;
}

std::string three_digits(int n) {
  char t[16];
  std::snprintf(t, sizeof t, "%03d", n);
  return t;
}

// A missing or empty register counts as '0', so a printer with no registers set starts with no
// document open.
char digit_of(const std::map<int, std::string>& regs, int number) {
  const auto it = regs.find(number);
  return it == regs.end() || it->second.empty() ? '0' : it->second[0];
}

// Record `index` (from 0) of a register table, empty when it has none.
std::string record(const std::map<int, std::string>& regs, int number, int index, int width) {
  const auto it = regs.find(number);
  const std::size_t at = static_cast<std::size_t>(index) * static_cast<std::size_t>(width);
  if (it == regs.end() || it->second.size() < at + static_cast<std::size_t>(width)) return {};
  return it->second.substr(at, static_cast<std::size_t>(width));
}

}  // namespace

// Gives an empty optional for a frame that is not a document command, which is different from 0
// (taken) and from a refusal code.
std::optional<int> Documents::take(const Frame& f, std::map<int, std::string>& regs) {
  if (f.header == kFs && f.code == 'N' && f.sub == 202) {
    // The paper cut: "1" on the models that take it, or nothing.
    if (!f.args.empty() && f.args != "1") return refusal_code(Refusal::kField);
    // The cut does not look at register 056, so it is taken in any document state and changes
    // none.
    roll_.push_back("[corte]");
    return 0;
  }
  if (f.header != kFs || f.code != 'F') return std::nullopt;
  switch (f.sub) {
    case 200:
      return open(f.args, regs);
    case 201:
    case 207:
      return item(f, regs);
    case 202:
      return item_adjust(f.args, regs);
    case 203:
    case 221:
      // Pairs like this one are the same action before and after the first payment: the first
      // number needs state '1', the second state '2'.
      return cancel_item(f.args, regs, f.sub == 203 ? '1' : '2');
    case 206:
    case 223:
      return subtotal(f.args, regs, f.sub == 206 ? '1' : '2');
    case 209:
    case 225:
      return payment(f.args, regs, f.sub == 209 ? '1' : '2');
    case 210:
      return close(f.args, regs);
    case 211:
      return cancel_receipt(regs);
    case 230:
      return open_report(f.args, regs);
    case 231:
    case 213:
      // Report text (231) needs state '4' and voucher text (213) state '3'; the line format is the
      // same for both.
      return print_lines(f.args, regs, f.sub == 231 ? '4' : '3');
    case 232:
      return close_report(regs);
    case 219:
    case 220:
    case 227:
    case 236:
      return non_fiscal(f, regs);
    case 212:
    case 214:
    case 216:
    case 217:
      return linked(f, regs);
    case 226:
    case 229:
      // The non-fiscal receipt closed (it keeps no figures here).
      if (digit_of(regs, 56) != '1' && digit_of(regs, 56) != '2')
        return refusal_code(Refusal::kState);
      // Only the registers go back to idle; the figures of the last fiscal receipt are left as
      // they were.
      roll_.push_back("FIM COMPROVANTE NAO FISCAL");
      regs[56] = "0";
      regs[57] = "0";
      return 0;
    default:
      return std::nullopt;
  }
}

int Documents::open(const std::string& args, std::map<int, std::string>& regs) {
  if (digit_of(regs, 56) != '0') return refusal_code(Refusal::kState);
  // Three fields, each ended by 0xFF: at most 20, 30 and 75 characters.
  std::vector<std::string> fields;
  // Each pass searches from just after the previous 0xFF. An empty field is its 0xFF alone, so
  // three 0xFF bytes open a receipt with no customer.
  std::size_t at = 0;
  const std::size_t widths[3] = {20, 30, 75};
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = args.find(kFF, at);
    if (end == std::string::npos || end - at > widths[i]) return refusal_code(Refusal::kField);
    fields.push_back(args.substr(at, end - at));
    at = end + 1;
  }
  // Anything after the third 0xFF refuses the whole command.
  if (at != args.size()) return refusal_code(Refusal::kField);
  int64_t last = 0;
  const auto coo_it = regs.find(26);
  if (coo_it == regs.end() || !digits(coo_it->second, 0, 6, last)) last = 0;
  // Replacing the whole view also clears `closed`, so once a new receipt opens the one before it
  // can no longer be cancelled.
  view_ = ReceiptView{};
  view_.open = true;
  view_.coo = static_cast<int>((last + 1) % 1000000);
  // The count wraps past zero: after 999999 the sum modulo 1000000 is 0, and the receipt gets
  // 000001.
  if (view_.coo == 0) view_.coo = 1;
  // Item n is found at index n - 1, so this must be emptied with the view. The payments are kept,
  // as a voucher may name an earlier receipt.
  item_totals_.clear();
  regs[26] = six(view_.coo);
  regs[56] = "1";
  regs[57] = "1";
  regs[58] = "000";
  roll_.push_back("COO:" + six(view_.coo) + " CUPOM FISCAL");
  static const char* const names[3] = {"CPF/CNPJ: ", "NOME: ", "ENDERECO: "};
  for (int i = 0; i < 3; ++i)
    if (!trimmed(fields[static_cast<std::size_t>(i)]).empty())
      roll_.push_back(names[i] + trimmed(fields[static_cast<std::size_t>(i)]));
  return 0;
}

int Documents::item(const Frame& f, std::map<int, std::string>& regs) {
  // Register 057 above '1' means a subtotal was taken, after which no more items are accepted
  // though 056 still reads '1'.
  if (digit_of(regs, 56) != '1' || digit_of(regs, 57) > '1') return refusal_code(Refusal::kState);
  const std::string& a = f.args;
  // tax 2, quantity 7, price 8, '1', discount 11, lines 2, code 14, unit 3,
  // the multiplication letter on 207, the description, 0xFF.
  const std::size_t fixed = f.sub == 207 ? 49 : 48;
  int64_t tax = 0, qty = 0, price = 0, discount = 0, lines = 0, code = 0;
  // The size is tested first, which makes the fixed positions below valid. The smallest frame is
  // the fixed part plus 0xFF, with an empty description.
  if (a.size() < fixed + 1 || a.back() != kFF || !digits(a, 0, 2, tax) || !digits(a, 2, 7, qty) ||
      !digits(a, 9, 8, price) || a[17] != '1' || !digits(a, 18, 11, discount) ||
      !digits(a, 29, 2, lines) || !digits(a, 31, 14, code))
    return refusal_code(Refusal::kField);
  if (f.sub == 207 && a[48] != 'A' && a[48] != 'T') return refusal_code(Refusal::kField);
  const std::string rate = record(regs, 125, static_cast<int>(tax) - 1, 5);
  // Rates are five characters each, so tax 03 reads characters 10 to 14 of register 125. A missing
  // record, or one that begins with 0xFF, is not programmed.
  if (tax < 1 || tax > 16 || rate.empty() || rate[0] == kFF)
    return refusal_code(Refusal::kNotProgrammed);
  if (qty == 0 || price == 0) return refusal_code(Refusal::kValue);
  // Quantity in thousandths times the price in cents, the fraction of a
  // cent truncated.
  const int64_t gross = qty * price / 1000;
  // A discount equal to the gross is allowed and leaves the item at 0. For 1,500 units at 3,33 the
  // gross is 1500 * 333 / 1000 = 499 cents, so 499 passes and 500 does not.
  if (discount > gross) return refusal_code(Refusal::kValue);
  // Item numbers are three digits wide, in register 058 and in the commands that name an item.
  if (view_.items >= 999) return refusal_code(Refusal::kState);
  const std::string description = trimmed(a.substr(fixed, a.size() - 1 - fixed));
  const std::string unit = trimmed(a.substr(45, 3));
  // The net value is stored per item and added to the total, so a later adjustment or cancellation
  // can take back exactly what the item contributes.
  item_totals_.push_back(gross - discount);
  ++view_.items;
  view_.total += gross - discount;
  regs[57] = "1";
  regs[58] = three_digits(view_.items);
  roll_.push_back(three_digits(view_.items) + " " + trimmed(a.substr(31, 14)) + " " + description);
  char line[160];
  std::snprintf(line, sizeof line, "    %s %s X %s T%02d %s", quantity(qty).c_str(), unit.c_str(),
                money(price).c_str(), static_cast<int>(tax), money(gross).c_str());
  roll_.push_back(line);
  if (discount) roll_.push_back("    DESCONTO " + money(-discount));
  (void)lines;
  (void)code;
  return 0;
}

int Documents::item_adjust(const std::string& a, std::map<int, std::string>& regs) {
  if (digit_of(regs, 56) != '1' || digit_of(regs, 57) > '1') return refusal_code(Refusal::kState);
  int64_t n = 0, value = 0;
  if (a.size() != 15 || !digits(a, 0, 3, n) || (a[3] != '1' && a[3] != '3') ||
      !digits(a, 4, 11, value))
    return refusal_code(Refusal::kField);
  if (value == 0) return refusal_code(Refusal::kValue);
  if (!known(n)) {
    // With no receipt open here, as when a test wrote 056 directly, an item that is not known is
    // accepted without effect.
    if (view_.open) return refusal_code(Refusal::kItem);
    return 0;
  }
  int64_t& t = item_totals_[static_cast<std::size_t>(n - 1)];
  if (value == 0 || (a[3] == '1' && value > t)) return refusal_code(Refusal::kValue);
  // The same signed amount goes to the item and to the total, which keeps them in step. '1' is a
  // discount and may reach the item's value but not pass it; '3' is an increase.
  const int64_t delta = a[3] == '1' ? -value : value;
  t += delta;
  view_.total += delta;
  roll_.push_back("    " + std::string(a[3] == '1' ? "DESCONTO" : "ACRESCIMO") + " ITEM " +
                  three_digits(static_cast<int>(n)) + " " + money(delta));
  (void)regs;
  return 0;
}

int Documents::cancel_item(const std::string& a, std::map<int, std::string>& regs, char state) {
  // Only 056 is checked, not 057, so an item can still be cancelled after the subtotal.
  if (digit_of(regs, 56) != state) return refusal_code(Refusal::kState);
  int64_t n = 0;
  if (a.size() != 3 || !digits(a, 0, 3, n)) return refusal_code(Refusal::kField);
  if (!known(n)) {
    if (view_.open) return refusal_code(Refusal::kItem);
    return 0;
  }
  int64_t& t = item_totals_[static_cast<std::size_t>(n - 1)];
  // What is left of the item after its adjustments is taken off, not its first price: an item of
  // 500 cents with a discount of 50 takes off 450.
  view_.total -= t;
  roll_.push_back("CANCELADO ITEM " + three_digits(static_cast<int>(n)) + " " + money(-t));
  // Marks the item as cancelled. No live item holds -1, since discounts stop at zero. The entry
  // stays in place so that the numbers of later items do not shift.
  t = -1;
  ++view_.cancelled;
  return 0;
}

int Documents::subtotal(const std::string& a, std::map<int, std::string>& regs, char state) {
  if (digit_of(regs, 56) != state) return refusal_code(Refusal::kState);
  int64_t kind = 0, value = 0;
  if (a.size() != 13 || !digits(a, 0, 1, kind) || kind > 3 || !digits(a, 1, 12, value))
    return refusal_code(Refusal::kField);
  // Kinds 0 and 2 are percentages with two decimals, 1 and 3 amounts.
  int64_t amount = kind == 0 || kind == 2 ? view_.total * value / 10000 : value;
  if ((kind == 0 || kind == 2) && value > 10000) return refusal_code(Refusal::kValue);
  if (kind <= 1) amount = -amount;
  // A discount may bring an open receipt's total to zero but not below it.
  if (view_.open && view_.total + amount < 0) return refusal_code(Refusal::kValue);
  roll_.push_back("SUBTOTAL " + money(view_.total));
  if (amount)
    roll_.push_back(std::string(amount < 0 ? "DESCONTO" : "ACRESCIMO") + " " + money(amount));
  // Only the total changes, not the items, so from here on it can differ from the sum of the item
  // values. A 10,00% discount on 1999 cents is 1999 * 1000 / 10000 = 199, leaving 1800.
  view_.total += amount;
  // Ends the item stage. Once payments have begun, 057 is left to payment().
  if (state == '1') regs[57] = "2";
  return 0;
}

int Documents::payment(const std::string& a, std::map<int, std::string>& regs, char state) {
  if (digit_of(regs, 56) != state) return refusal_code(Refusal::kState);
  int64_t form = 0, value = 0;
  if (a.size() < 15 || a.back() != kFF || !digits(a, 0, 2, form) || !digits(a, 2, 12, value))
    return refusal_code(Refusal::kField);
  const std::string name = record(regs, 126, static_cast<int>(form) - 1, 15);
  if (form < 1 || form > 20 || (!name.empty() && name[0] == kFF))
    return refusal_code(Refusal::kNotProgrammed);
  if (value == 0) return refusal_code(Refusal::kValue);
  // A receipt already covered takes no more payments. The test for a positive total lets a zero
  // receipt take one, as its paid 0 already equals its total 0.
  if (view_.open && view_.paid >= view_.total && view_.total > 0)
    return refusal_code(Refusal::kState);
  view_.paid += value;
  ++view_.payments;
  // Form, COO and value joined as 20 characters, in the form linked() searches for; the flag tells
  // whether a voucher has used the payment.
  payments_.push_back({a.substr(0, 2) + six(view_.coo) + a.substr(2, 12), false});
  // From now on only the second command of each pair (221, 223, 225) is accepted, and items are
  // refused.
  regs[56] = "2";
  regs[57] = view_.paid >= view_.total ? "3" : "2";
  const std::string shown = trimmed(name);
  // A form with no name in register 126 is still accepted and printed by its number, as "FORMA
  // 05"; only a record that begins with 0xFF is refused.
  char head[16];
  std::snprintf(head, sizeof head, "FORMA %02d", static_cast<int>(form));
  roll_.push_back((shown.empty() ? std::string(head) : shown) + " " + money(value));
  const std::string texts = trimmed(a.substr(14, a.size() - 15));
  if (!texts.empty()) roll_.push_back("    " + texts);
  // Comes after the payment is registered, so a forced code changes the answer alone and the money
  // still counts.
  if (payment_codes_ > 0) {
    --payment_codes_;
    return payment_code_;
  }
  return 0;
}

int Documents::close(const std::string& a, std::map<int, std::string>& regs) {
  const char state = digit_of(regs, 56);
  // Closing straight from the item state works when nothing is owed, for example after each item
  // was cancelled. Without an open receipt here the amounts are not compared.
  if ((state != '1' && state != '2') || (view_.open && view_.paid < view_.total))
    return refusal_code(Refusal::kState);
  if (a.empty() || a[0] != '0' || a.back() != kFF) return refusal_code(Refusal::kField);
  // Cannot be negative for an open receipt, as the check above needs paid >= total: 2000 paid on
  // 1750 gives 250.
  view_.change = view_.paid - view_.total;
  roll_.push_back("TOTAL R$ " + money(view_.total));
  roll_.push_back("TROCO " + money(view_.change));
  // The message lines: LF ends a line, SO doubles the width.
  std::string line;
  // Runs from after the leading '0' to before the closing 0xFF.
  for (std::size_t i = 1; i + 1 < a.size(); ++i) {
    const char c = a[i];
    if (c == '\n') {
      roll_.push_back(line);
      line.clear();
    } else if (c == 0x0E) {
      line += "[EXP]";
    } else {
      line.push_back(c);
    }
  }
  // Text after the last LF is printed as a line too.
  if (!line.empty()) roll_.push_back(line);
  roll_.push_back("FIM COO:" + six(view_.coo));
  view_.open = false;
  // Together with the COO left in the view, this lets cancel_receipt() cancel the receipt after it
  // has closed.
  view_.closed = true;
  regs[56] = "0";
  regs[57] = "0";
  return 0;
}

int Documents::cancel_receipt(std::map<int, std::string>& regs) {
  const char state = digit_of(regs, 56);
  if (state == '1' || state == '2') {
    roll_.push_back("CUPOM CANCELADO COO:" + six(view_.coo));
  } else if (state == '0' && view_.closed) {
    // The last receipt, cancelled by a document of its own.
    int64_t last = 0;
    if (!digits(regs[26], 0, 6, last)) last = 0;
    const int coo = static_cast<int>((last + 1) % 1000000);
    // The cancelling document takes the next COO while the view keeps the receipt's own:
    // cancelling 000010 can print as 000011 and name 000010.
    regs[26] = six(coo == 0 ? 1 : coo);
    roll_.push_back("COO:" + regs[26] + " CANCELAMENTO DO CUPOM COO:" + six(view_.coo));
  } else {
    return refusal_code(Refusal::kState);
  }
  view_.open = false;
  // Clearing this refuses a second cancellation of the same receipt.
  view_.closed = false;
  regs[56] = "0";
  regs[57] = "0";
  return 0;
}

// Uses up a number at once by writing 026, so callers do it after their last refusal. A missing or
// malformed register starts the count at 1.
int Documents::take_coo(std::map<int, std::string>& regs) {
  int64_t last = 0;
  const auto it = regs.find(26);
  if (it == regs.end() || !digits(it->second, 0, 6, last)) last = 0;
  const int coo = static_cast<int>((last + 1) % 1000000);
  regs[26] = six(coo == 0 ? 1 : coo);
  return coo == 0 ? 1 : coo;
}

int Documents::open_report(const std::string& a, std::map<int, std::string>& regs) {
  if (digit_of(regs, 56) != '0') return refusal_code(Refusal::kState);
  int64_t index = 0;
  if (a.size() != 2 || !digits(a, 0, 2, index)) return refusal_code(Refusal::kField);
  // Kept so that the closing line names the same document as the opening one.
  report_coo_ = take_coo(regs);
  regs[56] = "4";
  regs[57] = "0";
  roll_.push_back("COO:" + six(report_coo_) + " RELATORIO GERENCIAL " + a);
  return 0;
}

int Documents::print_lines(const std::string& a, std::map<int, std::string>& regs, char state) {
  if (digit_of(regs, 56) != state) return refusal_code(Refusal::kState);
  if (a.empty() || a.back() != kFF) return refusal_code(Refusal::kField);
  // Each line: DC4 (normal) or SO (expanded), its text, LF.
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Stops at the closing 0xFF. DC4, "AB", LF, 0xFF is five bytes: LF is at 3, the line is "AB",
  // and `at` becomes 4, which ends the loop. A lone 0xFF prints nothing and is accepted.
  while (at + 1 < a.size()) {
    const char mode = a[at];
    const std::size_t lf = a.find('\n', at);
    if ((mode != 0x14 && mode != 0x0E) || lf == std::string::npos || lf >= a.size() - 1)
      return refusal_code(Refusal::kField);
    lines.push_back((mode == 0x0E ? "[EXP]" : "") + a.substr(at + 1, lf - at - 1));
    at = lf + 1;
  }
  // Printed only after the whole frame has parsed, so a bad third line does not leave the first
  // two on the paper.
  for (std::string& line : lines) roll_.push_back(std::move(line));
  return 0;
}

int Documents::close_report(std::map<int, std::string>& regs) {
  if (digit_of(regs, 56) != '4') return refusal_code(Refusal::kState);
  roll_.push_back("FIM RELATORIO COO:" + six(report_coo_));
  regs[56] = "0";
  regs[57] = "0";
  return 0;
}

int Documents::non_fiscal(const Frame& f, std::map<int, std::string>& regs) {
  const std::string& a = f.args;
  if (f.sub == 219) {
    if (digit_of(regs, 56) != '0') return refusal_code(Refusal::kState);
    if (a.size() < 3 || a.back() != kFF) return refusal_code(Refusal::kField);
    const int coo = take_coo(regs);
    // Starts directly in state '2', with its own stage '5' in 057. That keeps fiscal items out,
    // since item() needs state '1'.
    regs[56] = "2";
    regs[57] = "5";
    roll_.push_back("COO:" + six(coo) + " COMPROVANTE NAO FISCAL");
    return 0;
  }
  if (digit_of(regs, 56) != '2') return refusal_code(Refusal::kState);
  int64_t totalizer = 0, value = 0;
  if (f.sub == 220) {
    // The order matters: the value field proves there are 13 characters, so a[13] is at worst the
    // string's ending null, and finding '1' there proves that substr(14) is within range.
    if (!digits(a, 0, 2, totalizer) || !digits(a, 2, 11, value) || a[13] != '1' ||
        a.substr(14) != std::string(11, '0') || totalizer < 3 || totalizer > 20)
      return refusal_code(Refusal::kField);
  } else {
    if (a.size() != 12 || !digits(a, 0, 11, value)) return refusal_code(Refusal::kField);
    // These two commands carry no totalizer number: 227 means 01 and 236 means 02, while 220 names
    // one from 03 to 20.
    totalizer = f.sub == 227 ? 1 : 2;
  }
  if (value == 0) return refusal_code(Refusal::kValue);
  char line[48];
  std::snprintf(line, sizeof line, "TOTALIZADOR %02d %s", static_cast<int>(totalizer),
                money(value).c_str());
  roll_.push_back(line);
  return 0;
}

int Documents::linked(const Frame& f, std::map<int, std::string>& regs) {
  const std::string& a = f.args;
  const char state = digit_of(regs, 56);
  if (f.sub == 214) {
    if (state != '3') return refusal_code(Refusal::kState);
    roll_.push_back("FIM CCD");
    regs[56] = "0";
    regs[57] = "0";
    // A second copy or a reprint is refused until a voucher has been closed.
    linked_printed_ = true;
    return 0;
  }
  if (f.sub == 216 || f.sub == 217) {
    if (state != '0' || !linked_printed_) return refusal_code(Refusal::kState);
    roll_.push_back(f.sub == 216 ? "SEGUNDA VIA CCD" : "REIMPRESSAO CCD");
    return 0;
  }
  if (state != '0') return refusal_code(Refusal::kState);
  int64_t form = 0, count = 0, coo = 0, value = 0;
  if (a.size() < 23 || !digits(a, 0, 2, form) || !digits(a, 2, 2, count) || !digits(a, 4, 6, coo) ||
      !digits(a, 10, 12, value) || a.back() != kFF)
    return refusal_code(Refusal::kField);
  // Against its own record of the payments it took.
  const std::string key = a.substr(0, 2) + a.substr(4, 18);
  auto it = payments_.begin();
  while (it != payments_.end() && (it->second || it->first != key)) ++it;
  // Used payments are passed over in the search, so two equal payments on one receipt allow two
  // vouchers and a third is refused.
  if (it == payments_.end()) return refusal_code(Refusal::kNotLinkable);
  it->second = true;
  const int own = take_coo(regs);
  regs[56] = "3";
  regs[57] = "0";
  roll_.push_back("COO:" + six(own) + " COMPROVANTE DE CREDITO OU DEBITO");
  char line[64];
  std::snprintf(line, sizeof line, "COO %06d FORMA %02d %s", static_cast<int>(coo),
                static_cast<int>(form), money(value).c_str());
  roll_.push_back(line);
  return 0;
}

std::string Documents::state_text() const {
  std::string t = "receipt=" + std::to_string(view_.open) + "," + std::to_string(view_.coo) + "," +
                  std::to_string(view_.items) + "," + std::to_string(view_.cancelled) + "," +
                  std::to_string(view_.total) + "," + std::to_string(view_.paid) + "," +
                  std::to_string(view_.change) + "," + std::to_string(view_.payments) + "," +
                  std::to_string(view_.closed) + "\nreport=" + std::to_string(report_coo_) +
                  "\nitems=";
  for (std::size_t i = 0; i < item_totals_.size(); ++i)
    t += (i ? "," : "") + std::to_string(item_totals_[i]);
  t += "\n";
  // One line per payment, in the order taken: its 20-character key, then the used flag, 21
  // characters in all.
  for (const auto& [key, used] : payments_) t += "payment=" + key + (used ? "1" : "0") + "\n";
  // Written in hexadecimal because a roll line can hold bytes from the frame that would upset a
  // format made of text lines.
  for (const std::string& line : roll_) t += "paper=" + hex_of(line) + "\n";
  return t;
}

// Takes one line of state_text(), split at its '='. "payment" and "paper" add to what is there
// while the other keys replace it, so a restore should start from an empty object. False means an
// unknown key or a malformed value.
bool Documents::restore_line(const std::string& key, const std::string& value) {
  auto numbers = [](const std::string& v, std::vector<int64_t>& out) {
    std::size_t at = 0;
    // An empty text gives an empty list and succeeds, which is what "items=" holds when there are
    // no items.
    while (at < v.size()) {
      std::size_t end = v.find(',', at);
      if (end == std::string::npos) end = v.size();
      int64_t n = 0;
      // The lower limit is -1 because that is the stored mark of a cancelled item.
      if (!plat::parse_i64(v.substr(at, end - at).c_str(), -1, INT64_MAX / 4, &n)) return false;
      out.push_back(n);
      at = end + 1;
    }
    return true;
  };
  if (key == "receipt") {
    std::vector<int64_t> n;
    // The nine numbers are in the order state_text() writes them; a change to one needs the same
    // change in the other.
    if (!numbers(value, n) || n.size() != 9) return false;
    view_.open = n[0] != 0;
    view_.coo = static_cast<int>(n[1] % 1000000);
    view_.items = static_cast<int>(n[2] % 1000);
    view_.cancelled = static_cast<int>(n[3] % 1000);
    view_.total = n[4];
    view_.paid = n[5];
    view_.change = n[6];
    view_.payments = static_cast<int>(n[7] % 1000);
    view_.closed = n[8] != 0;
    return true;
  }
  if (key == "report") {
    int32_t coo = 0;
    if (!plat::parse_i32(value.c_str(), 0, 999999, &coo)) return false;
    report_coo_ = coo;
    return true;
  }
  if (key == "payment") {
    if (value.size() != 21) return false;
    payments_.push_back({value.substr(0, 20), value[20] == '1'});
    return true;
  }
  if (key == "items") {
    std::vector<int64_t> n;
    // The same limit of 999 items that item() keeps.
    if (!numbers(value, n) || n.size() > 999) return false;
    item_totals_ = std::move(n);
    return true;
  }
  if (key == "paper") {
    std::string line;
    if (!bytes_of_hex(value, line)) return false;
    roll_.push_back(std::move(line));
    return true;
  }
  return false;
}

}  // namespace vorn::sim::daruma
