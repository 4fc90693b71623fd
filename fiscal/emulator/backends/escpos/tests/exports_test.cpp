// fpemu_escpos through its exports, loaded by its Windows name: a fiscal
// day printed on the interpreter of the simulated port (model 1) and on
// escpossim behind a pseudo-terminal (model 2) equals what the text-file
// build prints; the line speed the pseudo-terminal shows; a socat tap whose
// dump is the simulator's journal byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fpemu/harness.hpp"
#include "fpemu/paper_lines.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/escposinterp.hpp"
#include "vorn/sim/escposport.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::Harness;
using fpemu::testing::rstrip;
using vorn::testing::read_file;
using vorn::testing::write_file;
namespace sim = vorn::sim::escpos;

constexpr int64_t kInstantUs = int64_t{1'700'000'000} * 1'000'000;

// The text-file build's paper: trailing blanks removed, blank lines dropped
// (the printer's feeds leave none).
std::vector<std::string> reference(const std::string& paper) {
  std::vector<std::string> out;
  for (std::string l : vorn::testing::crlf_lines(paper)) {
    l = rstrip(l);
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

// The interpreter's paper with this build's forms undone: markers dropped,
// an expanded line with a blank before each letter (as the text-file build
// writes it), trailing blanks removed, blank lines dropped.
std::vector<std::string> normalised(const std::vector<std::string>& paper) {
  std::vector<std::string> out;
  bool expanded = false;
  for (std::string l : paper) {
    if (l == "[exp]") {
      expanded = true;
      continue;
    }
    if (!l.empty() && l.front() == '[' && l.back() == ']') continue;
    if (expanded) {
      std::string e;
      for (char c : l) e += std::string(" ") + c;
      l = e;
      expanded = false;
    }
    l = rstrip(l);
    if (!l.empty()) out.push_back(l);
  }
  return out;
}

std::vector<std::string> split_lf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// The bytes of every frame of an escpossim journal file, in order.
std::string journal_bytes(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t arrow = line.rfind(" > ");
    if (arrow == std::string::npos) continue;
    const std::size_t start = line.rfind(' ', arrow - 1) + 1;
    for (std::size_t i = start; i + 1 < arrow + 1; i += 2)
      out.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
  }
  return out;
}

pid_t start_sim(const std::vector<std::string>& args) {
  const std::string exe = VORN_ESCPOSSIM;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  const bool ready = pid > 0 && !vorn::testing::read_fd(out[0], 4096, 10000, 50).empty();
  ::close(out[0]);
  if (!ready && pid > 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

int stop_sim(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `stty speed` run on an open terminal.
std::string stty_speed(int fd) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fd, 0);
    ::dup2(out[1], 1);
    ::execlp("stty", "stty", "speed", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text = vorn::testing::read_fd(out[0], 64, 5000);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class EscposExports : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    TempWorkDir::SetUp();
    clock_ = std::make_unique<vorn::plat::testing::VirtualClock>(kInstantUs);
  }
  void TearDown() override {
    clock_.reset();
    unsetenv("VORNPLAT_COM2");
    TempWorkDir::TearDown();
  }
  void enter(const std::string& name) { fpemu::testing::enter_folder(path(name)); }
  // E04's provisioning and day laid out for `width` columns, run on a build.
  void day(Harness& h, int width) {
    const std::string tool =
        vorn::testing::source_dir() + "/fiscal/emulator/tests/sales/make_sale.py";
    ASSERT_EQ(
        vorn::testing::run_command("/usr/bin/python3 " + tool + " " + std::to_string(width) + " .")
            .status,
        0);
    h.set_mode();
    ASSERT_TRUE(h.run_script("provision.cmds"));
    ASSERT_TRUE(h.run_script("day.cmds"));
  }
  std::vector<std::string> textsim_day(int width) {
    enter("textsim" + std::to_string(width));
    Harness t("FPEMU_TEXTSIM.DLL");
    EXPECT_TRUE(t.load()) << t.error();
    t.create(9);
    t.create(2);
    day(t, width);
    const std::string paper = t.paper();
    t.unload();
    return reference(paper);
  }

  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
};

TEST_F(EscposExports, DayOnTheSimulatedPortPrintsWhatTheTextFileBuildPrints) {
  const auto expected = textsim_day(56);
  ASSERT_GT(expected.size(), 20u);
  enter("escpos");
  setenv("VORNPLAT_COM2", "sim:escposday", 1);
  sim::PortPeer peer("sim:escposday", 1);
  ASSERT_TRUE(write_file("EMUL.INI", "FW_MODELO_IMPRESSORA=1\n"));
  Harness h("FPEMU_ESCPOS.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  h.set_port(2);
  day(h, 56);
  h.unload();
  std::vector<std::string> got;
  for (int k = 0; k < 500; ++k) {
    got = normalised(peer.lines());
    if (got.size() >= expected.size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, expected);
  for (const auto& e : peer.entries()) EXPECT_FALSE(e.error) << sim::spaced_hex(e.bytes);
}

// The text-file build has 56 columns only: the self-checkout printer's day
// at 48 is checked against the same day on the in-process interpreter, and
// its lines against the width.
TEST_F(EscposExports, DayOnEscpossimPrintsWhatThePortPeerPrints) {
  std::vector<std::string> expected;
  {
    enter("inproc");
    setenv("VORNPLAT_COM2", "sim:escposday2", 1);
    sim::PortPeer peer("sim:escposday2", 2);
    ASSERT_TRUE(write_file("EMUL.INI", "FW_MODELO_IMPRESSORA=2\n"));
    Harness h("FPEMU_ESCPOS.DLL");
    ASSERT_TRUE(h.load()) << h.error();
    h.set_port(2);
    day(h, 48);
    h.unload();
    for (int k = 0; k < 500; ++k) {
      expected = peer.lines();
      if (!expected.empty() && expected.back() == "[corte]") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const auto& e : peer.entries()) EXPECT_FALSE(e.error) << sim::spaced_hex(e.bytes);
  }
  ASSERT_GT(expected.size(), 30u);
  for (const auto& l : expected) EXPECT_LE(l.size(), 48u) << l;
  EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](const std::string& l) {
    return l.rfind("TOTAL", 0) == 0 && l.find("17,00") != std::string::npos;
  }));
  enter("escpos");
  const pid_t pid =
      start_sim({"--link", path("escpos/COM2"), "--model", "2", "--paper", path("paper.txt")});
  ASSERT_GT(pid, 0);
  setenv("VORNPLAT_COM2", path("escpos/COM2").c_str(), 1);
  ASSERT_TRUE(write_file("EMUL.INI", "FW_MODELO_IMPRESSORA=2\nFW_VELOC_SERIAL=115200\n"));
  Harness h("FPEMU_ESCPOS.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  h.set_port(2);
  day(h, 48);
  std::vector<std::string> got;
  for (int k = 0; k < 1000; ++k) {
    got = split_lf(read_file(path("paper.txt")));
    if (got.size() >= expected.size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  h.unload();
  EXPECT_EQ(stop_sim(pid), 0);
  EXPECT_EQ(got, expected);
}

// The speed a pseudo-terminal keeps while the build holds it.
TEST_F(EscposExports, SpeedOnThePseudoTerminal) {
  struct Case {
    int setting;
    speed_t baud;
    int shown;
  };
  for (const Case c : {Case{4800, B9600, 9600}, Case{38400, B38400, 38400}}) {
    SCOPED_TRACE(c.setting);
    enter("speed" + std::to_string(c.setting));
    vorn::testing::PtyPair pty;
    setenv("VORNPLAT_COM2", pty.slave_path().c_str(), 1);
    ASSERT_TRUE(write_file(
        "EMUL.INI", "FW_MODELO_IMPRESSORA=2\nFW_VELOC_SERIAL=" + std::to_string(c.setting) + "\n"));
    Harness h("FPEMU_ESCPOS.DLL");
    ASSERT_TRUE(h.load()) << h.error();
    h.set_port(2);
    h.set_mode();
    h.run('!', "x");
    EXPECT_FALSE(pty.read_master(64, 3000).empty());
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.baud);
    // stty on the same terminal (the build holds it exclusively, so stty
    // reads it as its standard input rather than opening it again).
    EXPECT_EQ(stty_speed(pty.slave()), std::to_string(c.shown));
    h.unload();
  }
}

TEST_F(EscposExports, SocatTapDumpIsTheJournal) {
  enter("tap");
  vorn::testing::SocatTap tap(dir() + "/tap");
  ASSERT_TRUE(tap.ready());
  const pid_t pid = start_sim({"--tty", tap.right(), "--model", "2", "--journal", path("j.txt")});
  ASSERT_GT(pid, 0);
  setenv("VORNPLAT_COM2", tap.left().c_str(), 1);
  ASSERT_TRUE(write_file("EMUL.INI", "FW_MODELO_IMPRESSORA=2\n"));
  Harness h("FPEMU_ESCPOS.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  h.set_port(2);
  h.set_mode();
  EXPECT_EQ(h.result('!', "LINHA LIVRE \xC7\xC3O"), 0);
  EXPECT_EQ(h.result('"', "EXPANDIDA"), 0);
  EXPECT_EQ(h.result('U', "00"), 0);
  std::size_t seen = 0;
  for (int k = 0; k < 1000; ++k) {
    seen = journal_bytes(read_file(path("j.txt"))).size();
    if (seen >= 40) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  h.unload();
  EXPECT_EQ(stop_sim(pid), 0);
  std::string to_right, to_left;
  tap.finish(&to_right, &to_left);
  EXPECT_GE(to_right.size(), 40u);
  EXPECT_EQ(sim::spaced_hex(journal_bytes(read_file(path("j.txt")))), sim::spaced_hex(to_right));
}

}  // namespace
