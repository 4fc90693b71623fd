// The simulated Bematech printer: its frames, its answer tables and canned
// answers, its fiscal model and document slot, on the kit's device.
#include <deque>
#include <map>

#include "vorn/plat/boundary.hpp"
#include "docslot.hpp"  // document slot
#include "fiscal.hpp"
#include "vorn/sim/bematech.hpp"
#include "vorn/sim/dev/clock.hpp"

namespace vorn::sim::bematech {

namespace {

// Upper bound on a frame's own count. It keeps a damaged count from making cut wait for up to
// 65535 bytes.
constexpr int kMaxCount = 4096;
constexpr int kIncompleteMs = 1000;

// Cuts as well as fills, so the result has exactly n characters.
std::string pad(std::string s, std::size_t n, char fill = ' ') {
  s.resize(n, fill);
  return s;
}

// The model names of parameter 60, by model number.
const char* model_name(int model) {
  switch (model) {
    case 1:
      return "BemaTECH MP-20 FI II";
    case 2:
      return "MP-25 FI";
    case 3:
      return "BemaTECH MP-40 FI II";
    case 4:
      return "MP-50 FI";
    case 5:
      return "MP-2000 TH FI";
    case 6:
      return "MP-6000 TH FI";
    case 7:
      return "MP-7000 TH FI";
    case 8:
      return "BR6000-TH";
    case 9:
      return "4610-KR4";
    case 10:
      return "4610-KN4";
    case 11:
      return "MP-3000 TH FI";
    case 12:
      return "MP-4000 TH FI";
    case 13:
      return "MP-2100 TH FI";
    case 14:
      return "MP-6100 TH FI";
    default:
      return "";
  }
}

// Models 1 and 3 refuse command 57 and parameters 41 and 60 when no canned answer, slot or fiscal
// model has answered first.
bool old_set(int model) { return model == 1 || model == 3; }

// Bematech's own faults, applied by the answerer.
enum DeviceFault { kStatusFault = 1, kShortFailFault = 2 };

// Starts from a NAK fault carrying n and bytes, and the kit's kinds then change the kind alone.
// The two device faults return early with their own code; build reads the status values back in
// the order st1, st2, ext.
dev::Fault kit_fault(const Fault& f) {
  dev::Fault k = dev::fault(dev::FaultKind::kNak, f.n, f.bytes);
  switch (f.kind) {
    case FaultKind::kNak:
      break;
    case FaultKind::kNoise:
      k.kind = dev::FaultKind::kNoise;
      break;
    case FaultKind::kSilence:
      k.kind = dev::FaultKind::kSilence;
      break;
    case FaultKind::kTruncate:
      k.kind = dev::FaultKind::kTruncate;
      break;
    case FaultKind::kDelay:
      k.kind = dev::FaultKind::kDelay;
      break;
    case FaultKind::kExtra:
      k.kind = dev::FaultKind::kExtra;
      break;
    case FaultKind::kStatus:
      return dev::device_fault(kStatusFault, {f.st1, f.st2, f.ext});
    case FaultKind::kShortFail:
      return dev::device_fault(kShortFailFault);
  }
  return k;
}

// The fields of a whole, well-formed frame.
void parse_frame(std::string_view raw, Frame& f) {
  // Indexes without checks, so raw must have passed cut, which guarantees at least seven bytes:
  // STX, two of count, the lead, the command and two of sum.
  f.raw = std::string(raw);
  f.fs = static_cast<unsigned char>(raw[3]) == kFs;
  std::size_t at = 4;
  int command = static_cast<unsigned char>(raw[at++]);
  // Command 62 is a prefix whose next byte selects the extended command. The size test keeps a
  // bare 62 frame of seven bytes from taking its sum as that byte; it stays command 62.
  if (command == 62 && raw.size() > at + 2)
    command = ext_command(static_cast<unsigned char>(raw[at++]));
  f.command = command;
  // Here at is already past an extended command's second byte, and the 2 taken off is the sum.
  f.params = f.raw.substr(at, raw.size() - at - 2);
}

// The journal's words for a frame: "ESC 57", "FS 19", "BAD 0".
std::string label(const Frame& f) {
  return std::string(f.rejected ? "BAD" : (f.fs ? "FS" : "ESC")) + " " + std::to_string(f.command);
}

}  // namespace

// Builds what cut accepts. The count covers the body and the two sum bytes, but the sum covers the
// body alone. FS 19 without parameters has a body of 2, a count of 4 and 7 bytes in total, the
// shortest frame that passes.
std::string host_frame(bool fs, int command, const std::string& params) {
  std::string body(1, static_cast<char>(fs ? kFs : kEsc));
  // A command above 255 goes out as two bytes, high byte first: 62 x 256 + 52 gives 62 and then
  // 52.
  if (command > 255) body.push_back(static_cast<char>(command >> 8));
  body.push_back(static_cast<char>(command & 0xFF));
  body += params;
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  const std::size_t count = body.size() + 2;
  std::string f{static_cast<char>(kStx), static_cast<char>(count & 0xFF),
                static_cast<char>(count >> 8)};
  f += body;
  f.push_back(static_cast<char>(sum & 0xFF));
  f.push_back(static_cast<char>((sum >> 8) & 0xFF));
  return f;
}

// The label is rebuilt from the parsed fields, so a rejected frame is journalled as BAD whatever
// its lead byte was.
std::string journal_line(const Frame& f) {
  dev::Exchange x;
  x.mono_ms = f.mono_ms;
  x.label = label(f);
  x.raw = f.raw;
  x.answer = f.answer;
  x.faults = f.faults;
  return dev::journal_line(x);
}

// Makes count lines of len characters, the number included and the LF not, so the text has count x
// (len + 1) bytes for a len of zero or more.
std::string make_stream_text(int count, int len, bool special) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    char num[16];
    std::snprintf(num, sizeof num, "%05d ", i + 1);
    std::string line = num;
    if (special) line += "\xAB\xB1\xB2\xB5";
    // The letter depends on the position in the line, which makes a lost or repeated byte visible.
    // With len 10 and no special bytes, the first line is "00001 GHIJ".
    while (static_cast<int>(line.size()) < len)
      line.push_back(static_cast<char>('A' + (line.size() % 26)));
    // Cuts lines shorter than their own prefix: len 3 leaves "000". A negative len gives empty
    // lines.
    line.resize(static_cast<std::size_t>(len > 0 ? len : 0));
    out += line;
    out.push_back('\n');
  }
  return out;
}

