// Authentication on fpemu_textsim with a slip station played from outside:
// a shell script over inotifywait that answers every document handed over.
// Runs on the real clock (the emulator polls every 2 s), so it is labelled
// slow.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fpemu/harness.hpp"
#include "vorn/testing/support.hpp"

extern char** environ;

namespace {

using fpemu::testing::Harness;
using Clock = std::chrono::steady_clock;

// tests/peers/slip_station.sh in a process group of its own, ended (the
// group, by its leader's pid) when the object goes.
class SlipStation {
 public:
  SlipStation(const std::string& folder, const char* verdict) : folder_(folder) {
    const std::string script = vorn::testing::source_dir() +
                               "/fiscal/emulator/backends/textsim/tests/peers/slip_station.sh";
    std::remove((folder + "/slip_station.err").c_str());  // an earlier station's
    const char* argv[] = {"bash", script.c_str(), folder.c_str(), verdict, nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    if (posix_spawnp(&pid_, "bash", nullptr, &attr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    posix_spawnattr_destroy(&attr);
  }
  ~SlipStation() { stop(); }
  SlipStation(const SlipStation&) = delete;
  SlipStation& operator=(const SlipStation&) = delete;

  // True once inotifywait watches the folder (within 10 s).
  bool ready() const {
    for (int i = 0; pid_ > 0 && i < 1000; ++i) {
      if (vorn::testing::read_file(folder_ + "/slip_station.err").find("Watches established") !=
          std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
};

class SlipStationTest : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    TempWorkDir::SetUp();
    ASSERT_TRUE(h.load()) << h.error();
    ASSERT_EQ(h.provision(), 0);
  }
  void TearDown() override {
    h.unload();
    TempWorkDir::TearDown();
  }
  // 'n' with the station ready; its result and how long it took.
  std::pair<int, int64_t> authenticate() {
    h.create(12);
    const auto start = Clock::now();
    const int r = h.result('n', "]TESTE");
    return {r, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()};
  }

  Harness h{"FPEMU_TEXTSIM.DLL"};
};

TEST_F(SlipStationTest, AcceptedAndRefusedWithinOnePoll) {
  struct Case {
    const char* verdict;
    int expected;
    int answer_file;
  } cases[] = {{"accept", 0, 14}, {"refuse", 22, 15}};
  for (const auto& c : cases) {
    SlipStation station(dir(), c.verdict);
    ASSERT_TRUE(station.ready()) << c.verdict;
    for (int round = 0; round < 2; ++round) {
      const auto [result, ms] = authenticate();
      EXPECT_EQ(result, c.expected) << c.verdict;
      // The first poll, 2 s after the hand-over, finds the station back.
      EXPECT_GE(ms, 1900) << c.verdict;
      EXPECT_LT(ms, 3900) << c.verdict;
      EXPECT_FALSE(h.exists(c.answer_file)) << c.verdict;
      EXPECT_FALSE(h.exists(13));
      EXPECT_TRUE(h.exists(12));
      EXPECT_NE(vorn::testing::read_file(h.memory_file(7)).find(" TESTE"), std::string::npos);
    }
    station.stop();
    h.remove(12);
  }
}

}  // namespace
