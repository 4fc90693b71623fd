// The Sweda printer on the kit: framing, the answers of its model (status,
// sequence counter, fiscal status, the X demand, a peripheral state) and
// its own faults.
#include <cstdio>
#include <cstring>
#include <string_view>
#include <map>
#include <optional>
#include <utility>

#include "tables.hpp"
#include "vorn/sim/dev/answering.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/sim/sweda.hpp"

namespace vorn::sim::sweda {

namespace {

// Comes to 709 bytes; cut() refuses what it has gathered once it reaches this size with no '}' in
// it.
constexpr std::size_t kMaxFrame = 4 + 640 + 1 + 64;  // refused past the longest frame

// Relies on cut() having checked the ESC and the '.', and reads just the two characters after
// them: ESC ".23}" gives 23. Five bytes is the shortest whole frame, one without data.
int command_of(std::string_view frame) {
  if (frame.size() < 5) return -2;
  const char a = frame[2], b = frame[3];
  if (a == '+' && b == '+') return -1;
  if (a < '0' || a > '9' || b < '0' || b > '9') return -2;
  return (a - '0') * 10 + (b - '0');
}

std::string label_of(int command) {
  if (command == -1) return "++";
  if (command < 0) return "BAD";
  char t[16];
  std::snprintf(t, sizeof t, "%02d", command);
  return t;
}

// text at pos, cut or padded with `fill` to n characters.
void put(std::string& a, int pos, const std::string& text, int n, char fill = ' ') {
  // Writes in place and stops at the end of `a`, so an answer keeps its length whatever the text.
  // put(a, 2, "AB", 4) sets "AB" and two fills at 2 to 5; an empty text just fills the field.
  for (int i = 0; i < n; ++i) {
    const std::size_t at = static_cast<std::size_t>(pos + i);
    if (at >= a.size()) return;
    a[at] = i < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(i)] : fill;
  }
}
// The last n digits of a number.
std::string digits(long long v, int n) {
  char t[32];
  // m becomes 10 to the n. The widest field asked for has 18 digits, which still fits a long long;
  // 19 would overflow.
  long long m = 1;
  for (int i = 0; i < n; ++i) m *= 10;
  // digits(12345, 4) gives "2345" and digits(7, 3) gives "007". The second modulo brings a
  // negative value into range, so -1 in 3 digits is "999" and no sign shifts the field.
  std::snprintf(t, sizeof t, "%0*lld", n, ((v % m) + m) % m);
  return t;
}
// The text right-aligned in n characters, blank-filled.
std::string right(const std::string& text, int n) {
  // A text that is too long loses its head, not its tail: "ABCDE" in 3 characters is "CDE".
  if (static_cast<int>(text.size()) >= n)
    return text.substr(text.size() - static_cast<std::size_t>(n));
  return std::string(static_cast<std::size_t>(n) - text.size(), ' ') + text;
}
// Starts an answer of zeros, so a position that nobody fills reads '0'. Positions count from the
// '+' at 0, without the leading '.' that answer() adds. The length must be at least 1.
std::string blank_answer(int length) {
  std::string a(static_cast<std::size_t>(length), '0');
  a[0] = '+';
  return a;
}
// "+0" and blanks: a block of names.
std::string names_answer(int length) {
  std::string a(static_cast<std::size_t>(length), ' ');
  a[0] = '+';
  a[1] = '0';
  return a;
}

}  // namespace

// The major character is not looked at, but the model is: minor '7' with model 'H', the defaults,
// is 1.15, while minor '0' with 'F' is not.
bool Identity::is_1_15() const {
  return line == 1 && (minor == '0' || minor == '2' || minor == '7') && model >= 'G' &&
         model <= 'L';
}

dev::Fault lost_fault() { return dev::device_fault(kLost); }
dev::Fault restart_fault() { return dev::device_fault(kRestart); }
dev::Fault oversize_fault(int bytes) { return dev::device_fault(kOversize, {bytes}); }
// The text is the inner part of the reply; answer() puts the '.' and the '}' round it.
dev::Fault answer_fault(std::string text) {
  dev::Fault f = dev::device_fault(kAnswer);
  f.bytes = std::move(text);
  return f;
}
dev::Fault message_fault(int index) { return dev::device_fault(kMessage, {index}); }
// The characters travel as ints in the fault's values, and answer() casts them back.
dev::Fault peripheral_fault(char aut, char slip, char stat) {
  return dev::device_fault(kPeripheral, {aut, slip, stat});
}

