// The frames and replies through an independent tap: socat joins two
// pseudo-terminals and dumps every byte in hex; the driver is on one side,
// the simulator (tty mode) on the other, and socat's dump must equal the
// simulator's journal in both directions.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "fixture.hpp"

extern char** environ;

using namespace eptest;
using vorn::testing::file_exists;
using vorn::testing::read_file;

namespace {

TEST(Tap, SocatSeesWhatTheJournalSays) {
  vorn::testing::ScopedWorkDir work;
  const std::string dir = work.dir();
  const std::string a = dir + "/A", b = dir + "/B", dump = dir + "/dump.txt";
  const std::string left = "PTY,link=" + a + ",raw,echo=0";
  const std::string right = "PTY,link=" + b + ",raw,echo=0";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, dump.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char* argv[] = {"socat", "-x", "-v", left.c_str(), right.c_str(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "socat", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  ASSERT_EQ(spawned, 0) << "socat is in scripts/debian-packages.txt";
  for (int i = 0; i < 300 && !(file_exists(a) && file_exists(b)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(file_exists(a) && file_exists(b));

  {
    sim::Printer printer;
    ASSERT_TRUE(printer.open_tty(b));
    printer.start();
    setenv("VORNPLAT_COM5", a.c_str(), 1);
    *ECFIF_aponta_porta_serial() = 5;
    LogRecorder::install(0);
    EXPECT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
    ASSERT_EQ(fpep::inicia_comando(0x0701, 0), 0);
    ASSERT_EQ(fpep::adiciona_campo_2dig(3), 0);
    EXPECT_EQ(FPEPSON_exec(0x0701), 0);
    EXPECT_EQ(FPEPSON_exec_argum(0x0707, 28), 0);
    printer.queue_fault(sim::status_fault(0x0000, 0x001B));
    EXPECT_EQ(FPEPSON_exec_argum(0x0E02, 0), 0);
    ASSERT_TRUE(printer.wait_frames(8, 2000));
    fpep::libera_serial();
    fpep::libera_buffer_resposta();
    SERIALPORT_encerra_serial();
    unsetenv("VORNPLAT_COM5");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    printer.stop();

    std::string sent, answered;
    for (const auto& f : printer.frames()) {
      sent += f.raw;
      answered += f.answer;
    }
    const auto c = printer.commands();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].raw,
              bytes({0x02, 0x81, 0x00, 0x01, 0x1C, 0x00, 0x00, 0x03, 0x30, 0x30, 0x41, 0x33}));
    EXPECT_EQ(c[1].raw, bytes({0x02, 0x82, 0x07, 0x01, 0x1C, 0x00, 0x00, 0x1C, 0x30, 0x33, 0x03,
                               0x30, 0x31, 0x32, 0x41}));
    EXPECT_EQ(c[2].raw, bytes({0x02, 0x83, 0x07, 0x07, 0x1C, 0x00, 0x1B, 0x1C, 0x03, 0x30, 0x30,
                               0x45, 0x39}));
    EXPECT_EQ(c[3].raw.substr(2, 3), bytes({0x0E, 0x1B, 0x02}));
    EXPECT_EQ(c[3].answer.substr(1, 14), bytes({0x02, 0x84, 0x00, 0x00, 0x1C, 0x00, 0x1B, 0x1B,
                                                0x1C, 0x1C, 0x00, 0x00, 0x1C, 0x03}));

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string to_printer, to_driver;
    vorn::testing::parse_socat_dump(read_file(dump), &to_printer, &to_driver);
    EXPECT_EQ(to_printer, sent);
    EXPECT_EQ(to_driver, answered);
  }
}

}  // namespace
