// The simulated Velmora printer on its own: frames refused and answered,
// the status kept per sequence, each personality's blocks, the lines it
// drives, and the command over a pty and over RFC 2217, stopped by SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "vorn/plat/serial.hpp"
#include "vorn/sim/velmora.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

namespace sim = vorn::sim::velmora;
namespace ps = vorn::plat::serial;

// Runs a fresh printer, with its default model, on a pseudo-terminal and talks to it as a host
// would, through a descriptor opened on the link COM5. ask() sends one frame and collects the
// reply, which the tests compare with reply_frame() or inspect byte by byte; data starts at offset
// 5 of a reply. The printer object is also used directly, to queue faults, change the model and
// read the journal.
class VelmorasimTest : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    // The base goes first because path() needs its directory, and the link must exist before it
    // can be opened.
    TempWorkDir::SetUp();
    ASSERT_TRUE(printer.open_pty(path("COM5")));
    printer.start();
    fd = vorn::testing::open_raw_terminal(path("COM5"));
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    // This also runs when SetUp() failed, so the descriptor may still be -1.
    if (fd >= 0) ::close(fd);
    printer.stop();
    TempWorkDir::TearDown();
  }
  std::string ask(const std::string& frame, std::size_t max = 256) {
    // A non-fatal check, since ASSERT_ macros cannot be used in a function that returns a value.
    EXPECT_EQ(::write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    return vorn::testing::read_fd(fd, max, 2000, 30);
  }
  sim::Printer printer;
  int fd = -1;
};

TEST_F(VelmorasimTest, RefusesBadFramesAndTakesEscInData) {
  std::string bad = sim::host_frame(0x35, "", '1');
  // Flipping one bit of the check byte leaves the length right, so the frame is cut whole and
  // fails only on its XOR.
  bad.back() ^= 0x01;
  EXPECT_EQ(ask(bad), "\x1B#");
  std::string count = sim::host_frame(0x35, "", '2');
  count[5] = static_cast<char>(0xFF);
  // Only the six bytes up to the count are sent: 0xFF means 207 data bytes, over the limit of 203,
  // and the printer refuses without waiting for more.
  EXPECT_EQ(ask(count.substr(0, 6)), "\x1B&");
  // The literal is split so that the 'b' is not read as part of the hex escape.
  EXPECT_EQ(ask(sim::host_frame(0x21,
                                "a\x1B"
                                "b",
                                '3')),
            sim::reply_frame('0', '3', ""));
  const auto f = printer.frames();
  // Refused frames are journaled as well, so all three appear.
  ASSERT_EQ(f.size(), 3u);
  EXPECT_FALSE(f[0].good);
  EXPECT_TRUE(f[1].rejected);
  EXPECT_EQ(f[2].data,
            "a\x1B"
            "b");
  EXPECT_FALSE(printer.final_status('1').has_value());
}

TEST_F(VelmorasimTest, KeepsTheStatusOfEachSequence) {
  // The fault is used up by one command: sequence '1' ends with '7' and sequence '2' with '0'
  // again.
  printer.queue_fault(sim::dev::device_fault(sim::kCode, {7}));
  EXPECT_EQ(ask(sim::host_frame(0x35, "", '1')), sim::reply_frame('7', '1', ""));
  EXPECT_EQ(ask(sim::host_frame(0x35, "", '2')), sim::reply_frame('0', '2', ""));
  EXPECT_EQ(printer.final_status('1'), '7');
  EXPECT_EQ(printer.final_status('2'), '0');
  // The query answers about the last command, under its own sequence.
  EXPECT_EQ(ask(sim::host_frame(0x24, "", '3')), sim::reply_frame('0', '3',
                                                                  std::string("2\0"
                                                                              "00",
                                                                              4)));
  // A failed command shows that the query reports the stored result: its data says '5' while the
  // query's own status is '0'.
  printer.queue_fault(sim::dev::device_fault(sim::kCode, {5}));
  ask(sim::host_frame(0x35, "", '4'));
  EXPECT_EQ(ask(sim::host_frame(0x24, "", '5')), sim::reply_frame('0', '5',
                                                                  std::string("4\0"
                                                                              "50",
                                                                              4)));
}

