/*
 * Helpers for tests that need a scratch directory, a pseudo-terminal, an outside command or a
 * recorded byte stream. The directory and terminal classes take their resources on setup and give
 * them back in the destructor or TearDown, and failures show up as empty strings, -1 or false
 * rather than exceptions in most helpers. SocatTap runs a socat child between two endpoints and
 * lets it log the traffic. Its finish() ends the child and then has the log decoded into one byte
 * string per direction. The remaining functions inspect library dependencies, read and write whole
 * files, and split or print protocol bytes.
 */
#include "vorn/testing/support.hpp"

#include "vorn/testing/tcp.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace vorn::testing {
namespace {

// An empty TMPDIR counts as unset and falls back to /tmp. mkdtemp replaces the X's inside templ
// itself, so the same string is the result; an empty string means failure.
std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/vorn-test-XXXXXX";
  if (!mkdtemp(templ.data())) return {};
  return templ;
}

std::string current_dir() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

// VORN_KEEP_TMP=1 leaves the directory in place and prints its path, so a test's output can be
// looked at afterwards. Removal errors are dropped.
void remove_dir(const std::string& dir) {
  const char* keep = std::getenv("VORN_KEEP_TMP");
  if (keep && std::string(keep) == "1") {
    std::fprintf(stderr, "kept %s\n", dir.c_str());
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void make_raw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
}

// A single write may take just part of the bytes, so the view shrinks by n until it is empty.
// Empty input succeeds without touching fd.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process. The
// caller owns the returned descriptor, and a negative value means the open failed.
int open_raw_terminal(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) make_raw(fd);
  return fd;
}

// Two waits apply: timeout_ms for the first bytes, then gap_ms of silence to end the read. With
// 1000 and 50, a reply that starts after 300 ms is collected until 50 ms pass without more.
// Reaching max, end of file or an error ends it too, and what was gathered so far is returned.
std::string read_fd(int fd, std::size_t max, int timeout_ms, int gap_ms) {
  std::string out;
  int wait = timeout_ms;
  while (out.size() < max) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || !(p.revents & POLLIN)) break;
    char buf[4096];
    // Capping the request at the space left keeps out from passing max, and later bytes stay in
    // the descriptor for the next read.
    const std::size_t want = std::min(sizeof buf, max - out.size());
    const ssize_t n = ::read(fd, buf, want);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    wait = gap_ms;
  }
  return out;
}

void TempWorkDir::SetUp() {
  // Saved before the chdir below, since TearDown returns to this directory.
  previous_ = current_dir();
  dir_ = make_temp_dir();
  ASSERT_FALSE(dir_.empty()) << "mkdtemp failed";
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
}

// Leaves the temporary directory before deleting it, so the process is not left in a directory
// that no longer exists. The root serves when the former one cannot be entered.
void TempWorkDir::TearDown() {
  if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) {
    (void)::chdir("/");
  }
  if (!dir_.empty()) remove_dir(dir_);
}

// Does the work of TempWorkDir without a fixture. An empty dir_ tells that the directory could not
// be made or entered.
ScopedWorkDir::ScopedWorkDir() : dir_(make_temp_dir()), previous_(current_dir()) {
  if (!dir_.empty() && ::chdir(dir_.c_str()) != 0) dir_.clear();
}

ScopedWorkDir::~ScopedWorkDir() {
  if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) {
    (void)::chdir("/");
  }
  if (!dir_.empty()) remove_dir(dir_);
}

// Both ends are made raw, so bytes pass without echo, line editing or newline conversion. When
// openpty fails, both descriptors are -1 and slave_path_ stays empty.
PtyPair::PtyPair() {
  char name[256] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  // Close-on-exec keeps spawned children from holding an end open, which would hide a hangup from
  // the other end.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  make_raw(master_);
  make_raw(slave_);
  slave_path_ = name;
}

PtyPair::~PtyPair() {
  if (master_ >= 0) ::close(master_);
  close_slave();
}

// Setting -1 makes a second call, or the destructor after it, do nothing. Later slave writes
// return false, and slave reads wait out the timeout and return empty, because poll ignores a
// negative descriptor.
void PtyPair::close_slave() {
  if (slave_ >= 0) ::close(slave_);
  slave_ = -1;
}

