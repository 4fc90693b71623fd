// The driver against the simulator's receipt model: the printer identified
// (model and columns read), its fiscal model on, the block and the receipt
// state cleared between cases.
#pragma once
#include <chrono>
#include <thread>

#include "block.hpp"
#include "docstate.hpp"
#include "fixture.hpp"
#include "receipt.hpp"

namespace eptest {

namespace vt = vorn::plat::testing;

class ReceiptCase : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    reset();
    printer.set_model(model);
    printer.set_fiscal(true);
    identify();
  }
  void TearDown() override {
    reset();
    *ECFIF_aponta_pfunc_aviso() = nullptr;
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    DriverCase::TearDown();
  }
  static void reset() {
    *ECFIF_aponta_versao_firmware() = 0;
    fpep::driver_cells() = fpep::DriverCells{};
    fpep::settings() = fpep::Settings{};
    std::memset(&fpep::block(), 0, sizeof(fpep::Block));
    fpep::esquece_geracao();
    fpep::esquece_recibo();
    fpep::libera_bloco_info();
  }
  // The model and columns as the driver reads them.
  void identify() {
    *ECFIF_aponta_versao_firmware() = 0;
    ASSERT_EQ(ECFIF_versao(), 0);
  }
  // The command frames sent since `from`, after their ACKs reached the journal.
  std::vector<sim::Frame> since(std::size_t from) {
    settle(commands().size() * 2);
    auto c = commands();
    return {c.begin() + static_cast<std::ptrdiff_t>(std::min(from, c.size())), c.end()};
  }
  std::vector<sim::Frame> of(int command, std::size_t from = 0) {
    std::vector<sim::Frame> out;
    for (auto& f : since(from)) {
      if (f.command == command) out.push_back(f);
    }
    return out;
  }
  std::size_t mark() {
    settle(commands().size() * 2);
    return commands().size();
  }
  // Opens a receipt on the model.
  void open_receipt() { ASSERT_EQ(FPEPSON_cf_abertura_txt(nullptr, nullptr, nullptr, nullptr), 0); }
  int item(const char* code, const char* description, const char* quantity, const char* price,
           const char* tax = "T1", const char* unit = "UN") {
    return FPEPSON_registra_item(code, description, quantity, unit, price, tax);
  }

  sim::Model model;
};

// Warnings the driver shows, recorded.
inline std::vector<std::pair<int, std::string>> g_warnings;
inline int record_warning(int motivo, const char* texto) {
  g_warnings.emplace_back(motivo, texto ? texto : "");
  return 0;
}

// Rounds of the waits cost real time, so the simulator answers within
// virtual time.
inline void throttle() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

}  // namespace eptest
