// The simulated Dataregis printer: framing, answers, data blocks, the
// status reply, the fiscal-memory dump and DSR.
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "vorn/plat/serial.hpp"
#include "vorn/sim/dataregis.hpp"
#include "vorn/sim/dev/answering.hpp"

namespace vorn::sim::dataregis {

namespace dev = vorn::sim::dev;

// Simulates the Dataregis printer's side of the line: it cuts host bytes into frames, runs them
// against a model and builds the bytes to send back. In Impl, cut() finds a frame and answer()
// checks its sum, then tries the status request, a pending refusal, the dump, the receipt commands
// and the data records in that order. A refused command gets ACK CR, and its reason is kept until
// the host asks for the status with 'R'. The public setters take hold() before they change the
// same Impl, so tests can arm faults and refusals between frames.
std::string host_frame(char letter, const std::string& argument) {
  std::string f;
  f.push_back(static_cast<char>(kStart));
  f.push_back('\0');
  f.push_back(letter);
  f.push_back(static_cast<char>(argument.size()));
  f += argument;
  unsigned sum = static_cast<unsigned char>(letter) + static_cast<unsigned>(argument.size());
  for (unsigned char c : argument) sum += c;
  f.push_back(static_cast<char>(sum & 0xFF));
  return f;
}

// The sum covers the letter, the length and the data but not the start byte or x, which is why x
// can take any value. For 'T' with "A" it is 0x54 + 1 + 0x41 = 0x96. The data may be at most 255
// bytes, because the length is one byte.
std::string data_block(char letter, const std::string& data, bool more, uint8_t x) {
  std::string b;
  b.push_back(static_cast<char>(kStart));
  b.push_back(static_cast<char>(x));
  b.push_back(letter);
  b.push_back(static_cast<char>(data.size()));
  b += data;
  unsigned sum = static_cast<unsigned char>(letter) + static_cast<unsigned>(data.size());
  for (unsigned char c : data) sum += c;
  b.push_back(static_cast<char>(sum & 0xFF));
  // SUB before the CR tells the host that another block follows; a CR alone ends the reply.
  if (more) b.push_back(static_cast<char>(kSub));
  b.push_back(static_cast<char>(kCr));
  return b;
}

// The text depends on k and bytes alone, so a test can rebuild the block it expects. The filler is
// shifted by k: after "MF 1 " it starts with 'F', after "MF 2 " with 'G'.
std::string Printer::dump_block(int k, int bytes) {
  std::string s = "MF " + std::to_string(k + 1) + " ";
  while (static_cast<int>(s.size()) < bytes)
    s.push_back(static_cast<char>('A' + (s.size() + k) % 26));
  // Cuts the prefix too when bytes is smaller than it.
  s.resize(static_cast<std::size_t>(bytes));
  return s;
}

// The protocol's state and behaviour. It mixes the model, one-shot orders from the tests (refusal,
// busy_k, the n-th payment) and counters the tests read back.
struct Printer::Impl : dev::Protocol {
  Model model;
  char refusal = 0;  // the next command's refusal letter
  // Kept until the next refusal replaces it; an accepted command does not reset it.
  char last_refusal = ' ';
  bool status_override = false;
  std::string status_text;
  bool ack_bad_sum = false;
  int busy_k = 0;
  int busy_pace = 20;
  int busy_ms = 0;
  int cut_at = -1;
  std::map<char, std::string> answers;
  int dump_blocks = 0, dump_bytes = 60, dump_pace = 0;
  bool dump_silent = false;
  int eots = 0;
  int awaited = 0;
  // The seed is fixed, so the reserved bytes vary from block to block but repeat from run to run.
  std::mt19937 random{20261217};
  // The receipt model.
  std::vector<TakenPayment> taken;
  std::vector<std::string> item_args;
  std::string closing_message;
  int auths = 0;
  int drawer = 0;
  std::vector<std::string> paper_lines;
  // Set by print() and moved into the reply by answer(), which clears it, so a reply is marked as
  // printed only for its own command.
  bool printed_now = false;
  long long paid = 0, discount = 0;
  // Counts payments that are well formed and arrive in an open document, including those then held
  // or refused. It is raised before it is compared, so 0 in refuse_nth or hold_nth matches no
  // payment.
  int payment_seen = 0;
  int refuse_nth = 0, hold_nth = 0;
  char refuse_letter = 'b';
  bool last_closed = false;  // a closed receipt 'F' may still cancel

