// A station in its own process: the stationnet-host program in its own
// working folder, driven line by line through its standard input.
#pragma once
#include <sys/types.h>

#include <string>

namespace stationtest {

class Station {
 public:
  // Starts the host in `folder` (which holds its settings files); it ends
  // itself after limit_s seconds.
  explicit Station(const std::string& folder, int limit_s = 90);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;
  bool ok() const { return pid_ > 0; }
  // Sends one command and returns its one-line answer (empty on time-out).
  std::string cmd(const std::string& line, int timeout_ms = 10000);
  int cmd_int(const std::string& line, int timeout_ms = 10000);
  // Writes a command without waiting for its answer.
  void send_only(const std::string& text);
  void stop();

 private:
  pid_t pid_ = -1;
  int in_fd_ = -1, out_fd_ = -1;
  std::string pending_;
};

// The folder of the test programs (where stationnet-host is built).
std::string host_program();

}  // namespace stationtest
