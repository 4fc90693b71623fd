// The platform serial layer on its own: the port-to-device map, the
// termios it builds, devices over a pseudo-terminal and the simulated port.
#include <stdlib.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <thread>

#include "vorn/plat/serial.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace serial = vorn::plat::serial;
using vorn::plat::testing::SimSerialPort;
using vorn::testing::PtyPair;

// Each test gets its own port map: VORNPLAT_CFG names a file in the test's directory, and config()
// fills it.
class SerialLayer : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    setenv("VORNPLAT_CFG", path("VORNPLAT.CFG").c_str(), 1);
  }
  // Both variables are removed even when a test stops early, and the reload follows so that no
  // later test in this process sees this map. The directory goes last.
  void TearDown() override {
    unsetenv("VORNPLAT_CFG");
    unsetenv("VORNPLAT_COM9");
    vorn::plat::testing::reload_settings();
    TempWorkDir::TearDown();
  }
  // The assertion returns from this helper only. When the write fails, the reload is skipped and
  // the calling test still runs on.
  void config(const std::string& text) {
    ASSERT_TRUE(vorn::testing::write_file(path("VORNPLAT.CFG"), text));
    vorn::plat::testing::reload_settings();
  }
};

TEST(SerialActivity, WaitEndsOnASignalOrAtTheDeadline) {
  using Clock = std::chrono::steady_clock;
  // Nothing signals: the deadline ends it, not earlier.
  uint32_t seen = serial::serial_activity();
  auto t0 = Clock::now();
  // The bound below is 29, not 30, because the clock counts whole milliseconds: a start at 100.9
  // can read as 100, which puts the deadline at 130 and leaves a wait of 29.1.
  EXPECT_FALSE(serial::wait_for_serial_activity(seen, vorn::plat::time::mono_ms() + 30));
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(29));
  // A count that moved before the wait began answers at once.
  seen = serial::serial_activity();
  // The signal comes after the count was taken and before the wait, so a waiter that compared
  // nothing with its count would sleep the full five seconds here.
  serial::signal_serial_activity();
  EXPECT_TRUE(serial::wait_for_serial_activity(seen, vorn::plat::time::mono_ms() + 5000));
  // A signal from another thread wakes a long wait.
  seen = serial::serial_activity();
  t0 = Clock::now();
  std::thread signaller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    serial::signal_serial_activity();
  });
  EXPECT_TRUE(serial::wait_for_serial_activity(seen, vorn::plat::time::mono_ms() + 5000));
  // Four seconds is below the five-second deadline, so a wait that merely timed out cannot pass as
  // a woken one.
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(4));
  signaller.join();
}

