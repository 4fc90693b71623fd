#include "vorn/testing/tcp.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "vorn/plat/boundary.hpp"

extern char** environ;

namespace vorn::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Every peer ends itself after this long even if a test forgets it.
constexpr int kPeerLimitS = 120;

// Port and address are stored in network byte order, as the socket calls expect. Port 0 asks bind
// for a free one.
sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Gives the port the kernel chose for a socket bound to port 0, or 0 when it cannot be read.
int bound_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// A listening socket on 127.0.0.1 and a free port.
int listen_loopback(int backlog, int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  *port = bound_port(fd);
  return fd;
}

// Goes in front of each PythonPeer script. listen() prints the "PORT n" line that the PythonPeer
// constructor waits for, and say() flushes so the line arrives at once. recv_exact() returns fewer
// than n bytes if the other side closes first.
const char kPrelude[] = R"PY(
import os, socket, struct, sys, time, signal
def say(text):
    sys.stdout.write(str(text) + "\n")
    sys.stdout.flush()
def listen(backlog=5, rcvbuf=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind(("127.0.0.1", 0))
    s.listen(backlog)
    say("PORT %d" % s.getsockname()[1])
    return s
def recv_exact(c, n):
    data = b""
    while len(data) < n:
        part = c.recv(n - len(data))
        if not part:
            break
        data += part
    return data
)PY";

}  // namespace

// The probe socket is closed before returning so the caller can bind the port itself. Nothing
// reserves the number from then on. 0 means that no listener could be opened.
int free_port() {
  int port = 0;
  const int fd = listen_loopback(1, &port);
  if (fd >= 0) ::close(fd);
  return port;
}

namespace {

// The listening sockets of 127.0.0.1 (IPv4): port and socket inode.
std::vector<std::pair<int, unsigned long>> loopback_listeners() {
  std::vector<std::pair<int, unsigned long>> out;
  std::ifstream f("/proc/net/tcp");
  std::string line;
  // The first line holds the column titles.
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state, queues, timer, retr, uid, tmo;
    unsigned long inode = 0;
    in >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> tmo >> inode;
    int32_t port = 0;
    if (state != "0A" || local.rfind("0100007F:", 0) != 0 ||
        !vorn::plat::parse_i32(local.c_str() + 9, 0, 65535, &port, 16))
      continue;
    out.emplace_back(port, inode);
  }
  return out;
}

// The socket inodes open in the processes of the group.
std::vector<unsigned long> group_sockets(pid_t group) {
  std::vector<unsigned long> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* e = ::readdir(proc)) {
    int64_t pid = 0;
    // The process directories are those with a number for a name; other entries of /proc are
    // skipped.
    if (!vorn::plat::parse_i64(e->d_name, 1, INT32_MAX, &pid)) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string text;
    std::getline(stat, text);
    // pid (comm) state ppid pgrp: the name may hold blanks and brackets.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    // Compares the process group, not the pid, because a socket may belong to a child of the
    // program that was started, as when timeout runs socat.
    if (pgrp != group) continue;
    const std::string fds = "/proc/" + std::string(e->d_name) + "/fd";
    DIR* d = ::opendir(fds.c_str());
    // A process may end during the scan or deny access to its descriptors; it is then left out.
    if (!d) continue;
    while (dirent* fe = ::readdir(d)) {
      char target[64];
      // readlinkat adds no terminator, so one byte is kept free for it. Entries that are no links,
      // such as "." and "..", fail here and are skipped.
      const ssize_t n = ::readlinkat(::dirfd(d), fe->d_name, target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      unsigned long inode = 0;
      if (std::sscanf(target, "socket:[%lu]", &inode) == 1) out.push_back(inode);
    }
    ::closedir(d);
  }
  ::closedir(proc);
  return out;
}

// The group's first process runs (an ended one not yet reaped is a zombie).
bool group_alive(pid_t group) {
  if (group <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(group) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  // The state letter stands two places after the last bracket: in "42 (sh) S 1" that is S.
  // Searching from the end copes with brackets in the process name.
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool contains(const std::vector<unsigned long>& v, unsigned long x) {
  for (unsigned long y : v)
    if (y == x) return true;
  return false;
}

}  // namespace

// Finds a port that the group listens on by comparing socket inodes, which lets a server bind port
// 0 without reporting its choice. A port equal to except is passed over, for a group with more
// than one listener. Returns 0 on timeout, or early once the group's first process has ended. At
// least one look is taken even with a timeout of 0.
int listening_port(pid_t group, int timeout_ms, int except) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    const auto listeners = loopback_listeners();
    if (!listeners.empty()) {
      const auto mine = group_sockets(group);
      for (const auto& [port, inode] : listeners)
        if (port != except && contains(mine, inode)) return port;
    }
    // Checked after the look at the sockets, so a dead peer ends the wait without using up the
    // timeout.
    if (!group_alive(group)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < end);
  return 0;
}

