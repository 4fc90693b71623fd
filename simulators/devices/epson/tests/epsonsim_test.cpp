// Self-check of the simulated Epson printer, driven through the pty slave
// by hand with frames built by the simulator's own writer.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vorn/plat/testing.hpp"
#include "vorn/sim/epson.hpp"
#include "vorn/testing/support.hpp"

namespace sim = vorn::sim::epson;
using vorn::testing::read_fd;

namespace {

// Takes ints because values above 0x7F would be a narrowing error in a list of char where char is
// signed.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// Gives each test a running printer on a pty in its own work directory, with the slave side open
// in fd as the host's end of the line.
class EpsonsimTest : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // The pty has to exist before the slave can be opened by its path.
    ASSERT_TRUE(printer.open_pty(path("COM5")));
    printer.start();
    fd = vorn::testing::open_raw_terminal(path("COM5"));
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    // A test that closed the terminal itself leaves -1 here, so no descriptor is closed twice.
    if (fd >= 0) ::close(fd);
    printer.stop();
    TempWorkDir::TearDown();
  }
  // Kept apart from exchange because the ASSERT macros need a function returning void. A failure
  // here leaves only this function, and exchange still goes on to read.
  void write_all(const std::string& f) {
    ASSERT_EQ(::write(fd, f.data(), f.size()), static_cast<ssize_t>(f.size()));
  }
  std::string exchange(const std::string& f, std::size_t n = 8192) {
    write_all(f);
    return read_fd(fd, n, 2000, 150);
  }
  sim::Printer printer;
  int fd = -1;
};

TEST_F(EpsonsimTest, AcceptsTheVectorsAndAnswersStatusFirst) {
  struct Case {
    std::string wire;
    int sequence, command, extension;
    std::vector<std::string> params;
  };
  // The four digits after ETX are the sum of the bytes from STX to ETX in upper-case hex. The
  // first vector adds up to 0xA3, so it ends in "00A3". In the third, extension 0x1C is sent as
  // 0x1B 0x1C and the added 0x1B counts too, which gives "00E9".
  const Case cases[] = {
      {bytes({0x02, 0x81, 0x00, 0x01, 0x1C, 0x00, 0x00, 0x03, 0x30, 0x30, 0x41, 0x33}),
       0x81,
       0x0001,
       0,
       {}},
      {bytes({0x02, 0x82, 0x07, 0x01, 0x1C, 0x00, 0x00, 0x1C, 0x30, 0x33, 0x03, 0x30, 0x31, 0x32,
              0x41}),
       0x82,
       0x0701,
       0,
       {"03"}},
      {bytes({0x02, 0x83, 0x07, 0x07, 0x1C, 0x00, 0x1B, 0x1C, 0x03, 0x30, 0x30, 0x45, 0x39}),
       0x83,
       0x0707,
       28,
       {}},
  };
  for (const auto& c : cases) {
    printer.clear_journal();
    const std::string expected =
        "\x06" + sim::reply_frame(c.sequence, sim::reply_fields(0, 0, 0, {}));
    EXPECT_EQ(exchange(c.wire), expected);
    // The host's ACK shows in the journal.
    write_all("\x06");
    // Two entries: the command and the ACK sent after its reply.
    ASSERT_TRUE(printer.wait_frames(2, 1000));
    const auto f = printer.frames();
    EXPECT_EQ(f[0].raw, c.wire);
    EXPECT_EQ(f[0].sequence, c.sequence);
    EXPECT_EQ(f[0].command, c.command);
    EXPECT_EQ(f[0].extension, c.extension);
    EXPECT_EQ(f[0].params(), c.params);
    EXPECT_TRUE(f[1].ack);
  }
  // The writer's own vectors: the command word 0x0E02 stuffed, and a reply
  // whose fiscal status ends in 0x1B.
  EXPECT_EQ(sim::host_frame(0x81, {sim::word(0x0E02)}).substr(2, 3), bytes({0x0E, 0x1B, 0x02}));
  // The 0x1B of the status is doubled on the line, and both bytes enter the sum, 0x012C. The empty
  // third and fifth fields still have their separators.
  EXPECT_EQ(sim::reply_frame(0x81, sim::reply_fields(0x0000, 0x001B, 0, {})),
            bytes({0x02, 0x81, 0x00, 0x00, 0x1C, 0x00, 0x1B, 0x1B, 0x1C, 0x1C, 0x00, 0x00, 0x1C,
                   0x03, 0x30, 0x31, 0x32, 0x43}));
}

