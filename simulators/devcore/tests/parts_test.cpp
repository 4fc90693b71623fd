// The kit's parts on their own (fault queue, journal lines, file
// replacement, clocks, stop signal) and the command line through the echo
// device's command: usage, files across runs, the SIGTERM stop.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "echo.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/dev/clock.hpp"
#include "vorn/sim/dev/files.hpp"
#include "vorn/sim/dev/journal.hpp"
#include "vorn/sim/dev/stop.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

namespace dev = vorn::sim::dev;
using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

// Exercises the device kit at two levels: in process, by calling its queue, formatting, date,
// clock and stop functions directly, and from outside, by running the devcore_echo binary. The
// command tests share one fixture: start() launches the process with its link in the test's
// folder, exchange() opens that link afresh for each request, and terminate() stops the process
// and returns its exit status. State, paper and journal are read after the process has ended.
// Expected answers are built here as the ACK byte followed by the text.
std::string ack_of(const std::string& s) { return std::string(1, echo::kAck) + s; }

TEST(FaultQueue, GivesEachFrameItsFaultsInOrder) {
  dev::FaultQueue q;
  // The second argument is the number of frames a fault lasts. The delay covers two takes and the
  // noise one, so the takes give delay and noise, then delay, then nothing.
  q.push(dev::fault(dev::FaultKind::kDelay, 5), 2);
  q.push(dev::fault(dev::FaultKind::kNoise, 0, "x"), 0);  // at least one frame
  // Each call takes one frame's faults off the queue, so the order of the expectations below
  // matters.
  auto kinds = [&] {
    std::vector<dev::FaultKind> out;
    for (const auto& f : q.take()) out.push_back(f.kind);
    return out;
  };
  EXPECT_EQ(kinds(), (std::vector{dev::FaultKind::kDelay, dev::FaultKind::kNoise}));
  EXPECT_EQ(kinds(), std::vector{dev::FaultKind::kDelay});
  EXPECT_TRUE(q.empty());
  EXPECT_TRUE(kinds().empty());
  // The delay together with a device fault counts as reaching the device, while noise with NAK, or
  // silence alone, does not.
  EXPECT_TRUE(dev::reaches_device({dev::fault(dev::FaultKind::kDelay), dev::device_fault(1)}));
  EXPECT_FALSE(
      dev::reaches_device({dev::fault(dev::FaultKind::kNoise), dev::fault(dev::FaultKind::kNak)}));
  EXPECT_FALSE(dev::reaches_device({dev::fault(dev::FaultKind::kSilence)}));
  EXPECT_STREQ(dev::fault_name(dev::FaultKind::kTruncate), "truncate");
  // The name is an empty string, not null; EXPECT_STREQ tells the two apart.
  EXPECT_STREQ(dev::fault_name(dev::FaultKind::kDevice), "");
}

TEST(Journal, LinesAsTheFileHoldsThem) {
  dev::Exchange x;
  x.mono_ms = 1234;
  x.label = "ESC 57";
  // The length is explicit because the third byte is zero; built from the literal alone, the
  // string would end after two bytes.
  x.raw = std::string("\x02\x04\x00\x1B\x39", 5);
  x.answer = "\x06\xFF";
  EXPECT_EQ(dev::journal_line(x), "1234 ESC 57 0204001B39 > 06FF");
  x.faults = {"noise", "status"};
  x.answer.clear();
  // An empty answer leaves two spaces after the ">": the one that always follows it and the one
  // before the first fault's "!".
  EXPECT_EQ(dev::journal_line(x), "1234 ESC 57 0204001B39 >  !noise !status");
  EXPECT_EQ(dev::journal_line(dev::LineEvent{-5, "hangup"}), "-5 LINE hangup");
  EXPECT_EQ(dev::hex(std::string("\x00\xab\x10", 3)), "00AB10");
}

class Files : public vorn::testing::TempWorkDir {};

TEST_F(Files, ReadWholeAndRollLines) {
  write_file(path("f.txt"), std::string("two\0two\n", 8));
  // Starts non-empty so that the read is seen to replace the old text, not append to it.
  std::string text = "stale";
  EXPECT_FALSE(dev::read_file(path("missing"), &text));
  ASSERT_TRUE(dev::read_file(path("f.txt"), &text));
  EXPECT_EQ(text, std::string("two\0two\n", 8));
  // Each line gets its own LF, the last one too, so an empty line stays as a bare LF, while no
  // lines at all give empty text.
  EXPECT_EQ(dev::roll_text({"A", "", "B"}), "A\n\nB\n");
  EXPECT_EQ(dev::roll_text({}), "");
}

