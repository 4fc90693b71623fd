// WebSocket peers and an HTTP/1.1 proxy (see peers.hpp for the rules they
// follow): each listens on 127.0.0.1 and a free port.
#pragma once

#include <string>
#include <vector>

#include "vorn/testing/tcp.hpp"

namespace vorn::testing {

// An echo server that accepts any protocol list (answering its first name)
// and prints one line per event ("CONNECT <JSON headers>", "MESSAGE <kind>
// <length>", "CLOSE <code>"), read with read_line().
class WsEchoPeer {
 public:
  // npm ws: node testing/node/ws_echo.js 127.0.0.1 <port>.
  explicit WsEchoPeer(const std::string& folder, int limit_s = 120);
  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string read_line(int timeout_ms) { return proc_.read_line(timeout_ms); }

 protected:
  WsEchoPeer(const std::string& folder, const std::vector<std::string>& program, int limit_s);

 private:
  int port_ = 0;
  bool ok_ = false;
  PeerProcess proc_;
};

// python3-websockets: testing/peers/ws_echo.py under /usr/bin/python3.
class PyWebsocketsPeer : public WsEchoPeer {
 public:
  explicit PyWebsocketsPeer(const std::string& folder, int limit_s = 120);
};

// A client run to its end: testing/node/ws_client.js (npm ws) or
// testing/peers/ws_client.py (python3-websockets) with a URL, a protocol
// list ("-" for none) and steps; its output lines.
enum class WsClientKind { kNodeWs, kPyWebsockets };
std::vector<std::string> ws_client_start_args(WsClientKind kind, const std::string& url,
                                              const std::string& protocols,
                                              const std::vector<std::string>& steps);

// squid -N on 127.0.0.1: an HTTP proxy that answers CONNECT (to any port)
// with an HTTP/1.1 status line; its files in <folder>/squid.
class SquidPeer {
 public:
  explicit SquidPeer(const std::string& folder, int limit_s = 120);
  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int port_ = 0;
  bool ok_ = false;
  PeerProcess proc_;
};

}  // namespace vorn::testing
