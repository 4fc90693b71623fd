// The simulated ESC/POS receipt printer: the interpreter on a line of the
// device kit (a pseudo-terminal or an existing tty).
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/sim/dev/device.hpp"
#include "vorn/sim/escposinterp.hpp"

namespace vorn::sim::escpos {

// On a line: one journal exchange per command (an unknown sequence is
// labelled "ERROR"), DLE EOT answered with the status byte.
class Printer : public dev::Device {
 public:
  explicit Printer(int model = 1);

  void set_status(unsigned char status);
  // The interpreter's printed lines and its own journal.
  std::vector<std::string> lines() const;
  std::vector<Entry> entries() const;
  void clear();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vorn::sim::escpos
