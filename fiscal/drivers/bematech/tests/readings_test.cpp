// X reading with report, the Z reading (plain, clock-adjusted, the wait for
// the memory image), the last-Z record and the summer-time switches against
// the simulated printer.
#include <cstdio>
#include <cstring>
#include <string>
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

TEST_F(Readings, ClockAdjustedZ) {
  struct Case {
    int model;
    int offset;  // printer minus computer, seconds
    int mode;    // MODO_ACERTA_RELOGIO
    int moved;   // seconds added to the printer time (negative: taken)
    bool warned;
  };
  const Case cases[] = {
      {7, 100, 0, -100, true}, {7, -600, 0, 293, false}, {7, 30, 0, 0, false},
      {7, -45, 0, 0, false},   {12, 1000, 0, -293, true}, {10, -120, 0, 120, false},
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
    unsigned char ecf[CLOCKLIB_TAM_RELOGIO];
    CLOCKLIB_le(ecf);
    if (c.offset > 0) vorn::drv::soma_segundos_bcd(ecf, c.offset);
    if (c.offset < 0) vorn::drv::subtrai_segundos_bcd(ecf, -c.offset);
    param(23, bcd_bytes(clock_text(ecf)));
    ASSERT_EQ(ECFIF_versao(), 0);  // the host's opening learns the model
    EXPECT_EQ(ECFIF_reducao_z(), 0) << c.model << " " << c.offset;
    // The exchanges before the driver reads the computer's clock take some
    // virtual seconds, so the times are compared within a few seconds.
    unsigned char expected[CLOCKLIB_TAM_RELOGIO];
    // The simulated clock stands still, so the time read again after the
    // pause is the first one.
    std::memcpy(expected, ecf, sizeof expected);
    if (c.moved > 0) vorn::drv::soma_segundos_bcd(expected, c.moved);
    if (c.moved < 0) vorn::drv::subtrai_segundos_bcd(expected, -c.moved);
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
    const long want = CLOCKLIB_calc_momento(expected);
    if (c.moved == 0 || c.moved == 293 || c.moved == -293) {
      EXPECT_EQ(got, want) << c.model << " " << c.offset << " sent " << z[0].params;
    } else {
      EXPECT_NEAR(got, want, 12) << c.model << " " << c.offset << " sent " << z[0].params;
    }
    if (c.warned) {
      ASSERT_EQ(Warnings::seen.size(), 2u);
      EXPECT_EQ(Warnings::seen[0], std::make_pair(3, std::string("AjustandoRelogio")));
      EXPECT_EQ(Warnings::seen[1].first, 0);
      EXPECT_GE(parameter_reads(23), 2);
    } else {
      EXPECT_TRUE(Warnings::seen.empty());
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
  EXPECT_EQ(s[40], 1000u);   // first ICMS rate
  EXPECT_EQ(s[60], 1800u);
  EXPECT_EQ(s[80], 2000u);   // first ISS rate
  EXPECT_EQ(s[100], 500u);
  EXPECT_EQ(s[81], 500u);    // second ISS rate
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

}  // namespace
}  // namespace bmtest
