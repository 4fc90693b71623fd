// X reading with report, the Z reading (plain, clock-adjusted, the wait for
// the memory image), the last-Z record and the summer-time switches against
// the simulated printer.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "session_fixture.hpp"
#include "vorn/clocklib.h"

namespace bmtest {
namespace {

namespace vt = vorn::plat::testing;

struct Warnings {
  static inline std::vector<std::pair<int, std::string>> seen;
  static int hook(int motivo, const char* text) {
    seen.emplace_back(motivo, text ? text : "");
    return 0;
  }
};

class Readings : public SessionCase {
 protected:
  void SetUp() override {
    SessionCase::SetUp();
    Warnings::seen.clear();
    *ECFIF_aponta_pfunc_aviso() = &Warnings::hook;
  }
  void TearDown() override {
    *ECFIF_aponta_pfunc_aviso() = nullptr;
    SessionCase::TearDown();
  }
  std::string coo_file() const { return vorn::testing::read_file(path("BMTCOOIN.TXT")); }
};

std::string clock_text(const unsigned char* c) {
  char t[16];
  std::snprintf(t, sizeof t, "%02X%02X%02X%02X%02X%02X", c[0], c[1], c[2], c[3], c[4], c[5]);
  return t;
}

TEST_F(Readings, CapabilitiesAndSummerTime) {
  EXPECT_EQ(ECFIF_pode_reduzir(), 1);
  EXPECT_EQ(ECFIF_pode_ler_dados_antes_da_rz(), 1);
  EXPECT_EQ(ECFIF_espera_terminar_reducao(), 0);
  EXPECT_EQ(ECFIF_pode_ler_rz(), 1);
  struct Case {
    bool on;
    bool entering;
    std::size_t sent;
  };
  const Case cases[] = {{true, true, 0}, {false, true, 1}, {true, false, 1}, {false, false, 0}};
  for (const auto& c : cases) {
    printer.clear_journal();
    param(17, std::string(1, c.on ? '\x04' : '\0'));
    EXPECT_EQ(c.entering ? ECFIF_entra_verao() : ECFIF_sai_verao(), 0);
    EXPECT_EQ(frames_of(18).size(), c.sent) << c.on << c.entering;
  }
  param_fail(17);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_entra_verao(), 15);
  EXPECT_TRUE(frames_of(18).empty());
  EXPECT_TRUE(LogRecorder::has("entra_verao()"));
  EXPECT_TRUE(LogRecorder::has("sai_verao()"));
}

TEST_F(Readings, OldSetCannotReadTheLastZ) {
  printer.set_model(1);
  EXPECT_EQ(ECFIF_pode_ler_rz(), 0);
  ECFIF_rz rz{};
  EXPECT_EQ(ECFIF_le_rz(&rz, 0), 15);
  EXPECT_TRUE(frames_of(88).empty());
}

TEST_F(Readings, XReadingWithReport) {
  for (int m : {7, 1}) {
    reset();
    printer.set_model(m);
    printer.clear_journal();
    fpbm::block().pending_text[0] = 'x';
    EXPECT_EQ(ECFIF_leitura_x_com_relat(), 0) << m;
    if (m == 7) {
      EXPECT_EQ(frames_of(6).size(), 1u);
    } else {
      EXPECT_EQ(frames_of(20).size(), 1u);
    }
    EXPECT_EQ(fpbm::document_state(), fpbm::kManagementReport);
    EXPECT_EQ(fpbm::block().opening, 6);
    EXPECT_EQ(fpbm::pending_length(), 0u);
  }
  // A refusal records repeat number 11: ECFIF_repete runs it again.
  answer(20, "", 0x04, 0x01);
  EXPECT_EQ(ECFIF_leitura_x_com_relat(), 15);
  EXPECT_EQ(fpbm::st().repeat_op, 11);
}

TEST_F(Readings, ZWaitsForTheMemoryImage) {
  param(6, bcd_bytes("000123"));
  param(17, std::string(1, '\0'));
  fpbm::block().payment_count = 3;
  fpbm::set_document_state(fpbm::kFiscalReceipt);
  const auto start = vorn::plat::time::mono_ms();
  EXPECT_EQ(ECFIF_reducao_z(), 0);
  const auto took = vorn::plat::time::mono_ms() - start;
  EXPECT_GE(took, 6900);
  EXPECT_LE(took, 11500);  // each pause lasts up to a second more
  EXPECT_EQ(coo_file(), "125");
  const auto z = frames_of(5);
  ASSERT_EQ(z.size(), 1u);
  EXPECT_TRUE(z[0].params.empty());
  EXPECT_GE(parameter_reads(17), 2);
  EXPECT_TRUE(LogRecorder::has("RZ:vai esperar bitmap(130m)."));
  EXPECT_TRUE(LogRecorder::has("RZ:fim do bitmap."));
  EXPECT_EQ(fpbm::document_state(), fpbm::kNoDocument);
  EXPECT_EQ(fpbm::block().opening, 5);
  EXPECT_EQ(fpbm::block().payment_count, 0);
}

TEST_F(Readings, ZWaitEndsOnARefusalAndAFailedZIsRepeatable) {
  vt::VirtualClock clock;
  param(6, bcd_bytes("000123"));
  param_fail(17);
  EXPECT_EQ(ECFIF_reducao_z(), 0);
  EXPECT_TRUE(LogRecorder::has("RZ:saindo da espera(falha 15)."));
  EXPECT_EQ(fpbm::block().opening, 5);

  answer(5, "", 0x04, 0x01);
  fpbm::block().opening = 0;
  EXPECT_EQ(ECFIF_reducao_z(), 15);
  EXPECT_EQ(fpbm::st().repeat_op, 12);
  EXPECT_EQ(fpbm::block().opening, 0);
}

// The printer's clock runs on during the pause of the adjusted Z: the time
// sent is the one read after the pause minus the pause, which is the
// computer's time, not the printer's first reading minus the pause.
struct RunningClock {
  static inline sim::Printer* printer = nullptr;
  static inline int ahead = 0;  // seconds the printer's clock is ahead (or behind)
  static inline std::string shown;
  static inline std::vector<std::pair<int, std::string>> seen;
  // The yield hook, called in every idle round: parameter 23 follows the
  // computer's (virtual) clock. Each idle round moves the virtual clock 1 ms
  // on without waiting; outside the adjusting pause (warning 3 until
  // warning 0) a short real sleep keeps it from racing seconds ahead while
  // the simulator's thread answers on a loaded machine.
  static void tick() {
    const bool pausing = !Warnings::seen.empty() && Warnings::seen.back().first == 3;
    if (!pausing) std::this_thread::sleep_for(std::chrono::microseconds(20));
    unsigned char c[CLOCKLIB_TAM_RELOGIO];
    CLOCKLIB_le(c);
    if (ahead > 0) vorn::drv::soma_segundos_bcd(c, ahead);
    if (ahead < 0) vorn::drv::subtrai_segundos_bcd(c, -ahead);
    const std::string t = bcd_bytes(clock_text(c));
    if (t != shown) {
      shown = t;
      printer->set_parameter(23, {t, 0, 0, 0});
    }
  }
  static int warning(int motivo, const char* text) {
    seen.emplace_back(motivo, text ? text : "");
    return 0;
  }
};

TEST_F(Readings, ClockAdjustedZ) {
  struct Case {
    int model;
    int offset;  // printer minus computer, seconds
    int mode;    // MODO_ACERTA_RELOGIO
    int moved;   // seconds added to the printer time (negative: taken)
    bool warned;
  };
  const Case cases[] = {
      {7, 100, 0, -100, true},  {7, -600, 0, 293, false},  {7, 30, 0, 0, false},
      {7, -45, 0, 0, false},    {12, 1000, 0, -293, true}, {10, -120, 0, 120, false},
      {3, -120, 0, 120, false}, {3, -120, 1, 120, false},
  };
  for (const auto& c : cases) {
    vt::VirtualClock clock;
    reset();
    Warnings::seen.clear();
    printer.set_model(c.model);
    printer.clear_journal();
    fpbm::settings().acerta_relogio = 1;
    fpbm::settings().modo_acerta_relogio = c.mode;
    param(6, bcd_bytes("000010"));
    param(17, std::string(1, '\0'));
    // The printer's clock runs with the computer's, offset seconds apart.
    RunningClock::printer = &printer;
    RunningClock::ahead = c.offset;
    RunningClock::shown.clear();
    RunningClock::tick();
    *FPCOMMON_aponta_pfunc_escalador() = &RunningClock::tick;
    ASSERT_EQ(ECFIF_versao(), 0);  // the host's opening learns the model
    unsigned char start[CLOCKLIB_TAM_RELOGIO];
    CLOCKLIB_le(start);
    const int64_t start_ms = vorn::plat::time::mono_ms();
    EXPECT_EQ(ECFIF_reducao_z(), 0) << c.model << " " << c.offset;
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    const auto z = frames_of(5);
    ASSERT_EQ(z.size(), 1u);
    std::string sent = z[0].params;
    const bool blank = c.model == 3 && c.mode == 0;
    ASSERT_EQ(sent.size(), blank ? 13u : 12u) << sent;
    if (blank) {
      EXPECT_EQ(sent[6], ' ');
      sent.erase(6, 1);
    }
    const std::string b = bcd_bytes(sent);
    const long got = CLOCKLIB_calc_momento(reinterpret_cast<const unsigned char*>(b.data()));
    // The printer's time, moved as the case says, between its answer to the
    // last clock read and its receipt of the Z (the simulator's journal runs
    // on the same virtual clock): the driver reads both clocks in between.
    // On an idle machine the two are the same second; while the driver waits
    // for the simulator's thread every idle round moves the virtual clock
    // on, so a loaded machine puts seconds between them.
    int64_t read_ms = -1;
    for (const auto& f : frames_of(35)) {
      if (!f.rejected && !f.params.empty() && f.params[0] == 23 && f.mono_ms <= z[0].mono_ms) {
        read_ms = f.mono_ms;
      }
    }
    ASSERT_GE(read_ms, start_ms);
    const auto at = [&](int64_t ms) {
      return CLOCKLIB_calc_momento(start) + static_cast<long>((ms - start_ms) / 1000) + c.offset +
             c.moved;
    };
    EXPECT_GE(got, at(read_ms) - 3) << c.model << " " << c.offset << " sent " << z[0].params;
    EXPECT_LE(got, at(z[0].mono_ms) + 3) << c.model << " " << c.offset << " sent " << z[0].params;
    if (c.warned) {
      ASSERT_EQ(Warnings::seen.size(), 2u);
      EXPECT_EQ(Warnings::seen[0], std::make_pair(3, std::string("AjustandoRelogio")));
      EXPECT_EQ(Warnings::seen[1].first, 0);
      EXPECT_EQ(parameter_reads(23), 2);
    } else {
      EXPECT_TRUE(Warnings::seen.empty());
      EXPECT_EQ(parameter_reads(23), 1);
    }
  }
  // A failed clock read is returned and no Z is sent.
  vt::VirtualClock clock;
  reset();
  printer.clear_journal();
  fpbm::settings().acerta_relogio = 1;
  param_fail(23);
  EXPECT_EQ(ECFIF_reducao_z(), 15);
  EXPECT_TRUE(frames_of(5).empty());
  EXPECT_EQ(fpbm::st().repeat_op, 12);
}

TEST_F(Readings, LastZRecord) {
  // Reply byte k (from the ACK) is data byte k - 3.
  std::string data(621, '\0');
  auto put = [&data](int reply_at, const std::string& digits) {
    const std::string b = bcd_bytes(digits);
    data.replace(static_cast<std::size_t>(reply_at - 3), b.size(), b);
  };
  put(621, "150624");
  put(8, "004567");
  put(6, "0042");
  put(4, "0003");
  put(25, "0007");
  put(153, "000000000000100000");
  put(330, "00000000000010");
  put(316, "00000000000020");
  put(274, "00000000000030");
  put(162, "00000000001000");          // rate 0: ICMS
  put(162 + 7, "00000000002000");      // rate 1: ISS (parameter 29 bit 6 of byte 0)
  put(162 + 7 * 9, "00000000000500");  // rate 9: ISS (byte 1, bit 6)
  put(589, "1800");
  put(589 + 2, "0500");
  put(589 + 18, "0200");
  answer(88, data);
  param(29, std::string("\x40\x40", 2));
  param(6, bcd_bytes("004567"));
  vorn::testing::write_file(path("BMTCOOIN.TXT"), "4560");
  ECFIF_rz rz{};
  ASSERT_EQ(ECFIF_le_rz(&rz, 0), 0);
  const auto* s = reinterpret_cast<const uint64_t*>(&rz);
  EXPECT_EQ(s[0], 15062024u);
  EXPECT_EQ(s[1], 4567u);
  EXPECT_EQ(s[2], 42u);
  EXPECT_EQ(s[3], 3u);
  EXPECT_EQ(s[4], 7u);
  EXPECT_EQ(s[6], 100000u);
  EXPECT_EQ(s[7], 10u);
  EXPECT_EQ(s[11], 20u);
  EXPECT_EQ(s[14], 30u);
  EXPECT_EQ(s[5], 100000u - 10 - 20 - 30 - 1000 - 2000 - 500);
  EXPECT_EQ(s[19], 4560u);
  EXPECT_EQ(s[40], 1000u);  // first ICMS rate
  EXPECT_EQ(s[60], 1800u);
  EXPECT_EQ(s[80], 2000u);  // first ISS rate
  EXPECT_EQ(s[100], 500u);
  EXPECT_EQ(s[81], 500u);  // second ISS rate
  EXPECT_EQ(s[101], 200u);
  EXPECT_EQ(coo_file(), "4569");

  // Five rounds, then the last failure; the COO file is read each round and
  // an unreadable one gives 0.
  std::remove(path("BMTCOOIN.TXT").c_str());
  answer(88, data, 0x04, 0x01);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_le_rz(&rz, 0), 15);
  EXPECT_EQ(frames_of(88).size(), 5u);
  EXPECT_EQ(s[19], 0u);
  EXPECT_EQ(ECFIF_le_rz(nullptr, 0), 2);
}

