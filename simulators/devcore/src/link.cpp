/*
 * Opens the device's end of a line, a new pty's master or an existing terminal, and writes to it
 * in a way that a stop can interrupt. On a pty, a marker in the slave's VTIME tells whether a
 * program has set the slave up since: open_pty() plants it, and set_up_again() looks for it and
 * replants it.
 */
#include "vorn/sim/dev/link.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace vorn::sim::dev {

namespace {

constexpr unsigned char kSetupMarker = 7;  // VTIME of a slave nobody has set up

}  // namespace

Link::~Link() {
  if (fd_ >= 0) ::close(fd_);
  if (!link_.empty()) ::unlink(link_.c_str());
}

bool Link::open_pty(const std::string& link) {
  const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return false;
  char name[128];
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
    ::close(m);
    return false;
  }
  // Opened briefly to make the slave raw, so that its default echo does not send the device's own
  // bytes back.
  const int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s >= 0) {
    termios t{};
    if (::tcgetattr(s, &t) == 0) {
      ::cfmakeraw(&t);
      t.c_cc[VMIN] = 0;
      t.c_cc[VTIME] = kSetupMarker;
      ::tcsetattr(s, TCSANOW, &t);
    }
    ::close(s);
  }
  ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
  fd_ = m;
  pty_ = true;
  slave_ = name;
  if (!link.empty()) {
    ::unlink(link.c_str());
    if (::symlink(name, link.c_str()) != 0) return false;
    // Stored only once the symlink exists, so after a failure the destructor has no path to
    // remove.
    link_ = link;
  }
  return true;
}

bool Link::open_tty(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  termios t{};
  if (::tcgetattr(fd, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  fd_ = fd;
  pty_ = false;
  slave_ = path;
  return true;
}

bool Link::set_up_again() {
  if (!pty_) return false;
  termios t{};
  // On Linux, the master's descriptor reads and sets the slave's termios, so the slave need not be
  // opened here.
  if (::tcgetattr(fd_, &t) != 0 || t.c_cc[VTIME] == kSetupMarker) return false;
  // Replanting the marker makes each set-up count once.
  t.c_cc[VTIME] = kSetupMarker;
  ::tcsetattr(fd_, TCSANOW, &t);
  return true;
}

bool Link::write_all(std::string_view bytes, const StopSignal& stop) const {
  std::size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Stop is looked at only when the line is full, so bytes that fit still go out after a
      // raise, and a false return may follow a partial write.
      pollfd p[2] = {{fd_, POLLOUT, 0}, {stop.fd(), POLLIN, 0}};
      ::poll(p, 2, 50);
      if (p[1].revents) return false;
      continue;
    }
    return false;  // EIO: the slave went away
  }
  return true;
}

}  // namespace vorn::sim::dev
