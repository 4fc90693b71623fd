// The driver in process against the InterfaceEpson stand-in: a fresh folder
// per case, the driver's log recorded and the host's hooks counted.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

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
