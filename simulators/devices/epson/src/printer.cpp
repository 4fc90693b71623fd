// The simulated Epson printer: its frames, its answers and canned answers,
// and its faults, on the kit's device.
#include <cctype>
#include <cstdio>
#include <map>

#include "model.hpp"
#include "vorn/sim/dev/clock.hpp"
#include "vorn/sim/epson.hpp"

namespace vorn::sim::epson {

namespace {

// Plays the printer's side of the wire protocol on top of the kit's device. Impl::cut() finds a
// whole frame in the received bytes and checks its sum; Impl::answer() parses it and takes the
// reply from a canned answer, the model or default data. Queued faults then change the values, the
// fields or the finished bytes, in that order. Setters such as set_status() take the device's lock
// and store what answer() reads.
constexpr std::size_t kMaxFrame = 4096;
constexpr int kIncompleteMs = 1000;

// These bytes go out behind an ESC, since among them are the ones that open, close and split a
// frame. Return code 0x0201 thus travels as 1B 02 01.
bool stuffed(unsigned char b) { return b == 0x02 || b == 0x03 || (b >= 0x1A && b <= 0x1F); }

bool upper_hex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

int hex_value(unsigned char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

std::string sum_digits(unsigned sum) {
  char d[5];
  std::snprintf(d, sizeof d, "%04X", sum & 0xFFFF);
  return d;
}

// STX, sequence, stuffed fields joined by FS, ETX; the sum comes after.
std::string frame_body(int sequence, const std::vector<std::string>& fields) {
  std::string f{static_cast<char>(kStx), static_cast<char>(sequence)};
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) f.push_back(static_cast<char>(kFs));
    for (unsigned char b : fields[k]) {
      if (stuffed(b)) f.push_back(static_cast<char>(kEsc));
      f.push_back(static_cast<char>(b));
    }
  }
  f.push_back(static_cast<char>(kEtx));
  return f;
}

// The bytes must be read as unsigned: 0x80 adds 128, where a signed char would take 128 away. The
// sum is not cut to sixteen bits here; its users do that.
unsigned sum_of(const std::string& s) {
  unsigned sum = 0;
  for (unsigned char c : s) sum += c;
  return sum;
}

// Fields of a whole frame: unstuffed, split at unescaped FS, up to the ETX.
void parse_frame(std::string_view raw, Frame& f) {
  f.raw = std::string(raw);
  if (raw.size() == 1 && static_cast<unsigned char>(raw[0]) == kAck) {
    f.ack = true;
    return;
  }
  if (raw.size() < 2) return;
  f.sequence = static_cast<unsigned char>(raw[1]);
  std::string field;
  bool escaped = false;
  for (std::size_t i = 2; i < raw.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(raw[i]);
    // A byte after an ESC is data whatever its value, so this test comes before those for the
    // separators: 41 1B 1C 42 is one field of three bytes, 41 1C 42.
    if (escaped) {
      field.push_back(static_cast<char>(b));
      escaped = false;
    } else if (b == kEsc) {
      escaped = true;
    } else if (b == kFs || b == kEtx) {
      f.fields.push_back(field);
      field.clear();
      if (b == kEtx) break;
    } else {
      field.push_back(static_cast<char>(b));
    }
  }
  // High byte first, so 05 07 is 0x0507; a field of another length gives -1, which label() shows
  // as FFFF.
  auto as_word = [](const std::string& s) {
    return s.size() == 2
               ? (static_cast<unsigned char>(s[0]) << 8) | static_cast<unsigned char>(s[1])
               : -1;
  };
  if (!f.fields.empty()) f.command = as_word(f.fields[0]);
  if (f.fields.size() > 1) f.extension = as_word(f.fields[1]);
}

std::string label(const Frame& f) {
  if (f.ack) return "ACK";
  if (f.rejected) return "BAD";
  char l[24];
  std::snprintf(l, sizeof l, "%04X-%04X", f.command & 0xFFFF, f.extension & 0xFFFF);
  return l;
}

// Numbers for the faults that this printer carries out itself. kit_fault() puts one into a kit
// fault, answer() applies it and device_fault_name() names it, so a new one needs a place in those
// three.
enum DeviceFault {
  kBadChecksum = 1,
  kLowerChecksum,
  kIntermediate,
  kFewFields,
  kStatusLength,
  kWideEmpty,
  kTrailingEsc,
  kOversize,
  kBlockCount,
  kStatus,
  kCode,
  kRaw,
};

const char* device_fault_name(int code) {
  switch (code) {
    case kBadChecksum:
      return "badsum";
    case kLowerChecksum:
      return "lowersum";
    case kIntermediate:
      return "intermediate";
    case kFewFields:
      return "fewfields";
    case kStatusLength:
      return "statuslength";
    case kWideEmpty:
      return "wideempty";
    case kTrailingEsc:
      return "trailingesc";
    case kOversize:
      return "oversize";
    case kBlockCount:
      return "blockcount";
    case kStatus:
      return "status";
    case kCode:
      return "code";
    case kRaw:
      return "raw";
    default:
      return "device";
  }
}

// answer() reads the values by position, so their order is a contract: for kIntermediate the
// count, the pause before an intermediate reply and the pause before the final one. The return
// after the switch covers a kind outside the cases.
dev::Fault kit_fault(const Fault& f) {
  switch (f.kind) {
    case FaultKind::kNak:
      return dev::fault(dev::FaultKind::kNak);
    case FaultKind::kNoise:
      return dev::fault(dev::FaultKind::kNoise, 0, f.bytes);
    case FaultKind::kSilence:
      return dev::fault(dev::FaultKind::kSilence);
    case FaultKind::kDelay:
      return dev::fault(dev::FaultKind::kDelay, f.n);
    case FaultKind::kBadChecksum:
      return dev::device_fault(kBadChecksum);
    case FaultKind::kLowerChecksum:
      return dev::device_fault(kLowerChecksum);
    case FaultKind::kIntermediate:
      return dev::device_fault(kIntermediate, {f.n, f.period_ms, f.gap_ms});
    case FaultKind::kFewFields:
      return dev::device_fault(kFewFields, {f.n});
    case FaultKind::kStatusLength:
      return dev::device_fault(kStatusLength, {f.n});
    case FaultKind::kWideEmpty:
      return dev::device_fault(kWideEmpty);
    case FaultKind::kTrailingEsc:
      return dev::device_fault(kTrailingEsc, {f.n});
    case FaultKind::kOversize:
      return dev::device_fault(kOversize, {f.n});
    case FaultKind::kBlockCount:
      return dev::device_fault(kBlockCount, {f.n});
    case FaultKind::kStatus:
      return dev::device_fault(kStatus, {f.stp, f.stf});
    case FaultKind::kCode:
      return dev::device_fault(kCode, {f.code});
    case FaultKind::kRaw: {
      dev::Fault k = dev::device_fault(kRaw);
      k.bytes = f.bytes;
      return k;
    }
  }
  return dev::fault(dev::FaultKind::kNak);
}

}  // namespace

