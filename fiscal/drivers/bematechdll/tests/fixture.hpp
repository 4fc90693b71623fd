// The driver in process against the BemaFI32 stand-in: a fresh folder per
// case, the driver's log recorded, the host's hooks counted and the virtual
// clock running.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "driver.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/vendorkit_folder.hpp"
#include "vorn/testing/driverlog.hpp"
#include "vorn/testing/support.hpp"

namespace bdtest {

// The driver's log lines, recorded instead of written.
struct LogRecorder : vorn::testing::DriverLog {
  static void install(unsigned m) {
    fpbd::bind_common();
    record(m);
  }
};

using Hooks = vorn::testing::HostHooks;

// A model of each printer family the stand-in's table knows; 13 and the
// families without one of their own are taken by the MP-7000.
inline const char* family_model(int family) {
  switch (family) {
    case 1:
      return "MP20FI";
    case 2:
      return "MP25FI";
    case 3:
      return "MP40FI";
    case 6:
      return "MP2000FI";
    case 7:
      return "MP2100FI";
    case 8:
      return "MP3000FI";
    case 9:
      return "MP4000FI";
    case 10:
      return "MP4200FI";
    case 11:
      return "MP4200FIII";
    case 15:
      return "4610KN4FI";
    default:
      return "MP7000FI";
  }
}

class DriverCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    unsetenv("VORN_VENDORKIT_DIR");
    fpbd::reset_process_state();
    LogRecorder::install(0xFF);
    Hooks::install();
    folder_ = std::make_unique<vorn::sim::VendorkitFolder>("bemafi32");
  }
  void TearDown() override {
    Hooks::remove();
    folder_.reset();
    TempWorkDir::TearDown();
  }
  vorn::sim::VendorkitFolder& bf() { return *folder_; }
  // Opens a session on a model of the table.
  void open_session(const std::string& model) {
    bf().set("model", model);
    ASSERT_EQ(fpbd::garante_sessao(), 0);
    bf().clear_journal();
    LogRecorder::lines.clear();
  }
  int calls(const std::string& function) {
    return static_cast<int>(bf().calls("Bematech_FI_" + function).size());
  }

  vorn::plat::testing::VirtualClock clock_;

 private:
  std::unique_ptr<vorn::sim::VendorkitFolder> folder_;
};

}  // namespace bdtest
