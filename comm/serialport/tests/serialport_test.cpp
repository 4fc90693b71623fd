// serialport over real pseudo-terminals (termios and data paths) and over
// the platform layer's simulated port (modem lines, flow control, errors).
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "helpers.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/testing/decimal.hpp"
#include "vorn/testing/support.hpp"

namespace {

using serialtest::eventually;
using serialtest::random_bytes;
using serialtest::take;
using vorn::plat::testing::SimLineChange;
using vorn::plat::testing::SimSerialPort;
using vorn::testing::PtyPair;
namespace serial = vorn::plat::serial;

// The suite name is also spelled out in the gtest filter that
// NoThreadTouchesTheDescriptorAfterClose passes to its child, so renaming this class means
// changing that text too.
class SerialPort : public serialtest::SerialCase {};

// Reads the speed back through a descriptor of the test, which shows what the port set on the
// shared terminal. If the query fails, the zeroed struct gives B0 and the failure is recorded.
speed_t out_speed(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return cfgetospeed(&t);
}

tcflag_t cflag(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return t.c_cflag;
}

// A peer that never blocks: what the line cannot take now is dropped.
void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
// The negation uses up the result of write, since a cast to void alone does not silence the
// unused-result warning in GCC.
void write_some(int fd, const std::string& s) { (void)!::write(fd, s.data(), s.size()); }

// Linux lists one directory per thread here, the caller included, so differences between two
// counts show threads started or ended in between.
int task_count() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)e;
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------------------
// Settings over a pseudo-terminal

TEST_F(SerialPort, ConfOpensPortAt9600EightDataBitsOneStopBit) {
  PtyPair pty;
  ASSERT_GE(pty.master(), 0);
  map_port(3, pty.slave_path());
  // The arguments after the port are speed code, stop code, parity code and data bits; code 7 is
  // 9600 baud.
  nSERIALconf(3, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(3));
  EXPECT_EQ(out_speed(pty.slave()), B9600);
  const tcflag_t c = cflag(pty.slave());
  EXPECT_EQ(c & CSIZE, tcflag_t(CS8));
  EXPECT_FALSE(c & CSTOPB);
  EXPECT_FALSE(c & CRTSCTS);
  EXPECT_TRUE(c & CLOCAL);
  EXPECT_TRUE(c & CREAD);

  // stty reads the same settings from the device (root passes TIOCEXCL).
  if (geteuid() == 0) {
    // For other users the exclusive mode of the open port would make stty fail with EBUSY. Its
    // error text is joined to the output so that a failing check prints it.
    const std::string cmd = "stty -F " + pty.slave_path() + " -a 2>&1";
    const std::string out = vorn::testing::command_output(cmd);
    EXPECT_NE(out.find("speed 9600 baud"), std::string::npos) << out;
    EXPECT_NE(out.find(" cs8"), std::string::npos) << out;
    EXPECT_NE(out.find("-cstopb"), std::string::npos) << out;
    EXPECT_NE(out.find("-crtscts"), std::string::npos) << out;
  }
}

TEST_F(SerialPort, SpeedCodesMapToTheirBaudRates) {
  PtyPair pty;
  map_port(4, pty.slave_path());
  // Codes 0 and 1 both mean 110 baud, and codes outside 0 to 12 fall back to 9600. The value -1 is
  // absent because it keeps the stored speed.
  const struct {
    int code;
    speed_t speed;
  } rows[] = {{0, B110},     {1, B110},   {2, B300},   {3, B600},   {4, B1200},   {5, B2400},
              {6, B4800},    {7, B9600},  {8, B19200}, {9, B38400}, {10, B57600}, {11, B115200},
              {12, B230400}, {13, B9600}, {-5, B9600}, {99, B9600}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    nSERIALconf(4, r.code, 1, 0, 8, 0);
    ASSERT_TRUE(is_open(4));
    EXPECT_EQ(out_speed(pty.slave()), r.speed);
    // Closing between rows is needed: a new speed on an open port waits for a reset, so the next
    // row would still see the old one.
    nSERIALfecha_serial(4);
    EXPECT_FALSE(is_open(4));
  }
}

// A pseudo-terminal keeps the speed but forces CS8 and refuses some sizes,
// so the character sizes are checked on the simulated port, and the pty
// shows that a size the device cannot take leaves the port closed.
TEST_F(SerialPort, DataBitsFiveToEightOpenAndNineStaysClosed) {
  PtyPair pty;
  SimSerialPort sim("sim:databits");
  map_port(4, pty.slave_path());
  map_port(5, sim.name());
  const struct {
    int bits;
    bool opens;
    tcflag_t size;
  } rows[] = {{5, true, CS5}, {6, true, CS6}, {7, true, CS7}, {8, true, CS8},
              {9, false, 0},  {0, false, 0},  {-3, false, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bits);
    // The port is closed before each row, so an open port afterwards can only come from this call.
    nSERIALconf(5, 8, 1, 0, r.bits, 0);
    EXPECT_EQ(is_open(5), r.opens);
    if (r.opens) {
      ASSERT_TRUE(sim.applied().has_value());
      EXPECT_EQ(sim.applied()->c_cflag & CSIZE, r.size);
    }
    nSERIALfecha_serial(5);
  }
  nSERIALconf(4, 8, 1, 0, 9, 0);
  EXPECT_FALSE(is_open(4));
  // A refused size does not block the port: the next call with a valid one opens it.
  nSERIALconf(4, 8, 1, 0, 8, 0);
  EXPECT_TRUE(is_open(4));
  EXPECT_EQ(cflag(pty.slave()) & CSIZE, tcflag_t(CS8));
}

TEST_F(SerialPort, StopCodesZeroAndFourLeaveThePortClosed) {
  PtyPair pty;
  map_port(4, pty.slave_path());
  for (int stop : {0, 4}) {
    SCOPED_TRACE(stop);
    nSERIALconf(4, 8, stop, 0, 8, 0);
    EXPECT_FALSE(is_open(4));
  }
  // ...and store nothing: the settings of a later call with -1 are the old ones.
  nSERIALconf(4, 9, 1, 0, 8, 0);
  nSERIALfecha_serial(4);
  // Stop code 0 refuses the whole call, including its speed code 2 and its five data bits.
  nSERIALconf(4, 2, 0, 0, 5, 0);
  // Each -1 takes the stored value. Had the refused call stored its speed, 300 baud would show
  // here instead of 38400. The size tells less, since the terminal forces CS8.
  nSERIALconf(4, -1, -1, -1, -1, 0);
  ASSERT_TRUE(is_open(4));
  EXPECT_EQ(out_speed(pty.slave()), B38400);
  EXPECT_EQ(cflag(pty.slave()) & CSIZE, tcflag_t(CS8));
}

TEST_F(SerialPort, NewSpeedOnAnOpenPortAppliesAfterReset) {
  PtyPair pty;
  map_port(4, pty.slave_path());
  nSERIALconf(4, 8, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(4));
  nSERIALconf(4, 11, 1, 0, 8, 0);
  // Code 11 is only stored while the port is open; the line stays at the 19200 of code 8 until the
  // reset opens the device again.
  EXPECT_EQ(out_speed(pty.slave()), B19200);
  EXPECT_EQ(nSERIALreset(4), 0);  // a pty refuses modem-line changes
  ASSERT_TRUE(is_open(4));
  EXPECT_EQ(out_speed(pty.slave()), B115200);
}

// ---------------------------------------------------------------------------
// Settings and lines over the simulated port

