// ECFIF_repete, the envelope bracket, the status read with retries, and the
// driver's use of memory and processor.
#include <sys/resource.h>

#include <chrono>

#include "fixture.hpp"

using namespace bmtest;
namespace vt = vorn::plat::testing;

namespace {

// The hook is a plain function pointer with no context argument, so what it saw lands in this
// global; a case that installs it clears the vector first.
std::vector<int> g_phases;
void envelope(int fase, int* palavra) {
  g_phases.push_back(fase);
  EXPECT_NE(palavra, nullptr);
}

std::vector<std::pair<int, std::string>> g_warnings;
int warning(int motivo, const char* texto) {
  // A null text is stored as "(null)", because building a std::string from a null pointer is
  // undefined; the marker also lets a case tell null from an empty text.
  g_warnings.emplace_back(motivo, texto ? texto : "(null)");
  return 0;
}

class Repeat : public DriverCase {
 protected:
  // The two hooks and the repeat number outlive a case, so they are cleared here, before the base
  // class tears down; otherwise a later case would still call into these recorders.
  void TearDown() override {
    *ECFIF_aponta_pfunc_envelope() = nullptr;
    *ECFIF_aponta_pfunc_aviso() = nullptr;
    fpbm::set_repeat(0);
    DriverCase::TearDown();
  }
};

TEST_F(Repeat, ResendsTheLastCommand) {
  EXPECT_EQ(ECFBMTC_executa(20, "ABC\xE9", 4, 0, 0x04), 0);
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(ECFBMTC_exec_argum(35, "\x11", 1), 0);
  EXPECT_EQ(ECFIF_repete(), 0);
  // Frames 0 and 2 are the originals and 1 and 3 their resends; comparing raw checks the whole
  // frame, not just the parameters.
  const auto f = frames();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[1].raw, f[0].raw);
  EXPECT_EQ(f[0].params, "ABC\xE9");
  EXPECT_EQ(f[3].raw, f[2].raw);
  EXPECT_EQ(reply().size(), 4u);  // data-first order kept on the resend
}

TEST_F(Repeat, NothingStoredGives44) {
  EXPECT_EQ(ECFIF_repete(), 44);
  EXPECT_EQ(ECFBMTC_exec(19), 0);
  fpbm::free_buffers();
  EXPECT_EQ(ECFIF_repete(), 44);
  // Only command 19 reached the wire: both repeats answered 44 without sending anything.
  EXPECT_EQ(frames().size(), 1u);
}

int g_op_calls = 0;
int repeated_op() {
  ++g_op_calls;
  return 7;
}

TEST_F(Repeat, RunsTheRecordedOperation) {
  fpbm::register_repeatable(2, repeated_op);
  // With a nonzero number set, ECFIF_repete calls the function registered under it and hands back
  // its result, here 7.
  fpbm::set_repeat(2);
  g_op_calls = 0;
  EXPECT_EQ(ECFIF_repete(), 7);
  EXPECT_EQ(g_op_calls, 1);
  // TearDown resets the number but not the registration, so the entry is taken out here.
  fpbm::register_repeatable(2, nullptr);
}

