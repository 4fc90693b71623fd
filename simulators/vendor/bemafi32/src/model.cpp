// The printer's receipt model (device.cfg model_mode=1): the fiscal state in
// state.cfg and one line per printed element in paper.txt. Unscripted
// document calls check their texts as the printer would and change the
// state; a refused call answers -2 with the refusal status of NOTES.md.
#include "model.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/sim/bemafi32_table.hpp"
#include "vorn/sim/satsim_state.hpp"

namespace bemafi32 {
namespace {
namespace vk = vorn::sim::vendorkit;
namespace st = vorn::sim::satsim;

using Settings = std::map<std::string, std::string>;

// Resolves state.cfg, status.cfg and paper.txt in the folder of the loaded table, so the model's
// state does not depend on the process's working directory. The serial reading's Retorno.txt does
// not pass through here.
std::string path(const char* name) { return vk::folder(table().folder) + "/" + name; }

// A key that is missing or does not parse reads as 0, so a new or empty state file needs no
// set-up: counters start at zero and flags start clear.
int64_t number(const Settings& s, const std::string& key) {
  const auto it = s.find(key);
  int64_t v = 0;
  // Signed: the subtotal adjustment of a discount is negative.
  if (it == s.end() || !vorn::plat::parse_i64(it->second.c_str(), INT64_MIN, INT64_MAX, &v))
    return 0;
  return v;
}
// Values are held as decimal text, the form number() parses back, so a read after a put in the
// same call sees the new value even before the map is saved.
void put(Settings& s, const std::string& key, int64_t v) { s[key] = std::to_string(v); }

// A null pointer becomes an empty text, so the checks further on need no null test of their own.
std::string text(const vorn::sim::Arg& a) {
  const char* p = static_cast<const char*>(a.pointer());
  return p ? std::string(p) : std::string();
}

// An empty text is not a number here. Callers that accept an empty field have to test for it
// first, as comma_value does for the whole part and reduction does for its date and time.
bool all_digits(const std::string& t) {
  if (t.empty()) return false;
  for (const char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}
// Plain ASCII ranges rather than isalpha, so the answer does not change with the locale and a byte
// above 0x7F is not a letter.
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A comma field: digits, a comma, exactly `decimals` digits, at most
// `digits` digits in all. Its value in thousandths.
bool comma_value(const std::string& t, int decimals, int digits, int64_t* milli) {
  // Only the first comma is looked for; a second one lands in the fraction and fails the digit
  // test there. With decimals 2, "12,50" splits into "12" and "50".
  const std::size_t at = t.find(',');
  if (at == std::string::npos || t.size() - at - 1 != static_cast<std::size_t>(decimals))
    return false;
  const std::string whole = t.substr(0, at), frac = t.substr(at + 1);
  // The whole part may be missing, so ",50" is accepted as 0,50, but the fraction must be there.
  if ((!whole.empty() && !all_digits(whole)) || !all_digits(frac)) return false;
  // The limit counts both sides of the comma: 13 digits with two decimals leave at most 11 before
  // it. This also keeps the multiplication by 1000 below well inside 64 bits.
  if (static_cast<int>(whole.size() + frac.size()) > digits) return false;
  int64_t w = 0, f = 0;
  if (!whole.empty()) vorn::plat::parse_i64(whole.c_str(), 0, INT64_MAX, &w);
  vorn::plat::parse_i64(frac.c_str(), 0, INT64_MAX, &f);
  // Scales the fraction to three places whatever the field's own precision: "12,50" gives f = 50,
  // one step makes it 500, and the result is 12500. The output is written only on success.
  for (int k = decimals; k < 3; ++k) f *= 10;
  *milli = w * 1000 + f;
  return true;
}

// Cents to text with two digits after the comma: 1205 gives "12,05".
std::string money(int64_t cents) {
  char out[40];
  std::snprintf(out, sizeof out, "%lld,%02lld", static_cast<long long>(cents / 100),
                static_cast<long long>(cents % 100 < 0 ? -(cents % 100) : cents % 100));
  return out;
}
// Thousandths to text, 1500 giving "1,500". The sale line uses it for unit prices as well, because
// they are kept in thousandths too.
std::string quantity(int64_t milli) {
  char out[40];
  std::snprintf(out, sizeof out, "%lld,%03lld", static_cast<long long>(milli / 1000),
                static_cast<long long>(milli % 1000));
  return out;
}
// The width is a minimum: 42 at width 6 gives "000042", while a longer number keeps its digits and
// is not cut.
std::string padded(int64_t v, int width) {
  char out[40];
  std::snprintf(out, sizeof out, "%0*lld", width, static_cast<long long>(v));
  return out;
}
// Strips spaces only, at both ends; tabs and other blanks stay. A text of nothing but spaces comes
// back empty, which callers use to leave out a blank field.
std::string trimmed(std::string t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
  std::size_t k = 0;
  while (k < t.size() && t[k] == ' ') ++k;
  return t.substr(k);
}

// Appends straight to the file and not through the Model, so a printed line cannot be taken back
// by skipping save(). Checks that may refuse a call therefore have to run before the first paper()
// of that call.
void paper(const std::string& line) {
  std::string clean;
  // A control byte becomes a space so that a line feed inside a field cannot split one element
  // over two lines. The unsigned cast keeps accented bytes: where char is signed they would
  // compare below 0x20 and be blanked.
  for (const char c : line) clean += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
  st::append_line(path("paper.txt"), clean);
}

// One item of the open receipt: fields separated by 0x1F.
struct Item {
  // Quantity and unit price are in thousandths, total and adjustment in cents. The adjustment is
  // signed, negative for a discount, and stays apart from the total, so the item is worth total +
  // adjustment.
  std::string code, description, rate;
  int64_t quantity = 0, price = 0, total = 0, adjustment = 0;
  bool cancelled = false;
};
constexpr char kSep = '\x1f';
// The field order is a contract with decode, which reads by position and expects eight fields.
// Adding a field means changing both, and makes items already in state.cfg unreadable.
std::string encode(const Item& i) {
  return i.code + kSep + i.description + kSep + i.rate + kSep + std::to_string(i.quantity) + kSep +
         std::to_string(i.price) + kSep + std::to_string(i.total) + kSep +
         std::to_string(i.adjustment) + kSep + (i.cancelled ? "1" : "0");
}
bool decode(const std::string& t, Item* i) {
  std::vector<std::string> f;
  std::size_t start = 0;
  // Splits by hand so that empty fields survive: two separators in a row yield an empty text, and
  // an item without a description still has its eight fields.
  for (;;) {
    const std::size_t at = t.find(kSep, start);
    f.push_back(t.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  // Checked before anything is written to the output, so a rejected text leaves the caller's item
  // as it was.
  if (f.size() != 8) return false;
  Settings n{{"q", f[3]}, {"p", f[4]}, {"t", f[5]}, {"a", f[6]}};
  i->code = f[0];
  i->description = f[1];
  i->rate = f[2];
  i->quantity = number(n, "q");
  i->price = number(n, "p");
  i->total = number(n, "t");
  i->adjustment = vorn::plat::strtol32(f[6].c_str());
  i->cancelled = f[7] == "1";
  return true;
}
// Items count from 1, matching the numbers on the paper and the range test in Model::item.
std::string item_key(int64_t n) { return "item." + std::to_string(n); }

// The refusal: -2, and the status the next status call reports (ST1 0x08 or
// 0x01 for the plain group's status bits, ST3 1 or 24 for the others').
void refuse(vk::Call& call, bool state) {
  // The present status is read first and only these four keys are replaced, so other settings in
  // status.cfg survive. The bool tells the two refusals apart: true when the printer's state
  // forbids the call, false when an argument is wrong.
  Settings status = st::read_settings(path("status.cfg"));
  status["ack"] = "6";
  status["st1"] = state ? "1" : "8";
  status["st2"] = "0";
  status["st3"] = state ? "24" : "1";
  st::write_settings(path("status.cfg"), status);
  // This only sets the result and does not leave the calling method; hence the "return
  // refuse(...)" form, without which the call would go on and change the state.
  call.default_result(-2);
}

// Works on a copy of state.cfg taken at construction. Changes stay in memory until save() writes
// the whole map back, so a call that is refused and returns early leaves the file unchanged, and
// code that reads the file directly sees the old state until then.
class Model {
 public:
  Model() : s_(st::read_settings(path("state.cfg"))) {}
  void save() { st::write_settings(path("state.cfg"), s_); }
  // Bits used in this model: 0x01 a fiscal receipt is open, 0x02 its payment has begun, 0x08 the
  // day was closed by a Z, 0x20 the last receipt can no longer be cancelled.
  int64_t flags() const { return number(s_, "fiscal_flags"); }
  void set_flags(int64_t v) { put(s_, "fiscal_flags", v); }
  bool open() const { return (flags() & 0x01) != 0; }
  bool paying() const { return (flags() & 0x02) != 0; }
  // Hands out the live map, so free functions can change keys without a method for each one; such
  // changes also need save().
  Settings& s() { return s_; }

  void open_receipt(const std::string& d, const std::string& n, const std::string& a) {
    // The previous receipt's items stay readable until this one opens.
    for (int64_t k = 1; k <= number(s_, "items"); ++k) s_.erase(item_key(k));
    // The document number is taken on opening, so a receipt that is later cancelled has still used
    // its number.
    put(s_, "coo", number(s_, "coo") + 1);
    // Reset only after the loop above, which needs the old count to know which item keys to erase.
    put(s_, "items", 0);
    put(s_, "last_item", 0);
    put(s_, "subtotal_adjustment", 0);
    // The payments go the same way, erased by the old count before it is zeroed. Left behind, they
    // could later be matched by a linked receipt of the new sale.
    for (int64_t k = 1; k <= number(s_, "pays"); ++k) s_.erase("pay." + std::to_string(k));
    put(s_, "pays", 0);
    put(s_, "paid", 0);
    put(s_, "receipt_cancelled", 0);
    // Sets open and clears paying in one step; the remaining bits pass through unchanged.
    set_flags((flags() | 0x01) & ~0x02);
    paper("CUPOM FISCAL COO " + padded(number(s_, "coo"), 6));
    if (!trimmed(d).empty()) paper("CPF/CNPJ: " + trimmed(d));
    if (!trimmed(n).empty()) paper("NOME: " + trimmed(n));
    if (!trimmed(a).empty()) paper("ENDERECO: " + trimmed(a));
  }
  // False for a number outside 1 to the item count, for a missing key and for a text that does not
  // decode, so callers need one test before they use the item.
  bool item(int64_t n, Item* i) const {
    if (n < 1 || n > number(s_, "items")) return false;
    const auto it = s_.find(item_key(n));
    return it != s_.end() && decode(it->second, i);
  }
  void store(int64_t n, const Item& i) { s_[item_key(n)] = encode(i); }
  // Totals are kept under the rate's own text, so a rate needs no registration: its first sale
  // creates the key. Negative cents take an amount back.
  void add_to_rate(const std::string& rate, int64_t cents) {
    put(s_, "total." + rate, number(s_, "total." + rate) + cents);
  }
  void sell(Item i, const std::string& unit, bool round) {
    // Two values in thousandths multiplied and divided by 1000 stay in thousandths. For 1,500 at
    // 2,333: 1500 * 2333 / 1000 = 3499.
    const int64_t milli = i.quantity * i.price / 1000;
    // From thousandths to cents: 3499 rounds to (3499 + 5) / 10 = 350, or 3,50, and truncates to
    // 349, or 3,49.
    i.total = round ? (milli + 5) / 10 : milli / 10;
    // The new count is also the new item's number, so the two must move together; item() turns
    // away numbers above the count.
    const int64_t n = number(s_, "items") + 1;
    store(n, i);
    put(s_, "items", n);
    put(s_, "last_item", n);
    add_to_rate(i.rate, i.total);
    // These three are gross figures. Discounts, surcharges and cancellations go to counters of
    // their own and are not taken off here; only the rate totals follow them.
    put(s_, "grand_total", number(s_, "grand_total") + i.total);
    put(s_, "gross_sales", number(s_, "gross_sales") + i.total);
    put(s_, "day_gross", number(s_, "day_gross") + i.total);
    paper("ITEM " + padded(n, 3) + " " + i.code + " " + i.description + " " + quantity(i.quantity) +
          " " + trimmed(unit) + " X " + quantity(i.price) + " " + i.rate + " " + money(i.total));
  }
  // Computed from the stored items each time instead of being kept, so item adjustments and
  // cancellations show up without further bookkeeping. An item of 10,00 with a 1,00 discount and a
  // subtotal adjustment of -50 gives 1000 - 100 - 50 = 850 cents.
  int64_t subtotal() const {
    int64_t sum = number(s_, "subtotal_adjustment");
    Item i;
    for (int64_t k = 1; k <= number(s_, "items"); ++k)
      if (item(k, &i) && !i.cancelled) sum += i.total + i.adjustment;
    return sum;
  }
  void cancel_receipt(int64_t coo) {
    Item i;
    int64_t sum = 0;
    for (int64_t k = 1; k <= number(s_, "items"); ++k) {
      // Items cancelled earlier are skipped because their value already left the rate total and
      // entered the cancellations; counting them again would book them twice.
      if (!item(k, &i) || i.cancelled) continue;
      add_to_rate(i.rate, -(i.total + i.adjustment));
      sum += i.total + i.adjustment;
    }
    put(s_, "cancellations", number(s_, "cancellations") + sum);
    // Closes the receipt and its payment phase and sets 0x20, so the same receipt cannot be
    // cancelled a second time.
    set_flags((flags() & ~0x03) | 0x20);
    paper("CUPOM CANCELADO COO " + padded(coo, 6) + " " + money(sum));
    // Outlives the call so that open_linked refuses a credit slip for a cancelled receipt; the
    // next receipt opened clears it.
    put(s_, "receipt_cancelled", 1);
  }

  // The document open besides a fiscal receipt: "cnf" (a non-fiscal receipt
  // of several commands), "linked", "report", or empty.
  std::string doc() const {
    const auto it = s_.find("doc");
    return it == s_.end() ? std::string() : it->second;
  }
  void set_doc(const std::string& d) { s_["doc"] = d; }
  // The condition for starting a new document: neither a fiscal receipt nor one of the other kinds
  // may be open.
  bool idle() const { return !open() && doc().empty(); }
  // Fiscal receipts and the other documents draw on one shared counter. The increment is kept only
  // if the caller saves.
  int64_t next_coo() {
    put(s_, "coo", number(s_, "coo") + 1);
    return number(s_, "coo");
  }
  void count(const char* key) { put(s_, key, number(s_, key) + 1); }
  void add(const std::string& key, int64_t cents) { put(s_, key, number(s_, key) + cents); }
  // A document that is not the fiscal receipt follows it: the receipt can
  // no longer be cancelled.
  void after_receipt() { set_flags(flags() | 0x20); }

 private:
  Settings s_;
};

// One to three ASCII letters or digits. The text becomes part of a state key, so this also keeps
// odd characters out of key names.
bool rate_ok(const std::string& t) {
  if (t.empty() || t.size() > 3) return false;
  for (const char c : t)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}
// Exactly two characters; a one-letter unit is filled with a space, as in "m ".
bool unit_ok(const std::string& u) {
  return u.size() == 2 && letter(u[0]) && (letter(u[1]) || u[1] == ' ');
}
bool kind_ok(const std::string& k) { return k == "D" || k == "A"; }

// The open receipt's item calls.
void sale(vk::Call& call, Model& m, const std::string& code, std::size_t code_width,
          const std::string& description, std::size_t description_width, const std::string& rate,
          int64_t qty, int64_t price, bool formats_ok, const std::string& unit, bool round) {
  // The caller's own format checks arrive as one flag so that the refusal happens here once.
  // Arguments are judged before the state: a malformed sale with no receipt open is reported as an
  // argument refusal.
  if (!formats_ok || code.empty() || code.size() > code_width ||
      description.size() > description_width || !rate_ok(rate))
    return refuse(call, false);
  // Once payment has begun no more items may be added, since the total has been fixed.
  if (!m.open() || m.paying()) return refuse(call, true);
  Item i;
  i.code = code;
  i.description = description;
  i.rate = rate;
  i.quantity = qty;
  i.price = price;
  m.sell(i, unit, round);
  m.save();
}

void adjust_item(vk::Call& call, Model& m, const std::string& item, const std::string& kind,
                 const std::string& symbol, const std::string& value) {
  int64_t v = 0;
  // The item number may have one to three digits here, "5" as well as "005". Only amounts with the
  // "$" symbol are taken, not percentages.
  if (!all_digits(item) || item.size() > 3 || !kind_ok(kind) || symbol != "$" ||
      !comma_value(value, 2, 13, &v))
    return refuse(call, false);
  Item i;
  const int64_t n = vorn::plat::strtol32(item.c_str());
  // The item must exist and not be cancelled: a cancelled item has already been taken out of its
  // rate total, and an adjustment would move that total again.
  if (!m.open() || m.paying() || !m.item(n, &i) || i.cancelled) return refuse(call, true);
  // Exact, since a value with two decimals is a multiple of ten in thousandths: "1,50" is 1500 and
  // gives 150 cents.
  const int64_t cents = v / 10;
  const bool discount = kind == "D";
  // Adds up, so several adjustments on one item accumulate: a 1,00 discount and then a 0,30
  // surcharge leave -70.
  i.adjustment += discount ? -cents : cents;
  m.store(n, i);
  m.add_to_rate(i.rate, discount ? -cents : cents);
  // Both counters hold positive amounts; the direction lies in which of the two is chosen, while
  // the item and its rate total carry the sign.
  const char* key = discount ? "discounts" : "surcharges";
  put(m.s(), key, number(m.s(), key) + cents);
  paper(std::string(discount ? "DESCONTO ITEM " : "ACRESCIMO ITEM ") + padded(n, 3) + " " +
        (discount ? "-" : "+") + money(cents));
  m.save();
}

void adjust_subtotal(vk::Call& call, Model& m, const std::string& kind, const std::string& symbol,
                     const std::string& value, bool starts_payment) {
  int64_t v = 0;
  // "$" with a comma value, or "%" with four digits (two decimals).
  const bool percent = symbol == "%";
  // A "%" value is four bare digits without a comma, so the two symbols need different checks on
  // the same argument.
  if (!kind_ok(kind) || (!percent && symbol != "$")) return refuse(call, false);
  if (percent ? !(value.size() == 4 && all_digits(value)) : !comma_value(value, 2, 13, &v))
    return refuse(call, false);
  if (!m.open() || m.paying()) return refuse(call, true);
  // The percentage is in hundredths, so the division by 1000 leaves thousandths. "1050" is 10.50%:
  // on a subtotal of 2000 cents, 2000 * 1050 / 1000 = 2100, which the next line turns into 210
  // cents. Fractions of a cent are dropped.
  if (percent) v = m.subtotal() * vorn::plat::strtol32(value.c_str()) / 1000;
  const int64_t cents = v / 10;
  const bool discount = kind == "D";
  put(m.s(), "subtotal_adjustment",
      number(m.s(), "subtotal_adjustment") + (discount ? -cents : cents));
  const char* key = discount ? "discounts" : "surcharges";
  put(m.s(), key, number(m.s(), key) + cents);
  // A percentage that comes to nothing prints no line, so "0000" can start the payment quietly; a
  // "$" adjustment of 0,00 is still printed.
  if (cents != 0 || !percent)
    paper(std::string(discount ? "DESCONTO SUBTOTAL -" : "ACRESCIMO SUBTOTAL +") + money(cents));
  // Comes after the adjustment is stored, because the printed total is recomputed from the state
  // and must include it. From here on sales and adjustments are refused.
  if (starts_payment) {
    m.set_flags(m.flags() | 0x02);
    paper("TOTAL " + money(m.subtotal()));
  }
  m.save();
}

// Cancels the open receipt, or (previous) the last one while it may be.
void cancel(vk::Call& call, Model& m, bool current_only, const std::string* coo) {
  // The branches below go by the kind of document: an open non-fiscal receipt first, then a
  // refusal for a linked slip or report, then the open fiscal receipt, and last the closed one. A
  // null coo means that the caller named no receipt.
  const int64_t last = number(m.s(), "coo");
  if (coo && (!all_digits(*coo) || coo->size() > 9)) return refuse(call, false);
  if (m.doc() == "cnf" && !coo) {
    paper("COMPROVANTE NAO FISCAL CANCELADO COO " + padded(last, 6));
    // The document is dropped without being counted in non_fiscal, which only a proper closing
    // raises.
    m.set_doc("");
    m.after_receipt();
  } else if (!m.doc().empty()) {
    return refuse(call, true);
  } else if (m.open() && !coo) {
    // Reached only without a coo: a caller that names a number means a closed receipt, and while
    // one is open that is refused below.
    m.cancel_receipt(last);
  } else if (current_only || m.open() || last == 0 || (m.flags() & 0x20) ||
             (coo && vorn::plat::strtol32(coo->c_str()) != last)) {
    // A closed receipt may be cancelled only if the caller allows it, some document has been
    // numbered, 0x20 is clear, and a given number matches the counter's last one.
    return refuse(call, true);
  } else {
    m.cancel_receipt(last);
  }
  m.save();
}

// ---- Payments, closings and the other documents ----------------------------

enum class Family { kPlain, kCv0909, kMfd };

// The printer's own name of a payment form (index from 1), as its readers
// lay the table out: 58-character slices (plain), 46 (MFD), or name and
// flag pairs of a comma list (CV0909).
std::string form_name(Family f, int64_t index) {
  // An index below 1 would turn into a huge offset further down, so it ends here. An empty answer
  // means that the form has no name, and pay then prints just its index.
  if (index < 1) return std::string();
  if (f == Family::kCv0909) {
    const std::string list = vk::setting(table(), "forms_table", "");
    std::size_t at = 0;
    // Names sit at the even places of the list, so two commas are skipped for each form before the
    // wanted one: index 3 starts after the fourth comma.
    for (int64_t k = 0; k < 2 * (index - 1); ++k) {
      at = list.find(',', at);
      if (at == std::string::npos) return std::string();
      ++at;
    }
    // If no comma follows, npos minus the start is still longer than what is left, so the inner
    // substr takes the rest of the list. The name is then cut to 16 characters.
    return trimmed(list.substr(at, list.find(',', at) - at).substr(0, 16));
  }
  const bool plain = f == Family::kPlain;
  const std::string list = vk::setting(table(), plain ? "forms" : "forms_mfd", "");
  // The table is one long text without separators: plain form 3 starts at 2 * 58 = 116, MFD form 3
  // at 2 * 46 = 92. Only the first 16 characters of a slice are the name.
  const std::size_t at = static_cast<std::size_t>(index - 1) * (plain ? 58 : 46);
  return at < list.size() ? trimmed(list.substr(at, 16)) : std::string();
}

bool two_digits(const std::string& t, int64_t low, int64_t high, int64_t* v) {
  // The length must be exactly two, so "5" is refused and "05" is taken. The value is written
  // before the range test, so on failure the output may hold a number out of range.
  if (t.size() != 2 || !all_digits(t)) return false;
  *v = vorn::plat::strtol32(t.c_str());
  return *v >= low && *v <= high;
}

// Each line of a text the driver sends (LF separated, 0x0E for expanded).
void print_lines(const std::string& text, std::string* kept = nullptr) {
  std::string line;
  // Runs one step past the end so that a last line without a line feed is printed as well.
  for (std::size_t k = 0; k <= text.size(); ++k) {
    if (k == text.size() || text[k] == '\n') {
      // At the end of the text an empty remainder prints nothing: "A\nB" and "A\nB\n" both give
      // two lines, while an empty line between line feeds is kept and an empty text prints none.
      if (k < text.size() || !line.empty()) {
        paper(line);
        // The separator follows the line instead of standing between lines; linked_again relies on
        // this to find where the last one ends.
        if (kept) *kept += line + kSep;
      }
      line.clear();
    } else if (text[k] != '\x0e' && text[k] != '\r') {
      line += text[k];
    }
  }
}

// The closing message: CR LF separated lines.
bool message_ok(const std::string& m) { return m.size() <= 8 * 50; }

void pay(vk::Call& call, Model& m, Family f, const std::string& index, const std::string& amount,
         const std::string& description) {
  int64_t idx = 0, v = 0;
  // The plain table has 50 forms and the others 20. A payment of zero is refused as a wrong
  // argument.
  if (!two_digits(index, 1, f == Family::kPlain ? 50 : 20, &idx) ||
      !comma_value(amount, 2, 14, &v) || v == 0 || description.size() > 80)
    return refuse(call, false);
  const bool receipt = m.open();
  if (!receipt && m.doc() != "cnf") return refuse(call, true);
  const int64_t cents = v / 10;
  if (receipt) {
    // The first payment moves the receipt into its payment phase by itself, so a separate
    // totalling call is not required.
    m.set_flags(m.flags() | 0x02);
    // Raised first, because the new count is the number in this payment's key. The entry holds
    // form index, cents and a used flag; open_linked later turns the "0" into "1".
    m.count("pays");
    m.s()["pay." + std::to_string(number(m.s(), "pays"))] =
        std::to_string(idx) + kSep + std::to_string(cents) + kSep + "0";
  }
  // Fiscal and non-fiscal receipts share this sum. That works because only one of them can be open
  // and both set it to zero on opening.
  m.add("paid", cents);
  const std::string name = form_name(f, idx);
  paper("PAGAMENTO " + padded(idx, 2) + " " + (name.empty() ? "" : name + " ") + money(cents));
  if (!trimmed(description).empty()) paper("  " + trimmed(description));
  m.save();
}

void close_receipt(vk::Call& call, Model& m, const std::string& message) {
  if (!message_ok(message)) return refuse(call, false);
  // Taken before any change, as both the test and the change given back depend on it. With 18,50
  // due and 20,00 paid, the paper shows TROCO 1,50.
  const int64_t due = m.subtotal();
  if (!m.open() || number(m.s(), "paid") < due) return refuse(call, true);
  const int64_t change = number(m.s(), "paid") - due;
  if (change > 0) paper("TROCO " + money(change));
  print_lines(message);
  const int64_t coo = number(m.s(), "coo");
  paper("FIM CUPOM FISCAL COO " + padded(coo, 6));
  // Clears open, paying and 0x20 together. Dropping 0x20 is what lets the receipt just closed be
  // cancelled until a later document sets the bit again.
  m.set_flags(m.flags() & ~0x23);
  // Kept apart from the running counter, which moves on with other documents, so that a linked
  // receipt can still name the sale it belongs to.
  put(m.s(), "receipt_coo", coo);
  m.count("receipts");
  m.save();
}

// Withdrawal, supply and receipt on account booked by one command.
void single_command(vk::Call& call, Model& m, const char* what, const std::string& index,
                    const std::string& value, const std::string& form, const std::string& message) {
  int64_t idx = 0, v = 0;
  if ((!index.empty() && !two_digits(index, 1, 50, &idx)) || !comma_value(value, 2, 14, &v) ||
      v == 0 || form.size() > 16 || !message_ok(message))
    return refuse(call, false);
  // The document opens and ends within this call, so no open document is recorded; the printer
  // only has to be idle at the start.
  if (!m.idle()) return refuse(call, true);
  const int64_t cents = v / 10;
  paper("COMPROVANTE NAO FISCAL COO " + padded(m.next_coo(), 6));
  paper(std::string(what) + (index.empty() ? "" : " " + index) + " " + money(cents));
  if (!form.empty()) paper("PAGAMENTO " + form + " " + money(cents));
  print_lines(message);
  // With an index the amount goes to "cnf_total.07" or the like, the same key non_fiscal_item
  // uses. Without one the printed title, such as SANGRIA, is itself the key.
  m.add(index.empty() ? std::string(what) : "cnf_total." + index, cents);
  m.count("non_fiscal");
  m.after_receipt();
  m.save();
}

void open_non_fiscal(vk::Call& call, Model& m, const std::string& d, const std::string& n,
                     const std::string& a) {
  if (d.size() > 20 || n.size() > 30 || a.size() > 79) return refuse(call, false);
  if (!m.idle()) return refuse(call, true);
  paper("COMPROVANTE NAO FISCAL COO " + padded(m.next_coo(), 6));
  if (!trimmed(d).empty()) paper("CPF/CNPJ: " + trimmed(d));
  if (!trimmed(n).empty()) paper("NOME: " + trimmed(n));
  if (!trimmed(a).empty()) paper("ENDERECO: " + trimmed(a));
  // Later calls build their own Model and know of this document only through the saved key.
  m.set_doc("cnf");
  // Left-over sums from an earlier document would let this one close without enough payment.
  put(m.s(), "cnf_sum", 0);
  put(m.s(), "cnf_paying", 0);
  put(m.s(), "paid", 0);
  m.save();
}

void non_fiscal_item(vk::Call& call, Model& m, const std::string& index, const std::string& value) {
  int64_t idx = 0, v = 0;
  if (!two_digits(index, 1, 50, &idx) || !comma_value(value, 2, 14, &v) || v == 0)
    return refuse(call, false);
  // cnf_paying is set by the totalling call; after it the list of items is fixed, though payments
  // are still taken.
  if (m.doc() != "cnf" || number(m.s(), "cnf_paying")) return refuse(call, true);
  const int64_t cents = v / 10;
  m.add("cnf_sum", cents);
  // The index stays two-digit text in the key, so "01" here and in single_command add to one
  // total.
  m.add("cnf_total." + index, cents);
  paper("RECEBIMENTO " + index + " " + money(cents));
  m.save();
}

void close_non_fiscal(vk::Call& call, Model& m, const std::string& message) {
  if (!message_ok(message)) return refuse(call, false);
  // Payments reach "paid" through pay(). Money above the sum is accepted, and no change line is
  // printed.
  if (m.doc() != "cnf" || number(m.s(), "paid") < number(m.s(), "cnf_sum"))
    return refuse(call, true);
  print_lines(message);
  paper("FIM COMPROVANTE NAO FISCAL COO " + padded(number(m.s(), "coo"), 6));
  m.set_doc("");
  m.count("non_fiscal");
  m.after_receipt();
  m.save();
}

// The linked receipt: only on the last fiscal receipt, for one of its
// payments of that form not yet used by another.
void open_linked(vk::Call& call, Model& m, Family f, const std::string& form,
                 const std::string& amount, const std::string& coo, const std::string& d,
                 const std::string& n, const std::string& a) {
  int64_t v = 0;
  // Here the payment is named by its form index alone; the other families give the form's name, an
  // amount and the receipt's number, so those are checked only for them.
  const bool by_index = f == Family::kCv0909;
  if ((!by_index && (!comma_value(amount, 2, 14, &v) || !all_digits(coo) || coo.size() > 6)) ||
      (by_index && !all_digits(form)) || d.size() > 20 || n.size() > 30 || a.size() > 79)
    return refuse(call, false);
  if (!m.idle() || number(m.s(), "receipt_coo") == 0 || number(m.s(), "receipt_cancelled"))
    return refuse(call, true);
  // A well-formed number of another receipt counts as a wrong argument, not as a wrong state.
  if (!by_index && vorn::plat::strtol32(coo.c_str()) != number(m.s(), "receipt_coo"))
    return refuse(call, false);
  const int64_t want = by_index ? vorn::plat::strtol32(form.c_str()) : 0;
  // Takes the first payment that fits, in the order they were made. Two equal card payments can
  // thus back two linked receipts, one after the other.
  for (int64_t k = 1; k <= number(m.s(), "pays"); ++k) {
    const std::string key = "pay." + std::to_string(k);
    Settings p;
    std::vector<std::string> fields;
    std::size_t start = 0;
    const std::string& t = m.s()[key];
    for (;;) {
      const std::size_t at = t.find(kSep, start);
      fields.push_back(t.substr(start, at == std::string::npos ? std::string::npos : at - start));
      if (at == std::string::npos) break;
      start = at + 1;
    }
    // Skips entries that do not have three fields and payments that already have their linked
    // receipt.
    if (fields.size() != 3 || fields[2] == "1") continue;
    p["i"] = fields[0];
    p["c"] = fields[1];
    const int64_t idx = number(p, "i"), cents = number(p, "c");
    const bool same = by_index ? idx == want : form_name(f, idx) == trimmed(form);
    // The amount asked for may be smaller than the payment but not larger; with 50,00 paid,
    // "50,01" is passed over.
    if (!same || (!by_index && v / 10 > cents)) continue;
    // The fields are copies, so the entry they were split from can be overwritten here. The used
    // flag keeps a second linked receipt off this payment.
    m.s()[key] = fields[0] + kSep + fields[1] + kSep + "1";
    const int64_t own = m.next_coo();
    paper("COMPROVANTE DE CREDITO OU DEBITO COO " + padded(own, 6));
    paper("COO DO CUPOM " + padded(number(m.s(), "receipt_coo"), 6) + " PAGAMENTO " +
          padded(idx, 2) + " " + money(cents));
    m.set_doc("linked");
    // Emptied so that a reprint shows only this slip's lines and none from the one before.
    m.s()["linked_lines"] = "";
    put(m.s(), "linked_coo", own);
    m.count("credit");
    m.save();
    return;
  }
  // The loop ended without a fitting payment, and nothing was printed or numbered on the way.
  refuse(call, false);
}

void linked_again(vk::Call& call, Model& m, const char* what) {
  // Works from the last linked slip and needs one to have been opened. It prints the slip's own
  // number again and takes no new one.
  if (!m.idle() || number(m.s(), "linked_coo") == 0) return refuse(call, true);
  paper(std::string(what) + " COO " + padded(number(m.s(), "linked_coo"), 6));
  const std::string lines = m.s()["linked_lines"];
  std::size_t start = 0;
  // Stops at the last separator. Since print_lines puts one after every line it keeps, no line is
  // lost: "a", separator, "b", separator prints two lines.
  for (std::size_t at; (at = lines.find(kSep, start)) != std::string::npos; start = at + 1)
    paper(lines.substr(start, at - start));
  m.save();
}

// Changes the model without saving it; the callers save, the plain call only after adding its
// first lines.
void open_report(vk::Call& call, Model& m, const std::string& index) {
  int64_t idx = 0;
  if (!index.empty() && !two_digits(index, 1, 99, &idx)) return refuse(call, false);
  if (!m.idle()) return refuse(call, true);
  paper("RELATORIO GERENCIAL" + (index.empty() ? "" : " " + index) + " COO " +
        padded(m.next_coo(), 6));
  m.set_doc("report");
  m.count("report_count");
  m.after_receipt();
}

// A refusal with the status the printer gives for it.
void refuse_with(vk::Call& call, int st1, int st3) {
  // For refusals whose status is neither of refuse()'s two; the caller gives the ST1 and ST3
  // numbers itself.
  Settings status = st::read_settings(path("status.cfg"));
  status["ack"] = "6";
  status["st1"] = std::to_string(st1);
  status["st2"] = "0";
  status["st3"] = std::to_string(st3);
  st::write_settings(path("status.cfg"), status);
  call.default_result(-2);
}

// The report indexes device.cfg lists (reports=1-20 by default: ranges and
// single numbers, comma separated).
bool report_listed(int64_t index) {
  const std::string list = vk::setting(table(), "reports", "1-20");
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    const std::string item =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // A number without a dash is a range of one. For "1-5,9", index 9 fails 1 to 5, then meets low
    // = high = 9 and is listed; index 7 is in neither.
    const std::size_t dash = item.find('-');
    const int64_t low = vorn::plat::strtol32(item.substr(0, dash).c_str());
    const int64_t high =
        dash == std::string::npos ? low : vorn::plat::strtol32(item.substr(dash + 1).c_str());
    if (index >= low && index <= high) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

// The two documents whose body the caller writes line by line; bar codes and their settings are
// accepted only inside them.
bool in_free_text(const Model& m) { return m.doc() == "report" || m.doc() == "linked"; }

// A bar code: each symbology's own lengths and characters.
void bar_code(vk::Call& call, Model& m, const std::string& symbology, const std::string& code) {
  const auto digits = [&] { return all_digits(code); };
  bool ok = false;
  // The EAN lengths are one short of the printed code because the check digit is not part of the
  // argument.
  if (symbology == "EAN8") ok = code.size() == 7 && digits();
  else if (symbology == "EAN13") ok = code.size() == 12 && digits();
  else if (symbology == "CODE39") ok = !code.empty() && code.size() <= 15;
  else if (symbology == "CODE128") ok = !code.empty() && code.size() <= 42;
  else if (symbology == "CODABAR") ok = !code.empty() && code.size() <= 20;
  else if (symbology == "ITF") ok = !code.empty() && code.size() <= 30 && digits();
  // A symbology not in the list above leaves ok false and is refused like a bad code.
  if (!ok) return refuse(call, false);
  if (!in_free_text(m)) return refuse(call, true);
  paper("[CODIGO " + symbology + " " + code + " ALTURA " + m.s()["bar_height"] + " LARGURA " +
        m.s()["bar_width"] + "]");
  m.save();
}

void reading_x(vk::Call& call, Model& m, bool serial) {
  // Both forms need an idle printer, even the serial one, which prints nothing.
  if (!m.idle()) return refuse(call, true);
  if (serial) {
    // To the computer: the working folder's Retorno.txt.
    st::replace("Retorno.txt", "LEITURA X\nGRANDE TOTAL " + money(number(m.s(), "grand_total")) +
                                   "\nVENDA BRUTA " + money(number(m.s(), "day_gross")) + "\n");
    // The serial reading takes no document number and does not set 0x20, so the last receipt stays
    // cancellable. Nothing in the state changed, hence no save.
    return;
  }
  paper("LEITURA X COO " + padded(m.next_coo(), 6));
  paper("VENDA BRUTA " + money(number(m.s(), "day_gross")));
  m.after_receipt();
  m.save();
}

// The Z: the day's totals into the last-Z record, the day closed; a date
// and time given set the printer clock.
void reduction(vk::Call& call, Model& m, bool plain, const std::string& date,
               const std::string& time) {
  // Date and time may each be empty; a text that is given must be exactly six digits.
  if ((!date.empty() && (date.size() != 6 || !all_digits(date))) ||
      (!time.empty() && (time.size() != 6 || !all_digits(time))))
    return refuse(call, false);
  if (!m.idle()) return refuse(call, true);
  std::string today, now;
  clock_texts(&today, &now);
  // Only one Z for a printer date. The plain group reports a second one by ST1 0x20, the others by
  // ST3 58.
  if (m.s()["z_date"] == today) return refuse_with(call, plain ? 0x20 : 0, plain ? 0 : 58);
  // Both are needed to set the clock; one without the other is accepted and has no effect.
  if (!date.empty() && !time.empty()) {
    vorn::plat::time::Tm9 tm{};
    const auto two = [](const std::string& t, std::size_t at) {
      return vorn::plat::strtol32(t.substr(at, 2).c_str());
    };
    tm.mday = two(date, 0);
    // Months count from 0 and years from 1900, as in the C library's tm: "150325" becomes day 15,
    // month 2, year 125.
    tm.mon = two(date, 2) - 1;
    tm.year = two(date, 4) + 100;
    tm.hour = two(time, 0);
    tm.min = two(time, 2);
    tm.sec = two(time, 4);
    tm.isdst = -1;
    const int64_t wanted = vorn::plat::time::from_local(tm);
    const int64_t computer = vorn::plat::time::wall_us() / 1000000;
    const int64_t device = vorn::plat::strtol32(vk::setting(table(), "clock_offset", "0").c_str());
    // Stores a difference and not a time, so the clock keeps running: computer time plus
    // clock_offset plus this step equals the wanted time. With 1000 wanted, 900 on the computer
    // and an offset of 30, the step is 70.
    put(m.s(), "clock_step", wanted - computer - device);
    clock_texts(&today, &now);
  }
  const int64_t coo = m.next_coo();
  // Raised before the print and the copy below, so the paper and the last-Z record carry the new
  // number.
  m.count("crz");
  paper("REDUCAO Z COO " + padded(coo, 6) + " CRZ " + padded(number(m.s(), "crz"), 4) + " " +
        today + " " + now);
  paper("VENDA BRUTA " + money(number(m.s(), "day_gross")));
  // The last Z keeps what the day moved; the day's counters start again.
  for (const char* key : {"crz", "grand_total", "cancellations", "discounts", "surcharges",
                          "receipts", "non_fiscal", "credit"})
    m.s()[std::string("last_z.") + key] = std::to_string(number(m.s(), key));
  m.s()["last_z.coo"] = std::to_string(coo);
  m.s()["last_z.gross"] = std::to_string(number(m.s(), "day_gross"));
  m.s()["last_z.date"] = today;
  // Cleared only after it was printed and copied to last_z.gross. Of the running figures this is
  // the one that goes back to zero.
  put(m.s(), "day_gross", 0);
  // The date refuses a second Z on the same day and lets model_flags tell when the closed day is
  // over.
  m.s()["z_date"] = today;
  m.set_flags(m.flags() | 0x08);
  m.save();
}
}  // namespace

// Off unless device.cfg asks for it; only the exact text "1" turns it on.
bool model_mode() { return vk::setting(table(), "model_mode", "0") == "1"; }

// Answers the read-only queries from the saved state as zero-filled text of a fixed width, in
// output 1. A name not listed sets no output here.
void model_outputs(vk::Call& call, std::string_view fn) {
  // Needed only for subtotal(), which is computed from the items; the other answers are plain keys
  // of the map read below.
  const Model m;
  Settings s = st::read_settings(path("state.cfg"));
  if (fn == "NumeroCupom") call.default_output(1, padded(number(s, "coo"), 6));
  else if (fn == "NumeroCupomCV0909") call.default_output(1, padded(number(s, "coo"), 9));
  else if (fn == "UltimoItemVendido") call.default_output(1, padded(number(s, "last_item"), 4));
  else if (fn == "GrandeTotal") call.default_output(1, padded(number(s, "grand_total"), 18));
  else if (fn == "VendaBruta") call.default_output(1, padded(number(s, "gross_sales"), 18));
  else if (fn == "Cancelamentos") call.default_output(1, padded(number(s, "cancellations"), 14));
  else if (fn == "Descontos") call.default_output(1, padded(number(s, "discounts"), 14));
  else if (fn == "Acrescimos") call.default_output(1, padded(number(s, "surcharges"), 14));
  else if (fn == "SubTotal") call.default_output(1, padded(m.subtotal(), 14));
  else if (fn == "ContadorCupomFiscal" || fn == "ContadorCupomFiscalMFD")
    call.default_output(1, padded(number(s, "receipts"), 6));
  else if (fn == "NumeroOperacoesNaoFiscais")
    call.default_output(1, padded(number(s, "non_fiscal"), 6));
  else if (fn == "NumeroOperacoesNaoFiscaisCV0909")
    call.default_output(1, padded(number(s, "non_fiscal"), 9));
  else if (fn == "ContadorComprovantesCredito")
    call.default_output(1, padded(number(s, "credit"), 4));
}

// Use this and not Model::flags() to ask whether the day is closed: the stored bit does not clear
// itself when the date changes.
int32_t model_flags() {
  const Settings s = st::read_settings(path("state.cfg"));
  int64_t f = number(s, "fiscal_flags");
  // The day closed by a Z opens again once the printer's date passes it.
  if ((f & 0x08) && s.count("z_date")) {
    std::string date, time;
    clock_texts(&date, &time);
    // Only the returned value changes and state.cfg keeps the bit. The test is for a different
    // date text, not for a later one.
    if (date != s.at("z_date")) f &= ~0x08;
  }
  return static_cast<int32_t>(f);
}

// Reads the file anew, so a clock set by a Z takes effect once that call has saved.
int32_t model_clock_step() {
  return static_cast<int32_t>(number(st::read_settings(path("state.cfg")), "clock_step"));
}

// Picks the checks by the driver's function name. A name that matches no branch prints nothing and
// leaves the state and the result alone.
void model_call(vk::Call& call, std::string_view fn, std::initializer_list<vorn::sim::Arg> args) {
  std::vector<std::string> a;
  std::vector<int64_t> n;
  for (const auto& x : args) {
    // Both lists get an entry for every argument, so position k means the same argument in each;
    // one that is not a pointer has an empty text.
    a.push_back(x.tag() == vorn::sim::Arg::Tag::kPtr ? text(x) : std::string());
    n.push_back(x.integer());
  }
  // A missing argument reads as empty text, so the text checks need no count; branches that use n
  // have to test its size first.
  const auto arg = [&](std::size_t k) { return k < a.size() ? a[k] : std::string(); };
  Model m;
  if (fn == "AbreCupom" || fn == "AbreCupomCV0909" || fn == "AbreCupomMFD") {
    // Limits for the customer's document, name and address, the same as open_non_fiscal applies.
    if (arg(0).size() > 20 || arg(1).size() > 30 || arg(2).size() > 79) return refuse(call, false);
    // Asks model_flags() about the closed day, so a receipt may open on the date after a Z
    // although the stored bit is still set.
    if (!m.idle() || (model_flags() & 0x08)) return refuse(call, true);
    m.open_receipt(arg(0), arg(1), arg(2));
    m.save();
  } else if (fn == "VendeItem") {
    // code, description, rate, type, quantity, decimals, price, "%", "0000"
    int64_t q = 0, p = 0;
    bool ok = (arg(3) == "I" || arg(3) == "F") && n.size() > 5 && n[5] == 3 && arg(7) == "%" &&
              arg(8) == "0000" && comma_value(arg(6), 3, 7, &p);
    if (ok && arg(3) == "I") {
      ok = all_digits(arg(4)) && arg(4).size() <= 7;
      if (ok) vorn::plat::parse_i64(arg(4).c_str(), 0, INT64_MAX, &q);
    } else if (ok) {
      ok = comma_value(arg(4), 3, 6, &q);
    }
    sale(call, m, arg(0), 13, arg(1), 29, arg(2), q, p, ok, "", false);
  } else if (fn == "VendeItemCV0909") {
    // code, description, rate, quantity, 3, price, unit, "2", rounding
    int64_t q = 0, p = 0;
    // The price has two decimals here, but comma_value returns thousandths all the same ("12,34"
    // is 12340), so sell needs no case for it. "A" rounds the total and "T" cuts it.
    const bool ok = comma_value(arg(3), 3, 6, &q) && n.size() > 4 && n[4] == 3 &&
                    comma_value(arg(5), 2, 7, &p) && unit_ok(arg(6)) && arg(7) == "2" &&
                    (arg(8) == "A" || arg(8) == "T");
    sale(call, m, arg(0), 14, arg(1), 200, arg(2), q, p, ok, arg(6), arg(8) == "A");
  } else if (fn == "VendeItemDepartamento") {
    // code, description, rate, price, quantity, surcharge, discount, "01", unit
    int64_t q = 0, p = 0, x = 0;
    const bool ok = comma_value(arg(3), 3, 8, &p) && comma_value(arg(4), 3, 6, &q) &&
                    comma_value(arg(5), 2, 7, &x) && comma_value(arg(6), 2, 7, &x) &&
                    arg(7).size() == 2 && all_digits(arg(7)) && unit_ok(arg(8));
    sale(call, m, arg(0), 14, arg(1), 200, arg(2), q, p, ok, arg(8), false);
  } else if (fn == "AcrescimoDescontoItemCV0909" || fn == "AcrescimoDescontoItemMFD") {
    adjust_item(call, m, arg(0), arg(1), arg(2), arg(3));
  } else if (fn == "AcrescimoDescontoSubtotalCV0909" || fn == "AcrescimoDescontoSubtotalMFD") {
    adjust_subtotal(call, m, arg(0), arg(1), arg(2), false);
  } else if (fn == "IniciaFechamentoCupom") {
    adjust_subtotal(call, m, arg(0), arg(1), arg(2), true);
  } else if (fn == "TotalizaCupomMFD") {
    if (!m.open() || m.paying()) return refuse(call, true);
    // Starts the payment without an adjustment; it does what IniciaFechamentoCupom does after its
    // discount or surcharge.
    m.set_flags(m.flags() | 0x02);
    paper("TOTAL " + money(m.subtotal()));
    m.save();
  } else if (fn == "SubTotalizaCupomMFD") {
    if (!m.open() || m.paying()) return refuse(call, true);
    // Only prints. The state is unchanged, so items can still be sold and no save is needed.
    paper("SUBTOTAL " + money(m.subtotal()));
  } else if (fn == "CancelaItemGenerico") {
    Item i;
    // Exactly three digits are needed here, whereas an item adjustment also accepts shorter
    // numbers.
    if (arg(0).size() != 3 || !all_digits(arg(0))) return refuse(call, false);
    const int64_t k = vorn::plat::strtol32(arg(0).c_str());
    if (!m.open() || m.paying() || !m.item(k, &i) || i.cancelled) return refuse(call, true);
    // The item is marked and not erased, so the numbers of the items after it stay valid and a
    // second cancellation can be refused.
    i.cancelled = true;
    m.store(k, i);
    // Takes back the total together with its adjustment, since both went into the rate: an item of
    // 1000 with -100 removes 900.
    m.add_to_rate(i.rate, -(i.total + i.adjustment));
    put(m.s(), "cancellations", number(m.s(), "cancellations") + i.total + i.adjustment);
    paper("CANCELAMENTO ITEM " + padded(k, 3) + " -" + money(i.total + i.adjustment));
    m.save();
  } else if (fn == "CancelaCupom" || fn == "CancelaCupomMFD") {
    cancel(call, m, false, nullptr);
  } else if (fn == "CancelaCupomAtualCV0909") {
    cancel(call, m, true, nullptr);
  } else if (fn == "CancelaCupomCV0909") {
    const std::string coo = arg(0);
    // Passing the number, even an empty one, selects the closed-receipt path; an empty text then
    // fails the digit check.
    cancel(call, m, false, &coo);
  } else if (fn == "EfetuaFormaPagamentoIndice") {
    pay(call, m, Family::kPlain, arg(0), arg(1), "");
  } else if (fn == "EfetuaFormaPagamentoIndiceDescricaoForma") {
    pay(call, m, Family::kPlain, arg(0), arg(1), arg(2));
  } else if (fn == "EfetuaFormaPagamentoIndiceCV0909") {
    // The extra texts must have these exact values, and this is checked before pay() so that a
    // wrong one changes nothing.
    if (arg(2) != "01" || arg(4) != "07") return refuse(call, false);
    pay(call, m, Family::kCv0909, arg(0), arg(1), arg(3));
  } else if (fn == "EfetuaFormaPagamentoIndiceMFD") {
    if (arg(2) != "01") return refuse(call, false);
    pay(call, m, Family::kMfd, arg(0), arg(1), arg(3));
  } else if (fn == "TerminaFechamentoCupom") {
    close_receipt(call, m, arg(0));
  } else if (fn == "TerminaFechamentoCupomCV0909") {
    if (n.size() < 3 || n[1] != 0 || n[2] != 1) return refuse(call, false);
    close_receipt(call, m, arg(0));
  } else if (fn == "Sangria") {
    single_command(call, m, "SANGRIA", "", arg(0), "", "");
  } else if (fn == "Suprimento") {
    // The plain call's second text is the payment form, while the CV0909 call below passes its
    // second text as the message.
    single_command(call, m, "SUPRIMENTO", "", arg(0), arg(1), "");
  } else if (fn == "SangriaCV0909") {
    single_command(call, m, "SANGRIA", "", arg(0), "", arg(1));
  } else if (fn == "SuprimentoCV0909") {
    single_command(call, m, "SUPRIMENTO", "", arg(0), "", arg(1));
  } else if (fn == "RecebimentoNaoFiscal") {
    single_command(call, m, "RECEBIMENTO", arg(0), arg(1), arg(2), "");
  } else if (fn == "AbreRecebimentoNaoFiscalMFD" || fn == "AbreRecebimentoNaoFiscalCV0909") {
    open_non_fiscal(call, m, arg(0), arg(1), arg(2));
  } else if (fn == "EfetuaRecebimentoNaoFiscalMFD" || fn == "EfetuaRecebimentoNaoFiscalCV0909") {
    non_fiscal_item(call, m, arg(0), arg(1));
  } else if (fn == "SubTotalizaRecebimentoMFD" || fn == "TotalizaRecebimentoMFD") {
    if (m.doc() != "cnf" || number(m.s(), "cnf_paying")) return refuse(call, true);
    const bool total = fn == "TotalizaRecebimentoMFD";
    paper(std::string(total ? "TOTAL " : "SUBTOTAL ") + money(number(m.s(), "cnf_sum")));
    // Only the totalling variant ends the item list; a subtotal can be asked for again and items
    // may follow.
    if (total) put(m.s(), "cnf_paying", 1);
    m.save();
  } else if (fn == "FechaRecebimentoNaoFiscalMFD") {
    close_non_fiscal(call, m, arg(0));
  } else if (fn == "FechaRecebimentoNaoFiscalCV0909") {
    if (n.size() < 2 || n[1] != 1) return refuse(call, false);
    close_non_fiscal(call, m, arg(0));
  } else if (fn == "AbreComprovanteNaoFiscalVinculado") {
    open_linked(call, m, Family::kPlain, arg(0), arg(1), arg(2), "", "", "");
  } else if (fn == "AbreComprovanteNaoFiscalVinculadoMFD") {
    open_linked(call, m, Family::kMfd, arg(0), arg(1), arg(2), arg(3), arg(4), arg(5));
  } else if (fn == "AbreComprovanteNaoFiscalVinculadoCV0909") {
    // The numbers are tested by position after the size check; the form itself is then taken from
    // the text in argument 1.
    if (n.size() < 4 || n[0] < 1 || n[2] != 1 || n[3] != 1) return refuse(call, false);
    open_linked(call, m, Family::kCv0909, arg(1), "", "", arg(4), arg(5), arg(6));
  } else if (fn == "UsaComprovanteNaoFiscalVinculado") {
    if (m.doc() != "linked") return refuse(call, true);
    // Starts from the lines already kept, so several calls build up one slip and a reprint shows
    // them in full.
    std::string kept = m.s()["linked_lines"];
    print_lines(arg(0), &kept);
    m.s()["linked_lines"] = kept;
    m.save();
  } else if (fn == "FechaComprovanteNaoFiscalVinculado") {
    if (m.doc() != "linked") return refuse(call, true);
    paper("FIM COMPROVANTE DE CREDITO OU DEBITO COO " + padded(number(m.s(), "linked_coo"), 6));
    m.set_doc("");
    m.save();
  } else if (fn == "ReimpressaoNaoFiscalVinculadoMFD" ||
             fn == "ReimpressaoNaoFiscalVinculadoCV0909") {
    linked_again(call, m, "REIMPRESSAO COMPROVANTE");
  } else if (fn == "SegundaViaNaoFiscalVinculadoMFD" ||
             fn == "SegundaViaNaoFiscalVinculadoCV0909") {
    linked_again(call, m, "SEGUNDA VIA COMPROVANTE");
  } else if (fn == "RelatorioGerencial") {
    // The plain group's report opens with its first line.
    if (m.idle()) open_report(call, m, "");
    // Refuses when some other document is open. With a report already open the step above is
    // skipped and the lines simply continue it.
    if (m.doc() != "report") return refuse(call, true);
    print_lines(arg(0));
    m.save();
  } else if (fn == "AbreRelatorioGerencialMFD" || fn == "AbreRelatorioGerencialCV0909") {
    // Only a well-formed index is looked up in the list; an empty one opens a report without a
    // number, and a malformed one is left for open_report to refuse.
    if (arg(0).size() == 2 && all_digits(arg(0)) &&
        !report_listed(vorn::plat::strtol32(arg(0).c_str())))
      return refuse(call, false);
    open_report(call, m, arg(0));
    // Also runs after a refusal by open_report, which happens before any change, so the same state
    // is written back.
    m.save();
  } else if (fn == "UsaRelatorioGerencialMFD" || fn == "UsaRelatorioGerencialCV0909") {
    if (m.doc() != "report") return refuse(call, true);
    print_lines(arg(0));
    m.save();
  } else if (fn == "FechaRelatorioGerencial" || fn == "FechaRelatorioGerencialCV0909") {
    if (m.doc() != "report") return refuse(call, true);
    // The counter still holds this report's number, because every other document needs an idle
    // printer before it can take one.
    paper("FIM RELATORIO GERENCIAL COO " + padded(number(m.s(), "coo"), 6));
    m.set_doc("");
    m.save();
  } else if (fn == "AcionaGuilhotinaMFD" || fn == "AcionaGuilhotinaCV0909") {
    // Accepted in any state and leaves nothing but the mark on the paper.
    paper("[CORTE]");
  } else if (fn == "ConfiguraCodigoBarrasMFD") {
    if (n.size() < 5 || n[0] < 1 || n[0] > 255 || n[1] < 0 || n[1] > 2 || n[2] != 2)
      return refuse(call, false);
    if (!in_free_text(m)) return refuse(call, true);
    // Kept in the state, so the setting holds for the bar codes of later calls.
    put(m.s(), "bar_height", n[0]);
    put(m.s(), "bar_width", n[1]);
    m.save();
  } else if (fn.substr(0, 12) == "CodigoBarras" && fn.size() > 14) {
    // Cuts the symbology out of the name by dropping the 12-letter prefix and the last three
    // letters: "CodigoBarrasEAN13MFD" has 20 letters, so 5 remain, "EAN13". The size test keeps
    // the subtraction from going below zero.
    bar_code(call, m, std::string(fn.substr(12, fn.size() - 15)), arg(0));
  } else if (fn == "LeituraX") {
    reading_x(call, m, false);
  } else if (fn == "LeituraXSerial") {
    reading_x(call, m, true);
  } else if (fn == "ReducaoZ") {
    // The plain and MFD calls share the name; the plain group's status
    // bits tell the day closed by ST1.
    const std::string model = vk::setting(table(), "model", "MP2100FI");
    // The flag only chooses how a second Z on the same date is reported.
    const bool plain = model == "MP20FI" || model == "MP40FI" || model == "46793B4FI";
    reduction(call, m, plain, arg(0), arg(1));
  } else if (fn == "ReducaoZCV0909") {
    if (n.size() < 3 || (n[2] != 0 && n[2] != 1)) return refuse(call, false);
    reduction(call, m, false, arg(0), arg(1));
  } else if (fn == "FechamentoDoDia") {
    // A Z without a date or time, so the printer clock is left as it is.
    reduction(call, m, false, "", "");
  } else if (fn == "AberturaDoDia") {
    // Refused on the date of the Z itself. On another date the stored bit is cleared for good,
    // where model_flags only masks it in its answer.
    if ((model_flags() & 0x08) || !m.idle()) return refuse(call, true);
    m.set_flags(m.flags() & ~0x08);
    paper("ABERTURA DO DIA");
    m.save();
  }
}

}  // namespace bemafi32