TEST_F(SerialPort, ParityAndStopCodesAreAppliedToTheLine) {
  SimSerialPort sim("sim:settings");
  map_port(5, sim.name());
  // Parity code 1 is odd, 2 is even, and 0 and 5 are none. Stop code 1 is one stop bit, while 2
  // and 3 both set CSTOPB.
  const struct {
    int parity, stop;
    bool parenb, parodd, cstopb;
  } rows[] = {
      {0, 1, false, false, false}, {1, 1, true, true, false},  {2, 1, true, false, false},
      {5, 1, false, false, false}, {0, 2, false, false, true}, {0, 3, false, false, true},
      {2, 3, true, false, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << "parity " << r.parity << " stop " << r.stop);
    nSERIALconf(5, 8, r.stop, r.parity, 7, 0);
    ASSERT_TRUE(is_open(5));
    const auto t = sim.applied();
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(bool(t->c_cflag & PARENB), r.parenb);
    EXPECT_EQ(bool(t->c_cflag & PARODD), r.parodd);
    // Input parity checking has to follow PARENB: set without parity on the line, it would judge
    // bytes that carry no parity bit.
    EXPECT_EQ(bool(t->c_iflag & INPCK), r.parenb);
    EXPECT_EQ(bool(t->c_cflag & CSTOPB), r.cstopb);
    EXPECT_EQ(t->c_cflag & CSIZE, tcflag_t(CS7));
    EXPECT_EQ(cfgetospeed(&*t), speed_t(B19200));
    EXPECT_FALSE(t->c_iflag & (IXON | IXOFF));
    EXPECT_FALSE(t->c_cflag & CRTSCTS);
    // With both at zero a termios read returns at once with whatever has arrived, so the
    // descriptor never holds a reader.
    EXPECT_EQ(t->c_cc[VMIN], 0);
    EXPECT_EQ(t->c_cc[VTIME], 0);
    nSERIALfecha_serial(5);
  }
}

TEST_F(SerialPort, OpeningRaisesRtsAndDtrAndClosingDropsThem) {
  SimSerialPort sim("sim:lines");
  map_port(5, sim.name());
  nSERIALconf(5, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(5));
  EXPECT_TRUE(sim.rts());
  EXPECT_TRUE(sim.dtr());
  nSERIALfecha_serial(5);
  EXPECT_FALSE(is_open(5));
  // Checked on the simulated end too, so that the device itself is released and not just marked
  // closed in the port.
  EXPECT_FALSE(sim.is_open());
  EXPECT_FALSE(sim.rts());
  EXPECT_FALSE(sim.dtr());
}

TEST_F(SerialPort, ResetReopensRaisesDtrAndDropsRts) {
  SimSerialPort sim("sim:reset");
  map_port(5, sim.name());
  // Resetting a closed port gives 1 and opens nothing. A successful reset also gives 1, so the
  // open count is what tells the two apart.
  EXPECT_EQ(nSERIALreset(5), 1);  // closed
  EXPECT_EQ(sim.open_count(), 0);
  nSERIALconf(5, 7, 1, 0, 8, 0);
  ASSERT_EQ(sim.open_count(), 1);
  // Removes the line changes of the first opening, leaving those of the reset.
  sim.clear_history();
  EXPECT_EQ(nSERIALreset(5), 1);  // the sim takes the RTS change
  EXPECT_EQ(sim.open_count(), 2);
  EXPECT_TRUE(is_open(5));
  EXPECT_TRUE(sim.dtr());
  EXPECT_FALSE(sim.rts());
  const auto h = sim.history();
  // Closing and reopening may log changes of their own, so only the last two entries are examined:
  // DTR goes on, then RTS goes off.
  ASSERT_GE(h.size(), 2u);
  EXPECT_EQ(h.back().line, unsigned(serial::kRts));
  EXPECT_FALSE(h.back().on);
  EXPECT_EQ(h[h.size() - 2].line, unsigned(serial::kDtr));
  EXPECT_TRUE(h[h.size() - 2].on);
}

TEST_F(SerialPort, LineCallsDriveTheSimulatedLines) {
  SimSerialPort sim("sim:drive");
  map_port(6, sim.name());
  nSERIALconf(6, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(6));
  // The rows build on each other, starting from both lines on after the opening, so their order
  // matters. Before n_ativaSERIAL runs, RTS is on and DTR off, and it has to end with both on.
  const struct {
    int (*call)(int);
    bool rts, dtr;
  } rows[] = {{nSERIALdesativaRTS, false, true}, {nSERIALdesativaDTR, false, false},
              {nSERIALativaRTS, true, false},    {n_ativaSERIAL, true, true},
              {nSERIALdesativaDTR, true, false}, {nSERIALativaDTR, true, true}};
  int i = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(i++);
    EXPECT_EQ(r.call(6), 1);
    EXPECT_EQ(sim.rts(), r.rts);
    EXPECT_EQ(sim.dtr(), r.dtr);
  }
}

// ---------------------------------------------------------------------------
// Data path over a pseudo-terminal

TEST_F(SerialPort, SixtyFourKilobytesEachWayArriveInOrder) {
  PtyPair pty;
  map_port(7, pty.slave_path());
  nSERIALconf(7, 11, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(7));
  // With the test's slave descriptor gone, the one the port holds is the only slave descriptor
  // left from this setup.
  pty.close_slave();
  const std::string out = random_bytes(64 * 1024, 1);
  const std::string in = random_bytes(64 * 1024, 2);

  std::string peer_got;
  // Both peer directions run beside the port loop. A terminal buffers far less than 64 KB, so
  // writing everything first and reading later would block.
  std::thread peer_reader([&] { peer_got = pty.read_master(out.size(), 10000, 3000); });
  std::thread peer_writer([&] { pty.write_master(in); });

  std::string port_got;
  std::size_t sent = 0;
  // The limit turns a lost byte into a failed comparison instead of an endless loop.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((sent < out.size() || port_got.size() < in.size()) &&
         std::chrono::steady_clock::now() < end) {
    if (sent < out.size()) {
      auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(out.data() + sent));
      // Up to 700 bytes are offered, more than the 512 the transmit queue holds, so partly
      // accepted blocks are part of the run.
      int n = static_cast<int>(std::min<std::size_t>(out.size() - sent, 700));
      const int before = n;
      const int r = nSERIALbloco(7, &p, &n);
      // A full queue gives 1 and is normal here; 2 would mean that the port had closed.
      EXPECT_NE(r, 2);
      // nSERIALbloco lowers n by what it queued. If 512 of 700 fit, n comes back as 188 and sent
      // grows by 512; the rest is offered again in the next round.
      sent += static_cast<std::size_t>(before - n);
    }
    for (int b; (b = nSERIALleRX(7)) >= 0;) port_got.push_back(static_cast<char>(b));
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  peer_writer.join();
  peer_reader.join();
  EXPECT_EQ(sent, out.size());
  // Compared inside EXPECT_TRUE so that a mismatch prints the size rather than 64 KB of random
  // bytes.
  EXPECT_TRUE(port_got == in) << "port received " << port_got.size() << " bytes";
  EXPECT_TRUE(peer_got == out) << "peer received " << peer_got.size() << " bytes";
}

// Two callers take bytes at once while the peer writes as fast as the line
// goes, so the receive queue fills and empties all the time: every byte
// reaches one caller, none is lost or doubled.
TEST_F(SerialPort, TwoCallersTakingAtOnceShareAFastStream) {
  PtyPair pty;
  map_port(8, pty.slave_path());
  nSERIALconf(8, 11, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(8));
  pty.close_slave();
  const std::string in = random_bytes(256 * 1024, 3);
  // Counts the bytes of both callers together. Neither knows its own share in advance, so the
  // loops end on the sum.
  std::atomic<std::size_t> taken{0};
  auto take = [&](std::vector<unsigned char>* got) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (taken.load() < in.size() && std::chrono::steady_clock::now() < end) {
      const int b = nSERIALleRX(8);
      if (b < 0) {
        std::this_thread::yield();
        continue;
      }
      // Each thread has its own vector, so no lock is needed; the main thread reads them after the
      // joins.
      got->push_back(static_cast<unsigned char>(b));
      taken.fetch_add(1);
    }
  };
  std::vector<unsigned char> a, b;
  std::thread ta(take, &a), tb(take, &b);
  EXPECT_TRUE(pty.write_master(in));
  ta.join();
  tb.join();
  // Order across the two callers is unknowable. The total is checked first, then how often each
  // value came, since a lost byte and a doubled one would cancel out in the total.
  ASSERT_EQ(a.size() + b.size(), in.size());
  // Every byte value as often as it was sent.
  std::vector<std::size_t> sent_count(256), got_count(256);
  for (unsigned char c : in) ++sent_count[c];
  for (const auto* v : {&a, &b}) {
    for (unsigned char c : *v) ++got_count[c];
  }
  EXPECT_EQ(got_count, sent_count);
  EXPECT_EQ(nSERIALleRX(8), -1);
}