TEST_F(Repeat, EnvelopeAroundEachExchange) {
  *ECFIF_aponta_pfunc_envelope() = envelope;
  g_phases.clear();
  printer.set_parameter(17, {"\x01", 0, 0, 0});
  EXPECT_EQ(ECFBMTC_exec(19), 0);
  EXPECT_EQ(ECFBMTC_exec(34), 0);  // the check and 34 in one bracket
  EXPECT_EQ(ECFIF_repete(), 0);
  vorn::drv::retardo(0);
  // Three brackets of 0 and 1: command 19, the check with 34, and the resend. The frames add up as
  // 1 + 2 + 2 = 5, so the resend carries two frames as well, and the zero pause opens no bracket.
  EXPECT_EQ(g_phases, (std::vector<int>{0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(frames().size(), 5u);
}

TEST_F(Repeat, StatusReadRetriesWithWarnings) {
  *ECFIF_aponta_pfunc_envelope() = envelope;
  *ECFIF_aponta_pfunc_aviso() = warning;
  g_phases.clear();
  g_warnings.clear();
  vt::VirtualClock clock;
  // One silent answer is queued for each of the ten attempts, so none succeeds and the call ends
  // with 37.
  printer.queue_fault(sim::fault(sim::FaultKind::kSilence), 10);
  const int64_t t0 = vorn::plat::time::mono_ms();
  EXPECT_EQ(ECFBMTC_le_status(), 37);
  const int64_t spent = vorn::plat::time::mono_ms() - t0;
  ASSERT_TRUE(printer.wait_frames(10, 2000));
  EXPECT_EQ(frames().size(), 10u);
  // Ten warnings with motive 3, one per attempt, and a closing one with motive 0 and a null text.
  ASSERT_EQ(g_warnings.size(), 11u);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(g_warnings[i], (std::pair<int, std::string>{3, "Lendo status ECF"}));
  EXPECT_EQ(g_warnings[10], (std::pair<int, std::string>{0, "(null)"}));
  EXPECT_EQ(g_phases.size(), 20u);  // the pauses lie outside the bracket
  // Each attempt takes at least 30 s of waiting and a 3 s pause, so ten make 330000 ms on the
  // virtual clock.
  EXPECT_GE(spent, 10 * (30 + 3) * 1000);
  EXPECT_EQ(LogRecorder::count("retardo(3s)..."), 10);
}

TEST_F(Repeat, NoAllocationPerCommand) {
  printer.set_parameter(17, {"\x01", 0, 0, 0});
  const char* item = "ITEM 0001";
  auto mixed = [&](int i) {
    switch (i % 4) {
      case 0:
        return ECFBMTC_exec(19);
      case 1:
        return ECFBMTC_le_parametro(17);
      case 2:
        return ECFBMTC_exec_argum(20, item, 9);
      default:
        return ECFBMTC_exec(30);
    }
  };
  // Two full rounds of the four commands let the buffers reach their working size before counting
  // starts; growth during the first calls would otherwise be counted.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(mixed(i), 0);
  LogRecorder::install(0);
  vt::fail_allocation(0);
  const int before = vt::allocation_count();
  const int n = 10000;
  for (int i = 0; i < n; ++i) ASSERT_EQ(mixed(i), 0) << i;
  EXPECT_EQ(vt::allocation_count(), before);
}

TEST_F(Repeat, FailedGrowthFreesEveryBuffer) {
  LogRecorder::install(0);  // nothing else may allocate meanwhile
  // This command gives the driver buffers to lose; without it the null checks below would prove
  // nothing.
  EXPECT_EQ(ECFBMTC_exec(19), 0);
  ASSERT_NE(*ECFIF_aponta_buffer_protocolo(), nullptr);
  {
    // The failure lasts only for this block, so the parameter read at the end of the case can
    // allocate again.
    vt::FailAllocation fail(1);
    // A 1925-byte answer needs a larger reply buffer.
    EXPECT_EQ(ECFBMTC_exec_argum(35, "\x20", 1), 44);
  }
  EXPECT_EQ(*ECFIF_aponta_buffer_protocolo(), nullptr);
  EXPECT_EQ(fpbm::st().params.data, nullptr);
  EXPECT_EQ(fpbm::st().frame.data, nullptr);
  EXPECT_EQ(fpbm::st().reply.data, nullptr);
  EXPECT_EQ(ECFIF_repete(), 44);
  EXPECT_EQ(ECFBMTC_le_parametro(32), 0);  // and they come back
}

TEST_F(Repeat, PauseBarelyUsesTheProcessor) {
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);  // the pausing thread alone
  const auto t0 = std::chrono::steady_clock::now();
  vorn::drv::retardo(2);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  getrusage(RUSAGE_THREAD, &after);
  // User plus system time, each as seconds and microseconds. A busy loop would use about 2 s of
  // processor here and break the 0.3 limit.
  const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                     (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
                     (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                     (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
  EXPECT_GE(wall, 2.0);
  EXPECT_LE(wall, 3.1);
  EXPECT_LT(cpu, 0.3);
}

}  // namespace
