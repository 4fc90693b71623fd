// Real peers a test case starts for itself and ends when the object goes:
// each runs as an argument vector on 127.0.0.1 and a free port, in its own
// process group, behind coreutils timeout (a limit of its own), and is ended
// by pid. A missing program fails the case.
#pragma once

#include <string>
#include <vector>

#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"
#include "vorn/testing/wspeers.hpp"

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

// testing/peers/soap_service.py (spyne, Soap11 with the lxml validator,
// target namespace urn:vornws) under Debian's /usr/bin/python3: the
// operations eco and falha at any path.
class SoapServicePeer {
 public:
  explicit SoapServicePeer(const std::string& folder, int limit_s = 120);
  bool ok() const { return ok_; }
  int port() const { return port_; }

 private:
  int port_ = 0;
  bool ok_ = false;
  PeerProcess proc_;
};

// testing/peers/ftp_server.py (pyftpdlib) under /usr/bin/python3: one
// user with a generated password and full rights on <folder>/ftproot
// (made here), commands logged to <folder>/ftp_commands.log. Folders named
// "hostile" list crafted names beside their real entries; LIST fails in
// folders named "broken".
class FtpPeer {
 public:
  explicit FtpPeer(const std::string& folder, int limit_s = 120);
  bool ok() const { return ok_; }
  int port() const { return port_; }
  const std::string& root() const { return root_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // "ftp://127.0.0.1:<port>".
  std::string url() const;
  // The commands the server received, one a line.
  std::string commands() const;
  void clear_commands() const;

 private:
  int port_ = 0;
  bool ok_ = false;
  std::string root_, user_, password_, log_;
  PeerProcess proc_;
};

// OpenSSH's sshd with its internal SFTP server on 127.0.0.1, for the user
// "vornsftp" (made with useradd -m when missing) with a password generated
// for this peer (chpasswd), a host key made in <folder>/ssh and the files
// under <folder>/sftproot (made here, open to that user). It needs root:
// without it ok() is false and error() says so. known_hosts() is the file
// ssh-keyscan printed once the server answered. Peers of parallel cases
// share the user, so each holds a lock on /run/vornsftp.lock while it lives.
class SftpPeer {
 public:
  explicit SftpPeer(const std::string& folder, int limit_s = 120);
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::string& root() const { return root_; }
  const std::string& known_hosts() const { return known_hosts_; }
  // "sftp://127.0.0.1:<port>" + root().
  std::string url() const;

 private:
  int port_ = 0;
  bool ok_ = false;
  // Taken first, released last.
  struct UserLock {
    int fd = -1;
    UserLock();
    ~UserLock();
    UserLock(const UserLock&) = delete;
    UserLock& operator=(const UserLock&) = delete;
  } lock_;
  std::string error_, user_ = "vornsftp", password_, root_, known_hosts_;
  PeerProcess proc_;
};

// tinyproxy -d -c <folder>/tinyproxy.conf: an HTTP proxy (CONNECT to any
// port included) on 127.0.0.1 that admits only 127.0.0.1 and asks for Basic
// authentication with a user and password made for this peer. Its log is
// <folder>/tinyproxy.log.
class TinyproxyPeer {
 public:
  // With basic_auth false it asks for no credentials (user() and
  // password() are still made, and unused).
  explicit TinyproxyPeer(const std::string& folder, int limit_s = 120, bool basic_auth = true);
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

// The back-office peer: testing/node/backoffice/server.js (npm soap, the
// WSDLs of testing/node/backoffice/wsdl) under /usr/bin/node, journaling
// into <folder>/peer (requests.jsonl, req-NNNN.xml) and following
// <folder>/peer/script.json. It picks its own free port (told by its
// "PORT <n>" line); `also_port` adds a second listener. With
// `content_length` every answer carries a Content-Length (node's chunked
// encoding otherwise). It ends itself after 10 minutes.
class BackofficePeer {
 public:
  explicit BackofficePeer(const std::string& folder, int also_port = 0,
                          bool content_length = false);
  bool ok() const { return ok_; }
  int port() const { return port_; }
  // "127.0.0.1:<port>", as a layer file's endereco names it.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& dir() const { return dir_; }
  // Writes the script the peer reads at every request.
  bool script(const std::string& json) const;
  // The journal's lines, one JSON object each.
  std::vector<std::string> journal() const;
  // The raw body of the n-th request (from 1).
  std::string body(int n) const;

