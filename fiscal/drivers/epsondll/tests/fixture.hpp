// The driver in process against the InterfaceEpson stand-in: a fresh folder
// per case, the driver's log recorded and the host's hooks counted.
#pragma once
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver.hpp"
#include "frame.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpepsondll.h"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/vendorkit_folder.hpp"
#include "vorn/testing/driverlog.hpp"
#include "vorn/testing/support.hpp"

namespace edtest {

// The driver's log lines, recorded instead of written.
struct LogRecorder : vorn::testing::DriverLog {
  static void install(unsigned m) {
    fped::bind_common();
    record(m);
  }
};

// Runs one test of this program as a new process with extra environment
// ("KEY=value" each) and waits for it by pid: its pid and whether it passed.
inline std::pair<pid_t, bool> run_self(const std::string& filter,
                                       const std::vector<std::string>& extra,
                                       const std::vector<std::string>& drop = {}) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string v(*e);
    bool keep = true;
    for (const std::string& d : drop) keep = keep && v.rfind(d, 0) != 0;
    if (keep) env_text.push_back(v);
  }
  env_text.insert(env_text.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (std::string& v : env_text) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", flag = "--gtest_filter=" + filter;
  char* argv[] = {self.data(), flag.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return {0, false};
  int status = 0;
  waitpid(pid, &status, 0);
  return {pid, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

class DriverCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    unsetenv("VORN_VENDORKIT_DIR");
    unsetenv("VORNPLAT_LIB_INTERFACEEPSON_DLL");
    fped::reset_process_state();
    fped::reset_frame_state();
    *ECFIF_aponta_versao_firmware() = 0;
    LogRecorder::install(0xFF);
    folder_ = std::make_unique<vorn::sim::VendorkitFolder>("interfaceepson");
  }
  void TearDown() override {
    // The stand-in's port stays as this case left it otherwise.
    ECFIF_fim_protocolo();
    folder_.reset();
    TempWorkDir::TearDown();
  }
  vorn::sim::VendorkitFolder& ie() { return *folder_; }
  // Opens the connection and forgets what that wrote.
  void connect() {
    ASSERT_EQ(fped::conecta_impressora(), 0);
    ie().clear_journal();
    LogRecorder::lines.clear();
  }
  int calls(const std::string& function) {
    return static_cast<int>(ie().calls("EPSON_" + function).size());
  }
  // Detects a model of the table (its name as trimmed).
  void detect(const std::string& model) {
    ie().set("model", model);
    uint8_t record[fped::kRecordSize] = {};
    ASSERT_EQ(fped::le_dados_impressora(record), 0) << model;
    ie().clear_journal();
    LogRecorder::lines.clear();
  }

 private:
  std::unique_ptr<vorn::sim::VendorkitFolder> folder_;
};

}  // namespace edtest
