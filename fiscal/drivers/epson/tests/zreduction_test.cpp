// The Z reduction against the simulator's model: plain, with the clock
// pulled towards the computer's, with a pending summer-time change, with a
// report after it; summer time and the fiscal memory's free days.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "receipt_fixture.hpp"

using namespace eptest;

namespace {

using Fields = std::vector<std::string>;

class ZReduction : public ReceiptCase {
 protected:
  std::string roll() const {
    std::string t;
    for (const auto& l : printer.paper_roll()) t += l + "\n";
    return t;
  }
};

TEST_F(ZReduction, ClosesTheDay) {
  fpep::block().marca_dia_aberto = 2;
  const int64_t crz = printer.model().counters[1];
  const auto m0 = mark();
  ASSERT_EQ(ECFIF_reducao_z(), 0);
  const auto sent = of(0x0801, m0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].extension, 0);
  EXPECT_EQ(sent[0].params(), (Fields{"", ""}));
  EXPECT_EQ(fpep::block().marca_dia_aberto, 0);
  EXPECT_EQ(printer.model().counters[1], crz + 1);
  EXPECT_FALSE(printer.model().day_open);
  EXPECT_NE(roll().find("REDUCAO Z"), std::string::npos) << roll();
  // A refusal is returned and keeps the day mark.
  fpep::block().marca_dia_aberto = 2;
  printer.update_model([](sim::Model& m) { m.nibble = 1; });
  EXPECT_NE(ECFIF_rz_sem_esperar(), 0);
  EXPECT_EQ(fpep::block().marca_dia_aberto, 2);
  printer.update_model([](sim::Model& m) { m.nibble = 0; });
  // A Z whose reply cannot be read (36) counts as done.
  LogRecorder::install(0x01);
  fpep::block().marca_dia_aberto = 2;
  // (the counters read for EPSCOOIN.TXT before it, and its one resend,
  // take the first two)
  printer.queue_fault(sim::fault(sim::FaultKind::kFewFields, 3), 3);
  EXPECT_EQ(ECFIF_reducao_z(), 0);
  EXPECT_TRUE(LogRecorder::has("Tratando 36 como sucesso!")) << [] {
    std::string t;
    for (const auto& l : LogRecorder::lines) t += l + "\n";
    return t;
  }();
  EXPECT_EQ(fpep::block().marca_dia_aberto, 0);
  // With a report after it: the report is asked for and its refusal (the
  // day the Z closed) does not count.
  const auto m1 = mark();
  EXPECT_EQ(ECFIF_reducao_z_com_relat(), 0);
  EXPECT_EQ(of(0x0801, m1).size(), 1u);
  EXPECT_FALSE(of(0x0E01, m1).empty());
  EXPECT_EQ(printer.model().nibble, 0);
}

TEST_F(ZReduction, PullsTheClockTowardsTheComputers) {
  fpep::settings().acerta_relogio = 1;
  struct Case {
    int64_t offset;  // the printer's clock minus the computer's
    int64_t after;   // the offset the Z leaves
  };
  const Case cases[] = {{-90, 0}, {-400, -107}, {45, 45}, {-30, -30}};
  for (const auto& c : cases) {
    printer.update_model([&](sim::Model& m) {
      m.clock_offset_s = c.offset;
      m.nibble = 0;
      m.free_reductions = 10;
    });
    const auto m0 = mark();
    ASSERT_EQ(ECFIF_reducao_z(), 0) << c.offset;
    const auto sent = of(0x0801, m0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].extension, 1);
    ASSERT_EQ(sent[0].params().size(), 2u);
    EXPECT_EQ(sent[0].params()[0].size(), 8u);
    EXPECT_EQ(sent[0].params()[0].substr(4, 2), "20");
    EXPECT_NEAR(static_cast<double>(printer.model().clock_offset_s), static_cast<double>(c.after),
                2.0)
        << c.offset;
  }
}