TEST_F(SerialPort, TakingFromAnEmptyOrClosedPortGivesMinusOne) {
  PtyPair pty;
  map_port(7, pty.slave_path());
  EXPECT_EQ(nSERIALleRX(7), -1);
  // The port is mapped but not opened yet, and both receive calls answer as they do for an empty
  // queue.
  EXPECT_EQ(nSERIALleRX_real(7), -1);
  nSERIALconf(7, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(7));
  EXPECT_EQ(nSERIALleRX(7), -1);
  // The byte 0xFF has to come back as 255. Sign-extended it would be -1 and look like an empty
  // queue.
  ASSERT_TRUE(pty.write_master("\x01\xff"));
  EXPECT_EQ(take(7, 2), "\x01\xff");
  EXPECT_EQ(nSERIALleRX(7), -1);
  // Bytes still queued are not handed out once the port is closed.
  ASSERT_TRUE(pty.write_master("z"));
  ASSERT_TRUE(eventually([] { return nSERIALleRX(7) == 'z'; }));
  ASSERT_TRUE(pty.write_master("q"));
  // Gives the reader time to queue the byte, so that the close meets a queue with something in it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  nSERIALfecha_serial(7);
  EXPECT_EQ(nSERIALleRX(7), -1);
}

TEST_F(SerialPort, TransmitCallsQueueBytesAndAnswerForClosedPorts) {
  PtyPair pty;
  map_port(7, pty.slave_path());
  unsigned char data[] = {'a', 'b', 'c', 'd'};
  unsigned char* p = data;
  int n = 4;
  // On a closed port the three sending calls give 2, nSERIALiniciaTX gives 1 and nSERIALstatusTX
  // gives 0. The pointer and count passed to nSERIALbloco stay as they were, so a caller can
  // repeat the block later.
  EXPECT_EQ(nSERIALtransm(7, 'x'), 2);
  EXPECT_EQ(nSERIALbloco(7, &p, &n), 2);
  EXPECT_EQ(nSERIALblocoapl(7, data, 4), 2);
  EXPECT_EQ(nSERIALiniciaTX(7), 1);
  EXPECT_EQ(nSERIALstatusTX(7), 0);
  EXPECT_EQ(p, data);
  EXPECT_EQ(n, 4);

  nSERIALconf(7, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(7));
  EXPECT_EQ(nSERIALiniciaTX(7), 0);
  EXPECT_EQ(nSERIALstatusTX(7), 0);
  // 0x1FF is cut to 0xFF, the first byte the peer reads below.
  EXPECT_EQ(nSERIALtransm(7, 0x1FF), 0);  // the low byte goes
  EXPECT_EQ(nSERIALbloco(7, &p, &n), 0);
  // An accepted block leaves the pointer just behind its last byte and the count at zero.
  EXPECT_EQ(p, data + 4);
  EXPECT_EQ(n, 0);
  const unsigned char* q = data;
  int m = 2;
  // Unlike nSERIALbloco, this call takes pointer and count by value, so the caller's variables
  // cannot report progress.
  EXPECT_EQ(nSERIALblocoapl(7, q, m), 0);
  EXPECT_EQ(q, data);
  EXPECT_EQ(m, 2);
  // Nothing to queue: nothing changes.
  EXPECT_EQ(nSERIALbloco(7, nullptr, &n), 0);
  EXPECT_EQ(nSERIALbloco(7, &p, nullptr), 0);
  // The sum is 1 + 4 + 2 = 7 bytes in call order. The literal is split because a and b are hex
  // digits and would otherwise be read as part of the \xff escape.
  EXPECT_EQ(pty.read_master(7, 3000), std::string("\xff"
                                                  "abcdab",
                                                  7));
}

// ---------------------------------------------------------------------------
// Full queues over the simulated port

TEST_F(SerialPort, WithThePausedLineTheFiveHundredThirteenthByteIsRefused) {
  SimSerialPort sim("sim:paused");
  map_port(8, sim.name());
  nSERIALconf(8, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(8));
  // While the line is paused nothing leaves the transmit queue, so its exact capacity can be
  // counted.
  sim.pause(true);
  const std::string bytes = random_bytes(512, 3);
  for (int i = 0; i < 512; ++i)
    ASSERT_EQ(nSERIALtransm(8, static_cast<unsigned char>(bytes[i])), 0) << i;
  // The answer 1 means full but open, in contrast to the 2 of a closed port.
  EXPECT_EQ(nSERIALtransm(8, 'x'), 1);
  EXPECT_EQ(sim.take_written(1, 20), "");
  sim.pause(false);
  EXPECT_TRUE(sim.take_written(512, 3000) == bytes);
  // The attempt is repeated until the queue has room. A refused attempt queues nothing, so exactly
  // one y follows.
  EXPECT_TRUE(eventually([] { return nSERIALtransm(8, 'y') == 0; }));
  EXPECT_EQ(sim.take_written(1, 3000), "y");
}

TEST_F(SerialPort, BlockOfSixHundredQueuesFiveHundredTwelve) {
  SimSerialPort sim("sim:block");
  map_port(8, sim.name());
  nSERIALconf(8, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(8));
  sim.pause(true);
  std::string bytes = random_bytes(600, 4);
  auto* start = reinterpret_cast<unsigned char*>(bytes.data());
  unsigned char* p = start;
  int n = 600;
  EXPECT_EQ(nSERIALbloco(8, &p, &n), 1);
  // 600 offered less 512 queued leaves 88, with the pointer moved on to the first byte that did
  // not fit.
  EXPECT_EQ(n, 88);
  EXPECT_EQ(p, start + 512);
  // blocoapl reports the full queue too and leaves its arguments alone.
  EXPECT_EQ(nSERIALblocoapl(8, p, n), 1);
  sim.pause(false);
  EXPECT_TRUE(sim.take_written(512, 3000) == bytes.substr(0, 512));
}

TEST_F(SerialPort, ReaderStopsAtAFullQueueAndLosesNothing) {
  SimSerialPort sim("sim:full");
  map_port(8, sim.name());
  nSERIALconf(8, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(8));
  const std::string in = random_bytes(2000, 5);
  sim.send(in);
  ASSERT_TRUE(eventually([&] { return sim.delivered() == 512; }));
  // Reaching 512 is not enough: the pause gives a reader that ignores the full queue time to go
  // past it.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(sim.delivered(), 512u);
  // The other 1488 bytes stay in the simulated port, which is why nothing is lost when the queue
  // is full.
  EXPECT_EQ(sim.pending(), 2000u - 512u);
  std::string got = take(8, 100);
  // Taking 100 bytes makes room for exactly 100 more, so the reader goes from 512 to 612 and stops
  // again.
  EXPECT_TRUE(eventually([&] { return sim.delivered() == 612; }));
  got += take(8, 1900, 5000);
  EXPECT_TRUE(got == in) << got.size();
}

// ---------------------------------------------------------------------------
// Flow control over the simulated port

struct FlowRow {
  // The value given to SERIALPORT_controla_fluxo: 1 drives RTS, 2 drives DTR and 3 drives both.
  int lines;
  unsigned flow;   // the lines that flow control drives
  unsigned other;  // the line it leaves alone
};

class FlowControl : public SerialPort, public ::testing::WithParamInterface<FlowRow> {
 protected:
  // A line outside the flow mask counts as met, so one expression serves all three rows. With mask
  // 3 both lines have to be on.
  bool flow_on(const SimSerialPort& sim) const {
    const unsigned f = GetParam().flow;
    return (!(f & serial::kRts) || sim.rts()) && (!(f & serial::kDtr) || sim.dtr());
  }
  // Not the negation of flow_on: with both lines driven and just one of them down, both functions
  // return false.
  bool flow_off(const SimSerialPort& sim) const {
    const unsigned f = GetParam().flow;
    return (!(f & serial::kRts) || !sim.rts()) && (!(f & serial::kDtr) || !sim.dtr());
  }
  // When flow control drives both lines no other line is left, and the answer is true.
  bool other_on(const SimSerialPort& sim) const {
    const unsigned o = GetParam().other;
    return o == 0 || (o == serial::kRts ? sim.rts() : sim.dtr());
  }
};

