// Keys from a real terminal: the driver runs in a tmux pane, `send-keys`
// types, and `capture-pane` shows the codes getch returned.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "vorn/testing/support.hpp"

extern char** environ;

namespace {

// Runs a program with these arguments (no shell); its status and output.
int run(const std::vector<std::string>& args, std::string* out = nullptr) {
  int p[2];
  if (::pipe(p) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Without a reader the output goes to /dev/null: the tmux server that a
  // first command starts keeps its standard output for its whole life.
  if (out)
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  posix_spawn_file_actions_addclose(&fa, p[1]);
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s{"LANG=C.UTF-8"};
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    if (s.rfind("LANG=", 0) && s.rfind("LC_ALL=", 0) && s.rfind("LC_CTYPE=", 0) && s.rfind("TMUX", 0))
      env_s.push_back(s);
  }
  std::vector<char*> envp;
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(p[1]);
  std::string text;
  if (rc == 0) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(p[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(p[0]);
  int st = 0;
  if (rc != 0 || ::waitpid(pid, &st, 0) != pid) return -1;
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class Tmux : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    if (run({"tmux", "-V"}) != 0) GTEST_SKIP() << "tmux is not installed";
    sock_ = path("tmux.sock");
    const std::string driver = vorn::testing::build_dir() + "/tests/wincon_driver";
    ASSERT_EQ(tmux({"-f", "/dev/null", "new-session", "-d", "-s", "k", "-x", "80", "-y", "25", "-e",
                    "LANG=C.UTF-8", driver, "keys"}),
              0);
    started_ = true;
    tmux({"set-option", "-t", "k", "remain-on-exit", "on"});
    ASSERT_TRUE(wait_for("ready")) << capture();
  }
  void TearDown() override {
    if (started_) tmux({"kill-server"});
    TempWorkDir::TearDown();
  }

  int tmux(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), {"tmux", "-u", "-S", sock_});
    return run(args, out);
  }
  std::string capture() {
    std::string out;
    tmux({"capture-pane", "-p", "-t", "k"}, &out);
    return out;
  }
  bool wait_for(const std::string& text, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (capture().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Sends one key and answers the code the driver printed for it.
  int code_of(const std::vector<std::string>& keys) {
    ++n_;
    std::vector<std::string> a{"send-keys", "-t", "k"};
    a.insert(a.end(), keys.begin(), keys.end());
    tmux(a);
    const std::string mark = "\n" + std::to_string(n_) + ":";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      const std::string screen = "\n" + capture();
      const auto at = screen.find(mark);
      if (at != std::string::npos) {
        const auto eol = screen.find('\n', at + 1);
        const std::string line = screen.substr(at + mark.size(), eol - at - mark.size());
        if (!line.empty()) return std::stoi(line);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -9999;
  }

  std::string sock_;
  bool started_ = false;
  int n_ = 0;
};

TEST_F(Tmux, KeysGiveTheirCodes) {
  struct Case {
    std::vector<std::string> keys;
    int code;
  };
  const Case cases[] = {
      {{"F1"}, 187},      {{"S-F1"}, 212},    {{"M-F1"}, 232},     {{"C-F1"}, 222},
      {{"F4"}, 190},      {{"F5"}, 191},      {{"S-F5"}, 216},     {{"F10"}, 196},
      {{"F11"}, 197},     {{"S-F11"}, 180},   {{"C-F11"}, 182},    {{"F12"}, 198},
      {{"M-F12"}, 179},   {{"S-F12"}, 181},   {{"IC"}, 210},       {{"DC"}, 211},
      {{"Home"}, 199},    {{"End"}, 207},     {{"PPage"}, 201},    {{"NPage"}, 209},
      {{"Up"}, 200},      {{"Down"}, 208},    {{"Right"}, 205},    {{"Left"}, 203},
      {{"C-Left"}, 243},  {{"M-Up"}, 137},    {{"C-Home"}, 247},   {{"S-IC"}, 210},
      {{"M-a"}, 158},     {{"M-A"}, 158},     {{"M-z"}, 172},      {{"BSpace"}, 8},
      {{"Enter"}, 13},    {{"x"}, 'x'},       {{"-l", "\xc3\xa7"}, -25},
      {{"Escape"}, 27},   {{"C-a"}, 1},       {{"Tab"}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.back());
    EXPECT_EQ(code_of(c.keys), c.code) << capture();
  }
}

TEST_F(Tmux, ALoneEscapeAfterTheQuietTimeThenAnAltKey) {
  EXPECT_EQ(code_of({"Escape"}), 27);
  // Escape and a letter sent apart are two keys; together they are Alt.
  EXPECT_EQ(code_of({"Escape"}), 27);
  EXPECT_EQ(code_of({"b"}), 'b');
  EXPECT_EQ(code_of({"M-b"}), 176);
  EXPECT_EQ(code_of({"q"}), 'q');
  // 'q' ends the driver.
  std::string dead;
  for (int i = 0; i < 200 && dead != "1\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tmux({"display-message", "-p", "-t", "k", "#{pane_dead}"}, &dead);
  }
  EXPECT_EQ(dead, "1\n");
}

}  // namespace
