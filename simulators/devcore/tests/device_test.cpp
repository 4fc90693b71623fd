// The kit's engine with the echo device on real pseudo-terminals: the link
// (its own pty with a symlink, or an existing terminal of a PtyPair), the
// journal, each fault, refused and incomplete frames, streams, the files
// and the stop.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "echo.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/dev/clock.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dev = vorn::sim::dev;
using vorn::testing::read_fd;
using vorn::testing::read_file;

std::string without_line_events(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    const std::string line = text.substr(at, nl == std::string::npos ? nl : nl + 1 - at);
    if (line.find(" LINE ") == std::string::npos) out += line;
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

std::string ack(const std::string& s) { return std::string(1, echo::kAck) + s; }

using dev::fault;

// The device on its own pty, named by a symlink in the case's folder, and a
// peer that opened the slave through it.
class DeviceTest : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(device.open_pty(path("COM1")));
    device.start();
    fd = vorn::testing::open_raw_terminal(path("COM1"));
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    if (fd >= 0) ::close(fd);
    device.stop();
    TempWorkDir::TearDown();
  }
  void send(const std::string& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string exchange(const std::string& bytes, int timeout_ms = 2000) {
    send(bytes);
    return read_fd(fd, 4096, timeout_ms, 100);
  }
  echo::Device device;
  int fd = -1;
};

TEST_F(DeviceTest, AnswersFramesAndJournalsThem) {
  EXPECT_EQ(exchange("[abc]"), ack("ABC"));
  // Bytes before a frame are dropped; two frames in one write are two answers.
  EXPECT_EQ(exchange("xy[d][e]"), ack("D") + ack("E"));
  const auto xs = device.exchanges();
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_EQ(xs[0].raw, "[abc]");
  EXPECT_EQ(xs[0].answer, ack("ABC"));
  EXPECT_EQ(xs[0].label, "ECHO 3");
  EXPECT_FALSE(xs[0].rejected);
  EXPECT_EQ(xs[2].raw, "[e]");
  device.clear_journal();
  EXPECT_TRUE(device.exchanges().empty());
  EXPECT_TRUE(device.line_events().empty());
}

TEST_F(DeviceTest, RefusesBadAndIncompleteFrames) {
  EXPECT_EQ(exchange("[a#b]"), "\x15");
  // Too long without its end: refused at once, whole.
  EXPECT_EQ(exchange("[" + std::string(40, 'z')), "\x15");
  // Incomplete: refused after the protocol's second on the real clock, even
  // with the device's clock virtual and standing still.
  {
    vorn::plat::testing::VirtualClock clock;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange("[half", 3000), "\x15");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(950));
  }
  const auto xs = device.exchanges();
  ASSERT_EQ(xs.size(), 3u);
  for (const auto& x : xs) {
    EXPECT_TRUE(x.rejected);
    EXPECT_EQ(x.label, "BAD");
    EXPECT_EQ(x.answer, "\x15");
  }
  EXPECT_EQ(xs[0].raw, "[a#b]");
  EXPECT_EQ(xs[2].raw, "[half");
  EXPECT_EQ(device.model().answered, 0);
}

TEST_F(DeviceTest, AppliesEachFault) {
  struct Case {
    const char* name;
    dev::Fault fault;
    std::string answer;
    bool reaches;
  };
  const dev::Fault hush = dev::device_fault(echo::kHush);
  const Case cases[] = {
      {"nak", fault(dev::FaultKind::kNak), "\x15", false},
      {"noise", fault(dev::FaultKind::kNoise, 0, "\x55\xAA"), "\x55\xAA" + ack("AB"), true},
      {"silence", fault(dev::FaultKind::kSilence), "", false},
      {"truncate", fault(dev::FaultKind::kTruncate, 2), ack("A"), true},
      {"delay", fault(dev::FaultKind::kDelay, 300), ack("AB"), true},
      {"extra", fault(dev::FaultKind::kExtra, 0, "zz"), ack("AB") + "zz", true},
      {"hush", hush, ack(""), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device.clear_journal();
    const int before = device.model().answered;
    device.queue_fault(c.fault);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange("[ab]", 1000), c.answer);
    const auto took = std::chrono::steady_clock::now() - t0;
    if (c.fault.kind == dev::FaultKind::kDelay) {
      EXPECT_GE(took, std::chrono::milliseconds(300));
    }
    EXPECT_EQ(device.model().answered - before, c.reaches ? 1 : 0);
    ASSERT_TRUE(device.wait_frames(1, 1000));
    const auto x = device.exchanges().at(0);
    EXPECT_EQ(x.answer, c.answer);  // the journal holds what was sent
    EXPECT_EQ(x.faults, std::vector<std::string>{c.name});
    // A fault applies to one frame only.
    EXPECT_EQ(exchange("[ab]"), ack("AB"));
  }
}