// Unlike wait_listening, this asks who owns the listener. Once the port is taken it decides after
// at most one more look instead of waiting out the timeout, so false can mean another process has
// the port, the group has ended or time ran out.
bool wait_own_listener(pid_t group, int port, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    std::vector<unsigned long> there;
    for (const auto& [p, inode] : loopback_listeners())
      if (p == port) there.push_back(inode);
    if (!there.empty()) {
      const auto mine = group_sockets(group);
      for (unsigned long inode : there)
        if (contains(mine, inode)) return true;
      // The group's own socket may be listed an instant later than its
      // bind; one that stays another's is not ours.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto again = group_sockets(group);
      for (unsigned long inode : there)
        if (contains(again, inode)) return true;
      return false;
    }
    if (!group_alive(group)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < end);
  return false;
}

// Accepts a listener of whichever process, and makes no connection that the server would have to
// accept.
bool wait_listening(int port, int timeout_ms) {
  char want[16];
  // Builds the text as the table shows it, with four upper-case hex digits: port 80 becomes
  // "0100007F:0050".
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    std::ifstream f("/proc/net/tcp");
    std::string line;
    std::getline(f, line);
    while (std::getline(f, line)) {
      std::istringstream in(line);
      std::string slot, local, remote, state;
      in >> slot >> local >> remote >> state;
      if (local == want && state == "0A") return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (Clock::now() < end);
  return false;
}

// The connect blocks until it succeeds or fails. The caller owns the descriptor and must close it;
// -1 means failure.
int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// ---- PeerProcess

PeerProcess::PeerProcess(const std::vector<std::string>& argv, bool capture_stdout) {
  // The pointers refer to the strings in argv, which outlive the spawn call. argv needs the
  // program's path as its first entry, since posix_spawn does not search PATH.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (capture_stdout && pipe2(pipe_fds, O_CLOEXEC) == 0) {
    // The copy on descriptor 1 loses close-on-exec, while both original pipe ends close in the
    // child.
    posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 1);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 makes the child leader of a new group whose number is its own pid. wait_exit() and
  // stop() rely on this when they signal -pid_.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals would otherwise pass from the test to the child; a blocked
  // SIGALRM, for one, would disable the alarm in Python peers.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &fa, &attr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The parent must drop its write end, or reading would not reach end of file when the child
  // exits.
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  pid_ = pid;
  out_fd_ = pipe_fds[0];
  if (pid_ < 0 && out_fd_ >= 0) {
    ::close(out_fd_);
    out_fd_ = -1;
  }
}

PeerProcess::~PeerProcess() { stop(); }

// The source gives up pid and descriptor, or its destructor would kill the group that now belongs
// to the new object.
PeerProcess::PeerProcess(PeerProcess&& o) noexcept
    : pid_(o.pid_), out_fd_(o.out_fd_), pending_(std::move(o.pending_)) {
  o.pid_ = -1;
  o.out_fd_ = -1;
}

PeerProcess& PeerProcess::operator=(PeerProcess&& o) noexcept {
  if (this != &o) {
    // The process held so far is ended and reaped before its pid is overwritten.
    stop();
    pid_ = o.pid_;
    out_fd_ = o.out_fd_;
    pending_ = std::move(o.pending_);
    o.pid_ = -1;
    o.out_fd_ = -1;
  }
  return *this;
}

// Returns the next line without its newline. A read may bring several lines or part of one; the
// rest stays in pending_ for later calls. An empty result can be a blank line, a timeout or end of
// output, and a last piece without a newline is not returned.
std::string PeerProcess::read_line(int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    if (out_fd_ < 0) return {};
    // The time left is worked out anew each round, so output that trickles in cannot stretch the
    // total wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return {};
    pollfd p{out_fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return {};
    char buf[512];
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) {
      ::close(out_fd_);
      out_fd_ = -1;
      continue;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

// Returns the exit code, or 128 plus the signal number, so a child ended by SIGKILL (9) gives 137.
// A timeout gives -1 and leaves the child running. After a success pid_ is cleared, so a second
// call gives -1 as well.
int PeerProcess::wait_exit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // The group may hold children still; they go too.
      ::kill(-pid_, SIGKILL);
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Kills first and then reaps, since waiting on a child that still runs could block for good. Both
// members are reset to -1, so repeated calls do nothing.
void PeerProcess::stop() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
  }
  if (out_fd_ >= 0) {
    ::close(out_fd_);
    out_fd_ = -1;
  }
}

