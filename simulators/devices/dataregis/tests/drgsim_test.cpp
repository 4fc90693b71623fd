// The simulated printer alone: frames with a bad sum, the status reply of
// each refusal it can script, each model's records in both dialects, and
// drgsim over the network serial line stopped by SIGTERM.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "vorn/plat/testing.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/dataregis.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace sim = vorn::sim::dataregis;

// serialport on COM7, mapped to the printer's simulated port.
class SimCase : public vorn::testing::TempWorkDir {
 protected:
  // The order matters: the settings file must exist and be reloaded before COM7 can lead to the
  // simulated port, and the printer is already running when the host side opens it.
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(vorn::testing::write_file(path("VORNPLAT.CFG"), "COM7=sim:drgself\n"));
    setenv("VORNPLAT_CFG", path("VORNPLAT.CFG").c_str(), 1);
    vorn::plat::testing::reload_settings();
    ASSERT_TRUE(printer.open_sim_port("sim:drgself"));
    printer.start();
    nSERIALconf(7, SERIALPORT_VELOC_9600, 1, 0, 8, 0);
    ASSERT_EQ(nSERIALiniciaTX(7), 0);
  }
  // Undoes SetUp from the host side back. The settings are reloaded after the variable is removed,
  // so the next case does not inherit this mapping.
  void TearDown() override {
    SERIALPORT_encerra_serial();
    printer.stop();
    unsetenv("VORNPLAT_CFG");
    vorn::plat::testing::reload_settings();
    TempWorkDir::TearDown();
  }
  // A failed assertion here leaves just this helper; the calling test goes on and fails later on
  // the missing answer.
  static void send(const std::string& bytes) {
    ASSERT_EQ(nSERIALblocoapl(7, reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int>(bytes.size())),
              0);
  }
  // Returns what has arrived when n bytes are in or the time is up, so the result may be short.
  // Callers use that to check silence: take(2, 100) must give an empty string.
  static std::string take(std::size_t n, int timeout_ms) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
      // A negative value means no byte was read, so the loop sleeps briefly and tries again until
      // the deadline.
      const int b = nSERIALleRX(7);
      if (b < 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      out.push_back(static_cast<char>(b));
    }
    return out;
  }
  sim::Printer printer;
};

TEST(SimRecords, ModelsInBothDialects) {
  for (const char* fw : {"01.03", "02.01", "03.05", "05.06"}) {
    sim::Model m;
    m.firmware = fw;
    EXPECT_EQ(sim::version_record_l(m).size(), 254u);
    EXPECT_EQ(sim::version_record_l(m).substr(38, 5), fw);
    EXPECT_EQ(sim::version_record_p(m).substr(0, 5), fw);
    EXPECT_EQ(sim::version_record_p(m).size(), 210u);
    // The model starts in the other dialect, so the 36-character form is checked before dialect03
    // is switched on.
    EXPECT_EQ(sim::day_records(m).size(), 36u);
    m.dialect03 = true;
    EXPECT_EQ(sim::day_records(m).size(), 80u);
    EXPECT_EQ(sim::counters_record(m).size(), 53u);
    EXPECT_EQ(sim::general_record(m).size(), 228u);
    EXPECT_EQ(sim::totals_record(m).size(), 160u);
    EXPECT_EQ(sim::subtotal_record(m).size(), 18u);
    // The general record followed by the model's four default rates: 228 + 132 = 360 characters.
    EXPECT_EQ(sim::taxes_record(m).size(), 228u + 4 * 33);
  }
  sim::Model m;
  m.coo = 123456;
  EXPECT_EQ(sim::day_records(m).substr(14, 6), "123456");
  m.dialect03 = true;
  EXPECT_EQ(sim::day_records(m).substr(15, 6), "123456");
  EXPECT_EQ(sim::general_record(m).substr(87, 4), "0012");
  // The name and rate tables.
  const sim::Model names;
  EXPECT_EQ(sim::forms_record(names).size(), 3u * 29);
  EXPECT_EQ(sim::forms_record(names).substr(29, 6), "Cheque");
  // Numbered entries are 30 characters long, so the second one starts at 30 with its own number.
  EXPECT_EQ(sim::forms_record_03(names).substr(30, 8), "02Cheque");
  EXPECT_EQ(sim::nonfiscal_record(names).substr(30, 10), "Suprimento");
  // "T", rate "1800" and the total 123456 padded to 14 digits; the rest of the entry is blank.
  EXPECT_EQ(sim::rates_record(names).substr(0, 19), "T180000000000123456");
  EXPECT_EQ(sim::rates_record(names).size(), 4u * 33);
  EXPECT_EQ(sim::rates_record_03(names), "04T1800T0700S0500F0000");
  // Every scripted refusal has its own letter in byte 5.
  for (auto r : {sim::Refusal::kBadCommand, sim::Refusal::kBadArgument, sim::Refusal::kDayClosed,
                 sim::Refusal::kNoPaper, sim::Refusal::kFiscalMemory, sim::Refusal::kWrongState,
                 sim::Refusal::kDateTime, sim::Refusal::kCancelled}) {
    EXPECT_EQ(sim::status_reply(m, sim::refusal_letter(r))[5], sim::refusal_letter(r));
    EXPECT_NE(sim::refusal_letter(r), ' ');
  }
}