TEST_F(DeviceTest, FaultsLastTheirFramesInQueueOrder) {
  device.queue_fault(fault(dev::FaultKind::kNak), 2);
  device.queue_fault(fault(dev::FaultKind::kNoise, 0, "!"), 3);
  EXPECT_EQ(exchange("[a]"), "\x15");
  EXPECT_EQ(exchange("[a]"), "\x15");
  EXPECT_EQ(exchange("[a]"), "!" + ack("A"));
  EXPECT_EQ(exchange("[a]"), ack("A"));
  const auto xs = device.exchanges();
  ASSERT_EQ(xs.size(), 4u);
  EXPECT_EQ(xs[0].faults, (std::vector<std::string>{"nak", "noise"}));
  EXPECT_EQ(xs[2].faults, std::vector<std::string>{"noise"});
  EXPECT_TRUE(xs[3].faults.empty());
  device.queue_fault(fault(dev::FaultKind::kSilence), 5);
  device.clear_faults();
  EXPECT_EQ(exchange("[a]"), ack("A"));
}

TEST_F(DeviceTest, StreamsInChunksAndJournalsThemWhenSent) {
  EXPECT_EQ(exchange("[stream]"), ack("STREAM") + "one;two;three;\x03");
  const auto x = device.exchanges().at(0);
  EXPECT_EQ(x.answer, ack("STREAM") + "one;two;three;\x03");
  // Truncated, the stream is not sent at all.
  device.queue_fault(fault(dev::FaultKind::kTruncate, 3));
  EXPECT_EQ(exchange("[stream]"), ack("ST"));
  // Extra bytes come after the stream's end.
  device.queue_fault(fault(dev::FaultKind::kExtra, 0, "++"));
  EXPECT_EQ(exchange("[stream]"), ack("STREAM") + "one;two;three;\x03++");
}

// A driver returns as soon as it has read an answer's last byte, and a test
// then reads or clears the journal: the exchange must be recorded by then, or
// it lands after a clear_journal() as a stray frame of the previous call.
TEST_F(DeviceTest, JournalsAnExchangeBeforeItsLastByteIsRead) {
  struct Case {
    const char* name;
    std::string frame;
    std::vector<dev::Fault> faults;
    std::string answer;
    int rounds;
  };
  const Case cases[] = {
      {"short", "[abc]", {}, ack("ABC"), 100},
      {"stream", "[stream]", {}, ack("STREAM") + "one;two;three;\x03", 5},
      {"refused frame", "[a#b]", {}, "\x15", 100},
      {"nak fault", "[abc]", {fault(dev::FaultKind::kNak)}, "\x15", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < c.rounds; ++round) {
      device.clear_journal();
      for (const auto& f : c.faults) device.queue_fault(f);
      send(c.frame);
      std::string got;
      while (got.size() < c.answer.size()) {
        const std::string part = read_fd(fd, c.answer.size() - got.size(), 2000, 0);
        if (part.empty()) break;
        got += part;
      }
      ASSERT_EQ(got, c.answer);
      ASSERT_EQ(device.exchanges().size(), 1u) << "round " << round;
    }
  }
}

TEST_F(DeviceTest, ABusyDeviceFallsSilentOnItsOwnClock) {
  vorn::plat::testing::VirtualClock clock;
  EXPECT_EQ(exchange("[nap]"), ack("NAP"));
  EXPECT_EQ(exchange("[a]", 500), "");
  vorn::plat::testing::advance_ms(600);
  EXPECT_EQ(exchange("[a]"), ack("A"));
  const auto xs = device.exchanges();
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_EQ(xs[1].faults, std::vector<std::string>{"silence"});
  EXPECT_EQ(xs[1].answer, "");
  // Stamped on the device's (virtual) clock.
  EXPECT_EQ(xs[2].mono_ms - xs[1].mono_ms, 600);
}

