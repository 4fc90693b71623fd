// Self-check of the simulated printer, driven through the pty slave by hand.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vorn/sim/bematech.hpp"
#include "vorn/testing/support.hpp"

namespace sim = vorn::sim::bematech;
using vorn::testing::read_fd;

namespace {

std::string frame(bool fs, int command, const std::string& params) {
  return sim::host_frame(fs, command, params);
}

// Takes the length from the list, so zero bytes are kept where a plain string literal would end at
// the first one.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

class BemasimTest : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(printer.open_pty(path("COM5")));
    printer.start();
    fd = vorn::testing::open_raw_terminal(path("COM5"));
    ASSERT_GE(fd, 0);
  }
  // This also runs after a failed SetUp, when fd may still be -1.
  void TearDown() override {
    if (fd >= 0) ::close(fd);
    printer.stop();
    TempWorkDir::TearDown();
  }
  // 4096 is more than any answer expected in these tests, so stray bytes after an answer show up
  // in the comparison.
  std::string exchange(const std::string& f, std::size_t n = 4096) {
    EXPECT_EQ(::write(fd, f.data(), f.size()), static_cast<ssize_t>(f.size()));
    return read_fd(fd, n, 2000, 100);
  }
  sim::Printer printer{7};
  int fd = -1;
};

// The wires are written out by hand, so host_frame and the simulator are checked against fixed
// bytes and not just against each other. An ESC frame gets an ACK and two status bytes, an FS
// frame an ACK and four.
TEST_F(BemasimTest, AcceptsTheFrameVectors) {
  struct Case {
    std::string wire;
    bool fs;
    int command;
    std::string answer;
  };
  // In the first wire the count 04 00 covers the four bytes after it, and the sum 2E 00 is 0x1B +
  // 0x13. The extended command has two bytes, so the count is 5 and the sum 0x1B + 0x3E + 0x30 =
  // 0x89.
  const Case cases[] = {
      {bytes({0x02, 0x04, 0x00, 0x1B, 0x13, 0x2E, 0x00}), false, 19, bytes({0x06, 0, 0})},
      {bytes({0x02, 0x04, 0x00, 0x1C, 0x13, 0x2F, 0x00}), true, 19, bytes({0x06, 0, 0, 0, 0})},
      {bytes({0x02, 0x05, 0x00, 0x1B, 0x3E, 0x30, 0x89, 0x00}), false, 62 * 256 + 48,
       bytes({0x06, 0, 0})},
  };
  for (const auto& c : cases) {
    // Without this the frame of the case before would satisfy wait_frames and be the one at index
    // 0.
    printer.clear_journal();
    EXPECT_EQ(exchange(c.wire), c.answer);
    ASSERT_TRUE(printer.wait_frames(1, 1000));
    const auto f = printer.frames().at(0);
    EXPECT_EQ(f.raw, c.wire);
    EXPECT_EQ(f.fs, c.fs);
    EXPECT_EQ(f.command, c.command);
    EXPECT_FALSE(f.rejected);
  }
  EXPECT_EQ(frame(false, 19, ""), cases[0].wire);
  EXPECT_EQ(frame(false, 62 * 256 + 48, ""), cases[2].wire);
}

TEST_F(BemasimTest, NaksBadFrames) {
  std::string bad_sum = frame(false, 19, "");
  // Index 5 is the low byte of the sum, 0x2E in the good frame.
  bad_sum[5] = 0x2F;
  EXPECT_EQ(exchange(bad_sum), bytes({0x15}));
  // Only the start byte and the count go out, so the NAK comes for the count alone, with no body
  // sent.
  std::string big = bytes({0x02, 0x01, 0x20});  // count 8193
  EXPECT_EQ(exchange(big), bytes({0x15}));
  // An incomplete frame is dropped after about a second.
  EXPECT_EQ(exchange(bytes({0x02, 0x09, 0x00, 0x1B})), bytes({0x15}));
  const auto frames = printer.frames();
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& f : frames) EXPECT_TRUE(f.rejected);
}

TEST_F(BemasimTest, AnswersInTheOrderOfTheTables) {
  // Data-first command 30 (3 bytes), status-first 62/55 (308 bytes), a
  // parameter read with its identity, and a parameter outside the table.
  std::string a = exchange(frame(false, 30, ""));
  // One ACK, three data bytes and two status bytes.
  EXPECT_EQ(a.size(), 6u);
  // A status other than zero shows where it stands; among zero data bytes it could not be told
  // apart.
  printer.set_status(0x40, 0x00);
  a = exchange(frame(true, 62 * 256 + 55, ""));
  ASSERT_EQ(a.size(), 1u + 4 + 308);
  EXPECT_EQ(a.substr(0, 5), bytes({0x06, 0x40, 0x00, 0, 0}));
  printer.set_status(0, 0);
  a = exchange(frame(false, 35, bytes({60})));
  ASSERT_EQ(a.size(), 1u + 42 + 2);
  // Offset 16 is the ACK plus 15 data bytes; the name fills 20 characters, padded with blanks.
  EXPECT_EQ(a.substr(16, 20), "MP-7000 TH FI       ");
  // 69 falls in the gap between 68 and 70 of the parameter table, so the status comes first.
  a = exchange(frame(true, 35, bytes({69})));
  EXPECT_EQ(a, bytes({0x06, 0x01, 0x01, 70, 0}));
  // A failing data-first answer carries zero data, or none with the fault.
  printer.queue_fault(sim::status_fault(0x20, 0x01));
  a = exchange(frame(false, 29, ""));
  EXPECT_EQ(a, std::string(1, 0x06) + std::string(7, '\0') + bytes({0x20, 0x01}));
  printer.queue_fault(sim::status_fault(0x20, 0x01));
  // Both queued faults act on the one exchange that follows: the first sets the status, the second
  // drops the seven zero bytes seen above.
  printer.queue_fault(sim::fault(sim::FaultKind::kShortFail));
  EXPECT_EQ(exchange(frame(false, 29, "")), bytes({0x06, 0x20, 0x01}));
}