// The printer's state and behaviour behind the kit's Protocol. cut() finds a frame in the incoming
// bytes, answer() turns it into a reply through the faults, the refusals and then execute(), and
// state_text() and restore() carry part of `fiscal` to and from the state file. Printer's setters
// change these fields under hold().
struct Printer::Impl : dev::Protocol {
  // Stays in 0 to 9999: execute() wraps it, and 23 reports it in four digits.
  int sequence = 0;
  int x_demand = 0;  // commands still refused; negative: until a 13
  char status[3] = {'0', '0', '0'};
  bool peripheral = false;
  char peripheral_state[3] = {'0', '0', '0'};
  Identity id;
  Fiscal fiscal;
  Tables tables;
  LastZ last_z;
  std::vector<std::string> z_lines;  // the "++" answers still to give
  // Index in z_lines of the next line to give; start_z() resets both together.
  std::size_t z_next = 0;
  bool z_reading = false;  // from 59 to its "]"
  int incomplete_limit_ms = 4000;
  std::map<int, int> busy;
  // Has an entry for the same commands as `busy`; set_busy() adds and removes the two together.
  std::map<int, bool> busy_before;  // DSR down before the answer, which waits
  std::map<int, std::string> canned;
  std::map<std::pair<int, std::string>, std::string> canned_for;
  struct CommandFault {
    // `after` counts down the frames still let through, then `frames` counts those that fail.
    int command, kind, frames, after;
  };
  std::vector<CommandFault> command_faults;

  // The fault of this command's frame, if one is due (0: none).
  int take_command_fault(int command) {
    // The oldest entry for the command decides, and later ones for it wait until that one is used
    // up. With after 2 and frames 1, two frames pass, the third returns the kind and the entry
    // goes. An entry with frames 0 still strikes once.
    for (auto it = command_faults.begin(); it != command_faults.end(); ++it) {
      if (it->command != command) continue;
      if (it->after > 0) {
        --it->after;
        return 0;
      }
      const int kind = it->kind;
      if (--it->frames <= 0) command_faults.erase(it);
      return kind;
    }
    return 0;
  }

  // Judges the bytes gathered so far from the front, one step a call. For "xx" followed by ESC
  // ".23}", the first result drops 2 bytes and the next takes a frame of 5.
  dev::Cut cut(std::string_view p) override {
    if (p.empty()) return {dev::Cut::kWait, 0};
    if (static_cast<unsigned char>(p[0]) != kEsc) {
      // Noise goes up to the next ESC, or whole when there is none, so the start of a real frame
      // is kept.
      const std::size_t esc = p.find(static_cast<char>(kEsc));
      return {dev::Cut::kDrop, esc == std::string_view::npos ? p.size() : esc};
    }
    if (p.size() < 2) return {dev::Cut::kWait, 0};
    // Drops the ESC alone, because the byte after it may be the ESC that opens a frame.
    if (p[1] != '.') return {dev::Cut::kDrop, 1};
    // The search starts after the two command characters, so a '}' in their place does not end the
    // frame.
    const std::size_t end = p.size() > 4 ? p.find('}', 4) : std::string_view::npos;
    if (end != std::string_view::npos) return {dev::Cut::kFrame, end + 1};
    if (p.size() >= kMaxFrame) return {dev::Cut::kReject, p.size()};
    return {dev::Cut::kWait, 0};
  }

  std::string refusal_text(int index) const {
    const auto& m = messages();
    // An index outside the table falls back to message 0, so a refusal still has a text.
    const std::string& text = index >= 0 && index < static_cast<int>(m.size()) ? m[index] : m[0];
    return "-0000" + text;
  }

  bool old_line() const { return id.line == 2 || id.line == 3; }