TEST_F(DeviceTest, SeesTheSlaveClosedAndSetUpAgain) {
  EXPECT_EQ(exchange("[a]"), ack("A"));
  ::close(fd);
  fd = -1;
  // Reopen only once the hang-up was seen: a slave opened again first hides it.
  const auto hung = [&] {
    const auto ev = device.line_events();
    return !ev.empty() && ev.back().what == "hangup";
  };
  for (int i = 0; i < 5000 && !hung(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  fd = vorn::testing::open_raw_terminal(path("COM1"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(exchange("[b]"), ack("B"));
  // The device notes the new set-up on its own turn, maybe after answering.
  for (int i = 0; i < 5000 && device.line_events().size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto ev = device.line_events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].what, "reopen");
  EXPECT_EQ(ev[1].what, "hangup");
  EXPECT_EQ(ev[2].what, "reopen");
  // The slave was raw before anybody set it up: the link's symlink names it.
  char target[256] = {};
  ASSERT_GT(::readlink(path("COM1").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(device.slave_path(), target);
}

TEST_F(DeviceTest, StopsAtOnceInsideADelayOrAStream) {
  device.queue_fault(fault(dev::FaultKind::kDelay, 10000));
  send("[a]");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto t0 = std::chrono::steady_clock::now();
  device.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_TRUE(device.exchanges().empty());  // never answered
  // And runs again after a stop.
  device.start();
  EXPECT_EQ(exchange("[b]"), ack("B"));
}

TEST_F(DeviceTest, WritesTheJournalFileAsItGoes) {
  vorn::testing::write_file(path("journal.txt"), "earlier\n");
  ASSERT_TRUE(device.set_journal_file(path("journal.txt")));
  EXPECT_EQ(exchange("[a]"), ack("A"));
  EXPECT_EQ(exchange("[#]"), "\x15");
  const auto xs = device.exchanges();
  ASSERT_EQ(xs.size(), 2u);
  // (Without the line events, which come when the worker sees them.)
  EXPECT_EQ(without_line_events(read_file(path("journal.txt"))),
            "earlier\n" + std::to_string(xs[0].mono_ms) + " ECHO 1 5B615D > 0641\n" +
                std::to_string(xs[1].mono_ms) + " BAD 5B235D > 15\n");
  EXPECT_FALSE(device.set_journal_file(path("no/such/folder/journal.txt")));
  EXPECT_EQ(exchange("[b]"), ack("B"));  // the old file stays in use
  EXPECT_NE(read_file(path("journal.txt")).find(" ECHO 1 5B625D > 0642\n"), std::string::npos);
}

TEST_F(DeviceTest, KeepsTheStateAndThePaperInFiles) {
  vorn::testing::write_file(path("state.txt"), "echo-state\ncount 41\n");
  ASSERT_TRUE(device.set_state_file(path("state.txt")));
  ASSERT_TRUE(device.set_paper_file(path("paper.txt")));
  EXPECT_EQ(read_file(path("paper.txt")), "");
  EXPECT_EQ(exchange("[save]"), ack("SAVE"));
  EXPECT_EQ(read_file(path("state.txt")), "echo-state\ncount 42\n");
  EXPECT_EQ(exchange("[print first]"), ack("PRINT FIRST"));
  EXPECT_EQ(exchange("[print second]"), ack("PRINT SECOND"));
  EXPECT_EQ(read_file(path("paper.txt")), "first\nsecond\n");
  EXPECT_FALSE(vorn::testing::file_exists(path("paper.txt.tmp")));
  EXPECT_FALSE(vorn::testing::file_exists(path("state.txt.tmp")));
  // A NAKed frame never reaches the model, so nothing is saved.
  device.queue_fault(fault(dev::FaultKind::kNak));
  EXPECT_EQ(exchange("[save]"), "\x15");
  EXPECT_EQ(read_file(path("state.txt")), "echo-state\ncount 42\n");
  // A state that cannot be written (a folder in the way of the rename) is
  // answered all the same and leaves no temporary file behind.
  ASSERT_EQ(::unlink(path("state.txt").c_str()), 0);
  ASSERT_EQ(::mkdir(path("state.txt").c_str(), 0755), 0);
  vorn::testing::write_file(path("state.txt/inside"), "kept");
  EXPECT_EQ(exchange("[save]"), ack("SAVE"));
  EXPECT_EQ(device.model().count, 43);
  EXPECT_FALSE(vorn::testing::file_exists(path("state.txt.tmp")));
  EXPECT_EQ(read_file(path("state.txt/inside")), "kept");
}

TEST(DeviceFiles, AStateFileThatIsNoStateIsRefused) {
  vorn::testing::ScopedWorkDir work;
  echo::Device device;
  vorn::testing::write_file("state.txt", "something else\n");
  EXPECT_FALSE(device.set_state_file("state.txt"));
  EXPECT_EQ(read_file("state.txt"), "something else\n");  // left as it was
  // A missing one starts afresh and is written at once.
  EXPECT_TRUE(device.set_state_file("fresh.txt"));
  EXPECT_EQ(read_file("fresh.txt"), "echo-state\ncount 0\n");
  // One that cannot be written is refused.
  EXPECT_FALSE(device.set_state_file("no/such/folder/state.txt"));
  EXPECT_FALSE(device.set_paper_file("no/such/folder/paper.txt"));
}

// The kit over a terminal it did not make: the slave of a PtyPair, as with
// a tap in between.
TEST(DeviceOnTty, AnswersOnAnExistingTerminal) {
  vorn::testing::PtyPair pty;
  echo::Device device;
  ASSERT_TRUE(device.open_tty(pty.slave_path()));
  EXPECT_EQ(device.slave_path(), pty.slave_path());
  device.start();
  ASSERT_TRUE(pty.write_master("[tty]"));
  EXPECT_EQ(pty.read_master(64, 2000, 100), ack("TTY"));
  device.queue_fault(fault(dev::FaultKind::kTruncate, 0));
  ASSERT_TRUE(pty.write_master("[x]"));
  EXPECT_EQ(pty.read_master(64, 300, 100), "");
  ASSERT_TRUE(device.wait_frames(2, 1000));
  device.stop();
  // No set-up marker on a terminal of its own: no line events.
  EXPECT_TRUE(device.line_events().empty());
}

TEST(DeviceOnTty, AnUnopenableLineFails) {
  echo::Device device;
  EXPECT_FALSE(device.open_tty("/nonexistent/tty"));
  device.start();  // nothing to run
  device.stop();
}

}  // namespace