TEST_P(FlowControl, LinesDropAbove408AndComeBackAt102) {
  SimSerialPort sim("sim:flow");
  map_port(9, sim.name());
  // Flow control is chosen while the port is closed and has to hold for the opening that follows.
  SERIALPORT_controla_fluxo(9, GetParam().lines);
  nSERIALconf(9, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(9));
  ASSERT_TRUE(flow_on(sim));
  // Drops the changes made by the opening, so that the history below holds only what flow control
  // did.
  sim.clear_history();

  // 440 bytes arrive as chunks of 80: the sixth chunk (to 440) crosses 408.
  sim.send(random_bytes(440, 6));
  ASSERT_TRUE(eventually([&] { return flow_off(sim); }));
  for (const SimLineChange& c : sim.history()) {
    EXPECT_FALSE(c.on);
    // Each change records how many bytes had been delivered by then. At 400, after five chunks,
    // the lines still have to be up.
    EXPECT_EQ(c.delivered, 440u);
    EXPECT_TRUE(c.line & GetParam().flow);
  }
  EXPECT_TRUE(other_on(sim));
  // 440 less 337 leaves 103, one byte above the mark, so the lines stay down.
  EXPECT_EQ(take(9, 337).size(), 337u);  // 103 left
  EXPECT_TRUE(flow_off(sim));
  EXPECT_GE(nSERIALleRX(9), 0);  // 102 left
  // Checked without waiting: the call that takes the queue down to 102 raises the lines before it
  // returns.
  EXPECT_TRUE(flow_on(sim));
  EXPECT_TRUE(other_on(sim));
  EXPECT_EQ(take(9, 102).size(), 102u);
  EXPECT_EQ(nSERIALleRX(9), -1);

  // nSERIALiniciaRX empties the queue and raises the lines.
  sim.send(random_bytes(420, 7));
  ASSERT_TRUE(eventually([&] { return flow_off(sim); }));
  EXPECT_EQ(nSERIALiniciaRX(9), 0);
  EXPECT_TRUE(flow_on(sim));
  EXPECT_EQ(nSERIALleRX(9), -1);

  // Bytes that the scheduler hook hands to a handler raise them as well.
  SERIALPORT_tratamento_func_especial(9, 1, [](int, int) { return 1; });
  sim.send(random_bytes(420, 8));
  ASSERT_TRUE(eventually([&] { return flow_off(sim); }));
  // The handler accepts every byte, so one run of the hook empties the queue and passes the low
  // mark on the way.
  SERIALPORT_escalador();
  EXPECT_EQ(nSERIALleRX(9), -1);
  EXPECT_TRUE(flow_on(sim));
}

INSTANTIATE_TEST_SUITE_P(Lines, FlowControl,
                         ::testing::Values(FlowRow{1, serial::kRts, serial::kDtr},
                                           FlowRow{2, serial::kDtr, serial::kRts},
                                           FlowRow{3, serial::kRts | serial::kDtr, 0}),
                         [](const auto& info) {
                           // Names the cases lines1, lines2 and lines3 instead of by index.
                           return "lines" + std::to_string(info.param.lines);
                         });

TEST_F(SerialPort, WithoutFlowControlAFullQueueLeavesTheLinesOn) {
  SimSerialPort sim("sim:noflow");
  map_port(9, sim.name());
  nSERIALconf(9, 7, 1, 0, 8, 0);
  sim.clear_history();
  sim.send(random_bytes(600, 9));
  ASSERT_TRUE(eventually([&] { return sim.delivered() == 512; }));
  EXPECT_TRUE(sim.rts());
  EXPECT_TRUE(sim.dtr());
  // All 600 bytes arrive, the 88 that waited outside the full queue included.
  EXPECT_EQ(take(9, 600).size(), 600u);
  // Neither filling nor emptying the queue may touch a line when no flow control was chosen.
  EXPECT_TRUE(sim.history().empty());
}

// ---------------------------------------------------------------------------
// Line errors and modem inputs

TEST_F(SerialPort, InjectedLineErrorsAccumulateUntilCleared) {
  SimSerialPort sim("sim:errors");
  map_port(10, sim.name());
  EXPECT_EQ(nSERIALerro(10, 0), 0);
  nSERIALconf(10, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(10));
  EXPECT_EQ(nSERIALerro(10, 0), 0);
  // The bits are 1 for parity, 2 for overrun and 4 for framing, and each row adds to the one
  // before: 1, then 1 + 4 = 5, then 5 + 2 = 7. How many errors occurred does not show.
  const struct {
    unsigned parity, overrun, framing;
    int bits;
  } rows[] = {{1, 0, 0, 1}, {0, 0, 2, 5}, {0, 1, 0, 7}, {3, 3, 3, 7}};
  // A byte sent after the errors is queued only after the reader noted them.
  auto inject = [&](unsigned parity, unsigned overrun, unsigned framing) {
    sim.inject_errors(parity, overrun, framing);
    sim.send("s");
    // Taking the byte proves that the reader has passed the errors, so the checks after it need no
    // waiting.
    return take(10, 1) == "s";
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.bits);
    ASSERT_TRUE(inject(r.parity, r.overrun, r.framing));
    EXPECT_EQ(nSERIALerro(10, 0), r.bits);
  }
  EXPECT_EQ(nSERIALerro(10, 0), 7);  // reading keeps them
  EXPECT_EQ(nSERIALerro(10, 1), 7);  // and clearing hands them out once more
  EXPECT_EQ(nSERIALerro(10, 0), 0);
  // After the clearing an overrun starts again from none, giving 2 rather than 7.
  ASSERT_TRUE(inject(0, 2, 0));
  EXPECT_EQ(nSERIALerro(10, 0), 2);
  // Errors alone wake the reader too.
  sim.inject_errors(0, 0, 1);
  // No byte follows this time. The framing bit joins the overrun still stored: 2 + 4 = 6.
  EXPECT_TRUE(eventually([&] { return nSERIALerro(10, 0) == 6; }));
}

// A caller blocked on the serial activity count wakes for queued bytes
// (also when they end on a chunk's boundary, where the reader defers the
// wake-up until it finds no more), for line errors and for room in a full
// transmit queue, long before its deadline, and what woke it is already
// there when it looks.
TEST_F(SerialPort, ActivityWakesAWaiterWithTheCauseAlreadyVisible) {
  SimSerialPort sim("sim:activity");
  map_port(11, sim.name());
  nSERIALconf(11, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(11));
  vorn::plat::testing::use_real_clock();  // waits block for real from here
  auto wakes = [](const std::function<void()>& cause, const std::function<bool()>& visible) {
    // The count is read before the waiter starts and before the cause. A cause that fires before
    // the wait begins has then already moved the count, and the waiter returns at once.
    const uint32_t seen = serial::serial_activity();
    std::atomic<int> result{-1};
    std::thread waiter([&] {
      const int64_t start = vorn::plat::time::mono_ms();
      const bool moved = serial::wait_for_serial_activity(seen, start + 10000);
      // Three things have to hold: the count moved, it took less than half the deadline, and the
      // effect was there on the first look. The look happens in the waiter itself, right after
      // waking.
      result = moved && vorn::plat::time::mono_ms() - start < 5000 && visible() ? 1 : 0;
    });
    cause();
    waiter.join();
    return result.load() == 1;
  };
  EXPECT_TRUE(wakes([&] { sim.send("q"); }, [] { return nSERIALleRX(11) == 'q'; }));
  // 160 bytes are exactly two chunks of 80, so the reader cannot know from a short chunk that the
  // data has ended.
  const std::string chunks = random_bytes(160, 12);
  EXPECT_TRUE(wakes([&] { sim.send(chunks); },
                    [&] {
                      // The first byte is taken with a single direct call, so it has to be in the
                      // queue when the waiter wakes. The other 159 are collected by the helper.
                      return nSERIALleRX(11) == static_cast<unsigned char>(chunks[0]) &&
                             take(11, 159) == chunks.substr(1);
                    }));
  // The second argument clears the bits as they are read.
  EXPECT_TRUE(wakes([&] { sim.inject_errors(0, 0, 1); }, [] { return nSERIALerro(11, 1) == 4; }));
  sim.pause(true);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(nSERIALtransm(11, 'z'), 0) << i;
  // Makes sure the queue is full, so that the next wake-up can only come from room made in it.
  ASSERT_EQ(nSERIALtransm(11, 'z'), 1);
  EXPECT_TRUE(wakes([&] { sim.pause(false); }, [] { return nSERIALtransm(11, 'y') == 0; }));
  // The refused z left no trace: 512 of them and the y make 513 bytes.
  EXPECT_EQ(sim.take_written(513, 3000), std::string(512, 'z') + "y");
}