TEST_F(VelmorasimTest, BlocksOfEachPersonality) {
  for (const auto& fw : sim::firmwares()) {
    const sim::Personality* p = sim::personality(fw);
    ASSERT_NE(p, nullptr) << fw;
    sim::Model m;
    m.firmware = fw;
    m.type = 7;
    m.features8 = 3;
    m.features17 = 0x48;
    printer.set_model(m);
    const std::string v = ask(sim::host_frame(0x30, "A", '1'));
    // 24 bytes of data plus ESC, status, two sequence bytes, count and check.
    ASSERT_EQ(v.size(), 30u) << fw;
    EXPECT_EQ(static_cast<unsigned char>(v[5]) * 256 + static_cast<unsigned char>(v[6]), p->word)
        << fw;
    EXPECT_EQ(v[7], 7) << fw;
    EXPECT_EQ(v[8], 40) << fw;
    EXPECT_EQ(v[5 + 8], 3) << fw;
    EXPECT_EQ(v[5 + 17], 0x48) << fw;
    char address[8];
    // Builds the query text, four digits of address and two of count: 952 gives "095207".
    std::snprintf(address, sizeof address, "%04d07", p->state_address);
    const std::string state = ask(sim::host_frame(0x50, address, '2'));
    EXPECT_EQ(state, sim::reply_frame('0', '2', printer.memory(p->state_address, 7))) << fw;
    EXPECT_EQ(state[5], 1) << fw;  // the document state
    // Firmwares without a brand block are the ones that keep two-byte counters, so the other
    // branch reads the counter at 233 instead.
    if (p->brand_address) {
      std::snprintf(address, sizeof address, "%04d20", p->brand_address);
      EXPECT_EQ(ask(sim::host_frame(0x50, address, '3')).substr(5, 20), "VELMORA             ")
          << fw;
    } else {
      EXPECT_EQ(ask(sim::host_frame(0x50, "023302", '3')).substr(5, 2), std::string("\x00\x21", 2))
          << fw;
    }
    EXPECT_EQ(ask(sim::host_frame(0x51, "", '4')).size(), 24u) << fw;
    // Thirteen characters ending in '1' ask for the page; type 7 answers 22 and 40.
    EXPECT_EQ(ask(sim::host_frame(0x60, "0000000000001", '5')),
              sim::reply_frame('0', '5', std::string{22, 40}))
        << fw;
    // Firmwares 3.00 and 3.50 keep their state block at 1172, but it starts with 01 17, so the
    // comparison is true only where the extra block exists.
    EXPECT_EQ(printer.memory(1172, 4) == std::string("\x04\x03\x02\x01", 4), p->block_1172) << fw;
  }
  sim::Model m;
  m.clock_short = true;
  m.page_one_byte = true;
  printer.set_model(m);
  // Six framing bytes around 6 bytes of clock, and below around a page of one byte. The long clock
  // block further down makes it 14.
  EXPECT_EQ(ask(sim::host_frame(0x52, "", '6')).size(), 12u);
  EXPECT_EQ(ask(sim::host_frame(0x60, "0000000000001", '7')).size(), 7u);
  m.clock_short = false;
  printer.set_model(m);
  const std::string c = ask(sim::host_frame(0x52, "", '8'));
  ASSERT_EQ(c.size(), 14u);
  EXPECT_EQ(c[7], 0x20);  // the century
}

