/*
 * Starts real servers and clients as child processes for network tests and works out which
 * loopback port each server took. A constructor prepares files in the case's folder, launches the
 * program and learns the port in one of three ways: the program binds port 0 and the port is read
 * back from its process group, it prints a "PORT <n>" line, or a port is picked first and tried
 * again when lost. A step that fails makes the constructor return early, so a test must check the
 * peer's state before it uses the port or address. What a server records goes to files, which the
 * accessors read again on each call.
 */
#include "vorn/testing/peers.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include "vorn/testing/support.hpp"
#include "vorn/plat/boundary.hpp"

namespace vorn::testing {

namespace {

// Starts a program that takes its port in its arguments or settings and
// cannot bind port 0, on a free port, again on another while a process
// outside the peer holds it. `start(port)` starts `proc` on that port (or
// on one of its own choice) and gives the port, 0 to give up. The port the
// peer listens on, or 0.
template <class Start>
int start_on_own_port(PeerProcess& proc, int timeout_ms, Start start) {
  // Another program can take the port between free_port() and the peer's own bind, so a failed
  // start is repeated with a new port. Five attempts bound the wait: with timeout_ms 30000 the
  // listener checks take at most 150 s in all.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = start(free_port());
    // A start that gives 0, for example because its config file could not be written, ends the
    // loop at once, since another port would not help.
    if (port <= 0) return 0;
    // The port is taken from start's return value and not from free_port(), because start may have
    // used another one.
    if (proc.running() && wait_own_listener(proc.pid(), port, timeout_ms)) return port;
    // The failed process must be gone before the next attempt assigns a new one to proc.
    proc.stop();
  }
  return 0;
}

}  // namespace

// env changes to the folder and then becomes timeout, which runs Python as its child. The listener
// is therefore not the process pid() names but a member of its group, which is why the port is
// looked up by group.
HttpEchoPeer::HttpEchoPeer(const std::string& folder, int limit_s) {
  proc_ = PeerProcess({"/usr/bin/env", "-C", folder, "timeout", std::to_string(limit_s),
                       "/usr/bin/python3", source_dir() + "/testing/peers/http_echo.py",
                       "127.0.0.1", "0"});
  // Port 0 lets the kernel choose, so no other program can take the port first. The lookup gives 0
  // after 30 s, or sooner if the group's first process ends.
  port_ = proc_.running() ? listening_port(proc_.pid(), 30000) : 0;
  ok_ = port_ > 0;
}

std::string HttpEchoPeer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Uses the same start as HttpEchoPeer: port 0 in the arguments, then the real port read back from
// the process group.
SoapServicePeer::SoapServicePeer(const std::string& folder, int limit_s) {
  proc_ = PeerProcess({"/usr/bin/env", "-C", folder, "timeout", std::to_string(limit_s),
                       "/usr/bin/python3", source_dir() + "/testing/peers/soap_service.py",
                       "127.0.0.1", "0"});
  port_ = proc_.running() ? listening_port(proc_.pid(), 30000) : 0;
  ok_ = port_ > 0;
}

// The user name is "f" and 10 hex digits, the password 24 hex digits, new for each peer.
FtpPeer::FtpPeer(const std::string& folder, int limit_s)
    : root_(folder + "/ftproot"),
      user_("f" + random_hex(5)),
      password_(random_hex(12)),
      log_(folder + "/ftp_commands.log") {
  // A root folder left from before is accepted; on another mkdir error no server is started.
  if (::mkdir(root_.c_str(), 0755) != 0 && errno != EEXIST) return;
  proc_ = PeerProcess({"/usr/bin/timeout", std::to_string(limit_s), "/usr/bin/python3",
                       source_dir() + "/testing/peers/ftp_server.py", "127.0.0.1", "0", root_,
                       user_, password_, log_});
  port_ = proc_.running() ? listening_port(proc_.pid(), 30000) : 0;
  ok_ = port_ > 0;
}

