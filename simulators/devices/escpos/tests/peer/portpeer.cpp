/*
 * Runs the interpreter behind a simulated serial port: a worker thread takes what was written,
 * feeds it under the mutex and sends the answer back, while callers read or change the interpreter
 * under the same mutex.
 */
#include <chrono>

#include "vorn/sim/escposport.hpp"

namespace vorn::sim::escpos {

PortPeer::PortPeer(std::string_view name, int model) : port_(name), interp_(model) {
  port_.set_cts(true);
  // Started last, when the port, the mutex and the interpreter it uses are built.
  worker_ = std::thread([this] { run(); });
}

PortPeer::~PortPeer() {
  stop_ = true;
  worker_.join();
}

void PortPeer::run() {
  while (!stop_) {
    std::string got = port_.take_written(1, 20);
    if (got.empty()) continue;
    got += port_.take_written(4096, 0);
    std::string answer;
    {
      std::lock_guard<std::mutex> lock(mu_);
      answer = interp_.feed(got);
    }
    // Waiters wake before the answer is sent, so wait_entries() can return while it is still on
    // its way.
    cv_.notify_all();
    if (!answer.empty()) port_.send(answer);
  }
}

void PortPeer::set_status(unsigned char status) {
  std::lock_guard<std::mutex> lock(mu_);
  interp_.set_status(status);
}

std::vector<std::string> PortPeer::lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return interp_.paper();
}

std::vector<Entry> PortPeer::entries() const {
  std::lock_guard<std::mutex> lock(mu_);
  return interp_.journal();
}

bool PortPeer::wait_entries(std::size_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return interp_.journal().size() >= n; });
}

void PortPeer::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  interp_.clear();
}

}  // namespace vorn::sim::escpos
