// The simulated printer on a pseudo-terminal, as the simulated serial
// port's peer, as the escpossim command, and behind a socat tap.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/plat/serial.hpp"
#include "vorn/sim/escpos.hpp"
#include "vorn/sim/escposport.hpp"
#include "vorn/testing/support.hpp"

namespace es = vorn::sim::escpos;
using vorn::testing::read_fd;

namespace {

// Builds the string byte by byte, so a 0 among the values is kept, where a plain literal would end
// at it.
std::string b(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s.push_back(static_cast<char>(c));
  return s;
}

// One write() with no retry: a short write counts as a failure.
bool write_all(int fd, const std::string& s) {
  return ::write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
}

// A short receipt in the back-end's bytes: initialisation, a line, an
// expanded line, a bar code, a QR code, the drawer, feed and cut.
std::string receipt() {
  const std::string esc = "\x1b", gs = "\x1d";
  std::string s = esc + "@" + esc + "t" + b({2}) + esc + "3" + b({40});
  // Code page 850 bytes: 0x82, 0x87 and 0xC6 come out as 0xE9, 0xE7 and 0xE3 in the expected
  // paper.
  s += esc + "3" + b({40}) + esc + "!" + b({1}) + "Caf\x82 com a\x87\xc6o\n";
  // 0x21 has the bit 0x20 that makes text expanded, while the 1 of the line before does not.
  s += esc + "3" + b({40}) + esc + "!" + b({0x21}) + "TOTAL 7,50\n";
  // The length 5 counts the "{C" as well as the three bytes 12, 34 and 50, which set C reads as
  // "123450".
  s += gs + "w" + b({3}) + gs + "h" + b({48}) + gs + "H" + b({0}) + gs + "f" + b({1}) + gs + "k" +
       b({73, 5}) + "{C" + b({12, 34, 50});
  // The count 3 covers just 49, 80, 48, so empty data are stored and function 81 prints "[qrcode
  // ]".
  s += gs + "(k" + b({3, 0, 49, 80, 48}) + gs + "(k" + b({3, 0, 49, 81, 48});
  // The feed finds no text waiting and adds no line, so the paper goes straight from the drawer to
  // the cut.
  s += esc + "p" + b({0, 10, 50}) + esc + "d" + b({6}) + gs + "V" + b({1});
  return s;
}

const std::vector<std::string> kReceiptPaper = {"Caf\xe9 com a\xe7\xe3o",
                                                "[exp]",
                                                "TOTAL 7,50",
                                                "[barras CODE128 123450]",
                                                "[qrcode ]",
                                                "[gaveta]",
                                                "[corte]"};

// The bytes of every frame in a journal file, in order.
std::string journal_bytes(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Takes the hexadecimal word just before the last " > ". For a line such as "x 1B40 > ESC @"
    // the arrow is at 6 and the word starts at 2, which gives the bytes 1B and 40. Lines without
    // an arrow are skipped.
    const std::size_t arrow = line.rfind(" > ");
    if (arrow == std::string::npos) continue;
    const std::size_t start = line.rfind(' ', arrow - 1) + 1;
    for (std::size_t i = start; i + 1 < arrow + 1; i += 2)
      out.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
  }
  return out;
}

class EscposPrinterTest : public vorn::testing::TempWorkDir {};