std::string FtpPeer::url() const { return "ftp://127.0.0.1:" + std::to_string(port_); }

std::string FtpPeer::commands() const { return read_file(log_); }

// Cuts the file to length 0 instead of removing it, so a descriptor that is open on it still
// refers to the file commands() reads.
void FtpPeer::clear_commands() const { ::truncate(log_.c_str(), 0); }

BackofficePeer::BackofficePeer(const std::string& folder, int also_port, bool content_length)
    : dir_(folder + "/peer") {
  ::mkdir(dir_.c_str(), 0755);
  std::vector<std::string> argv = {
      "/usr/bin/node", source_dir() + "/testing/node/backoffice/server.js", "--dir", dir_};
  if (also_port > 0) {
    argv.push_back("--also-port");
    argv.push_back(std::to_string(also_port));
  }
  if (content_length) argv.push_back("--content-length");
  // Standard output must be captured here, because the port arrives as its first line.
  proc_ = PeerProcess(argv, true);
  if (!proc_.running()) return;
  const std::string line = proc_.read_line(30000);
  // rfind with position 0 only tests the start of the line. After a time-out the line is empty and
  // fails the same test.
  if (line.rfind("PORT ", 0) != 0) return;
  // Skips the five characters of "PORT ", so "PORT 40123" gives 40123.
  port_ = vorn::plat::strtol32(line.c_str() + 5);
  // A printed port counts only once a process of the peer's own group listens on it; the second
  // port is checked only when one was asked for.
  ok_ = port_ > 0 && wait_own_listener(proc_.pid(), port_, 10000) &&
        (also_port <= 0 || wait_own_listener(proc_.pid(), also_port, 10000));
}

bool BackofficePeer::script(const std::string& json) const {
  // Replaced whole, so the peer never reads half a script.
  const std::string tmp = dir_ + "/script.json.tmp";
  // The temporary file lies in the same folder, so rename swaps it in as one step on one file
  // system. If the write fails, the old script stays.
  return write_file(tmp, json) && ::rename(tmp.c_str(), (dir_ + "/script.json").c_str()) == 0;
}

// Gives only lines that end in LF, so a record the server is still writing is left out: "a\nb\nc"
// gives "a" and "b". A missing file gives an empty list.
std::vector<std::string> BackofficePeer::journal() const {
  std::vector<std::string> lines;
  const std::string text = read_file(dir_ + "/requests.jsonl");
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
    lines.push_back(text.substr(start, lf - start));
  return lines;
}

// Pads n to four digits, so 7 reads req-0007.xml. Larger numbers simply get longer, and 32 bytes
// hold the name for every int. The result is empty when there is no such file.
std::string BackofficePeer::body(int n) const {
  char name[32];
  std::snprintf(name, sizeof name, "/req-%04d.xml", n);
  return read_file(dir_ + name);
}

BackofficeSpynePeer::BackofficeSpynePeer(const std::string& folder, int limit_s) {
  proc_ = PeerProcess({"/usr/bin/env", "-C", folder, "timeout", std::to_string(limit_s),
                       "/usr/bin/python3", source_dir() + "/testing/peers/backoffice_spyne.py",
                       "127.0.0.1", "0"});
  port_ = proc_.running() ? listening_port(proc_.pid(), 30000) : 0;
  ok_ = port_ > 0;
}

