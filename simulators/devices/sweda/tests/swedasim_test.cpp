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

// Puts ESC and '.' before the command and '}' after it, with no length or checksum:
// host_frame("27", "1") gives ESC, then ".271}".
std::string host_frame(const std::string& digits, const std::string& data = "") {
  return std::string("\x1B.") + digits + data + "}";
}

// Each test talks to a fresh printer over COM6: exchange() sends raw bytes through serialport and
// collects the answer, while the test sets up and inspects the same printer object directly.
class SwedasimTest : public ::testing::Test {
 protected:
  // The simulated port must be open and VORNPLAT_COM6 must name it before serialport configures
  // and opens port 6. A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(printer.open_sim_port("sim:swedasimtest"));
    printer.start();
    setenv("VORNPLAT_COM6", "sim:swedasimtest", 1);
    nSERIALconf(6, SERIALPORT_VELOC_9600, 3, 0, 8, 0);
    ASSERT_EQ(nSERIALiniciaTX(6), 0);
  }
  // Closes the host's end before the printer stops, and clears the variable so that later tests in
  // this process don't inherit the mapping.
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
    // A negative read means no byte yet, so the loop sleeps briefly and tries again. On timeout
    // the caller gets whatever came, possibly an empty string; bytes after the first '}' are left
    // for the next call.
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
  // The "xy" ahead of ESC must be skipped without becoming a frame. In the answer the three status
  // characters follow "+0", then "00", then the four-digit counter at index 8.
  EXPECT_EQ(exchange("xy" + host_frame("23")), ".+0105009998" + std::string(5, '0') + "}");
  EXPECT_EQ(exchange(host_frame("05")), ".+0}");
  EXPECT_EQ(exchange(host_frame("++")), ".+0}");
  // 23 itself does not move the counter; every other command does, wrapping.
  const std::string s = exchange(host_frame("23"));
  // From 9998, command 05 moves the counter to 9999 and "++" moves it on to 0000.
  EXPECT_EQ(s.substr(8, 4), "0000");
  const auto frames = printer.frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].command, 23);
  // "++" has no number, so its frame is recorded as command -1.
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
    // The table's positions count from the indicator, while the answer still has its leading '.',
    // hence the 1 added: firmware 0x115 has the mark at index 9. The 'C' is the default of a
    // printer whose fiscal data nobody set.
    EXPECT_EQ(a[1 + at], 'C') << firmware;
  }
}