  // Command 27: the data picks the block, and the fields are laid over a zero-filled answer at the
  // positions of tables.hpp. Unlisted data, none at all included, answers "+0".
  std::string info(const std::string& block) const {
    if (block == "1") {
      std::string a = blank_answer(pos::kInfoLength);
      put(a, pos::kInfoEcf, digits(id.ecf_number, 3), 3);
      a[pos::kInfoBlock] = '1';
      put(a, pos::kInfoDate, fiscal.date, 6);
      put(a, pos::kInfoCoo, digits(fiscal.coo, 4), 4);
      // Blank on 0.2 alone. Block "G" carries the same '1' on 0.2 and 0.3, so this mark is what
      // tells the two apart.
      a[pos::kInfoMark] = id.line == 2 ? ' ' : '1';
      put(a, pos::kInfoCrz, digits(fiscal.crz, 4), 4);
      put(a, pos::kInfoCcf, digits(fiscal.ccf, 4), 4);
      put(a, pos::kInfo18, fiscal.info18, 17);
      put(a, pos::kInfo43, fiscal.info43, 12);
      a[pos::kInfoModel] = id.model;
      return a;
    }
    if (block == "G") {
      std::string a = blank_answer(pos::kGLength);
      a[pos::kGBlock] = old_line() ? '1' : 'G';
      put(a, pos::kGCro, digits(fiscal.cro, 4), 4);
      a[pos::kGMajor] = id.major;
      a[pos::kGMajor + 1] = '.';
      a[pos::kGMinor] = id.minor;
      put(a, pos::kG29, fiscal.g29, 17);
      return a;
    }
    if (block == "2") {
      std::string a = blank_answer(pos::kSerial2Length);
      // The serial ends at kSerial2End itself, so the field from 2 has kSerial2End - 1 characters.
      put(a, 2, right(id.serial, pos::kSerial2End - 1), pos::kSerial2End - 1);
      return a;
    }
    if (block == "3") {
      std::string a = blank_answer(pos::kSerial3Length);
      put(a, pos::kBrand3, id.brand, 5);
      // The serial starts right after the 5 brand characters and ends at kSerial3End inclusive,
      // hence the 4 and not 5.
      const int n = pos::kSerial3End - pos::kBrand3 - 4;
      put(a, pos::kBrand3 + 5, right(id.serial, n), n);
      return a;
    }
    if (block == "9") {
      std::string a = blank_answer(pos::kInfo9Length);
      put(a, pos::kInfo9Cro, digits(fiscal.cro, 4), 4);
      return a;
    }
    if (block == "H") {
      // Other lines refuse this block with message 3, where an unlisted block gets "+0".
      if (!id.is_1_15()) return refusal_text(3);
      std::string a = blank_answer(pos::kHLength);
      put(a, pos::kHSerial, id.serial, 20);
      put(a, pos::kHVersion, id.version_text, 12);
      put(a, pos::kHCrz, digits(fiscal.crz, 4), 4);
      // CCF and COO have six digits here and four in block "1": a COO of 12345 reads 012345 here
      // and 2345 there.
      put(a, pos::kHCcf, digits(fiscal.ccf, 6), 6);
      put(a, pos::kHCoo, digits(fiscal.coo, 6), 6);
      a[pos::kHMemory] = id.memory;
      put(a, pos::kH39, fiscal.h39, 4);
      put(a, pos::kHGnf, digits(fiscal.gnf, 6), 6);
      put(a, pos::kHGrg, digits(fiscal.grg, 6), 6);
      put(a, pos::kHCdc, digits(fiscal.cdc, 4), 4);
      put(a, pos::kH111, fiscal.h111, 14);
      return a;
    }
    if (block == "M") {
      std::string a = blank_answer(pos::kMLength);
      put(a, pos::kMTotal, digits(fiscal.mfd_total, 9), 9);
      put(a, pos::kMUsed, digits(fiscal.mfd_used, 9), 9);
      return a;
    }
    return "+0";
  }

  // One owner record at pos (blank when the owner is not there).
  void put_owner(std::string& a, int at, std::size_t n) const {
    // Blanks the whole record first, 22 + 21 + 16 + 6 + 4 = 69 characters, so an absent owner
    // reads as spaces and not as the zeros of blank_answer().
    put(a, at, "", 69);
    if (n >= fiscal.owners.size()) return;
    const Owner& o = fiscal.owners[n];
    put(a, at, o.cnpj, 22);
    put(a, at + 22, o.ie, 21);
    put(a, at + 43, "", 16, '0');
    put(a, at + 59, o.date, 6);
    put(a, at + 65, o.time, 4);
  }

  std::string owners(const std::string& letter) const {
    if (letter.size() != 1) return "+0";
    const char c = letter[0];
    // One owner a letter: 'H' gives owner 0 and 'L' owner 4.
    if (!old_line() && c >= 'H' && c <= 'L') {
      std::string a = blank_answer(pos::kOwnerLength);
      put_owner(a, pos::kOwnerAt, static_cast<std::size_t>(c - 'H'));
      return a;
    }
    if (old_line() && c >= 'A' && c <= 'C') {
      std::string a = blank_answer(pos::kOwnerOldLength);
      // Two owners a letter on the old line: 'B' starts at 2 and gives owners 2 and 3.
      const auto first = static_cast<std::size_t>(c - 'A') * 2;
      // The old record keeps its date right after the IE.
      for (std::size_t k = 0; k < 2; ++k) {
        const int at = k == 0 ? pos::kOwnerAt : pos::kOwnerSecond;
        // 22 + 21 + 6 + 4 = 53; this record lacks the 16 zeros that put_owner() writes before the
        // date.
        put(a, at, "", 53);
        if (first + k >= fiscal.owners.size()) continue;
        const Owner& o = fiscal.owners[first + k];
        put(a, at, o.cnpj, 22);
        put(a, at + 22, o.ie, 21);
        put(a, at + 43, o.date, 6);
        put(a, at + 49, o.time, 4);
      }
      return a;
    }
    return "+0";
  }