// The printer's protocol and model, plugged into the kit's device (which
// owns it and calls it under its lock).
struct Printer::Impl : dev::Protocol {
  int model = 7;
  // The status each answer starts from. The model or slot may change it, and a canned answer
  // replaces it.
  uint8_t st1 = 0, st2 = 0;
  uint16_t ext = 0;
  // Canned answers by command number; those of command 35 are kept apart, by parameter number.
  std::map<int, Answer> answers;
  std::map<int, Answer> param_answers;
  std::deque<Stream> streams;
  // What a reading sends once the queue is empty. The text last taken from the queue stays here,
  // so further readings repeat it.
  Stream last_stream{make_stream_text(5, 40), 512, 0};
  // Null means the model is off, and answers then come from the tables.
  std::unique_ptr<FiscalModel> fiscal;  // documents and paper roll, when on
  std::vector<int> done_but_refused;    // the model acts, the answer refuses
  DocSlot slot;                         // document slot
  bool stream_canned = false;           // set_stream overrides the model's
  int z_busy_ms = 0;

  // Creates the model on first use and hands it the Z delay set earlier. Const readers test the
  // pointer instead, so asking for a value does not turn the model on.
  FiscalModel& fiscal_model() {
    if (!fiscal) {
      fiscal = std::make_unique<FiscalModel>();
      fiscal->z_busy_ms = z_busy_ms;
    }
    return *fiscal;
  }

