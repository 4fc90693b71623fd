// The exchange with retries, time-outs and line errors, against scripted
// printer faults. Waits in which the printer stays silent run on the
// virtual clock; the host's yield hook slows them down in real time for a
// while so that the serial threads see every byte first.
#include <thread>

#include "fixture.hpp"

using namespace bmtest;
namespace vt = vorn::plat::testing;

namespace {

int g_rounds = 0;
int g_throttle = 0;  // rounds that sleep 1 ms of real time
void throttled_yield() {
  if (g_rounds++ < g_throttle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct FaultCase {
  const char* name;
  std::vector<std::pair<sim::Fault, int>> faults;
  bool virtual_clock;
  int result;
  std::size_t sends;
};

class Exchange : public DriverCase, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Exchange, ScriptedFaults) {
  const FaultCase& c = GetParam();
  std::unique_ptr<vt::VirtualClock> clock;
  if (c.virtual_clock) clock = std::make_unique<vt::VirtualClock>();
  g_rounds = 0;
  g_throttle = 300;
  *FPCOMMON_aponta_pfunc_escalador() = throttled_yield;
  for (const auto& [f, n] : c.faults) printer.queue_fault(f, n);
  LogRecorder::install(0x03);
  EXPECT_EQ(ECFBMTC_exec(19), c.result) << c.name;
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  ASSERT_TRUE(printer.wait_frames(c.sends, 2000));
  const auto f = frames();
  EXPECT_EQ(f.size(), c.sends) << c.name;
  for (const auto& x : f) EXPECT_EQ(x.raw, frame(false, 19, "")) << c.name;
  if (c.sends > 1) {
    EXPECT_TRUE(LogRecorder::has("iniciando tent.2")) << c.name;
  }
  if (c.result != 0) {
    EXPECT_TRUE(LogRecorder::has("tent." + std::to_string(c.sends) + "#" +
                                 std::to_string(c.result) + "[" +
                                 std::to_string(*ECFBMTC_aponta_ultima_falha()) + "]"))
        << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Exchange,
    ::testing::Values(
        FaultCase{"NakTwice", {{sim::fault(sim::FaultKind::kNak), 2}}, false, 0, 3},
        FaultCase{"NakThrice", {{sim::fault(sim::FaultKind::kNak), 3}}, false, 36, 3},
        FaultCase{
            "Noise", {{sim::fault(sim::FaultKind::kNoise, 0, "\x55\xAA\x01"), 1}}, false, 0, 1},
        FaultCase{"Silence", {{sim::fault(sim::FaultKind::kSilence), 1}}, true, 37, 1},
        FaultCase{"Truncated", {{sim::fault(sim::FaultKind::kTruncate, 2), 1}}, true, 37, 1},
        FaultCase{"Delayed", {{sim::fault(sim::FaultKind::kDelay, 300), 1}}, false, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverCase, SilenceConfiguresThePortAgain) {
  LogRecorder::install(0x01);
  {
    vt::VirtualClock clock;
    printer.queue_fault(sim::fault(sim::FaultKind::kSilence));
    EXPECT_EQ(ECFBMTC_exec(19), 37);
    EXPECT_TRUE(LogRecorder::has("timeout,0 rec."));
  }
  EXPECT_FALSE(fpbm::st().port_configured);
  const auto before = printer.line_events().size();
  EXPECT_EQ(ECFBMTC_exec(19), 0);
  // The port was set up again: the printer saw a new line set-up. The device
  // notes it on its next turn, which may come just after the reply.
  for (int i = 0; i < 2000 && printer.line_events().size() <= before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto events = printer.line_events();
  ASSERT_GT(events.size(), before);
  EXPECT_EQ(events.back().what, "reopen");
}

TEST_F(DriverCase, PortWithoutDevice) {
  setenv("VORNPLAT_COM6", path("no-such-tty").c_str(), 1);
  *ECFIF_aponta_porta_serial() = 6;
  EXPECT_EQ(ECFBMTC_exec(19), 36);
  EXPECT_TRUE(frames().empty());
  unsetenv("VORNPLAT_COM6");
}

// The simulated port of the platform, for line errors.
vt::SimSerialPort* g_line = nullptr;
bool g_answered = false;
void line_peer() {
  throttled_yield();
  if (!g_answered && !g_line->take_written(7, 0).empty()) {
    g_line->send("\x06");
    g_line->inject_errors(1, 0, 0);
    g_answered = true;
  }
}

TEST_F(DriverCase, LineErrorsThenSilenceGive40) {
  vt::SimSerialPort line("sim:bema");
  setenv("VORNPLAT_COM7", "sim:bema", 1);
  *ECFIF_aponta_porta_serial() = 7;
  g_line = &line;
  g_answered = false;
  g_rounds = 0;
  g_throttle = 2000;
  vt::VirtualClock clock;
  *FPCOMMON_aponta_pfunc_escalador() = line_peer;
  EXPECT_EQ(ECFBMTC_exec(19), 40);
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  EXPECT_TRUE(g_answered);
  bool parity = false;
  for (const auto& l : LogRecorder::lines) parity |= l.rfind("parid,", 0) == 0;
  EXPECT_TRUE(parity);
  // A line error keeps the port configured: no set-up on the next exchange.
  EXPECT_TRUE(fpbm::st().port_configured);
  fpbm::release_port();
  unsetenv("VORNPLAT_COM7");
}

}  // namespace