bool PtyPair::write_master(std::string_view bytes) { return write_all(master_, bytes); }
bool PtyPair::write_slave(std::string_view bytes) { return write_all(slave_, bytes); }

std::string PtyPair::read_master(std::size_t max, int timeout_ms, int gap_ms) {
  return read_fd(master_, max, timeout_ms, gap_ms);
}

std::string PtyPair::read_slave(std::size_t max, int timeout_ms, int gap_ms) {
  return read_fd(slave_, max, timeout_ms, gap_ms);
}

// Runs cmd through the shell and collects standard output; standard error still goes to the
// caller's own.
CommandResult run_command(const std::string& cmd) {
  CommandResult r;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  // The exit code counts for a normal exit alone; a death by signal or a failed pclose gives -1.
  r.status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
  return r;
}

// Picks the bracketed name from each NEEDED entry: "(NEEDED) Shared library: [libm.so.6]" adds
// "libm.so.6". If readelf gives no output, the set is empty.
std::set<std::string> needed_libraries(const std::string& file) {
  std::set<std::string> out;
  const std::string text = run_command("readelf -d '" + file + "'").out;
  for (std::size_t at = 0; (at = text.find("(NEEDED)", at)) != std::string::npos;) {
    const std::size_t open = text.find('[', at);
    const std::size_t close = open == std::string::npos ? open : text.find(']', open);
    const std::size_t end = text.find('\n', at);
    // The bracket must close on the same line as its tag, or a name would be taken from a later
    // entry.
    if (close == std::string::npos || close > end) break;
    out.insert(text.substr(open + 1, close - open - 1));
    at = close;
  }
  return out;
}

// The dots in the prefixes matter: "libz." matches libz.so.1 but not libzstd.so.1, and "libc."
// does not match libcurl.
bool system_library(const std::string& name) {
  for (const char* prefix : {"libc.", "libm.", "libstdc++", "libgcc_s", "libasan", "libubsan",
                             "libtsan", "ld-linux", "libcrypto", "libz.", "libdl.", "libpthread."})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// Follows dependencies transitively. A library is queued when it first enters brought, so cycles
// end. The starting names appear in the result just when something needs them. dir is joined to
// the name as it is and must end in a slash.
std::set<std::string> libraries_brought(const std::string& dir,
                                        const std::set<std::string>& names) {
  std::set<std::string> brought;
  std::vector<std::string> todo(names.begin(), names.end());
  while (!todo.empty()) {
    const std::string n = todo.back();
    todo.pop_back();
    for (const std::string& d : needed_libraries(dir + n))
      if (!system_library(d) && brought.insert(d).second) todo.push_back(d);
  }
  return brought;
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes fail only when they are written out at close.
  f.close();
  return !f.fail();
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool under_faketime() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "libfaketime");
}

// VORN_OUT wins when set and not empty. Otherwise two path parts are dropped from the running
// program: /b/tests/t gives /b. Empty means the link could not be read.
std::string build_dir() {
  const char* v = std::getenv("VORN_OUT");
  if (v && *v) return v;
  // Test programs live in <build>/tests/.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  return exe.parent_path().parent_path().string();
}

std::string source_dir() {
  const char* v = std::getenv("VORN_SOURCE_DIR");
  if (v && *v) return v;
  return VORN_TESTING_SOURCE_DIR;
}

// A final CRLF adds no empty line, but an inner blank line is kept: "a\r\n\r\nb" gives "a", "" and
// "b". Text after the last CRLF becomes a line of its own.
std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t e = text.find("\r\n", start);
    if (e == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, e - start));
    start = e + 2;
  }
  return out;
}

// A "> " or "< " header picks the string that the following hex rows are appended to, and "--"
// ends the block. Rows before the first header are ignored. Both pointers must be valid if the
// dump holds data for their direction.
void parse_socat_dump(const std::string& dump, std::string* right, std::string* left) {
  std::istringstream in(dump);
  std::string line;
  std::string* into = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("> ", 0) == 0) {
      into = right;
    } else if (line.rfind("< ", 0) == 0) {
      into = left;
    } else if (line == "--") {
      into = nullptr;
    } else if (into && line.size() > 1 && line[0] == ' ') {
      std::istringstream hex(line.substr(0, 49));  // the hex columns, not the text beside them
      std::string tok;
      while (hex >> tok) into->push_back(static_cast<char>(std::stoi(tok, nullptr, 16)));
    }
  }
}