  // The firmware generation the block layouts follow: 0 for 0.2/0.3, 1 for
  // 1.00 and 1.A, 2 for 1.10 and 1.14, 3 for 1.15 (as 27 "G" and 27 "1"
  // tell them).
  int generation() const {
    if (old_line()) return 0;
    // Must come before the minor check: a 1.15 printer shares its minor characters with generation
    // 2 and differs by the model. Minor '0' gives 3 with model 'H', 2 with 'F' and 1 with 'E'.
    if (id.is_1_15()) return 3;
    if (id.minor == '1' ||
        ((id.minor == '0' || id.minor == '2' || id.minor == '7') && id.model == 'F'))
      return 2;
    return 1;
  }

  // `k` is the place within the block and `n` the index in the table. A rate the table lacks
  // leaves the blanks of names_answer() there; put_form() does the same for names.
  void put_rate(std::string& a, int first, int k, std::size_t n) const {
    if (n >= tables.rates.size()) return;
    const bool old = generation() == 0;
    const int p = first + k * (old ? pos::kRateStepOld : pos::kRateStep);
    put(a, p, tables.rates[n].code, 3);
    put(a, p + (old ? pos::kRateDigitsOld : pos::kRateDigits), tables.rates[n].digits, 4);
  }

  void put_form(std::string& a, int at, int width, std::size_t n) const {
    if (n < tables.payment_forms.size()) put(a, at, tables.payment_forms[n], width);
  }

  // Command 29 spreads the tables over several letters. Rates: "3" has 0 to 3, "4" 4 to 10 and "5"
  // 11 to 14. Payment forms: "5" has 0 to 2, "6" 3 to 9, "Q" 10 to 14 and "R" 15 to 19. Changing
  // one loop's bounds means moving the start of the next block too.
  std::string table_block(const std::string& letter) const {
    if (letter.size() != 1) return "+0";
    const char c = letter[0];
    const int g = generation();
    const pos::FormsLayout& f = g == 0 ? pos::kFormsOld : g == 1 ? pos::kForms1 : pos::kForms110;
    std::string a = names_answer(pos::kTableLength);
    if (c == '3') {
      for (int k = 0; k < 4; ++k) put_rate(a, pos::kRates3At, k, static_cast<std::size_t>(k));
    } else if (c == '4') {
      for (int k = 0; k < 7; ++k) put_rate(a, pos::kRatesAt, k, static_cast<std::size_t>(4 + k));
    } else if (c == '5') {
      for (int k = 0; k < 4; ++k) put_rate(a, pos::kRatesAt, k, static_cast<std::size_t>(11 + k));
      for (int k = 0; k < 3; ++k)
        put_form(a, f.first5 + k * f.width, f.width, static_cast<std::size_t>(k));
    } else if (c == '6') {
      for (int k = 0; k < 7; ++k)
        put_form(a, f.first6 + k * f.width, f.width, static_cast<std::size_t>(3 + k));
    } else if (c == 'F' && g >= 2) {
      // This block is zero-filled and has its own length, so it replaces the blank answer made
      // above.
      a = blank_answer(pos::kFLength);
      a[pos::kF89] = fiscal.f89;
    } else if ((c == 'Q' || c == 'R') && g == 3) {
      const int first = c == 'Q' ? 10 : 15;
      for (int k = 0; k < 5; ++k)
        put_form(a, pos::kFormsQR + k * 16, 16, static_cast<std::size_t>(first + k));
    } else if (std::string_view(g == 0 ? "789" : "789ABCD").find(c) != std::string_view::npos) {
      // 0.2/0.3 keep their owners in "A"-"C".
      const int block = static_cast<int>(std::string_view("789ABCD").find(c));
      for (int k = 0; k < pos::kSlotsPerBlock; ++k) {
        // Slots run on from block to block: 'A' is at index 3 of "789ABCD", so with 8 slots a
        // block it starts at slot 24. A slot past the table reads as a bare '&'.
        const auto slot = static_cast<std::size_t>(block * pos::kSlotsPerBlock + k);
        const std::string e =
            slot < tables.totaliser_slots.size() ? tables.totaliser_slots[slot] : std::string("&");
        put(a, pos::kSlotsAt + k * pos::kSlotWidth, e, pos::kSlotWidth);
      }
    } else {
      // Letters without a table here go to the owner records, which answer "+0" to one they do not
      // know.
      return owners(letter);
    }
    return a;
  }

