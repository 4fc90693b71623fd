// The driver against the simulated printer on a real pseudo-terminal: port
// 5 maps to a symlink in the case's working folder.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "driver.hpp"
#include "vorn/fpbematech.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/bematech.hpp"
#include "vorn/testing/driverlog.hpp"
#include "vorn/testing/support.hpp"

namespace bmtest {

namespace sim = vorn::sim::bematech;

inline std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// The frame the printer must see (built by the simulator, apart from the
// driver's builder).
inline std::string frame(bool fs, int wire_command, const std::string& params) {
  return vorn::sim::bematech::host_frame(fs, wire_command, params);
}

// The driver's log lines, recorded instead of written.
struct LogRecorder : vorn::testing::DriverLog {
  static void install(unsigned m) {
    fpbm::bind_common();
    record(m);
  }
};

class DriverCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(printer.open_pty(path("COM5")));
    printer.start();
    setenv("VORNPLAT_COM5", path("COM5").c_str(), 1);
    *ECFIF_aponta_porta_serial() = 5;
    LogRecorder::install(0x13);
  }
  void TearDown() override {
    fpbm::release_port();
    fpbm::free_buffers();
    fpbm::clear_host_output();
    SERIALPORT_encerra_serial();
    printer.stop();
    unsetenv("VORNPLAT_COM5");
    fpbm::st().protocolo = 0;
    std::memset(&fpbm::block(), 0, sizeof(fpbm::Block));
    TempWorkDir::TearDown();
  }
  void use_fs(bool on) { fpbm::st().protocolo = on ? 1 : 0; }
  std::string reply() const {
    const unsigned char* r = *ECFIF_aponta_buffer_protocolo();
    return r ? std::string(reinterpret_cast<const char*>(r),
                           static_cast<std::size_t>(*ECFIF_aponta_tam_resposta_ecf()))
             : std::string();
  }
  std::vector<sim::Frame> frames() const { return printer.frames(); }

  sim::Printer printer{7};
};

}  // namespace bmtest