 private:
  int port_ = 0;
  bool ok_ = false;
  std::string dir_;
  PeerProcess proc_;
};

// testing/peers/backoffice_spyne.py (spyne, Soap11 without a validator,
// target namespace urn:TerminalDeConsulta) under Debian's /usr/bin/python3:
// the price service's buscarPreco at any path (see the script).
class BackofficeSpynePeer {
 public:
  explicit BackofficeSpynePeer(const std::string& folder, int limit_s = 120);
  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int port_ = 0;
  bool ok_ = false;
  PeerProcess proc_;
};

// Lower-case hexadecimal of `bytes` random bytes (credentials of peers).
std::string random_hex(int bytes);

// A RabbitMQ broker of the case's own (Debian's rabbitmq-server), run from
// `folder`, which is also HOME for the broker and rabbitmqctl (so the
// Erlang cookie is the case's): its own epmd and node on free ports of
// 127.0.0.1, no plugins, a user "vornci" with a random password on "/" and
// no guest (the broker's default user, from <folder>/rabbitmq.conf, mode
// 0600), ready once its AMQP port listens. ok() is false when it did not
// start (the reason in error()). When the object goes: the broker is asked
// to stop (SIGTERM), then the broker and epmd are ended by pid if they
// still run. epmd outlives the broker: a rabbitmqctl call that finds no
// epmd starts one of its own, so ctl() refuses to run without it.
class RabbitmqPeer {
 public:
  explicit RabbitmqPeer(const std::string& folder, int limit_s = 290);
  ~RabbitmqPeer();
  RabbitmqPeer(const RabbitmqPeer&) = delete;
  RabbitmqPeer& operator=(const RabbitmqPeer&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& host() const { return host_; }
  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::string& node() const { return node_; }
  int epmd_port() const { return epmd_port_; }
  // A file holding the password alone (mode 0600), for clients started by
  // the test.
  std::string password_file() const { return folder_ + "/amqp.senha"; }
  // rabbitmqctl -n <node> <args...> in the broker's environment: exit status
  // and standard output with standard error.
  struct CtlResult {
    int status = -1;
    std::string out;
  };
  CtlResult ctl(const std::vector<std::string>& args) const;
  // testing/peers/amqp_client.py (pika, Debian's /usr/bin/python3) logged in
  // as the peer's user: <command> <args...> (see the script).
  CtlResult client(const std::vector<std::string>& args) const;

 private:
  std::vector<std::string> environment() const;

  std::string folder_;
  std::string host_ = "127.0.0.1";
  std::string user_ = "vornci";
  std::string password_;
  std::string node_;
  std::string error_;
  int port_ = 0;
  int dist_port_ = 0;
  int epmd_port_ = 0;
  int ctl_port_ = 0;
  bool ok_ = false;
  PeerProcess epmd_;
  PeerProcess server_;
};

// testing/peers/rfc2217_loop.py under Debian's /usr/bin/python3: pyserial's
// RFC 2217 port manager in front of loop:// (the data comes back, CTS
// follows RTS, DSR follows DTR), on 127.0.0.1. It binds `port` itself (0:
// a free one) and prints it; a restarted peer can take the old port again.
// Every setting it applied is a line of its log ("line 9600 8 N 1",
// "line 38400 8 O 2", "dtr 1", "rts 0", "break 1", "purge input",
// "purge output", "connect", "hangup").
class Rfc2217LoopPeer {
 public:
  explicit Rfc2217LoopPeer(const std::string& folder, int port = 0, int limit_s = 120);
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> log() const;
  // Waits until the log holds the line (counted from the start); false on time-out.
  bool wait_log(const std::string& line, int timeout_ms = 3000) const;
  void clear_log() const;
  pid_t pid() const { return proc_.pid(); }
  void stop() { proc_.stop(); }

 private:
  int port_ = 0;
  std::string log_;
  PeerProcess proc_;
};

// testing/peers/rfc2217_client.py under Debian's /usr/bin/python3: pyserial's
// rfc2217:// client running the given steps against `url`, one output line
// per step (see the script for the steps). Ends by itself after limit_s.
CommandResult run_rfc2217_client(const std::string& url, const std::vector<std::string>& steps,
                                 int limit_s = 30);

}  // namespace vorn::testing
