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
#include "vorn/plat/time.hpp"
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
    fpdrg::free_info_cache();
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
// host's yield hook, called in every round of the driver's waits, holds
// virtual time to ten times real time, so a printer thread that a loaded
// machine schedules late still answers within a fraction of a virtual
// second, and a 30-s wait lasts 3 s.
class ClockCase : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    real_start() = std::chrono::steady_clock::now();
    virtual_start() = vorn::plat::time::mono_ms();
    *FPCOMMON_aponta_pfunc_escalador() = pace;
  }
  void TearDown() override {
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    DriverCase::TearDown();
  }
  static std::chrono::steady_clock::time_point& real_start() {
    static std::chrono::steady_clock::time_point t;
    return t;
  }
  static int64_t& virtual_start() {
    static int64_t t = 0;
    return t;
  }
  static void pace() {
    for (;;) {
      const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - real_start())
                            .count();
      if (vorn::plat::time::mono_ms() - virtual_start() <= real * 10) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  vorn::plat::testing::VirtualClock clock;
};

}  // namespace drgtest