  void print(const std::string& line) {
    paper_lines.push_back(line);
    printed_now = true;
  }
  std::vector<std::string> paper() const override { return paper_lines; }
  // Compares the two digits after the point of "MM.mm". A firmware text shorter than five
  // characters matches no minor.
  bool minor(const char* m) const {
    return model.firmware.size() >= 5 && model.firmware.compare(3, 2, m) == 0;
  }
  // 'V' is a receipt taking items, 'F' one being paid and 'I' a non-fiscal document. A new
  // document can start only outside these three.
  bool open_document() const {
    return model.state == 'V' || model.state == 'F' || model.state == 'I';
  }
  static bool all_digits(const std::string& s) {
    for (char c : s) {
      if (c < '0' || c > '9') return false;
    }
    // An empty text is not a number, which keeps the conversions that follow this check from
    // throwing.
    return !s.empty();
  }

  // An item argument: false when malformed.
  bool item(char letter, const std::string& a, long long* amount, bool* nonfiscal,
            std::string* head) {
    // The description in front varies in length, so the fixed fields are counted from the end: tax
    // 2, quantity 6, price 9 and discount 4 make 21, plus 1 for the rounding letter of 'a' and 2
    // for the unit unless the minor is 03. What is left must be 1 to 76 characters.
    const std::size_t tail = 21 + (letter == 'a' ? 1 : 0) + (minor("03") ? 0 : 2);
    if (a.size() <= tail || a.size() - tail > 76) return false;
    const std::string t = a.substr(a.size() - tail);
    const std::string tax = t.substr(0, 2), qty = t.substr(2, 6), price = t.substr(8, 9),
                      disc = t.substr(17, 4);
    if (tax[0] == ' ' || !all_digits(qty) || !all_digits(price) || !all_digits(disc)) return false;
    std::size_t at = 21;
    bool round_up = false;
    if (letter == 'a') {
      if (t[at] != 'A' && t[at] != 'T') return false;
      round_up = t[at] == 'A';
      ++at;
    }
    if (!minor("03") && !all_digits(t.substr(at, 2))) return false;
    const long long q = std::stoll(qty), p = std::stoll(price);
    // The quantity has three decimals, so the product is divided by 1000 and cut. Quantity 001500
    // at price 333 gives 499500, which is 499 cents, or 500 with 'A' because the remainder reaches
    // 500. The discount comes off after the rounding.
    long long v = q * p / 1000;
    if (round_up && (q * p) % 1000 >= 500) ++v;
    *amount = v - std::stoll(disc);
    *nonfiscal = tax[0] == '9' && tax[1] >= '0' && tax[1] <= '9';
    *head = a.substr(0, a.size() - tail);
    return true;
  }

  // Stores the reason first, because the ACK CR on the line says only that the command was
  // refused.
  std::string refuse(char letter) {
    last_refusal = letter;
    return std::string{static_cast<char>(kAck), static_cast<char>(kCr)};
  }
  static std::string done() { return std::string{static_cast<char>(kEot), static_cast<char>(kCr)}; }