// The Z's wait on the virtual clock: the yield hook, called in every idle
// round, makes the printer fall silent for chosen parameter-17 reads.
struct SilentReads {
  static inline sim::Printer* printer = nullptr;
  static inline std::vector<bool> silent;  // by read, after the Z
  static inline bool all_after_z = false;
  static inline std::size_t queued = 0;
  static inline bool done = false;
  static void hook() {
    // Called in every idle round: cheap once its work is done.
    if (done) return;
    std::size_t reads = 0;
    bool z_seen = false;
    for (const auto& f : printer->frames()) {
      z_seen = z_seen || f.command == 5;
      reads += z_seen && f.command == 35 && !f.params.empty() && f.params[0] == 17;
    }
    if (!z_seen) return;
    if (all_after_z) {
      done = true;
      printer->queue_fault(sim::fault(sim::FaultKind::kSilence), 100000);
      return;
    }
    // Read number `reads` is the next one to be sent.
    if (reads < silent.size() && reads >= queued) {
      queued = reads + 1;
      if (silent[reads]) printer->queue_fault(sim::fault(sim::FaultKind::kSilence), 1);
    }
    done = reads >= silent.size();
  }
};

class ZWait : public Readings {
 protected:
  void SetUp() override {
    Readings::SetUp();
    SilentReads::printer = &printer;
    SilentReads::silent.clear();
    SilentReads::all_after_z = false;
    SilentReads::queued = 0;
    SilentReads::done = false;
    *FPCOMMON_aponta_pfunc_escalador() = &SilentReads::hook;
    param(6, bcd_bytes("000123"));
    param(17, std::string(1, '\0'));
    // The command set is known before the Z, as after the host's opening.
    ASSERT_EQ(fpbm::ensure_version(), 0);
  }
  void TearDown() override {
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    printer.clear_faults();
    Readings::TearDown();
  }
  int reads_after_z() const {
    settle();
    int n = 0;
    bool z_seen = false;
    for (const auto& f : frames()) {
      z_seen = z_seen || f.command == 5;
      n += z_seen && f.command == 35 && !f.params.empty() && f.params[0] == 17;
    }
    return n;
  }
};

