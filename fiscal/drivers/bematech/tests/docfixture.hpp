// Document operations against the simulated printer with its fiscal model.
#pragma once
#include "docs.hpp"
#include "fixture.hpp"

namespace bmtest {

class DocCase : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    fpbm::doc::settings() = {};
    fpbm::doc::settings().model = 7;
    fpbm::doc::forget_forms();
    printer.set_fiscal(true);
  }
  void TearDown() override {
    DriverCase::TearDown();
    fpbm::doc::settings() = {};
    fpbm::doc::forget_forms();
    fpbm::st().flags_word = 0;
    fpbm::set_repeat(0);
  }
  void use_model(int m) {
    fpbm::doc::settings().model = m;
    fpbm::doc::settings().extended_set = !(m == 1 || m == 3);
    fpbm::doc::settings().columns = (m == 3 || m == 4) ? 40 : 48;
    printer.set_model(m);
  }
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