// The receipt model, frame by frame: what it takes (EOT CR), what it refuses
// (ACK CR, then the status reply's byte 5), and what reaches the roll.
TEST_F(SimCase, TheReceiptModel) {
  sim::Model m;
  m.firmware = "05.06";
  printer.set_model(m);
  const std::string ok{char(sim::kEot), char(sim::kCr)};
  const std::string refused{char(sim::kAck), char(sim::kCr)};
  // 43 + 2 + 6 + 9 + 4 + 2 = 66 characters. The tax code is at 43, the quantity in thousandths at
  // 45 and the price in cents at 51, and the refused variants below cut or alter these positions.
  const std::string item = std::string(43, ' ') + "T1" + "002000" + "000000150" + "0000" + "00";
  const std::string cnf = std::string(36, '.') + "90" + "001000" + "000000500" + "0000" + "00";
  // Builds the 16-character payment argument: a two-digit form, then the cents padded to 14
  // digits. pay(1, "200") gives "01" and "00000000000200". The cents must not exceed 14
  // characters, or the padding length wraps around.
  auto pay = [](int form, const std::string& cents) {
    return std::string(1, char('0' + form / 10)) + char('0' + form % 10) +
           std::string(14 - cents.size(), '0') + cents;
  };
  struct Step {
    char letter;
    std::string argument;
    bool taken;
    char state;  // the status letter afterwards
    char refusal;
  };
  // The steps share one receipt, so their order matters. Two items of 3.00 are sold and the first
  // is cancelled, leaving 3.00; the 0.50 discount makes it 2.50. The payment of 1.00 leaves the
  // receipt in state 'F', and the 2.00 that follows closes it.
  const Step steps[] = {
      {'D', pay(0, "100"), false, 'A', 'c'},                               // no receipt open
      {'F', "", false, 'A', 'e'},                                          // nothing to cancel
      {'A', item.substr(0, 20), false, 'A', 'b'},                          // too short
      {'A', item.substr(0, 45) + "X" + item.substr(46), false, 'A', 'b'},  // not a digit
      {'A', item, true, 'V', ' '},                                         // 2 x 1.50
      {'A', cnf, false, 'V', 'c'},                        // non-fiscal in a fiscal receipt
      {'a', item.substr(0, 64) + "A00", true, 'V', ' '},  // with its rounding letter
      {'b', item, true, 'V', ' '},                        // the first one cancelled
      {'S', std::string(245, 'N'), false, 'V', 'b'},      // not six lines of 41
      {'S', "S" + std::string(40, 'x') + std::string(205, ' '), true, 'V', ' '},
      {'D', pay(0, "1").substr(1), false, 'V', 'b'},  // 15 characters
      {'c', pay(0, "100") + "00000000000050" + "D", true, 'F', ' '},
      {'D', pay(1, "200"), true, 'A', ' '},  // 3.00 - 0.50 covered: closed
      {'F', "", true, 'A', ' '},             // the receipt just closed
  };
  for (const auto& st : steps) {
    // Leaves just this step's frames in the journal, so the wait below cannot be satisfied by the
    // previous step's EOT.
    printer.clear_journal();
    send(sim::host_frame(st.letter, st.argument));
    const std::string answer = take(2, 2000);
    EXPECT_EQ(answer, st.taken ? ok : refused) << st.letter << " " << st.argument;
    send(sim::host_frame('R'));
    // Four bytes come before the six of the status and two after it, hence the index 4 for the
    // state and 4 + 5 for the refusal letter.
    const std::string status = take(4 + 6 + 2, 2000);
    ASSERT_EQ(status.size(), 12u);
    EXPECT_EQ(status[4], st.state) << st.letter << " " << st.argument;
    // The letter is compared just after a refusal; for a step that was taken, the state alone is
    // checked.
    if (!st.taken) EXPECT_EQ(status[4 + 5], st.refusal) << st.letter << " " << st.argument;
    send(std::string(1, char(sim::kEot)));
    // The host's end of the reply reaches the printer before the next step
    // (and before the next case's printer takes the port).
    for (int i = 0; i < 400; ++i) {
      const auto labels = printer.labels();
      if (!labels.empty() && labels.back() == "EOT") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Payments and roll cover the whole run: clearing the journal at each step does not empty them,
  // and neither does the final cancellation.
  const auto pays = printer.payments();
  ASSERT_EQ(pays.size(), 2u);
  // Form "00" in the argument is reported as form 1, so the recorded number counts from 1.
  EXPECT_EQ(pays[0].form, 1);
  EXPECT_EQ(pays[0].discount, 50);
  EXPECT_EQ(pays[1].amount, 200);
  const auto roll = printer.roll();
  ASSERT_GE(roll.size(), 6u);
  EXPECT_EQ(roll.front(), "CUPOM FISCAL");
  // 250 is 300 less the discount of 50, and 300 is the sum of both payments, 100 and 200.
  EXPECT_EQ(roll[roll.size() - 2], "TOTAL 250 PAGO 300 COO 004321");
  EXPECT_EQ(roll.back(), "CUPOM ANTERIOR CANCELADO");
  // The receipt was printed with COO 4321, and the model has moved on by one at the end.
  EXPECT_EQ(printer.model().coo, 4322);
}

TEST(SimCommand, ServesRfc2217AndStopsOnSigterm) {
  vorn::testing::ScopedWorkDir work;
  const std::string journal = work.dir() + "/journal.log";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    execl(VORN_DRGSIM, VORN_DRGSIM, "--rfc2217", "0", "--firmware", "05.06", "--dialect", "03",
          "--journal", journal.c_str(), static_cast<char*>(nullptr));
    // Reached just if execl fails. _exit keeps the child from running the test program's own exit
    // handlers, and 127 then fails the exit-status check below.
    _exit(127);
  }
  // The parent must drop its write end, or read would wait forever instead of seeing the end of
  // the pipe if the child dies without printing.
  close(out[1]);
  char line[128] = {};
  ssize_t got = 0;
  for (int tries = 0; tries < 300 && got <= 0; ++tries) {
    // Reads one byte less than the buffer, so the zeroed last byte still ends the string.
    got = read(out[0], line, sizeof line - 1);
  }
  EXPECT_GT(got, 0);
  EXPECT_EQ(std::string(line).rfind("rfc2217://127.0.0.1:", 0), 0u) << line;
  // Sent after the address line was read, when the command is past its start. Before the exec, the
  // signal could have ended the child by its default action.
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Exiting normally with 0 shows that the command handled SIGTERM; a process killed by the signal
  // would fail here.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(out[0]);
}

TEST_F(SimCase, BadSumsAndTheStatusReply) {
  std::string bad = sim::host_frame('Y', "ab");
  // Changing the last byte spoils the sum and leaves the rest of the frame as it was.
  bad.back() = static_cast<char>(bad.back() + 1);
  send(bad);
  ASSERT_TRUE(printer.wait_frames(1, 3000));
  EXPECT_EQ(printer.labels()[0], "BADSUM");
  // By default a bad sum is recorded but not answered; the switch set next makes the printer
  // acknowledge the same frame.
  EXPECT_EQ(take(2, 100), "");
  printer.set_ack_bad_sum(true);
  send(bad);
  EXPECT_EQ(take(2, 3000), "\x06\r");
  // A refusal, then the status with its letter.
  printer.refuse_next('z');
  send(sim::host_frame('Y'));
  EXPECT_EQ(take(2, 3000), "\x06\r");
  send(sim::host_frame('R'));
  // The expected status is state 'A', four blanks and the letter 'z', the same six bytes
  // status_reply builds.
  const std::string block = sim::data_block('R', "A    z", false, 0);
  std::string got = take(block.size(), 3000);
  ASSERT_EQ(got.size(), block.size());
  got[1] = 0;  // the unchecked byte
  EXPECT_EQ(got, block);
  send(std::string(1, '\x04'));
  // The journal is never cleared here, so the count covers both bad frames, 'Y', 'R' and the EOT.
  ASSERT_TRUE(printer.wait_frames(5, 3000));
  EXPECT_EQ(printer.eots_seen(), 1);
}

TEST_F(SimCase, ALineNotSetUpEightNoneOneGetsNoAnswer) {
  // Stop-bit code, parity code and data bits of nSERIALconf; the set-up
  // applies when the port opens again.
  const struct {
    int stop, parity, data;
    // The first row is the line the printer accepts; each of the others changes one setting of it,
    // so a silence points to that setting.
    bool answered;
  } rows[] = {{1, 0, 8, true}, {3, 0, 8, false}, {1, 2, 8, false}, {1, 0, 7, false}};
  std::size_t frames = 0;
  for (const auto& row : rows) {
    nSERIALconf(7, SERIALPORT_VELOC_9600, row.stop, row.parity, row.data, 0);
    // Must follow nSERIALconf, since without opening the port again the printer would still see
    // the previous row's set-up.
    ASSERT_EQ(nSERIALreset(7), 1);
    send(sim::host_frame('Y'));
    // The count grows with each row because the journal is kept. A frame on a wrongly set line is
    // recorded too, so this wait works for the unanswered rows as well.
    ASSERT_TRUE(printer.wait_frames(++frames, 3000));
    const std::string label = printer.labels().back();
    if (row.answered) {
      EXPECT_EQ(label, "Y");
      EXPECT_EQ(take(2, 3000), "\x04\r");
    } else {
      EXPECT_EQ(label, "Y !set-up") << row.stop << row.parity << row.data;
      EXPECT_EQ(take(2, 100), "");
    }
  }
}

}  // namespace