TEST_F(ZWait, ATimeOutStartsTheCountAgain) {
  vt::VirtualClock clock;
  // good, time-out, good, time-out, good, good: only the last two are in a row.
  SilentReads::silent = {false, true, false, true, false, false};
  const int64_t start = vorn::plat::time::mono_ms();
  EXPECT_EQ(ECFIF_reducao_z(), 0);
  const int64_t spent = vorn::plat::time::mono_ms() - start;
  EXPECT_EQ(reads_after_z(), 6);
  EXPECT_TRUE(LogRecorder::has("RZ:fim do bitmap."));
  EXPECT_FALSE(LogRecorder::has("RZ:timeout."));
  // The 5-s pause, six 1-s pauses and two 30-s time-outs.
  EXPECT_GE(spent, (5 + 6 + 2 * 30) * 1000);
  EXPECT_LE(spent, (5 + 6 + 2 * 30) * 1000 + 20000);
  EXPECT_EQ(fpbm::block().opening, 5);
}

TEST_F(ZWait, ASilentPrinterEndsTheWaitAtItsLimit) {
  vt::VirtualClock clock;
  SilentReads::all_after_z = true;
  const int64_t start = vorn::plat::time::mono_ms();
  EXPECT_EQ(ECFIF_reducao_z(), 0);
  const int64_t spent = vorn::plat::time::mono_ms() - start;
  EXPECT_TRUE(LogRecorder::has("RZ:timeout."));
  EXPECT_FALSE(LogRecorder::has("RZ:fim do bitmap."));
  EXPECT_GT(spent, (5 + 7800) * 1000);
  EXPECT_LT(spent, (5 + 7800 + 40) * 1000);  // at most one more round
  // Each round is a pause of 1 to 2 s and a time-out of 30 to 31 s.
  EXPECT_GE(reads_after_z(), 7800 / 33);
  EXPECT_LE(reads_after_z(), 7800 / 31 + 1);
  EXPECT_EQ(fpbm::document_state(), fpbm::kNoDocument);
  EXPECT_EQ(fpbm::block().opening, 5);
  EXPECT_EQ(fpbm::block().payment_count, 0);
}