  void close_receipt() {
    // Takes the stored message in lines of 41: the first character is a flag, 'N' meaning not to
    // print the line, and the other 40 are the text. With no message stored the loop does nothing.
    for (std::size_t i = 0; i + 41 <= closing_message.size(); i += 41) {
      const std::string line = closing_message.substr(i, 41);
      if (line[0] != 'N') print(line.substr(1));
    }
    char b[48];
    // Printed before the counter moves and the amounts are cleared, so the line shows this
    // receipt's own number and totals.
    std::snprintf(b, sizeof b, "TOTAL %lld PAGO %lld COO %06d", model.subtotal - discount, paid,
                  model.coo);
    print(b);
    ++model.coo;
    model.state = 'A';
    model.subtotal = 0;
    paid = discount = 0;
    last_closed = true;
  }

  // The receipt commands; false when the letter is not one of them.
  bool receipt(char letter, const std::string& a, std::string* answer, bool* silent) {
    switch (letter) {
      case 'A':
      case 'a':
      case 'b': {
        long long amount = 0;
        bool nonfiscal = false;
        std::string head;
        if (!item(letter, a, &amount, &nonfiscal, &head)) {
          *answer = refuse(refusal_letter(Refusal::kBadArgument));
          return true;
        }
        const char want = nonfiscal ? 'I' : 'V';
        // A cancellation needs a receipt in 'V'. An item is refused only when a document of
        // another kind or stage is open, so a first item passes with nothing open, and one sent
        // after a payment has moved the state to 'F' does not.
        if (letter == 'b' ? model.state != 'V' : open_document() && model.state != want) {
          *answer = refuse(refusal_letter(Refusal::kWrongState));
          return true;
        }
        // There is no opening command here: the first accepted item opens the document, prints its
        // heading and clears what an earlier one left.
        if (!open_document()) {
          print(nonfiscal ? "COMPROVANTE NAO FISCAL" : "CUPOM FISCAL");
          paid = discount = 0;
          model.subtotal = 0;
          last_closed = false;
        }
        model.state = want;
        model.subtotal += letter == 'b' ? -amount : amount;
        item_args.push_back(a);
        print((letter == 'b' ? "CANCELADO " : "") + head);
        *answer = done();
        return true;
      }
      case 'S':
        // Six whole lines, 246 characters, so close_receipt() can step through the text without a
        // remainder.
        if (a.size() != 6 * 41) {
          *answer = refuse(refusal_letter(Refusal::kBadArgument));
          return true;
        }
        closing_message = a;
        *answer = done();
        return true;
      case 'D':
      case 'c': {
        // Both forms start with a two-digit form index and end with 14 digits of amount. In the
        // 34-character form the 18 characters between them are not looked at. 'c' adds 14 digits
        // of discount and a closing 'D'.
        const std::size_t field = minor("05") || minor("06") ? 16 : 34;
        const std::size_t size = field + (letter == 'c' ? 15 : 0);
        if (a.size() != size || !all_digits(a.substr(0, 2)) ||
            !all_digits(a.substr(field - 14, 14)) ||
            (letter == 'c' && (!all_digits(a.substr(field, 14)) || a.back() != 'D'))) {
          *answer = refuse(refusal_letter(Refusal::kBadArgument));
          return true;
        }
        if (!open_document()) {
          *answer = refuse(refusal_letter(Refusal::kWrongState));
          return true;
        }
        ++payment_seen;
        // Left before the payment is recorded, so the host gets no answer and the receipt stays
        // unpaid.
        if (payment_seen == hold_nth) {
          *silent = true;
          return true;
        }
        if (payment_seen == refuse_nth) {
          *answer = refuse(refuse_letter);
          return true;
        }
        // The index on the line counts from 0 and the recorded form from 1: "00" is form 1.
        TakenPayment p{std::stoi(a.substr(0, 2)) + 1, std::stoll(a.substr(field - 14, 14)), 0};
        if (letter == 'c') {
          p.discount = std::stoll(a.substr(field, 14));
          discount += p.discount;
        }
        taken.push_back(p);
        paid += p.amount;
        char b[48];
        std::snprintf(b, sizeof b, "FORMA %02d %lld", p.form, p.amount);
        print(b);
        // From the first payment on, a receipt takes no more items. A non-fiscal document stays in
        // 'I'.
        if (model.state == 'V') model.state = 'F';
        // The document closes by itself once the payments cover the subtotal less the discounts:
        // with 990 due, 500 leaves it open and a further 500 closes it.
        if (paid >= model.subtotal - discount) close_receipt();
        *answer = done();
        return true;
      }
      case 'T':
        // Summer time in and out: the letter of its 'd' records.
        if (a != "A" && a != "D") {
          *answer = refuse(refusal_letter(Refusal::kBadArgument));
          return true;
        }
        model.summer_time = a == "A";
        *answer = done();
        return true;
      case 'N':
        ++drawer;
        *answer = done();
        return true;
      case 'M':
        ++auths;
        *answer = done();
        return true;
      case 'U':
        // Any other 'U' is left to the record lookup.
        if (a.rfind("C20", 0) != 0) return false;
        ++auths;
        *answer = done();
        return true;
      case 'F':
        // An open document is dropped; otherwise the last closed one can be cancelled, once.
        // last_closed is cleared here and when a new document opens, so a second 'F' is refused.
        if (open_document()) {
          print("CUPOM CANCELADO");
          model.state = 'A';
          model.subtotal = 0;
          paid = discount = 0;
        } else if (last_closed) {
          print("CUPOM ANTERIOR CANCELADO");
          last_closed = false;
        } else {
          *answer = refuse(refusal_letter(Refusal::kCancelled));
          return true;
        }
        *answer = done();
        return true;
      default:
        return false;
    }
  }