// The account is shared by the whole machine and each SftpPeer resets its password, so two peers
// at once would lock each other out. flock waits here until the other holder lets go. O_CLOEXEC
// keeps started programs from inheriting the descriptor, which would hold the lock beyond this
// object.
SftpPeer::UserLock::UserLock() {
  if (::geteuid() != 0) return;
  fd = ::open("/run/vornsftp.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::flock(fd, LOCK_EX);
}

SftpPeer::UserLock::~UserLock() {
  // The flock belongs to the open file, so closing its last descriptor releases it.
  if (fd >= 0) ::close(fd);
}

SftpPeer::SftpPeer(const std::string& folder, int limit_s)
    : password_(random_hex(12)), root_(folder + "/sftproot") {
  if (::geteuid() != 0) {
    error_ = "the SFTP peer needs root (useradd, chpasswd, sshd)";
    return;
  }
  const std::string dir = folder + "/ssh";
  // Holds an opening quote that each use must close: q + "/host_key'" becomes one quoted path. The
  // folder's name must not contain a single quote.
  const std::string q = "'" + dir;
  // The user's password is set anew for every peer; folders on the way to
  // the files must be open to it.
  const std::string setup =
      "(id " + user_ + " || useradd -m -s /bin/sh " + user_ + ") >/dev/null 2>&1 && echo '" +
      user_ + ":" + password_ + "' | chpasswd && mkdir -p /run/sshd " + q + "' '" + root_ +
      "' && chmod 0777 '" + root_ + "' && chmod o+x '" + folder +
      "' && ssh-keygen -q -t ed25519 -N '' -f " + q + "/host_key' && echo made";
  // The steps are joined with &&, so "made" appears only when the last one has succeeded. It is
  // searched for, not compared, because the other programs' messages are in the same output.
  if (run_command("(" + setup + ") 2>&1").out.find("made\n") == std::string::npos) {
    error_ = "could not prepare the user, the folders or the host key";
    return;
  }
  // sshd takes no port 0.
  port_ = start_on_own_port(proc_, 30000, [&](int port) {
    // The port stands in the config, so the file is written again for every attempt.
    const std::string config = "ListenAddress 127.0.0.1\nPort " + std::to_string(port) +
                               "\nHostKey " + dir + "/host_key\nPidFile " + dir +
                               "/sshd.pid\nPasswordAuthentication yes\n"
                               "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                               "Subsystem sftp internal-sftp\nAllowUsers " +
                               user_ + "\n";
    if (!write_file(dir + "/sshd_config", config)) return 0;
    // -D keeps sshd in the foreground. As a daemon it would leave the process group, and neither
    // the listener check nor stop() would reach it.
    proc_ = PeerProcess({"/usr/bin/timeout", std::to_string(limit_s), "/usr/sbin/sshd", "-D", "-e",
                         "-f", dir + "/sshd_config"});
    return port;
  });
  if (port_ <= 0) {
    error_ = "sshd did not start";
    return;
  }
  // The host key is fetched from the running server, so this must follow the start. It lets a
  // client verify the host strictly.
  known_hosts_ = dir + "/known_hosts";
  const std::string keys =
      run_command("ssh-keyscan -t ed25519 -p " + std::to_string(port_) + " 127.0.0.1 2>/dev/null")
          .out;
  // The text is checked for a key because a scan that got no answer can leave the output empty.
  if (keys.find("ssh-ed25519") == std::string::npos || !write_file(known_hosts_, keys)) {
    error_ = "ssh-keyscan printed no key";
    return;
  }
  ok_ = true;
}

// root_ is the folder's full path, as the config sets no chroot. It has to start with a slash,
// which also ends the port number.
std::string SftpPeer::url() const { return "sftp://127.0.0.1:" + std::to_string(port_) + root_; }

// Gives two digits per byte, so 12 bytes make 24 characters; zero or less gives an empty string.
// Only 0-9 and a-f occur, so the result needs no quoting in shell lines or config files.
std::string random_hex(int bytes) {
  std::random_device rd;
  std::string out;
  char two[3];
  for (int i = 0; i < bytes; ++i) {
    // The mask keeps the value to two digits, which with the end mark fill the buffer: 0x1A07
    // becomes 07.
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(rd() & 0xFF));
    out += two;
  }
  return out;
}

