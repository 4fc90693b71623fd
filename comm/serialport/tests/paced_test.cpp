// The simulated port's paced sending seen through serialport: characters
// leave the device's 16-byte FIFO at the line's speed on the virtual clock,
// the transmit status is what the port's queue still holds, and a DSR drop
// holds the rest.
#include <chrono>
#include <string>
#include <thread>

#include "helpers.hpp"
#include "vorn/plat/testing_pace.hpp"

namespace {

using serialtest::eventually;
using serialtest::random_bytes;
using vorn::plat::testing::SimSerialPort;
namespace pt = vorn::plat::testing;

class PacedLine : public serialtest::SerialCase {
 protected:
  // Opens port n on the simulated line with DSR up, paced.
  void open_paced(int n, SimSerialPort& sim, int speed = 7, int stop = 1, int parity = 0,
                  int data = 8) {
    map_port(n, sim.name());
    sim.set_dsr(true);
    pt::pace(sim, true);
    nSERIALconf(n, speed, stop, parity, data, 0);
    ASSERT_TRUE(is_open(n));
  }
  static void queue(int n, const std::string& bytes) {
    ASSERT_EQ(nSERIALblocoapl(n, reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int>(bytes.size())),
              0);
  }
  static bool status_is(int n, int count) {
    return eventually([&] { return nSERIALstatusTX(n) == count; });
  }
  // Takes what the peer got until it holds `count` bytes in all.
  static bool got(SimSerialPort& sim, std::string& so_far, std::size_t count) {
    return eventually([&] {
      so_far += sim.take_written(count > so_far.size() ? count - so_far.size() : 0, 0);
      return so_far.size() >= count;
    });
  }
  // Runs the line's clock in steps of `step` ms until the queue is empty,
  // then long enough for the FIFO's last sixteen.
  static void run_out(int n, int step = 5) {
    for (int i = 0; i < 2000 && nSERIALstatusTX(n) > 0; ++i) {
      pt::advance_ms(step);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pt::advance_ms(1000);
  }
};

TEST_F(PacedLine, CharactersLeaveAtTheSpeedOfTheirSetUp) {
  // One character per character time: start, data, parity and stop bits.
  // The clock runs in steps of 5 ms; the queue keeps what the FIFO's
  // sixteen do not hold.
  const struct {
    const char* setup;
    int speed, stop, parity, data;
    int bits, baud;
  } rows[] = {
      {"9600 8N1", 7, 1, 0, 8, 10, 9600}, {"1200 8N1", 4, 1, 0, 8, 10, 1200},
      {"9600 7E2", 7, 3, 2, 7, 11, 9600}, {"19200 8N1", 8, 1, 0, 8, 10, 19200},
      {"2400 8O1", 5, 1, 1, 8, 11, 2400},
  };
  int i = 0;
  for (const auto& row : rows) {
    SimSerialPort sim("sim:speed" + std::to_string(++i));
    open_paced(5, sim, row.speed, row.stop, row.parity, row.data);
    const std::string bytes = random_bytes(300, 7);
    queue(5, bytes);
    ASSERT_TRUE(status_is(5, 284)) << row.setup;
    std::string peer;
    for (int ms = 5; ms <= 100; ms += 5) {
      pt::advance_ms(5);
      const auto due = static_cast<std::size_t>(int64_t{ms} * row.baud / (1000 * row.bits));
      ASSERT_TRUE(got(sim, peer, due)) << row.setup << " at " << ms << " ms";
      ASSERT_EQ(peer.size(), due) << row.setup << " at " << ms << " ms";
      EXPECT_TRUE(status_is(5, static_cast<int>(284 - due))) << row.setup;
    }
    EXPECT_EQ(sim.take_written(1, 20), "") << row.setup;
    run_out(5);
    peer += sim.take_written(300 - peer.size(), 3000);
    EXPECT_TRUE(peer == bytes) << row.setup;
    nSERIALfecha_serial(5);
  }
}

TEST_F(PacedLine, DsrDownMidFrameHoldsTheRestUntilItComesBack) {
  SimSerialPort sim("sim:dsrhold");
  open_paced(7, sim);
  const std::string frame = random_bytes(50, 9);
  queue(7, frame);
  ASSERT_TRUE(status_is(7, 34));
  std::string peer;
  pt::advance_ms(10);  // nine characters of 1.04 ms
  ASSERT_TRUE(got(sim, peer, 9));
  ASSERT_TRUE(status_is(7, 25));
  sim.set_dsr(false);
  pt::advance_ms(5000);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sim.take_written(50, 20), "");
  EXPECT_EQ(nSERIALstatusTX(7), 25);
  EXPECT_EQ(nSERIAL_DSRativo(7), 0);
  // Back up: the held character goes out afresh, the rest at speed.
  sim.set_dsr(true);
  pt::advance_ms(1);
  EXPECT_EQ(sim.take_written(50, 20), "");
  pt::advance_ms(10);
  ASSERT_TRUE(got(sim, peer, 19));
  EXPECT_TRUE(status_is(7, 15));
  run_out(7);
  peer += sim.take_written(50, 3000);
  EXPECT_TRUE(peer == frame);
}

TEST_F(PacedLine, SlowPacesPausesCatchUpAndTheEndOfPacing) {
  SimSerialPort sim("sim:slowpace");
  open_paced(8, sim);
  // A slow line paces one character every 20 ms, whatever the speed.
  sim.set_slow(20);
  const std::string bytes = random_bytes(60, 10);
  queue(8, bytes);
  ASSERT_TRUE(status_is(8, 44));
  std::string peer;
  pt::advance_ms(100);
  ASSERT_TRUE(got(sim, peer, 5));
  EXPECT_TRUE(status_is(8, 39));
  // A paused line sends nothing and takes nothing.
  sim.pause(true);
  pt::advance_ms(1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sim.take_written(60, 20), "");
  EXPECT_EQ(nSERIALstatusTX(8), 39);
  sim.pause(false);
  pt::advance_ms(40);
  ASSERT_TRUE(got(sim, peer, 7));
  EXPECT_TRUE(status_is(8, 37));
  // A port that comes back late catches up by at most its FIFO.
  pt::advance_ms(2000);
  ASSERT_TRUE(got(sim, peer, 7 + 16));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sim.take_written(60, 20), "");
  EXPECT_TRUE(status_is(8, 60 - 23 - 16));
  // Pacing off: the rest goes at once.
  sim.set_slow(0);
  pt::pace(sim, false);
  peer += sim.take_written(60 - 23, 3000);
  EXPECT_TRUE(peer == bytes);
  EXPECT_TRUE(status_is(8, 0));
}

TEST_F(PacedLine, UnpacedTheStatusIsWhatAPausedLineLeavesQueued) {
  // By default every byte goes to the peer at once; the status is the
  // queue's count, 0 once the writer handed it on.
  SimSerialPort sim("sim:unpaced");
  map_port(9, sim.name());
  nSERIALconf(9, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(9));
  EXPECT_EQ(nSERIALstatusTX(9), 0);
  const std::string bytes = random_bytes(200, 11);
  queue(9, bytes);
  EXPECT_EQ(sim.take_written(200, 3000), bytes);
  EXPECT_TRUE(status_is(9, 0));
  sim.pause(true);
  queue(9, bytes);
  EXPECT_TRUE(status_is(9, 200));
  sim.pause(false);
  EXPECT_EQ(sim.take_written(200, 3000), bytes);
  EXPECT_TRUE(status_is(9, 0));
  nSERIALfecha_serial(9);
  EXPECT_EQ(nSERIALstatusTX(9), 0);
}

}  // namespace