  unsigned owned_lines() const override { return plat::serial::kDsr; }

  // Says what to take from the front of the received bytes. An empty result means wait for more, a
  // lone EOT is a frame of one byte, and bytes before the next start or EOT are dropped together.
  dev::Cut cut(std::string_view p) override {
    if (p.empty()) return {};
    const auto first = static_cast<unsigned char>(p[0]);
    if (first == kEot) return {dev::Cut::kFrame, 1};
    if (first != kStart) {
      std::size_t n = 0;
      while (n < p.size() && static_cast<unsigned char>(p[n]) != kStart &&
             static_cast<unsigned char>(p[n]) != kEot) {
        ++n;
      }
      return {dev::Cut::kDrop, n};
    }
    // The length is the fourth byte. A frame is that length plus 5 for start, reserved byte,
    // letter, length and sum, so 'T' with "A" takes 6.
    if (p.size() < 4) return {};
    const std::size_t size = 5 + static_cast<unsigned char>(p[3]);
    if (p.size() < size) return {};
    return {dev::Cut::kFrame, size};
  }

  std::string blocks(char letter, std::string data) {
    // The cut is made before the split, so the blocks stay well formed and only the record is
    // short.
    if (cut_at >= 0 && static_cast<int>(data.size()) > cut_at)
      data.resize(static_cast<std::size_t>(cut_at));
    std::string out;
    // The body runs at least once, so an empty record still goes out as one block of length 0. A
    // record of 600 bytes goes as 255, 255 and 90, the first two with SUB.
    do {
      const std::size_t n = data.size() < 255 ? data.size() : 255;
      const std::string part = data.substr(0, n);
      data.erase(0, n);
      out += data_block(letter, part, !data.empty(), x());
    } while (!data.empty());
    return out;
  }

  // The byte after the start is not checked: show it with any value.
  uint8_t x() { return static_cast<uint8_t>(random() & 0xFF); }

