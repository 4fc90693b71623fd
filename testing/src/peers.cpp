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

namespace {

// An EC key (fast to make) and a request, signed by the CA when one is
// given (with the extensions), else self-signed as a CA.
bool make_certificate(const std::string& dir, const std::string& name, const std::string& subject,
                      const std::string& ca, const std::string& extensions,
                      const std::string& pass_phrase = "") {
  const std::string key_out =
      pass_phrase.empty() ? " -nodes" : " -passout 'pass:" + pass_phrase + "'";
  const std::string base = "'" + dir + "/" + name;
  std::string cmd;
  if (ca.empty()) {
    cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1" + key_out +
          " -keyout " + base + ".key' -out " + base + ".pem' -days 2 -subj '" + subject + "'";
  } else {
    if (!write_file(dir + "/" + name + ".ext", extensions)) return false;
    cmd = "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1" + key_out +
          " -keyout " + base + ".key' -out " + base + ".csr' -subj '" + subject +
          "' && openssl x509 -req -in " + base + ".csr' -CA '" + dir + "/" + ca + ".pem' -CAkey '" +
          dir + "/" + ca + ".key' -CAcreateserial -days 2 -extfile " + base + ".ext' -out " + base +
          ".pem'";
  }
  return run_command("(" + cmd + ") >/dev/null 2>&1 && echo made").out == "made\n";
}

}  // namespace

TlsPeer::TlsPeer(const std::string& folder, int limit_s) : port_(free_port()) {
  const std::string dir = folder + "/tls";
  if (run_command("mkdir -p '" + dir + "' && echo made").out != "made\n") return;
  pass_phrase_ = run_command("openssl rand -hex 16").out;
  while (!pass_phrase_.empty() && pass_phrase_.back() == '\n') pass_phrase_.pop_back();
  if (pass_phrase_.size() != 32) return;
  if (!make_certificate(dir, "ca", "/CN=vorn test CA", "", "") ||
      !make_certificate(dir, "other_ca", "/CN=vorn other CA", "", "") ||
      !make_certificate(dir, "server", "/CN=127.0.0.1", "ca",
                        "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n") ||
      !make_certificate(dir, "client", "/CN=vorn test client", "ca",
                        "extendedKeyUsage=clientAuth\n", pass_phrase_))
    return;
  ca_ = dir + "/ca.pem";
  other_ca_ = dir + "/other_ca.pem";
  client_ = dir + "/client.pem";
  // libcurl takes the key from the certificate file when no key file is set.
  if (!write_file(client_, read_file(dir + "/client.pem") + read_file(dir + "/client.key"))) return;
  proc_ = PeerProcess({"/usr/bin/env", "-C", folder, "/usr/bin/timeout", std::to_string(limit_s),
                       "/usr/bin/openssl", "s_server", "-quiet", "-accept",
                       "127.0.0.1:" + std::to_string(port_), "-WWW", "-Verify", "1", "-cert",
                       dir + "/server.pem", "-key", dir + "/server.key", "-CAfile", ca_});
  ok_ = proc_.running() && wait_listening(port_, 30000);
}

std::string TlsPeer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace vorn::testing