TEST_F(EpsonsimTest, NaksWhatIsNoFrame) {
  const std::string good = sim::host_frame(0x81, {sim::word(1), sim::word(0)});
  std::string bad_sum = good;
  // Any other digit would do; the choice makes sure that the last one really changes.
  bad_sum.back() = bad_sum.back() == '0' ? '1' : '0';
  std::string not_hex = good;
  not_hex[not_hex.size() - 2] = 'G';
  // Lower-case digits: a parameter chosen so that the sum shows a letter.
  std::string lower;
  // Lowering the case of a sum without letters would leave a good frame. 'A' sums to 0100, and the
  // search goes on to 'K' with 010A.
  for (char p = 'A'; p <= 'Z' && lower.empty(); ++p) {
    const std::string f = sim::host_frame(0x81, {sim::word(1), sim::word(0), std::string(1, p)});
    if (f.substr(f.size() - 4).find_first_of("ABCDEF") != std::string::npos) lower = f;
  }
  ASSERT_FALSE(lower.empty());
  for (std::size_t i = lower.size() - 4; i < lower.size(); ++i)
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
  const std::string oversize =
      sim::host_frame(0x81, {sim::word(1), sim::word(0), std::string(4200, 'A')});
  // Each of these must bring a lone NAK, with no reply after it, and a journal entry marked as
  // rejected.
  for (const auto& wire : {bad_sum, not_hex, lower, oversize}) {
    printer.clear_journal();
    EXPECT_EQ(exchange(wire), "\x15");
    ASSERT_TRUE(printer.wait_frames(1, 1000));
    EXPECT_TRUE(printer.frames().front().rejected);
  }
  // A frame with a gap over a second is refused whole.
  printer.clear_journal();
  write_all(good.substr(0, 5));
  // Longer than the one second allowed between bytes, so the NAK must come before the rest of the
  // frame is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(read_fd(fd, 16, 1000, 150), "\x15");
  write_all(good.substr(5));
  EXPECT_EQ(read_fd(fd, 64, 500, 150), "");  // the rest has no STX: dropped
  EXPECT_TRUE(printer.frames().at(0).rejected);
  // A resent frame is executed again.
  printer.clear_journal();
  EXPECT_EQ(exchange(good).substr(0, 1), "\x06");
  EXPECT_EQ(exchange(good).substr(0, 1), "\x06");
  // The same sequence number twice still counts as two commands.
  EXPECT_EQ(printer.commands().size(), 2u);
}