  // Frames: STX, a 16-bit count of what follows, ESC or FS, the command,
  // the parameters and a 16-bit sum of the bytes after the count.
  dev::Cut cut(std::string_view p) override {
    const std::size_t stx = p.find(static_cast<char>(kStx));
    // Bytes ahead of the STX are dropped first, so the checks below can count on the frame
    // starting at 0.
    if (stx != 0) return {dev::Cut::kDrop, stx};  // npos drops all
    // The count has not arrived yet, so no verdict is possible.
    if (p.size() < 3) return {};
    // Low byte first. The casts matter where char is signed: a byte of 0x80 or more would
    // otherwise turn negative and spoil the count.
    const int count = static_cast<unsigned char>(p[1]) | (static_cast<unsigned char>(p[2]) << 8);
    // Four is the least that holds a lead, a command and the sum. A count out of range gives no
    // end of frame to skip to, so the whole buffer is rejected.
    if (count > kMaxCount || count < 4) return {dev::Cut::kReject, p.size()};
    // The count leaves out the STX and its own two bytes.
    const std::size_t total = static_cast<std::size_t>(count) + 3;
    if (p.size() < total) return {};
    const unsigned char lead = static_cast<unsigned char>(p[3]);
    unsigned sum = 0;
    // The bound stops short of the two sum bytes. A long frame can add up to more than 16 bits,
    // hence the mask in the comparison below.
    for (std::size_t i = 3; i + 2 < total; ++i) sum += static_cast<unsigned char>(p[i]);
    const unsigned got =
        static_cast<unsigned char>(p[total - 2]) | (static_cast<unsigned char>(p[total - 1]) << 8);
    // Here the length is known, so just this frame is rejected and the bytes behind it stay in the
    // buffer.
    if ((lead != kEsc && lead != kFs) || (sum & 0xFFFF) != got) return {dev::Cut::kReject, total};
    return {dev::Cut::kFrame, total};
  }

  // Parses the frame, has build make the answer, and cuts a reading's text into blocks. It may add
  // a fault of its own to the list.
  dev::Reply answer(std::string_view raw, std::vector<dev::Fault>& faults) override {
    Frame f;
    parse_frame(raw, f);
    dev::Reply r;
    r.label = label(f);
    // The label is already set, so a frame met by silence still has its name in the reply.
    // Returning here also keeps the frame from the model and from the stream queue.
    if (fiscal && fiscal->busy_until_ms > dev::device_ms()) {
      faults.push_back(dev::fault(dev::FaultKind::kSilence));  // writing its memory after a Z
      return r;
    }
    Stream stream;
    r.bytes = build(f, faults, &r, &stream);
    if (r.streams) {
      // LF-ended lines in blocks, pause_ms apart, then ETX.
      const std::string& t = stream.text;
      // A block size of zero or less sends the text in one piece. With an empty text the block is
      // 0 as well, but the loop below is then not entered.
      const std::size_t block =
          stream.block_bytes > 0 ? static_cast<std::size_t>(stream.block_bytes) : t.size();
      // A text of 1200 bytes in blocks of 512 goes out as 512, 512 and 176, with the pause before
      // the second and third.
      for (std::size_t off = 0; off < t.size(); off += block) {
        r.stream.push_back({off > 0 ? stream.pause_ms : 0, t.substr(off, block)});
      }
      r.end = std::string(1, static_cast<char>(kEtx));
    }
    return r;
  }

  std::string refusal() const override { return std::string(1, static_cast<char>(kNak)); }
  std::string rejected_label() const override { return "BAD 0"; }
  std::string fault_name(const dev::Fault& f) const override {
    return f.code == kStatusFault      ? "status"
           : f.code == kShortFailFault ? "shortfail"
                                       : Protocol::fault_name(f);
  }
  int incomplete_ms() const override { return kIncompleteMs; }

  // With the model off there is no state to save, which is not the same as an empty state.
  std::optional<std::string> state_text() const override {
    if (!fiscal) return std::nullopt;
    return FiscalModel::serialize(fiscal->state());
  }

  // Parses into a separate state first, so a text that fails to parse leaves the running model as
  // it was. A good one turns the model on if it was off.
  bool restore(const std::string& text) override {
    FiscalState s;
    if (!FiscalModel::parse(text, s)) return false;
    fiscal_model().state() = std::move(s);
    return true;
  }