TinyproxyPeer::TinyproxyPeer(const std::string& folder, int limit_s, bool basic_auth)
    : user_("u" + random_hex(6)), password_(random_hex(12)) {
  const std::string conf = folder + "/tinyproxy.conf";
  // No ConnectPort line: CONNECT is allowed to every port (TLS and
  // WebSocket peers listen on ports of their own). tinyproxy takes no port 0.
  const std::string auth = basic_auth ? "BasicAuth " + user_ + " " + password_ + "\n" : "";
  // Without the program each attempt would start and fail in turn, so its absence is settled
  // first.
  if (::access("/usr/bin/tinyproxy", X_OK) != 0) return;
  port_ = start_on_own_port(proc_, 30000, [&](int port) {
    const std::string text =
        "Port " + std::to_string(port) + "\nListen 127.0.0.1\nAllow 127.0.0.1\n" + auth +
        "Timeout 60\nMaxClients 200\nLogLevel Info\nLogFile \"" + folder + "/tinyproxy.log\"\n";
    if (!write_file(conf, text)) return 0;
    // -d keeps tinyproxy in the foreground and so in the peer's process group.
    proc_ = PeerProcess(
        {"/usr/bin/timeout", std::to_string(limit_s), "/usr/bin/tinyproxy", "-d", "-c", conf});
    return port;
  });
  ok_ = port_ > 0;
}

std::string TinyproxyPeer::address() const { return "127.0.0.1:" + std::to_string(port_); }

namespace {

// An EC key (fast to make) and a request, signed by the CA when one is
// given (with the extensions), else self-signed as a CA.
bool make_certificate(const std::string& dir, const std::string& name, const std::string& subject,
                      const std::string& ca, const std::string& extensions,
                      const std::string& pass_phrase = "") {
  // An empty pass phrase leaves the key file unencrypted, which lets a server load it without a
  // prompt.
  const std::string key_out =
      pass_phrase.empty() ? " -nodes" : " -passout 'pass:" + pass_phrase + "'";
  // Opens a quote that each use closes after its file suffix, as in base + ".key'".
  const std::string base = "'" + dir + "/" + name;
  std::string cmd;
  if (ca.empty()) {
    cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1" + key_out +
          " -keyout " + base + ".key' -out " + base + ".pem' -days 2 -subj '" + subject + "'";
  } else {
    if (!write_file(dir + "/" + name + ".ext", extensions)) return false;
    // The CA's .pem and .key must already exist in dir. The request itself carries no extensions;
    // they come in when it is signed, from the .ext file.
    cmd = "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1" + key_out +
          " -keyout " + base + ".key' -out " + base + ".csr' -subj '" + subject +
          "' && openssl x509 -req -in " + base + ".csr' -CA '" + dir + "/" + ca + ".pem' -CAkey '" +
          dir + "/" + ca + ".key' -CAcreateserial -days 2 -extfile " + base + ".ext' -out " + base +
          ".pem'";
  }
  // All other output is discarded, so the result is exactly "made" or empty.
  return run_command("(" + cmd + ") >/dev/null 2>&1 && echo made").out == "made\n";
}

}  // namespace

TlsPeer::TlsPeer(const std::string& folder, int limit_s) {
  const std::string dir = folder + "/tls";
  if (run_command("mkdir -p '" + dir + "' && echo made").out != "made\n") return;
  pass_phrase_ = run_command("openssl rand -hex 16").out;
  while (!pass_phrase_.empty() && pass_phrase_.back() == '\n') pass_phrase_.pop_back();
  // 16 random bytes print as 32 hex digits; another length means openssl failed.
  if (pass_phrase_.size() != 32) return;
  // The calls run from left to right and stop at the first failure. "ca" has to come before
  // "server" and "client", which it signs; "other_ca" signs neither.
  if (!make_certificate(dir, "ca", "/CN=vorn test CA", "", "") ||
      !make_certificate(dir, "other_ca", "/CN=vorn other CA", "", "") ||
      !make_certificate(dir, "server", "/CN=127.0.0.1", "ca",
                        "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n") ||
      !make_certificate(dir, "client", "/CN=vorn test client", "ca",
                        "extendedKeyUsage=clientAuth\n", pass_phrase_))
    return;
  ca_ = dir + "/ca.pem";
  other_ca_ = dir + "/other_ca.pem";
  // This file first holds the certificate alone and is then rewritten with the encrypted key
  // behind it. Both parts are read as arguments before write_file opens the same path, so the
  // certificate is not lost.
  client_ = dir + "/client.pem";
  // libcurl takes the key from the certificate file when no key file is set.
  if (!write_file(client_, read_file(dir + "/client.pem") + read_file(dir + "/client.key"))) return;
  // -WWW serves files relative to the current folder, hence env -C: the path given to url() names
  // a file below folder. -Verify makes the server demand a client certificate, checked against
  // ca_.
  proc_ = PeerProcess({"/usr/bin/env", "-C", folder, "/usr/bin/timeout", std::to_string(limit_s),
                       "/usr/bin/openssl", "s_server", "-quiet", "-accept", "127.0.0.1:0", "-WWW",
                       "-Verify", "1", "-cert", dir + "/server.pem", "-key", dir + "/server.key",
                       "-CAfile", ca_});
  port_ = proc_.running() ? listening_port(proc_.pid(), 30000) : 0;
  ok_ = port_ > 0;
}

