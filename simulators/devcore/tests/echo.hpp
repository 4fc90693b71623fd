// A small device for the kit's tests: frames are "[payload]", answered with
// ACK and the payload in capitals. "[stream]" answers with a stream, "[save]"
// counts in the saved state, "[print TEXT]" prints a line, "[nap]" keeps the
// device busy (silent) for 500 ms of its clock, and a frame holding '#' is
// refused. Device fault 1 ("hush") drops the payload from the answer.
// "[blink]" drops DSR once its answer left and raises it 100 ms later (on
// the device clock); "[ring]" raises RI before its answer and drops it after.
#pragma once
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vorn/plat/serial.hpp"
#include "vorn/sim/dev/clock.hpp"
#include "vorn/sim/dev/device.hpp"

namespace echo {

namespace dev = vorn::sim::dev;

inline constexpr char kAck = 0x06;
inline constexpr char kNak = 0x15;
inline constexpr int kHush = 1;

class Protocol : public dev::Protocol {
 public:
  dev::Cut cut(std::string_view p) override {
    if (p[0] != '[') return {dev::Cut::kDrop, p.find('[')};
    const std::size_t end = p.find(']');
    if (end == std::string_view::npos) {
      return p.size() > 32 ? dev::Cut{dev::Cut::kReject, p.size()} : dev::Cut{};
    }
    if (p.substr(0, end).find('#') != std::string_view::npos) return {dev::Cut::kReject, end + 1};
    return {dev::Cut::kFrame, end + 1};
  }

  dev::Reply answer(std::string_view frame, std::vector<dev::Fault>& faults) override {
    const std::string payload(frame.substr(1, frame.size() - 2));
    dev::Reply r;
    r.label = "ECHO " + std::to_string(payload.size());
    if (dev::device_ms() < busy_until) {
      faults.push_back(dev::fault(dev::FaultKind::kSilence));
      return r;
    }
    if (!dev::reaches_device(faults)) return r;
    r.bytes = std::string(1, kAck);
    bool hush = false;
    for (const auto& f : faults)
      hush = hush || (f.kind == dev::FaultKind::kDevice && f.code == kHush);
    if (!hush) {
      for (char c : payload)
        r.bytes.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    if (payload == "stream") {
      r.streams = true;
      r.stream = {{0, "one;"}, {50, "two;"}, {50, "three;"}};
      r.end = "\x03";
    } else if (payload == "save") {
      ++count;
      r.state_changed = true;
    } else if (payload.rfind("print ", 0) == 0) {
      lines.push_back(payload.substr(6));
      r.printed = true;
    } else if (payload == "nap") {
      busy_until = dev::device_ms() + 500;
    } else if (payload == "blink") {
      r.line_steps = {{vorn::plat::serial::kDsr, false, dev::LineStep::kAfterBytes, 0},
                      {vorn::plat::serial::kDsr, true, dev::LineStep::kAfterMs, 100}};
    } else if (payload == "ring") {
      r.line_steps = {{vorn::plat::serial::kRi, true, dev::LineStep::kBeforeAnswer, 0},
                      {vorn::plat::serial::kRi, false, dev::LineStep::kAfterBytes, 0}};
    }
    ++answered;
    return r;
  }

  std::string refusal() const override { return std::string(1, kNak); }
  std::string fault_name(const dev::Fault& f) const override {
    return f.code == kHush ? "hush" : dev::Protocol::fault_name(f);
  }
  std::optional<std::string> state_text() const override {
    return "echo-state\ncount " + std::to_string(count) + "\n";
  }
  bool restore(const std::string& text) override {
    if (text.rfind("echo-state\ncount ", 0) != 0) return false;
    count = std::atoi(text.c_str() + 17);
    return true;
  }
  std::vector<std::string> paper() const override { return lines; }
  unsigned owned_lines() const override { return owns; }

  int count = 0;     // "[save]" frames, across runs through the state file
  int answered = 0;  // frames that reached the model
  int64_t busy_until = 0;
  std::vector<std::string> lines;
  unsigned owns = 0;  // the modem lines the device drives
};

// The device as a simulator declares it.
class Device : public dev::Device {
 public:
  Device() : dev::Device(std::make_unique<Protocol>()) {}
  Protocol& model() { return static_cast<Protocol&>(protocol()); }
  using dev::Device::hold;
};

}  // namespace echo