TEST_F(BemasimTest, StreamsAndFaults) {
  printer.set_stream({"AB\nCD\n", 2, 0});
  std::string a = exchange(frame(true, 8, "000000009999R"));
  EXPECT_EQ(a, bytes({0x06, 0, 0, 0, 0}) + "AB\nCD\n" + bytes({0x03}));
  a = exchange(frame(false, 8, "000000009999I"));
  EXPECT_EQ(a, bytes({0x06, 0, 0}));
  printer.queue_fault(sim::fault(sim::FaultKind::kNoise, 0, "\x55\xAA"));
  EXPECT_EQ(exchange(frame(false, 19, "")), bytes({0x55, 0xAA, 0x06, 0, 0}));
  // The count of 2 spoils two exchanges; the third shows that the fault is used up.
  printer.queue_fault(sim::fault(sim::FaultKind::kNak), 2);
  EXPECT_EQ(exchange(frame(false, 19, "")), bytes({0x15}));
  EXPECT_EQ(exchange(frame(false, 19, "")), bytes({0x15}));
  EXPECT_EQ(exchange(frame(false, 19, "")), bytes({0x06, 0, 0}));
  // Two bytes of the three-byte answer get through, the ACK and the first status byte.
  printer.queue_fault(sim::fault(sim::FaultKind::kTruncate, 2));
  EXPECT_EQ(exchange(frame(false, 19, "")), bytes({0x06, 0}));
  printer.queue_fault(sim::fault(sim::FaultKind::kSilence));
  EXPECT_EQ(exchange(frame(false, 19, "")), "");
}

TEST_F(BemasimTest, SurvivesTheSlaveClosingAndReopening) {
  EXPECT_EQ(exchange(frame(false, 19, "")).size(), 3u);
  ::close(fd);
  // Keeps TearDown from closing the same descriptor again if the test stops before the reopening.
  fd = -1;
  // Reopen only once the hang-up was seen: a slave opened again first hides it.
  const auto hung = [&] {
    const auto ev = printer.line_events();
    return !ev.empty() && ev.back().what == "hangup";
  };
  // Gives up after 5000 rounds of at least 1 ms without failing here; the event checks at the end
  // tell a missed hang-up.
  for (int i = 0; i < 5000 && !hung(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  fd = vorn::testing::open_raw_terminal(path("COM5"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(exchange(frame(false, 19, "")).size(), 3u);
  const auto ev = printer.line_events();
  // Must be fatal, since indexes 1 and 2 are read next.
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev[1].what, "hangup");
  EXPECT_EQ(ev[2].what, "reopen");
}

TEST_F(BemasimTest, CommandWritesTheJournalFile) {
  const std::string exe = vorn::testing::build_dir() + "/sim/bemasim";
  const std::string link = path("COM9");
  const std::string journal = path("journal.txt");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves by exec or _exit only, so a failed exec cannot run on as a second copy of the
  // test program.
  if (pid == 0) {
    ::execl(exe.c_str(), exe.c_str(), "--link", link.c_str(), "--model", "3", "--journal",
            journal.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int tty = -1;
  // The command needs time to start and make its link, so opening is tried for 200 rounds of 10
  // ms, about two seconds.
  for (int i = 0; i < 200 && tty < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tty = vorn::testing::open_raw_terminal(link);
  }
  ASSERT_GE(tty, 0);
  const std::string f = frame(false, 57, "");
  ASSERT_EQ(::write(tty, f.data(), f.size()), static_cast<ssize_t>(f.size()));
  EXPECT_EQ(read_fd(tty, 16, 2000, 100), bytes({0x06, 0x01, 0x01}));  // model 3: bad parameter
  ::close(tty);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // SIGTERM has to end in a normal exit with 0; a process killed by the signal fails WIFEXITED.
  // The journal is read only after waitpid, when its writer is gone.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string text = vorn::testing::read_file(journal);
  // The frame in hexadecimal: 02, count 0400, 1B for ESC, 39 for command 57, sum 5400 (0x1B +
  // 0x39), then the answer after the sign.
  EXPECT_NE(text.find(" ESC 57 0204001B395400 > 060101"), std::string::npos) << text;
}

}  // namespace