TEST(VelmorasimLines, DrivesCtsAndDsrOnTheSimulatedPort) {
  sim::Printer printer;
  ASSERT_TRUE(printer.open_sim_port("sim:velmorasim"));
  printer.start();
  auto line = ps::open("sim:velmorasim");
  ASSERT_NE(line, nullptr);
  ps::LineSettings s;
  // The set-up the printer expects, so the first journal label carries no mark.
  s.stop = ps::StopBits::kTwo;
  ASSERT_TRUE(line->configure(s));
  auto lines = line->lines();
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(*lines & (ps::kCts | ps::kDsr), ps::kCts | ps::kDsr);
  printer.queue_fault(sim::dev::device_fault(sim::kBusy, {300}));
  const std::string f = sim::host_frame(0x35, "", '1');
  ASSERT_EQ(line->write(f.data(), f.size()), static_cast<int>(f.size()));
  bool busy_seen = false;
  std::string got;
  // Samples the lines about once a millisecond while waiting, because DSR is down only until the
  // answer comes. Six bytes are a whole reply without data.
  for (int i = 0; i < 2000 && got.size() < 6; ++i) {
    const auto l = line->lines();
    // Both lines must show in the same sample: CTS still up while DSR is down.
    if (l && (*l & ps::kCts) && !(*l & ps::kDsr)) busy_seen = true;
    char buf[64];
    const int n = line->read(buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    usleep(1000);
  }
  EXPECT_TRUE(busy_seen);
  EXPECT_EQ(got, sim::reply_frame('0', '1', ""));
  EXPECT_EQ(printer.frames().size(), 1u);
  EXPECT_EQ(printer.exchanges()[0].label, "x35");
  // A set-up other than two stop bits is marked in the journal.
  s.stop = ps::StopBits::kOne;
  ASSERT_TRUE(line->configure(s));
  ASSERT_EQ(line->write(f.data(), f.size()), static_cast<int>(f.size()));
  // The second reply is not read, so the test waits for the exchange itself before looking at its
  // label.
  ASSERT_TRUE(printer.wait_frames(2, 2000));
  EXPECT_EQ(printer.exchanges()[1].label, "x35 !set-up");
  line.reset();
  printer.stop();
}

using VelmorasimCommand = vorn::testing::TempWorkDir;

TEST_F(VelmorasimCommand, ServesPtyAndRfc2217AndStopsOnSigterm) {
  const std::string journal = path("journal.log");
  const std::string exe = VORN_VELMORASIM;
  {
    // Port 0 leaves the choice of port to the system, so the address to open is taken from the
    // first line the command prints.
    vorn::testing::PeerProcess p(
        {exe, "--rfc2217", "0", "--firmware", "3.50", "--journal", journal}, true);
    const std::string url = p.read_line(30000);
    ASSERT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0u) << url;
    auto line = ps::open(url);
    ASSERT_NE(line, nullptr);
    ps::LineSettings s;
    s.stop = ps::StopBits::kTwo;
    ASSERT_TRUE(line->configure(s));
    const std::string f = sim::host_frame(0x30, "A", '1');
    ASSERT_EQ(line->write(f.data(), f.size()), static_cast<int>(f.size()));
    std::string got;
    // Reads can return part of the reply, so they are gathered until all 30 bytes of the version
    // reply are in.
    for (int i = 0; i < 3000 && got.size() < 30; ++i) {
      char buf[64];
      const int n = line->read(buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      line->wait(ps::kReadable, nullptr, nullptr, 1);
    }
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got.substr(5, 2), "\x03\x50");
    const auto l = line->lines();
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(*l & (ps::kCts | ps::kDsr), ps::kCts | ps::kDsr);
    // The client lets go of the port before the command is told to stop.
    line.reset();
    ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
    EXPECT_EQ(p.wait_exit(20000), 0);
  }
  // Read only after the process has exited.
  const std::string text = vorn::testing::read_file(journal);
  // The start of the frame in hex: ESC, 'F', sequence '1', NUL, command 0x30, count '1'.
  EXPECT_NE(text.find(" x30 1B4631003031"), std::string::npos) << text;
  EXPECT_NE(text.find("LINE set 9600 8N2"), std::string::npos) << text;
  EXPECT_EQ(text.find("set-up"), std::string::npos) << text;
  {
    const std::string link = path("COM9");
    vorn::testing::PeerProcess p({exe, "--link", link, "--firmware", "1.20"}, true);
    // Waits for the command's first line before opening the link.
    EXPECT_FALSE(p.read_line(30000).empty());
    const int fd = vorn::testing::open_raw_terminal(link);
    ASSERT_GE(fd, 0);
    const std::string f = sim::host_frame(0x30, "A", '1');
    ASSERT_EQ(::write(fd, f.data(), f.size()), static_cast<ssize_t>(f.size()));
    EXPECT_EQ(vorn::testing::read_fd(fd, 64, 2000, 100).substr(5, 2), "\x01\x20");
    ::close(fd);
    ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
    EXPECT_EQ(p.wait_exit(20000), 0);
  }
  // The text parses as an option but names no personality, so the command fails with 1; main()
  // returns 2 when the options themselves cannot be parsed.
  vorn::testing::PeerProcess bad({exe, "--link", path("X"), "--firmware", "9.99"});
  EXPECT_EQ(bad.wait_exit(20000), 1);
}

}  // namespace
