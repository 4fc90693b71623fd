// The driver against the simulated printer on the device kit's simulated
// port (COM7=sim:vrt), or against a peer the case drives itself on a bare
// simulated port (COM8=sim:vrtpeer) for the byte-level timing cases.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver.hpp"
#include "vorn/fpvrt.h"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/vrt.hpp"
#include "vorn/testing/driverlog.hpp"
#include "vorn/testing/support.hpp"

namespace vrtest {

namespace sim = vorn::sim::vrt;
namespace dev = vorn::sim::dev;
namespace pt = vorn::plat::testing;

// Log lines and dumps of the driver, recorded instead of written.
struct LogRecorder : vorn::testing::DriverLog {
  static inline std::vector<std::string> dumps;  // "<txt|hex> caption bytes"
  static void install(unsigned m) {
    fpvrt::bind_common();
    record(m);
    dumps.clear();
    fpvrt::set_dump_sink([](bool text, const char* caption, const void* bytes, int count) {
      dumps.push_back(
          std::string(text ? "txt " : "hex ") + caption + " " +
          std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(count)));
    });
  }
  // Waits (real time) until the driver wrote the line.
  static bool wait_for(const std::string& l, int timeout_ms = 5000) {
    for (int i = 0; i < timeout_ms; ++i) {
      if (has(l)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

// A recording envelope hook: the depth of open brackets and its maximum.
struct Envelope {
  static inline int depth = 0;
  static inline int deepest = 0;
  static inline int opened = 0;
  static void install() {
    depth = deepest = opened = 0;
    *ECFIF_aponta_pfunc_envelope() = [](int fase, int*) {
      if (fase == 0) {
        ++opened;
        if (++depth > deepest) deepest = depth;
      } else {
        --depth;
      }
    };
  }
  static void remove() { *ECFIF_aponta_pfunc_envelope() = nullptr; }
};

inline void reset_driver() {
  fpvrt::libera_buffers();
  fpvrt::Link& l = fpvrt::link();
  l.sequence = 0;
  l.port_ready = false;
  l.long_operation = false;
  l.streaming = false;
  l.copy_max = 2048;
  l.copy_length = 0;
  fpvrt::set_line_consumer(nullptr, nullptr);
  fpvrt::operacao_lembrada() = 0;
  for (int n = 1; n < fpvrt::kOperations; ++n) fpvrt::registra_operacao(n, nullptr);
  fpvrt::registra_operacoes();
  fpvrt::ajustes() = fpvrt::Ajustes{};
  fpvrt::bloco() = fpvrt::Bloco{};
  fpvrt::descritor_bloco().flags = 0;
  fpvrt::libera_cache_info();
  *ECFIF_aponta_paridade() = 0;
  *ECFIF_aponta_inicio_dia_com_lx() = 0;
  *ECFIF_aponta_versao_firmware() = 0;
}

inline std::string reply_text() {
  const unsigned char* r = *ECFIF_aponta_buffer_protocolo();
  return r ? std::string(reinterpret_cast<const char*>(r),
                         static_cast<std::size_t>(*ECFIF_aponta_tam_resposta_ecf()))
           : std::string();
}

inline std::string copy_text() {
  return std::string(reinterpret_cast<const char*>(ECFIF_aponta_retornado()),
                     static_cast<std::size_t>(*ECFIF_aponta_tam_retorno()));
}

// The host's yield hook of the printer cases: the virtual clock stands still
// while the serial layer holds bytes not yet handed to the line, the printer
// has not dealt with what reached it, or a line change of the printer (CTS
// back after a busy spell) is not on the line yet, so a loaded machine never
// turns a prompt answer into a time-out or a timed line step into a late one.
// Bytes the port holds for the driver are not waited for: the driver reads
// them on this very thread. Queued bytes that stay the same (a paused line,
// a line kept down) stop holding after a second of real time, until they
// move again.
struct ClockHold {
  static inline sim::Printer* printer = nullptr;
  struct Counts {
    std::uint64_t written = 0, looked = 0;
    std::int64_t unsent = 0;
    bool lines = false;
    bool operator==(const Counts&) const = default;
  };
  static inline Counts stuck{~0ull, 0, 0, false};
  static Counts counts() {
    auto* port = printer->sim_port();
    return {port->written(), printer->looked_at(), vorn::plat::serial::unsent_bytes(),
            printer->lines_behind()};
  }
  static bool taking(const Counts& c) { return c.looked < c.written || c.lines; }
  static void hold() {
    if (!printer || !printer->sim_port()) return;
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    for (Counts c = counts(); c != stuck && (taking(c) || c.unsent > 0); c = counts()) {
      if (clock::now() - start > (taking(c) ? std::chrono::seconds(20) : std::chrono::seconds(1))) {
        stuck = c;
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  static void install(sim::Printer* p) {
    printer = p;
    stuck = Counts{~0ull, 0, 0, false};
    *FPCOMMON_aponta_pfunc_escalador() = p ? hold : nullptr;
  }
};

class PrinterCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(printer.open_sim_port("sim:vrt"));
    printer.start();
    setenv("VORNPLAT_COM7", "sim:vrt", 1);
    *ECFIF_aponta_porta_serial() = 7;
    reset_driver();
    LogRecorder::install(0x01);
    ClockHold::install(&printer);
  }
  void TearDown() override {
    ClockHold::install(nullptr);
    Envelope::remove();
    reset_driver();
    SERIALPORT_encerra_serial();
    printer.stop();
    unsetenv("VORNPLAT_COM7");
    TempWorkDir::TearDown();
  }
  pt::SimSerialPort& port() { return *printer.sim_port(); }
  std::vector<sim::Frame> frames() const { return printer.frames(); }
  sim::Frame last_frame() const {
    const auto f = printer.frames();
    return f.empty() ? sim::Frame{} : f.back();
  }

  sim::Printer printer;
};

// Holds CTS down for good; the worker raises the idle lines once when it
// starts, so the change is made again until it holds.
inline void hold_cts_low(sim::Printer& printer) {
  for (int i = 0; i < 50; ++i) {
    printer.set_line(vorn::plat::serial::kCts, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!(printer.device_lines() & vorn::plat::serial::kCts)) return;
  }
}

// A bare simulated port whose peer runs in the driver's own yield hook, so
// the virtual clock moves only as the script lets it: once the driver's frame
// is in, each step waits for its moment (the hook moves the clock on to it),
// acts, and then holds the driver's rounds to real time until the driver
// shows the effect (its reply count, or a trace line).
struct PeerStep {
  int64_t at_ms = 0;  // after the frame's first byte
  std::string send;
  unsigned parity = 0, overrun = 0, framing = 0;
  int count = -1;     // the reply count that shows the bytes were taken
  std::string trace;  // or the line that shows the driver saw the errors
};

class PeerCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    setenv("VORNPLAT_COM8", "sim:vrtpeer", 1);
    *ECFIF_aponta_porta_serial() = 8;
    reset_driver();
    LogRecorder::install(0x01);
    peer.set_cts(true);
    current = this;
    *FPCOMMON_aponta_pfunc_escalador() = [] { current->round(); };
  }
  void TearDown() override {
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    current = nullptr;
    reset_driver();
    SERIALPORT_encerra_serial();
    unsetenv("VORNPLAT_COM8");
    TempWorkDir::TearDown();
  }
  void script(std::vector<PeerStep> steps) {
    steps_ = std::move(steps);
    next_ = 0;
    acted_ = false;
    taken.clear();
    frame_at = -1;
  }
  void round() {
    namespace tm = vorn::plat::time;
    if (taken.find('}') == std::string::npos) {
      const std::string got = peer.take_written(256, 0);
      if (!got.empty() && taken.empty()) frame_at = tm::mono_ms();
      taken += got;
      return;
    }
    if (next_ >= steps_.size()) return;
    const PeerStep& st = steps_[next_];
    if (!acted_) {
      const int64_t when = frame_at + st.at_ms;
      if (tm::mono_ms() < when) pt::advance_ms(when - tm::mono_ms());
      if (st.parity || st.overrun || st.framing) {
        peer.inject_errors(st.parity, st.overrun, st.framing);
      }
      if (!st.send.empty()) peer.send(st.send);
      acted_ = true;
    }
    const bool seen = (st.count >= 0 && fpvrt::link().reply_count >= st.count) ||
                      (!st.trace.empty() && LogRecorder::has(st.trace)) ||
                      (st.count < 0 && st.trace.empty());
    if (seen) {
      ++next_;
      acted_ = false;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  static inline PeerCase* current = nullptr;
  pt::SimSerialPort peer{"sim:vrtpeer"};
  std::string taken;
  int64_t frame_at = -1;

 private:
  std::vector<PeerStep> steps_;
  std::size_t next_ = 0;
  bool acted_ = false;
};

}  // namespace vrtest
