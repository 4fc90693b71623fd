// Shared test support: a fresh working folder per case, pseudo-terminal
// pairs for serial lines, and exact-byte file helpers.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <set>
#include <string>
#include <vector>
#include <string_view>

namespace vorn::testing {

// Each case runs in a fresh folder made with mkdtemp, left and removed
// afterwards (kept when VORN_KEEP_TMP=1).
class TempWorkDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::string& dir() const { return dir_; }
  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }

 private:
  std::string dir_;
  std::string previous_;
};

// The same as a plain object, for tests that need it outside a fixture.
class ScopedWorkDir {
 public:
  ScopedWorkDir();
  ~ScopedWorkDir();
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string previous_;
};

// openpty with both ends raw. The slave's path is what a COM<n>= entry names.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& slave_path() const { return slave_path_; }

  // Writes all bytes to the master end (what the device sends).
  bool write_master(std::string_view bytes);
  // Reads up to max bytes from the master end, waiting at most timeout_ms
  // for the first and then while bytes keep coming within gap_ms.
  std::string read_master(std::size_t max, int timeout_ms, int gap_ms = 20);
  bool write_slave(std::string_view bytes);
  std::string read_slave(std::size_t max, int timeout_ms, int gap_ms = 20);
  // Closes the slave end kept by the pair (so a driver is the only opener).
  void close_slave();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

// Exact bytes, no text translation.
bool write_file(const std::string& path, std::string_view bytes);
std::string read_file(const std::string& path);  // empty when missing
bool file_exists(const std::string& path);

// A shell line the test built itself (a reference program, a peer): its exit
// status (-1 when it did not exit normally) and its standard output.
struct CommandResult {
  int status = -1;
  std::string out;
};
CommandResult run_command(const std::string& cmd);
inline std::string command_output(const std::string& cmd) { return run_command(cmd).out; }

// The libraries an ELF file names NEEDED (readelf -d).
std::set<std::string> needed_libraries(const std::string& file);
// The C and C++ runtimes, the sanitizers' and the like: not the project's.
bool system_library(const std::string& name);
// The project's libraries that the given ones (in `dir`) need, and those
// need, on and on.
std::set<std::string> libraries_brought(const std::string& dir, const std::set<std::string>& names);

// True when the process runs under faketime (libfaketime preloaded): it adds
// descriptors and system calls of its own, and under it strace and a
// changed user cannot run our programs, so tests that count those skip.
bool under_faketime();

// The lines of a CR LF file, without their line ends (a last line without
// one included).
std::vector<std::string> crlf_lines(const std::string& text);

// The bytes of a `socat -x -v` dump, by direction: '>' lines (left address
// to right) into right, '<' lines into left.
void parse_socat_dump(const std::string& dump, std::string* right, std::string* left);

// An independent tap on a serial line: socat joins two pseudo-terminals,
// linked as <dir>/A (left) and <dir>/B (right), and dumps every byte in hex
// to <dir>/dump.txt. The destructor stops socat.
//
// The TCP form sits between a client and a server on 127.0.0.1:
// TCP-LISTEN:p,bind=127.0.0.1,reuseaddr TCP:127.0.0.1:server_port, one
// connection; port() is p, the client's side is the left one.
class SocatTap {
 public:
  explicit SocatTap(const std::string& dir);
  SocatTap(const std::string& dir, int server_port);
  int port() const { return port_; }
  ~SocatTap();
  SocatTap(const SocatTap&) = delete;
  SocatTap& operator=(const SocatTap&) = delete;
  // socat runs and both links exist.
  bool ready() const { return ready_; }
  const std::string& left() const { return left_; }
  const std::string& right() const { return right_; }
  // Stops socat and splits its dump by direction.
  void finish(std::string* to_right, std::string* to_left);

 private:
  void stop();
  void start(const std::string& a, const std::string& b);
  std::string left_, right_, dump_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A Telnet byte stream taken apart: the data bytes (a doubled 0xFF as one)
// and each command or subnegotiation whole, in its wire form (FF FB 2C,
// FF FA 2C 65 00 00 25 80 FF F0).
struct TelnetParts {
  std::string data;
  std::vector<std::string> controls;
};
TelnetParts split_telnet(std::string_view stream);
// Hex of bytes, upper case, space between ("FF FA 2C").
std::string hex_bytes(std::string_view bytes);

// Reads up to max bytes from fd, waiting timeout_ms for the first byte and
// then gap_ms between bytes.
std::string read_fd(int fd, std::size_t max, int timeout_ms, int gap_ms = 20);

// Opens a terminal (a simulator's link, a pty's slave) for reading and
// writing, raw, as the far end of a serial line; -1 when it cannot.
int open_raw_terminal(const std::string& path);

// Runs `body` in a fresh process (a death-test child), where the libraries'
// process-wide state is new; fails the test when the child's checks fail.
template <class F>
void in_fresh_process(F body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::dup2(2, 1);  // the child's failure reports show in the death-test message
        body();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The build tree's root (VORN_OUT, else the parent of the test program's
// folder) and the source tree (VORN_SOURCE_DIR, else the configured one).
std::string build_dir();
std::string source_dir();

}  // namespace vorn::testing