std::string TlsPeer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// ---- RabbitMQ

namespace {

// One word for a shell line: single-quoted, quotes inside escaped.
std::string shell_word(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      // Closes the quoted part, adds an escaped quote and opens a new part: it's becomes
      // 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

constexpr const char* kRabbitBin = "/usr/lib/rabbitmq/bin/";

}  // namespace

// Built from the current ports at each call, so the ports must be settled first. The broker and
// rabbitmqctl get the same list: the same epmd port to find each other, and the same HOME, where
// Erlang keeps the cookie both must share.
std::vector<std::string> RabbitmqPeer::environment() const {
  const std::string p = std::to_string(port_);
  return {"HOME=" + folder_, "ERL_EPMD_ADDRESS=127.0.0.1",
          "ERL_EPMD_PORT=" + std::to_string(epmd_port_), "RABBITMQ_NODENAME=" + node_,
          "RABBITMQ_NODE_IP_ADDRESS=127.0.0.1", "RABBITMQ_NODE_PORT=" + p,
          "RABBITMQ_DIST_PORT=" + std::to_string(dist_port_),
          "RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS=-kernel inet_dist_use_interface {127,0,0,1}",
          // rabbitmqctl is a distributed node too: loopback and ports of its own.
          "RABBITMQ_CTL_ERL_ARGS=-kernel inet_dist_use_interface {127,0,0,1}",
          "RABBITMQ_CTL_DIST_PORT_MIN=" + std::to_string(ctl_port_),
          "RABBITMQ_CTL_DIST_PORT_MAX=" + std::to_string(ctl_port_ + 10),
          "RABBITMQ_MNESIA_BASE=" + folder_ + "/mnesia", "RABBITMQ_LOG_BASE=" + folder_ + "/log",
          "RABBITMQ_ENABLED_PLUGINS_FILE=" + folder_ + "/enabled_plugins",
          "RABBITMQ_CONFIG_FILE=" + folder_ + "/rabbitmq.conf"};
}

RabbitmqPeer::RabbitmqPeer(const std::string& folder, int limit_s) : folder_(folder) {
  // Distinct free ports: AMQP, distribution and epmd.
  port_ = free_port();
  do dist_port_ = free_port();
  while (dist_port_ == port_);
  do epmd_port_ = free_port();
  while (epmd_port_ == port_ || epmd_port_ == dist_port_);
  // The first of eleven ports rabbitmqctl may listen on.
  do ctl_port_ = free_port();
  // The range is ctl_port_ to ctl_port_ + 10, so 65525 is the highest start that stays within
  // 65535. A draw of 40000 is repeated when, say, dist_port_ is 40007.
  while (ctl_port_ > 65525 || (port_ >= ctl_port_ && port_ <= ctl_port_ + 10) ||
         (dist_port_ >= ctl_port_ && dist_port_ <= ctl_port_ + 10) ||
         (epmd_port_ >= ctl_port_ && epmd_port_ <= ctl_port_ + 10));
  // The port in the name keeps brokers that run at the same time apart.
  node_ = "vornci" + std::to_string(port_) + "@localhost";
  // An empty Erlang list: no plugin is enabled.
  if (!write_file(folder_ + "/enabled_plugins", "[].\n")) {
    error_ = "cannot write " + folder_ + "/enabled_plugins";
    return;
  }
  password_ = run_command("openssl rand -hex 16").out;
  while (!password_.empty() && (password_.back() == '\n' || password_.back() == '\r')) {
    password_.pop_back();
  }
  if (password_.size() != 32) {
    error_ = "openssl rand gave no password";
    return;
  }
  // The user is the broker's default one, made when its database is first
  // set up (so there is no guest): each rabbitmqctl call starts an Erlang
  // node of its own, which takes a minute on a loaded machine.
  const std::string pass_file = password_file();
  const std::string conf = "default_user = " + user_ + "\ndefault_pass = " + password_ +
                           "\ndefault_vhost = /\ndefault_permissions.configure = .*\n"
                           "default_permissions.read = .*\ndefault_permissions.write = .*\n";
  // Both files contain the password, so each is limited to its owner. The separate password file
  // lets client() pass a path instead of putting the password on a command line.
  for (const auto& [file, text] : {std::pair<std::string, std::string>{pass_file, password_},
                                   {folder_ + "/rabbitmq.conf", conf}}) {
    if (!write_file(file, text) || ::chmod(file.c_str(), 0600) != 0) {
      error_ = "cannot write " + file;
      return;
    }
  }
  // Empty until the epmd start below fills it. command holds it by reference, so the broker gets
  // the environment of the last epmd attempt, with the port that worked.
  std::vector<std::string> env;
  auto command = [&](int limit, std::vector<std::string> tail) {
    // env expects this order: its options, the assignments, then the program to run.
    std::vector<std::string> argv = {"/usr/bin/env", "-C", folder_};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"timeout", std::to_string(limit)});
    argv.insert(argv.end(), tail.begin(), tail.end());
    return argv;
  };
  // epmd outlives the broker and any rabbitmqctl call of the case: one that
  // found no epmd would start a daemon of its own, outside the peer. The
  // first port is the one checked against the others above.
  const int first_epmd = epmd_port_;
  bool first = true;
  epmd_port_ = start_on_own_port(epmd_, 15000, [&](int port) {
    // epmd_port_ must be set before environment() is called, which reads it. The first attempt
    // ignores the port it is offered, so the one really used is returned.
    epmd_port_ = first ? first_epmd : port;
    first = false;
    env = environment();
    // The extra 150 s keep epmd alive past the broker's own limit. Without -daemon it stays in the
    // foreground, in the peer's group.
    epmd_ = PeerProcess(command(limit_s + 150, {"/usr/bin/epmd", "-address", "127.0.0.1", "-port",
                                                std::to_string(epmd_port_)}));
    return epmd_port_;
  });
  if (epmd_port_ <= 0) {
    error_ = "epmd did not listen on a port of its own";
    return;
  }
  // The broker's console output goes to a file of the folder.
  server_ = PeerProcess(command(limit_s, {"/bin/sh", "-c", "exec \"$0\" >server.out 2>&1",
                                          std::string(kRabbitBin) + "rabbitmq-server"}));
  // The AMQP listener opens at the end of the broker's start, after its
  // database and default user.
  if (!server_.running() || !wait_own_listener(server_.pid(), port_, 240000)) {
    // The console output is added so that a failed start explains itself in the test's report.
    error_ = "the broker did not start: " + read_file(folder_ + "/server.out");
    return;
  }
  ok_ = true;
}

