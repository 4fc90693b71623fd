// The deadline routines on the virtual clock, the deadline clock against
// the clock library's moment, and the keyword prefix.
#include <gtest/gtest.h>

#include <cstring>

#include "vorn/clocklib.h"
#include "vorn/deadline.h"
#include "vorn/plat/deadline.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/testing_net.hpp"
#include "vorn/plat/time.hpp"

namespace {

namespace pt = vorn::plat::testing;

class Deadline : public ::testing::Test {
 protected:
  void SetUp() override { pt::restart_deadline_clock(); }
  void TearDown() override { pt::restart_deadline_clock(); }
};

// Both record kinds answer alike: before, at and after the deadline.
TEST_F(Deadline, ArmedDeadlinesExpireAtTheirSecond) {
  pt::VirtualClock vc;
  for (int seconds : {0, 1, 5}) {
    TCPFRAME_CONEXAO rec{};
    int32_t sessao[2] = {12345, 0};
    arma_prazo_conexao(&rec, seconds);
    arma_prazo_sessao(sessao, seconds);
    EXPECT_EQ(sessao[0], 12345);
    if (seconds > 0) {
      pt::advance_ms(seconds * 1000 - 1);
      EXPECT_EQ(prazo_conexao_estourou(&rec), 0) << seconds;
      EXPECT_EQ(prazo_sessao_estourou(sessao), 0) << seconds;
      pt::advance_ms(1);
    }
    EXPECT_EQ(prazo_conexao_estourou(&rec), 1) << seconds;
    EXPECT_EQ(prazo_sessao_estourou(sessao), 1) << seconds;
    pt::advance_ms(10'000);
    EXPECT_EQ(prazo_conexao_estourou(&rec), 1) << seconds;
    EXPECT_EQ(prazo_sessao_estourou(sessao), 1) << seconds;
  }
  // Null records are ignored and never expire.
  arma_prazo_conexao(nullptr, 1);
  arma_prazo_sessao(nullptr, 1);
  EXPECT_EQ(prazo_conexao_estourou(nullptr), 0);
  EXPECT_EQ(prazo_sessao_estourou(nullptr), 0);
}

TEST_F(Deadline, ClockReadsAsTheMomentAndIgnoresClockSetting) {
  pt::VirtualClock vc;
  const int64_t start = vorn::plat::time::deadline_now();
  EXPECT_EQ(start, CLOCKLIB_instante());
  pt::advance_ms(61'500);
  EXPECT_EQ(vorn::plat::time::deadline_now(), CLOCKLIB_instante());
  EXPECT_EQ(vorn::plat::time::deadline_now(), start + 61);
  TCPFRAME_CONEXAO rec{};
  arma_prazo_conexao(&rec, 5);
  // The computer's clock set back an hour: the moment goes back, the
  // deadline clock does not, and the deadline still passes on time.
  pt::set_wall_us(vorn::plat::time::wall_us() - 3600LL * 1'000'000);
  EXPECT_EQ(vorn::plat::time::deadline_now(), start + 61);
  EXPECT_EQ(CLOCKLIB_instante(), start + 61 - 3600);
  pt::advance_ms(5000);
  EXPECT_EQ(prazo_conexao_estourou(&rec), 1);
  // Set forward a day: no deadline fires early.
  arma_prazo_conexao(&rec, 5);
  pt::set_wall_us(vorn::plat::time::wall_us() + 86400LL * 1'000'000);
  EXPECT_EQ(prazo_conexao_estourou(&rec), 0);
}

TEST_F(Deadline, RealClockAgreesWithTheMoment) {
  // Read on both sides of the moment: one of the two pairs is within the
  // same second.
  for (int tries = 0; tries < 5; ++tries) {
    const int32_t before = CLOCKLIB_instante();
    const int64_t d = vorn::plat::time::deadline_now();
    const int32_t after = CLOCKLIB_instante();
    if (before == after) {
      EXPECT_LE(std::abs(d - before), 1);
      return;
    }
  }
  ADD_FAILURE() << "the clock moved on every try";
}

TEST(Prefix, KeywordAtTheStartOfAnArgument) {
  struct Case {
    const char* arg;
    const char* key;
    const char* rest;  // null: no match
  } cases[] = {
      {"PORTA=9100", "PORTA=", "9100"},
      {"porta=9100", "PORTA=", "9100"},
      {"PoRtA=", "PORTA=", ""},
      {"PORT=1", "PORTA=", nullptr},
      {"PORTA", "PORTA=", nullptr},
      {"", "PORTA=", nullptr},
      {"xyz", "", "xyz"},
      {"\xc7\x41O=1", "\xc7\x41O=", "1"},      // a Latin-1 byte matches itself
      {"\xe7\x41O=1", "\xc7\x41O=", nullptr},  // and only itself
      {"[A]=1", "{A}=", nullptr},              // no folding outside the letters
  };
  for (const Case& k : cases) {
    const char* r = pega_apos_prefixo(k.arg, k.key);
    if (!k.rest) {
      EXPECT_EQ(r, nullptr) << k.arg;
    } else {
      ASSERT_NE(r, nullptr) << k.arg;
      EXPECT_STREQ(r, k.rest);
      EXPECT_EQ(r, k.arg + std::strlen(k.key));  // an address inside the argument
    }
  }
  EXPECT_EQ(pega_apos_prefixo(nullptr, "A"), nullptr);
  EXPECT_EQ(pega_apos_prefixo("A", nullptr), nullptr);
}

}  // namespace