  std::string record(char letter, const std::string& argument, bool* known) {
    *known = true;
    // An answer set by a test wins over the model's record, whatever the argument. Letters that
    // receipt() has already handled do not get this far.
    const auto a = answers.find(letter);
    if (a != answers.end()) return a->second;
    switch (letter) {
      case 'l':
        return version_record_l(model);
      case 'P':
        // Without the expected argument the letter counts as unknown, and answer() then sends EOT
        // CR in place of data. 'g' and 'G' follow the same rule with "SN".
        if (!argument.empty() && argument[0] == 'S') return version_record_p(model);
        break;
      case 'd':
        return day_records(model);
      case 'o':
        return counters_record(model);
      case 'L':
        return forms_record(model);
      case 'f':
        return forms_record_03(model);
      case 'W':
        return nonfiscal_record(model);
      case 'p':
        return rates_record(model);
      case 'Q':
        return rates_record_03(model);
      case 'g':
        if (argument.rfind("SN", 0) == 0) return general_record(model);
        break;
      case 'G':
        if (argument.rfind("SN", 0) == 0) return taxes_record(model);
        break;
      case 'V':
        return totals_record(model);
      case 'C':
        return subtotal_record(model);
      default:
        break;
    }
    *known = false;
    return {};
  }

  // Changes only the first block in bytes. With n data bytes the sum is at 4 + n and SUB or CR at
  // 5 + n; the smallest block, with no data, is 6 bytes, so shorter answers are skipped.
  void apply_block_faults(std::string& bytes, const std::vector<dev::Fault>& faults) {
    for (const auto& f : faults) {
      if (f.kind != dev::FaultKind::kDevice || bytes.size() < 6) continue;
      const std::size_t n = static_cast<unsigned char>(bytes[3]);
      switch (f.code) {
        case kWrongBlockSum:
          bytes[4 + n] = static_cast<char>(bytes[4 + n] + 1);
          break;
        case kLongerBlock:
          // The extra byte goes in before the sum while n stays as it was, so a host that trusts n
          // takes the '+' for the sum.
          bytes.insert(4 + n, 1, '+');
          break;
        case kNotSubOrCr: {
          std::size_t at = 5 + n;
          // Steps over a SUB so that the CR after it is the byte replaced.
          if (static_cast<unsigned char>(bytes[at]) == kSub) ++at;
          bytes[at] = 'X';
          break;
        }
        default:
          break;
      }
    }
  }

  // Turns one frame from cut() into a reply and a journal label. The order of the checks is part
  // of the behaviour: a frame stopped early changes no receipt and uses up no pending refusal.
  dev::Reply answer(std::string_view frame, std::vector<dev::Fault>& faults) override {
    dev::Reply r;
    // On a line set up otherwise than 8N1 the printer hears only garbage:
    // it stays silent and the journal says why. A pty tells no set-up.
    const std::string setting = dev::line_setting();
    // The set-up is compared by the last word of the setting, so the speed in front of it does not
    // matter here.
    if (!setting.empty() && setting.substr(setting.rfind(' ') + 1) != "8N1") {
      r.label = (frame.size() == 1 ? std::string("EOT") : std::string(1, frame[2])) + " !set-up";
      return r;
    }
    if (frame.size() == 1) {
      r.label = "EOT";
      if (dev::reaches_device(faults)) ++eots;
      return r;
    }
    const char letter = frame[2];
    // Four bytes stand before the argument and the sum after it, hence the 5 taken off.
    const std::string argument(frame.substr(4, frame.size() - 5));
    unsigned sum = static_cast<unsigned char>(frame[2]) + static_cast<unsigned char>(frame[3]);
    for (unsigned char c : argument) sum += c;
    if ((sum & 0xFF) != static_cast<unsigned char>(frame.back())) {
      r.label = "BADSUM";
      if (ack_bad_sum) r.bytes = std::string{static_cast<char>(kAck), static_cast<char>(kCr)};
      return r;
    }
    r.label = std::string(1, letter);
    // The label is set before this return, so the journal names the frame even when a fault keeps
    // it from the model.
    if (!dev::reaches_device(faults)) return r;
    for (const auto& f : faults) {
      if (f.kind == dev::FaultKind::kDevice && f.code == kControlWithoutCr) {
        r.bytes = std::string{static_cast<char>(kEot), 'X'};
        return r;
      }
    }
    std::string answer;
    bool data = false;
    // The status comes before the pending refusal, so asking for it neither fails nor uses the
    // refusal up.
    if (letter == 'R') {
      answer = status_override ? status_text : status_reply(model, last_refusal);
      answer = blocks('R', answer);
      data = true;
    } else if (refusal) {
      last_refusal = refusal;
      refusal = 0;
      answer = std::string{static_cast<char>(kAck), static_cast<char>(kCr)};
    } else if (letter == 'i' && !argument.empty() && argument[0] == 'S' && dump_blocks > 0) {
      // The dump returns from here, so busy answers ordered with busy_next() stay waiting for a
      // later command.
      return dump(letter, faults, std::move(r));
    } else if (bool silent = false; receipt(letter, argument, &answer, &silent)) {
      r.printed = printed_now;
      printed_now = false;
      // A held payment gets no answer, so the busy signals and the DSR steps below are left out as
      // well.
      if (silent) return r;
    } else {
      bool known = false;
      const std::string rec = record(letter, argument, &known);
      if (known) {
        answer = blocks(letter, rec);
        data = true;
      } else {
        answer = std::string{static_cast<char>(kEot), static_cast<char>(kCr)};
      }
    }
    if (data) {
      apply_block_faults(answer, faults);
      // Data replies are the ones the host should close with an EOT; comparing this count with
      // eots shows whether it did.
      ++awaited;
    }
    // The BS CR pairs are streamed at their pace and the real answer follows as the end of the
    // stream. The count is cleared, so this affects one answer.
    if (busy_k > 0) {
      r.streams = true;
      for (int i = 0; i < busy_k; ++i) {
        r.stream.push_back(
            {busy_pace, std::string{static_cast<char>(kBs), static_cast<char>(kCr)}});
      }
      busy_k = 0;
      r.end = answer;
    } else {
      r.bytes = answer;
    }
    add_busy(r);
    return r;
  }

