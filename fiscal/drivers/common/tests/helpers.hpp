// A driver binding that records its log lines and counts its yields.
#pragma once
#include <string>
#include <vector>

#include "vorn/drv/common.hpp"
#include "vorn/testing/support.hpp"

namespace drvtest {

// Keeps what the shared driver routines report in static members, which the binding's lambdas
// reach without capturing and the tests read directly. DriverCase installs a fresh binding before
// each test. The log_on callback looks at mode on each call, so a test may change the mask after
// install without binding again.
struct Recorder {
  static inline std::vector<std::string> lines;
  static inline unsigned mode = 0xFF;
  static inline int serial_yields = 0;
  static inline unsigned char* reply = nullptr;
  static inline int reply_len = 0;
  static inline char unit[3] = {'U', 'N', '\0'};
  static inline uint8_t flags = 0;

  static void install() {
    lines.clear();
    mode = 0xFF;
    serial_yields = 0;
    flags = 0;
    vorn::drv::Binding b;
    b.log_on = [](unsigned bit) { return (mode & bit) != 0; };
    b.log_line = [](const char* l) { lines.emplace_back(l); };
    b.bits.data = 0x01;
    b.bits.trace = 0x02;
    b.serial_yield = [] { ++serial_yields; };
    b.reply = &reply;
    b.reply_len = &reply_len;
    b.unit_cell = unit;
    b.block_flags = &flags;
    vorn::drv::bind(b);
  }
  // Compares the whole line, so a closing full stop counts.
  static bool logged(const std::string& l) {
    for (const auto& x : lines) {
      if (x == l) return true;
    }
    return false;
  }
};

class DriverCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    Recorder::install();
  }
};

}  // namespace drvtest