TEST_F(Readings, ZWritesTheNextDocumentFirstAndFreesTheBuffers) {
  // The old set: no memory-image wait, so what the Z freed stays freed.
  printer.set_model(1);
  param(6, bcd_bytes("000123"));
  ASSERT_EQ(fpbm::carrega_formas_pagto(), 0);
  EXPECT_EQ(ECFIF_reducao_z(), 0);
  EXPECT_EQ(coo_file(), "125");
  EXPECT_EQ(*ECFIF_aponta_buffer_protocolo(), nullptr);
  EXPECT_EQ(fpbm::payform_name(0), nullptr);
  EXPECT_FALSE(LogRecorder::has("RZ:vai esperar bitmap(130m)."));
  EXPECT_EQ(parameter_reads(17), 0);
  EXPECT_EQ(fpbm::block().opening, 5);

  // A refused Z has written the file all the same, and ECFIF_repete runs
  // the Z again.
  std::remove(path("BMTCOOIN.TXT").c_str());
  answer(5, "", 0x04, 0x01);
  fpbm::block().opening = 0;
  printer.clear_journal();
  EXPECT_EQ(ECFIF_reducao_z(), 15);
  EXPECT_EQ(coo_file(), "125");
  EXPECT_EQ(fpbm::block().opening, 0);
  printer.clear_answers();
  param(6, bcd_bytes("000123"));
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(frames_of(5).size(), 2u);
  EXPECT_EQ(fpbm::block().opening, 5);
  EXPECT_EQ(fpbm::st().repeat_op, 0);
}