  std::string linkable_block(const std::string& letter) const {
    if (letter.size() != 1 || letter[0] < 'C' || letter[0] > 'F' || generation() < 2) return "+0";
    std::string a = names_answer(pos::kTableLength);
    // Three entries a block, so 'D' has entries 3 to 5 and 'F' ends at 11. Block 'C' starts at a
    // position of its own.
    const int block = letter[0] - 'C';
    const int first = block == 0 ? pos::kLinkC : pos::kLinkAt;
    for (int k = 0; k < 3; ++k) {
      const auto n = static_cast<std::size_t>(block * 3 + k);
      const std::string e = n < tables.linkables.size() ? tables.linkables[n] : std::string();
      // Missing entries and the tails of short ones are filled with '0', unlike the blanks of the
      // other name tables.
      put(a, first + k * pos::kLinkWidth, e, pos::kLinkWidth, '0');
    }
    return a;
  }

  std::string fiscal_status() const {
    // Both layouts carry these fields at different positions; a negative `linked` marks a layout
    // without that field.
    const pos::FiscalStatus& p = old_line() ? pos::kStatusOld : pos::kStatusNew;
    std::string a = blank_answer(pos::kStatusLength);
    a[static_cast<std::size_t>(p.closed)] = fiscal.closed;
    put(a, p.document, fiscal.document, 8);
    a[static_cast<std::size_t>(p.z_due)] = fiscal.z_due ? 'F' : '0';
    put(a, p.clock, fiscal.clock, 10);
    a[static_cast<std::size_t>(p.summer)] = fiscal.summer;
    a[static_cast<std::size_t>(p.day)] = fiscal.day;
    a[static_cast<std::size_t>(p.sensor)] = fiscal.sensor;
    if (p.linked >= 0) a[static_cast<std::size_t>(p.linked)] = fiscal.linked;
    return a;
  }

  std::string z_item(const ZItem& i) const {
    // The tag "T1800" with value 1500 gives T1800, fourteen zeros and 1500.
    std::string t(static_cast<std::size_t>(pos::kZItem), ' ');
    put(t, 0, i.tag, 5);
    put(t, 5, digits(i.value, 18), 18);
    return t;
  }

  // Line 1 as the answer of 59; the later lines kept for "++".
  std::string start_z() {
    const LastZ& z = last_z;
    std::string a = names_answer(pos::kZLine1);
    put(a, pos::kZCrz, digits(z.crz, 4), 4);
    put(a, pos::kZCoo, digits(z.coo, 6), 6);
    // A date of another length becomes zeros, so the substr calls below stay in range; "18122026"
    // prints as 18/12/2026.
    const std::string d = z.date.size() == 8 ? z.date : std::string(8, '0');
    put(a, pos::kZDate, d.substr(0, 2) + "/" + d.substr(2, 2) + "/" + d.substr(4, 4), 10);
    put(a, pos::kZCro, digits(z.cro, 4), 4);
    // A second 59 in the middle of a reading starts again from the first line.
    z_lines.clear();
    z_next = 0;
    z_reading = true;
    z_lines.push_back("+0 REDUCAO Z");
    std::string l3 = names_answer(pos::kZItems3);
    put(l3, pos::kZGt, digits(z.gt, 18), 18);
    put(l3, pos::kZGtInitial, digits(z.gt_initial, 18), 18);
    std::size_t i = 0;
    for (; i < z.items.size() && i < static_cast<std::size_t>(pos::kZItemsOn3); ++i)
      l3 += z_item(z.items[i]);
    z_lines.push_back(l3);
    while (i < z.items.size()) {
      std::string l = names_answer(pos::kZItems);
      for (int k = 0; k < pos::kZItemsALine && i < z.items.size(); ++k) l += z_item(z.items[i++]);
      z_lines.push_back(l);
    }
    return a;
  }

  // Outside a reading "++" is a plain command.
  std::string next_z_line() {
    // The "]" clears z_reading, so a further "++" gets "+0" like one sent with no reading open.
    if (!z_reading) return "+0";
    if (z_next < z_lines.size()) return z_lines[z_next++];
    if (last_z.never_ends) return "+0 MAIS UMA LINHA";
    z_reading = false;
    return "]";
  }

