// Document operations against the simulated printer with its fiscal model.
#pragma once
#include "docs.hpp"
#include "fixture.hpp"

namespace bmtest {

class DocCase : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    reset();
    printer.set_fiscal(true);
    use_model(7);
  }
  void TearDown() override {
    reset();
    DriverCase::TearDown();
  }
  static void reset() {
    ECFIF_libera_memoria();
    *ECFIF_aponta_versao_firmware() = 0;
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    fpbm::settings() = fpbm::Settings{};
    fpbm::st().flags_word = 0;
    *ECFBMTC_aponta_modelo_ecf() = 0;
    fpbm::set_repeat(0);
  }
  // The printer's identity as the session finds it: the command set from
  // the printer, model and columns from the model table; a configuration
  // record with the model's feed lines and no cutter.
  void use_model(int m) {
    printer.set_model(m);
    ECFIF_libera_memoria();
    *ECFIF_aponta_versao_firmware() = 0;
    ASSERT_EQ(fpbm::ensure_version(), 0);
    *ECFBMTC_aponta_modelo_ecf() = m;
    *ECFBMTC_aponta_num_col_ecf() = (m == 3 || m == 4) ? 40 : 48;
    set_config(m == 1 ? 6 : 5, false);
    printer.clear_journal();
  }
  static void set_config(int feed, bool cuts) {
    auto* raw = reinterpret_cast<unsigned char*>(ECFIF_aponta_cfg());
    raw[2] = 1;
    raw[6] = static_cast<unsigned char>(feed);
    raw[9] = cuts ? 3 : 2;
  }
  static void set_columns(int n) { *ECFBMTC_aponta_num_col_ecf() = n; }
  // Wire commands seen, in order (parameter reads left out).
  std::vector<int> commands(bool with_reads = false) const {
    std::vector<int> v;
    for (const auto& f : printer.frames()) {
      if (with_reads || f.command != 35) v.push_back(f.command);
    }
    return v;
  }
  // Parameters of the last frame with this wire command ("" when none).
  std::string last(int command) const {
    std::string p = "<none>";
    for (const auto& f : printer.frames()) {
      if (f.command == command) p = f.params;
    }
    return p;
  }
  bool paper_has(const std::string& line) const {
    for (const auto& l : printer.paper()) {
      if (l == line) return true;
    }
    return false;
  }
  std::string paper_text() const {
    std::string s;
    for (const auto& l : printer.paper()) s += l + "|";
    return s;
  }

 public:
  static std::string z(int n) { return std::string(static_cast<std::size_t>(n), '0'); }
  static std::string b(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
  static std::string padr(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
  }

 protected:
  void open_receipt() {
    ASSERT_EQ(ECFIF_inicio_venda(), 0);
    printer.clear_journal();
  }
};

inline constexpr int kW6252 = 62 * 256 + 52;
inline constexpr int kW6264 = 62 * 256 + 64;
inline constexpr int kW6273 = 62 * 256 + 73;
inline constexpr int kW6287 = 62 * 256 + 87;

}  // namespace bmtest
