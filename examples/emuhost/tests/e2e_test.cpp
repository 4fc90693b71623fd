// End to end: emuhost runs as a child process in the case's folder and
// loads fpemu_textsim by its Windows name; the paper it leaves, and the
// memory after a host killed at any moment, are checked from here (the
// memory read through the build's exports with fpemu_harness). Every child
// is stopped by its pid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fpemu/harness.hpp"
#include "vorn/testing/support.hpp"

extern char** environ;

namespace {

using vorn::testing::read_file;
using vorn::testing::write_file;

const std::string kHostDir = VORN_EMUHOST_DIR;
const std::string kEmuhost = VORN_EMUHOST;
constexpr char kFaketimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

pid_t spawn(const std::vector<std::string>& argv, const std::string& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<char*> v;
  for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, v[0], &fa, nullptr, v.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return r == 0 ? pid : -1;
}

// Exit status, 128 + n for signal n, -1 when killed after the time limit.
int wait_exit(pid_t pid, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

class Emuhost : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(write_file(path("VR4M_IDENT.TXT"),
                           "ECF=0001\nSERIE=00001234\nPROPRIETARIO1=MERCADO BOA VISTA LTDA\n"
                           "PROPRIETARIO2=RUA DAS ACACIAS 120 - CENTRO\n"
                           "PROPRIETARIO3=CNPJ 12.345.678/0001-95\n"));
  }
  // emuhost with a script, its clock started at a fixed instant in S\xE3o
  // Paulo (faketime), so the paper compares byte for byte.
  // libfaketime is preloaded straight into emuhost (not through the
  // faketime program, which would stand between the test and the host's
  // pid); LeakSanitizer cannot run beside it.
  std::vector<std::string> argv(const std::string& cmds) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"env",
            "TZ=America/Sao_Paulo",
            "LD_PRELOAD=" + std::string(kFaketimeLibrary),
            "FAKETIME=@2026-12-17 10:00:00",
            "FAKETIME_DONT_FAKE_MONOTONIC=1",
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                ":verify_asan_link_order=0:detect_leaks=0",
            kEmuhost,
            cmds};
  }
  int run(const std::string& cmds, int timeout_ms = 60000) {
    const pid_t pid = spawn(argv(cmds), path("host.out"));
    if (pid < 0) return -1;
    const int status = wait_exit(pid, timeout_ms);
    if (status != 0)
      ADD_FAILURE() << cmds << ": status " << status << "\n" << read_file(path("host.out"));
    return status;
  }
};

// A bad option and an unprovisioned folder are named, not run silently.
TEST_F(Emuhost, SaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"--port", "abc", kHostDir + "/day.cmds"},
       2,
       "--port takes a port number (0 or more), not \"abc\""},
      {{kHostDir}, 2, "a folder, not a script file"},
      // The day before the provisioning: the printer is off line.
      {{kHostDir + "/day.cmds"}, 1, "Q91Q0009.XXX is not in this folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> argv = {kEmuhost};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const pid_t pid = spawn(argv, path("host.out"));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(pid, 60000), c.status);
    const std::string out = read_file(path("host.out"));
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    if (c.status == 1) {
      EXPECT_NE(out.find("provision.cmds"), std::string::npos) << out;
    }
  }
}

TEST_F(Emuhost, DayPaperEqualsTheGolden) {
  ASSERT_EQ(run(kHostDir + "/provision.cmds"), 0);
  ASSERT_EQ(run(kHostDir + "/day.cmds"), 0);
  const std::string golden = kHostDir + "/tests/day.paper";
  if (const char* u = std::getenv("VORN_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    ASSERT_TRUE(write_file(golden, read_file(path("Q91Q0001.XXX"))));
  }
  EXPECT_EQ(vorn::testing::run_command("cmp " + path("Q91Q0001.XXX") + " " + golden).status, 0)
      << read_file(path("Q91Q0001.XXX"));
}

TEST_F(Emuhost, RestartMidCoupon) {
  ASSERT_EQ(run(kHostDir + "/provision.cmds"), 0);
  const pid_t pid = spawn(argv(kHostDir + "/tests/restart-1.cmds"), path("host.out"));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_exit(pid, 60000), 128 + SIGKILL);
  ASSERT_EQ(run(kHostDir + "/tests/restart-2.cmds"), 0);
  const std::string paper = read_file(path("Q91Q0001.XXX"));
  const auto count = [&](const std::string& s) {
    int n = 0;
    for (auto p = paper.find(s); p != std::string::npos; p = paper.find(s, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(" C U P O M "), 1);
  for (const char* item : {"001 ARROZ", "002 FEIJAO", "003 CAFE", "004 LEITE"}) {
    EXPECT_EQ(count(item), 1) << item;
  }
  EXPECT_EQ(count(" T O T A L") + count("TOTAL "), 1);
}

// day.cmds killed at a random moment, again and again in one folder, each
// kill followed by recover.cmds: the memory file always loads whole, at
// most one temporary file is left, and the grand total at the start of the
// day equals the gross sales of every reduction: no sale lost, no
// reduction recorded twice.
TEST_F(Emuhost, KilledAtAnyMoment) {
  ASSERT_EQ(run(kHostDir + "/provision.cmds"), 0);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(run(kHostDir + "/day.cmds"), 0);
  const auto day_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  std::mt19937 rng(20261217);
  // Every other kill aims at the day's end, the reduction and its saves.
  std::uniform_int_distribution<int> anywhere(0, static_cast<int>(day_ms));
  std::uniform_int_distribution<int> at_the_end(static_cast<int>(day_ms * 7 / 10),
                                                static_cast<int>(day_ms * 11 / 10));
  int temporaries = 0;
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    const pid_t pid = spawn(argv(kHostDir + "/day.cmds"), path("host.out"));
    ASSERT_GT(pid, 0);
    const int ms = round % 2 ? at_the_end(rng) : anywhere(rng);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ::kill(pid, SIGKILL);
    wait_exit(pid, 60000);
    int tmp = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir()))
      tmp += e.path().extension() == ".tmp";
    EXPECT_LE(tmp, 1) << "round " << round;
    temporaries += tmp;
    const pid_t r = spawn(argv(kHostDir + "/tests/recover.cmds"), path("recover.out"));
    ASSERT_GT(r, 0);
    ASSERT_EQ(wait_exit(r, 60000), 0) << read_file(path("recover.out"));
    EXPECT_EQ(read_file(path("Q91Q0008.XXX")).size(), 31136u) << "round " << round;

    fpemu::testing::Harness h("FPEMU_TEXTSIM.DLL");
    ASSERT_TRUE(h.load()) << h.error();
    h.set_mode();
    const auto value = [](const std::string& bcd) {
      uint64_t v = 0;
      for (unsigned char c : bcd) v = v * 100 + (c >> 4) * 10 + (c & 15);
      return v;
    };
    const uint64_t start = value(h.run('P', "120108").reply);
    uint64_t gross = 0;
    for (int rec = 0; rec < 7000; ++rec) {
      char data[16];
      std::snprintf(data, sizeof data, "%04d", rec);
      const auto a = h.run('Y', data);
      if (a.result != 0) break;
      if (static_cast<unsigned char>(a.reply[17]) == 0xFA) gross += value(a.reply.substr(9, 8));
    }
    EXPECT_EQ(start, gross) << "round " << round;
  }
  std::printf("%d kills left a temporary file (inside an image save)\n", temporaries);
}

}  // namespace
