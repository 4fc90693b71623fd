// Program execution with real programs and the forced flush with real
// descriptors (files, pipes, a terminal), the flush counted by strace.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/plat/proc.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/sysops.h"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::file_exists;
using vorn::testing::read_file;

// The vector ARGDUMP.TXT records; empty when the dumper did not run.
std::vector<std::string> dumped(const std::string& file) {
  // Lengths, not separators, delimit the entries, so spaces, quotes and empty arguments come back
  // exactly as they were received.
  const std::string text = read_file(file);
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::size_t pos = text.find('\n');
  const int argc = std::stoi(text.substr(0, pos));
  ++pos;
  for (int k = 0; k < argc; ++k) {
    const std::size_t sp = text.find(' ', pos);
    const std::size_t len = std::stoul(text.substr(pos, sp - pos));
    out.push_back(text.substr(sp + 1, len));
    // For "3 a b" the space is at offset 1 and the length is 3, so the next entry starts at 1 + 1
    // + 3 + 1 = 6, past the line end.
    pos = sp + 1 + len + 1;
  }
  return out;
}

// The dumper sits in libexec, so it can be run by this full path and also by its bare name.
std::string argdump() { return vorn::testing::build_dir() + "/libexec/sysops_argdump"; }

// The dumper writes to the working folder and the tests read its output through path(), so both
// must name the same folder.
class SysopsRun : public vorn::testing::TempWorkDir {};