RabbitmqPeer::CtlResult RabbitmqPeer::ctl(const std::vector<std::string>& args) const {
  // A status of -1 also stands for a command that did not exit normally, so the text tells the two
  // apart.
  if (!wait_listening(epmd_port_, 1000)) return {-1, "the peer's epmd is gone"};
  std::string line = "cd " + shell_word(folder_) + " && /usr/bin/env";
  // Some entries contain spaces and braces, so each must be quoted to stay one word.
  for (const std::string& e : environment()) line += " " + shell_word(e);
  line += " timeout 120 " + shell_word(std::string(kRabbitBin) + "rabbitmqctl") + " -n " +
          shell_word(node_);
  for (const std::string& a : args) line += " " + shell_word(a);
  // Error messages join the output, so a caller finds them in the same text.
  line += " 2>&1";
  const CommandResult r = run_command(line);
  return {r.status, r.out};
}

RabbitmqPeer::CtlResult RabbitmqPeer::client(const std::vector<std::string>& args) const {
  std::string line = "timeout 120 /usr/bin/python3 " +
                     shell_word(source_dir() + "/testing/peers/amqp_client.py") + " " +
                     shell_word(host_) + " " + std::to_string(port_) + " " + shell_word(user_) +
                     " " + shell_word(password_file());
  for (const std::string& a : args) line += " " + shell_word(a);
  line += " 2>&1";
  const CommandResult r = run_command(line);
  return {r.status, r.out};
}