  std::vector<std::string> paper() const override {
    return slot.merge(fiscal ? fiscal->paper()
                             : std::vector<std::string>());  // document slot: its lines merged in
  }

  // The data of a parameter read when no canned answer is given.
  std::string parameter_data(int parameter, int len) const {
    // Starts as zeros of the expected length, which is the answer for parameters without a case
    // below.
    std::string d(static_cast<std::size_t>(len), '\0');
    const bool extended = !old_set(model);
    switch (parameter) {
      case 0: {  // serial number (old set)
        const char* prefix = model == 1 ? "4708" : (model == 3 ? "5708" : "9999");
        d = pad(std::string(prefix) + "01234567890", 15, '0');
        break;
      }
      case 1:
        // The explicit length is needed: built from the literal alone, the string would end before
        // the zero byte.
        d = std::string("\x01\x00", 2);
        break;
      case 13: {
        std::string h =
            "\x1B\x0E"
            "LOJA SIMULADA"
            "\x14\n"
            "\x1B\x0F"
            "RUA DO TESTE, 1"
            "\x12\n";
        d = pad(h, static_cast<std::size_t>(len), '\0');
        break;
      }
      case 40:
      case 42:
      case 43:
      case 58:
        d = pad(std::string("SIM") + std::to_string(parameter), static_cast<std::size_t>(len));
        break;
      case 41:
        d = std::string("\x01\x00\x01", 3);
        break;
      case 60:
        // Fields of 15, 20 and 7 characters, 42 in all. The longest model name has exactly 20, so
        // none is cut.
        d = pad("BEMATECH", 15) + pad(model_name(model), 20) + pad("ECF-IF", 7);
        break;
      case 61:
        d = std::string("\x01\x00\x00\x00\x00\x00", 6);
        break;
      default:
        break;
    }
    (void)extended;
    // Whatever a case built, the answer gets the length the host expects, cut or filled with
    // zeros.
    d.resize(static_cast<std::size_t>(len), '\0');
    return d;
  }

