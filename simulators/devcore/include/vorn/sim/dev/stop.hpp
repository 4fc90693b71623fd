// Stopping a simulator: the stop signal its worker thread waits on, and the
// process's SIGTERM and SIGINT, taken by sigwait so that a simulator ends
// cleanly (its files written, its link removed) when it is told to.
#pragma once
#include <csignal>

namespace vorn::sim::dev {

// An eventfd raised to stop the worker. Every wait of the worker (poll of
// the line, a delay, a pause between blocks) also watches it.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  int fd() const { return fd_; }
  void raise();
  void clear();
  bool raised() const;
  // Waits up to ms of real time; false when the signal is raised.
  bool pause(int ms) const;

 private:
  int fd_ = -1;
};

// Blocks SIGTERM and SIGINT in the calling thread, so threads started later
// inherit the mask and the signals wait for wait(). Made before any thread.
class TerminationSignals {
 public:
  TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;
  // Waits for one of them; the signal number.
  int wait() const;

 private:
  sigset_t set_{};
};

}  // namespace vorn::sim::dev
