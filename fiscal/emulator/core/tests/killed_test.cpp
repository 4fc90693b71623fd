// A process killed at random moments while it works a memory folder: the
// image is never torn and no restart is counted twice or lost.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "memory_fixture.hpp"
#include "vorn/plat/proc.hpp"

namespace {

class KilledWriter : public MemoryTest {
 protected:
  std::string probe() const { return vorn::testing::build_dir() + "/tests/fpemu_probe"; }
};

TEST_F(KilledWriter, NeverTearsTheImageNorMiscountsRestarts) {
  clock_.reset();  // the probe runs on the computer's clock: so do the checks
  ASSERT_EQ(vorn::plat::proc::run_wait({probe(), "provision", dir()}), 0);
  // A fixed seed repeats the same pauses in each run; where a kill lands still depends on the
  // scheduler.
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> pause_us(0, 30000);
  int inside_save = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // A marker left by the round before would end the wait below at once, and the kill could land
    // before the probe has begun its loop.
    std::filesystem::remove(path("loop.started"));
    const int pid = vorn::plat::proc::start({probe(), "loop", dir()});
    ASSERT_GT(pid, 0);
    for (int k = 0; k < 10000 && !vorn::testing::file_exists(path("loop.started")); ++k)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
    ::kill(pid, SIGKILL);
    // A death by signal is reported as 128 plus its number, 137 for SIGKILL; 0 is a probe that
    // ended by itself before the signal.
    const int status = vorn::plat::proc::wait(pid);
    ASSERT_TRUE(status == 128 + SIGKILL || status == 0) << status;

    // A leftover .tmp means the kill fell between making the temporary file and renaming it over
    // the image.
    int temps = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir()))
      if (e.path().extension() == ".tmp") ++temps;
    EXPECT_LE(temps, 1);
    inside_save += temps;
    ASSERT_EQ(vorn::testing::read_file(file(8)).size(), sizeof(fpemu::Image));

    // Drops this process's own copy, so that 'K' loads what the killed probe left on disk.
    fpemu::unload_memory();
    ASSERT_EQ(result('K'), 0);
    const uint8_t* bytes = fpemu::image_bytes();
    // Bytes 100 to 115 must agree; a difference would show an image mixed from two saves.
    for (int i = 101; i < 116; ++i) ASSERT_EQ(bytes[i], bytes[100]) << "byte " << i;
    EXPECT_TRUE(fpemu::checksum_ok(fpemu::image));
    EXPECT_EQ(fpemu::header_check(), 3);

    const std::string fm = vorn::testing::read_file(file(6));
    ASSERT_EQ(fm.size(), fpemu::kFiscalMemorySize);
    int restarts = 0;
    bool free_seen = false;
    for (int i = 0; i < fpemu::kEventCount; ++i) {
      // Records are 12 bytes each, so record 2 starts 24 bytes into the event area. They fill from
      // the front: after the first free one, wholly 0xFF, no used one may follow.
      const std::string ev = fm.substr(fpemu::kEventOffset + 12 * static_cast<std::size_t>(i), 12);
      if (static_cast<uint8_t>(ev[0]) == 0xFF) {
        free_seen = true;
        ASSERT_EQ(ev, std::string(12, '\xFF')) << "record " << i;
        continue;
      }
      ASSERT_FALSE(free_seen) << "a used record " << i << " after a free one";
      const auto kind = static_cast<uint8_t>(ev[9]);
      ASSERT_TRUE(kind == fpemu::kEventRestart || kind == fpemu::kEventOwner ||
                  kind == fpemu::kEventCleared)
          << "record " << i << " kind " << int{kind};
      ASSERT_EQ(ev.substr(10), std::string(2, '\0')) << "record " << i;
      restarts += kind == fpemu::kEventRestart;
    }
    // A restart counted without its event, or recorded without being counted, makes these two
    // differ.
    EXPECT_EQ(counter(fpemu::Counter::kCro), restarts);
  }
  std::printf("kills inside an image save: %d of 200\n", inside_save);
}

}  // namespace