  // Builds the answer of a parsed frame; a stream's text goes to *stream.
  std::string build(const Frame& f, const std::vector<dev::Fault>& applied, dev::Reply* r,
                    Stream* stream) {
    // Picks the source of the answer, then applies faults, then lays out the bytes. A canned
    // answer goes before the document slot, and the slot before the fiscal model; without any of
    // these, the tables or zeros answer.
    bool* streaming = &r->streams;
    Answer a;
    a.st1 = st1;
    a.st2 = st2;
    a.ext = ext;
    int len = answer_length(f.command, f.params);
    bool first = data_first(f.command, f.params);
    *streaming = false;
    // Tells that the answer came from a canned entry, the slot or the model. Such an answer keeps
    // its own data even when its status reports a failure.
    bool have = false;
    // Command 35 is looked up by its parameter number, so canning one parameter leaves the others
    // to the model.
    const bool canned =
        f.command == 35
            ? !f.params.empty() && param_answers.count(static_cast<unsigned char>(f.params[0]))
            : answers.count(f.command) > 0;
    // A frame that is NAKed or never answered does not reach the model.
    const bool reaches = dev::reaches_device(applied);
    // document slot
    if (reaches && !canned &&
        slot.handle(f.command, f.params, model, fiscal ? fiscal->paper().size() : 0, a)) {
      have = true;
    } else if (fiscal && reaches && !canned && fiscal->handle(f.command, f.params, model, a)) {
      have = true;
      r->state_changed = fiscal->changed;
      r->printed = fiscal->printed;
      // The model's text replaces the queue, unless set_stream has been used; then the canned
      // texts stay in force.
      if (fiscal->has_stream && !stream_canned) {
        streams.clear();
        last_stream = Stream{fiscal->stream_text, 512, 0};
      }
      // The model has already acted, so its state and paper keep the change. Just the status is
      // rewritten, and bit 0 of st2 makes it a failure.
      for (int c : done_but_refused) {
        if (c == f.command) {
          a.st1 = 0x00;
          a.st2 = 0x05;
        }
      }
    } else if (f.command == 35 && !f.params.empty()) {
      // Reached when neither the slot nor the model answered, or when a canned answer kept them
      // from being asked.
      const int p = static_cast<unsigned char>(f.params[0]);
      if (auto it = param_answers.find(p); it != param_answers.end()) {
        a = it->second;
        have = true;
      } else if (parameter_length(p) < 0 || (old_set(model) && (p == 41 || p == 60))) {
        a.st1 = 0x01;  // bad parameter
        a.st2 = 0x01;
        a.ext = 70;
      } else {
        a.data = parameter_data(p, len);
      }
    } else if (auto it = answers.find(f.command); it != answers.end()) {
      a = it->second;
      have = true;
    } else if (f.command == 57 && old_set(model)) {
      // The older set refuses command 57, with an st1 that differs between models 3 and 1.
      a.st1 = model == 3 ? 0x01 : 0x04;
      a.st2 = 0x01;
    } else {
      // Anything else is answered with the current status and zeros of the expected length.
      a.data.assign(static_cast<std::size_t>(len), '\0');
    }
    if (f.command == 8) {
      // The 13th parameter byte chooses the output: R in either case streams the reading to the
      // host, and otherwise the answer carries no data.
      const bool streamed = f.params.size() >= 13 && (f.params[12] == 'R' || f.params[12] == 'r');
      *streaming = streamed;
      if (!streamed) a.data.clear();
    } else if (f.command == 69) {
      *streaming = true;
    }
    bool short_fail = false;
    for (const auto& x : applied) {
      // The kit's own kinds are not handled here; this loop deals with the two device faults.
      if (x.kind != dev::FaultKind::kDevice) continue;
      if (x.code == kStatusFault) {
        // Applied after the model has run, so this status wins over the one the model, a canned
        // answer or the tables gave.
        a.st1 = static_cast<uint8_t>(x.values[0]);
        a.st2 = static_cast<uint8_t>(x.values[1]);
        a.ext = static_cast<uint16_t>(x.values[2]);
      }
      if (x.code == kShortFailFault) short_fail = true;
    }
    if (*streaming) {
      a.data.clear();
      // Takes the next queued text, or repeats the last one. A queued text is used up even if the
      // status below turns out to refuse the reading.
      if (!streams.empty()) {
        last_stream = streams.front();
        streams.pop_front();
      }
      *stream = last_stream;
      if (a.st2 & 0x01) *streaming = false;  // a refused reading sends no text
    }
    // Bit 0 of st2 marks a refused command, whatever the other bits say.
    const bool fails = (a.st2 & 0x01) != 0;
    if (!have && fails) a.data.clear();
    std::string out(1, static_cast<char>(kAck));
    std::string status;
    status.push_back(static_cast<char>(a.st1));
    status.push_back(static_cast<char>(a.st2));
    // FS frames get four status bytes, the extended code low byte first; ESC frames get two.
    if (f.fs) {
      status.push_back(static_cast<char>(a.ext & 0xFF));
      status.push_back(static_cast<char>(a.ext >> 8));
    }
    if (first && !*streaming) {
      std::string data = a.data;
      // When the data comes before the status, a refusal still sends len zero bytes, so the status
      // stays where the host looks for it. The short fail fault leaves them out.
      if (fails && !have)
        data = short_fail ? std::string() : std::string(static_cast<std::size_t>(len), '\0');
      out += data + status;
    } else {
      out += status;
      // With the status first, the host can see the refusal before any data, so the data is left
      // out unless the answer brought its own.
      if (!fails || have) out += a.data;
    }
    return out;
  }
};

// The base class owns the Impl. impl_ is a second, typed pointer to the same object and must not
// be deleted.
Printer::Printer(int model)
    : Device(std::make_unique<Impl>()), impl_(static_cast<Impl*>(&protocol())) {
  impl_->model = model;
}

Printer::~Printer() = default;

void Printer::set_model(int model) {
  const auto lock = hold();
  impl_->model = model;
}

