/*
 * Wraps an eventfd as a stop flag that poll() can watch beside other descriptors, and collects
 * SIGTERM and SIGINT with sigwait(). A raised flag stays up until clear() reads the counter back
 * to zero.
 */
#include "vorn/sim/dev/stop.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vorn::sim::dev {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void StopSignal::raise() {
  const uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

void StopSignal::clear() {
  uint64_t v;
  [[maybe_unused]] auto n = ::read(fd_, &v, sizeof v);
}

bool StopSignal::raised() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

bool StopSignal::pause(int ms) const {
  // No wait means true, even when the signal is already raised.
  if (ms <= 0) return true;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, ms) == 0;
}

// Construct this before starting threads: they inherit the blocked mask, which keeps the signals
// pending for wait().
TerminationSignals::TerminationSignals() {
  sigemptyset(&set_);
  sigaddset(&set_, SIGTERM);
  sigaddset(&set_, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

int TerminationSignals::wait() const {
  int sig = 0;
  sigwait(&set_, &sig);
  return sig;
}

}  // namespace vorn::sim::dev
