// The driver against the simulated printer on the kit's simulated port:
// COM5 is "sim:daruma".
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver.hpp"
#include "vorn/fpdaruma.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/daruma.hpp"
#include "vorn/testing/driverlog.hpp"
#include "vorn/testing/support.hpp"

namespace drtest {

namespace sim = vorn::sim::daruma;
namespace dev = vorn::sim::dev;

inline std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// The driver's log lines, recorded instead of written.
struct LogRecorder : vorn::testing::DriverLog {
  static void install(unsigned m) {
    fpdr::bind_common();
    record(m);
  }
};

class DriverCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(printer.open_sim_port("sim:daruma"));
    printer.start();
    setenv("VORNPLAT_COM5", "sim:daruma", 1);
    *ECFIF_aponta_porta_serial() = 5;
    LogRecorder::install(0x03);
    // The settings, the persistent block and the shared cells as at load.
    fpdr::cfg() = fpdr::Settings{};
    fpdr::block() = fpdr::Block{};
    fpdr::nvmem().flags = 0;
    fpdr::free_info_cache();
    *ECFIF_aponta_versao_firmware() = 0;
    *ECFIF_aponta_inicio_dia_com_lx() = 0;
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    // On the virtual clock every idle round of the driver's waits moves
    // time 1 ms: the host's yield hook sleeps a little every fourth round,
    // so virtual time runs some tens of times faster than real time (a
    // 30-s deadline passes in a few real seconds) and the printer's thread,
    // however late a loaded machine schedules it, answers within a virtual
    // second or two.
    *FPCOMMON_aponta_pfunc_escalador() = [] {
      static int rounds = 0;
      if (++rounds % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
    };
  }
  void TearDown() override {
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    ECFIF_libera_memoria();
    fpdr::State& s = fpdr::st();
    s.port_configured = false;
    s.remembered = 0;
    s.copy_max = 300;
    s.reading_flag = 0;
    s.line_handler = nullptr;
    SERIALPORT_encerra_serial();
    printer.stop();
    unsetenv("VORNPLAT_COM5");
    TempWorkDir::TearDown();
  }
  std::string reply() const {
    const unsigned char* r = *ECFIF_aponta_buffer_protocolo();
    return r ? std::string(reinterpret_cast<const char*>(r),
                           static_cast<std::size_t>(*ECFIF_aponta_tam_resposta_ecf()))
             : std::string();
  }
  std::vector<sim::Frame> frames() const { return printer.frames(); }
  // The raw frames the printer took, in order.
  std::vector<std::string> raws() const {
    std::vector<std::string> out;
    for (const auto& f : printer.frames()) out.push_back(f.raw);
    return out;
  }
  int opens() const { return printer.sim_port()->open_count(); }

  sim::Printer printer;
};

}  // namespace drtest
