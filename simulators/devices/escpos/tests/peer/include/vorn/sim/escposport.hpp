// The ESC/POS interpreter as the peer of the platform's simulated serial
// port (tests only), which has the CTS input a pseudo-terminal lacks.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vorn/plat/testing.hpp"
#include "vorn/sim/escposinterp.hpp"

namespace vorn::sim::escpos {

// In process: reads what the port under `name` ("sim:...") writes and
// answers through it. CTS starts active.
class PortPeer {
 public:
  explicit PortPeer(std::string_view name, int model = 1);
  ~PortPeer();
  PortPeer(const PortPeer&) = delete;
  PortPeer& operator=(const PortPeer&) = delete;

  plat::testing::SimSerialPort& port() { return port_; }
  void set_status(unsigned char status);
  std::vector<std::string> lines() const;
  std::vector<Entry> entries() const;
  // Waits (real time) until at least n commands were taken.
  bool wait_entries(std::size_t n, int timeout_ms) const;
  void clear();

 private:
  void run();

  plat::testing::SimSerialPort port_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Interpreter interp_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace vorn::sim::escpos