// Turning the model off destroys its counters, open document and paper. Turning it on again starts
// a new one, while turning on a running model changes nothing.
void Printer::set_fiscal(bool on) {
  const auto lock = hold();
  if (!on) {
    impl_->fiscal.reset();
  } else {
    impl_->fiscal_model();
  }
}

Counters Printer::counters() const {
  const auto lock = hold();
  Counters c;
  // With the model off the counters keep their defaults.
  if (!impl_->fiscal) return c;
  const FiscalModel& m = *impl_->fiscal;
  const FiscalState& s = m.state();
  c.coo = s.coo;
  c.cro = s.cro;
  c.crz = s.crz;
  c.gnf = s.gnf;
  c.ccf = s.ccf;
  c.grg = s.grg;
  c.cdc = s.cdc;
  c.ncn = s.ncn;
  c.gt = s.gt;
  for (std::size_t i = 0; i < c.totals.size(); ++i) c.totals[i] = s.totals[i];
  c.discounts = s.discounts[0] + s.discounts[1];
  c.surcharges = s.surcharges[0] + s.surcharges[1];
  c.cancellations = s.cancellations[0] + s.cancellations[1];
  // Due and paid belong to an open document and read as zero without one.
  c.due = s.doc == Doc::kNone ? 0 : m.due();
  c.paid = s.doc == Doc::kNone ? 0 : s.paid;
  if (s.movement_day != 0) {
    int y, mo, d;
    civil_date(s.movement_day, y, mo, d);
    // Room for the six digits of day, month and year and the closing zero.
    char t[8];
    std::snprintf(t, sizeof t, "%02d%02d%02d", d, mo, y % 100);
    c.movement_date = t;
  }
  c.day_closed = m.day_closed();
  c.z_due = m.z_due();
  c.form_totals = s.form_totals;
  c.z_count = static_cast<int>(s.z_images.size());
  return c;
}

// Sets the offset outright, whereas set_clock below works it out from a wanted time. Both turn the
// model on.
void Printer::set_clock_offset(int64_t seconds) {
  const auto lock = hold();
  impl_->fiscal_model().state().clock_offset = seconds;
  save_state();
}

void Printer::set_clock(const std::string& t) {
  // Expects day, month, year, hour, minute and second in two digits each; a text of another length
  // is ignored.
  if (t.size() != 12) return;
  const auto two = [&t](std::size_t at) { return vorn::plat::strtol32(t.substr(at, 2).c_str()); };
  const int64_t want =
      civil_days(2000 + two(4), two(2), two(0)) * 86400 + two(6) * 3600 + two(8) * 60 + two(10);
  const auto lock = hold();
  FiscalModel& m = impl_->fiscal_model();
  // Adds the difference to the offset in force instead of replacing it: a clock at 10:00:00 asked
  // to show 10:05:00 gains 300 seconds.
  m.state().clock_offset += want - m.clock_seconds();
  save_state();
}

void Printer::set_movement_date(const std::string& t) {
  const auto lock = hold();
  if (!impl_->fiscal) impl_->fiscal = std::make_unique<FiscalModel>();
  // A text that is not six characters long leaves 0, which means no day is open.
  int64_t day = 0;
  if (t.size() == 6) {
    day = civil_days(2000 + vorn::plat::strtol32(t.substr(4, 2).c_str()),
                     vorn::plat::strtol32(t.substr(2, 2).c_str()),
                     vorn::plat::strtol32(t.substr(0, 2).c_str()));
  }
  impl_->fiscal->state().movement_day = day;
  save_state();
}

int64_t Printer::clock_offset() const {
  const auto lock = hold();
  return impl_->fiscal ? impl_->fiscal->state().clock_offset : 0;
}

// An index outside the 16 rates is ignored. The ISS bit is set or cleared on each call, so a rate
// changed back to ICMS loses it.
void Printer::set_rate(int index, int rate, bool iss) {
  if (index < 0 || index >= kRates) return;
  const auto lock = hold();
  FiscalState& s = impl_->fiscal_model().state();
  s.rates[static_cast<std::size_t>(index)] = rate;
  // Index 0 is the top bit of the high byte and index 8 the top bit of the low one: index 3 gives
  // 8 + 7 - 3 = 12, and index 10 gives 7 - 2 = 5. Parameter 29 sends the two bytes in that order.
  const int bit = (index > 7 ? 0 : 8) + 7 - index % 8;
  s.iss_bits = iss ? (s.iss_bits | (1 << bit)) : (s.iss_bits & ~(1 << bit));
  save_state();
}

