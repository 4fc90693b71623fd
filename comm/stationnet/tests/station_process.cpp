/*
 * Starts the host program as a child process and talks to it over two pipes, one feeding its
 * standard input and one bringing back its standard output. The constructor spawns it, cmd writes
 * a line and gathers bytes in pending_ until a newline completes an answer, and stop ends and
 * reaps the child. Answers are matched to commands by order alone: the answer to a send_only stays
 * queued and is what the next cmd returns.
 */
#include "station_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "vorn/testing/support.hpp"

extern char** environ;

namespace stationtest {

std::string host_program() { return vorn::testing::build_dir() + "/tests/stationnet-host"; }

Station::Station(const std::string& folder, int limit_s) {
  int in[2], out[2];
  // Close-on-exec keeps these pipe ends out of other children; the child gets only the copies on
  // descriptors 0 and 1, which dup2 makes without that flag.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 makes the child lead a new group numbered by its own pid, which is why stop can signal
  // -pid_.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // An inherited blocked or ignored SIGALRM would defeat the host's own time limit, which it sets
  // with alarm.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  const std::string prog = host_program();
  const std::string limit = std::to_string(limit_s);
  std::vector<char*> argv{const_cast<char*>(prog.c_str()), const_cast<char*>(folder.c_str()),
                          const_cast<char*>(limit.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, prog.c_str(), &fa, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  ::close(out[1]);
  pid_ = pid;
  in_fd_ = in[1];
  out_fd_ = out[0];
  if (pid_ < 0) stop();
}

Station::~Station() { stop(); }

// Each member goes back to -1 once released, so the destructor may run this again after an
// explicit stop.
void Station::stop() {
  if (in_fd_ >= 0) ::close(in_fd_);
  in_fd_ = -1;
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  out_fd_ = -1;
}

std::string Station::cmd(const std::string& line, int timeout_ms) {
  if (in_fd_ < 0) return {};
  const std::string text = line + "\n";
  if (::write(in_fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string got = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return got;
    }
    // Recomputed on each pass, so partial reads and interrupted polls do not stretch the time-out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return {};
    pollfd p{out_fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return {};
    char buf[65536];
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) return {};
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

void Station::send_only(const std::string& text) {
  if (in_fd_ >= 0 && ::write(in_fd_, text.data(), text.size()) < 0) {}
}

int Station::cmd_int(const std::string& line, int timeout_ms) {
  const std::string r = cmd(line, timeout_ms);
  // -999 marks a missing answer; text that is not a number, such as "OK", comes out as 0.
  return r.empty() ? -999 : std::atoi(r.c_str());
}

}  // namespace stationtest
