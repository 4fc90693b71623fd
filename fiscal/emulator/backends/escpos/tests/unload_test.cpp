// The build loaded and unloaded with its port open, in a program that does
// not link the serial library itself: the library goes with the build, so
// its reader and writer threads must be gone before it is unmapped.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fpemu/harness.hpp"
#include "vorn/sim/escposport.hpp"
#include "vorn/testing/support.hpp"

namespace {

int threads() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return -1;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}

class EscposUnload : public vorn::testing::TempWorkDir {};

TEST_F(EscposUnload, NoSerialThreadOutlivesTheBuild) {
  setenv("VORNPLAT_COM2", "sim:escposunload", 1);
  vorn::sim::escpos::PortPeer peer("sim:escposunload", 1);
  ASSERT_TRUE(vorn::testing::write_file("EMUL.INI", "FW_MODELO_IMPRESSORA=1\n"));
  const int before = threads();
  ASSERT_GT(before, 0);
  fpemu::testing::Harness h("FPEMU_ESCPOS.DLL");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(h.load()) << h.error();
    h.set_port(2);
    h.set_mode();
    EXPECT_EQ(h.result('!', "LINHA"), 0);
    EXPECT_GT(threads(), before) << "the port's threads run";
    h.unload();
    EXPECT_EQ(threads(), before);
  }
  // Every round reached the printer.
  int lines = 0;
  for (int k = 0; k < 500 && lines < 3; ++k) {
    lines = 0;
    for (const auto& l : peer.lines()) lines += l == "LINHA";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(lines, 3);
  unsetenv("VORNPLAT_COM2");
}

}  // namespace