// The calls run while the table of cases is filled, in order; the loop afterwards only compares
// the results. A death by signal gives 128 plus its number, so signal 9 becomes 137.
TEST_F(SysopsRun, ExitStatusSignalsAndFailuresToStart) {
  struct Case {
    const char* what;
    int got;
    int want;
  } cases[] = {
      {"exit 7", _VntExecutaPrograma("/bin/sh", "sh", "-c", "exit 7", nullptr), 7},
      {"exit 0", _VntExecutaPrograma("/bin/sh", "sh", "-c", "exit 0", nullptr), 0},
      {"exit 255", _VntExecutaPrograma("/bin/sh", "sh", "-c", "exit 255", nullptr), 255},
      {"kill -9", _VntExecutaPrograma("/bin/sh", "sh", "-c", "kill -9 $$", nullptr), 137},
      {"kill -TERM", _VntExecutaPrograma("/bin/sh", "sh", "-c", "kill -TERM $$", nullptr),
       128 + SIGTERM},
      {"/bin/false", _VntExecutaPrograma("/bin/false", "false", nullptr), 1},
      {"missing program", _VntExecutaPrograma("/no/such/program", "program", nullptr), -1},
      {"not executable", _VntExecutaPrograma("/etc/passwd", "passwd", nullptr), -1},
      {"a folder", _VntExecutaPrograma("/tmp", "tmp", nullptr), -1},
      {"bare name on PATH only", _VntExecutaPrograma("sh", "sh", "-c", "exit 0", nullptr), -1},
      {"null program", _VntExecutaPrograma(nullptr, "x", nullptr), -1},
      {"empty program", _VntExecutaPrograma("", "x", nullptr), -1},
      {"null arg0", _VntExecutaPrograma("/bin/true", nullptr), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(SysopsRun, ArgumentVectorArrivesVerbatimAndCutAtTen) {
  // The program stands in arg0's place; the rest arrive unchanged.
  ASSERT_EQ(_VntExecutaPrograma(argdump().c_str(), "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7",
                                "a8", "a9", "a10", "a11", nullptr),
            0);
  std::vector<std::string> v = dumped(path("ARGDUMP.TXT"));
  // Twelve arguments are passed, a0 to a11, but the vector holds 10 entries with arg0 included, so
  // a10 and a11 are dropped.
  ASSERT_EQ(v.size(), 10u);
  // Starts at 1 because entry 0 is the program's path, not "a0".
  for (int k = 1; k < 10; ++k) EXPECT_EQ(v[k], "a" + std::to_string(k));

  ASSERT_EQ(_VntExecutaPrograma(argdump().c_str(), "only", nullptr), 0);
  // The dumper truncates its file, so a count of 1 cannot be left over from the ten entries
  // before.
  EXPECT_EQ(dumped(path("ARGDUMP.TXT")).size(), 1u);

  // Text that a shell would split, expand or run. It must arrive untouched, and neither x nor y
  // may be created.
  ASSERT_EQ(_VntExecutaPrograma(argdump().c_str(), "x", ";touch x", "$(touch y)", "a b", "", "'q\"",
                                "*", nullptr),
            0);
  v = dumped(path("ARGDUMP.TXT"));
  ASSERT_EQ(v.size(), 7u);
  EXPECT_EQ(v[1], ";touch x");
  EXPECT_EQ(v[2], "$(touch y)");
  EXPECT_EQ(v[3], "a b");
  // An empty argument keeps its place; only a null ends the list.
  EXPECT_EQ(v[4], "");
  EXPECT_EQ(v[5], "'q\"");
  EXPECT_EQ(v[6], "*");
  EXPECT_FALSE(file_exists(path("x")));
  EXPECT_FALSE(file_exists(path("y")));
}

TEST_F(SysopsRun, BareNamesComeFromLibexecOrAProgEntryNeverTheWorkingFolder) {
  // Found in libexec/ by bare name, in any case and with a Windows suffix.
  for (const char* name : {"sysops_argdump", "SYSOPS_ARGDUMP.EXE", "Sysops_Argdump"}) {
    // Removes the previous record, so the count below can only come from this run.
    std::filesystem::remove(path("ARGDUMP.TXT"));
    EXPECT_EQ(_VntExecutaPrograma(name, name, "1", nullptr), 0) << name;
    EXPECT_EQ(dumped(path("ARGDUMP.TXT")).size(), 2u) << name;
  }

  // A program planted in the working folder is not run by bare name.
  std::filesystem::remove(path("ARGDUMP.TXT"));
  // The same file runs further down, so the -1 results here come from the name lookup and not from
  // the file.
  std::filesystem::copy_file(argdump(), path("planted"));
  EXPECT_EQ(_VntExecutaPrograma("planted", "planted", nullptr), -1);
  EXPECT_EQ(_VntExecutaPrograma("PLANTED.EXE", "planted", nullptr), -1);
  EXPECT_FALSE(file_exists(path("ARGDUMP.TXT")));

  // Named by a PROG. entry, the same program runs.
  ASSERT_EQ(setenv("VORNPLAT_PROG_PLANTED", path("planted").c_str(), 1), 0);
  // The settings are reloaded after the variable is set and again after it is removed, so the
  // entry serves this one call only.
  vorn::plat::testing::reload_settings();
  EXPECT_EQ(_VntExecutaPrograma("planted", "planted", "via-entry", nullptr), 0);
  unsetenv("VORNPLAT_PROG_PLANTED");
  vorn::plat::testing::reload_settings();
  const std::vector<std::string> v = dumped(path("ARGDUMP.TXT"));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1], "via-entry");

  // A name with a folder part is the caller's explicit choice.
  std::filesystem::remove(path("ARGDUMP.TXT"));
  // The working folder counts here because the name itself points there.
  EXPECT_EQ(_VntExecutaPrograma("./planted", "planted", nullptr), 0);
  EXPECT_TRUE(file_exists(path("ARGDUMP.TXT")));
}

// While SIGCHLD is ignored the kernel discards the status of ended children, so there is no exit
// code to return even though the program could run.
TEST_F(SysopsRun, IgnoredSigchldGivesMinusOne) {
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
  const int r = _VntExecutaPrograma("/bin/true", "true", nullptr);
  // Restored before the checks, so the next call, and later tests in this process, get exit codes
  // again.
  sigaction(SIGCHLD, &old, nullptr);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(_VntExecutaPrograma("/bin/true", "true", nullptr), 0);
}

class SysopsFlush : public vorn::testing::TempWorkDir {};

TEST_F(SysopsFlush, KeepsTheDescriptorOpenAtItsPosition) {
  const int fd = ::open(path("DATA.BIN").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "0123456789", 10), 10);
  // Position 4 is neither the start nor the end of the ten bytes, so a flush that moved the offset
  // would show.
  ASSERT_EQ(::lseek(fd, 4, SEEK_SET), 4);
  EXPECT_EQ(VntFlushEmHandle(fd), 0);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 4);
  EXPECT_EQ(::write(fd, "ab", 2), 2);  // still usable
  EXPECT_EQ(VntFlushEmHandle(fd), 0);
  ::close(fd);
  // The two bytes written after the flush replaced "45" at offsets 4 and 5.
  EXPECT_EQ(read_file(path("DATA.BIN")), "0123ab6789");

  // A read-only descriptor can be committed too.
  const int ro = ::open(path("DATA.BIN").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(ro, 0);
  EXPECT_EQ(VntFlushEmHandle(ro), 0);
  ::close(ro);
}

