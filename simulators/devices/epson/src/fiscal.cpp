// The receipt model: the day, the fiscal receipt from its opening to its
// closing, the drawer, and what they print on the paper roll.
#include <cinttypes>
#include <cstdio>

#include "model.hpp"
#include "vorn/sim/dev/clock.hpp"

namespace vorn::sim::epson {

namespace {

// Refusals that fiscal_act returns for several commands. 0 there means done and -1 a command it
// does not know, so a new refusal code must be neither.
constexpr int kWrongState = 0x0101;
constexpr int kBadParameter = 0x0201;
constexpr int kZDue = 0x0804;

// A field of digits as its number; false when it holds anything else.
bool number(const std::string& s, uint64_t* n) {
  // An empty field fails, so with param() giving "" for a missing parameter, callers refuse absent
  // and malformed numbers by one test. *n is written only on success; leading zeros are accepted,
  // "0001500" giving 1500.
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *n = v;
  return true;
}

// Cents as text with a decimal comma and no thousands separator: 123456 gives "1234,56" and 5
// gives "0,05".
std::string money(uint64_t cents) {
  char b[40];
  std::snprintf(b, sizeof b, "%" PRIu64 ",%02" PRIu64, cents / 100, cents % 100);
  return b;
}

// A parameter the host left out reads as empty, so a short list never indexes past its end.
std::string param(const std::vector<std::string>& p, std::size_t k) {
  return k < p.size() ? p[k] : std::string();
}

// The text without its attribute prefix (ESC 0x05) and trailing blanks.
std::string printed_text(std::string s, bool* expanded) {
  *expanded = s.size() >= 2 && s[0] == 0x1B && s[1] == 0x05;
  if (*expanded) s.erase(0, 2);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A text line that carries a bar code: ESC 0x80, the symbology, height,
// width, 0x32 0x01 and the code.
bool is_bar_code(const std::string& s) {
  // The cast matters where char is signed: the byte 0x80 would then read as -128 and never equal
  // 0x80.
  return s.size() >= 2 && s[0] == 0x1B && static_cast<unsigned char>(s[1]) == 0x80;
}

// The bar code as the roll shows it, "[barras SYMBOLOGY code]"; empty for a
// sequence the printer does not take.
std::string bar_code_text(const std::string& s) {
  // Seven header bytes come before the code, so 8 is the shortest sequence with one character of
  // code. Byte 2 is the symbology, 3 the height, 4 the width.
  if (s.size() < 8 || s[5] != 0x32 || s[6] != 0x01) return {};
  const unsigned char height = static_cast<unsigned char>(s[3]);
  const unsigned char width = static_cast<unsigned char>(s[4]);
  if (height == 0 || width < 2 || width > 6) return {};
  std::string code = s.substr(7);
  if (code.size() > 50) return {};
  const char* name = nullptr;
  switch (static_cast<unsigned char>(s[2])) {
    case 2:
      name = "EAN13";
      break;
    case 3:
      name = "EAN8";
      break;
    case 4:
      name = "CODE39";
      break;
    case 5:
      name = "ITF";
      break;
    case 6:
      name = "CODABAR";
      break;
    case 73:
      // CODE128 must start with "{B", which is left off the roll. A field holding nothing but "{B"
      // ends up empty and is refused by the test after the switch.
      if (code.compare(0, 2, "{B") != 0) return {};
      code.erase(0, 2);
      name = "CODE128";
      break;
    default:
      return {};
  }
  if (code.empty()) return {};
  return std::string("[barras ") + name + " " + code + "]";
}

// Writes to the caller's roll, held by reference, one vector entry per paper line of at most the
// model's columns (48 when that is not positive).
struct Printing {
  const Model& m;
  std::vector<std::string>& roll;
  void line(const std::string& text) {
    const std::size_t cols = m.columns > 0 ? static_cast<std::size_t>(m.columns) : 48;
    // The wrapping loop would add nothing for an empty text, so the blank line is pushed here. At
    // 48 columns a text of 100 characters becomes lines of 48, 48 and 4.
    if (text.empty()) {
      roll.emplace_back();
      return;
    }
    for (std::size_t at = 0; at < text.size(); at += cols) roll.push_back(text.substr(at, cols));
  }
  // Unlike line(), a field that is blank once trimmed prints nothing at all. The expanded mark is
  // part of the text and counts towards the wrapping.
  void field(const std::string& f) {
    bool expanded = false;
    const std::string t = printed_text(f, &expanded);
    if (!t.empty()) line(expanded ? "[expandido] " + t : t);
  }
  void cut() { roll.push_back(std::string(m.columns > 0 ? m.columns : 48, '=')); }
};

// Index of the first rate with this code, or -1; callers must test the sign before using it as an
// index.
int rate_of(const Model& m, const std::string& tax) {
  for (std::size_t k = 0; k < m.rates.size(); ++k) {
    if (m.rates[k].code == tax) return static_cast<int>(k);
  }
  return -1;
}

// What the payments must reach: the running subtotal, in which adjustments and item cancellations
// are already counted.
uint64_t due(const Model& m) { return m.subtotal; }

// Adds the receipt to the grand total and the day's gross, then clears it. The sums must come
// first, since the subtotal is zeroed below.
void close_receipt(Model& m) {
  m.grand_total += m.subtotal;
  m.day_gross += m.subtotal;
  m.counters[4] += 1;  // CCF
  m.nibble = 0;
  m.stage = 0;
  m.items.clear();
  m.subtotal = m.paid = 0;
  m.consumer = {};
}

}  // namespace

// Runs one command against the model and returns 0, a refusal code or -1. m.nibble holds the open
// document: 0 none, 1 fiscal receipt, 2 linked voucher, 3 its second copy, 4 management report, 8
// non-fiscal receipt. m.stage follows a receipt: 0 opened, 1 items, 2 adjusted, 3 partly paid, 4
// paid, 5 closing lines. *printed is only ever set to true, so the caller must clear it
// beforehand.
int fiscal_act(Model& m, int command, int extension, const std::vector<std::string>& p,
               std::vector<std::string>& roll, bool* printed) {
  Printing out{m, roll};
  const bool receipt = m.nibble == 1;
  switch (command) {
    case 0x0805:  // opens the day
      // A pending Z is tested before the state, so the host gets kZDue even when the day is also
      // open. Within this function only 0x0801 clears z_due.
      if (m.z_due) return kZDue;
      if (m.day_open) return kWrongState;
      m.day_open = true;
      return 0;
    case 0x0801: {  // the Z: closes the day, extension 1 sets the clock
      if (m.nibble != 0) return kWrongState;
      // Each Z uses up one of a limited number of reductions; once none is left the day can no
      // longer be closed.
      if (m.free_reductions <= 0) return kWrongState;
      if (extension == 1) {
        const std::string date = param(p, 0), time = param(p, 1);
        uint64_t dd = 0, hh = 0;
        // The lengths and digits are proved here so that the std::stoi calls below cannot throw;
        // the numbers in dd and hh are not used themselves.
        if (date.size() != 8 || time.size() != 6 || !number(date, &dd) || !number(time, &hh))
          return kBadParameter;
        auto two = [](const std::string& t, std::size_t at) { return std::stoi(t.substr(at, 2)); };
        // The date is DDMMYYYY: "25122024" passes year 2024, month 12, day 25.
        const int64_t days =
            dev::civil_days(std::stoi(date.substr(4, 4)), two(date, 2), two(date, 0));
        // Time is HHMMSS: "134502" adds 46800 + 2700 + 2 = 49502 seconds to the days.
        const int64_t given = days * 86400 + two(time, 0) * 3600 + two(time, 2) * 60 + two(time, 4);
        // Only the distance to the computer's clock is kept, so the printer's clock goes on
        // running. A time one hour ahead gives 3600.
        m.clock_offset_s = given - dev::local_civil_seconds();
      } else if (!param(p, 0).empty() || !param(p, 1).empty()) {
        // A date or time without extension 1 is refused rather than silently ignored.
        return kBadParameter;
      }
      // The COO runs from 1 to 999999 and wraps to 1, never to 0: 999998 gives 999999, which then
      // gives 1. The CRZ below does the same at 9999.
      m.counters[0] = m.counters[0] % 999999 + 1;
      m.counters[1] = m.counters[1] % 9999 + 1;
      // The history entry and the last-Z fields take the day's gross and the new COO, so they must
      // be filled before day_gross is zeroed.
      m.z_history.push_back(
          {static_cast<int>(m.counters[1]), m.counters[0], m.movement_date, m.day_gross});
      m.last_z_date = m.movement_date;
      m.last_z_coo = m.counters[0];
      m.last_gross_sales = m.day_gross;  // what 0x090C and 0x090D then report
      --m.free_reductions;
      m.day_gross = 0;
      for (auto& r : m.rates) {
        r.at_last_z = static_cast<int64_t>(r.total);
        r.total = 0;
      }
      m.day_open = false;
      m.z_due = false;
      char head[48];
      std::snprintf(head, sizeof head, "REDUCAO Z CRZ:%04" PRId64, m.counters[1]);
      out.line(head);
      out.cut();
      *printed = true;
      return 0;
    }
    case 0x0510:  // summer time on or off
      m.lmfc = m.lmfc == 'S' ? 'N' : 'S';
      return 0;
    case 0x0707:
      // A drawer number outside the list counts no pulse, yet the command still succeeds.
      if (extension >= 0 && extension < static_cast<int>(m.drawer_pulses.size())) {
        ++m.drawer_pulses[static_cast<std::size_t>(extension)];
      }
      return 0;
    case 0x0A20:
      if (m.z_due) return kZDue;
      // Kept for the next opening, which is where the consumer is printed; a missing parameter is
      // stored as empty.
      for (std::size_t k = 0; k < 4; ++k) m.consumer[k] = param(p, k);
      m.consumer_extension = extension;
      return 0;
    case 0x0A01: {
      if (m.z_due) return kZDue;
      if (!m.day_open || m.nibble != 0) return kWrongState;
      m.counters[0] = m.counters[0] % 999999 + 1;
      m.nibble = 1;
      m.stage = 0;
      m.items.clear();
      m.subtotal = m.paid = 0;
      char coo[32];
      std::snprintf(coo, sizeof coo, "COO:%06" PRId64, m.counters[0]);
      out.line(m.owner);
      out.line(coo);
      out.line("CUPOM FISCAL");
      if (m.consumer_extension == 1) {
        bool e = false;
        if (!printed_text(m.consumer[0], &e).empty())
          out.line("CPF/CNPJ: " + printed_text(m.consumer[0], &e));
        if (!printed_text(m.consumer[1], &e).empty())
          out.line("NOME: " + printed_text(m.consumer[1], &e));
        // Both address fields are joined before trimming, so blanks padding the first one stay
        // inside the text.
        const std::string a = printed_text(m.consumer[2] + m.consumer[3], &e);
        if (!a.empty()) out.line("END: " + a);
      }
      *printed = true;
      return 0;
    }
    case 0x0A02: {
      // Items are taken until the first payment moves the stage to 3. After an adjustment they are
      // still taken, and the stage returns to 1.
      if (!receipt || m.stage > 2) return kWrongState;
      Item it;
      it.code = param(p, 0);
      it.description = param(p, 1);
      it.unit = param(p, 3);
      it.tax = param(p, 5);
      // Quantity is 7 digits in thousandths, price 8 digits in cents. All checks come before any
      // total changes, so a refused item leaves the receipt as it was.
      if (param(p, 2).size() != 7 || param(p, 4).size() != 8 ||
          !number(param(p, 2), &it.quantity) || !number(param(p, 4), &it.price) || it.quantity == 0)
        return kBadParameter;
      const int rate = rate_of(m, it.tax);
      if (rate < 0 || m.rates[static_cast<std::size_t>(rate)].rate == 0) return kBadParameter;
      // Dividing by 1000 undoes the thousandths and drops the fraction: 1,500 x 9,99 is 1500 * 999
      // / 1000 = 1498, printed as 14,98.
      it.total = it.quantity * it.price / 1000;
      m.rates[static_cast<std::size_t>(rate)].total += it.total;
      m.subtotal += it.total;
      m.items.push_back(it);
      m.stage = 1;
      char head[16];
      std::snprintf(head, sizeof head, "%03zu ", m.items.size());
      out.line(head + it.code + " " + it.description);
      char qty[64];
      std::snprintf(qty, sizeof qty, "%" PRIu64 ",%03" PRIu64 " %s x %s %s", it.quantity / 1000,
                    it.quantity % 1000, it.unit.c_str(), money(it.price).c_str(), it.tax.c_str());
      out.line(std::string(qty) + " " + money(it.total));
      *printed = true;
      return 0;
    }
    case 0x0A04: {
      if (!receipt) return kWrongState;
      uint64_t v = 0;
      if (!number(param(p, 0), &v)) return kBadParameter;
      uint64_t amount = 0;
      switch (extension) {
        case 2:
        case 3:
          // The value is a percentage in hundredths: 1000 means 10,00%, so a subtotal of 5000
          // gives 5000 * 1000 / 10000 = 500 cents.
          amount = m.subtotal * v / 10000;
          break;
        case 5:
        case 6:
        case 7:
          amount = v;
          break;
        default:
          return kBadParameter;
      }
      const bool discount = extension == 2 || extension == 6;
      if (discount) {
        // The subtotal is unsigned, so a larger discount would wrap round to a huge amount.
        if (amount > m.subtotal) return kBadParameter;
        m.subtotal -= amount;
      } else {
        m.subtotal += amount;
      }
      m.stage = 2;
      out.line((discount ? "DESCONTO " : "ACRESCIMO ") + money(amount));
      *printed = true;
      return 0;
    }
    case 0x0A18: {
      // Extension 8 drops the whole receipt: it clears what close_receipt clears of items and
      // sums, but adds nothing to the grand total or the day's gross.
      if (extension == 8) {
        if (m.nibble != 1) return kWrongState;
        m.counters[5] += 1;  // cancelled receipts
        out.line("CUPOM CANCELADO");
        out.cut();
        m.nibble = 0;
        m.stage = 0;
        m.items.clear();
        m.subtotal = m.paid = 0;
        *printed = true;
        return 0;
      }
      uint64_t n = 0;
      // Items are numbered from 1, as printed on their lines.
      if (!receipt || extension != 4 || !number(param(p, 0), &n) || n < 1 || n > m.items.size())
        return kBadParameter;
      Item& it = m.items[n - 1];
      if (it.cancelled) return kBadParameter;
      // The item is marked and not erased, so the numbers of later items do not shift and a second
      // cancellation can be refused.
      it.cancelled = true;
      m.subtotal -= it.total;
      const int rate = rate_of(m, it.tax);
      if (rate >= 0) m.rates[static_cast<std::size_t>(rate)].total -= it.total;
      out.line("ITEM " + param(p, 0) + " CANCELADO -" + money(it.total));
      *printed = true;
      return 0;
    }
    case 0x0A05: {
      if (!receipt) return kWrongState;
      uint64_t form = 0, amount = 0;
      if (!number(param(p, 0), &form) || !number(param(p, 1), &amount) || form < 1 ||
          form > m.forms.size())
        return kBadParameter;
      PaymentForm& f = m.forms[form - 1];
      f.total += amount;
      // Queues the receipt's COO with the form number; 0x0E30 needs this pair to open the linked
      // voucher.
      if (f.linkable) m.vouchers_due.emplace_back(m.counters[0], static_cast<int>(form));
      m.paid += amount;
      // Payments may come in parts and may exceed the amount due; 0x0A06 prints the excess as
      // change.
      m.stage = m.paid >= due(m) ? 4 : 3;
      out.line(f.name + " " + money(amount));
      bool e = false;
      for (std::size_t k = 2; k < 4; ++k) {
        if (!printed_text(param(p, k), &e).empty()) out.field(param(p, k));
      }
      *printed = true;
      return 0;
    }
    case 0x0A22:
      if (!receipt || m.paid < due(m)) return kWrongState;
      m.stage = 5;
      for (const auto& line : p) {
        bool e = false;
        if (!printed_text(line, &e).empty()) m.closing_lines.push_back(printed_text(line, &e));
        out.field(line);
      }
      *printed = true;
      return 0;
    case 0x0A23:
      if (!receipt) return kWrongState;
      for (const auto& line : p) {
        bool e = false;
        if (!printed_text(line, &e).empty()) m.closing_lines.push_back(printed_text(line, &e));
        out.field(line);
      }
      *printed = true;
      return 0;
    case 0x0A06: {
      if (!receipt) return kWrongState;
      if (m.paid < due(m)) return kWrongState;
      // The total and change are printed before close_receipt, which zeroes both sums: 5000 paid
      // on 4250 prints a change of 7,50.
      out.line("TOTAL R$ " + money(m.subtotal));
      if (m.paid > m.subtotal) out.line("TROCO R$ " + money(m.paid - m.subtotal));
      out.cut();
      close_receipt(m);
      *printed = true;
      return 0;
    }
    case 0x0E06:  // closes the non-fiscal document open
      // A fiscal receipt (1) is not closed here but by 0x0A06 or by cancelling it.
      if (m.nibble != 2 && m.nibble != 3 && m.nibble != 4 && m.nibble != 8) return kWrongState;
      m.nibble = 0;
      out.cut();
      *printed = true;
      return 0;
    case 0x0E01: {
      if (m.z_due) return kZDue;
      if (!m.day_open || m.nibble != 0) return kWrongState;
      uint64_t n = 0;
      // Extension 4 opens the management report numbered from 1 in p[0]; extension 0 opens a
      // non-fiscal receipt, whose sums start from zero.
      if (extension == 4) {
        if (!number(param(p, 0), &n) || n < 1 || n > m.reports.size()) return kBadParameter;
        m.nibble = 4;
      } else if (extension == 0) {
        m.nibble = 8;
        m.subtotal = m.paid = 0;
      } else {
        return kBadParameter;
      }
      m.counters[0] = m.counters[0] % 999999 + 1;
      char coo[32];
      std::snprintf(coo, sizeof coo, "COO:%06" PRId64, m.counters[0]);
      out.line(coo);
      out.line(extension == 4 ? "RELATORIO GERENCIAL " + m.reports[n - 1]
                              : std::string("COMPROVANTE NAO FISCAL"));
      *printed = true;
      return 0;
    }
    case 0x0E15: {
      uint64_t n = 0, amount = 0;
      if (m.nibble != 8) return kWrongState;
      if (!number(param(p, 0), &n) || n < 1 || n > m.nonfiscal.size() ||
          !number(param(p, 1), &amount))
        return kBadParameter;
      m.subtotal += amount;
      out.line(m.nonfiscal[n - 1] + " " + money(amount));
      *printed = true;
      return 0;
    }
    case 0x0E1A: {
      uint64_t form = 0, amount = 0;
      if (m.nibble != 8) return kWrongState;
      if (!number(param(p, 0), &form) || !number(param(p, 1), &amount) || form < 1 ||
          form > m.forms.size())
        return kBadParameter;
      m.forms[form - 1].total += amount;
      m.paid += amount;
      ++m.nonfiscal_pays;
      out.line(m.forms[form - 1].name + " " + money(amount));
      *printed = true;
      return 0;
    }
    case 0x0E30: {
      if (m.nibble != 0) return kWrongState;
      // A second copy needs no waiting payment and takes no new COO.
      if (extension == 4) {
        m.nibble = 3;
        out.line("SEGUNDA VIA COMPROVANTE VINCULADO");
        *printed = true;
        return 0;
      }
      uint64_t form = 0, amount = 0, coo = 0;
      if (extension != 0 || !number(param(p, 0), &form) || !number(param(p, 1), &amount) ||
          !number(param(p, 3), &coo))
        return kBadParameter;
      for (auto it = m.vouchers_due.begin(); it != m.vouchers_due.end(); ++it) {
        // Both the receipt's COO and the form must match. The entry is then erased, so each queued
        // payment yields one voucher.
        if (it->first != static_cast<int64_t>(coo) || it->second != static_cast<int>(form))
          continue;
        m.vouchers_due.erase(it);
        m.nibble = 2;
        m.counters[0] = m.counters[0] % 999999 + 1;
        char head[64];
        std::snprintf(head, sizeof head, "COMPROVANTE VINCULADO COO %06" PRIu64, coo);
        out.line(head);
        out.line(m.forms[form >= 1 && form <= m.forms.size() ? form - 1 : 0].name + " " +
                 money(amount));
        *printed = true;
        return 0;
      }
      return 0x0E15;  // no such payment waiting
    }
    case 0x0E02:
    case 0x0E32:
      if (m.nibble != 2 && m.nibble != 3 && m.nibble != 4 && m.nibble != 8) return 0x0E01;
      // 0x0E32 must carry exactly 15 lines; 0x0E02 takes any number.
      if (command == 0x0E32 && p.size() != 15) return kBadParameter;
      // Every line is checked before the second loop prints, so one bad line leaves the roll
      // untouched. The limit of 50 counts the attribute prefix and trailing blanks too.
      for (const auto& line : p) {
        if (is_bar_code(line)) {
          if (command != 0x0E02 || bar_code_text(line).empty()) return kBadParameter;
        } else if (line.size() > 50) {
          return kBadParameter;
        }
      }
      for (const auto& line : p) {
        if (is_bar_code(line)) {
          out.line(bar_code_text(line));
          continue;
        }
        bool e = false;
        const std::string t = printed_text(line, &e);
        // Uses line() and not field(), so a blank line still takes its place on the paper.
        out.line(e ? "[expandido] " + t : t);
      }
      *printed = true;
      return 0;
    case 0x0802:
      if (!m.day_open || m.nibble != 0) return kWrongState;
      out.line("LEITURA X");
      out.cut();
      *printed = true;
      return 0;
    case 0x0701:
    case 0x0702: {
      uint64_t n = 1;
      // 0x0702 reads no parameter and feeds one line; 0x0701 feeds as many as p[0] says.
      if (command == 0x0701 && !number(param(p, 0), &n)) return kBadParameter;
      for (uint64_t k = 0; k < n; ++k) out.line("");
      *printed = true;
      return 0;
    }
    case 0x0903:
      return 0;
    default:
      return -1;  // not the receipt model's
  }
}

}  // namespace vorn::sim::epson
