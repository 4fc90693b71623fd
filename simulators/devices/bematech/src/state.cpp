// The fiscal state as a text file: one "name values..." line each, texts in
// hexadecimal, lists as repeated lines in order.
#include <cstdlib>
#include <map>
#include <sstream>

#include "fiscal.hpp"

namespace vorn::sim::bematech {

namespace {

// parse compares the whole first line with this text, so a changed number or a trailing blank
// makes it refuse the state.
constexpr const char* kMagic = "bemasim-state 1";

// Two lowercase digits per byte after a leading x: "AB" gives x4142 and an empty text a lone x.
// Blanks and line breaks inside a text thus cannot split a field or a line.
std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out = "x";  // never empty, so a line splits on blanks
  // Unsigned, so that a byte from 0x80 up shifts down to an index of 8 to 15 and not to a negative
  // one.
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

// The reverse of hex. The x plus two digits per byte makes the length odd: x4142 has 5 characters.
// A field missing from its line leaves h empty and fails here too.
bool unhex(const std::string& h, std::string& out) {
  if (h.empty() || h[0] != 'x' || h.size() % 2 != 1) return false;
  out.clear();
  // ASCII puts the letters after the digits, so one comparison tells them apart: '7' gives 7, 'c'
  // gives 12.
  auto v = [](char c) { return c >= 'a' ? c - 'a' + 10 : c - '0'; };
  for (std::size_t i = 1; i < h.size(); i += 2)
    out.push_back(static_cast<char>(v(h[i]) << 4 | v(h[i + 1])));
  return true;
}

// The number of values is not written, so the reader must know it or read to the end of the line.
// Elements of a char type would come out as characters, not numbers.
template <typename T>
void ints(std::ostringstream& o, const char* name, const T& values) {
  o << name;
  for (auto v : values) o << ' ' << v;
  o << '\n';
}

}  // namespace

// The values in each line must keep the order in which parse extracts them, as nothing but their
// position names them.
std::string FiscalModel::serialize(const FiscalState& s) {
  std::ostringstream o;
  o << kMagic << '\n';
  o << "day " << s.clock_offset << ' ' << s.summer << ' ' << s.movement_day << ' ' << s.z_day
    << '\n';
  o << "counters " << s.coo << ' ' << s.cro << ' ' << s.crz << ' ' << s.gnf << ' ' << s.ccf << ' '
    << s.grg << ' ' << s.cdc << ' ' << s.ncn << ' ' << s.cancelled_nf << '\n';
  o << "gt " << s.gt << ' ' << s.gt_at_z << '\n';
  ints(o, "totals", s.totals);
  ints(o, "discounts", s.discounts);
  ints(o, "surcharges", s.surcharges);
  ints(o, "cancellations", s.cancellations);
  o << "cash " << s.supply << ' ' << s.withdrawal << '\n';
  ints(o, "rates", s.rates);
  o << "iss " << s.iss_bits << '\n';
  // Name and total share a line so that they stay paired; form_totals must be at least as long as
  // forms.
  for (std::size_t i = 0; i < s.forms.size(); ++i)
    o << "form " << hex(s.forms[i]) << ' ' << s.form_totals[i] << '\n';
  for (std::size_t i = 0; i < s.nf_names.size(); ++i) o << "nfname " << hex(s.nf_names[i]) << '\n';
  ints(o, "nftotals", s.nf_totals);
  // The document kind is saved as its number, so reordering the Doc enumerators changes the
  // meaning of states already saved.
  o << "doc " << static_cast<int>(s.doc) << ' ' << s.totalled << ' ' << s.sub_discount << ' '
    << s.sub_surcharge << ' ' << s.nf_due << ' ' << s.paid << ' ' << s.last_receipt << '\n';
  ints(o, "lastreceipt", s.last_receipt_totals);
  for (const auto& it : s.items) {
    o << "item " << hex(it.code) << ' ' << hex(it.description) << ' ' << it.slot << ' ' << it.gross
      << ' ' << it.discount << ' ' << it.surcharge << ' ' << it.cancelled << '\n';
  }
  for (const auto& p : s.payments)
    o << "pay " << p.coo << ' ' << hex(p.form) << ' ' << p.amount << ' ' << p.linked << '\n';
  for (const auto& z : s.z_images) o << "z " << hex(z) << '\n';
  for (const auto& z : s.z_old_images) o << "zold " << hex(z) << '\n';
  o << "drawer " << s.drawer << ' ' << s.pulses << '\n';
  for (const auto& l : s.paper) o << "paper " << hex(l) << '\n';
  o << "end\n";
  return o.str();
}

// Everything is read into a local state, and out is assigned only after the last check, so a
// refused text leaves it as it was. A known line that is absent keeps the default of FiscalState,
// save for nftotals and end, which are required.
bool FiscalModel::parse(const std::string& text, FiscalState& out) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kMagic) return false;
  FiscalState s;
  // These four lists grow by push_back below, so entries a new FiscalState may bring would
  // otherwise stand before the saved ones.
  s.forms.clear();
  s.form_totals.clear();
  s.nf_names.clear();
  s.nf_totals.clear();
  bool ended = false;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string key;
    l >> key;
    // Reads as many values as the container already holds, so it suits only containers sized
    // beforehand. Too few values leave l failed, which the check at the end of the loop catches.
    auto read = [&](auto& container) {
      for (auto& v : container) l >> v;
    };
    std::string h, t;
    if (key == "day") {
      l >> s.clock_offset >> s.summer >> s.movement_day >> s.z_day;
    } else if (key == "counters") {
      l >> s.coo >> s.cro >> s.crz >> s.gnf >> s.ccf >> s.grg >> s.cdc >> s.ncn >> s.cancelled_nf;
    } else if (key == "gt") {
      l >> s.gt >> s.gt_at_z;
    } else if (key == "totals") {
      read(s.totals);
    } else if (key == "discounts") {
      read(s.discounts);
    } else if (key == "surcharges") {
      read(s.surcharges);
    } else if (key == "cancellations") {
      read(s.cancellations);
    } else if (key == "cash") {
      l >> s.supply >> s.withdrawal;
    } else if (key == "rates") {
      read(s.rates);
    } else if (key == "iss") {
      l >> s.iss_bits;
    } else if (key == "form") {
      uint64_t total = 0;
      l >> h >> total;
      if (!unhex(h, t)) return false;
      s.forms.push_back(t);
      s.form_totals.push_back(total);
    } else if (key == "nfname") {
      l >> h;
      if (!unhex(h, t)) return false;
      s.nf_names.push_back(t);
    } else if (key == "nftotals") {
      // The loop ends by failing at the end of the line, which is why this key is exempt from the
      // check on l.fail(); the count is checked after the loop instead.
      uint64_t v;
      while (l >> v) s.nf_totals.push_back(v);
    } else if (key == "doc") {
      int d = 0;
      l >> d >> s.totalled >> s.sub_discount >> s.sub_surcharge >> s.nf_due >> s.paid >>
          s.last_receipt;
      // Checked before the cast; an enumerator added after kReport would be refused until this
      // bound moves.
      if (d < 0 || d > static_cast<int>(Doc::kReport)) return false;
      s.doc = static_cast<Doc>(d);
    } else if (key == "lastreceipt") {
      read(s.last_receipt_totals);
    } else if (key == "item") {
      Item it;
      std::string c, d;
      l >> c >> d >> it.slot >> it.gross >> it.discount >> it.surcharge >> it.cancelled;
      if (!unhex(c, it.code) || !unhex(d, it.description) || it.slot < 0 || it.slot >= kSlots)
        return false;
      s.items.push_back(it);
    } else if (key == "pay") {
      Paid p;
      l >> p.coo >> h >> p.amount >> p.linked;
      if (!unhex(h, p.form)) return false;
      s.payments.push_back(p);
    } else if (key == "z" || key == "zold" || key == "paper") {
      l >> h;
      if (!unhex(h, t)) return false;
      (key == "z" ? s.z_images : key == "zold" ? s.z_old_images : s.paper).push_back(t);
    } else if (key == "drawer") {
      l >> s.drawer >> s.pulses;
    } else if (key == "end") {
      ended = true;
      break;
    }
    // "counters 1 2" fails at its third value and is refused, and so is a blank line, which has no
    // key. An unknown key with its values is skipped, since reading the key succeeded.
    if (l.fail() && key != "nftotals") return false;
  }
  // Without the end line the text was cut short.
  if (!ended || s.nf_totals.size() != 30) return false;
  for (const auto& z : s.z_images) {
    // Counted in bytes after unhex: 621 here and 308 below are the lengths answer_length gives for
    // command 88 and ext_command(55).
    if (z.size() != 621) return false;
  }
  for (const auto& z : s.z_old_images) {
    if (z.size() != 308) return false;
  }
  out = std::move(s);
  return true;
}

}  // namespace vorn::sim::bematech