TEST_F(SysopsFlush, InvalidDescriptorsAreNegativeAndChangeNothing) {
  const int fd = ::open(path("GONE.BIN").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_LT(VntFlushEmHandle(fd), 0);
  // Asks for the flags of the closed number; an answer other than -1 would mean that the flush had
  // opened something under it. errno is read right after, before another call can change it.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // still closed: nothing took its number
  EXPECT_EQ(errno, EBADF);
  EXPECT_LT(VntFlushEmHandle(-1), 0);
  EXPECT_LT(VntFlushEmHandle(1 << 20), 0);
}

TEST_F(SysopsFlush, PipesAndTerminalsHaveNothingToCommit) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // A byte waits in the pipe during both flushes, and the read below shows that it is still there.
  ASSERT_EQ(::write(p[1], "x", 1), 1);
  // The system refuses to sync a pipe with EINVAL, which VntFlushEmHandle turns into 0.
  EXPECT_EQ(VntFlushEmHandle(p[1]), 0);
  EXPECT_EQ(VntFlushEmHandle(p[0]), 0);
  char c = 0;
  EXPECT_EQ(::read(p[0], &c, 1), 1);
  ::close(p[0]);
  ::close(p[1]);
  vorn::testing::PtyPair pty;
  EXPECT_EQ(VntFlushEmHandle(pty.slave()), 0);
}

// strace counts the commits the probe program makes.
TEST_F(SysopsFlush, OneDataSyncPerCall) {
  const std::string probe = vorn::testing::build_dir() + "/tests/sysops_flush_probe";
  const std::string trace = path("trace.txt");
  // A trial run on a harmless program tells a system that forbids tracing from a real failure, and
  // skips the test there.
  if (vorn::plat::proc::run_wait({"strace", "-f", "-o", path("check.txt"), "/bin/true"}, true) != 0)
    GTEST_SKIP() << "strace cannot trace here (ptrace not permitted)";
  for (int count : {1, 3}) {
    SCOPED_TRACE(count);
    // The trace is limited to the sync calls, so each call recorded in it is a commit of some
    // kind.
    ASSERT_EQ(vorn::plat::proc::run_wait(
                  // LeakSanitizer cannot run under ptrace.
                  {"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                   "-e", "trace=fdatasync,fsync,sync_file_range,syncfs", "-o", trace, probe,
                   path("FLUSHED.BIN"), std::to_string(count)},
                  true),
              0);
    std::istringstream lines(read_file(trace));
    std::string line;
    int fdatasyncs = 0;
    int others = 0;
    while (std::getline(lines, line)) {
      // The opening parenthesis marks a call. A call that is not fdatasync counts as another kind
      // of commit, of which there must be none.
      if (line.find("fdatasync(") != std::string::npos) ++fdatasyncs;
      else if (line.find('(') != std::string::npos) ++others;
    }
    EXPECT_EQ(fdatasyncs, count) << read_file(trace);
    EXPECT_EQ(others, 0) << read_file(trace);
    std::istringstream report(read_file(path("FLUSHED.BIN.report")));
    int n = 0;
    int r = 0;
    long before = 0;
    long after = 0;
    while (report >> r >> before >> after) {
      ++n;
      EXPECT_EQ(r, 0);
      EXPECT_EQ(before, after);
      // Each record is 7 bytes long, so three rounds report offsets 7, 14 and 21, the same before
      // and after the flush.
      EXPECT_EQ(before, 7L * n);
    }
    // The checks inside the loop prove nothing if the report is empty or short, so the number of
    // its lines is compared too.
    EXPECT_EQ(n, count);
  }
}

}  // namespace