TEST_F(EpsonsimTest, FaultsShapeTheReply) {
  // One command serves most of the cases. Each fault is queued just before the exchange it shapes,
  // and the next exchange must show no trace of it.
  const std::string cmd = sim::host_frame(0x81, {sim::word(1), sim::word(0)});
  const std::string normal = sim::reply_frame(0x81, sim::reply_fields(0, 0, 0, {}));
  printer.queue_fault(sim::fault(sim::FaultKind::kNak));
  EXPECT_EQ(exchange(cmd), "\x15");
  // The stray byte comes ahead of the ACK, and the reply after it stays whole.
  printer.queue_fault(sim::fault(sim::FaultKind::kNoise, 0, "\x55"));
  EXPECT_EQ(exchange(cmd), "\x55\x06" + normal);
  printer.queue_fault(sim::code_fault(0x0A0A));
  EXPECT_EQ(exchange(cmd), "\x06" + sim::reply_frame(0x81, sim::reply_fields(0, 0, 0x0A0A, {})));
  printer.queue_fault(sim::status_fault(0x2040, 0x0180));
  EXPECT_EQ(exchange(cmd),
            "\x06" + sim::reply_frame(0x81, sim::reply_fields(0x2040, 0x0180, 0, {})));
  // A reply without data has five fields; this one is cut to four, so the return code is the last.
  printer.queue_fault(sim::fault(sim::FaultKind::kFewFields, 4));
  EXPECT_EQ(exchange(cmd),
            "\x06" + sim::reply_frame(0x81, {sim::word(0), sim::word(0), "", sim::word(0)}));
  printer.queue_fault(sim::fault(sim::FaultKind::kBadChecksum));
  std::string bad = "\x06" + normal;
  // Checks only that the answer differs from the good one, not which bytes were changed.
  EXPECT_NE(exchange(cmd), bad);
  printer.queue_fault(sim::intermediate(2, 50, 50));
  // Intermediate replies carry sequence 0x80 instead of the command's own; two of them come before
  // the final reply.
  const std::string partial = sim::reply_frame(0x80, sim::reply_fields(0, 0, 0, {}));
  EXPECT_EQ(exchange(cmd), "\x06" + partial + partial + normal);
  printer.set_answer(0x0940, -1, {{"1", "3", "XYZ"}, -1});
  // The fault adds 2 to the count field, so "3" becomes "5" while the block still holds the three
  // bytes XYZ.
  printer.queue_fault(sim::fault(sim::FaultKind::kBlockCount, 2));
  const std::string block = sim::host_frame(0x82, {sim::word(0x0940), sim::word(0)});
  EXPECT_EQ(exchange(block),
            "\x06" + sim::reply_frame(0x82, sim::reply_fields(0, 0, 0, {"1", "5", "XYZ"})));
  // Default data: a layout command answers its record's fields.
  const std::string rec = sim::host_frame(0x83, {sim::word(0x0502), sim::word(0)});
  const std::string a = exchange(rec);
  EXPECT_EQ(a,
            "\x06" + sim::reply_frame(0x83, sim::reply_fields(0, 0, 0, sim::default_data(0x0502))));
  EXPECT_EQ(sim::default_data(0x0502).size(), 2u);
  EXPECT_EQ(sim::layout_widths(0x0A0A).size(), 11u);
}