TEST(SerialActivity, UnderTheVirtualClockAWaitStepsOneMillisecond) {
  vorn::plat::testing::VirtualClock clock;
  const int64_t start = vorn::plat::time::mono_ms();
  const auto t0 = std::chrono::steady_clock::now();
  const uint32_t seen = serial::serial_activity();
  // The deadline lies ten seconds ahead, yet the wait gives up after one step with false. Callers
  // under this clock have to loop to reach their deadline.
  EXPECT_FALSE(serial::wait_for_serial_activity(seen, start + 10'000));
  EXPECT_EQ(vorn::plat::time::mono_ms(), start + 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  serial::signal_serial_activity();
  // The old count is passed again, so the signal makes this wait true, and the clock still moves:
  // one step from each wait gives start + 2.
  EXPECT_TRUE(serial::wait_for_serial_activity(seen, start + 10'000));
  EXPECT_EQ(vorn::plat::time::mono_ms(), start + 2);  // the same step when it moved
}

TEST_F(SerialLayer, PortNumbersMapToDevices) {
  // An empty file leaves the built-in map: port n from 1 to 16 is ttyS(n-1), so 9 gives ttyS8.
  // Port 0 and numbers outside the range have no device.
  config("");
  const struct {
    int port;
    const char* device;
  } defaults[] = {
      {1, "/dev/ttyS0"}, {9, "/dev/ttyS8"}, {12, "/dev/ttyS11"}, {16, "/dev/ttyS15"}, {0, ""},
      {17, ""},          {-1, ""},          {1000, ""}};
  for (const auto& r : defaults) EXPECT_EQ(serial::device_path(r.port), r.device) << r.port;

  // Keys match in either case and lines may end in CR LF. COM17 stays without a device although it
  // is listed, and the empty COM3 value falls back to ttyS2.
  config("# ports\r\nCOM12=/dev/ttyUSB0\r\ncom0=/dev/ttyACM0\r\nCOM17=/dev/ttyS99\r\nCOM3=\r\n");
  // Set after the reload, the variable still has to take effect for port 9, which the file does
  // not list.
  setenv("VORNPLAT_COM9", "/dev/ttyUSB7", 1);
  const struct {
    int port;
    const char* device;
  } mapped[] = {{12, "/dev/ttyUSB0"}, {0, "/dev/ttyACM0"}, {9, "/dev/ttyUSB7"},
                {11, "/dev/ttyS10"},  {3, "/dev/ttyS2"},   {17, ""}};
  for (const auto& r : mapped) EXPECT_EQ(serial::device_path(r.port), r.device) << r.port;
}

TEST(SerialTermios, SettingsBecomeRawTermios) {
  const struct {
    int baud;
    speed_t speed;
  } speeds[] = {{110, B110},     {300, B300},     {600, B600},       {1200, B1200},
                {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
                {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};
  for (const auto& r : speeds) {
    termios t{};
    serial::LineSettings s;
    s.baud = r.baud;
    ASSERT_TRUE(serial::make_termios(s, &t)) << r.baud;
    EXPECT_EQ(cfgetospeed(&t), r.speed);
    EXPECT_EQ(cfgetispeed(&t), r.speed);
  }
  // 460800 is a speed Linux knows, but it lies outside the accepted table. Each other row breaks
  // one setting and keeps the other valid.
  const struct {
    int baud, bits;
  } refused[] = {{1234, 8}, {0, 8}, {460800, 8}, {9600, 4}, {9600, 9}, {9600, -1}};
  for (const auto& r : refused) {
    termios t{};
    serial::LineSettings s;
    s.baud = r.baud;
    s.data_bits = r.bits;
    EXPECT_FALSE(serial::make_termios(s, &t)) << r.baud << " " << r.bits;
  }
  // What a device reported stays, but flow control and cooking go.
  termios t{};
  t.c_iflag = IXON | IXOFF | ICRNL;
  t.c_oflag = OPOST;
  t.c_lflag = ICANON | ECHO;
  t.c_cflag = CRTSCTS | PARENB | HUPCL;
  // Default settings ask for no parity, so PARENB has to go as well. HUPCL surviving shows that
  // the call edits the given struct instead of starting from zero.
  ASSERT_TRUE(serial::make_termios(serial::LineSettings{}, &t));
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | INPCK));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
  EXPECT_FALSE(t.c_cflag & (CRTSCTS | PARENB));
  EXPECT_TRUE(t.c_cflag & HUPCL);
  // Comparing against both bits matters: a plain truth test of the mask would pass with one of
  // them set.
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
}

TEST(SerialEvent, SignalStaysUntilConsumed) {
  serial::Event e;
  ASSERT_TRUE(e.valid());
  EXPECT_FALSE(e.consume());
  e.signal();
  // Signals do not add up: two of them are cleared by a single consume.
  e.signal();
  EXPECT_TRUE(e.consume());
  EXPECT_FALSE(e.consume());
}

TEST(SerialDevice, OpensOnlyTerminalsAndRegisteredSimulatedPorts) {
  EXPECT_EQ(serial::open(""), nullptr);
  EXPECT_EQ(serial::open("/nonexistent/ttyS0"), nullptr);
  EXPECT_EQ(serial::open("/dev/null"), nullptr);  // not a terminal
  EXPECT_EQ(serial::open("sim:nobody"), nullptr);
  {
    SimSerialPort sim("sim:once");
    auto d = serial::open("sim:once");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(serial::open("sim:once"), nullptr);  // exclusive
    d.reset();
    // The temporary device closes at the end of this statement. With the first open that makes
    // two, as the refused exclusive attempt is not counted.
    EXPECT_NE(serial::open("sim:once"), nullptr);
    EXPECT_EQ(sim.open_count(), 2);
  }
  EXPECT_EQ(serial::open("sim:once"), nullptr);  // unregistered with the object

  // A device outlives the peer object without harm.
  auto sim = std::make_unique<SimSerialPort>("sim:gone");
  auto d = serial::open(sim->name());
  ASSERT_NE(d, nullptr);
  sim.reset();
  char c;
  EXPECT_EQ(d->read(&c, 1), 0);
  EXPECT_EQ(d->write("x", 1), 1);
}

TEST(SerialDevice, WaitsAnswerReadinessEventsAndTimeouts) {
  SimSerialPort sim("sim:wait");
  auto d = serial::open(sim.name());
  ASSERT_NE(d, nullptr);
  serial::Event a, b;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(d->wait(serial::kReadable, &a, &b, 30), 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));
  b.signal();
  // With -1 there is no time limit, so a missed event would hang here. Only the bit of the
  // signalled event is returned, although both were passed.
  EXPECT_EQ(d->wait(serial::kReadable, &a, &b, -1), unsigned(serial::kEventB));
  // The wait leaves the event signalled; consuming it is the caller's job.
  b.consume();
  a.signal();
  EXPECT_EQ(d->wait(0, &a, nullptr, -1), unsigned(serial::kEventA));
  a.consume();
  sim.send("r");
  unsigned got = d->wait(serial::kReadable, nullptr, nullptr, 1000);
  if (got == 0) got = d->wait(serial::kReadable, nullptr, nullptr, 1000);  // early wake-up
  EXPECT_EQ(got, unsigned(serial::kReadable));
  EXPECT_EQ(d->wait(serial::kWritable, nullptr, nullptr, 0), unsigned(serial::kWritable));
  sim.pause(true);
  // The first answer after pausing is ignored. From the second on, the line has to count as not
  // writable, and a write takes 0 bytes instead of failing.
  d->wait(serial::kWritable, nullptr, nullptr, 0);
  EXPECT_EQ(d->wait(serial::kWritable, nullptr, nullptr, 20), 0u);
  EXPECT_EQ(d->write("w", 1), 0);
}

TEST(SerialDevice, PseudoTerminalCarriesBytesAndHasNoModemLines) {
  PtyPair pty;
  auto d = serial::open(pty.slave_path());
  ASSERT_NE(d, nullptr);
  serial::LineSettings s;
  s.baud = 57600;
  ASSERT_TRUE(d->configure(s));
  termios t{};
  // Settings belong to the terminal, not to a descriptor, so the test's own slave descriptor shows
  // what the device applied.
  ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B57600));
  EXPECT_EQ(d->write("out", 3), 3);
  EXPECT_EQ(pty.read_master(3, 2000), "out");
  ASSERT_TRUE(pty.write_master("in"));
  EXPECT_EQ(d->wait(serial::kReadable, nullptr, nullptr, 2000), unsigned(serial::kReadable));
  char buf[8] = {};
  // The read asks for eight bytes and returns with the two that are there; on an empty line it
  // gives 0 at once.
  EXPECT_EQ(d->read(buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), "in");
  EXPECT_EQ(d->read(buf, sizeof buf), 0);
  EXPECT_FALSE(d->set_lines(serial::kRts, true));
  EXPECT_FALSE(d->lines().has_value());
  EXPECT_FALSE(d->error_counts().has_value());
}

}  // namespace
