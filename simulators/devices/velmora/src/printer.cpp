// The printer: frames cut by their count, checked by their XOR, answered
// from the personality's blocks, the status of each sequence kept for the
// status query, and the faults a test queues.
#include <cstring>
#include <map>

#include "model.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/sim/dev/answering.hpp"
#include "vorn/sim/dev/clock.hpp"

namespace vorn::sim::velmora {

namespace {

namespace ps = vorn::plat::serial;

// Packs the last two decimal digits of n into one byte, tens in the high half: 25 becomes 0x25,
// and 2026 would become 0x26, so a year's century has to be passed separately.
unsigned char bcd(int n) { return static_cast<unsigned char>(((n / 10) % 10) << 4 | (n % 10)); }

// Reads up to count decimal digits and returns -1 at the first character that is not one. It stops
// quietly where the text ends, so a short text gives a smaller number instead of an error, and
// callers must check the length themselves.
int digits(std::string_view text, std::size_t from, std::size_t count) {
  int n = 0;
  for (std::size_t i = from; i < from + count && i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

// The printer's whole state behind the device kit. lay_out() rebuilds only the memory from model
// and p; finals, last_sequence and commands carry over when the model changes.
struct Impl : dev::Protocol {
  Model model;
  const Personality* p = personality("4.00");
  std::string memory = std::string(kMemorySize, '\0');
  std::map<int, int> finals;  // sequence -> final status character
  int last_sequence = -1;     // the last command before a status query
  int commands = 0;           // commands taken, for hash_every

  // Starts from all zeros, so blocks of the previous personality do not linger, and so do not
  // bytes written through set_memory(). Each put() replaces as many bytes as it writes, which
  // keeps the memory at its fixed size.
  void lay_out() {
    memory.assign(kMemorySize, '\0');
    auto put = [&](int at, std::string_view bytes) {
      memory.replace(static_cast<std::size_t>(at), bytes.size(), bytes);
    };
    // Eleven voucher names and twelve payment forms fit below the oldest
    // blocks (220 and 571).
    for (int n = 0; n < 11; ++n) {
      char name[18];
      // The first byte is a flag, 1 for the three named vouchers and 0 for the rest. That 0 is a
      // NUL inside the text, so the view below is given its length of 17 instead of being
      // measured. The last entry starts at 202 and ends at 218.
      std::snprintf(name, sizeof name, "%c%-16s", n < 3 ? 1 : 0, n < 3 ? "VOUCHER" : "");
      put(32 + 17 * n, std::string_view(name, 17));
    }
    for (int n = 0; n < 12; ++n) {
      char name[18];
      std::snprintf(name, sizeof name, "%-16s", n == 0 ? "DINHEIRO" : n == 1 ? "CARTAO" : "");
      put(372 + 16 * n, std::string_view(name, 16));
    }
    put(1, std::string{'\x00', '\x01'});  // ECF number 0001
    // The state block: document state, movement date, COO.
    put(p->state_address, std::string{'\x01', '\x17', '\x12', '\x26', '\x00', '\x01', '\x23'});
    // Brand and model are padded with spaces, or cut, to exactly 20 characters, so the model
    // always starts 20 bytes after the brand.
    if (p->brand_address) {
      std::string brand = model.brand, name = model.model;
      brand.resize(20, ' ');
      name.resize(20, ' ');
      put(p->brand_address, brand);
      put(p->brand_address + 20, name);
    }
    if (p->two_byte_counters) {
      put(233, std::string{'\x00', '\x21'});  // reductions recorded
      put(571, std::string{'\x00', '\x02'});  // taxpayer positions available
      put(573, std::string{'\x00', '\x03'});  // and total
      put(575, std::string{'\x07', '\x65'});  // days remaining
      put(577, std::string{'\x08', '\x00'});  // and total
      put(579, std::string{'\x00', '\x06'});  // CRO
    }
    // With the state block at 1176, these four bytes fill 1172 to 1175 and end right before it.
    if (p->block_1172) put(1172, std::string{'\x04', '\x03', '\x02', '\x01'});
  }

  int columns() const { return model.columns ? model.columns : model.type == 7 ? 40 : 48; }

  // Bytes not set here stay zero. The firmware word goes high byte first, so 0x0350 is sent as 03
  // 50, and each feature byte sits at the index its field is named after.
  std::string version_block() const {
    std::string v(24, '\0');
    v[0] = static_cast<char>(p->word >> 8);
    v[1] = static_cast<char>(p->word & 0xFF);
    v[2] = static_cast<char>(model.type);
    v[3] = static_cast<char>(columns());
    v[4] = 8;
    v[5] = 1;
    v[6] = 45;
    v[8] = static_cast<char>(model.features8);
    v[17] = static_cast<char>(model.features17);
    v[22] = static_cast<char>(model.features22);
    v[23] = static_cast<char>(model.features23);
    return v;
  }

  // The same 18 bytes for every personality, hence static and independent of the model.
  static std::string fabrication_block() {
    return std::string{'\x12', '\x34', '\x56', '\x78', '\x00', '\x03', '\x00', '\x25', '\x00',
                       '\x04', '\x00', '\x05', '\x12', '\x34', '\x20', '\x00', '\x18', '\x25'};
  }

  std::string clock_block() const {
    const int64_t s = dev::local_civil_seconds() + model.clock_offset_s;
    int64_t days = s / 86400, rest = s % 86400;
    // Division truncates toward zero, so a time before the epoch leaves a negative rest. For s =
    // -1 this turns day 0, rest -1 into day -1, rest 86399.
    if (rest < 0) {
      rest += 86400;
      --days;
    }
    int y, m, d;
    dev::civil_date(days, y, m, d);
    std::string c;
    c.push_back(static_cast<char>(bcd(d)));
    c.push_back(static_cast<char>(bcd(m)));
    // The short form leaves out the century here and the closing zero byte below, giving 6 bytes
    // instead of 8.
    if (!model.clock_short) c.push_back(static_cast<char>(bcd(y / 100)));
    c.push_back(static_cast<char>(bcd(y % 100)));
    c.push_back(static_cast<char>(bcd(static_cast<int>(rest / 3600))));
    c.push_back(static_cast<char>(bcd(static_cast<int>(rest / 60 % 60))));
    c.push_back(static_cast<char>(bcd(static_cast<int>(rest % 60))));
    if (!model.clock_short) c.push_back('\0');
    return c;
  }

  // The line set-up the printer expects: two stop bits, no parity, 8 bits.
  std::string setup_mismatch() const {
    const std::string s = dev::line_setting();
    // Compares what follows the last space, "8N2" in "9600 8N2". An unknown setting counts as
    // matching. The result only marks the journal label; the answer stays the same.
    if (s.empty() || s.substr(s.rfind(' ') + 1) == "8N2") return {};
    return " !set-up";
  }

  unsigned owned_lines() const override { return ps::kCts | ps::kDsr; }

  // Expects at least one pending byte. The count alone decides where a frame ends, so an ESC
  // inside the data does not start a new one.
  dev::Cut cut(std::string_view pending) override {
    if (static_cast<unsigned char>(pending[0]) != kEsc) {
      const std::size_t esc = pending.find(static_cast<char>(kEsc));
      // Drops the noise up to the next ESC but not the ESC itself, so the next cut starts on it.
      return {dev::Cut::kDrop, esc == std::string_view::npos ? pending.size() : esc};
    }
    if (pending.size() < 6) return {dev::Cut::kWait, 0};
    // Read as unsigned because counts from 80 up set the high bit. The largest valid character is
    // '0' + 203 = 0xFB; 0xFF would mean 207 and is rejected.
    const int n = static_cast<unsigned char>(pending[5]) - '0';
    if (n < 0 || n > kMaxData) return {dev::Cut::kReject, 6};
    // Six bytes before the data and one check byte after it: a count of '3' makes a frame of 10
    // bytes.
    const std::size_t size = static_cast<std::size_t>(n) + 7;
    if (pending.size() < size) return {dev::Cut::kWait, 0};
    return {dev::Cut::kFrame, size};
  }

  std::string refusal() const override { return std::string{static_cast<char>(kEsc), '&'}; }
  std::string rejected_label() const override { return "BAD count"; }

  std::string fault_name(const Fault& f) const override {
    // Indexed by the DeviceFault codes, which start at 1, so the order must follow that enum and
    // the first entry is a filler.
    static const char* const kNames[] = {"",      "status", "second-byte", "busy",
                                         "stale", "count",  "status-data", "code"};
    return f.code >= 1 && f.code <= 7 ? kNames[f.code] : "device" + std::to_string(f.code);
  }

  // The reply data of a command and its status character.
  std::string execute(const Frame& f, int& status) {
    // Commands are accepted unless a case below says otherwise; only a malformed memory query
    // does.
    status = '0';
    switch (f.command) {
      case 0x30:
        return version_block();
      case 0x50: {
        // Four digits of address, then two of count: "095207" asks for 7 bytes from 952.
        const int address = digits(f.data, 0, 4), count = digits(f.data, 4, 2);
        if (address < 0 || count < 0 || f.data.size() != 6) {
          status = '0' + 2;
          return {};
        }
        std::string out(static_cast<std::size_t>(count), '\0');
        for (int i = 0; i < count; ++i) {
          // Four digits reach 9999, beyond the memory. Bytes past its end stay NUL, so the reply
          // still has the length asked for.
          if (address + i < kMemorySize)
            out[static_cast<std::size_t>(i)] = memory[static_cast<std::size_t>(address + i)];
        }
        return out;
      }
      case 0x51:
        return fabrication_block();
      case 0x52:
        return clock_block();
      case 0x60:
        if (f.data.size() == 13 && f.data[12] == '1') {
          const bool wide = model.type != 7;
          std::string page{static_cast<char>(wide ? 24 : 22), static_cast<char>(columns())};
          if (model.page_one_byte) page.resize(1);
          return page;
        }
        return {};
      default:
        return {};
    }
  }

  dev::Reply answer(std::string_view raw, std::vector<Fault>& faults) override {
    dev::Reply reply;
    Frame f;
    // cut() has already settled the ESC, the count and the length, so only the XOR can still be
    // wrong here.
    parse_frame(raw, f);
    char label[16];
    std::snprintf(label, sizeof label, "x%02X", f.command);
    reply.label = label + setup_mismatch();
    // Returns before any state changes: a frame with a bad check leaves no final status and does
    // not become the last command.
    if (!f.good) {
      reply.label += " BAD xor";
      reply.bytes = std::string{static_cast<char>(kEsc), '#'};
      return reply;
    }
    const bool reaches = dev::reaches_device(faults);
    const Fault* status_data = nullptr;
    // count_char and code use -1 for "not set" because 0 is a usable value for them; for the other
    // three, 0 means no fault.
    int status_char = 0, second = 0, busy_ms = 0, count_char = -1, code = -1;
    bool stale = false;
    // The faults of a command's answer pass the status query by, and the
    // status query's pass every other command by.
    const bool query = f.command == 0x24;
    for (const auto& x : faults) {
      if (x.kind != FaultKind::kDevice || (x.code == kStatusData) != query) continue;
      const int v = x.values.empty() ? 0 : x.values[0];
      if (x.code == kCode && x.values.size() > 1 && x.values[1] != f.command) continue;
      switch (x.code) {
        case kStatus:
          status_char = v;
          break;
        case kSecondByte:
          second = v;
          break;
        case kBusy:
          busy_ms = v;
          break;
        case kStale:
          stale = true;
          break;
        case kCount:
          count_char = v;
          break;
        case kStatusData:
          status_data = &x;
          break;
        case kCode:
          code = v;
          break;
        default:
          break;
      }
    }
    int status = '0';
    std::string data;
    if (query) {
      if (status_data && status_data->values.size() > 1) status = status_data->values[1];
      if (status_data) {
        if (!status_data->values.empty() && status_data->values[0] == 1 && last_sequence >= 0) {
          data = {static_cast<char>(last_sequence), '\0'};
        }
        data += status_data->bytes;
      } else if (last_sequence >= 0) {
        // The query itself is never recorded, so repeated queries describe the same command. After
        // sequence '4' ended with code 5 the data is '4', NUL, '5', '0'.
        const auto it = finals.find(last_sequence);
        data = {static_cast<char>(last_sequence), '\0',
                static_cast<char>(it == finals.end() ? '0' : it->second), '0'};
      }
    } else {
      data = execute(f, status);
      // The command has already been executed and its status is still stored below, so only the
      // reply is lost. With hash_every 3, commands 3, 6 and 9 get ESC '#'.
      if (reaches && model.hash_every > 0 && ++commands % model.hash_every == 0) second = '#';
      if (code >= 0) status = '0' + code;
      if (reaches) {
        last_sequence = f.sequence;
        finals[f.sequence] = status;
      }
    }
    // Applied after the final status is stored, so a later status query reports the command's own
    // result, not this character.
    if (status_char) status = status_char;
    if (busy_ms > 0) {
      // Only DSR moves, down before the answer and up again after its bytes; CTS is left alone.
      // This comes before the short replies below so that they can be held back too.
      reply.line_steps.push_back({ps::kDsr, false, dev::LineStep::kBeforeAnswer, 0});
      reply.line_steps.push_back({ps::kDsr, true, dev::LineStep::kAfterBytes, 0});
      dev::hold_answer(busy_ms);
    }
    if (second) {
      reply.bytes = std::string{static_cast<char>(kEsc), static_cast<char>(second)};
      return reply;
    }
    // The stale reply carries the sequence before this one, '4' for '5', with '0' wrapping back to
    // 0x7F. The real reply follows it in the same bytes.
    if (stale) reply.bytes = reply_frame('0', f.sequence == '0' ? 0x7F : f.sequence - 1, "");
    std::string r = reply_frame(status, f.sequence, data);
    if (count_char >= 0) {
      r[4] = static_cast<char>(count_char);
      // The XOR is worked out again over the changed count, so the check holds and only the count
      // disagrees with the data.
      r.back() = static_cast<char>(xor_of(r, 1, r.size() - 1));
    }
    reply.bytes += r;
    return reply;
  }
};

// The cast holds because the constructor below installs an Impl as the device's protocol.
Impl* impl_of(const dev::Device& d, dev::Protocol& p) {
  (void)d;
  return static_cast<Impl*>(&p);
}

}  // namespace

Printer::Printer() : dev::Device(std::make_unique<Impl>()) {
  Impl* i = impl_of(*this, protocol());
  i->lay_out();
}

void Printer::set_model(const Model& m) {
  auto lock = hold();
  Impl* i = impl_of(*this, protocol());
  const Personality* p = personality(m.firmware);
  i->model = m;
  // An unknown firmware keeps the personality in use, while the other settings still take effect.
  // The pointer leads into a static table, so it stays valid.
  if (p) i->p = p;
  i->lay_out();
}

Model Printer::model() const {
  auto lock = hold();
  return impl_of(*this, protocol())->model;
}

// Parses the raw bytes of each exchange again. A frame rejected for its count keeps its raw bytes,
// but its id, sequence and command stay 0.
std::vector<Frame> Printer::frames() const {
  return dev::frames_of<Frame>(exchanges(),
                               [](const std::string& raw, Frame& f) { parse_frame(raw, f); });
}

// Gives the status character, '7' and not 7, or nothing when no command was recorded under that
// sequence.
std::optional<int> Printer::final_status(int sequence) const {
  auto lock = hold();
  const auto& finals = impl_of(*this, protocol())->finals;
  const auto it = finals.find(sequence);
  if (it == finals.end()) return std::nullopt;
  return it->second;
}

// Unlike the memory query, a range running over the end comes back shorter, and an address beyond
// the end throws std::out_of_range.
std::string Printer::memory(int address, int count) const {
  auto lock = hold();
  return impl_of(*this, protocol())
      ->memory.substr(static_cast<std::size_t>(address), static_cast<std::size_t>(count));
}

// The bytes last until the next set_model(), which lays the memory out anew.
void Printer::set_memory(int address, std::string_view bytes) {
  auto lock = hold();
  impl_of(*this, protocol())
      ->memory.replace(static_cast<std::size_t>(address), bytes.size(), bytes);
}

std::string Printer::version_block() const {
  auto lock = hold();
  return impl_of(*this, protocol())->version_block();
}

std::string Printer::fabrication_block() const { return Impl::fabrication_block(); }

std::string Printer::clock_block() const {
  auto lock = hold();
  return impl_of(*this, protocol())->clock_block();
}

}  // namespace vorn::sim::velmora
