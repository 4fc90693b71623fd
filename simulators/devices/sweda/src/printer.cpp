// The Sweda printer on the kit: framing, the answers of its model (status,
// sequence counter, fiscal status, the X demand, a peripheral state) and
// its own faults.
#include <cstdio>
#include <map>

#include "vorn/plat/serial.hpp"
#include "vorn/sim/sweda.hpp"

namespace vorn::sim::sweda {

namespace {

constexpr std::size_t kMaxFrame = 4 + 640 + 1 + 64;  // refused past the longest frame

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

}  // namespace

dev::Fault lost_fault() { return dev::device_fault(kLost); }
dev::Fault restart_fault() { return dev::device_fault(kRestart); }
dev::Fault oversize_fault(int bytes) { return dev::device_fault(kOversize, {bytes}); }
dev::Fault answer_fault(std::string text) {
  dev::Fault f = dev::device_fault(kAnswer);
  f.bytes = std::move(text);
  return f;
}
dev::Fault message_fault(int index) { return dev::device_fault(kMessage, {index}); }
dev::Fault peripheral_fault(char aut, char slip, char stat) {
  return dev::device_fault(kPeripheral, {aut, slip, stat});
}

struct Printer::Impl : dev::Protocol {
  int firmware = 0x115;
  int sequence = 0;
  int x_demand = 0;  // commands still refused; negative: until a 13
  char status[3] = {'0', '0', '0'};
  bool peripheral = false;
  char peripheral_state[3] = {'0', '0', '0'};
  char mark = 'C';
  std::map<int, int> busy;
  std::map<int, std::string> canned;
  struct CommandFault {
    int command, kind, frames, after;
  };
  std::vector<CommandFault> command_faults;

  // The fault of this command's frame, if one is due (0: none).
  int take_command_fault(int command) {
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

  dev::Cut cut(std::string_view p) override {
    if (p.empty()) return {dev::Cut::kWait, 0};
    if (static_cast<unsigned char>(p[0]) != kEsc) {
      const std::size_t esc = p.find(static_cast<char>(kEsc));
      return {dev::Cut::kDrop, esc == std::string_view::npos ? p.size() : esc};
    }
    if (p.size() < 2) return {dev::Cut::kWait, 0};
    if (p[1] != '.') return {dev::Cut::kDrop, 1};
    const std::size_t end = p.size() > 4 ? p.find('}', 4) : std::string_view::npos;
    if (end != std::string_view::npos) return {dev::Cut::kFrame, end + 1};
    if (p.size() >= kMaxFrame) return {dev::Cut::kReject, p.size()};
    return {dev::Cut::kWait, 0};
  }

  std::string refusal_text(int index) const {
    const auto& m = messages();
    const std::string& text = index >= 0 && index < static_cast<int>(m.size()) ? m[index] : m[0];
    return "-0000" + text;
  }

  std::string execute(int command) {
    if (command != 23) sequence = (sequence + 1) % 10000;
    if (command == 13 && x_demand < 0) x_demand = 0;
    if (auto it = canned.find(command); it != canned.end()) return it->second;
    if (command == 23) {
      char t[32];
      std::snprintf(t, sizeof t, "+0%c%c%c00%04d00000", status[0], status[1], status[2], sequence);
      return t;
    }
    if (command == 28) {
      std::string a = "+0" + std::string(22, '0');
      a[(firmware == 0x20 || firmware == 0x30) ? 5 : 8] = mark;
      return a;
    }
    return "+0";
  }

  dev::Reply answer(std::string_view frame, std::vector<dev::Fault>& faults) override {
    dev::Reply reply;
    const int command = command_of(frame);
    reply.label = label_of(command);
    if (command == -2 || !dev::reaches_device(faults)) return reply;
    std::string text;
    bool forced = false, lost = false;
    switch (take_command_fault(command)) {
      case kDropped:
        faults.push_back(dev::fault(dev::FaultKind::kSilence));
        return reply;
      case kLost:
        lost = true;
        break;
      case kLostSkip:
        lost = true;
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
          before += ".+";
          break;
        case kOversize:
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
    if (!forced) {
      if (x_demand != 0 && command != 13) {
        if (x_demand > 0) --x_demand;
        text = "-0000" + x_demand_message();
      } else if (peripheral) {
        text = std::string("-P") + peripheral_state[0] + peripheral_state[1] + peripheral_state[2];
      } else {
        text = execute(command);
        reply.state_changed = true;
      }
    }
    if (lost) faults.push_back(dev::fault(dev::FaultKind::kSilence));
    reply.bytes = before + "." + text + "}";
    // Busy after its answer: DSR down while it prints.
    if (auto it = busy.find(command); it != busy.end() && !forced) {
      reply.line_steps.push_back({plat::serial::kDsr, false, dev::LineStep::kAfterBytes, 0});
      reply.line_steps.push_back({plat::serial::kDsr, true, dev::LineStep::kAfterMs, it->second});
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

  unsigned owned_lines() const override { return plat::serial::kDsr; }
  // A 640-character frame with the driver's 5-ms pause after each byte
  // takes 3.2 s to arrive.
  int incomplete_ms() const override { return 4000; }
};

Printer::Printer() : Device(std::make_unique<Impl>()), impl_(static_cast<Impl*>(&protocol())) {}
Printer::~Printer() = default;

std::vector<Frame> Printer::frames() const {
  return dev::frames_of<Frame>(exchanges(), [](const std::string& raw, Frame& f) {
    f.raw = raw;
    f.command = command_of(raw);
    if (raw.size() >= 5) f.data = raw.substr(4, raw.size() - 5);
  });
}

void Printer::set_firmware(int word) {
  auto lock = hold();
  impl_->firmware = word;
}

void Printer::set_sequence(int n) {
  auto lock = hold();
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
  impl_->mark = c;
}

void Printer::set_busy(int command, int ms) {
  auto lock = hold();
  if (ms > 0) {
    impl_->busy[command] = ms;
  } else {
    impl_->busy.erase(command);
  }
}

void Printer::fault_command(int command, int kind, int frames, int after) {
  auto lock = hold();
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
