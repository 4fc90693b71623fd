// The driver against the simulated printer on the simulated serial port
// (COM3=sim:sweda), on the virtual clock.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver.hpp"
#include "vorn/fpsweda.h"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/testing_pace.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/sweda.hpp"
#include "vorn/testing/driverlog.hpp"

namespace swtest {

namespace sim = vorn::sim::sweda;
namespace dev = vorn::sim::dev;

// The driver's log lines, recorded instead of written.
struct LogRecorder : vorn::testing::DriverLog {
  static void install(unsigned m) {
    fpsw::bind_common();
    record(m);
  }
};

inline int64_t vnow_ms() { return vorn::plat::time::mono_ms(); }

// Waits (real time) until the condition holds.
inline bool eventually(const std::function<bool()>& f, int ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return f();
}

class SwedaCase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer.open_sim_port("sim:sweda"));
    // The printer's limit for an incomplete frame counts real time, while
    // a line paced on the virtual clock may take longer than that on a
    // loaded machine.
    printer.set_incomplete_limit(60000);
    printer.start();
    setenv("VORNPLAT_COM3", "sim:sweda", 1);
    *ECFIF_aponta_porta_serial() = 3;
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    fpsw::cells() = fpsw::Cells{};
    // A long reply wait: on a loaded machine the line's threads may lag
    // behind the virtual clock.
    fpsw::cells().timeout = 30;
    paced = &printer;
    stuck = Counts{~0ull, 0, 0, 0, 0};
    line_paced = false;
    *FPCOMMON_aponta_pfunc_escalador() = pace;
    script.clear();
    fpsw::esquece_quadro();
    LogRecorder::install(0x03);
    *ECFIF_aponta_pfunc_envelope() = nullptr;
    // The line up before the first exchange: a port just opened may not
    // yet move its bytes while the virtual clock runs on.
    open_port();
    ASSERT_TRUE(eventually([this] { return printer.sim_port()->open_count() > 0; }));
    // The set-up opens the line twice (the reset reopens it). A printer that
    // notices the second opening only after the first bytes came takes it
    // for a hang-up and drops them. It notices openings before the line
    // changes the port made after them, so once it has seen every one of
    // those it has seen every opening.
    ASSERT_TRUE(eventually([this] { return line_changes_seen(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bool line_changes_seen() const {
    std::size_t n = 0;
    for (const auto& e : printer.line_events())
      n += e.what.rfind("rts ", 0) == 0 || e.what.rfind("dtr ", 0) == 0;
    return n == printer.sim_port()->history().size();
  }
  void TearDown() override {
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    if (line_paced) vorn::plat::testing::pace(*printer.sim_port(), false);
    fpsw::usa_transmissor(nullptr);
    paced = nullptr;
    fpsw::desconfigura_serial();
    SERIALPORT_encerra_serial();
    printer.stop();
    unsetenv("VORNPLAT_COM3");
    for (int v = 0; v <= 10; ++v) fpsw::registra_repeticao(v, nullptr);
  }
  // The port open and DSR as the printer holds it.
  void open_port() {
    fpsw::configura_serial();
    ASSERT_TRUE(eventually([] { return nSERIAL_DSRativo(3) == 1; }));
  }
  // The line at its speed (9600 8N2 as the driver sets it up): bytes leave
  // one character time apart, none while DSR is down.
  // The port's writer moves characters in real time as they fall due, so
  // the virtual clock is kept to at most twice the real one meanwhile.
  void pace_line() {
    line_paced = true;
    paced_real_start = std::chrono::steady_clock::now();
    paced_virtual_start = vnow_ms();
    vorn::plat::testing::pace(*printer.sim_port(), true);
  }
  static inline std::chrono::steady_clock::time_point paced_real_start;
  static inline int64_t paced_virtual_start = 0;
  static void keep_to_real_time() {
    for (;;) {
      const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - paced_real_start)
                            .count();
      if (vnow_ms() - paced_virtual_start <= real * 2) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  void set_dsr(bool on) {
    printer.set_line(vorn::plat::serial::kDsr, on);
    ASSERT_TRUE(eventually([on] { return nSERIAL_DSRativo(3) == (on ? 1 : 0); }));
  }
  std::string retornado() const {
    return std::string(reinterpret_cast<const char*>(fpsw::cells().retornado),
                       static_cast<std::size_t>(fpsw::cells().tam_retorno));
  }
  std::vector<int> commands() const {
    std::vector<int> out;
    for (const auto& f : printer.frames()) out.push_back(f.command);
    return out;
  }
  // Acts at moments of the virtual clock from inside the driver's waits
  // (the host's yield hook): the clock stands still while a step runs and
  // for a short real pause after it, so what a step sends has arrived
  // before the driver's next look at the clock.
  struct Step {
    int64_t at_ms;  // from play()
    std::function<void()> act;
  };
  static inline std::vector<Step> script;
  static inline std::size_t next_step = 0;
  static inline int64_t script_start = 0;
  // The host's yield hook of every case: the virtual clock stands still
  // while the serial layer has bytes not yet handed to the line, the
  // printer has not yet dealt with what reached it (not taken, or taken and
  // still being answered), or the port has not yet read what reached it, so
  // a loaded machine never turns a prompt answer into a time-out. The looks
  // are cheap: every round takes them. The printer and the port always take
  // what reached them, so only a starved machine makes that wait long; bytes
  // still queued may be held for good (DSR down), so they stop holding the
  // clock after a second, until the counts move again.
  static inline sim::Printer* paced = nullptr;
  struct Counts {
    std::uint64_t written = 0, looked = 0, delivered = 0, pending = 0;
    std::int64_t unsent = 0;
    bool operator==(const Counts&) const = default;
  };
  static inline Counts stuck{~0ull, 0, 0, 0, 0};
  static inline bool line_paced = false;
  static Counts counts() {
    auto* port = paced->sim_port();
    return {port->written(), paced->looked_at(), port->delivered(), port->pending(),
            vorn::plat::serial::unsent_bytes()};
  }
  static bool taking(const Counts& c) { return c.looked < c.written || c.pending > 0; }
  void clear_journal() { printer.clear_journal(); }
  static void pace() {
    if (!paced || !paced->sim_port()) return;
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    // On a paced line queued bytes leave only as the clock runs: only what
    // reached the printer or the port holds it then.
    const auto holding = [](const Counts& c) { return taking(c) || (!line_paced && c.unsent > 0); };
    if (line_paced) keep_to_real_time();
    for (Counts c = counts(); c != stuck && holding(c); c = counts()) {
      const auto waited = clock::now() - start;
      if (waited > (taking(c) ? std::chrono::seconds(20) : std::chrono::seconds(1))) {
        stuck = c;
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  static void script_hook() {
    pace();
    while (next_step < script.size() && vnow_ms() >= script_start + script[next_step].at_ms) {
      const auto act = script[next_step++].act;
      act();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void play(std::vector<Step> steps) {
    script = std::move(steps);
    next_step = 0;
    script_start = vnow_ms();
    *FPCOMMON_aponta_pfunc_escalador() = script_hook;
  }
  bool played() const { return next_step == script.size(); }
  void send(const std::string& bytes) { printer.sim_port()->send(bytes); }
  // ECFIF_cfg as a read of a printer with that firmware word leaves it, so
  // the firmware tests answer without asking the printer.
  static void as_configured(int word) {
    ECFIF_cfg* cfg = ECFIF_aponta_cfg();
    cfg->versao_firmware[0] = cfg->descritor.versao[0] = static_cast<uint8_t>(word >> 8);
    cfg->versao_firmware[1] = cfg->descritor.versao[1] = static_cast<uint8_t>(word);
  }

  vorn::plat::testing::VirtualClock clock;
  sim::Printer printer;
};

}  // namespace swtest