// The printer ahead by more than a minute: the driver waits those seconds
// (on the virtual clock, moved on a second at each round of the wait, so
// the case takes no real minutes) and gives the printer the time it read
// again less the wait, which is the computer's.
bool g_adjusting = false;
int adjusting_warning(int motivo, const char* texto) {
  record_warning(motivo, texto);
  g_adjusting = motivo == 3 && texto && std::string(texto) == "AjustandoRelogio";
  return 0;
}
void wait_round() {
  if (g_adjusting) {
    vt::advance_ms(1000);
  } else {
    // Exchanges: a real millisecond a round, so the printer's thread
    // answers well within the 5-s deadline even on a loaded machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(ZReduction, PrinterAheadWaitsItsSecondsOnTheVirtualClock) {
  fpep::settings().acerta_relogio = 1;
  const char* tz = std::getenv("TZ");
  const std::string saved_tz = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  g_warnings.clear();
  g_adjusting = false;
  *ECFIF_aponta_pfunc_aviso() = adjusting_warning;
  *FPCOMMON_aponta_pfunc_escalador() = wait_round;
  int64_t waited_ms = 0;
  int64_t offset_after = 0;
  std::size_t clock_reads = 0;
  {
    vt::VirtualClock clock;
    printer.update_model([](sim::Model& m) {
      m.clock_offset_s = 200;
      m.nibble = 0;
      m.free_reductions = 10;
    });
    const auto m0 = mark();
    const int64_t before = vorn::plat::time::mono_ms();
    ASSERT_EQ(ECFIF_reducao_z(), 0);
    waited_ms = vorn::plat::time::mono_ms() - before;
    offset_after = printer.model().clock_offset_s;
    clock_reads = of(0x0502, m0).size();
    const auto z = of(0x0801, m0);
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].extension, 1);
  }
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  *ECFIF_aponta_pfunc_aviso() = nullptr;
  if (tz) {
    setenv("TZ", saved_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_GE(waited_ms, 200 * 1000);
  EXPECT_LT(waited_ms, 205 * 1000);
  EXPECT_EQ(clock_reads, 2u);
  EXPECT_NEAR(static_cast<double>(offset_after), 0.0, 2.0);
  ASSERT_GE(g_warnings.size(), 2u);
  EXPECT_EQ(g_warnings.front(), (std::pair<int, std::string>{3, "AjustandoRelogio"}));
  EXPECT_EQ(g_warnings.back().first, 0);
}

TEST_F(ZReduction, SummerTime) {
  printer.update_model([](sim::Model& m) { m.lmfc = 'N'; });
  // The first call records the request, the second applies it.
  auto m0 = mark();
  EXPECT_EQ(ECFIF_entra_verao(), 0);
  EXPECT_TRUE(since(m0).empty());
  EXPECT_EQ(fpep::block().horario_verao, 1);
  EXPECT_EQ(ECFIF_entra_verao(), 0);
  EXPECT_EQ(of(0x0511, m0).size(), 1u);
  EXPECT_EQ(of(0x0510, m0).size(), 1u);
  EXPECT_EQ(printer.model().lmfc, 'S');
  EXPECT_EQ(fpep::block().horario_verao, 0);
  // Already in the wanted mode: nothing to change.
  EXPECT_EQ(ECFIF_entra_verao(), 0);
  m0 = mark();
  EXPECT_EQ(ECFIF_entra_verao(), 0);
  EXPECT_EQ(of(0x0511, m0).size(), 1u);
  EXPECT_TRUE(of(0x0510, m0).empty());
  // A request pending at the Z runs after it.
  EXPECT_EQ(ECFIF_sai_verao(), 0);
  EXPECT_EQ(fpep::block().horario_verao, 2);
  m0 = mark();
  ASSERT_EQ(ECFIF_reducao_z(), 0);
  EXPECT_EQ(of(0x0510, m0).size(), 1u);
  EXPECT_EQ(printer.model().lmfc, 'N');
  EXPECT_EQ(fpep::block().horario_verao, 0);
  // A failed change keeps the request; the Z still answers 0.
  EXPECT_EQ(ECFIF_entra_verao(), 0);
  printer.set_answer(0x0511, -1, {{}, 0x0201});
  EXPECT_EQ(ECFIF_reducao_z(), 0);
  EXPECT_EQ(fpep::block().horario_verao, 1);
  printer.clear_answers();
}

TEST_F(ZReduction, FreeDaysAndTheWaitAfterIt) {
  struct Case {
    int free;
    int result;
  };
  for (const Case c : {Case{23, 0}, Case{1, 0}, Case{0, 5}}) {
    printer.update_model([&](sim::Model& m) { m.free_reductions = c.free; });
    EXPECT_EQ(ECFIF_mf_dia_livre(), c.result) << c.free;
  }
  // An unreadable block counts as room.
  LogRecorder::install(0x03);
  printer.set_answer(0x080A, -1, {{}, 0x0201});
  EXPECT_EQ(ECFIF_mf_dia_livre(), 0);
  EXPECT_TRUE(LogRecorder::starts("mf_dia_livre()="));
  printer.clear_answers();
  const auto m0 = mark();
  EXPECT_EQ(ECFIF_espera_terminar_reducao(), 0);
  EXPECT_EQ(of(0x0502, m0).size(), 1u);
  EXPECT_TRUE(LogRecorder::has("EsperaRZ=0."));
}

uint64_t slot(const ECFIF_rz& rz, int k) {
  const auto* b = reinterpret_cast<const unsigned char*>(&rz) + 8 * k;
  uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | b[i];
  return n;
}

TEST_F(ZReduction, TheLastZRecord) {
  { std::ofstream(path("EPSCOOIN.TXT")) << "000321"; }
  ECFIF_rz rz;
  std::memset(&rz, 0xEE, sizeof rz);
  const sim::Model m = printer.model();
  auto m0 = mark();
  ASSERT_EQ(ECFIF_le_rz(&rz, 10042), 0);
  const auto sent = of(0x090D, m0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].extension, 0);
  EXPECT_EQ(sent[1].extension, 1);
  EXPECT_EQ(sent[0].params(), Fields{"0042"});
  struct Case {
    int slot;
    uint64_t value;
  };
  const Case cases[] = {
      {19, 321},
      {2, static_cast<uint64_t>(m.counters[1])},
      {1, static_cast<uint64_t>(m.last_z_coo)},
      {3, static_cast<uint64_t>(m.counters[2])},
      {13, 10},
      {14, 11},
      {15, 12},
      {16, 13},
      {17, 14},
      {18, 15},
      {9, 16},
      {10, 17},
      {11, 19},
      {12, 20},
      {7, 22},
      {8, 23},
      {0, 16122026},
      {6, m.grand_total},
      {5, m.grand_total - m.last_gross_sales},
      {60, 1800},
      {40, 10000},
      {61, 1200},
      {41, 2000},
      {62, 0},
      {42, 0},
      {100, 500},
      {80, 300},
      {4, 0xEEEEEEEEEEEEEEEEull},   // left as the host passed it
      {63, 0xEEEEEEEEEEEEEEEEull},  // past the rates
  };
  for (const auto& c : cases) EXPECT_EQ(slot(rz, c.slot), c.value) << c.slot;
  // EPSCOOIN.TXT: the counters' COO plus 2.
  std::ifstream in(path("EPSCOOIN.TXT"));
  std::string coo;
  in >> coo;
  EXPECT_EQ(std::stol(coo), printer.model().counters[0] + 2);
  // A reply without data: 42.
  printer.set_answer(0x090D, 1, {{}, 0});
  EXPECT_EQ(ECFIF_le_rz(&rz, 1), 42);
  printer.clear_answers();
  // The older firmware on a model other than 7, 8, 9: 15 with nothing sent.
  printer.update_model([](sim::Model& x) {
    x.model = 2;
    x.firmware = "01.02.00";
  });
  identify();
  fpep::esquece_geracao();
  m0 = mark();
  EXPECT_EQ(ECFIF_le_rz(&rz, 1), 15);
  EXPECT_TRUE(of(0x090D, m0).empty());
}

}  // namespace