  std::string execute(int command, const std::string& data) {
    // Moves before the canned answers are looked up, so a command with a canned answer counts as
    // well. 23 does not count, and a query leaves the number it reports as it was. After 9999
    // comes 0.
    if (command != 23) sequence = (sequence + 1) % 10000;
    if (command == 13 && x_demand < 0) x_demand = 0;
    // An answer set for this command with this data wins over one set for the command alone, and
    // both win over the model.
    if (auto it = canned_for.find({command, data}); it != canned_for.end()) return it->second;
    if (auto it = canned.find(command); it != canned.end()) return it->second;
    switch (command) {
      case 23: {
        char t[32];
        // The counter sits at 7 to 10: "+0", three status characters, "00", then four digits. With
        // status zeros and sequence 7 the text is +000000000700000.
        std::snprintf(t, sizeof t, "+0%c%c%c00%04d00000", status[0], status[1], status[2],
                      sequence);
        return t;
      }
      case 27:
        return info(data);
      case 28:
        return data.empty() ? fiscal_status() : linkable_block(data);
      case 29:
        return table_block(data);
      case 22:
      case 43:
        return std::string("+000") + fiscal.drawer;
      case 41:
        // Ends a Z reading before its "]", so the next "++" is a plain command again.
        z_reading = false;
        return "+0";
      case 59:
        return start_z();
      case -1:
        return next_z_line();
      default:
        return "+0";
    }
  }

  // Decides in order: a fault set for the command, the queued faults, the X demand, the peripheral
  // state and at last execute(). What stops earlier leaves the sequence counter and the Z reading
  // as they were, except for the extra step of kLostSkip.
  dev::Reply answer(std::string_view frame, std::vector<dev::Fault>& faults) override {
    dev::Reply reply;
    const int command = command_of(frame);
    reply.label = label_of(command);
    // Returns with the label alone, before take_command_fault(), so such a frame does not use up a
    // fault waiting for its command.
    if (command == -2 || !dev::reaches_device(faults)) return reply;
    std::string text;
    bool forced = false, lost = false;
    switch (take_command_fault(command)) {
      case kDropped:
        // Leaves before execute(), so the counter stays where it was, unlike with kLost.
        faults.push_back(dev::fault(dev::FaultKind::kSilence));
        return reply;
      case kLost:
        lost = true;
        break;
      case kLostSkip:
        lost = true;
        // Comes on top of the step execute() makes: from 7 the counter goes to 9.
        sequence = (sequence + 1) % 10000;
        break;
      default:
        break;
    }
    std::string before;
    for (const dev::Fault& f : faults) {
      if (f.kind != dev::FaultKind::kDevice) continue;
      const int v0 = f.values.empty() ? 0 : f.values[0];
      switch (f.code) {
        case kLost:
          lost = true;
          break;
        case kRestart:
          // With the answer "+0" the line carries ".+.+0}", a fresh start at the third byte.
          before += ".+";
          break;
        case kOversize:
          // A value of 10 gives '.' and nine 'A', ten bytes in all; 0 or 1 gives the '.' alone.
          before += "." + std::string(v0 > 1 ? static_cast<std::size_t>(v0 - 1) : 0, 'A');
          break;
        case kAnswer:
          text = f.bytes;
          forced = true;
          break;
        case kMessage:
          text = refusal_text(v0);
          forced = true;
          break;
        case kPeripheral:
          // With fewer than three values the fault is passed over and the command is answered as
          // usual.
          if (f.values.size() >= 3) {
            text = std::string("-P") + static_cast<char>(f.values[0]) +
                   static_cast<char>(f.values[1]) + static_cast<char>(f.values[2]);
            forced = true;
          }
          break;
        default:
          break;
      }
    }
    // A forced text skips execute(), so the counter does not move, and it does not use up one of
    // the X demand's refusals either.
    if (!forced) {
      if (x_demand != 0 && command != 13) {
        // A negative demand is not counted down; it lasts until execute() sees a 13. A 13 passes
        // without using up a refusal.
        if (x_demand > 0) --x_demand;
        text = "-0000" + x_demand_message();
      } else if (peripheral) {
        text = std::string("-P") + peripheral_state[0] + peripheral_state[1] + peripheral_state[2];
      } else {
        // The data lies between the four leading characters and the '}': ESC ".27G}" has 6 bytes,
        // so one character, "G", is taken.
        text = execute(command, frame.size() >= 5 ? std::string(frame.substr(4, frame.size() - 5))
                                                  : std::string());
        reply.state_changed = true;
      }
    }
    // Added after execute() has run, so the effects of the command stay although its answer is
    // lost.
    if (lost) faults.push_back(dev::fault(dev::FaultKind::kSilence));
    reply.bytes = before + "." + text + "}";
    // Busy after its answer: DSR down while it prints. Busy before it: DSR
    // down at once, the answer once the busy time passed, then DSR up.
    if (auto it = busy.find(command); it != busy.end() && !forced) {
      // The lookup adds no entry, as set_busy() writes both maps. A forced answer does not come
      // here, since its command did not run.
      if (busy_before[command]) {
        reply.line_steps.push_back({plat::serial::kDsr, false, dev::LineStep::kBeforeAnswer, 0});
        dev::hold_answer(it->second);
        reply.line_steps.push_back({plat::serial::kDsr, true, dev::LineStep::kAfterBytes, 0});
      } else {
        reply.line_steps.push_back({plat::serial::kDsr, false, dev::LineStep::kAfterBytes, 0});
        reply.line_steps.push_back({plat::serial::kDsr, true, dev::LineStep::kAfterMs, it->second});
      }
    }
    return reply;
  }