SocatTap::SocatTap(const std::string& dir)
    : left_(dir + "/A"), right_(dir + "/B"), dump_(dir + "/dump.txt") {
  start("PTY,link=" + left_ + ",raw,echo=0", "PTY,link=" + right_ + ",raw,echo=0");
  // Up to 300 rounds of 10 ms, about 3 s, for socat to create both links. The loop ends at once if
  // the spawn failed.
  for (int i = 0; i < 300 && pid_ > 0 && !(file_exists(left_) && file_exists(right_)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ready_ = pid_ > 0 && file_exists(left_) && file_exists(right_);
}

SocatTap::SocatTap(const std::string& dir, int server_port) : dump_(dir + "/dump.txt") {
  port_ = free_port();
  start("TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr",
        "TCP:127.0.0.1:" + std::to_string(server_port));
  // The wait looks at the kernel's socket table instead of connecting: without the fork option
  // socat serves one connection, and a probe would use it up.
  ready_ = pid_ > 0 && wait_listening(port_, 5000);
}

void SocatTap::start(const std::string& a, const std::string& b) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // socat writes its -x -v dump to standard error, so descriptor 2 is sent to the dump file,
  // emptied first.
  posix_spawn_file_actions_addopen(&fa, 2, dump_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char* argv[] = {"socat", "-x", "-v", a.c_str(), b.c_str(), nullptr};
  const int spawned = posix_spawnp(&pid_, "socat", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The pid is not meaningful after a failed spawn; -1 makes stop() and the readiness checks treat
  // it as no child.
  if (spawned != 0) pid_ = -1;
}

SocatTap::~SocatTap() { stop(); }

void SocatTap::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void SocatTap::finish(std::string* to_right, std::string* to_left) {
  // Stopping waits for the child to end, so the dump gets no more bytes while it is read.
  stop();
  parse_socat_dump(read_file(dump_), to_right, to_left);
}

// Sorts a Telnet stream into plain data and whole control sequences, each in order of arrival. FF
// FF 41 gives the data FF 41, while FF FB 01 becomes one control of three bytes. A sequence cut
// off by the end of input is kept as a shorter control.
TelnetParts split_telnet(std::string_view in) {
  TelnetParts out;
  constexpr unsigned char kIac = 0xFF, kSb = 0xFA, kSe = 0xF0;
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  while (i < in.size()) {
    if (at(i) != kIac) {
      out.data.push_back(in[i++]);
      continue;
    }
    if (i + 1 >= in.size()) {
      out.controls.emplace_back(in.substr(i));
      break;
    }
    const unsigned char c = at(i + 1);
    if (c == kIac) {
      out.data.push_back(in[i]);
      i += 2;
    } else if (c == kSb) {
      // Looks for the closing FF F0. An FF before it is skipped together with its next byte, so in
      // FF FF F0 the doubled FF is not mistaken for the start of the end mark.
      std::size_t j = i + 2;
      while (j + 1 < in.size() && !(at(j) == kIac && at(j + 1) == kSe)) j += at(j) == kIac ? 2 : 1;
      const std::size_t end = std::min(in.size(), j + 2);
      out.controls.emplace_back(in.substr(i, end - i));
      i = end;
    } else if (c >= 0xFB) {
      // FF was handled above, so this covers FB to FE, the option commands, which carry one option
      // byte.
      const std::size_t end = std::min(in.size(), i + 3);
      out.controls.emplace_back(in.substr(i, end - i));
      i = end;
    } else {
      out.controls.emplace_back(in.substr(i, 2));
      i += 2;
    }
  }
  return out;
}

std::string hex_bytes(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  // The unsigned type keeps bytes above 7F from giving a negative index. The bytes 0A FF print as
  // "0A FF".
  for (unsigned char c : bytes) {
    if (!s.empty()) s.push_back(' ');
    s.push_back(kHex[c >> 4]);
    s.push_back(kHex[c & 15]);
  }
  return s;
}

}  // namespace vorn::testing
