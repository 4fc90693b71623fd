// The line of a simulated device: the master of a pseudo-terminal it makes
// (with a symlink naming the slave, which a COM<n>= entry points at), or an
// existing terminal (a tap such as socat in between).
#pragma once
#include <string>
#include <string_view>

#include "vorn/sim/dev/stop.hpp"

namespace vorn::sim::dev {

class Link {
 public:
  Link() = default;
  ~Link();  // closes the line and removes the symlink
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // A pseudo-terminal whose slave is raw at once (nothing written before the
  // opener's own set-up is echoed or translated) and carries the set-up
  // marker; with `link`, a symlink to the slave there (replacing a stale one).
  bool open_pty(const std::string& link = "");
  // An existing terminal, made raw.
  bool open_tty(const std::string& path);

  bool is_open() const { return fd_ >= 0; }
  bool is_pty() const { return pty_; }
  int fd() const { return fd_; }
  // The slave's path (pty) or the terminal's.
  const std::string& slave_path() const { return slave_; }

  // True once for every new set-up of the slave since the last call: the
  // opener's termios replaced the marker kept in VTIME (an opening shows even
  // when the slave was closed only for an instant). The marker is put back.
  bool set_up_again();

  // Writes every byte, waiting while the line is full; false when the peer
  // is gone or the stop signal is raised.
  bool write_all(std::string_view bytes, const StopSignal& stop) const;

 private:
  int fd_ = -1;
  bool pty_ = false;
  std::string slave_;
  std::string link_;
};

}  // namespace vorn::sim::dev
