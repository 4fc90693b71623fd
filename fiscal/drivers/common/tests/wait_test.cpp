// The drivers' idle rounds on a real port: a byte that a peer sends during a
// wait is taken at once, not at the end of the round.
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "helpers.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/testing.hpp"
#include "vorn/serialport.h"

using drvtest::DriverCase;
using vorn::testing::PtyPair;
using vorn::testing::write_file;

namespace {

using Clock = std::chrono::steady_clock;

class WaitCase : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    setenv("VORNPLAT_CFG", path("VORNPLAT.CFG").c_str(), 1);
  }
  void TearDown() override {
    SERIALPORT_encerra_serial();
    unsetenv("VORNPLAT_CFG");
    vorn::plat::testing::reload_settings();
    DriverCase::TearDown();
  }
};

// One driver-like wait for a byte: the mark, the serial hook, the queue, then
// the host's hook and the idle wait, as the answer loops go round.
int wait_for_byte(int port, Clock::time_point* seen) {
  const auto give_up = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < give_up) {
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    const int b = nSERIALleRX(port);
    if (b >= 0) {
      *seen = Clock::now();
      return b;
    }
    FPCOMMON_escalador();
    vorn::drv::idle_wait(mark);
  }
  return -1;
}

TEST_F(WaitCase, AByteSentDuringAWaitIsTakenWithinTwoMilliseconds) {
  PtyPair pty;
  ASSERT_TRUE(write_file(path("VORNPLAT.CFG"), "COM3=" + pty.slave_path() + "\r\n"));
  vorn::plat::testing::reload_settings();
  nSERIALconf(3, 7, 1, 0, 8, 0);
  ASSERT_EQ(nSERIALiniciaTX(3), 0);
  pty.close_slave();
  // Each try also sends a byte through a plain relay of the same shape on a
  // second pair: a thread blocked in poll() takes it and wakes the waiting
  // thread. What the machine's scheduling adds to those two wake-ups, with
  // no layer of ours, at the same moment.
  PtyPair raw;
  std::mt19937 rng(2026);
  std::vector<double> us, raw_us;
  for (int i = 0; i < 200; ++i) {
    const unsigned char byte = static_cast<unsigned char>(rng());
    {
      Clock::time_point sent;
      std::thread peer([&, delay_us = 1000 + static_cast<int>(rng() % 9000)] {
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        sent = Clock::now();
        pty.write_master(std::string(1, static_cast<char>(byte)));
      });
      Clock::time_point seen;
      const int b = wait_for_byte(3, &seen);
      peer.join();
      ASSERT_EQ(b, byte) << "try " << i;
      us.push_back(std::chrono::duration<double, std::micro>(seen - sent).count());
    }
    {
      std::mutex m;
      std::condition_variable cv;
      bool taken = false;
      std::thread relay([&] {
        pollfd p{raw.slave(), POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, 5000) == 1 && ::read(raw.slave(), &c, 1) == 1) {
          std::lock_guard<std::mutex> lock(m);
          taken = true;
        }
        cv.notify_one();
      });
      Clock::time_point sent;
      std::thread peer([&, delay_us = 1000 + static_cast<int>(rng() % 9000)] {
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        sent = Clock::now();
        raw.write_master("r");
      });
      std::unique_lock<std::mutex> lock(m);
      cv.wait_for(lock, std::chrono::seconds(5), [&] { return taken; });
      const auto seen = Clock::now();
      lock.unlock();
      relay.join();
      peer.join();
      ASSERT_TRUE(taken);
      raw_us.push_back(std::chrono::duration<double, std::micro>(seen - sent).count());
    }
  }
  std::sort(us.begin(), us.end());
  std::sort(raw_us.begin(), raw_us.end());
  auto at = [](const std::vector<double>& v, int pct) { return v[v.size() * pct / 100]; };
  std::printf("wake latency p50 %.0f p90 %.0f p99 %.0f us; relay p50 %.0f p90 %.0f p99 %.0f us\n",
              at(us, 50), at(us, 90), at(us, 99), at(raw_us, 50), at(raw_us, 90), at(raw_us, 99));
  // Within 2 ms of the plain relay at the median; a round that
  // slept on would add about half its 10 ms. The tail of a loaded machine
  // is its scheduler's, so it is shown, not checked.
  EXPECT_LT(at(us, 50), at(raw_us, 50) + 2000.0);
}

}  // namespace
