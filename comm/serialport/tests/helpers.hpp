// Shared helpers of the serialport tests: port mapping through VORNPLAT.CFG,
// waiting on conditions, and reading a port's bytes.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "vorn/plat/testing.hpp"
#include "vorn/serialport.h"
#include "vorn/testing/support.hpp"

namespace serialtest {

// Polls a condition every millisecond for up to timeout_ms.
inline bool eventually(const std::function<bool()>& cond, int timeout_ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Takes n bytes from the port through nSERIALleRX, waiting for them.
inline std::string take(int port, std::size_t n, int timeout_ms = 3000) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out.size() < n && std::chrono::steady_clock::now() < end) {
    const int b = nSERIALleRX(port);
    if (b < 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    out.push_back(static_cast<char>(b));
  }
  return out;
}

inline std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// A case in a fresh folder whose VORNPLAT.CFG maps ports to devices. The
// virtual clock removes the 130 ms settle waits; device waits stay real.
class SerialCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    setenv("VORNPLAT_CFG", path("VORNPLAT.CFG").c_str(), 1);
    write_config();
    clock_ = std::make_unique<vorn::plat::testing::VirtualClock>();
  }
  void TearDown() override {
    SERIALPORT_encerra_serial();
    *SERIALPORT_aponta_pf_leRX() = nullptr;
    clock_.reset();
    unsetenv("VORNPLAT_CFG");
    vorn::plat::testing::reload_settings();
    TempWorkDir::TearDown();
  }

  void map_port(int port, const std::string& device) {
    ports_[port] = device;
    write_config();
  }

  void write_config() {
    std::string text = "# test ports\r\n";
    for (const auto& [port, device] : ports_) {
      text += "COM" + std::to_string(port) + "=" + device + "\r\n";
    }
    ASSERT_TRUE(vorn::testing::write_file(path("VORNPLAT.CFG"), text));
    vorn::plat::testing::reload_settings();
  }

  static bool is_open(int port) { return nSERIALiniciaTX(port) == 0; }

 private:
  std::map<int, std::string> ports_;
  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
};

}  // namespace serialtest
