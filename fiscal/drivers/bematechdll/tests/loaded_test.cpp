// The deliverable as the host loads it: the libraries it needs.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

std::set<std::string> needed(const std::string& file) {
  std::set<std::string> out;
  const std::string command = "readelf -d '" + file + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    const std::string l(line);
    const std::size_t a = l.find("(NEEDED)");
    if (a == std::string::npos) continue;
    const std::size_t open = l.find('[', a);
    const std::size_t close = l.find(']', open);
    if (open != std::string::npos && close != std::string::npos)
      out.insert(l.substr(open + 1, close - open - 1));
  }
  pclose(p);
  return out;
}

bool system_library(const std::string& n) {
  for (const char* prefix : {"libc.", "libm.", "libstdc++", "libgcc_s", "libasan", "libubsan",
                             "ld-linux", "libcrypto", "libz.", "libdl.", "libpthread."})
    if (n.rfind(prefix, 0) == 0) return true;
  return false;
}

// The nine it links, each NEEDED; any other library of the project that
// stands in the list comes with one of the nine (the build links the
// dependencies of a library with it), never on the driver's own account.
TEST(Loaded, NeedsTheNineLibrariesAndNoOtherOfTheProject) {
  const std::string file = VORN_FPBEMATECHDLL;
  const std::string lib = file.substr(0, file.rfind('/') + 1);
  const std::set<std::string> nine = {"libfpcommon.so", "libfplog.so",     "libserialport.so",
                                      "liboptfile.so",  "libmoneyval2.so", "liblibslots.so",
                                      "liblatin1.so",   "libmemcap.so",    "libclocklib.so"};
  const std::set<std::string> mine = needed(file);
  for (const std::string& n : nine) EXPECT_TRUE(mine.count(n)) << n;
  // What the nine bring (and what those bring), and the platform layer.
  std::set<std::string> brought = {"libvornplat.so"};
  std::vector<std::string> todo(nine.begin(), nine.end());
  while (!todo.empty()) {
    const std::string n = todo.back();
    todo.pop_back();
    for (const std::string& d : needed(lib + n))
      if (!system_library(d) && brought.insert(d).second) todo.push_back(d);
  }
  for (const std::string& n : mine) {
    if (system_library(n) || nine.count(n)) continue;
    EXPECT_TRUE(brought.count(n)) << n << " is needed by the driver alone";
  }
}

}  // namespace