// ---- socat peers

// socat binds port 0 itself; the port is read back from its socket.
SocatEcho::SocatEcho() {
  proc_ = PeerProcess({"/usr/bin/timeout", "-s", "KILL", std::to_string(kPeerLimitS),
                       "/usr/bin/socat", "TCP-LISTEN:0,bind=127.0.0.1,fork", "EXEC:cat"});
  // The socket belongs to socat, a child of timeout, so the search goes by the group, whose number
  // is the pid of timeout.
  port_ = proc_.running() ? listening_port(proc_.pid(), 5000) : 0;
  ok_ = port_ > 0;
}

// Without the fork option socat takes one connection, copies it to path in one direction and
// exits; wait_done() depends on that exit.
SocatSink::SocatSink(const std::string& path, int rcvbuf) {
  std::string listen = "TCP-LISTEN:0,bind=127.0.0.1";
  if (rcvbuf > 0) listen += ",rcvbuf=" + std::to_string(rcvbuf);
  proc_ = PeerProcess({"/usr/bin/timeout", "-s", "KILL", std::to_string(kPeerLimitS),
                       "/usr/bin/socat", "-u", listen, "CREATE:" + path});
  port_ = proc_.running() ? listening_port(proc_.pid(), 5000) : 0;
  ok_ = port_ > 0;
}

// False covers a timeout, a non-zero exit code and a call after the exit was already collected.
bool SocatSink::wait_done(int timeout_ms) { return proc_.wait_exit(timeout_ms) == 0; }

// ---- in-process listeners

SilentListener::SilentListener() { fd_ = listen_loopback(16, &port_); }

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

FullBacklogListener::FullBacklogListener() {
  // A backlog of 0 keeps the accept queue as short as the kernel allows, so few connections fill
  // it.
  fd_ = listen_loopback(0, &port_);
  if (fd_ < 0) return;
  // Connects until one stays pending: the accept queue is then full and
  // later SYNs are dropped.
  for (int i = 0; i < 8 && !ok_; ++i) {
    // Non-blocking, so that connect returns at once and the poll below can tell a finished connect
    // from a pending one.
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (c < 0) break;
    sockaddr_in a = loopback(port_);
    ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The fillers stay open for the object's lifetime; they are what keeps the queue full.
    fillers_.push_back(c);
    pollfd p{c, POLLOUT, 0};
    // poll returns 0 when the connect is neither done nor refused after 200 ms, the sign that the
    // queue is full. At most eight are tried, and ok_ stays unset if none of them hangs.
    if (::poll(&p, 1, 200) == 0) ok_ = true;
  }
}

FullBacklogListener::~FullBacklogListener() {
  for (int c : fillers_) ::close(c);
  if (fd_ >= 0) ::close(fd_);
}

// ---- Python peers

PythonPeer::PythonPeer(std::string_view script, const std::vector<std::string>& args, int limit_s) {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/vorn-peer-XXXXXX.py";
  // The 3 is the length of ".py", which mkstemps leaves in place after the X's.
  const int fd = mkstemps(templ.data(), 3);
  if (fd < 0) return;
  std::string text = kPrelude;
  // The time limit goes into the text: no environment change in a process
  // whose other threads may be reading it.
  text += "signal.alarm(" + std::to_string(limit_s > 0 ? limit_s : 60) + ")\n";
  text.append(script);
  text += "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  // Set before the check of the write, so the destructor removes the file even when the script was
  // not started.
  script_path_ = templ;
  if (!written) return;
  std::vector<std::string> argv{"/usr/bin/python3", "-u", script_path_};
  argv.insert(argv.end(), args.begin(), args.end());
  proc_ = PeerProcess(argv, true);
  const std::string line = proc_.read_line(10000);
  int32_t port = 0;
  if (line.rfind("PORT ", 0) == 0 && vorn::plat::parse_i32(line.c_str() + 5, 1, 65535, &port))
    port_ = port;
}

PythonPeer::~PythonPeer() {
  // The interpreter is ended before its script file is deleted.
  proc_.stop();
  if (!script_path_.empty()) ::unlink(script_path_.c_str());
}

}  // namespace vorn::testing
