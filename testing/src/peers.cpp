#include "vorn/testing/peers.hpp"

#include <unistd.h>

#include <cstdio>
#include <random>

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

std::string random_hex(int bytes) {
  std::random_device rd;
  std::string out;
  char two[3];
  for (int i = 0; i < bytes; ++i) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(rd() & 0xFF));
    out += two;
  }
  return out;
}

TinyproxyPeer::TinyproxyPeer(const std::string& folder, int limit_s)
    : port_(free_port()), user_("u" + random_hex(6)), password_(random_hex(12)) {
  const std::string conf = folder + "/tinyproxy.conf";
  // No ConnectPort line: CONNECT is allowed to every port (TLS and
  // WebSocket peers listen on free ports).
  const std::string text = "Port " + std::to_string(port_) +
                           "\nListen 127.0.0.1\nAllow 127.0.0.1\nBasicAuth " + user_ + " " +
                           password_ + "\nTimeout 60\nMaxClients 200\nLogLevel Info\nLogFile \"" +
                           folder + "/tinyproxy.log\"\n";
  if (!write_file(conf, text) || ::access("/usr/bin/tinyproxy", X_OK) != 0) return;
  proc_ = PeerProcess(
      {"/usr/bin/timeout", std::to_string(limit_s), "/usr/bin/tinyproxy", "-d", "-c", conf});
  ok_ = proc_.running() && wait_listening(port_, 30000);
}

std::string TinyproxyPeer::address() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace vorn::testing