std::string word(int value) {
  return {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

std::vector<std::string> Frame::params() const {
  if (fields.size() <= 2) return {};
  return {fields.begin() + 2, fields.end()};
}

std::string host_frame(int sequence, const std::vector<std::string>& fields) {
  std::string f = frame_body(sequence, fields);
  // The sum runs from STX through ETX over the bytes as sent, inserted ESCs included, the same
  // span that cut() adds up.
  return f + sum_digits(sum_of(f));
}

std::string reply_frame(int sequence, const std::vector<std::string>& fields) {
  return host_frame(sequence, fields);
}

// The final reply of a streamed answer, after `pause_ms`: its last byte goes
// as the answer's end, so the exchange is journaled before a driver can
// have read the whole reply.
void end_with(dev::Reply& r, int pause_ms, const std::string& final_reply) {
  // Intermediate replies must be in the stream before this call. The final reply must not be
  // empty, which a frame with its four digits satisfies.
  r.stream.push_back({pause_ms, final_reply.substr(0, final_reply.size() - 1)});
  r.end = final_reply.substr(final_reply.size() - 1);
}

std::vector<std::string> reply_fields(uint16_t stp, uint16_t stf, int code,
                                      const std::vector<std::string>& data) {
  // Five fixed fields come before the data, so data[0] is field 5. The faults in answer() change
  // fields 0, 2 and 4 by these positions.
  std::vector<std::string> f{word(stp), word(stf), "", word(code), ""};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

std::string journal_line(const Frame& f) {
  dev::Exchange x;
  x.mono_ms = f.mono_ms;
  x.label = label(f);
  x.raw = f.raw;
  x.answer = f.answer;
  x.faults = f.faults;
  return dev::journal_line(x);
}

struct Printer::Impl : dev::Protocol {
  uint16_t stp = 0, stf = 0;
  // The return code when nothing more specific sets one; a canned answer, the model and a code
  // fault can override it, the fault last.
  int code = 0;
  // Keyed by command and extension; an entry with extension -1 is the fallback for its command.
  std::map<std::pair<int, int>, Answer> answers;
  std::vector<dev::Fault> carried;  // taken by an ACK, for the next command
  bool modelled = false;
  bool fiscal = false;
  Model model;
  std::vector<std::string> roll;

  // STX, sequence, fields up to an unescaped ETX, four hex digits.
  dev::Cut cut(std::string_view p) override {
    // An ACK is one byte with no STX, so it is recognised before the search. p must not be empty.
    if (static_cast<unsigned char>(p[0]) == kAck) return {dev::Cut::kFrame, 1};
    const std::size_t stx = p.find(static_cast<char>(kStx));
    if (stx != 0) return {dev::Cut::kDrop, stx};  // npos drops all
    bool escaped = false;
    // The scan starts behind STX and the sequence byte, which is not stuffed and so may equal a
    // control byte.
    for (std::size_t i = 2; i < p.size(); ++i) {
      if (i >= kMaxFrame) return {dev::Cut::kReject, p.size()};
      const unsigned char b = static_cast<unsigned char>(p[i]);
      if (escaped) {
        escaped = false;
      } else if (b == kEsc) {
        escaped = true;
      } else if (b == kEtx) {
        // ETX sits at i and four digits follow: with ETX at 10 the digits are at 11 to 14 and the
        // frame is 15 bytes long. Until they have arrived the empty Cut is returned.
        const std::size_t total = i + 5;
        if (p.size() < total) return {};
        unsigned got = 0;
        for (std::size_t k = i + 1; k < total; ++k) {
          const unsigned char c = static_cast<unsigned char>(p[k]);
          if (!upper_hex(c)) return {dev::Cut::kReject, total};
          got = got * 16 + static_cast<unsigned>(hex_value(c));
        }
        if ((sum_of(std::string(p.substr(0, i + 1))) & 0xFFFF) != got)
          return {dev::Cut::kReject, total};
        return {dev::Cut::kFrame, total};
      }
    }
    return {};
  }

  dev::Reply answer(std::string_view raw, std::vector<dev::Fault>& faults) override {
    Frame f;
    parse_frame(raw, f);
    dev::Reply r;
    r.label = label(f);
    if (f.ack) {
      // The host's acknowledgement of a reply: the faults queued for the
      // next frame belong to the next command.
      carried.insert(carried.end(), faults.begin(), faults.end());
      faults.clear();
      return r;
    }
    // The carried faults were queued for an earlier frame, so they go first; where two set the
    // same value, the later one wins.
    faults.insert(faults.begin(), carried.begin(), carried.end());
    carried.clear();

    uint16_t s_stp = stp, s_stf = modelled ? model_status(model, stf) : stf;
    int s_code = code;
    std::vector<std::string> data;
    auto canned = answers.find({f.command, f.extension});
    if (canned == answers.end()) canned = answers.find({f.command, -1});
    int own_code = -1;
    int own_intermediates = 0;
    ReadingReply reading;
    if (canned != answers.end()) {
      // A canned answer bypasses the reading, slip and receipt calls, so the command does not act
      // on the model here. A negative code keeps the printer's own.
      data = canned->second.data;
      if (canned->second.code >= 0) s_code = canned->second.code;
    } else if (modelled && dev::reaches_device(faults) &&
               (reading_answer(model, f.command, f.extension, f.params(), roll, reading) ||
                slip_answer(model, f.command, f.extension, f.params(), roll, reading))) {
      data = std::move(reading.data);
      own_code = reading.code;
      own_intermediates = reading.intermediates;
      r.printed = reading.printed;
    } else {
      // acted stays -1 when the command is not tried or not taken. A fault that stops a command
      // from reaching the device must skip fiscal_act(), or the model would change for a command
      // the printer did not get.
      int acted = -1, refused_code = -1;
      if (fiscal && dev::reaches_device(faults)) {
        bool printed = false;
        acted = fiscal_act(model, f.command, f.extension, f.params(), roll, &printed);
        r.printed = printed;
        r.state_changed = acted == 0;
        // An entry here lets the command act and then answers it with an error code, once: the
        // first entry for the command is removed. The loop has to stop there, since erase() makes
        // the iterator invalid.
        auto& after = model.refuse_after_acting;
        for (auto it = after.begin(); acted == 0 && it != after.end(); ++it) {
          if (it->first != f.command) continue;
          refused_code = it->second;
          after.erase(it);
          break;
        }
      }
      if (acted > 0) {
        own_code = acted;  // refused: no data
      } else if (!modelled ||
                 !model_data(model, f.command, f.extension, f.params(), data, own_code)) {
        data = default_data(f.command);
      }
      if (refused_code >= 0) own_code = refused_code;
    }
    if (own_code >= 0) s_code = own_code;
    // The poll moves the operator's script on, so it must run once for a status command and not at
    // all when a fault keeps the command away.
    if (modelled && f.command == 0x0001 && dev::reaches_device(faults))
      s_stp = static_cast<uint16_t>(s_stp | slip_poll(model));
    if (modelled && f.command == 0x0001 && !model.status_nibbles.empty()) {
      const auto& turns = model.status_nibbles;
      // The nibbles are taken in turn, round and round: {1, 8} gives 1, 8, 1. They replace the
      // nibble that model_status() put in and leave the day bit alone.
      const int nibble = turns[model.status_turn++ % turns.size()];
      s_stf = static_cast<uint16_t>((s_stf & 0xFFF0) | (nibble & 0x0F));
    }
    // This first pass changes values, so it must come before reply_fields() puts them into fields;
    // the second pass changes those fields.
    for (const auto& x : faults) {
      if (x.kind != dev::FaultKind::kDevice) continue;
      if (x.code == kStatus) {
        s_stp = static_cast<uint16_t>(x.values[0]);
        s_stf = static_cast<uint16_t>(x.values[1]);
      } else if (x.code == kCode) {
        s_code = x.values[0];
      } else if (x.code == kBlockCount && data.size() == 3) {
        // With a block of 5 bytes in data[2] and a value of 2, the count in data[1] becomes 7.
        data[1] = std::to_string(static_cast<int>(data[2].size()) + x.values[0]);
      } else if (x.code == kOversize) {
        data = {std::string(static_cast<std::size_t>(x.values[0]), 'X')};
      }
    }
    std::vector<std::string> fields = reply_fields(s_stp, s_stf, s_code, data);
    bool bad_sum = false, lower = false;
    const dev::Fault* inter = nullptr;
    const dev::Fault* raw_bytes = nullptr;
    for (const auto& x : faults) {
      if (x.kind != dev::FaultKind::kDevice) continue;
      switch (x.code) {
        case kBadChecksum:
          bad_sum = true;
          break;
        case kLowerChecksum:
          lower = true;
          break;
        case kIntermediate:
          inter = &x;
          break;
        case kFewFields:
          fields.resize(static_cast<std::size_t>(x.values[0]));
          break;
        case kStatusLength:
          fields[0] = std::string(static_cast<std::size_t>(x.values[0]), '\0');
          break;
        case kWideEmpty:
          // These two fields are otherwise empty; here each holds two zero bytes.
          fields[2] = word(0);
          fields[4] = word(0);
          break;
        case kTrailingEsc:
          if (x.values[0] == 0) {
            // frame_body() puts an ESC before the ESC that ends this field, and then comes FS or,
            // in the other branch, ETX. A reader that looks just one byte back would take that
            // mark for data.
            fields.push_back(std::string("A\x1B", 2));
            fields.push_back("B");
          } else {
            fields.push_back(std::string("A\x1B", 2));
          }
          break;
        case kRaw:
          raw_bytes = &x;
          break;
        default:
          break;
      }
    }
    std::string body = frame_body(f.sequence, fields);
    // Summed after the field faults, so a frame they changed still carries a matching sum;
    // kBadChecksum spoils it by adding one.
    unsigned sum = sum_of(body);
    if (bad_sum) ++sum;
    std::string digits = sum_digits(sum);
    if (lower) {
      // Lower-case digits differ only where a letter is: add data until one shows.
      for (int k = 1; digits.find_first_of("ABCDEF") == std::string::npos && k < 64; ++k) {
        // Starting from fields again keeps it to one extra field, k letters long. With a sum of
        // 0200 the first try adds FS and one A, 0x1C + 0x41, and gives 025D, which has a letter.
        std::vector<std::string> more = fields;
        more.push_back(std::string(static_cast<std::size_t>(k), 'A'));
        body = frame_body(f.sequence, more);
        digits = sum_digits(sum_of(body));
      }
      for (auto& c : digits) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string final_reply = body + digits;
    r.bytes = std::string(1, static_cast<char>(kAck));
    if (raw_bytes) {
      // The raw bytes take the place of the final reply, behind the ACK, and win over intermediate
      // replies.
      r.bytes += raw_bytes->bytes;
    } else if (inter) {
      r.streams = true;
      const std::string partial = reply_frame(0x80, reply_fields(s_stp, s_stf, 0, {}));
      for (int k = 0; k < inter->values[0]; ++k) r.stream.push_back({inter->values[1], partial});
      end_with(r, inter->values[2], final_reply);
    } else if (own_intermediates > 0) {
      // A printed reading: the printer reports that it is busy meanwhile.
      r.streams = true;
      const std::string partial = reply_frame(0x80, reply_fields(s_stp, s_stf, 0, {}));
      for (int k = 0; k < own_intermediates; ++k) r.stream.push_back({20, partial});
      end_with(r, 20, final_reply);
    } else {
      r.bytes += final_reply;
    }
    return r;
  }

  std::string refusal() const override { return std::string(1, static_cast<char>(kNak)); }
  std::string rejected_label() const override { return "BAD"; }
  std::string fault_name(const dev::Fault& f) const override { return device_fault_name(f.code); }
  int incomplete_ms() const override { return kIncompleteMs; }
  std::optional<std::string> state_text() const override {
    if (!fiscal) return std::nullopt;
    return state_of(model);
  }
  bool restore(const std::string& text) override { return restore_state(model, text); }
  std::vector<std::string> paper() const override { return roll; }
};

// The base class owns the Impl; impl_ is a typed pointer to the same object and must not be
// deleted. The base is built first, so protocol() can be called here.
Printer::Printer() : Device(std::make_unique<Impl>()), impl_(static_cast<Impl*>(&protocol())) {}

Printer::~Printer() = default;

void Printer::set_status(uint16_t stp, uint16_t stf) {
  const auto lock = hold();
  impl_->stp = stp;
  impl_->stf = stf;
}

void Printer::set_code(int code) {
  const auto lock = hold();
  impl_->code = code;
}

void Printer::set_answer(int command, int extension, const Answer& a) {
  const auto lock = hold();
  impl_->answers[{command, extension}] = a;
}

void Printer::clear_answers() {
  const auto lock = hold();
  impl_->answers.clear();
}

void Printer::queue_fault(const Fault& f, int frames) { Device::queue_fault(kit_fault(f), frames); }

void Printer::set_model(const Model& m) {
  const auto lock = hold();
  impl_->model = m;
  impl_->modelled = true;
}

void Printer::update_model(const std::function<void(Model&)>& change) {
  const auto lock = hold();
  // The callback works on the model itself while the lock is held, where model() hands out a copy.
  change(impl_->model);
  impl_->modelled = true;
}

void Printer::set_fiscal(bool on) {
  const auto lock = hold();
  impl_->fiscal = on;
  // Receipt commands need the model, so turning them on turns it on too; turning them off leaves
  // the model answering.
  if (on) impl_->modelled = true;
}

std::vector<std::string> Printer::paper_roll() const {
  const auto lock = hold();
  return impl_->roll;
}

Model Printer::model() const {
  const auto lock = hold();
  return impl_->model;
}

// The frames are parsed again from the raw bytes of the recorded exchanges, so the list is a
// snapshot and does not grow afterwards.
std::vector<Frame> Printer::frames() const {
  return vorn::sim::dev::frames_of<Frame>(
      exchanges(), [](const std::string& raw, Frame& f) { parse_frame(raw, f); });
}

std::vector<Frame> Printer::commands() const {
  std::vector<Frame> out;
  for (auto& f : frames()) {
    if (!f.ack && !f.rejected) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace vorn::sim::epson
