/*
 * Puts the interpreter on a device line: cut() finds the frame boundaries and answer() carries out
 * a frame, while the public methods take hold() before they touch the same interpreter.
 */
#include <utility>

#include "vorn/sim/escpos.hpp"

namespace vorn::sim::escpos {

struct Printer::Impl : dev::Protocol {
  explicit Impl(int model) : interp(model) {}

  dev::Cut cut(std::string_view pending) override {
    // Measured with the default personality, which interp also keeps, so both cut alike.
    const Span s = measure(pending);
    if (s.kind == Span::kNeedMore) return {dev::Cut::kWait, 0};
    return {dev::Cut::kFrame, s.size};
  }

  dev::Reply answer(std::string_view frame, std::vector<dev::Fault>& /*faults*/) override {
    const std::size_t before = interp.paper().size();
    dev::Reply r;
    r.bytes = interp.execute(frame);
    // execute() adds one entry per call, so the last one belongs to this frame.
    r.label = interp.journal().back().label;
    r.printed = interp.paper().size() != before;
    return r;
  }

  // A command's arguments may take as long as the host likes.
  int incomplete_ms() const override { return 0; }
  std::vector<std::string> paper() const override { return interp.paper(); }

  Interpreter interp;
};

Printer::Printer(int model) : Device(std::make_unique<Impl>(model)) {
  // Points at the object just handed to Device; it is not deleted here.
  impl_ = static_cast<Impl*>(&protocol());
}

void Printer::set_status(unsigned char status) {
  auto lock = hold();
  impl_->interp.set_status(status);
}

std::vector<std::string> Printer::lines() const {
  auto lock = hold();
  return impl_->interp.paper();
}

std::vector<Entry> Printer::entries() const {
  auto lock = hold();
  return impl_->interp.journal();
}

void Printer::clear() {
  auto lock = hold();
  impl_->interp.clear();
}

}  // namespace vorn::sim::escpos
