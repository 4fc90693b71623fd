// The deliverable as a host loads it: the libraries it needs, and the
// loader's own account (LD_DEBUG) of the framework's load, the lookups of
// its functions and its unload after a -6.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/ecfif.h"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/vendorkit_folder.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::needed_libraries;

// Examines the built driver library from outside: first its list of needed libraries, then its
// behaviour when opened at run time. For the second part loader_lines starts this same test
// program again with the loader's tracing on and only the child case selected. The child makes the
// driver load, drop and reload the framework, and the parent reads that sequence from the trace
// file. An environment variable set by the parent keeps the child case skipped in an ordinary run.
TEST(DarumaLoaded, NeedsTheNineLibraries) {
  const std::set<std::string> mine = needed_libraries(VORN_FPDARUMADLL);
  for (const char* n :
       {"libfpcommon.so", "libfplog.so", "libserialport.so", "liboptfile.so", "libmoneyval2.so",
        "liblibslots.so", "liblatin1.so", "libmemcap.so", "libclocklib.so"})
    EXPECT_TRUE(mine.count(n)) << n;
}

// The child: loads the driver by its file, runs the printer check (which
// configures), a -6 (the framework unloaded) and the check again.
TEST(DarumaLoaderChild, RunsOnlyUnderTheParent) {
  if (!std::getenv("DARUMA_LOADER_CHILD")) GTEST_SKIP() << "run by LoaderAccount";
  vorn::plat::testing::use_virtual_clock(1'700'000'000'000'000, 1'000'000);
  // RTLD_NOW resolves the library's functions at once, so a missing one fails here and not in a
  // later call.
  void* driver = dlopen(VORN_FPDARUMADLL, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(driver, nullptr) << dlerror();
  using Fn = int(VR_STDCALL*)();
  const auto verifica = reinterpret_cast<Fn>(dlsym(driver, "ECFIF_verifica"));
  vorn::sim::VendorkitFolder fw("daruma");
  EXPECT_EQ(verifica(), 0);
  // The -6 is answered to the second check, which returns 39 with the framework dropped; the third
  // check must open it again.
  fw.queue("rStatusImpressoraBinario_ECF_Daruma", "-6");
  EXPECT_EQ(verifica(), 39);
  EXPECT_EQ(verifica(), 0);
  std::fprintf(stderr, "child done\n");
}

class LoaderAccount : public vorn::testing::TempWorkDir {};

std::vector<std::string> loader_lines(const std::string& lib) {
  const std::string out = std::filesystem::current_path().string() + "/ld.log";
  const pid_t child = fork();
  if (child == 0) {
    setenv("DARUMA_LOADER_CHILD", "1", 1);
    // The loader reads these variables when a program starts, so they take effect through the exec
    // below and not in the forked copy.
    setenv("LD_DEBUG", "files,symbols", 1);
    setenv("LD_DEBUG_OUTPUT", out.c_str(), 1);
    setenv("VORN_VENDORKIT_DIR", "vk", 1);
    if (!lib.empty()) setenv("VORNPLAT_LIB_DARUMAFRAMEWORK_DLL", lib.c_str(), 1);
    execl("/proc/self/exe", "child", "--gtest_filter=DarumaLoaderChild.*", nullptr);
    // Reached only when the exec fails. _exit skips the exit handlers and buffers copied from the
    // parent, and 127 fails the status check.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::string> lines;
  // The loader adds a dot and the process id to the name it is given, and exec keeps the id that
  // fork returned.
  std::ifstream in(out + "." + std::to_string(child));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST_F(LoaderAccount, TheFrameworkIsOpenedLookedUpClosedAndOpenedAgain) {
  for (const std::string file : {"libdarumaframework.so", "libdarumaframework_old.so"}) {
    SCOPED_TRACE(file);
    const auto lines = loader_lines(file == "libdarumaframework.so" ? "" : file);
    ASSERT_FALSE(lines.empty());
    int opened = 0, closed = 0;
    std::set<std::string> looked_up;
    const std::string path = "/sim/" + file;
    for (const std::string& l : lines) {
      if (l.find("file=") != std::string::npos && l.find(path) != std::string::npos &&
          l.find("dynamically loaded by") != std::string::npos)
        ++opened;
      if (l.find("calling fini:") != std::string::npos && l.find(path) != std::string::npos)
        ++closed;
      const std::size_t s = l.find("symbol=");
      // Skips the seven characters of "symbol=" and stops before the semicolon:
      // "symbol=regAlterarValor_Daruma; lookup in file=..." gives regAlterarValor_Daruma.
      if (s != std::string::npos && l.find("_Daruma;") != std::string::npos &&
          l.find(path) != std::string::npos)
        looked_up.insert(l.substr(s + 7, l.find(';', s) - s - 7));
    }
    // One load for the first check and one for the check after the -6.
    EXPECT_EQ(opened, 2);
    // Only a lower bound, because the trace shows the same line when libraries are finished at
    // process exit.
    EXPECT_GE(closed, 1);
    for (const char* name :
         {"eBuscarPortaVelocidade_ECF_Daruma", "regAlterarValor_Daruma", "eDefinirProduto_Daruma",
          "rStatusUltimoCmd_ECF_Daruma", "rStatusImpressoraBinario_ECF_Daruma"})
      EXPECT_TRUE(looked_up.count(name)) << name;
  }
}

}  // namespace
