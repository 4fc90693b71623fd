// The driver against the simulated printer on a simulated port: COM6 maps
// to "sim:drg", which the printer owns, so DSR is the printer's.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>

#include "driver.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/dataregis.hpp"
#include "vorn/testing/support.hpp"

namespace drgtest {

namespace sim = vorn::sim::dataregis;

inline std::string hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

class DriverCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(vorn::testing::write_file(path("VORNPLAT.CFG"), "COM6=sim:drg\n"));
    setenv("VORNPLAT_CFG", path("VORNPLAT.CFG").c_str(), 1);
    vorn::plat::testing::reload_settings();
    ASSERT_TRUE(printer.open_sim_port("sim:drg"));
    printer.start();
    *ECFIF_aponta_porta_serial() = 6;
  }
  void TearDown() override {
    fpdrg::release_port();
    fpdrg::free_buffers();
    SERIALPORT_encerra_serial();
    printer.stop();
    unsetenv("VORNPLAT_CFG");
    vorn::plat::testing::reload_settings();
    fpdrg::Link& l = fpdrg::link();
    l.command = 0;
    l.reading = false;
    l.on_char = nullptr;
    l.on_progress = nullptr;
    l.returned_length = 0;
    l.returned_bound = 300;
    l.last_refusal = 0;
    fpdrg::settings() = fpdrg::Settings{};
    std::memset(&fpdrg::block(), 0, sizeof(fpdrg::Block));
    fpdrg::block_descriptor().flags = 0;
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    *ECFIF_aponta_versao_firmware() = 0;
    TempWorkDir::TearDown();
  }
  std::string reply() const {
    const fpdrg::Link& l = fpdrg::link();
    return l.reply ? std::string(reinterpret_cast<const char*>(l.reply),
                                 static_cast<std::size_t>(l.reply_count))
                   : std::string();
  }
  std::string returned() const {
    const fpdrg::Link& l = fpdrg::link();
    return std::string(reinterpret_cast<const char*>(l.returned),
                       static_cast<std::size_t>(l.returned_length));
  }
  // The frames the printer took, as hex.
  std::vector<std::string> frames_hex() const {
    std::vector<std::string> out;
    for (const auto& e : printer.exchanges()) out.push_back(hex(e.raw));
    return out;
  }

  sim::Printer printer;
};

// The virtual clock beside the printer (its DSR periods run on it too). The
// host's yield hook spends some 20-100 us of real time in every round of the
// driver's waits, so virtual time runs about ten times faster than real
// time and the printer's thread, however late a loaded machine schedules
// it, answers within a fraction of a virtual second.
class ClockCase : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    *FPCOMMON_aponta_pfunc_escalador() = [] {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    };
  }
  void TearDown() override {
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    DriverCase::TearDown();
  }
  vorn::plat::testing::VirtualClock clock;
};

}  // namespace drgtest
