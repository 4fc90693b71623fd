// The deliverable as the host loads it: the libraries it needs.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::libraries_brought;
using vorn::testing::needed_libraries;
using vorn::testing::system_library;

// The nine it links, each NEEDED; any other library of the project that
// stands in the list comes with one of the nine (the build links the
// dependencies of a library with it), never on the driver's own account.
TEST(Loaded, NeedsTheNineLibrariesAndNoOtherOfTheProject) {
  const std::string file = VORN_FPBEMATECHDLL;
  const std::string lib = file.substr(0, file.rfind('/') + 1);
  const std::set<std::string> nine = {"libfpcommon.so", "libfplog.so",     "libserialport.so",
                                      "liboptfile.so",  "libmoneyval2.so", "liblibslots.so",
                                      "liblatin1.so",   "libmemcap.so",    "libclocklib.so"};
  const std::set<std::string> mine = needed_libraries(file);
  for (const std::string& n : nine) EXPECT_TRUE(mine.count(n)) << n;
  // What the nine bring (and what those bring), and the platform layer.
  std::set<std::string> brought = libraries_brought(lib, nine);
  brought.insert("libvornplat.so");
  for (const std::string& n : mine) {
    if (system_library(n) || nine.count(n)) continue;
    EXPECT_TRUE(brought.count(n)) << n << " is needed by the driver alone";
  }
}

}  // namespace
