#include "vorn/testing/peers.hpp"

#include "vorn/testing/support.hpp"

namespace vorn::testing {

HttpEchoPeer::HttpEchoPeer(const std::string& folder, int limit_s) : port_(free_port()) {
  proc_ = PeerProcess({"/usr/bin/env", "-C", folder, "timeout", std::to_string(limit_s),
                       "/usr/bin/python3", source_dir() + "/testing/peers/http_echo.py",
                       "127.0.0.1", std::to_string(port_)});
  ok_ = proc_.running() && wait_listening(port_, 30000);
}

std::string HttpEchoPeer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace vorn::testing