TEST_F(SerialPort, CtsAndDsrFollowTheLine) {
  SimSerialPort sim("sim:inputs");
  map_port(10, sim.name());
  EXPECT_EQ(nSERIAL_CTSativo(10), 0);
  nSERIALconf(10, 7, 1, 0, 8, 0);
  const struct {
    bool cts, dsr;
  } rows[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& r : rows) {
    // The inputs are read back without waiting, so the calls have to ask the line itself and not a
    // copy refreshed later.
    sim.set_cts(r.cts);
    sim.set_dsr(r.dsr);
    EXPECT_EQ(nSERIAL_CTSativo(10), r.cts ? 1 : 0);
    EXPECT_EQ(nSERIAL_DSRativo(10), r.dsr ? 1 : 0);
  }
  nSERIALfecha_serial(10);
  // Both inputs are still on at the simulated end; a closed port reports 0 all the same.
  EXPECT_EQ(nSERIAL_CTSativo(10), 0);
  EXPECT_EQ(nSERIAL_DSRativo(10), 0);
}

TEST_F(SerialPort, APseudoTerminalRefusesLineChangesAndHasNoInputsOrErrors) {
  PtyPair pty;
  map_port(10, pty.slave_path());
  nSERIALconf(10, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(10));
  nSERIALerro(10, 1);  // the bits outlive a closing; start from none
  for (auto call :
       {nSERIALativaRTS, nSERIALdesativaRTS, nSERIALativaDTR, n_ativaSERIAL, nSERIALdesativaDTR}) {
    // Here 0 means that the device refused the change. A closed or unknown port gives 1, the same
    // as a change that worked.
    EXPECT_EQ(call(10), 0);
  }
  EXPECT_EQ(nSERIAL_CTSativo(10), 0);
  EXPECT_EQ(nSERIAL_DSRativo(10), 0);
  // The refused line changes leave the port working: bytes still arrive and no error bits appear.
  ASSERT_TRUE(pty.write_master("abc"));
  EXPECT_EQ(take(10, 3), "abc");
  EXPECT_EQ(nSERIALerro(10, 0), 0);
}

// ---------------------------------------------------------------------------
// Start arguments

TEST_F(SerialPort, StartArgumentsThatAreTakenAndThatAreNot) {
  // Keys match in either case, but only at the start of the text. The IRQ and PORT forms need a
  // digit and an equals sign, and what follows is not checked. PROIBE_COM12 is refused although 12
  // is a valid port number.
  const struct {
    const char* text;
    int taken;
  } rows[] = {
      {"PROIBE_COM12", 0},    {"PROIBE_COM", 0}, {"PROIBE_COM3x", 0}, {"PROIBE_COMx", 0},
      {"IRQ_COM1=5", 1},      {"irq_com2=x", 1}, {"IRQ_COMx=1", 0},   {"IRQ_COM1", 0},
      {"PORT_COM2=3F8", 1},   {"port_com4=", 1}, {"PORT_COM=3F8", 0}, {"SERIALPORT_FLAGS=7", 1},
      {"COM1=/dev/ttyS0", 0}, {"", 0},           {"XPROIBE_COM3", 0},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(SERIALPORT_tratou_argumento(r.text), r.taken) << r.text;
  }
  EXPECT_EQ(SERIALPORT_tratou_argumento(nullptr), 0);
  // Left by the SERIALPORT_FLAGS=7 row above, so the loop has to run first.
  EXPECT_EQ(*SERIALPORT_aponta_flags_select(), 7);
  EXPECT_EQ(SERIALPORT_tratou_argumento("serialport_flags=-12"), 1);
  EXPECT_EQ(*SERIALPORT_aponta_flags_select(), -12);
  EXPECT_EQ(*SERIALPORT_aponta_max_portas(), 16);

  // None of the refused texts forbade a port.
  SimSerialPort sim("sim:args");
  map_port(1, sim.name());
  nSERIALconf(1, 7, 1, 0, 8, 0);
  EXPECT_TRUE(is_open(1));
}

// The flags value is the decimal number after the key, read as the 32-bit
// Windows atol does: leading blanks and a sign, saturating, up to the first
// other character; the argument is taken even when no number follows.
TEST_F(SerialPort, FlagsValueIsReadAsThe32BitAtol) {
  for (const auto& d : vorn::testing::kDecimalTexts) {
    SCOPED_TRACE(d.text);
    *SERIALPORT_aponta_flags_select() = -77;
    // The value is set to -77 before each row, so a call that took the argument without storing a
    // number would show up in the next check.
    EXPECT_EQ(SERIALPORT_tratou_argumento((std::string("SERIALPORT_FLAGS=") + d.text).c_str()), 1);
    EXPECT_EQ(*SERIALPORT_aponta_flags_select(), d.atol32);
  }
}