  std::string fault_name(const dev::Fault& f) const override {
    switch (f.code) {
      case kLost:
        return "lost";
      case kRestart:
        return "restart";
      case kOversize:
        return "oversize";
      case kAnswer:
        return "answer";
      case kMessage:
        return "message";
      case kPeripheral:
        return "peripheral";
      case kDropped:
        return "dropped";
      case kLostSkip:
        return "lostskip";
      default:
        return "device" + std::to_string(f.code);
    }
  }

  // The state file: the counters, the day and the owners.
  std::optional<std::string> state_text() const override {
    // restore() refuses a text that lacks this first line. The rest is key=value lines, with one
    // owner line for each record and its fields parted by '|'.
    std::string t = "swedasim 1\n";
    t += "coo=" + std::to_string(fiscal.coo) + "\ncrz=" + std::to_string(fiscal.crz) +
         "\ncro=" + std::to_string(fiscal.cro) + "\nccf=" + std::to_string(fiscal.ccf) +
         "\nday=" + std::string(1, fiscal.day) + "\ndate=" + fiscal.date + "\n";
    for (const Owner& o : fiscal.owners) {
      t += "owner=" + o.cnpj + "|" + o.ie + "|" + o.date + "|" + o.time + "\n";
    }
    return t;
  }

  bool restore(const std::string& text) override {
    if (text.rfind("swedasim 1\n", 0) != 0) return false;
    // Works on a copy, so keys the text lacks keep their present values. The owners are the
    // exception: they are cleared, and a text without owner lines leaves none.
    Fiscal f = fiscal;
    f.owners.clear();
    std::size_t at = text.find('\n') + 1;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      int32_t n = 0;
      // A counter that does not parse within 0 to 999999 is skipped and the present one stays.
      const bool number = plat::parse_i32(value.c_str(), 0, 999999, &n);
      if (key == "coo" && number) f.coo = n;
      if (key == "crz" && number) f.crz = n;
      if (key == "cro" && number) f.cro = n;
      if (key == "ccf" && number) f.ccf = n;
      if (key == "day" && value.size() == 1) f.day = value[0];
      if (key == "date") f.date = value;
      // Five is as many as the letters 'H' to 'L' of owners() can reach; further lines are
      // ignored.
      if (key == "owner" && f.owners.size() < 5) {
        Owner o;
        std::string* parts[] = {&o.cnpj, &o.ie, &o.date, &o.time};
        std::size_t from = 0;
        for (std::string* part : parts) {
          // A short record leaves its last parts empty: "A|B" gives the CNPJ and the IE, then
          // `from` stands at the end of the text and the other two parts come out empty.
          const std::size_t bar = value.find('|', from);
          *part = value.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
          from = bar == std::string::npos ? value.size() : bar + 1;
        }
        f.owners.push_back(o);
      }
    }
    fiscal = f;
    return true;
  }

  unsigned owned_lines() const override { return plat::serial::kDsr; }
  // A 640-character frame with the driver's 5-ms pause after each byte
  // takes 3.2 s to arrive.
  int incomplete_ms() const override { return incomplete_limit_ms; }
};

// Device owns the Impl; impl_ is a plain typed pointer to the same object, valid as long as the
// base and not to be deleted here.
Printer::Printer() : Device(std::make_unique<Impl>()), impl_(static_cast<Impl*>(&protocol())) {}
Printer::~Printer() = default;

std::vector<Frame> Printer::frames() const {
  // Parses the raw bytes again with command_of(), so a frame listed here has the same command
  // number that answer() worked with.
  return dev::frames_of<Frame>(exchanges(), [](const std::string& raw, Frame& f) {
    f.raw = raw;
    f.command = command_of(raw);
    if (raw.size() >= 5) f.data = raw.substr(4, raw.size() - 5);
  });
}