  dev::Reply dump(char letter, std::vector<dev::Fault>& faults, dev::Reply r) {
    r.streams = true;
    for (int k = 0; k < dump_blocks; ++k) {
      // With a silent end even the last block carries SUB, so the host goes on waiting for a block
      // that does not come.
      const bool more = dump_silent || k + 1 < dump_blocks;
      std::string b = data_block(letter, Printer::dump_block(k, dump_bytes), more, x());
      if (k == 0) apply_block_faults(b, faults);
      // The first block leaves at once and the others follow at the set pace; without a pace they
      // all go out as one piece.
      if (k == 0 || dump_pace == 0) {
        r.bytes += b;
      } else {
        r.stream.push_back({dump_pace, b});
      }
    }
    // A silent dump has no last block to acknowledge, so no EOT is counted as due.
    if (!dump_silent) ++awaited;
    add_busy(r);
    return r;
  }

  void add_busy(dev::Reply& r) const {
    if (busy_ms == 0) return;
    // Down before the answer, so the host sees it down once the answer came.
    r.line_steps.push_back({plat::serial::kDsr, false, dev::LineStep::kBeforeAnswer, 0});
    // With a negative time only the first step is queued and nothing here raises DSR again.
    if (busy_ms > 0) {
      r.line_steps.push_back({plat::serial::kDsr, true, dev::LineStep::kAfterMs, busy_ms});
    }
  }