void Printer::set_drawer(uint8_t byte) {
  const auto lock = hold();
  impl_->fiscal_model().state().drawer = byte;
  save_state();
}

int Printer::drawer_pulses() const {
  const auto lock = hold();
  return impl_->fiscal ? impl_->fiscal->state().pulses : 0;
}

void Printer::set_z_busy_ms(int ms) {
  const auto lock = hold();
  // Kept here as well as in the model, so that a model created later through fiscal_model picks it
  // up.
  impl_->z_busy_ms = ms;
  if (impl_->fiscal) impl_->fiscal->z_busy_ms = ms;
}

bool Printer::set_state_file(const std::string& path) {
  {
    // The inner block ends the hold before the base class is called. The model has to exist by
    // then, since state_text has nothing to give without it.
    const auto lock = hold();
    impl_->fiscal_model();  // a state file turns the model on
  }
  return Device::set_state_file(path);
}

bool Printer::set_paper_file(const std::string& path) {
  {
    const auto lock = hold();
    impl_->fiscal_model();
  }
  return Device::set_paper_file(path);
}

std::vector<std::string> Printer::paper() const {
  const auto lock = hold();
  return impl_->paper();
}

std::string Printer::document() const {
  const auto lock = hold();
  return impl_->fiscal ? impl_->fiscal->document() : std::string("none");
}

// Stays in force until clear_answers. It has an effect just when the model itself handles the
// command, not on canned, slot or table answers.
void Printer::refuse_after_doing(int command) {
  const auto lock = hold();
  impl_->done_but_refused.push_back(command);
}

// Stays until set again; clear_answers does not reset it.
void Printer::set_status(uint8_t st1, uint8_t st2, uint16_t ext) {
  const auto lock = hold();
  impl_->st1 = st1;
  impl_->st2 = st2;
  impl_->ext = ext;
}

void Printer::set_answer(int command, const Answer& a) {
  const auto lock = hold();
  impl_->answers[command] = a;
}

void Printer::set_parameter(int parameter, const Answer& a) {
  const auto lock = hold();
  impl_->param_answers[parameter] = a;
}

// The queued streams stay, and so does the rule that canned texts go before the model's.
void Printer::clear_answers() {
  const auto lock = hold();
  impl_->answers.clear();
  impl_->param_answers.clear();
  impl_->done_but_refused.clear();
}

void Printer::queue_fault(const Fault& f, int frames) { Device::queue_fault(kit_fault(f), frames); }

void Printer::set_stream(const Stream& s) {
  const auto lock = hold();
  // Nothing here sets this back, so after one call the model's own reading texts are no longer
  // sent.
  impl_->stream_canned = true;
  impl_->streams.push_back(s);
  impl_->last_stream = s;
}

// The command and parameters are parsed again from the stored raw bytes, the same way answer reads
// them.
std::vector<Frame> Printer::frames() const {
  return vorn::sim::dev::frames_of<Frame>(
      exchanges(), [](const std::string& raw, Frame& f) { parse_frame(raw, f); });
}

// document slot
void Printer::set_slot(bool placed) {
  // The slot does not depend on the fiscal model: build asks it first, even with the model off.
  const auto lock = hold();
  impl_->slot.set_slot(placed);
}

void Printer::script_slot(SlotMove move, int polls) {
  const auto lock = hold();
  // The script lives in the slot and plays out as the host's commands reach it, so it must be set
  // before the host starts polling.
  impl_->slot.script(move, polls);
}

void Printer::set_cmc7(const std::string& code) {
  const auto lock = hold();
  impl_->slot.set_cmc7(code);
}

SlotInfo Printer::slot() const {
  const auto lock = hold();
  return impl_->slot.info();
}

}  // namespace vorn::sim::bematech
