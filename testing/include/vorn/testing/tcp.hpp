// Loopback TCP peers for tests: each listens on 127.0.0.1 only, on a port it
// bound itself, and stops by itself (its process group is ended by pid when the
// object goes, and every process also carries its own time limit).
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace vorn::testing {

// A port of 127.0.0.1 that was free a moment ago: for a port that nothing
// listens on. A peer is never started on one (another program may take it
// before the peer binds it): it binds port 0 and the port is read back with
// listening_port(), or, for a program that cannot, it is started on a free
// port again while wait_own_listener() says another process holds it.
int free_port();
// True once something listens on 127.0.0.1:port (read from /proc/net/tcp,
// so no connection is spent on the check).
bool wait_listening(int port, int timeout_ms);
// The port on which a process of the group `group` (a PeerProcess's pid)
// listens on 127.0.0.1, other than `except`, once one does; 0 after the
// time-out or when the group's first process has ended.
int listening_port(pid_t group, int timeout_ms, int except = 0);
// True once a process of the group listens on 127.0.0.1:port. False after
// the time-out, when the group's first process has ended, and at once when
// a process outside the group listens there.
bool wait_own_listener(pid_t group, int port, int timeout_ms);
// A plain blocking client connected to 127.0.0.1:port; -1 on failure.
int connect_loopback(int port);

// A program started in its own process group; stopped (SIGKILL to the
// group, then reaped) by stop() or the destructor.
class PeerProcess {
 public:
  PeerProcess() = default;
  explicit PeerProcess(const std::vector<std::string>& argv, bool capture_stdout = false);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  PeerProcess(PeerProcess&& o) noexcept;
  PeerProcess& operator=(PeerProcess&& o) noexcept;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // One line of the program's standard output (without LF); empty after
  // the time-out or at its end.
  std::string read_line(int timeout_ms);
  // Waits for the program to end by itself; its exit status, -1 on time-out.
  int wait_exit(int timeout_ms);
  void stop();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string pending_;
};

// socat TCP-LISTEN:0,bind=127.0.0.1,fork EXEC:cat
class SocatEcho {
 public:
  SocatEcho();
  int port() const { return port_; }
  bool ok() const { return ok_; }

 private:
  int port_ = 0;
  bool ok_ = false;
  PeerProcess proc_;
};

// One connection whose bytes socat writes into a file. With a receive
// buffer size (SO_RCVBUF) and a delay, it reads slowly.
class SocatSink {
 public:
  explicit SocatSink(const std::string& path, int rcvbuf = 0);
  int port() const { return port_; }
  bool ok() const { return ok_; }
  // Waits until socat has ended (the peer closed); false on time-out.
  bool wait_done(int timeout_ms);
  void stop() { proc_.stop(); }

 private:
  int port_ = 0;
  bool ok_ = false;
  PeerProcess proc_;
};

// A listening socket that never accepts or answers: connections complete
// in its backlog and then hear nothing.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A listener with listen(0) whose backlog is already full: further SYNs are
// dropped, so a connect neither completes nor is refused.
class FullBacklogListener {
 public:
  FullBacklogListener();
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;
  int port() const { return port_; }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::vector<int> fillers_;
};

// A scripted peer in Python (/usr/bin/python3). The script gets the
// prelude below, then its own text; it calls listen() (or
// listen(rcvbuf=n)) which binds 127.0.0.1 on a free port, prints
// "PORT <n>" and returns the listening socket. The runner waits for that
// line. Arguments reach the script as sys.argv[1:]. Every peer ends itself
// after `limit_s` seconds.
//
// Prelude: import os, socket, struct, sys, time; def listen(backlog=5,
// rcvbuf=0); def say(text) prints a line and flushes; def recv_exact(c, n).
class PythonPeer {
 public:
  explicit PythonPeer(std::string_view script, const std::vector<std::string>& args = {},
                      int limit_s = 60);
  ~PythonPeer();
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;
  int port() const { return port_; }
  bool ok() const { return port_ > 0; }
  std::string read_line(int timeout_ms) { return proc_.read_line(timeout_ms); }
  int wait_exit(int timeout_ms) { return proc_.wait_exit(timeout_ms); }
  void stop() { proc_.stop(); }

 private:
  std::string script_path_;
  int port_ = 0;
  PeerProcess proc_;
};

}  // namespace vorn::testing