TEST_F(EscposPrinterTest, PtyJournalsEveryCommandAndAnswersTheStatus) {
  es::Printer printer(1);
  printer.set_status(0x12);
  ASSERT_TRUE(printer.set_paper_file(path("roll.txt")));
  ASSERT_TRUE(printer.open_pty(path("COM3")));
  printer.start();
  const int fd = vorn::testing::open_raw_terminal(path("COM3"));
  ASSERT_GE(fd, 0);
  const std::string bytes = receipt();
  // Sent in two pieces cut inside a command's arguments.
  ASSERT_TRUE(write_all(fd, bytes.substr(0, 9)));
  // The first nine bytes end with the ESC of the second ESC 3, so a lone prefix is pending during
  // the pause. Without the pause both pieces could arrive as one.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(write_all(fd, bytes.substr(9)));
  ASSERT_TRUE(write_all(fd, b({0x10, 0x04, 1})));
  // The status request is the last command sent, so its answer shows that everything before it has
  // been carried out and the paper can be compared.
  EXPECT_EQ(read_fd(fd, 8, 3000), b({0x12}));
  ASSERT_TRUE(printer.wait_frames(printer.entries().size(), 1000));
  EXPECT_EQ(printer.lines(), kReceiptPaper);

  const auto x = printer.exchanges();
  std::string raw;
  for (const auto& e : x) raw += e.raw;
  // The frames joined must equal what was sent: no byte is lost, doubled or moved by the cutting.
  EXPECT_EQ(raw, bytes + b({0x10, 0x04, 1}));
  ASSERT_FALSE(x.empty());
  EXPECT_EQ(x.back().label, "DLE EOT");
  EXPECT_EQ(x.back().answer, b({0x12}));
  EXPECT_EQ(x[0].label, "ESC @");
  printer.stop();
  ::close(fd);
  EXPECT_EQ(vorn::testing::read_file(path("roll.txt")), es::paper_text(kReceiptPaper));
}

TEST_F(EscposPrinterTest, ExistingTerminalOfAPtyPair) {
  vorn::testing::PtyPair pair;
  es::Printer printer(2);
  ASSERT_TRUE(printer.open_tty(pair.slave_path()));
  printer.start();
  const std::string esc = "\x1b";
  // The self-checkout model's own ITF form, then a status request.
  ASSERT_TRUE(pair.write_master(esc + "|1" + b({8, 6}) + "0" + "012345" + b({0x10, 0x04, 1})));
  // No status was set, so the interpreter's initial 0x16 comes back. In the command above, 6 is
  // the digit count, which lets the DLE that follows start a new command.
  EXPECT_EQ(pair.read_master(8, 3000), b({0x16}));
  EXPECT_EQ(printer.lines(), std::vector<std::string>{"[barras ITF 012345]"});
  printer.stop();
}

