// The driver's settings, identity and configuration against a personality
// of the simulated printer, each case in a working folder of its own.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "block.hpp"
#include "fixture.hpp"
#include "vorn/testing/support.hpp"

namespace swtest {

// The host's warnings, in order.
struct Avisos {
  static inline std::vector<std::pair<int, std::string>> seen;
  static int hook(int motivo, const char* texto) {
    seen.emplace_back(motivo, texto ? texto : "(null)");
    return 0;
  }
};

class SetupCase : public SwedaCase {
 protected:
  void SetUp() override {
    *ECFIF_aponta_versao_firmware() = 0;
    std::memset(&fpsw::bloco(), 0, sizeof(fpsw::Bloco));
    fpsw::descritor_bloco().flags = 0;
    Avisos::seen.clear();
    *ECFIF_aponta_pfunc_aviso() = Avisos::hook;
    SwedaCase::SetUp();
  }
  void TearDown() override {
    SwedaCase::TearDown();
    *ECFIF_aponta_pfunc_aviso() = nullptr;
    *ECFIF_aponta_versao_firmware() = 0;
  }
  // The printer as that firmware ("0.2", "0.3", "M.m") and model.
  void personality(const char* version, char model) {
    ASSERT_TRUE(printer.set_version(version));
    printer.set_model(model);
  }
  // The configuration read, SWECOOIN.TXT as it left it, the journal and the
  // log emptied.
  void configured() {
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    *ECFIF_aponta_versao_firmware() = 0;
    ASSERT_EQ(ECFIF_pega_configuracao(), 0);
    clear_journal();
    LogRecorder::lines.clear();
    Avisos::seen.clear();
  }
  // Command and data of each frame, "27 1".
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& f : printer.frames()) {
      out.push_back(std::to_string(f.command) + (f.data.empty() ? "" : " " + f.data));
    }
    return out;
  }
  std::string coo_file() const { return vorn::testing::read_file(work.dir() + "/SWECOOIN.TXT"); }
  bool coo_file_exists() const { return vorn::testing::file_exists(work.dir() + "/SWECOOIN.TXT"); }
  void fiscal(const std::function<void(sim::Fiscal&)>& change) {
    sim::Fiscal f = printer.fiscal();
    change(f);
    printer.set_fiscal(f);
  }

  vorn::testing::ScopedWorkDir work;
};

}  // namespace swtest
