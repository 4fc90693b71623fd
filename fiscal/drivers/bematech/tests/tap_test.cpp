// The frames and answers through an independent tap: socat joins two
// pseudo-terminals and dumps every byte in hex; the driver is on one side,
// the simulator (tty mode) on the other, and socat's dump must equal the
// simulator's journal in both directions.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "fixture.hpp"

extern char** environ;

using namespace bmtest;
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
    sim::Printer printer(7);
    ASSERT_TRUE(printer.open_tty(b));
    printer.start();
    setenv("VORNPLAT_COM5", a.c_str(), 1);
    *ECFIF_aponta_porta_serial() = 5;
    LogRecorder::install(0);
    EXPECT_EQ(ECFBMTC_exec(19), 0);
    EXPECT_EQ(ECFBMTC_exec(6248), 0);
    EXPECT_EQ(ECFBMTC_le_parametro(60), 0);
    fpbm::st().protocolo = 1;
    EXPECT_EQ(ECFBMTC_exec(19), 0);
    EXPECT_EQ(ECFBMTC_exec_argum(20, "TEXTO", 5), 0);
    fpbm::st().protocolo = 0;
    fpbm::release_port();
    fpbm::free_buffers();
    SERIALPORT_encerra_serial();
    unsetenv("VORNPLAT_COM5");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    printer.stop();

    std::string sent, answered;
    for (const auto& f : printer.frames()) {
      sent += f.raw;
      answered += f.answer;
    }
    ASSERT_EQ(printer.frames().size(), 5u);
    EXPECT_EQ(printer.frames()[0].raw, bytes({0x02, 0x04, 0x00, 0x1B, 0x13, 0x2E, 0x00}));
    EXPECT_EQ(printer.frames()[1].raw, bytes({0x02, 0x05, 0x00, 0x1B, 0x3E, 0x30, 0x89, 0x00}));
    EXPECT_EQ(printer.frames()[3].raw, bytes({0x02, 0x04, 0x00, 0x1C, 0x13, 0x2F, 0x00}));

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