// Gives each field a distinct value, then reads it back at its literal position under 1.7, 0.3 and
// 0.2. Positions are written as numbers rather than taken from tables.hpp, so a wrong constant
// there shows up here.
TEST_F(SwedasimTest, IdentityAndFiscalStatusByPersonality) {
  sim::Identity id;
  id.model = 'K';
  id.ecf_number = 12;
  id.serial = "AB12";
  printer.set_identity(id);
  sim::Fiscal f;
  f.date = "311226";
  f.coo = 51234;
  f.crz = 77;
  f.cro = 5;
  f.ccf = 321;
  f.document = "LEIT. X ";
  f.day = 'S';
  f.linked = 'S';
  f.closed = ' ';
  f.clock = "3112262359";
  printer.set_fiscal(f);
  ASSERT_TRUE(printer.set_version("1.7"));
  // Answers without '.' and '}': positions from the indicator.
  const auto body = [](const std::string& a) { return a.substr(1, a.size() - 2); };
  std::string a = body(exchange(host_frame("27", "1")));
  ASSERT_EQ(a.size(), 124u);
  EXPECT_EQ(a.substr(2, 3), "012");
  EXPECT_EQ(a.substr(6, 6), "311226");
  // Block 1 has room for only the last four digits of the COO, so 51234 reads "1234"; 27 "H" below
  // carries six, "051234".
  EXPECT_EQ(a.substr(12, 4), "1234");
  EXPECT_EQ(a[17], '1');
  EXPECT_EQ(a.substr(39, 4), "0077");
  EXPECT_EQ(a.substr(119, 4), "0321");
  EXPECT_EQ(a[123], 'K');
  a = body(exchange(host_frame("27", "G")));
  EXPECT_EQ(a[5], 'G');
  EXPECT_EQ(a.substr(14, 4), "0005");
  EXPECT_EQ(a[26], '1');
  EXPECT_EQ(a[28], '7');
  a = body(exchange(host_frame("27", "3")));
  EXPECT_EQ(a.substr(6, 5), "SWEDA");
  // The serial number is right-aligned to end at 19, so "AB12" gets five blanks before it.
  EXPECT_EQ(a.substr(11, 9), "     AB12");
  a = body(exchange(host_frame("27", "H")));
  ASSERT_EQ(a.size(), 125u);
  EXPECT_EQ(a.substr(71, 6), "051234");
  a = body(exchange(host_frame("28")));
  EXPECT_EQ(a.substr(9, 8), "LEIT. X ");
  EXPECT_EQ(a.substr(45, 10), "3112262359");
  EXPECT_EQ(a[121], 'S');
  EXPECT_EQ(a[123], 'S');
  a = body(exchange(host_frame("29", "H")));
  EXPECT_EQ(a.substr(6, 22), "12.345.678/0001-90    ");
  // The date starts at 65 because the record at 6 holds 22, 21 and 16 characters before it. The
  // owner is the default one, as the test sets none; letter 'I', the second owner, is therefore
  // blank.
  EXPECT_EQ(a.substr(65, 10), "0101260900");
  a = body(exchange(host_frame("29", "I")));
  EXPECT_EQ(a.substr(6, 69), std::string(69, ' '));

  // 0.3: the blocks of the old line.
  ASSERT_TRUE(printer.set_version("0.3"));
  a = body(exchange(host_frame("27", "G")));
  // On 0.3 the block mark in the answer to 27 "G" is '1', not 'G'.
  EXPECT_EQ(a[5], '1');
  a = body(exchange(host_frame("27", "9")));
  EXPECT_EQ(a.substr(114, 4), "0005");
  a = body(exchange(host_frame("27", "2")));
  EXPECT_EQ(a.substr(13, 4), "AB12");
  a = body(exchange(host_frame("28")));
  EXPECT_EQ(a.substr(6, 8), "LEIT. X ");
  EXPECT_EQ(a.substr(42, 10), "3112262359");
  EXPECT_EQ(a[123], 'S');
  a = body(exchange(host_frame("29", "A")));
  EXPECT_EQ(a.substr(6, 22), "12.345.678/0001-90    ");
  // The old record has no run of 16 zeros, so the date comes at 6 + 22 + 21 = 49 and the second
  // record starts at 59.
  EXPECT_EQ(a.substr(49, 10), "0101260900");
  EXPECT_EQ(a.substr(59, 53), std::string(53, ' '));
  // 27 "H" is 1.15's alone.
  EXPECT_EQ(exchange(host_frame("27", "H")), ".-0000E-COMANDO       }");
  ASSERT_TRUE(printer.set_version("0.2"));
  a = body(exchange(host_frame("27", "1")));
  EXPECT_EQ(a[17], ' ');
  // A version needs its minor part; "1" alone is refused.
  EXPECT_FALSE(printer.set_version("1"));
  // A canned answer for one block only.
  printer.set_answer_for(27, "1", "+0X");
  EXPECT_EQ(exchange(host_frame("27", "1")), ".+0X}");
  EXPECT_NE(exchange(host_frame("27", "G")), ".+0X}");
}