TEST_F(Readings, FailedXReadingIsRepeated) {
  printer.set_model(1);
  answer(20, "", 0x04, 0x01);
  EXPECT_EQ(ECFIF_leitura_x_com_relat(), 15);
  EXPECT_EQ(fpbm::st().repeat_op, 11);
  EXPECT_NE(fpbm::block().opening, 6);
  printer.clear_answers();
  printer.clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(frames_of(20).size(), 1u);
  EXPECT_EQ(fpbm::document_state(), fpbm::kManagementReport);
  EXPECT_EQ(fpbm::block().opening, 6);
}

TEST_F(Readings, AdjustedZCarriesTheComputersTime) {
  vt::VirtualClock clock;
  RunningClock::printer = &printer;
  RunningClock::ahead = 100;
  RunningClock::shown.clear();
  RunningClock::seen.clear();
  RunningClock::tick();
  *ECFIF_aponta_pfunc_aviso() = &RunningClock::warning;
  *FPCOMMON_aponta_pfunc_escalador() = &RunningClock::tick;
  fpbm::settings().acerta_relogio = 1;
  param(6, bcd_bytes("000010"));
  param(17, std::string(1, '\0'));
  ASSERT_EQ(ECFIF_versao(), 0);  // the model: date and time sent joined
  unsigned char start[CLOCKLIB_TAM_RELOGIO];
  CLOCKLIB_le(start);
  const int64_t start_ms = vorn::plat::time::mono_ms();
  EXPECT_EQ(ECFIF_reducao_z(), 0);
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  ASSERT_EQ(RunningClock::seen.size(), 2u);
  EXPECT_EQ(RunningClock::seen[0], std::make_pair(3, std::string("AjustandoRelogio")));
  EXPECT_EQ(RunningClock::seen[1].first, 0);
  const auto z = frames_of(5);
  ASSERT_EQ(z.size(), 1u);
  const std::string sent = bcd_bytes(z[0].params);
  const long got = CLOCKLIB_calc_momento(reinterpret_cast<const unsigned char*>(sent.data()));
  // The computer's time when the printer got the Z (the simulator's
  // journal runs on the same virtual clock).
  const long at_z =
      CLOCKLIB_calc_momento(start) + static_cast<long>((z[0].mono_ms - start_ms) / 1000);
  EXPECT_NEAR(got, at_z, 3) << z[0].params;
  EXPECT_EQ(parameter_reads(23), 2);
}

