// The dynamic loader as an independent observer: a child of this program
// binds every slot with glibc's debug output on; the parent reads which file
// glibc opened for "InterfaceEpson.dll" and which names it looked up there.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fixture.hpp"

namespace {

constexpr const char* kChildKey = "VORN_EPSONDLL_BIND_CHILD";

// The child's part: bind every slot of the table, nothing else.
TEST(LoaderChild, BindsEverySlot) {
  if (!std::getenv(kChildKey)) GTEST_SKIP() << "run by LoaderReport only";
  for (const fped::SlotRow& row : fped::kSlots) {
    void* fn = nullptr;
    fped::pega_funcao_epson(&fn, row.slot, row.name);
  }
}

struct Report {
  std::set<std::string> opened;  // files glibc loaded with "interfaceepson" in the name
  std::set<std::string> looked;  // EPSON_ names looked up in such a file
};

Report run_child(const std::string& dir, const char* library) {
  std::vector<std::string> extra = {"LD_DEBUG=files,symbols", "LD_DEBUG_OUTPUT=" + dir + "/ld",
                                    std::string(kChildKey) + "=1"};
  if (library) extra.push_back(std::string("VORNPLAT_LIB_INTERFACEEPSON_DLL=") + library);
  const auto [pid, passed] = edtest::run_self("LoaderChild.BindsEverySlot", extra,
                                              {"LD_DEBUG", "VORNPLAT_LIB_INTERFACEEPSON_DLL="});
  Report report;
  EXPECT_TRUE(passed);
  std::ifstream in(dir + "/ld." + std::to_string(pid));
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t file = line.find("file=");
    if (file == std::string::npos || line.find("interfaceepson") == std::string::npos) continue;
    const std::size_t symbol = line.find("symbol=");
    if (symbol != std::string::npos && line.find("lookup in file=") != std::string::npos) {
      const std::size_t end = line.find(';', symbol);
      const std::string name = line.substr(symbol + 7, end - symbol - 7);
      if (name.rfind("EPSON_", 0) == 0) report.looked.insert(name);
    } else if (line.find("dynamically loaded by") != std::string::npos) {
      const std::size_t end = line.find(' ', file);
      report.opened.insert(line.substr(file + 5, end - file - 5));
    }
  }
  return report;
}

class LoaderReport : public vorn::testing::TempWorkDir {};

TEST_F(LoaderReport, GlibcSeesEverySlotBoundInTheLibrary) {
  std::set<std::string> names;
  for (const fped::SlotRow& row : fped::kSlots) names.insert(row.name);
  const Report r = run_child(dir(), nullptr);
  ASSERT_EQ(r.opened.size(), 1u);
  EXPECT_NE(r.opened.begin()->find("/libinterfaceepson.so"), std::string::npos);
  EXPECT_EQ(r.looked, names);
}

TEST_F(LoaderReport, TheSettingPicksTheOldLibrary) {
  std::set<std::string> names;
  for (const fped::SlotRow& row : fped::kSlots) names.insert(row.name);
  const Report r = run_child(dir(), "libinterfaceepson_noscu.so");
  ASSERT_EQ(r.opened.size(), 1u);
  EXPECT_NE(r.opened.begin()->find("/libinterfaceepson_noscu.so"), std::string::npos);
  // Every name is looked up there; the 27 SCU ones are not found.
  EXPECT_EQ(r.looked, names);
}

}  // namespace
