// Real peers a test case starts for itself and ends when the object goes:
// each runs as an argument vector on 127.0.0.1 and a free port, in its own
// process group, behind coreutils timeout (a limit of its own), and is ended
// by pid. A missing program fails the case.
#pragma once

#include <string>

#include "vorn/testing/tcp.hpp"

namespace vorn::testing {

// testing/peers/http_echo.py under Debian's /usr/bin/python3, started in
// `folder` (where its /file/NAME answers are read from).
class HttpEchoPeer {
 public:
  explicit HttpEchoPeer(const std::string& folder, int limit_s = 120);
  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;

 private:
  int port_ = 0;
  bool ok_ = false;
  PeerProcess proc_;
};

}  // namespace vorn::testing