  std::string fault_name(const dev::Fault& f) const override {
    switch (f.code) {
      case kWrongBlockSum:
        return "blocksum";
      case kLongerBlock:
        return "longer";
      case kNotSubOrCr:
        return "notcr";
      case kControlWithoutCr:
        return "nocr";
      default:
        return "device" + std::to_string(f.code);
    }
  }
};

// The base class receives the Impl and owns it; impl_ is a typed pointer to the same object and
// must not be deleted here.
Printer::Printer() : Device(std::make_unique<Impl>()), impl_(static_cast<Impl*>(&protocol())) {}
Printer::~Printer() = default;

void Printer::set_model(const Model& m) {
  const auto lock = hold();
  impl_->model = m;
}
// Returns a copy, made while the lock is still held, so the caller can read it while the printer
// goes on working. The other getters that use hold() do the same.
Model Printer::model() const {
  const auto lock = hold();
  return impl_->model;
}
void Printer::refuse_next(char letter) {
  const auto lock = hold();
  impl_->refusal = letter;
}
void Printer::set_status_text(const std::string& bytes) {
  const auto lock = hold();
  impl_->status_override = true;
  impl_->status_text = bytes;
}
void Printer::clear_status_text() {
  const auto lock = hold();
  // The stored text stays but is no longer used; the model's status is sent again.
  impl_->status_override = false;
}
void Printer::set_ack_bad_sum(bool on) {
  const auto lock = hold();
  impl_->ack_bad_sum = on;
}
void Printer::busy_next(int k, int pace_ms) {
  const auto lock = hold();
  impl_->busy_k = k;
  impl_->busy_pace = pace_ms;
}
void Printer::set_busy_ms(int ms) {
  const auto lock = hold();
  impl_->busy_ms = ms;
}
void Printer::cut_records(int n) {
  const auto lock = hold();
  impl_->cut_at = n;
}
void Printer::set_answer(char letter, const std::string& data) {
  const auto lock = hold();
  impl_->answers[letter] = data;
}
void Printer::clear_answers() {
  const auto lock = hold();
  impl_->answers.clear();
}
void Printer::set_dump(int blocks, int bytes_per_block, int pace_ms, bool silent_end) {
  const auto lock = hold();
  impl_->dump_blocks = blocks;
  // Kept within 1 to 70 bytes, so a dump block always fits the one-byte length.
  impl_->dump_bytes = bytes_per_block < 1 ? 1 : bytes_per_block > 70 ? 70 : bytes_per_block;
  impl_->dump_pace = pace_ms;
  impl_->dump_silent = silent_end;
}

std::vector<Printer::TakenPayment> Printer::payments() const {
  const auto lock = hold();
  return impl_->taken;
}
std::vector<std::string> Printer::items() const {
  const auto lock = hold();
  return impl_->item_args;
}
std::string Printer::message() const {
  const auto lock = hold();
  return impl_->closing_message;
}
int Printer::authentications() const {
  const auto lock = hold();
  return impl_->auths;
}
int Printer::drawer_openings() const {
  const auto lock = hold();
  return impl_->drawer;
}
std::vector<std::string> Printer::roll() const {
  const auto lock = hold();
  return impl_->paper_lines;
}
// Clears the record of receipts and any armed refusal or hold. The model, the drawer count and the
// amounts of a document still open are left alone, so a receipt in progress goes on.
void Printer::clear_receipts() {
  const auto lock = hold();
  impl_->taken.clear();
  impl_->item_args.clear();
  impl_->closing_message.clear();
  impl_->auths = 0;
  impl_->paper_lines.clear();
  impl_->payment_seen = 0;
  impl_->refuse_nth = impl_->hold_nth = 0;
}
void Printer::refuse_payment(int nth, char letter) {
  const auto lock = hold();
  // nth counts from now: with two payments seen, 1 arms the third.
  impl_->refuse_nth = impl_->payment_seen + nth;
  impl_->refuse_letter = letter;
}
void Printer::hold_payment(int nth) {
  const auto lock = hold();
  impl_->hold_nth = impl_->payment_seen + nth;
}

std::vector<std::string> Printer::labels() const {
  std::vector<std::string> out;
  // Exchanges the kit marks as rejected show as "BAD", apart from the "BADSUM" that answer() gives
  // a frame with a wrong sum.
  for (const auto& e : exchanges()) out.push_back(e.rejected ? "BAD" : e.label);
  return out;
}
int Printer::eots_seen() const {
  const auto lock = hold();
  return impl_->eots;
}
int Printer::eots_awaited() const {
  const auto lock = hold();
  return impl_->awaited;
}

}  // namespace vorn::sim::dataregis