void Printer::set_firmware(int word) {
  auto lock = hold();
  Identity& id = impl_->id;
  // The old words change the line alone; major, minor and model keep their values. 0x10A and 0x110
  // leave the model as it is.
  switch (word) {
    case 0x20:
      id.line = 2;
      break;
    case 0x30:
      id.line = 3;
      break;
    case 0x10A:
      id.line = 1, id.major = '1', id.minor = '5';
      break;
    case 0x110:
      id.line = 1, id.major = '1', id.minor = '1';
      break;
    case 0x114:
      id.line = 1, id.major = '1', id.minor = '0', id.model = 'F';
      break;
    case 0x115:
      id.line = 1, id.major = '1', id.minor = '7';
      if (id.model < 'G' || id.model > 'L') id.model = 'H';
      break;
    case 0x100:
      id.line = 1, id.major = '1', id.minor = '0', id.model = 'E';
      break;
    default:
      id.line = 1;
      break;
  }
}

bool Printer::set_version(const std::string& text) {
  auto lock = hold();
  if (text == "0.2" || text == "0.3") {
    // The last character is the line number itself: "0.3" gives 3.
    impl_->id.line = text[2] - '0';
    return true;
  }
  if (text.size() != 3 || text[1] != '.') return false;
  // Takes whatever characters stand round the '.', so "1.A" sets minor 'A'. The model is not
  // changed, and with it "1.0" can be generation 1, 2 or 3.
  impl_->id.line = 1;
  impl_->id.major = text[0];
  impl_->id.minor = text[2];
  return true;
}

void Printer::set_model(char model) {
  auto lock = hold();
  impl_->id.model = model;
}

void Printer::set_identity(const Identity& id) {
  auto lock = hold();
  impl_->id = id;
}

Identity Printer::identity() const {
  auto lock = hold();
  return impl_->id;
}

void Printer::set_fiscal(const Fiscal& f) {
  auto lock = hold();
  impl_->fiscal = f;
  // Saved at once because `fiscal` holds the counters, day and owners that state_text() writes.
  save_state();
}

void Printer::set_tables(const Tables& t) {
  auto lock = hold();
  impl_->tables = t;
}

void Printer::set_incomplete_limit(int ms) {
  auto lock = hold();
  impl_->incomplete_limit_ms = ms;
}

void Printer::set_last_z(const LastZ& z) {
  auto lock = hold();
  // Lines already built by start_z() stay as they are; the new figures show from the next 59.
  impl_->last_z = z;
}

Tables Printer::tables() const {
  auto lock = hold();
  return impl_->tables;
}

Fiscal Printer::fiscal() const {
  auto lock = hold();
  return impl_->fiscal;
}

void Printer::set_answer_for(int command, std::string data, std::string text) {
  auto lock = hold();
  if (text.empty()) {
    impl_->canned_for.erase({command, data});
  } else {
    impl_->canned_for[{command, std::move(data)}] = std::move(text);
  }
}

void Printer::set_sequence(int n) {
  auto lock = hold();
  // Keeps the four digits 23 can show: 12345 becomes 2345.
  impl_->sequence = n % 10000;
}

int Printer::sequence() const {
  auto lock = hold();
  return impl_->sequence;
}

void Printer::demand_x(int commands) {
  auto lock = hold();
  impl_->x_demand = commands;
}

void Printer::set_status(char aut, char slip, char stat) {
  auto lock = hold();
  impl_->status[0] = aut;
  impl_->status[1] = slip;
  impl_->status[2] = stat;
}

void Printer::set_peripheral(char aut, char slip, char stat) {
  auto lock = hold();
  impl_->peripheral = true;
  impl_->peripheral_state[0] = aut;
  impl_->peripheral_state[1] = slip;
  impl_->peripheral_state[2] = stat;
}

void Printer::clear_peripheral() {
  auto lock = hold();
  impl_->peripheral = false;
}

void Printer::set_mark(char c) {
  auto lock = hold();
  // Not part of state_text(), so there is nothing to save.
  impl_->fiscal.closed = c;
}

void Printer::set_busy(int command, int ms, bool before_answer) {
  auto lock = hold();
  // A time of 0 or less ends the busy state for the command.
  if (ms > 0) {
    impl_->busy[command] = ms;
    impl_->busy_before[command] = before_answer;
  } else {
    impl_->busy.erase(command);
    impl_->busy_before.erase(command);
  }
}

void Printer::fault_command(int command, int kind, int frames, int after) {
  auto lock = hold();
  // Entries add up rather than replace one another; those for one command are used in the order
  // they were queued.
  impl_->command_faults.push_back({command, kind, frames, after});
}

void Printer::set_answer(int command, std::string text) {
  auto lock = hold();
  if (text.empty()) {
    impl_->canned.erase(command);
  } else {
    impl_->canned[command] = std::move(text);
  }
}

}  // namespace vorn::sim::sweda
