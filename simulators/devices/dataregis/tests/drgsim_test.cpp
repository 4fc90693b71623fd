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
  void TearDown() override {
    SERIALPORT_encerra_serial();
    printer.stop();
    unsetenv("VORNPLAT_CFG");
    vorn::plat::testing::reload_settings();
    TempWorkDir::TearDown();
  }
  static void send(const std::string& bytes) {
    ASSERT_EQ(nSERIALblocoapl(7, reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int>(bytes.size())),
              0);
  }
  static std::string take(std::size_t n, int timeout_ms) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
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
    EXPECT_EQ(sim::day_records(m).size(), 36u);
    m.dialect03 = true;
    EXPECT_EQ(sim::day_records(m).size(), 80u);
    EXPECT_EQ(sim::counters_record(m).size(), 53u);
    EXPECT_EQ(sim::general_record(m).size(), 228u);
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
  EXPECT_EQ(sim::forms_record_03(names).substr(30, 8), "02Cheque");
  EXPECT_EQ(sim::nonfiscal_record(names).substr(30, 10), "Suprimento");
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
    _exit(127);
  }
  close(out[1]);
  char line[128] = {};
  ssize_t got = 0;
  for (int tries = 0; tries < 300 && got <= 0; ++tries) {
    got = read(out[0], line, sizeof line - 1);
  }
  EXPECT_GT(got, 0);
  EXPECT_EQ(std::string(line).rfind("rfc2217://127.0.0.1:", 0), 0u) << line;
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(out[0]);
}

TEST_F(SimCase, BadSumsAndTheStatusReply) {
  std::string bad = sim::host_frame('Y', "ab");
  bad.back() = static_cast<char>(bad.back() + 1);
  send(bad);
  ASSERT_TRUE(printer.wait_frames(1, 3000));
  EXPECT_EQ(printer.labels()[0], "BADSUM");
  EXPECT_EQ(take(2, 100), "");
  printer.set_ack_bad_sum(true);
  send(bad);
  EXPECT_EQ(take(2, 3000), "\x06\r");
  // A refusal, then the status with its letter.
  printer.refuse_next('z');
  send(sim::host_frame('Y'));
  EXPECT_EQ(take(2, 3000), "\x06\r");
  send(sim::host_frame('R'));
  const std::string block = sim::data_block('R', "A    z", false, 0);
  std::string got = take(block.size(), 3000);
  ASSERT_EQ(got.size(), block.size());
  got[1] = 0;  // the unchecked byte
  EXPECT_EQ(got, block);
  send(std::string(1, '\x04'));
  ASSERT_TRUE(printer.wait_frames(5, 3000));
  EXPECT_EQ(printer.eots_seen(), 1);
}

TEST_F(SimCase, ALineNotSetUpEightNoneOneGetsNoAnswer) {
  // Stop-bit code, parity code and data bits of nSERIALconf; the set-up
  // applies when the port opens again.
  const struct {
    int stop, parity, data;
    bool answered;
  } rows[] = {{1, 0, 8, true}, {3, 0, 8, false}, {1, 2, 8, false}, {1, 0, 7, false}};
  std::size_t frames = 0;
  for (const auto& row : rows) {
    nSERIALconf(7, SERIALPORT_VELOC_9600, row.stop, row.parity, row.data, 0);
    ASSERT_EQ(nSERIALreset(7), 1);
    send(sim::host_frame('Y'));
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
