// End to end with real keys: the demo host runs in a tmux pane, send-keys
// types, capture-pane shows the window's cells and the result.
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

// Runs a program (no shell); its exit status, and its output when asked.
int run(std::vector<std::string> args, std::string* out = nullptr) {
  int p[2];
  if (::pipe(p) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The tmux server a first command starts keeps its output open: without
  // a reader it goes to /dev/null.
  if (out)
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  posix_spawn_file_actions_addclose(&fa, p[1]);
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env{"LANG=C.UTF-8"};
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    if (s.rfind("LANG=", 0) && s.rfind("LC_ALL=", 0) && s.rfind("LC_CTYPE=", 0) && s.rfind("TMUX", 0))
      env.push_back(s);
  }
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(p[1]);
  std::string text;
  if (rc == 0) {
    char buf[4096];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(p[0]);
  int st = 0;
  if (rc != 0 || ::waitpid(pid, &st, 0) != pid) return -1;
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class DemoInTmux : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    if (run({"tmux", "-V"}) != 0) GTEST_SKIP() << "tmux is not installed";
    sock_ = path("tmux.sock");
    const std::string demo = vorn::testing::build_dir() + "/tests/fieldinput_demo";
    ASSERT_EQ(tmux({"-f", "/dev/null", "new-session", "-d", "-s", "f", "-x", "80", "-y", "25", "-e",
                    "LANG=C.UTF-8", demo}),
              0);
    started_ = true;
    tmux({"set-option", "-t", "f", "remain-on-exit", "on"});
  }
  void TearDown() override {
    if (started_) tmux({"kill-server"});
    TempWorkDir::TearDown();
  }
  int tmux(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), {"tmux", "-u", "-S", sock_});
    return run(args, out);
  }
  std::string line(int n) {
    std::string out;
    tmux({"capture-pane", "-p", "-t", "f"}, &out);
    std::size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; ++i) {
      at = out.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return {};
    return out.substr(at, out.find('\n', at) - at);
  }
  bool wait_line(int n, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (line(n).rfind(text, 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string sock_;
  bool started_ = false;
};

TEST_F(DemoInTmux, TypingTwoFiveAndEnterInAVintWindow) {
  ASSERT_TRUE(wait_line(0, "Qtd")) << line(0);
  tmux({"send-keys", "-t", "f", "2"});
  ASSERT_TRUE(wait_line(0, "Qtd    2")) << "[" << line(0) << "]";
  tmux({"send-keys", "-t", "f", "5"});
  ASSERT_TRUE(wait_line(0, "Qtd   25")) << "[" << line(0) << "]";
  tmux({"send-keys", "-t", "f", "Enter"});
  ASSERT_TRUE(wait_line(2, "result=25 end=13")) << "[" << line(2) << "]";
  EXPECT_EQ(line(0).substr(0, 8), "Qtd   25");
  tmux({"send-keys", "-t", "f", "q"});
  std::string dead;
  for (int i = 0; i < 200 && dead != "1\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tmux({"display-message", "-p", "-t", "f", "#{pane_dead}"}, &dead);
  }
  EXPECT_EQ(dead, "1\n");
}

}  // namespace
