// The working folder of a SAT layer case: LOGCORE.CFG with its base folder
// inside, SATCORE.CFG, satsim's folders seeded, the virtual clock, and
// readers of the LGVSAT lines and of /proc/self/maps.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/plat/testing.hpp"
#include "vorn/sim/satsim_folder.hpp"
#include "vorn/testing/support.hpp"

namespace satcore_test {

inline constexpr const char* kCode = "ativa-K8m2Q7";

inline bool mapped(const std::string& file) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.size() > file.size() &&
        line.compare(line.size() - file.size() - 1, file.size() + 1, "/" + file) == 0)
      return true;
  return false;
}

class SatFolder : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(vorn::sim::satsim::make_folders(path("logs")));
    ASSERT_TRUE(vorn::testing::write_file(path("LOGCORE.CFG"), "BASE=" + dir() + "/logs\r\n"));
    for (const char* maker : {"SATDLL", "GERSAT", "dllsat", "SAT", "BemaSAT"}) {
      vorn::sim::SatsimFolder f(maker);
      f.set_code(kCode);
      f.set_serial("900007777");
      f.set_clock("20240301140537");
      f.set_version("SIM-2.4");
    }
  }
  void TearDown() override {
    ::unsetenv("VORNPLAT_LIB_SATDRV_DIMEP_DLL");
    TempWorkDir::TearDown();
  }
  // SATCORE.CFG with the model and the code, and more lines.
  void config(const std::string& model, const std::string& more = "") const {
    ASSERT_TRUE(vorn::testing::write_file(
        path("SATCORE.CFG"),
        "MODELO_SAT=" + model + "\r\nCODIGO_ATIVACAO=" + kCode + "\r\n" + more));
  }
  // The probe answers as model DIMEP.
  void use_probe(const std::string& probe_cfg = "") const {
    ::setenv("VORNPLAT_LIB_SATDRV_DIMEP_DLL", "libsatdrv_probe.so", 1);
    ASSERT_TRUE(vorn::testing::write_file(dir() + "/satsim/probe.cfg", probe_cfg));
  }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    const std::string folder = dir() + "/logs/LGVSAT";
    for (const std::string& name : vorn::sim::satsim::list_folder(folder)) {
      std::istringstream in(vorn::testing::read_file(folder + "/" + name));
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
      }
    }
    return out;
  }
  // The SATCORE lines' texts (what follows "[SATCORE]"), in order.
  std::vector<std::string> core_lines() const {
    std::vector<std::string> out;
    for (const std::string& l : log_lines())
      if (const std::size_t at = l.find("[SATCORE]"); at != std::string::npos)
        out.push_back(l.substr(at + 9));
    return out;
  }
  // The SATCORE lines from the last one equal to `marker` on.
  std::vector<std::string> since_last(const std::string& marker) const {
    const auto lines = core_lines();
    for (std::size_t k = lines.size(); k-- > 0;)
      if (lines[k] == marker)
        return std::vector<std::string>(lines.begin() + static_cast<long>(k), lines.end());
    return {};
  }
  // Lines equal to text since the last initialisation's version line.
  int recent(const std::string& text) const {
    int n = 0;
    for (const std::string& l : since_last("SATCORE 1.10.5")) n += l == text;
    return n;
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const std::string& l : core_lines()) n += l == text;
    return n;
  }
  vorn::plat::testing::VirtualClock clock_;
};

}  // namespace satcore_test
