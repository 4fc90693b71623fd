/*
 * Runs programs to their end and drives a terminal program inside a tmux server of its own. The
 * session methods build tmux arguments, command() puts the client options and the session's socket
 * in front, and run_program() spawns the result and waits for it. Screen text comes back the same
 * way, and line(), wait_for() and wait_line() work on a fresh capture each time they look. The
 * constructor starts the session that the other calls address, and the destructor ends the server.
 */
#include "vorn/testing/tmux.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace vorn::testing {

// Returns the exit status, or -1 for empty args, a failed pipe, spawn or wait, and a child ended
// by a signal. *out is replaced only once the child has been reaped.
int run_program(const std::vector<std::string>& args, std::string* out) {
  if (args.empty()) return -1;
  int p[2];
  if (::pipe(p) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Without a reader the output goes to /dev/null: the tmux server that a
  // first command starts keeps its standard output for its whole life.
  if (out) posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  // The actions run in the order they were added, so the write end is copied to descriptor 1
  // before the original is closed.
  posix_spawn_file_actions_addclose(&fa, p[0]);
  posix_spawn_file_actions_addclose(&fa, p[1]);
  std::vector<std::string> a = args;
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env{"LANG=C.UTF-8"};
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    // rfind(prefix, 0) gives 0 only when the entry starts with the prefix, so an entry stays when
    // no test matches. "TMUX" has no equals sign and also drops TMUX_PANE, so a run inside tmux
    // looks like one outside it.
    if (s.rfind("LANG=", 0) && s.rfind("LC_ALL=", 0) && s.rfind("LC_CTYPE=", 0) &&
        s.rfind("TMUX", 0))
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
    // End of file comes only when no write end is open, which is why the parent closed its own
    // copy first.
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;)
      text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(p[0]);
  int st = 0;
  if (rc != 0 || ::waitpid(pid, &st, 0) != pid) return -1;
  if (out) *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool TmuxSession::available() { return run_program({"tmux", "-V"}) == 0; }

TmuxSession::TmuxSession(const std::string& dir, std::string name,
                         const std::vector<std::string>& argv)
    : sock_(dir + "/tmux.sock"), name_(std::move(name)) {
  // An empty configuration and a fixed size of 80 by 25 keep the screen layout the same on any
  // user's machine.
  std::vector<std::string> a{"-f", "/dev/null", "new-session", "-d", "-s", name_,
                             "-x", "80",        "-y",          "25", "-e", "LANG=C.UTF-8"};
  a.insert(a.end(), argv.begin(), argv.end());
  started_ = command(a) == 0;
  // Keeps the pane after its program ends, so that the last screen can still be captured and
  // pane_dead() has a pane to ask about.
  if (started_) command({"set-option", "-t", name_, "remain-on-exit", "on"});
}

TmuxSession::~TmuxSession() {
  if (started_) command({"kill-server"});
}

int TmuxSession::command(std::vector<std::string> args, std::string* out) {
  args.insert(args.begin(), {"tmux", "-u", "-S", sock_});
  return run_program(args, out);
}

void TmuxSession::send_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> a{"send-keys", "-t", name_};
  a.insert(a.end(), keys.begin(), keys.end());
  command(a);
}

std::string TmuxSession::capture() {
  std::string out;
  command({"capture-pane", "-p", "-t", name_}, &out);
  return out;
}

std::string TmuxSession::line(int n) {
  const std::string out = capture();
  std::size_t at = 0;
  // Lines count from 0. In "a\nb\n", n = 1 skips one newline and returns "b"; a line past the end
  // gives an empty string.
  for (int i = 0; i < n && at != std::string::npos; ++i) {
    at = out.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return {};
  return out.substr(at, out.find('\n', at) - at);
}

bool TmuxSession::wait_for(const std::string& text, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The clock is tested before each look, so a timeout of 0 returns false without a capture.
  while (std::chrono::steady_clock::now() < end) {
    if (capture().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool TmuxSession::wait_line(int n, const std::string& prefix, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    // rfind at position 0 is a starts-with test, and an empty prefix matches even a missing line.
    if (line(n).rfind(prefix, 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool TmuxSession::pane_dead() {
  std::string dead;
  command({"display-message", "-p", "-t", name_, "#{pane_dead}"}, &dead);
  // tmux prints the flag with a newline. Any other output, an empty one included, counts as not
  // dead.
  return dead == "1\n";
}

}  // namespace vorn::testing