TEST(SwedasimState, CountersDayAndOwnersKept) {
  vorn::testing::ScopedWorkDir work;
  const std::string file = work.dir() + "/sweda.state";
  {
    // The inner scope destroys this printer before the file is read. The state file is named
    // before set_fiscal, so the new values belong to a printer that already keeps its state.
    sim::Printer p;
    ASSERT_TRUE(p.set_state_file(file));
    sim::Fiscal f;
    f.coo = 4321;
    f.crz = 9;
    f.day = 'S';
    f.owners.push_back({"99.999.999/0001-99", "999", "020226", "1015"});
    p.set_fiscal(f);
  }
  const std::string text = vorn::testing::read_file(file);
  EXPECT_EQ(text.rfind("swedasim 1\n", 0), 0u) << text;
  sim::Printer q;
  ASSERT_TRUE(q.set_state_file(file));
  const sim::Fiscal g = q.fiscal();
  EXPECT_EQ(g.coo, 4321);
  EXPECT_EQ(g.crz, 9);
  EXPECT_EQ(g.day, 'S');
  // push_back added to the default owner, so the new one is at index 1.
  ASSERT_EQ(g.owners.size(), 2u);
  EXPECT_EQ(g.owners[1].cnpj, "99.999.999/0001-99");
  EXPECT_EQ(g.owners[1].time, "1015");
  // Another text is not a state.
  ASSERT_TRUE(vorn::testing::write_file(file, "other\n"));
  sim::Printer r;
  EXPECT_FALSE(r.set_state_file(file));
}

TEST_F(SwedasimTest, XDemandRefusalsAndPeripheral) {
  const std::string demand = ".-0000" + sim::x_demand_message() + "}";
  // A demand of 2 refuses two commands 07. The 13 "N" between them is accepted but neither ends
  // the demand nor uses up a refusal. With -1 below, a 13 without data lifts it.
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
  // Index 15 is "E-VER PAPEL"; the queued fault takes the place of the next answer.
  printer.queue_fault(sim::message_fault(15));
  EXPECT_EQ(exchange(host_frame("05")), ".-0000E-VER PAPEL     }");
  printer.set_peripheral('1', '1', '0');
  EXPECT_EQ(exchange(host_frame("05")), ".-P110}");
  printer.clear_peripheral();
  printer.queue_fault(sim::restart_fault());
  // The restart breaks off one answer and begins another, so ".+" comes twice; only that start is
  // compared.
  EXPECT_EQ(exchange(host_frame("05")).substr(0, 4), ".+.+");
}

TEST_F(SwedasimTest, LostAndDroppedFramesAndTheIncompleteOne) {
  printer.set_sequence(10);
  printer.fault_command(5, sim::kLost);
  EXPECT_EQ(exchange(host_frame("05"), 300), "");
  printer.fault_command(5, sim::kDropped);
  EXPECT_EQ(exchange(host_frame("05"), 300), "");
  // Both commands went unanswered, yet the counter moved from 10 to 11: exactly one of the two was
  // counted. Both still appear among the frames below.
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
  // Going back up counts only after a low has been seen, so a high read before the drop can't end
  // the loop. Polling every 1 ms can catch the 300 ms low, and the 3 s limit ends the wait if DSR
  // never moves.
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

// Runs the real executable in a child process and reads its standard output through a pipe. Port 0
// lets the system choose a free port, and "20" has no dot, so the command reads it as the
// hexadecimal word 0x20.
TEST(SwedasimCommand, RunsUntilSigterm) {
  const std::string exe = VORN_SWEDASIM;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves by _exit if exec fails, so it never goes on to run the parent's tests; 127
  // then fails the status check at the end.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execl(exe.c_str(), exe.c_str(), "--rfc2217", "0", "--firmware", "20",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // Waiting for the URL makes sure the command has started before SIGTERM is sent. The parent has
  // closed its write end, so a child that dies early gives end of file.
  const std::string url = vorn::testing::read_fd(out[0], 200, 5000, 200);
  EXPECT_EQ(url.rfind("rfc2217://127.0.0.1:", 0), 0u) << url;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out[0]);
  // Death by the signal itself would fail WIFEXITED; the command has to catch SIGTERM and return
  // 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
