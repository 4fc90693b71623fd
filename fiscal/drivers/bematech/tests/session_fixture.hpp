// The session and reader cases: the driver's identity, settings, payment
// forms, cache and configuration record start afresh in every case.
#pragma once
#include <cstdio>
#include <string>

#include "fixture.hpp"
#include "session.hpp"

namespace bmtest {

inline std::string bcd_bytes(const std::string& digits) {
  std::string out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<char>(((digits[i] - '0') << 4) | (digits[i + 1] - '0')));
  }
  return out;
}

class SessionCase : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    reset();
  }
  void TearDown() override {
    reset();
    DriverCase::TearDown();
  }
  static void reset() {
    ECFIF_libera_memoria();
    *ECFIF_aponta_versao_firmware() = 0;
    *ECFIF_aponta_inicio_dia_com_lx() = 0;
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    fpbm::settings() = fpbm::Settings{};
    fpbm::st().flags_word = 0;
    *ECFBMTC_aponta_modelo_ecf() = 0;
    fpbm::set_repeat(0);
  }
  // The simulator journals a frame right after its answer went out: give
  // the last one that moment.
  static void settle() { vorn::plat::time::sleep_ms(30); }
  // Frames of one wire command.
  std::vector<sim::Frame> frames_of(int wire) const {
    settle();
    std::vector<sim::Frame> out;
    for (const auto& f : frames()) {
      if (f.command == wire) out.push_back(f);
    }
    return out;
  }
  int parameter_reads(int p) const {
    settle();
    int n = 0;
    for (const auto& f : frames()) {
      n += f.command == 35 && !f.params.empty() && static_cast<unsigned char>(f.params[0]) == p;
    }
    return n;
  }
  // Canned answers, NUL-padded to the length the printer sends.
  void param(int p, std::string data, uint8_t st1 = 0, uint8_t st2 = 0) {
    const int n = sim::parameter_length(p);
    if (n > 0 && static_cast<int>(data.size()) < n) data.resize(static_cast<std::size_t>(n), '\0');
    printer.set_parameter(p, {data, st1, st2, 0});
  }
  // A refused parameter read (ST1 0x04: result 15) with its zero data.
  void param_fail(int p) {
    printer.set_parameter(
        p, {std::string(static_cast<std::size_t>(sim::parameter_length(p)), '\0'), 0x04, 0x01, 0});
  }
  void answer(int wire, std::string data, uint8_t st1 = 0, uint8_t st2 = 0) {
    const int n = sim::answer_length(wire, "");
    if (n > 0 && static_cast<int>(data.size()) < n) data.resize(static_cast<std::size_t>(n), '\0');
    printer.set_answer(wire, {data, st1, st2, 0});
  }
};

}  // namespace bmtest
