/*
 * Starts helper servers for tests as child processes, two WebSocket echo peers and a squid proxy,
 * and builds the command line of a WebSocket client. The echo peers let the kernel choose the port
 * and read it back from the running process, while squid must be told a port beforehand. In both
 * cases ok_ becomes true only after the port is known to listen, so callers must check it before
 * they use the port. The commands run under timeout, which bounds their life even if a test never
 * stops them.
 */
#include <unistd.h>

#include "vorn/testing/peers.hpp"
#include "vorn/testing/support.hpp"

namespace vorn::testing {

WsEchoPeer::WsEchoPeer(const std::string& folder, int limit_s)
    : WsEchoPeer(folder, {"/usr/bin/node", source_dir() + "/testing/node/ws_echo.js"}, limit_s) {}

WsEchoPeer::WsEchoPeer(const std::string& folder, const std::vector<std::string>& program,
                       int limit_s) {
  // env -C sets the working folder before timeout and the program start, so relative paths in the
  // program resolve there.
  std::vector<std::string> argv = {"/usr/bin/env", "-C", folder, "/usr/bin/timeout",
                                   std::to_string(limit_s)};
  argv.insert(argv.end(), program.begin(), program.end());
  argv.push_back("127.0.0.1");
  argv.push_back("0");
  proc_ = PeerProcess(argv, true);
  // The port is looked up only after the program has said LISTENING, since before that there may
  // be no socket to find.
  if (!proc_.running() || proc_.read_line(30000) != "LISTENING") return;
  port_ = listening_port(proc_.pid(), 5000);
  ok_ = port_ > 0;
}

// The script must follow the same contract as the Node one: take the address and port as its last
// arguments and print LISTENING when ready.
PyWebsocketsPeer::PyWebsocketsPeer(const std::string& folder, int limit_s)
    : WsEchoPeer(folder, {"/usr/bin/python3", source_dir() + "/testing/peers/ws_echo.py"},
                 limit_s) {}

// Both clients take the same arguments in the same order, URL, protocols, then steps, so a test
// can run unchanged against either. A kind other than kNodeWs gets the Python client.
std::vector<std::string> ws_client_start_args(WsClientKind kind, const std::string& url,
                                              const std::string& protocols,
                                              const std::vector<std::string>& steps) {
  std::vector<std::string> argv = {"/usr/bin/timeout", "30"};
  if (kind == WsClientKind::kNodeWs) {
    argv.push_back("/usr/bin/node");
    argv.push_back(source_dir() + "/testing/node/ws_client.js");
  } else {
    argv.push_back("/usr/bin/python3");
    argv.push_back(source_dir() + "/testing/peers/ws_client.py");
  }
  argv.push_back(url);
  argv.push_back(protocols);
  argv.insert(argv.end(), steps.begin(), steps.end());
  return argv;
}

SquidPeer::SquidPeer(const std::string& folder, int limit_s) {
  const std::string dir = folder + "/squid";
  // squid drops root for its own user, which must reach the case's folder
  // and write the pid and logs in its own.
  if (run_command("chmod o+x '" + folder + "' && mkdir -p '" + dir + "' && chmod 0777 '" + dir +
                  "' && echo made")
          .out != "made\n") {
    // The final echo runs only when each step of the && chain succeeded, so other output means the
    // folder is not ready.
    return;
  }
  const std::string conf = dir + "/squid.conf";
  if (::access("/usr/sbin/squid", X_OK) != 0) return;
  // squid takes no port 0: a free one, another while a process outside the
  // peer holds it.
  for (int attempt = 0; attempt < 5 && !ok_; ++attempt) {
    // Another process can take the port between this call and squid's bind, hence the new port on
    // each attempt.
    port_ = free_port();
    const std::string text = "http_port 127.0.0.1:" + std::to_string(port_) +
                             "\n"
                             "acl localnet src 127.0.0.1/32\n"
                             "http_access allow localnet\n"
                             "http_access deny all\n"
                             "cache deny all\n"
                             "pid_filename " +
                             dir + "/squid.pid\naccess_log stdio:" + dir +
                             "/access.log\ncache_log " + dir + "/cache.log\ncoredump_dir " + dir +
                             "\nshutdown_lifetime 0 seconds\n";
    if (!write_file(conf, text)) return;
    // -N keeps squid in the foreground, so it stays under timeout and under this process handle.
    proc_ = PeerProcess(
        {"/usr/bin/timeout", std::to_string(limit_s), "/usr/sbin/squid", "-N", "-f", conf});
    ok_ = proc_.running() && wait_own_listener(proc_.pid(), port_, 30000);
    // A failed attempt must end before the next one, which writes the same configuration and pid
    // file.
    if (!ok_) proc_.stop();
  }
}

}  // namespace vorn::testing