TEST_F(EpsonsimTest, SurvivesTheSlaveClosingAndReopening) {
  const std::string cmd = sim::host_frame(0x81, {sim::word(1), sim::word(0)});
  EXPECT_EQ(exchange(cmd).substr(0, 1), "\x06");
  ::close(fd);
  // Marks the terminal as closed, so TearDown leaves it alone if the test stops before reopening.
  fd = -1;
  // Reopen only once the hang-up was seen: a slave opened again first hides it.
  const auto hung = [&] {
    const auto ev = printer.line_events();
    return !ev.empty() && ev.back().what == "hangup";
  };
  // Waits for about five seconds at the least before giving up; the event checks below then tell
  // what was missed.
  for (int i = 0; i < 5000 && !hung(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  fd = vorn::testing::open_raw_terminal(path("COM5"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(exchange(cmd).substr(0, 1), "\x06");
  const auto ev = printer.line_events();
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev[1].what, "hangup");
  EXPECT_EQ(ev[2].what, "reopen");
}

// The data fields of one command's reply, through the line.
std::vector<std::string> reply_data(const std::string& answer) {
  // ACK, then STX, the sequence and the fields up to ETX.
  std::vector<std::string> fields;
  std::string f;
  bool escaped = false;
  // Starts at 3 to skip the ACK, STX and the sequence byte.
  for (std::size_t i = 3; i < answer.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(answer[i]);
    // A byte after the escape is taken as it is, so an escaped separator or ETX stays inside its
    // field.
    if (escaped) {
      f.push_back(static_cast<char>(b));
      escaped = false;
    } else if (b == sim::kEsc) {
      escaped = true;
    } else if (b == sim::kFs || b == sim::kEtx) {
      // Two separators in a row give an empty field. ETX closes the last field and ends the loop,
      // so the checksum is never read as data.
      fields.push_back(f);
      f.clear();
      if (b == sim::kEtx) break;
    } else {
      f.push_back(static_cast<char>(b));
    }
  }
  // A reply without data gives five fields: two status words, an empty one, the return code and
  // another empty one. Data therefore starts at index 5. If the answer stops before ETX, the field
  // begun last is left out.
  return fields;
}

TEST_F(EpsonsimTest, TheModelAnswersItsRecords) {
  sim::Model m;
  m.model = 5;
  m.firmware = "01.10.00";
  // Shows up as the first field of 0x0907, padded to its six digits.
  m.counters[0] = 4711;
  m.rates = {{"T1", 1800, 123}};
  m.forms = {{"DINHEIRO", false}, {"CARTAO", true}};
  m.nonfiscal = {"SANGRIA"};
  // Together with day_open this gives the fiscal status 0x0081 expected of every reply below, the
  // refused one included.
  m.nibble = 1;
  m.day_open = true;
  printer.set_model(m);
  struct Case {
    int command, extension;
    std::vector<std::string> params;
    int code;
    std::vector<std::string> data;
  };
  // Values not set above are the model's defaults. The parameter of 0x050D counts from one: "02"
  // is CARTAO, and "03" is past the two forms and is refused without data.
  const Case cases[] = {
      {0x0402,
       0,
       {},
       0,
       {m.serial, "ECF-IF", "EPSON", "TM-H6000 FBII", "", "01.10.00", "001", "001", "15062024"}},
      {0x090A,
       0,
       {},
       0,
       {"260", "001", "N", "N", "N", "N", "N", "N", "N", "000", "120", "N", "N", "N", "N", "048"}},
      {0x0907,
       0,
       {},
       0,
       {"004711", "000041", "000002", "000017", "0098", "0000", "000003", "000000", "0000",
        "000005", "0000", "0000", "000001", "000000"}},
      {0x0542, 0, {}, 0, {"T1", "1800", "0000000000123"}},
      {0x0901, 0, {}, 0, {"02"}},
      {0x0901, 1, {}, 0, {"01"}},
      {0x050D, 0, {"02"}, 0, {"CARTAO", "S"}},
      {0x050D, 0, {"03"}, 0x0201, {}},
      {0x0902, 1, {"01"}, 0, {"SANGRIA", "0000000000000", "0000000000000", "0"}},
      {0x0810, 0, {}, 0, {"1"}},
      {0x090C, 0, {}, 0, {"000041", "00000000098765"}},
  };
  // Starts above 0x80, the sequence of the intermediate replies.
  int seq = 0x81;
  for (const auto& c : cases) {
    std::vector<std::string> fields{sim::word(c.command), sim::word(c.extension)};
    fields.insert(fields.end(), c.params.begin(), c.params.end());
    const auto got = reply_data(exchange(sim::host_frame(seq++, fields)));
    // Has to stop the test when it fails, since the data is taken from begin() + 5.
    ASSERT_GE(got.size(), 5u) << std::hex << c.command;
    EXPECT_EQ(got[1], sim::word(0x0081)) << "fiscal status: day bit and nibble";
    EXPECT_EQ(got[3], sim::word(c.code)) << std::hex << c.command;
    EXPECT_EQ(std::vector<std::string>(got.begin() + 5, got.end()), c.data)
        << std::hex << c.command;
    write_all("\x06");
  }
  // Canned answers still come first.
  printer.set_answer(0x0810, -1, {{"4"}, -1});
  // The model would answer "1" here, as in the table, so "4" can only come from the canned answer.
  EXPECT_EQ(reply_data(exchange(sim::host_frame(seq++, {sim::word(0x0810), sim::word(0)})))[5],
            "4");
}

TEST_F(EpsonsimTest, BarCodesInATextLineShowOnTheRoll) {
  sim::Model m;
  m.nibble = 4;  // a report open
  m.day_open = true;
  printer.set_model(m);
  printer.set_fiscal(true);
  // Seven bytes of header, then the data. host_frame escapes the leading 0x1B, so the command gets
  // it back as a plain byte.
  auto code = [](int symbology, int width, const std::string& data) {
    return bytes({0x1B, 0x80, symbology, 60, width, 0x32, 0x01}) + data;
  };
  struct Case {
    std::string line;
    int code;
  };
  const Case cases[] = {
      {code(2, 2, "789123456789"), 0},
      {code(73, 3, "{BABC 123"), 0},
      {code(73, 3, "ABC"), 0x0201},    // CODE 128 without its code set
      {code(5, 9, "123456"), 0x0201},  // width outside 2-6
      {code(99, 2, "123"), 0x0201},    // no such symbology
      {code(4, 2, std::string(51, 'A')), 0x0201},
  };
  int seq = 0x81;
  for (const auto& c : cases) {
    const auto got =
        reply_data(exchange(sim::host_frame(seq++, {sim::word(0x0E02), sim::word(0), c.line})));
    ASSERT_GE(got.size(), 4u);
    // The message skips the seven header bytes and shows only the bar code's data.
    EXPECT_EQ(got[3], sim::word(c.code)) << c.line.substr(7);
    write_all("\x06");
  }
  const auto roll = printer.paper_roll();
  // Only the two accepted codes print. The four refused ones must leave nothing on the roll.
  ASSERT_EQ(roll.size(), 2u);
  EXPECT_EQ(roll[0], "[barras EAN13 789123456789]");
  // The leading "{B" chooses the code set and is not printed as data.
  EXPECT_EQ(roll[1], "[barras CODE128 ABC 123]");
}

TEST_F(EpsonsimTest, TheModelsClockIsTheComputersPlusItsOffset) {
  // The expected date and time are in UTC, so the local zone is fixed for the test and restored to
  // unset afterwards.
  setenv("TZ", "UTC", 1);
  tzset();
  vorn::plat::testing::VirtualClock clock(1797498330LL * 1000000);  // 17 Dec 2026 09:05:30 UTC
  sim::Model m;
  // One day and one hour: 17 December 09:05:30 becomes 18 December 10:05:30, so both the date and
  // the time must move.
  m.clock_offset_s = 86400 + 3600;
  printer.set_model(m);
  const auto got = reply_data(exchange(sim::host_frame(0x81, {sim::word(0x0502), sim::word(0)})));
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[5], "18122026");
  EXPECT_EQ(got[6], "100530");
  unsetenv("TZ");
  tzset();
}

TEST_F(EpsonsimTest, CommandWritesTheJournalFile) {
  const std::string exe = VORN_EPSONSIM;
  const std::string link = path("COM9");
  const std::string journal = path("journal.txt");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child must never return into the test. If execl fails, _exit ends it without running the
  // parent's exit handlers, and status 127 fails the check below.
  if (pid == 0) {
    ::execl(exe.c_str(), exe.c_str(), "--link", link.c_str(), "--model", "3", "--firmware",
            "01.00.04", "--journal", journal.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int tty = -1;
  // The link appears only once the simulator is up, so opening it is retried for about two
  // seconds.
  for (int i = 0; i < 200 && tty < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tty = vorn::testing::open_raw_terminal(link);
  }
  ASSERT_GE(tty, 0);
  const std::string f = sim::host_frame(0x81, {sim::word(1), sim::word(0)});
  ASSERT_EQ(::write(tty, f.data(), f.size()), static_cast<ssize_t>(f.size()));
  EXPECT_EQ(read_fd(tty, 64, 2000, 150).substr(0, 1), "\x06");
  // The identity of --model and --firmware.
  ASSERT_EQ(::write(tty, "\x06", 1), 1);
  const std::string id = sim::host_frame(0x82, {sim::word(0x0402), sim::word(0)});
  ASSERT_EQ(::write(tty, id.data(), id.size()), static_cast<ssize_t>(id.size()));
  const auto fields = reply_data(read_fd(tty, 512, 2000, 150));
  // Five leading fields and the nine of the 0x0402 record; the printer's name is the fourth of
  // those and the firmware the sixth.
  ASSERT_EQ(fields.size(), 14u);
  EXPECT_EQ(fields[8], "TM-U675 FB");
  EXPECT_EQ(fields[10], "01.00.04");
  ::close(tty);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // SIGTERM must lead to an orderly exit with status 0; death by the signal itself fails here. The
  // journal is read only after that.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string text = vorn::testing::read_file(journal);
  // The command and extension words, then the start of the raw frame in hex: 02, 81, 00 and the
  // first digit of 01.
  EXPECT_NE(text.find(" 0001-0000 0281000"), std::string::npos) << text;
}

// The command with the receipt model: a restarted simulator goes on with
// the state it saved, and the paper file shows what it printed.
TEST_F(EpsonsimTest, CommandKeepsTheFiscalStateAcrossRuns) {
  const std::string exe = VORN_EPSONSIM;
  const std::string link = path("COM8");
  const std::string state = path("state.txt");
  const std::string paper = path("paper.txt");
  // Starts the simulator on the same state and paper files, sends the commands in order and waits
  // for it to exit, so the files can be read once it returns.
  auto run = [&](const std::vector<std::vector<std::string>>& commands) {
    std::vector<std::vector<std::string>> answers;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(exe.c_str(), exe.c_str(), "--link", link.c_str(), "--paper", paper.c_str(), "--state",
              state.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int tty = -1;
    for (int i = 0; i < 200 && tty < 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      tty = vorn::testing::open_raw_terminal(link);
    }
    int seq = 0x81;
    for (const auto& c : commands) {
      const std::string f = sim::host_frame(seq++, c);
      // If the link never opened, tty is still -1 and this write fails. The caller then sees too
      // few answers.
      if (::write(tty, f.data(), f.size()) != static_cast<ssize_t>(f.size())) break;
      answers.push_back(reply_data(read_fd(tty, 1024, 2000, 150)));
      if (::write(tty, "\x06", 1) != 1) break;
    }
    ::close(tty);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return answers;
  };
  const std::string w0 = sim::word(0);
  // Sells 2,000 units at 0,50, which makes the 1,00 that the payment of 100 cents covers, and then
  // closes the receipt.
  auto a = run({{sim::word(0x0A01), w0, "", ""},
                {sim::word(0x0A02), w0, "7", "PAO", "0002000", "UN", "00000050", "T1"},
                {sim::word(0x0A05), w0, "01", "0000000000100", "", ""},
                {sim::word(0x0A06), sim::word(1)}});
  ASSERT_EQ(a.size(), 4u);
  for (const auto& r : a) {
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[3], sim::word(0));
  }
  const std::string roll = vorn::testing::read_file(paper);
  EXPECT_NE(roll.find("COO:000124\n"), std::string::npos) << roll;
  EXPECT_NE(roll.find("001 7 PAO\n"), std::string::npos) << roll;
  EXPECT_NE(roll.find("TOTAL R$ 1,00\n"), std::string::npos) << roll;
  // The counters and totals are read before the Z, so they show what the first run saved and not
  // what the Z changes.
  a = run({{sim::word(0x0907), w0}, {sim::word(0x0906), w0}, {sim::word(0x0801), w0, "", ""}});
  ASSERT_EQ(a.size(), 3u);
  ASSERT_GE(a[2].size(), 4u);
  EXPECT_EQ(a[2][3], w0);  // the Z
  // A fresh model holds the defaults the first run started from, so the expected total is its
  // grand total plus the 100 cents sold, padded to 18 digits.
  const sim::Model m;
  ASSERT_GE(a[0].size(), 6u);
  EXPECT_EQ(a[0][5], "000124");  // the COO the first run advanced
  ASSERT_GE(a[1].size(), 6u);
  EXPECT_EQ(a[1][5], std::string(18 - std::to_string(m.grand_total + 100).size(), '0') +
                         std::to_string(m.grand_total + 100));
  EXPECT_NE(vorn::testing::read_file(state).find("epsonsim fiscal state 1\n"), std::string::npos);
  // A third run reads the last Z the second took: CRZ 42, the day's gross
  // (the model's 250,00 and the 1,00 sold), T1's total as the Z took it.
  a = run({{sim::word(0x090C), w0}, {sim::word(0x090D), w0}});
  ASSERT_EQ(a.size(), 2u);
  ASSERT_GE(a[0].size(), 7u);
  EXPECT_EQ(a[0][5], "000042");
  // In cents: 25000 from the model and 100 from the sale.
  EXPECT_EQ(a[0][6], "00000000025100");
  ASSERT_GE(a[1].size(), 32u);
  EXPECT_EQ(a[1][8], "00000000025100");
  EXPECT_EQ(a[1][27], m.movement_date);  // the last Z's date
  EXPECT_EQ(a[1][30], "1800");
  // The 100 cents sold under T1 are part of this total.
  EXPECT_EQ(a[1][31], "0000000010100");
}

}  // namespace