TEST(Clocks, CivilDates) {
  struct Case {
    int y, m, d;
    int64_t days;
  };
  // Days count from 1970-01-01, so the day before is -1. The century years differ: 2000 has a 29
  // February (11016, then 11017 for 1 March), but 2100 has none, or its 1 March would be 47542.
  const Case cases[] = {{1970, 1, 1, 0},     {1969, 12, 31, -1},   {2000, 2, 29, 11016},
                        {2000, 3, 1, 11017}, {2024, 2, 29, 19782}, {2100, 3, 1, 47541},
                        {1980, 1, 1, 3652}};
  for (const auto& c : cases) {
    EXPECT_EQ(dev::civil_days(c.y, c.m, c.d), c.days) << c.y << '-' << c.m << '-' << c.d;
    int y = 0, m = 0, d = 0;
    dev::civil_date(c.days, y, m, d);
    // Packs the date into one number, such as 20000229, so a single comparison covers year, month
    // and day.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
}

TEST(Clocks, DeviceClockIsThePlatformsAndTheLinesIsReal) {
  const char* old = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv. Afterwards the pointer
  // serves only to tell an unset TZ from a set one.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "America/Sao_Paulo", 1);
  {
    // 2023-11-14 22:13:20 UTC is 19:13:20 in Sao Paulo (UTC-3, no summer time).
    vorn::plat::testing::VirtualClock clock(1'700'000'000'000'000, 5000);
    // The virtual clock takes microseconds, so this is 1,700,000,000 s less 10,800 s for the zone:
    // local time counted as if it were UTC.
    EXPECT_EQ(dev::local_civil_seconds(), 1'700'000'000 - 3 * 3600);
    EXPECT_EQ(dev::device_ms(), 5000);
    const int64_t line = dev::line_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(dev::device_ms(), 5000);
    // Only a lower bound, since a sleep may overrun. The same sleep left the device clock at 5000.
    EXPECT_GE(dev::line_ms() - line, 30);
    vorn::plat::testing::advance_ms(250);
    EXPECT_EQ(dev::device_ms(), 5250);
  }
  // An empty TZ is not the same as an unset one, so the two cases are restored differently.
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
}

TEST(Stop, PausesUntilRaised) {
  dev::StopSignal stop;
  EXPECT_FALSE(stop.raised());
  // True means the wait ran out without a stop; false means the signal was raised.
  EXPECT_TRUE(stop.pause(0));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(stop.pause(40));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.raise();
  });
  EXPECT_FALSE(stop.pause(10000));
  // This must be reached on every path: destroying a thread that is still joinable terminates the
  // program, so the check above is an EXPECT, which carries on after a failure.
  t.join();
  EXPECT_TRUE(stop.raised());
  stop.clear();
  EXPECT_FALSE(stop.raised());
}

// ---- the command

class CommandTest : public vorn::testing::TempWorkDir {
 protected:
  static std::string exe() { return vorn::testing::build_dir() + "/tests/devcore_echo"; }
  // Standard error is merged into the output, so messages and usage can be compared as one text.
  vorn::testing::CommandResult run(const std::string& args) {
    return vorn::testing::run_command(exe() + " " + args + " 2>&1");
  }
  // Starts it on a link in the folder; the slave path it printed.
  std::string start(std::vector<std::string> args) {
    // The program and its link go in front of the caller's options.
    args.insert(args.begin(), {exe(), "--link", path("COM3")});
    proc = vorn::testing::PeerProcess(args, true);
    return proc.read_line(5000);
  }
  std::string exchange(const std::string& bytes) {
    const int fd = vorn::testing::open_raw_terminal(path("COM3"));
    EXPECT_GE(fd, 0);
    // ASSERT macros need a void function, so a failed open is recorded above and an empty answer
    // returned here.
    if (fd < 0) return {};
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::string got = vorn::testing::read_fd(fd, 256, 2000, 100);
    ::close(fd);
    return got;
  }
  int terminate() {
    ::kill(proc.pid(), SIGTERM);
    return proc.wait_exit(5000);
  }
  // Each start() replaces this process, so a test that runs the command twice ends the first run
  // beforehand.
  vorn::testing::PeerProcess proc;
};

TEST_F(CommandTest, RefusesABadCommandLine) {
  const std::string usage =
      "usage: devcore_echo (--link PATH | --tty PATH | --rfc2217 PORT) [--saves N] [--journal "
      "FILE] [--loud] "
      "[--paper FILE] [--state FILE] [--dsr-low MS] [--dsr-drop N:MS] [--errors P,O,F]\n";
  struct Case {
    const char* args;
    std::string out;
  };
  // Port 0 still counts as a chosen line, so pairing it with --link is refused. 65536 and -1 lie
  // just outside the port range.
  const Case cases[] = {
      {"", "devcore_echo: give one of --link, --tty and --rfc2217\n"},
      {"--link a --tty b", "devcore_echo: give one of --link, --tty and --rfc2217\n"},
      {"--link a --rfc2217 0", "devcore_echo: give one of --link, --tty and --rfc2217\n"},
      {"--rfc2217 port", "devcore_echo: --rfc2217 takes a port number 0-65535\n"},
      {"--rfc2217 65536", "devcore_echo: --rfc2217 takes a port number 0-65535\n"},
      {"--rfc2217 -1", "devcore_echo: --rfc2217 takes a port number 0-65535\n"},
      {"--link a --what", usage},
      {"--link a --journal", usage},  // an option without its value
      {"--link", usage},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    // Status 2 marks a refused command line; failures after parsing end with 1.
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  // Files it cannot use end it with status 1 before the line is made.
  auto r = run("--link " + path("L") + " --journal " + path("no/j.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "devcore_echo: cannot write " + path("no/j.txt") + "\n");
  write_file(path("bad.txt"), "not a state");
  r = run("--link " + path("L") + " --state " + path("bad.txt") + " --loud");
  EXPECT_EQ(r.status, 1);
  // The exact text also fixes the order: the --loud message comes before the state file is
  // refused.
  EXPECT_EQ(r.out, "devcore_echo: loud\ndevcore_echo: cannot use the state file " +
                       path("bad.txt") + "\n");
  r = run("--link " + path("L") + " --paper " + path("no/p.txt"));
  EXPECT_EQ(r.out, "devcore_echo: cannot write " + path("no/p.txt") + "\n");
  // The device's own set-up fails first.
  r = run("--link " + path("L") + " --saves 2000 --state " + path("s.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "devcore_echo: too many saves\n");
  // A failed set-up must not leave a new state file behind.
  EXPECT_FALSE(file_exists(path("s.txt")));
  r = run("--tty /nonexistent/tty");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "devcore_echo: cannot open the line: No such file or directory\n");
  // Checked last, so it covers all the failed runs above that named this link.
  EXPECT_FALSE(file_exists(path("L")));
}

TEST_F(CommandTest, RunsUntilSigtermAndKeepsItsFilesAcrossRuns) {
  const std::vector<std::string> files = {
      "--journal", path("journal.txt"), "--paper", path("paper.txt"), "--state", path("state.txt")};
  const std::string slave = start(files);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // path has this prefix.
  ASSERT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
  EXPECT_EQ(exchange("[save]"), ack_of("SAVE"));
  EXPECT_EQ(exchange("[print sold]"), ack_of("PRINT SOLD"));
  EXPECT_EQ(terminate(), 0);
  EXPECT_FALSE(file_exists(path("COM3")));  // the link goes with it
  EXPECT_EQ(read_file(path("state.txt")), "echo-state\ncount 1\n");
  EXPECT_EQ(read_file(path("paper.txt")), "sold\n");
  // A second run continues the saved state and appends to the journal.
  start(files);
  EXPECT_EQ(exchange("[save]"), ack_of("SAVE"));
  EXPECT_EQ(terminate(), 0);
  // A run that ignored the saved state would write count 1 again.
  EXPECT_EQ(read_file(path("state.txt")), "echo-state\ncount 2\n");
  const std::string journal = read_file(path("journal.txt"));
  int frames = 0, reopens = 0;
  for (std::size_t at = 0; (at = journal.find(" ECHO ", at)) != std::string::npos; ++at) ++frames;
  for (std::size_t at = 0; (at = journal.find(" LINE reopen\n", at)) != std::string::npos; ++at)
    ++reopens;
  // Two requests in the first run and one in the second; a journal overwritten at start would hold
  // only one.
  EXPECT_EQ(frames, 3) << journal;
  // Each exchange() opens the link once, hence one reopen per request.
  EXPECT_EQ(reopens, 3) << journal;
  // The hex reads "[save]", then ACK and "SAVE". The newline right after the answer shows that no
  // fault was noted.
  EXPECT_NE(journal.find(" ECHO 4 5B736176655D > 0653415645\n"), std::string::npos) << journal;
}

TEST_F(CommandTest, SigintStopsItToo) {
  start({});
  EXPECT_EQ(exchange("[a]"), ack_of("A"));
  ::kill(proc.pid(), SIGINT);
  EXPECT_EQ(proc.wait_exit(5000), 0);
}

}  // namespace