// Forbidding is final for the process, so it runs in a child.
TEST_F(SerialPort, ForbiddenPortStaysClosedThroughConf) {
  // In this style the child runs the test binary afresh up to the statement, instead of going on
  // from a fork of a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SimSerialPort sim("sim:forbid");
  map_port(3, sim.name());
  // Both ports share one simulated device, so its open count covers both of them.
  map_port(2, sim.name());
  // Port 2 is open when it is forbidden and has to close at once; port 3 is forbidden before its
  // first opening. The device must then have been opened once in all. The child ends with _Exit,
  // and the parent checks both the exit code and the text.
  EXPECT_EXIT(
      {
        nSERIALconf(2, 7, 1, 0, 8, 0);
        const bool was_open = is_open(2);
        const int taken = SERIALPORT_tratou_argumento("proibe_com2");
        const bool closed = !is_open(2) && !sim.is_open();
        SERIALPORT_tratou_argumento("PROIBE_COM3");
        nSERIALconf(3, 7, 1, 0, 8, 0);
        nSERIALabre_serial(3);
        nSERIALconf(2, 7, 1, 0, 8, 0);
        const bool ok =
            was_open && taken == 1 && closed && !is_open(3) && !is_open(2) && sim.open_count() == 1;
        std::fprintf(stderr, ok ? "forbidden ok\n" : "forbidden failed\n");
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "forbidden ok");
}

// ---------------------------------------------------------------------------
// Scheduler hook

struct HookLog {
  std::mutex m;
  std::vector<std::string> calls;
  void add(const std::string& s) {
    std::lock_guard lock(m);
    calls.push_back(s);
  }
};
// These are globals because handlers are plain function pointers that receive just a tag and a
// byte.
HookLog g_hook;
std::atomic<int> g_depth{0};
std::atomic<int> g_max_depth{0};

int hook_entry(const char* who, int tag, int byte, bool takes) {
  // The depth rises before the hook is entered again. If that inner run called a handler, it would
  // count 2 and the maximum would keep it.
  const int d = ++g_depth;
  if (d > g_max_depth) g_max_depth = d;
  SERIALPORT_escalador();  // re-entry returns at once
  // The entry reads who:tag:byte, so the s from port 11 becomes own:7:s, first:7:s and second:7:s.
  g_hook.add(std::string(who) + ":" + std::to_string(tag) + ":" + std::string(1, char(byte)));
  --g_depth;
  return takes ? 1 : 0;
}

// Each handler takes one letter and other_handler takes none, so the byte sent decides how far
// along the chain it travels.
int own_handler(int tag, int byte) { return hook_entry("own", tag, byte, byte == 'o'); }
int first_handler(int tag, int byte) { return hook_entry("first", tag, byte, byte == 'f'); }
int second_handler(int tag, int byte) { return hook_entry("second", tag, byte, byte == 's'); }
int other_handler(int tag, int byte) { return hook_entry("other", tag, byte, false); }

TEST_F(SerialPort, SchedulerHookHandsBytesToHandlersInOrder) {
  SimSerialPort s0("sim:hook0"), s1("sim:hook1"), s2("sim:hook2");
  map_port(0, s0.name());
  map_port(11, s1.name());
  map_port(12, s2.name());
  for (int n : {0, 11, 12}) nSERIALconf(n, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(0) && is_open(11) && is_open(12));

  EXPECT_EQ(SERIALPORT_registrou_func_tratamento(nullptr), 0);
  EXPECT_EQ(SERIALPORT_registrou_func_tratamento(first_handler), 1);
  EXPECT_EQ(SERIALPORT_registrou_func_tratamento(second_handler), 1);
  EXPECT_EQ(SERIALPORT_registrou_func_tratamento(other_handler), 1);
  // Registering the same function twice uses up a second place, which is why an x reaches it twice
  // below. There are four places in all.
  EXPECT_EQ(SERIALPORT_registrou_func_tratamento(other_handler), 1);
  EXPECT_EQ(SERIALPORT_registrou_func_tratamento(other_handler), 0);  // fifth

  // Port 0 accepts the handler with 0 but keeps its bytes for nSERIALleRX, as does a port with tag
  // 0. Only a number out of range gives 1.
  EXPECT_EQ(SERIALPORT_tratamento_func_especial(0, 5, own_handler), 0);  // never served
  EXPECT_EQ(SERIALPORT_tratamento_func_especial(11, 7, own_handler), 0);
  EXPECT_EQ(SERIALPORT_tratamento_func_especial(12, 0, own_handler), 0);  // tag 0
  EXPECT_EQ(SERIALPORT_tratamento_func_especial(17, 7, own_handler), 1);

  s0.send("a");
  s1.send("ofsx");
  s2.send("b");
  ASSERT_TRUE(eventually(
      [&] { return s0.delivered() == 1 && s1.delivered() == 4 && s2.delivered() == 1; }));
  // Delivered means taken from the simulated port. The pause leaves the reader time to put the
  // bytes into its queue before the hook looks.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  SERIALPORT_escalador();

  const std::vector<std::string> expected = {
      "own:7:o",                                                       // taken by the port's own
      "own:7:f", "first:7:f",                                          // then the registered ones
      "own:7:s", "first:7:s", "second:7:s",                            // in order
      "own:7:x", "first:7:x", "second:7:x", "other:7:x", "other:7:x",  // nobody: dropped
  };
  EXPECT_EQ(g_hook.calls, expected);
  // Every handler called the hook again, so 1 shows that no inner run reached a handler.
  EXPECT_EQ(g_max_depth.load(), 1);
  EXPECT_EQ(nSERIALleRX(11), -1);
  EXPECT_EQ(nSERIALleRX(0), 'a');  // port 0 and tag 0 keep their bytes
  EXPECT_EQ(nSERIALleRX(12), 'b');

  // A null port handler with a tag leaves the bytes to the registered ones;
  // closing the port clears tag and handler.
  g_hook.calls.clear();
  // Port 12 had tag 0 before. Tag 9 now makes the hook serve it, and first_handler takes the f
  // with that tag.
  SERIALPORT_tratamento_func_especial(12, 9, nullptr);
  s2.send("f");
  ASSERT_TRUE(eventually([&] { return s2.delivered() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  SERIALPORT_escalador();
  EXPECT_EQ(g_hook.calls, std::vector<std::string>{"first:9:f"});
  // Closing drops tag 7 and own_handler, so after the reopening the o stays in the queue for
  // nSERIALleRX.
  nSERIALfecha_serial(11);
  nSERIALconf(11, 7, 1, 0, 8, 0);
  g_hook.calls.clear();
  s1.send("o");
  ASSERT_TRUE(eventually([&] { return nSERIALleRX(11) == 'o'; }));
  SERIALPORT_escalador();
  EXPECT_TRUE(g_hook.calls.empty());
}

std::atomic<int> g_conf_hook_bytes{0};
int conf_hook_handler(int tag, int byte) {
  // Counts only bytes that arrive with the right tag and value, but takes every byte.
  if (tag == 3 && byte == 'h') ++g_conf_hook_bytes;
  return 1;
}

TEST_F(SerialPort, ConfRunsTheSchedulerHookFirst) {
  SimSerialPort sim("sim:confhook");
  map_port(11, sim.name());
  nSERIALconf(11, 7, 1, 0, 8, 0);
  SERIALPORT_tratamento_func_especial(11, 3, conf_hook_handler);
  sim.send("hh");
  ASSERT_TRUE(eventually([&] { return sim.delivered() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Stop code 0 makes the call fail its check, so the count of 2 shows that the hook comes before
  // the settings are examined.
  nSERIALconf(11, 7, 0, 0, 8, 0);  // refused settings, but the hook ran
  EXPECT_EQ(g_conf_hook_bytes.load(), 2);
  // A refused call leaves an open port as it was.
  EXPECT_TRUE(is_open(11));
}

// A host handler that throws something that is no std::exception: the call
// returns without applying its settings, and the hook serves the next byte.
struct HandlerAbort {};
std::atomic<int> g_throwing_calls{0};
int handler_that_throws_once(int, int) {
  // fetch_add returns the value before the addition, so just the first call throws, and that call
  // is counted too.
  if (g_throwing_calls.fetch_add(1) == 0) throw HandlerAbort{};
  return 1;
}

TEST_F(SerialPort, AHandlerThatThrowsLeavesTheCallAndTheHookUsable) {
  SimSerialPort sim("sim:throwhook");
  map_port(11, sim.name());
  nSERIALconf(11, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(11));
  SERIALPORT_tratamento_func_especial(11, 4, handler_that_throws_once);
  sim.send("ab");
  ASSERT_TRUE(eventually([&] { return sim.delivered() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  nSERIALconf(11, 8, 1, 0, 8, 0);  // the hook throws before 19200 is applied
  // The run ended at the throw, so b was not handed over in this call.
  EXPECT_EQ(g_throwing_calls.load(), 1);
  const auto t = sim.applied();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(cfgetospeed(&*t), speed_t(B9600));
  // The hook returns at once when it is already running. A mark left behind by the throw would
  // make this call do nothing.
  SERIALPORT_escalador();
  // The second call is for b. The a is not offered again, or the count would be 3.
  EXPECT_EQ(g_throwing_calls.load(), 2);
  EXPECT_TRUE(is_open(11));
}

// Atomic because two threads run the hook, and the handler may be called from either.
std::atomic<int> g_counted[256];
int counting_handler(int, int byte) {
  ++g_counted[byte & 0xFF];
  return 1;
}

TEST_F(SerialPort, TwoThreadsRunningTheHookShareTheBytes) {
  SimSerialPort sim("sim:hookthreads");
  map_port(13, sim.name());
  nSERIALconf(13, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(13));
  // Set to zero before the handler is installed, so that no count from an earlier run remains.
  for (auto& c : g_counted) c = 0;
  SERIALPORT_tratamento_func_especial(13, 1, counting_handler);
  std::atomic<bool> done{false};
  auto spin = [&] {
    while (!done) SERIALPORT_escalador();
  };
  std::thread a(spin), b(spin);
  std::string sent;
  // 50 rounds of the values 0 to 99 make 5000 bytes. Sending 100 at a time with a short pause lets
  // the queue run empty in between while both threads look for work.
  for (int round = 0; round < 50; ++round) {
    std::string chunk(100, '\0');
    for (int i = 0; i < 100; ++i) chunk[i] = static_cast<char>(i);
    sim.send(chunk);
    sent += chunk;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(eventually([&] {
    int total = 0;
    for (auto& c : g_counted) total += c;
    return total == 5000;
  }));
  done = true;
  a.join();
  b.join();
  // The total alone could hide one value lost and another doubled; 50 of each rules that out.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(g_counted[i], 50) << i;
}

// ---------------------------------------------------------------------------
// Receive function cell and notification

int fake_receive(int port) { return port == 14 ? 0x5A : -1; }

TEST_F(SerialPort, ReceiveGoesThroughTheStoredFunction) {
  SimSerialPort sim("sim:cell");
  map_port(14, sim.name());
  nSERIALconf(14, 7, 1, 0, 8, 0);
  sim.send("r");
  // The byte has to be in before the function is swapped, so that it is still there to be found
  // afterwards.
  ASSERT_TRUE(eventually([&] { return sim.delivered() == 1; }));
  *SERIALPORT_aponta_pf_leRX() = fake_receive;
  EXPECT_EQ(nSERIALleRX(14), 0x5A);
  // The stored function receives the port number the caller gave: only 14 yields 0x5A.
  EXPECT_EQ(nSERIALleRX(15), -1);
  *SERIALPORT_aponta_pf_leRX() = nullptr;
  EXPECT_EQ(take(14, 1), "r");
}

TEST_F(SerialPort, TheCallersEventIsSignalledAfterBytesAreQueued) {
  SimSerialPort sim("sim:notify");
  map_port(14, sim.name());
  // Non-blocking, so a read without a signal fails at once instead of hanging the test.
  const int ev = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(ev, 0);
  SERIALPORT_Ev_tratamento_especial(14, ev);
  nSERIALconf(14, 7, 1, 0, 8, 0);
  pollfd p{ev, POLLIN, 0};
  // Opening the port alone must not signal; only received bytes do.
  EXPECT_EQ(poll(&p, 1, 50), 0);
  sim.send("n");
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  uint64_t v = 0;
  // Reading sets the eventfd back to zero. Without it the last poll would still see this signal.
  ASSERT_EQ(read(ev, &v, sizeof v), ssize_t(sizeof v));
  EXPECT_GE(v, 1u);
  EXPECT_EQ(nSERIALleRX(14), 'n');  // the byte was queued before the signal
  // Zero detaches the event. The m is taken first, so the final poll looks at a time when a signal
  // would have been due.
  SERIALPORT_Ev_tratamento_especial(14, 0);
  sim.send("m");
  EXPECT_EQ(take(14, 1), "m");
  EXPECT_EQ(poll(&p, 1, 20), 0);
  close(ev);
}

// ---------------------------------------------------------------------------
// Lifecycle

TEST_F(SerialPort, ClosingDuringALongWriteWaitsForBothThreads) {
  SimSerialPort sim("sim:slow");
  map_port(15, sim.name());
  // A first thread makes a sanitizer start its own helper thread now.
  std::thread([] {}).join();
  const int before = task_count();
  nSERIALconf(15, 0, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(15));
  // An open port has two threads of its own, and the count after closing shows that both have
  // ended.
  EXPECT_EQ(task_count(), before + 2);
  sim.set_slow(200);  // 100 bytes would take 20 s
  // The temporary string is gone after this statement while the writing goes on for seconds, so
  // the call has to copy the bytes into the queue.
  ASSERT_EQ(nSERIALblocoapl(
                15, reinterpret_cast<const unsigned char*>(std::string(100, 'w').data()), 100),
            0);
  // Seeing the first byte means that the writer is inside the slow write when the close comes.
  EXPECT_EQ(sim.take_written(1, 3000), "w");
  const auto t0 = std::chrono::steady_clock::now();
  nSERIALfecha_serial(15);
  // The close gives up the queued bytes; writing all of them would take ten times this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(task_count(), before);
  EXPECT_EQ(sim.calls_in_progress(), 0);
  EXPECT_FALSE(sim.is_open());
  // At 200 ms a byte, a writer still running would go on delivering during this wait. Up to two
  // bytes are allowed for those already under way at the close.
  EXPECT_LE(sim.take_written(100, 300).size(), 2u);
}

TEST_F(SerialPort, EndingTheLibraryClosesEveryPortAndItStartsAgain) {
  SimSerialPort a("sim:end1"), b("sim:end2");
  map_port(1, a.name());
  map_port(16, b.name());
  EXPECT_EQ(SERIALPORT_inicia_serial(), 0);
  nSERIALconf(1, 7, 1, 0, 8, 0);
  nSERIALconf(16, 7, 1, 0, 8, 0);
  ASSERT_TRUE(a.is_open() && b.is_open());
  // One call closes the lowest and the highest numbered device port, which nothing here closes one
  // by one.
  SERIALPORT_encerra_serial();
  EXPECT_FALSE(a.is_open());
  EXPECT_FALSE(b.is_open());
  EXPECT_FALSE(is_open(1));
  // The port opens again without another SERIALPORT_inicia_serial.
  nSERIALconf(16, 7, 1, 0, 8, 0);
  EXPECT_TRUE(b.is_open());
  b.send("again");
  EXPECT_EQ(take(16, 5), "again");
}

TEST_F(SerialPort, ResetOnAPseudoTerminalReopensAndDataFlowsAgain) {
  PtyPair pty;
  map_port(2, pty.slave_path());
  nSERIALconf(2, 8, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(2));
  pty.close_slave();
  ASSERT_TRUE(pty.write_master("one"));
  EXPECT_EQ(take(2, 3), "one");
  // The result is ignored because a pseudo-terminal refuses the line changes and gives 0 although
  // the port is open again.
  nSERIALreset(2);
  ASSERT_TRUE(is_open(2));
  ASSERT_TRUE(pty.write_master("two"));
  EXPECT_EQ(take(2, 3), "two");
  // Sending is tried as well as receiving, since the reset has to bring both directions back.
  EXPECT_EQ(nSERIALblocoapl(2, reinterpret_cast<const unsigned char*>("back"), 4), 0);
  EXPECT_EQ(pty.read_master(4, 3000), "back");
}

TEST_F(SerialPort, HundredResetsWhileBytesFlow) {
  PtyPair pty;
  map_port(2, pty.slave_path());
  nSERIALconf(2, 11, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(2));
  pty.close_slave();
  // With nobody reading during a reset, a blocking write could hold the peer thread and then the
  // join.
  set_nonblocking(pty.master());
  std::atomic<bool> done{false};
  std::thread peer([&] {
    const std::string chunk = random_bytes(64, 10);
    while (!done) {
      write_some(pty.master(), chunk);
      pty.read_master(4096, 1, 1);
    }
  });
  for (int i = 0; i < 100; ++i) {
    // The results are ignored: the queue may be full or empty at any moment, and bytes under way
    // during a reset may be lost. Only the reopening is checked.
    nSERIALtransm(2, i);
    nSERIALleRX(2);
    nSERIALreset(2);
    ASSERT_TRUE(is_open(2)) << i;
  }
  done = true;
  peer.join();
  // Drain what is buffered on both ends, then check a clean exchange.
  while (!pty.read_master(4096, 50, 10).empty()) {}
  // Both ends are read until a whole wait brings nothing, so that leftovers of the peer's chunks
  // cannot stand before the final text.
  while (!take(2, 4096, 100).empty()) {}
  ASSERT_TRUE(pty.write_master("end"));
  EXPECT_EQ(take(2, 3), "end");
}

TEST_F(SerialPort, ASecondOpenOfAnOpenPortsDeviceFails) {
  PtyPair pty;
  map_port(6, pty.slave_path());
  // Without this the child could fail on file permissions instead of on the exclusive lock.
  ASSERT_EQ(chmod(pty.slave_path().c_str(), 0666), 0);
  // An unprivileged child, since root passes the exclusive lock.
  auto try_open = [&] {
    const pid_t pid = fork();
    if (pid == 0) {
      // The group goes first, because a process that has given up root may no longer change it.
      // Exit code 100 marks a failure here, apart from the results of the open.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
      const int fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      // The codes are 0 for opened, 1 for EBUSY and 2 for another error. The child leaves with
      // _exit so that it does not run the test program's exit handlers.
      _exit(fd >= 0 ? 0 : errno == EBUSY ? 1 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // This shows that the unprivileged child can reach the device, so the later refusal comes from
  // the open port.
  ASSERT_EQ(try_open(), 0);  // the device opens while the port is closed
  nSERIALconf(6, 7, 1, 0, 8, 0);
  ASSERT_TRUE(is_open(6));
  EXPECT_EQ(try_open(), 1);  // EBUSY
}

// Runs in a child under strace; the parent reads the trace.
TEST_F(SerialPort, DISABLED_StraceChild) {
  // The DISABLED_ prefix keeps this out of normal runs; the parent test starts it by name. The
  // second terminal is there to receive the descriptor number once the port has closed.
  PtyPair pty, next;
  map_port(2, pty.slave_path());
  // With the test's slave closed, the search below finds the descriptor of the port and no other
  // for this path.
  pty.close_slave();
  next.close_slave();
  nSERIALconf(2, 11, 1, 0, 8, 0);
  if (!is_open(2)) std::_Exit(3);
  int fd = -1;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    // With an error code a link that cannot be read is passed over instead of throwing.
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec) == pty.slave_path()) {
      fd = std::stoi(e.path().filename().string());
    }
  }
  if (fd < 0) std::_Exit(4);
  set_nonblocking(pty.master());
  std::atomic<bool> done{false};
  std::thread peer([&] {
    const std::string chunk = random_bytes(200, 11);
    while (!done) {
      write_some(pty.master(), chunk);
      pty.read_master(4096, 1, 1);
    }
  });
  // Keeps both port threads busy for a while, so that the close comes in the middle of traffic.
  for (int i = 0; i < 300; ++i) {
    nSERIALtransm(2, i);
    nSERIALleRX(2);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  nSERIALfecha_serial(2);
  char marker[64];
  // Written to descriptor -1 the text reaches no file, but strace logs the attempt. That marks the
  // moment of the close in the trace and carries the number to look for.
  const int len = std::snprintf(marker, sizeof marker, "VORN-CLOSED fd=%d", fd);
  (void)!write(-1, marker, len);
  // The next device opened gets the same descriptor number (lower free
  // numbers are taken first).
  int again = -1;
  // Earlier results stay open on purpose, so each round gets a higher number until the freed one
  // comes up. The limit ends the search if it never does.
  for (int i = 0; i < 64 && again != fd; ++i) {
    again = open(next.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (again < 0) break;
  }
  // A thread that outlived the close would now act on the reused number, and this gives it time to
  // do so.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  done = true;
  peer.join();
  // Bytes written through the old number would come out at the master of the second terminal.
  const std::string stray = next.read_master(4096, 50);
  std::fprintf(stderr, "again=%d stray=%zu\n", again, stray.size());
  // Exit code 5 means that the number was not reused or that stray bytes arrived; 3 and 4 above
  // mean that the setup failed.
  std::_Exit(again == fd && stray.empty() ? 0 : 5);
}

TEST_F(SerialPort, NoThreadTouchesTheDescriptorAfterClose) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace missing";
  // The child runs this same binary, so the link is resolved here, where it still points to the
  // test and not to strace.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string log = path("trace.log");
  const std::string cmd =
      "/usr/bin/strace -f -qq -e trace=read,write,pread64,pwrite64,readv,writev -o " + log + " " +
      self +
      " --gtest_also_run_disabled_tests --gtest_filter=SerialPort.DISABLED_StraceChild"
      " > " +
      path("child.out") + " 2>&1";
  // The -f option makes strace follow the threads of the child, where the reads and writes of the
  // port take place.
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc)) << rc;
  ASSERT_EQ(WEXITSTATUS(rc), 0) << vorn::testing::read_file(path("child.out"));
  std::ifstream in(log);
  std::string line;
  int fd = -1;
  int after = 0;
  const std::string marker = "write(-1, \"VORN-CLOSED fd=";
  while (std::getline(in, line)) {
    // Everything before the marker is skipped, since the port used its descriptor rightfully until
    // then. The marker line itself is not examined either.
    if (fd < 0) {
      const auto at = line.find(marker);
      if (at != std::string::npos) fd = std::atoi(line.c_str() + at + marker.size());
      continue;
    }
    for (const char* call : {"read(", "write(", "pread64(", "pwrite64(", "readv(", "writev("}) {
      // The comma ends the number, so that descriptor 7 does not match a call on 71. The child
      // never reads or writes the reopened descriptor itself, so a hit comes from a thread of the
      // port.
      const std::string use = std::string(call) + std::to_string(fd) + ",";
      const auto at = line.find(use);
      // a whole call name, not the tail of a longer one
      if (at != std::string::npos && (at == 0 || line[at - 1] == ' ')) {
        ++after;
        ADD_FAILURE() << line;
      }
    }
  }
  // Without the marker no line would be examined and the count of zero would mean nothing.
  EXPECT_GE(fd, 0) << "marker not found";
  EXPECT_EQ(after, 0);
}

// ---------------------------------------------------------------------------
// Bad input and missing devices

TEST_F(SerialPort, PortsOutOfRangeAreIgnoredWithTheNotOpenResults) {
  SimSerialPort sim("sim:range");
  map_port(1, sim.name());
  // Valid ports run from 0 to 16, so -1 and 17 are the nearest numbers outside.
  for (int n : {-1, 17, 1000}) {
    SCOPED_TRACE(n);
    unsigned char b = 'x';
    unsigned char* p = &b;
    int c = 1;
    nSERIALconf(n, 7, 1, 0, 8, 0);
    nSERIALabre_serial(n);
    EXPECT_EQ(nSERIALreset(n), 1);
    EXPECT_EQ(nSERIALtransm(n, 'x'), 2);
    // The block is refused with its count unchanged, as on a closed port.
    EXPECT_EQ(nSERIALbloco(n, &p, &c), 2);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(nSERIALblocoapl(n, &b, 1), 2);
    EXPECT_EQ(nSERIALiniciaTX(n), 1);
    EXPECT_EQ(nSERIALstatusTX(n), 0);
    EXPECT_EQ(nSERIALleRX(n), -1);
    EXPECT_EQ(nSERIALleRX_real(n), -1);
    EXPECT_EQ(nSERIALiniciaRX(n), 1);
    EXPECT_EQ(nSERIALerro(n, 1), 0);
    for (auto call : {nSERIALativaRTS, nSERIALdesativaRTS, nSERIALativaDTR, n_ativaSERIAL,
                      nSERIALdesativaDTR}) {
      // An unknown port answers 1, like a closed one; 0 is left for an open device that refuses
      // the change.
      EXPECT_EQ(call(n), 1);
    }
    EXPECT_EQ(nSERIAL_CTSativo(n), 0);
    EXPECT_EQ(nSERIAL_DSRativo(n), 0);
    EXPECT_EQ(SERIALPORT_tratamento_func_especial(n, 1, nullptr), 1);
    SERIALPORT_Ev_tratamento_especial(n, 0);
    SERIALPORT_controla_fluxo(n, 3);
    // Forbidding lasts for the whole process, so a number out of range must not hit a real port.
    // Port 1 opens after the loop to show this.
    SERIALPORT_proibe_porta(n);
    nSERIALfecha_serial(n);
  }
  EXPECT_EQ(sim.open_count(), 0);
  nSERIALconf(1, 7, 1, 0, 8, 0);
  EXPECT_TRUE(is_open(1));
}

TEST_F(SerialPort, MissingDevicesLeaveThePortClosed) {
  map_port(5, path("no-such-device"));
  map_port(6, path("VORNPLAT.CFG"));  // a file that is not a terminal
  map_port(7, "sim:not-registered");
  // Port 0 is not mapped here and has no default device, so it covers a port without any path.
  for (int n : {5, 6, 7, 0}) {
    SCOPED_TRACE(n);
    nSERIALconf(n, 7, 1, 0, 8, 0);
    EXPECT_FALSE(is_open(n));
    EXPECT_EQ(nSERIALtransm(n, 1), 2);
    EXPECT_EQ(nSERIALleRX(n), -1);
    // Reset does not try to open a port that is closed, so the answer is 1, as before any
    // configuration.
    EXPECT_EQ(nSERIALreset(n), 1);
    EXPECT_EQ(nSERIALativaDTR(n), 1);
    EXPECT_EQ(nSERIALerro(n, 0), 0);
  }
}

TEST_F(SerialPort, CallsKeptForOlderCallersDoNothing) {
  SimSerialPort sim("sim:kept");
  map_port(8, sim.name());
  nSERIALconf(8, 7, 1, 0, 8, 0);
  sim.clear_history();
  nSERIALmodoRTS(8, 2);
  SERIALPORT_limpa_aux_rx(8);
  SERIALPORT_ativa_break(8, 1);
  SERIALPORT_muda_io(8, 0x3F8);
  EXPECT_EQ(SERIALPORT_mudou_irq(8, 4), 1);
  EXPECT_EQ(SERIALPORT_testa_uart(8), 1);
  // An empty history shows that even the break and RTS mode calls left the lines alone.
  EXPECT_TRUE(sim.history().empty());
  EXPECT_TRUE(is_open(8));
}

TEST(SerialPortHeader, ArgumentlessAndCellCallsCarryTheCConvention) {
  // The header is checked as text because a wrong convention still compiles where the macros
  // expand to nothing, and would harm only callers on 32-bit Windows.
  const std::string header = vorn::testing::read_file(vorn::testing::source_dir() +
                                                      "/comm/serialport/include/vorn/serialport.h");
  ASSERT_FALSE(header.empty());
  for (const char* name : {"SERIALPORT_inicia_serial", "SERIALPORT_encerra_serial",
                           "SERIALPORT_escalador", "SERIALPORT_aponta_max_portas",
                           "SERIALPORT_aponta_flags_select", "SERIALPORT_aponta_pf_leRX"}) {
    EXPECT_NE(header.find(std::string("VR_CDECL ") + name + "("), std::string::npos) << name;
  }
  // Three calls with parameters stand for the rest. The name and its opening parenthesis have to
  // follow the macro directly, so a longer name cannot match.
  for (const char* name : {"nSERIALconf", "nSERIALtransm", "SERIALPORT_tratou_argumento"}) {
    EXPECT_NE(header.find(std::string("VR_STDCALL ") + name + "("), std::string::npos) << name;
  }
}

}  // namespace
