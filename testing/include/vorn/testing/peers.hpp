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

// tinyproxy -d -c <folder>/tinyproxy.conf: an HTTP proxy (CONNECT to any
// port included) on 127.0.0.1 that admits only 127.0.0.1 and asks for Basic
// authentication with a user and password made for this peer. Its log is
// <folder>/tinyproxy.log.
class TinyproxyPeer {
 public:
  explicit TinyproxyPeer(const std::string& folder, int limit_s = 120);
  bool ok() const { return ok_; }
  int port() const { return port_; }
  // "127.0.0.1:<port>", as a proxy setting names it.
  std::string address() const;
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // "user:password", as a proxy authorisation setting holds it.
  std::string credentials() const { return user_ + ":" + password_; }

 private:
  int port_ = 0;
  bool ok_ = false;
  std::string user_, password_;
  PeerProcess proc_;
};

// openssl s_server -WWW -Verify 1 on 127.0.0.1, serving the files of
// `folder`. It makes in <folder>/tls: a CA, a server certificate for IP
// 127.0.0.1 signed by it, a client certificate (signed by it too) whose key
// has a pass phrase from `openssl rand -hex 16` (client.pem: certificate
// and encrypted key), and a second CA that signed nothing. The server
// refuses a handshake without a client certificate of its CA.
class TlsPeer {
 public:
  explicit TlsPeer(const std::string& folder, int limit_s = 120);
  bool ok() const { return ok_; }
  int port() const { return port_; }
  // "https://127.0.0.1:<port><path>".
  std::string url(const std::string& path = "/") const;
  const std::string& ca_file() const { return ca_; }
  const std::string& other_ca_file() const { return other_ca_; }
  const std::string& client_pem() const { return client_; }
  const std::string& pass_phrase() const { return pass_phrase_; }

 private:
  int port_ = 0;
  bool ok_ = false;
  std::string ca_, other_ca_, client_, pass_phrase_;
  PeerProcess proc_;
};

// Lower-case hexadecimal of `bytes` random bytes (credentials of peers).
std::string random_hex(int bytes);

}  // namespace vorn::testing
