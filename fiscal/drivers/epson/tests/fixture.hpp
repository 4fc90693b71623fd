// The driver against the simulated printer on a real pseudo-terminal: port
// 5 maps to a symlink in the case's working folder.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "driver.hpp"
#include "vorn/fpepson.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/epson.hpp"
#include "vorn/testing/driverlog.hpp"
#include "vorn/testing/support.hpp"

namespace eptest {

namespace sim = vorn::sim::epson;

inline std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// The driver's log lines, recorded instead of written.
struct LogRecorder : vorn::testing::DriverLog {
  static void install(unsigned m) {
    fpep::bind_common();
    record(m);
  }
};

// A reply of the printer as the link layer got it (ACK, then the frame).
inline void feed(const std::string& wire) {
  for (unsigned char b : wire) fpep::ReceiveByte(b);
}

// Arms the state machine as a sent frame does.
inline void arm_receiver() {
  fpep::ProtocolState& s = fpep::ps();
  s.rx_state = fpep::kWaitAck;
  s.link_status = fpep::kPending;
  s.rx_pos = 0;
  s.frame_start = 0;
}

inline std::string field(int n, int size = 4096) {
  std::vector<unsigned char> buf(static_cast<std::size_t>(size));
  int len = -1;
  if (fpep::GetField(n, buf.data(), size, &len) != 0) return "<none>";
  return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(len));
}

class DriverCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(printer.open_pty(path("COM5")));
    printer.start();
    setenv("VORNPLAT_COM5", path("COM5").c_str(), 1);
    *ECFIF_aponta_porta_serial() = 5;
    LogRecorder::install(0x01);
  }
  void TearDown() override {
    fpep::libera_serial();
    fpep::libera_buffer_resposta();
    SERIALPORT_encerra_serial();
    printer.stop();
    unsetenv("VORNPLAT_COM5");
    fpep::cells().lmfc = 0;
    fpep::cells().repeat_op = 0;
    TempWorkDir::TearDown();
  }
  std::string reply() const {
    const unsigned char* r = *ECFIF_aponta_buffer_protocolo();
    return r ? std::string(reinterpret_cast<const char*>(r),
                           static_cast<std::size_t>(*ECFIF_aponta_tam_resposta_ecf()))
             : std::string();
  }
  std::string data() const { return reply().size() > 6 ? reply().substr(6) : std::string(); }
  std::vector<sim::Frame> commands() const { return printer.commands(); }
  // Waits for the host's ACK of the last reply to reach the journal.
  void settle(std::size_t frames) { printer.wait_frames(frames, 1000); }

  sim::Printer printer;
};

}  // namespace eptest
