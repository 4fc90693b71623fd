// Across processes, on the real clock: swedasim serving its line over
// RFC 2217 to the driver (directly and through a socat tap) and to
// pyserial's client; and the 4-s rule for the rest of a reply.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "driver.hpp"
#include "vorn/fpsweda.h"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/sweda.hpp"
#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"
#include <spawn.h>
#include <fcntl.h>

namespace {

namespace sim = vorn::sim::sweda;
namespace dev = vorn::sim::dev;

// swedasim --rfc2217 0 with the given options, stopped by pid.
class Swedasim {
 public:
  // Starts the simulator with its standard output on a pipe and takes the URL it prints there.
  // Port 0 leaves the choice to the system, so the URL is the only way to learn the port. If the
  // pipe fails, pid_ stays -1 and the URL empty.
  explicit Swedasim(std::vector<std::string> options) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      std::vector<std::string> args = {VORN_SWEDASIM, "--rfc2217", "0"};
      args.insert(args.end(), options.begin(), options.end());
      // execv wants writable pointers ending in a null one. They point into args, which must not
      // change once they are collected.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its writing end by now, so a child that dies early brings end of file
    // on the pipe.
    url_ = vorn::testing::read_fd(out[0], 200, 5000, 200);
    ::close(out[0]);
    while (!url_.empty() && (url_.back() == '\n' || url_.back() == '\r')) url_.pop_back();
  }
  // Waits after the signal, so no ended child is left behind. A simulator that did not start has
  // nothing to stop.
  ~Swedasim() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  const std::string& url() const { return url_; }
  // Takes the digits after the last colon, as the scheme has a colon too. Without one, as after a
  // failed start, the result is 0.
  int port() const {
    const auto colon = url_.rfind(':');
    return colon == std::string::npos ? 0 : vorn::plat::strtol32(url_.c_str() + colon + 1);
  }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

// A socat tap between the driver's line and the simulator. Each port set-up
// connects twice (the open, then the reset's reopen), so it forks a child
// per connection; every child dumps to the one file.
class ForkingTap {
 public:
  // Picks the port first, because socat needs it for listening and the test for its URL, and then
  // waits until the port accepts connections. A failed spawn or wait shows only in ready(), which
  // the test must check.
  ForkingTap(const std::string& dump, int server_port) : dump_(dump) {
    port_ = vorn::testing::free_port();
    const std::string listen =
        "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork";
    const std::string to = "TCP:127.0.0.1:" + std::to_string(server_port);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // socat writes its -x -v dump to standard error, so descriptor 2 is the dump file. The forked
    // children inherit it and write to the same file.
    posix_spawn_file_actions_addopen(&fa, 2, dump_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char* argv[] = {"socat", "-x", "-v", listen.c_str(), to.c_str(), nullptr};
    if (posix_spawnp(&pid_, "socat", &fa, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    ready_ = pid_ > 0 && vorn::testing::wait_listening(port_, 5000);
  }
  ~ForkingTap() { stop(); }
  bool ready() const { return ready_; }
  int port() const { return port_; }
  // Stops the tap before reading the dump. stop() waits for the listening process only, so the
  // caller closes the line and gives the connection children time beforehand.
  void finish(std::string* to_right, std::string* to_left) {
    stop();
    vorn::testing::parse_socat_dump(vorn::testing::read_file(dump_), to_right, to_left);
  }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Makes a second stop harmless: the destructor calls it again after finish().
    pid_ = -1;
  }
  std::string dump_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Uses serial port 3, which each test ties to its own line through VORNPLAT_COM3. The driver's
// cells start fresh, and TearDown closes the driver and the serial layer before it drops the
// variable.
class LinesCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    *ECFIF_aponta_porta_serial() = 3;
    fpsw::cells() = fpsw::Cells{};
    fpsw::esquece_quadro();
  }
  void TearDown() override {
    fpsw::desconfigura_serial();
    SERIALPORT_encerra_serial();
    unsetenv("VORNPLAT_COM3");
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    TempWorkDir::TearDown();
  }
};

TEST_F(LinesCase, DriverOverTheNetworkLine) {
  // "5:1500" keeps the printer busy for 1500 ms after command 5.
  Swedasim printer({"--busy", "5:1500", "--journal", path("journal.txt")});
  ASSERT_EQ(printer.url().rfind("rfc2217://127.0.0.1:", 0), 0u) << printer.url();
  setenv("VORNPLAT_COM3", printer.url().c_str(), 1);
  EXPECT_EQ(ECFSW_exec(23), 0);
  // The 18 bytes on the wire less the leading "." and the closing "}".
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 16);
  // The busy command holds DSR down for 1.5 s: the next one waits to go out.
  EXPECT_EQ(ECFSW_exec(5), 0);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the line's news of DSR
  EXPECT_EQ(ECFSW_exec(23), 0);
  // The clock starts after command 5 has returned and includes the 200 ms sleep. The 100 ms below
  // the busy time allow for what had passed by then.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
  const std::string journal = vorn::testing::read_file(path("journal.txt"));
  EXPECT_NE(journal.find(" 23 1B2E32337D"), std::string::npos) << journal;
  EXPECT_NE(journal.find("dsr off"), std::string::npos) << journal;
}

TEST_F(LinesCase, PyserialClientSeesTheBusyDsr) {
  Swedasim printer({"--busy", "5:1500"});
  // The same busy rule seen by an independent client. The steps run in order: command 23 and its
  // 18 bytes with DSR up, then command 5 and its 4 bytes, then DSR going down and coming back.
  const auto r = vorn::testing::run_rfc2217_client(
      printer.url(), {"baud=9600", "stop=2", "open", "write=1B2E32337D", "read=18", "dsr",
                      "write=1B2E30357D", "read=4", "wait_dsr=0", "wait_dsr=1", "close"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("read 2E2B3030303030303030303030303030307D"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dsr 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dsr 0 after"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("read 2E2B307D"), std::string::npos) << r.out;
}

TEST_F(LinesCase, WireVectorsOnATap) {
  Swedasim printer({});
  ForkingTap tap(path("dump.txt"), printer.port());
  ASSERT_TRUE(tap.ready());
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(tap.port());
  setenv("VORNPLAT_COM3", url.c_str(), 1);
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 0);
  EXPECT_EQ(fpsw::executa_comando(-1, nullptr), 0);
  EXPECT_EQ(fpsw::executa_comando(27, "1"), 0);
  *ECFSW_aponta_sem_minusculo() = 1;
  // Each awkward character has its own replacement: 'a' becomes 'A', "}" and ESC become blanks,
  // and 0xC9 becomes 'E'. A "}" let through would end the frame early.
  EXPECT_EQ(fpsw::executa_comando(8, "a}\x1B\xC9"), 0);
  fpsw::desconfigura_serial();
  // Both layers are closed before the pause, so that the tap's children see their connections end
  // and finish writing.
  SERIALPORT_encerra_serial();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the children's last lines
  std::string to_right, to_left;
  tap.finish(&to_right, &to_left);
  // The line carries telnet negotiation among the data, so it is split off before the frames are
  // compared. Command -1 goes out as "++".
  EXPECT_EQ(vorn::testing::split_telnet(to_right).data,
            std::string("\x1B.05}\x1B.++}\x1B.271}\x1B.08A  E}"));
  // 27 "1" brings the information block: ECF number 007 at 2-4, the model
  // 'H' last.
  const std::string left = vorn::testing::split_telnet(to_left).data;
  EXPECT_EQ(left.rfind(".+0}.+0}.+0007", 0), 0u) << left;
  // Two replies of 4 bytes, the information block of 126 and a last reply of 4.
  ASSERT_EQ(left.size(), 8u + 126u + 4u) << left;
  EXPECT_EQ(left.substr(left.size() - 6), "H}.+0}") << left;
}

// The rest of a reply has 4 s from its third byte, on the real clock.
TEST(SwedaSlow, RestOfTheReplyWithinFourSeconds) {
  sim::Printer printer;
  ASSERT_TRUE(printer.open_sim_port("sim:swedaslow"));
  printer.start();
  setenv("VORNPLAT_COM3", "sim:swedaslow", 1);
  *ECFIF_aponta_porta_serial() = 3;
  fpsw::cells() = fpsw::Cells{};
  *ECFSW_aponta_timeout() = 10;
  for (const auto& [gap, result] : {std::pair{2500, 0}, std::pair{5500, 37}}) {
    // The simulator is told to stay silent for this command, so the only reply is the one the peer
    // thread sends in two parts.
    printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
    // Counted before the thread starts and the command goes out, so the peer waits for this
    // round's frame and not for an earlier one.
    const std::size_t frames = printer.exchanges().size() + 1;
    // gap is copied by name, since C++17 does not let a lambda capture a structured binding
    // directly.
    std::thread peer([&, gap = gap] {
      printer.wait_frames(frames, 3000);
      printer.sim_port()->send(".+0");
      std::this_thread::sleep_for(std::chrono::milliseconds(gap));
      printer.sim_port()->send("1}");
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fpsw::executa_comando(5, nullptr), result) << gap;
    const auto took = std::chrono::steady_clock::now() - start;
    if (result == 37) {
      // The rest would come 5500 ms after the first part, so ending before 5300 shows that the
      // limit ended the wait and not the late bytes.
      EXPECT_LT(took, std::chrono::milliseconds(5300));
    }
    // The peer uses this round's variables by reference, and its late "1}" must have gone out
    // before the next round begins.
    peer.join();
  }
  fpsw::desconfigura_serial();
  SERIALPORT_encerra_serial();
  printer.stop();
  unsetenv("VORNPLAT_COM3");
}

}  // namespace