TEST_F(EscposPrinterTest, PeerOfTheSimulatedPort) {
  es::PortPeer peer("sim:escpos7", 3);
  peer.set_status(0x16);
  auto port = vorn::plat::serial::open("sim:escpos7");
  ASSERT_TRUE(port);
  const std::string bytes = receipt() + b({0x10, 0x04, 1});
  std::size_t sent = 0;
  // The port may take only part of the bytes or none, so the rest is offered again, with pauses of
  // 2 ms for about a second at most.
  for (int i = 0; i < 500 && sent < bytes.size(); ++i) {
    const int n = port->write(bytes.data() + sent, bytes.size() - sent);
    ASSERT_GE(n, 0);
    sent += static_cast<std::size_t>(n);
    if (sent < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(sent, bytes.size());
  char got = 0;
  int n = 0;
  // A read of 0 means nothing has come yet; the loop waits about 3 s before it gives up.
  for (int i = 0; i < 300 && n == 0; ++i) {
    n = port->read(&got, 1);
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(n, 1);
  EXPECT_EQ(got, 0x16);
  EXPECT_EQ(peer.lines(), kReceiptPaper);
  // CTS is the test's to drive.
  auto lines = port->lines();
  ASSERT_TRUE(lines);
  // CTS has to be on before the test drops it, or the check after set_cts(false) would prove
  // nothing.
  EXPECT_TRUE(*lines & vorn::plat::serial::kCts);
  peer.port().set_cts(false);
  lines = port->lines();
  ASSERT_TRUE(lines);
  EXPECT_FALSE(*lines & vorn::plat::serial::kCts);
}

// Starts escpossim; with `ready` waits (up to 10 s) for the slave's path it
// prints once its line is open.
pid_t start_sim(const std::vector<std::string>& args, bool ready = true) {
  const std::string exe = VORN_ESCPOSSIM;
  int out[2];
  // Both ends close on exec, while the copy that dup2 makes as descriptor 1 stays open, so the new
  // program keeps the pipe only as its standard output.
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    // execv wants pointers to char that are not const and a null pointer at the end; the strings
    // outlive the call.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // No output within the time means that the line did not open: the child is stopped and reaped
  // before -1 is returned, so that none is left behind.
  if (ready && pid > 0 && read_fd(out[0], 4096, 10000, 50).empty()) {
    ::close(out[0]);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  ::close(out[0]);
  return pid;
}

// Returns the exit code, or -1 when a signal ended the process. A 0 therefore shows that the
// command handled SIGTERM and left by itself.
int stop_sim(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(EscposPrinterTest, CommandWritesJournalAndPaper) {
  const pid_t pid = start_sim({"--link", path("COM4"), "--model", "1", "--status", "0x12",
                               "--journal", path("journal.txt"), "--paper", path("paper.txt")});
  ASSERT_GT(pid, 0);
  const int fd = vorn::testing::open_raw_terminal(path("COM4"));
  ASSERT_GE(fd, 0);
  const std::string bytes = receipt() + b({0x10, 0x04, 1});
  ASSERT_TRUE(write_all(fd, bytes));
  // Waiting for the answer before stopping makes sure that the whole receipt has been read.
  EXPECT_EQ(read_fd(fd, 8, 3000), b({0x12}));
  ::close(fd);
  EXPECT_EQ(stop_sim(pid), 0);
  EXPECT_EQ(vorn::testing::read_file(path("paper.txt")), es::paper_text(kReceiptPaper));
  EXPECT_EQ(journal_bytes(vorn::testing::read_file(path("journal.txt"))), bytes);
}

TEST_F(EscposPrinterTest, CommandRefusesBadOptions) {
  for (const char* bad : {"--model", "--status"}) {
    // 900 is out of range for both options. The path is not waited for, since a refused start need
    // not print one, and the expected exit code 1 differs from the 2 that main returns when
    // parsing fails.
    const pid_t pid = start_sim({"--link", path("COM8"), bad, "900"}, false);
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << bad;
  }
}

TEST_F(EscposPrinterTest, SocatTapSeesTheJournalBytes) {
  vorn::testing::SocatTap tap(dir());
  ASSERT_TRUE(tap.ready());
  const pid_t pid = start_sim({"--tty", tap.right(), "--model", "2", "--journal", path("j.txt")});
  ASSERT_GT(pid, 0);
  const int fd = vorn::testing::open_raw_terminal(tap.left());
  ASSERT_GE(fd, 0);
  const std::string esc = "\x1b";
  // The EAN-13 digits have no end of their own: the ESC of the next command closes them. Were they
  // the last bytes sent, the command would stay pending and the journal would never reach the full
  // size.
  const std::string bytes = receipt() + esc + "|0" + b({8, 2}) + "0" + "7891234567895" + esc + "3" +
                            b({40}) + esc + "!" + b({0}) + "\n";
  ASSERT_TRUE(write_all(fd, bytes));
  // No status request is sent here, so the growing journal file shows the progress, polled for
  // about 10 s at most.
  for (int i = 0; i < 1000; ++i) {
    if (journal_bytes(vorn::testing::read_file(path("j.txt"))).size() >= bytes.size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(stop_sim(pid), 0);
  ::close(fd);
  std::string to_right, to_left;
  tap.finish(&to_right, &to_left);
  // The tap's own record is first compared with what was sent, and then serves as the measure for
  // the journal.
  EXPECT_EQ(to_right, bytes);
  EXPECT_EQ(journal_bytes(vorn::testing::read_file(path("j.txt"))), to_right);
}

}  // namespace