TEST_F(Readings, LastZRecordEveryOffset) {
  std::string data(621, '\0');
  auto put = [&data](int reply_at, const std::string& digits) {
    const std::string b = bcd_bytes(digits);
    data.replace(static_cast<std::size_t>(reply_at - 3), b.size(), b);
  };
  put(621, "311299");
  put(8, "123456");
  put(6, "2345");
  put(4, "3456");
  put(25, "4567");
  put(153, "000000000099000000");
  struct Total {
    int offset, at;
    uint64_t value;
  };
  const Total totals[] = {{56, 330, 101},  {64, 337, 102},  {72, 344, 103},  {80, 351, 104},
                          {88, 316, 105},  {96, 323, 106},  {104, 288, 107}, {112, 274, 108},
                          {120, 281, 109}, {128, 309, 110}, {136, 295, 111}, {144, 302, 112}};
  uint64_t subtracted = 0;
  char digits[32];
  for (const auto& t : totals) {
    std::snprintf(digits, sizeof digits, "%014llu", static_cast<unsigned long long>(t.value));
    put(t.at, digits);
    subtracted += t.value;
  }
  // Rates 0-15: total 1000 + j, percentage 100 + j; rates 1, 4, 8 and 15
  // are ISS (parameter 29 bits 6 and 3 of byte 0, bits 7 and 0 of byte 1).
  for (int j = 0; j < 16; ++j) {
    std::snprintf(digits, sizeof digits, "%014d", 1000 + j);
    put(162 + 7 * j, digits);
    std::snprintf(digits, sizeof digits, "%04d", 100 + j);
    put(589 + 2 * j, digits);
    subtracted += 1000 + static_cast<uint64_t>(j);
  }
  answer(88, data);
  param(29, std::string("\x48\x81", 2));
  param(6, bcd_bytes("000777"));
  ASSERT_TRUE(vorn::testing::write_file(path("BMTCOOIN.TXT"), "779"));
  unsigned char raw[sizeof(ECFIF_rz)];
  std::memset(raw, 0xEE, sizeof raw);
  auto* rz = reinterpret_cast<ECFIF_rz*>(raw);
  ASSERT_EQ(ECFIF_le_rz(rz, 0), 0);
  auto at = [&raw](int offset) { return fpbm::get_u64(raw + offset); };
  EXPECT_EQ(at(0), 31122099u);
  EXPECT_EQ(at(8), 123456u);
  EXPECT_EQ(at(16), 2345u);
  EXPECT_EQ(at(24), 3456u);
  EXPECT_EQ(at(32), 4567u);
  EXPECT_EQ(at(48), 99000000u);
  EXPECT_EQ(at(40), 99000000u - subtracted);
  for (const auto& t : totals) EXPECT_EQ(at(t.offset), t.value) << t.offset;
  EXPECT_EQ(at(152), 779u);
  const int iss[] = {1, 4, 8, 15};
  const int icms[] = {0, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14};
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(at(320 + 8 * k), 1000u + icms[k]) << k;
    EXPECT_EQ(at(480 + 8 * k), 100u + icms[k]) << k;
  }
  for (int l = 0; l < 4; ++l) {
    EXPECT_EQ(at(640 + 8 * l), 1000u + iss[l]) << l;
    EXPECT_EQ(at(800 + 8 * l), 100u + iss[l]) << l;
  }
  EXPECT_EQ(coo_file(), "779");  // COO 777 + 2, written after

  // Parameter 29 unreadable: every rate is an ICMS rate.
  param_fail(29);
  ASSERT_EQ(ECFIF_le_rz(rz, 0), 0);
  for (int j = 0; j < 16; ++j) {
    EXPECT_EQ(at(320 + 8 * j), 1000u + j) << j;
    EXPECT_EQ(at(480 + 8 * j), 100u + j) << j;
  }
  EXPECT_EQ(at(40), 99000000u - subtracted);
}

}  // namespace
}  // namespace bmtest
