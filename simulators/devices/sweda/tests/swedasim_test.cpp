// The simulated Sweda printer through serialport on its simulated port
// (frames written by a writer of this test's own), and the command.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "vorn/plat/serial.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/sweda.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace sim = vorn::sim::sweda;
namespace dev = vorn::sim::dev;
using Clock = std::chrono::steady_clock;

std::string host_frame(const std::string& digits, const std::string& data = "") {
  return std::string("\x1B.") + digits + data + "}";
}

class SwedasimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer.open_sim_port("sim:swedasimtest"));
    printer.start();
    setenv("VORNPLAT_COM6", "sim:swedasimtest", 1);
    nSERIALconf(6, SERIALPORT_VELOC_9600, 3, 0, 8, 0);
    ASSERT_EQ(nSERIALiniciaTX(6), 0);
  }
  void TearDown() override {
    SERIALPORT_encerra_serial();
    printer.stop();
    unsetenv("VORNPLAT_COM6");
  }
  // Writes the bytes and reads the answer up to its '}'.
  static std::string exchange(const std::string& bytes, int timeout_ms = 3000) {
    nSERIALblocoapl(6, reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    std::string out;
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
      const int b = nSERIALleRX(6);
      if (b < 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      out.push_back(static_cast<char>(b));
      if (b == '}') break;
    }
    return out;
  }
  sim::Printer printer;
};

TEST_F(SwedasimTest, FramesAndTheStatusCounter) {
  printer.set_sequence(9998);
  printer.set_status('1', '0', '5');
  EXPECT_EQ(exchange("xy" + host_frame("23")), ".+0105009998" + std::string(5, '0') + "}");
  EXPECT_EQ(exchange(host_frame("05")), ".+0}");
  EXPECT_EQ(exchange(host_frame("++")), ".+0}");
  // 23 itself does not move the counter; every other command does, wrapping.
  const std::string s = exchange(host_frame("23"));
  EXPECT_EQ(s.substr(8, 4), "0000");
  const auto frames = printer.frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].command, 23);
  EXPECT_EQ(frames[2].command, -1);
  EXPECT_EQ(printer.sequence(), 0);
  // Data is kept as sent.
  exchange(host_frame("27", "1"));
  EXPECT_EQ(printer.frames().back().data, "1");
}

TEST_F(SwedasimTest, FiscalStatusMarkByFirmware) {
  for (const auto& [firmware, at] : {std::pair{0x20, 5}, std::pair{0x30, 5}, std::pair{0x115, 8}}) {
    printer.set_firmware(firmware);
    const std::string a = exchange(host_frame("28"));
    ASSERT_GT(a.size(), 10u);
    EXPECT_EQ(a[1 + at], 'C') << firmware;
  }
}

TEST_F(SwedasimTest, XDemandRefusalsAndPeripheral) {
  const std::string demand = ".-0000" + sim::x_demand_message() + "}";
  printer.demand_x(2);
  EXPECT_EQ(exchange(host_frame("07")), demand);
  EXPECT_EQ(exchange(host_frame("13", "N")), ".+0}");
  EXPECT_EQ(exchange(host_frame("07")), demand);
  EXPECT_EQ(exchange(host_frame("07")), ".+0}");
  printer.demand_x(-1);
  EXPECT_EQ(exchange(host_frame("07")), demand);
  EXPECT_EQ(exchange(host_frame("13")), ".+0}");
  EXPECT_EQ(exchange(host_frame("07")), ".+0}");

  ASSERT_EQ(sim::messages().size(), 42u);
  for (const auto& m : sim::messages()) EXPECT_EQ(m.size(), 16u) << m;
  printer.queue_fault(sim::message_fault(15));
  EXPECT_EQ(exchange(host_frame("05")), ".-0000E-VER PAPEL     }");
  printer.set_peripheral('1', '1', '0');
  EXPECT_EQ(exchange(host_frame("05")), ".-P110}");
  printer.clear_peripheral();
  printer.queue_fault(sim::restart_fault());
  EXPECT_EQ(exchange(host_frame("05")).substr(0, 4), ".+.+");
}

TEST_F(SwedasimTest, LostAndDroppedFramesAndTheIncompleteOne) {
  printer.set_sequence(10);
  printer.fault_command(5, sim::kLost);
  EXPECT_EQ(exchange(host_frame("05"), 300), "");
  printer.fault_command(5, sim::kDropped);
  EXPECT_EQ(exchange(host_frame("05"), 300), "");
  EXPECT_EQ(printer.sequence(), 11);
  // A frame that never ends is refused unanswered after 4 s.
  exchange("\x1B.05abc", 4500);
  const auto frames = printer.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frames[2].rejected);
  EXPECT_EQ(printer.exchanges()[2].label, "BAD");
}

TEST_F(SwedasimTest, BusyCommandHoldsDsrDown) {
  printer.set_busy(5, 300);
  ASSERT_EQ(nSERIAL_DSRativo(6), 1);
  EXPECT_EQ(exchange(host_frame("05")), ".+0}");
  // Down after the answer, up again after the busy time.
  bool low = false, back = false;
  const auto end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < end && !back) {
    const bool dsr = nSERIAL_DSRativo(6) == 1;
    low = low || !dsr;
    back = low && dsr;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(low);
  EXPECT_TRUE(back);
  std::vector<std::string> events;
  for (const auto& e : printer.line_events()) events.push_back(e.what);
  EXPECT_NE(std::find(events.begin(), events.end(), "dsr off"), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "dsr on"), events.end());
}

TEST(SwedasimCommand, RunsUntilSigterm) {
  const std::string exe = VORN_SWEDASIM;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execl(exe.c_str(), exe.c_str(), "--rfc2217", "0", "--firmware", "20",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  const std::string url = vorn::testing::read_fd(out[0], 200, 5000, 200);
  EXPECT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0u) << url;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