RabbitmqPeer::~RabbitmqPeer() {
  if (server_.running()) {
    // The broker shuts down on SIGTERM as on rabbitmqctl stop (timeout
    // passes the signal on), without a node of its own for the request.
    ::kill(server_.pid(), SIGTERM);
    // Gives the broker up to 60 s to shut down; stop() then kills it if it is still running. epmd
    // goes last, as the broker is registered there until its end.
    server_.wait_exit(60000);
  }
  server_.stop();
  epmd_.stop();
}

Rfc2217LoopPeer::Rfc2217LoopPeer(const std::string& folder, int port, int limit_s)
    : log_(folder + "/rfc2217_loop.log") {
  proc_ = PeerProcess({"/usr/bin/timeout", std::to_string(limit_s), "/usr/bin/python3",
                       source_dir() + "/testing/peers/rfc2217_loop.py", std::to_string(port), log_},
                      true);
  if (!proc_.running()) return;
  const std::string line = proc_.read_line(30000);
  // Also fails for the empty line that a time-out or an early end gives.
  if (line.rfind("PORT ", 0) != 0) return;
  const int p = vorn::plat::strtol32(line.c_str() + 5);
  // port_ is set only once something listens, so a port that was merely printed is not reported.
  if (p > 0 && wait_listening(p, 10000)) port_ = p;
}

std::vector<std::string> Rfc2217LoopPeer::log() const {
  std::vector<std::string> lines;
  const std::string text = read_file(log_);
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
    lines.push_back(text.substr(start, lf - start));
  return lines;
}

bool Rfc2217LoopPeer::wait_log(const std::string& line, int timeout_ms) const {
  // The log is checked before the first sleep, so a timeout of 0 still looks once. Only the sleeps
  // are counted: with 12 the checks come at 0, 5, 10 and 15. Lines already in the log match too,
  // so call clear_log() before the action whose line is awaited.
  for (int waited = 0;; waited += 5) {
    for (const auto& l : log())
      if (l == line) return true;
    if (waited >= timeout_ms) return false;
    ::usleep(5000);
  }
}

void Rfc2217LoopPeer::clear_log() const { ::truncate(log_.c_str(), 0); }

CommandResult run_rfc2217_client(const std::string& url, const std::vector<std::string>& steps,
                                 int limit_s) {
  // The steps are the test's own words; each is quoted for the shell.
  std::string cmd = "/usr/bin/timeout " + std::to_string(limit_s) + " /usr/bin/python3 '" +
                    source_dir() + "/testing/peers/rfc2217_client.py' '" + url + "'";
  // Quotes are added but not escaped, so a step must not contain a single quote.
  for (const auto& s : steps) cmd += " '" + s + "'";
  return run_command(cmd);
}

}  // namespace vorn::testing
