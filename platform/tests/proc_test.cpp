/*
 * Runs real child processes from a temporary work folder to check how a program name is resolved,
 * what the child receives and how its end is reported. Most cases start either /bin/sh, for chosen
 * exit codes and signals, or the probe program, which writes its arguments and open descriptors to
 * a file that probe_args splits again. A result of -1 means that no program ran or that there was
 * nothing to wait for. Settings are cached, so a case that writes its own settings file has to
 * reload them before asking for a program.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/proc.hpp"
#include "vorn/plat/settings.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace proc = vorn::plat::proc;
namespace fsys = std::filesystem;
using vorn::plat::test::EnvVar;
using vorn::testing::read_file;
using vorn::testing::write_file;

std::string probe() { return vorn::plat::root_dir() + "/libexec/vornplat-probe"; }

void make_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

// The NUL-ended arguments the probe program wrote, then its descriptor list.
std::vector<std::string> probe_args(const std::string& file) {
  // A file holding "p\0out\0fds: 0 1 2" gives {"p", "out", "fds: 0 1 2"}. Two NULs in a row give
  // an empty entry, so empty arguments keep their place.
  const std::string text = read_file(file);
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t nul; (nul = text.find('\0', at)) != std::string::npos; at = nul + 1) {
    out.push_back(text.substr(at, nul - at));
  }
  // The descriptor list has no closing NUL, so the loop leaves it over and it becomes the last
  // entry.
  out.push_back(text.substr(at));
  return out;
}

class Programs : public vorn::testing::TempWorkDir {
 protected:
  // Must stay declared before reload_: members are built in order, and the reload has to see this
  // path instead of one inherited from the environment.
  EnvVar no_cfg_{"VORNPLAT_CFG", "/nonexistent/VORNPLAT.CFG"};
  vorn::plat::test::ReloadSettings reload_;
};

TEST_F(Programs, ResultTable) {
  write_file("plain.txt", "not a program\n");
  ::chmod("plain.txt", 0644);
  write_file("noformat", "exit 0\n");  // executable, but no #! and no ELF
  ::chmod("noformat", 0755);
  struct Case {
    std::vector<std::string> argv;
    bool path_search;
    int want;
  };
  // A child killed by a signal is reported as 128 plus its number: 128 + 9 = 137 for KILL and 128
  // + 15 = 143 for TERM.
  const Case cases[] = {
      {{"/bin/sh", "-c", "exit 7"}, false, 7},
      {{"sh", "-c", "exit 7"}, true, 7},
      {{"sh", "-c", "exit 7"}, false, -1},  // bare names need PATH to be asked for
      {{"/bin/sh", "-c", "exit 0"}, false, 0},
      {{"/bin/sh", "-c", "kill -9 $$"}, false, 137},
      {{"/bin/sh", "-c", "kill -TERM $$"}, false, 143},
      {{"/nonexistent/program"}, false, -1},
      {{"vorn-no-such-program"}, true, -1},
      {{"./plain.txt"}, false, -1},  // exec fails in the child: not executable
      {{"./noformat"}, false, -1},   // exec fails in the child: no format
      {{"./"}, false, -1},
      {{}, false, -1},
      {{""}, true, -1},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& a : c.argv) what += a + " ";
    EXPECT_EQ(proc::run_wait(c.argv, c.path_search), c.want) << what;
  }
}

TEST_F(Programs, ArgumentsArriveVerbatim) {
  const std::vector<std::string> argv = {
      "VORNPLAT-PROBE.EXE", "args.out", ";touch x", "a b", "$HOME", "'q' \"r\"", "", "*", "\\n|&>"};
  ASSERT_EQ(proc::run_wait(argv), 0);
  const auto got = probe_args("args.out");
  // The extra entry is the descriptor list. The loop below also covers argv[0], which must arrive
  // as the caller spelled it, although the file found has a lower-case name and no suffix.
  ASSERT_EQ(got.size(), argv.size() + 1);
  for (std::size_t i = 0; i < argv.size(); ++i) EXPECT_EQ(got[i], argv[i]) << i;
  // Had a shell parsed the arguments, ";touch x" would have created this file.
  EXPECT_FALSE(fsys::exists("x"));
}

TEST_F(Programs, ResolutionRule) {
  const struct {
    const char* name;
    bool path_search;
    std::string want;
  } cases[] = {
      {"vornplat-probe", false, probe()},
      {"VORNPLAT-PROBE", false, probe()},
      {"vornplat-probe.exe", false, probe()},
      {"VornPlat-Probe.BAT", false, probe()},
      {"vornplat-probe.cmd", false, probe()},
      {"/bin/sh", false, "/bin/sh"},
      {"sh", true, "/bin/sh"},
      {"sh.exe", true, "/bin/sh"},
      {"sh", false, ""},
      {"/bin/sh.exe", false, "/bin/sh"},  // missing with the suffix: tried without
      {"/bin/nothing.exe", false, ""},
  };
  for (const auto& c : cases) {
    std::string got = proc::resolve(c.name, c.path_search);
    if (c.want == "/bin/sh" && got == "/usr/bin/sh") got = "/bin/sh";  // merged /usr
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(Programs, WorkingFolderIsNeverSearched) {
  make_script("vorn-cwd-only", "touch ran.flag");
  for (bool path_search : {false, true}) {
    // The dot and the empty entries (from the double colon and the trailing one) all stand for the
    // current folder in a PATH search, so each would find the script if it were honoured.
    EnvVar path("PATH", std::string(".::") + (::getenv("PATH") ? ::getenv("PATH") : "/bin") + ":");
    EXPECT_EQ(proc::resolve("vorn-cwd-only", path_search), "");
    EXPECT_EQ(proc::run_wait({"vorn-cwd-only"}, path_search), -1);
    EXPECT_EQ(proc::run_wait({"VORN-CWD-ONLY.EXE"}, path_search), -1);
  }
  EXPECT_FALSE(fsys::exists("ran.flag"));
  // Named with its folder it is run: the file itself was fine.
  EXPECT_EQ(proc::run_wait({"./vorn-cwd-only"}), 0);
  EXPECT_TRUE(fsys::exists("ran.flag"));
  // Removed so that the last check can only be met by one of the two runs that follow.
  fsys::remove("ran.flag");
  EXPECT_EQ(proc::run_wait({".\\vorn-cwd-only.exe"}), 0);   // suffix dropped when missing
  EXPECT_EQ(proc::run_wait({"C:\\VORN-CWD-ONLY.bat"}), 0);  // drive C, case fallback
  EXPECT_TRUE(fsys::exists("ran.flag"));
}

TEST_F(Programs, ProgSettingComesFirst) {
  {
    // The variable's name is the program's name in upper case with the dot turned into an
    // underscore. The runs below reach it with a folder in front, without the suffix and with
    // another suffix; their different exit codes tell them apart.
    EnvVar prog("VORNPLAT_PROG_ACRORD32_EXE", "/bin/sh");
    EXPECT_EQ(proc::run_wait({"AcroRd32.exe", "-c", "exit 5"}), 5);
    EXPECT_EQ(proc::run_wait({"C:\\Arquivos\\Adobe\\AcroRd32.exe", "-c", "exit 6"}), 6);
    EXPECT_EQ(proc::run_wait({"ACRORD32", "-c", "exit 4"}), 4);  // the same program
    EXPECT_EQ(proc::resolve("AcroRd32.bat"), "/bin/sh");
  }
  EnvVar cfg("VORNPLAT_CFG", path("VORNPLAT.CFG"));
  write_file("VORNPLAT.CFG",
             "PROG.gera_qr_code.exe=vornplat-probe\r\nPROG.vornplat-probe=/nonexistent/x\r\n");
  // Comes after both the variable and the file are in place, since the fixture's reload ran before
  // either existed.
  vorn::plat::test::ReloadSettings reload;
  // The value is a bare name that is resolved in turn, but not through the settings again:
  // otherwise the second entry would send it to /nonexistent/x.
  EXPECT_EQ(proc::resolve("GERA_QR_CODE.EXE"), probe());
  EXPECT_EQ(proc::run_wait({"gera_qr_code.exe", "qr.out", "texto"}), 0);
  EXPECT_EQ(probe_args("qr.out").at(2), "texto");
  // A setting that names nothing runnable wins all the same.
  EXPECT_EQ(proc::run_wait({"vornplat-probe", "never.out"}), -1);
  EXPECT_FALSE(fsys::exists("never.out"));
}

TEST_F(Programs, ChildSeesNoneOfOurDescriptors) {
  if (vorn::testing::under_faketime()) GTEST_SKIP() << "faketime keeps descriptors of its own";
  vorn::plat::fs::File ours(vorn::plat::fs::open("ours.txt", "wt"));
  ASSERT_TRUE(ours);
  // One without close-on-exec too, as a host or outside library might leave.
  const int raw = ::open("raw.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(raw, 0);
  // dup2 leaves close-on-exec off on the copy, so 57 would survive exec unless it is closed for
  // the child. The number is well above those the child opens itself.
  ASSERT_EQ(::dup2(raw, 57), 57);
  ::close(raw);
  ASSERT_EQ(proc::run_wait({"/bin/sh", "-c", "ls /proc/self/fd > fds.txt"}), 0);
  std::istringstream in(read_file("fds.txt"));
  std::set<int> fds;
  for (int fd; in >> fd;) fds.insert(fd);
  ::close(57);
  // Only the standard three (when open here) and the folder ls itself lists.
  EXPECT_FALSE(fds.empty());
  for (int fd : fds) EXPECT_LE(fd, 3) << "descriptor " << fd << " reached the child";
  EXPECT_EQ(fds.count(57), 0u);
  ASSERT_EQ(proc::run_wait({"vornplat-probe", "probe.out"}), 0);
  std::istringstream listed(probe_args("probe.out").back().substr(4));  // after "fds:"
  // The limit is 2 here, not 3, because the probe leaves the descriptor of its own folder listing
  // out.
  for (int fd; listed >> fd;) EXPECT_LE(fd, 2) << "descriptor " << fd << " reached the probe";
}

TEST_F(Programs, StartAndWait) {
  const int pid = proc::start({"/bin/sh", "-c", "sleep 0.1; exit 3"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(proc::wait(pid), 3);
  EXPECT_EQ(proc::wait(pid), -1);  // already reaped
  // To waitpid, -1 means any child and 0 any child in the caller's process group; here both are
  // refused as process ids.
  EXPECT_EQ(proc::wait(-1), -1);
  EXPECT_EQ(proc::wait(0), -1);
  EXPECT_EQ(proc::start({"/nonexistent"}), -1);
  EXPECT_EQ(proc::start({}), -1);
}

TEST_F(Programs, ChildGetsDefaultSignals) {
  // Ignored here, yet the child dies of it as any program would.
  struct sigaction ign {
  }, old{};
  // An ignored signal stays ignored across exec, unlike a handler, so the child gets the default
  // action only if it is restored before the program starts.
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ign, &old);
  const int r = proc::run_wait({"/bin/sh", "-c", "kill -INT $$; exit 0"});
  ::sigaction(SIGINT, &old, nullptr);
  // 128 + 2 for SIGINT; with the signal still ignored the shell would have gone on to exit 0.
  EXPECT_EQ(r, 130);
}

}  // namespace
