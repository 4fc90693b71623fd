// The driver against the simulated printer on the simulated port: port 6
// is "sim:velmora", whose CTS and DSR the printer drives.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "front/front.hpp"
#include "serial.hpp"
#include "vorn/fpvelmora.h"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/velmora.hpp"
#include "vorn/testing/driverlog.hpp"
#include "vorn/testing/support.hpp"

namespace vmtest {

namespace sim = vorn::sim::velmora;
namespace vt = vorn::plat::testing;
namespace ps = vorn::plat::serial;

inline std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

inline std::string hex(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    if (!h.empty()) h += ' ';
    h += kHex[c >> 4];
    h += kHex[c & 15];
  }
  return h;
}

// The driver's log lines, recorded instead of written.
struct LogRecorder : vorn::testing::DriverLog {
  static void install(unsigned m) {
    velmora::bind_common();
    record(m);
  }
};

// Waits on the real clock (the virtual one may be on) for the condition.
template <class F>
bool wait_for(F condition, int ms) {
  for (int i = 0; i < ms; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

// A host hook that gives each round of the driver some real time: on the
// virtual clock the rounds step time at once, and the printer's thread,
// which answers on real time, must get its turn within a virtual second.
inline void pace_rounds() { std::this_thread::sleep_for(std::chrono::microseconds(20)); }

// The reply cells as text.
inline std::string reply() {
  return std::string(reinterpret_cast<const char*>(ECFIF_aponta_retornado()),
                     static_cast<std::size_t>(*ECFIF_aponta_tam_retorno()));
}

class VelmoraCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(printer.open_sim_port("sim:velmora"));
    printer.start();
    setenv("VORNPLAT_COM6", "sim:velmora", 1);
    *ECFIF_aponta_porta_serial() = 6;
    *ECFIF_aponta_veloc_serial() = SERIALPORT_VELOC_9600;
    *ECFIF_aponta_usando_8_bits() = 0;
    *ECFIF_aponta_sem_converter_brascii() = 0;
    *ECFIF_aponta_versao_firmware() = 0;
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    velmora::reset_front();
    velmora::serial::reset_transport();
    LogRecorder::install(0x03);
  }
  void TearDown() override {
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    SERIALPORT_encerra_serial();
    printer.stop();
    unsetenv("VORNPLAT_COM6");
    TempWorkDir::TearDown();
  }
  // The frames the printer took, ESC frames of the status query included.
  std::vector<sim::Frame> frames() const { return printer.frames(); }
  std::vector<int> commands() const {
    std::vector<int> out;
    for (const auto& f : frames()) out.push_back(f.command);
    return out;
  }
  vt::SimSerialPort* port() const { return printer.sim_port(); }

  sim::Printer printer;
};

}  // namespace vmtest
