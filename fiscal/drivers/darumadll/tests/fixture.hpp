// The driver in process against the DarumaFrameWork stand-in: a fresh
// folder per case, the driver's log recorded, the host's hooks counted and
// the virtual clock running.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "driver.hpp"
#include "vorn/ecfif.h"
#include "vorn/fplog.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/sim/vendorkit_folder.hpp"
#include "vorn/testing/driverlog.hpp"
#include "vorn/testing/support.hpp"

namespace ddtest {

struct LogRecorder : vorn::testing::DriverLog {
  static void install(unsigned m) {
    fpdd::bind_common();
    record(m);
  }
};

using Hooks = vorn::testing::HostHooks;

inline constexpr const char* kSet = "regAlterarValor_Daruma";
inline constexpr const char* kLast = "rStatusUltimoCmd_ECF_Daruma";
inline constexpr const char* kInfo = "rRetornarInformacao_ECF_Daruma";
inline constexpr const char* kStatusFn = "rStatusImpressoraBinario_ECF_Daruma";
inline constexpr const char* kSearch = "eBuscarPortaVelocidade_ECF_Daruma";

class DarumaCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // A folder named in the caller's environment must not leak into the case.
    unsetenv("VORN_VENDORKIT_DIR");
    fpdd::reset_process_state();
    *ECFIF_aponta_versao_firmware() = 0;
    *FPLOG_aponta_modo() = 0;
    LogRecorder::install(0xFF);
    Hooks::install();
    folder_ = std::make_unique<vorn::sim::VendorkitFolder>("daruma");
  }
  void TearDown() override {
    Hooks::remove();
    // The folder object goes while the temporary directory still exists.
    folder_.reset();
    TempWorkDir::TearDown();
  }
  vorn::sim::VendorkitFolder& fw() { return *folder_; }
  // The framework configured, the journal and log emptied.
  void configured() {
    // A failed ASSERT leaves only this helper, so the calling test goes on with the journal and
    // log uncleared.
    ASSERT_EQ(fpdd::configura_framework(), 0);
    fw().clear_journal();
    LogRecorder::lines.clear();
  }
  int calls(const std::string& function) { return static_cast<int>(fw().calls(function).size()); }
  static int64_t now() { return vorn::plat::time::mono_ms(); }

  vorn::plat::testing::VirtualClock clock_;

 private:
  std::unique_ptr<vorn::sim::VendorkitFolder> folder_;
};

}  // namespace ddtest
