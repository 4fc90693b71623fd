// Reading and setting the clock through the date and time fields, on the
// virtual clock. A global environment installs it before any case runs, so
// no case of this program can reach the machine's clock, even as root.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dates_common.hpp"
#include "vorn/fieldtypes.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/testing/support.hpp"

namespace {

using namespace fieldtypes_test;
namespace testing_seams = vorn::plat::testing;
namespace plat_time = vorn::plat::time;

int64_t clock_us(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// The machine's wall clock against its monotonic clock: a jump of this
// difference would mean that someone set the clock.
int64_t real_offset_us() { return clock_us(CLOCK_REALTIME) - clock_us(CLOCK_MONOTONIC); }

class VirtualClockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    offset_ = real_offset_us();
    testing_seams::use_virtual_clock(1'700'000'000'000'000, 5'000'000);
  }
  void TearDown() override {
    testing_seams::use_real_clock();
    // Over the whole run the machine's clock did not move (NTP slews far
    // less than this).
    EXPECT_LT(std::llabs(real_offset_us() - offset_), 2'000'000);
  }
  int64_t offset() const { return offset_; }

 private:
  int64_t offset_ = 0;
};

VirtualClockEnvironment* const g_environment = static_cast<VirtualClockEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new VirtualClockEnvironment));

// 2024-02-29 23:59:58 at -0300 is 2024-03-01 02:59:58 UTC.
int64_t leap_evening_us() {
  using namespace std::chrono;
  const sys_seconds t = sys_days{2024y / 3 / 1} + hours{2} + minutes{59} + seconds{58};
  return int64_t(t.time_since_epoch().count()) * 1'000'000;
}

class Clock : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(testing_seams::virtual_clock_active());
    testing_seams::set_wall_us(leap_evening_us());
    mono_ = plat_time::mono_ms();
  }
  void TearDown() override {
    testing_seams::refuse_clock_setting(false);
    EXPECT_EQ(plat_time::mono_ms(), mono_);  // setting moves wall time only
    TempWorkDir::TearDown();
  }

  static Dmy today(int format) {
    DateFormat f(format);
    DATAC q{};
    EXPECT_EQ(DATAC_le(&q), &q);
    return dmy(q);
  }
  static HHMMSS now() {
    HHMMSS t{};
    HHMMSS_le(&t);
    return t;
  }
  static void expect_time(int h, int m, int s) {
    const HHMMSS t = now();
    EXPECT_EQ(t.hora, h);
    EXPECT_EQ(t.minuto, m);
    EXPECT_EQ(t.segundo, s);
  }

  int64_t mono_ = 0;
};

TEST_F(Clock, ReadsTheVirtualClock) {
  {
    DateFormat f(0);
    DATAC q{};
    DATAC_le(&q);
    EXPECT_EQ(raw(q), 290224u);
  }
  {
    DateFormat f(1);
    DATAC q{};
    DATAC_le(&q);
    EXPECT_EQ(raw(q), (1u << 23) | 29 | 2 << 5 | 2024 << 9);
  }
  HORAC h{};
  HORAC_le(&h);
  EXPECT_EQ(h.b[0] | h.b[1] << 8, 2359);
  expect_time(23, 59, 58);
  // Two seconds later it is 1 March.
  testing_seams::advance_ms(2000);
  mono_ += 2000;
  EXPECT_EQ(today(1), (Dmy{1, 3, 2024}));
  expect_time(0, 0, 0);
}

TEST_F(Clock, SetsTheDateKeepingTheTime) {
  const DATAC q = date(1, 31, 12, 2025);
  DATAC_acerta(&q);
  EXPECT_EQ(today(1), (Dmy{31, 12, 2025}));
  expect_time(23, 59, 58);
  // Either encoding sets it.
  const DATAC d = date(0, 15, 7, 2030);
  DATAC_acerta(&d);
  EXPECT_EQ(today(0), (Dmy{15, 7, 2030}));
  expect_time(23, 59, 58);
}

TEST_F(Clock, SetsTheTimeKeepingTheDate) {
  const HORAC h{{930 & 0xFF, 930 >> 8}};
  HORAC_acerta(&h);
  expect_time(9, 30, 0);
  EXPECT_EQ(today(1), (Dmy{29, 2, 2024}));
  const HHMMSS t{23, 5, 7};
  HHMMSS_acerta(&t);
  expect_time(23, 5, 7);
  EXPECT_EQ(today(1), (Dmy{29, 2, 2024}));
  HORAC back{};
  HORAC_le(&back);
  EXPECT_EQ(back.b[0] | back.b[1] << 8, 2305);
}

// Values that are no date or time change nothing: the C library would
// have normalised them into another day.
TEST_F(Clock, InvalidValuesChangeNothing) {
  const int64_t before = plat_time::wall_us();
  const DATAC dates[] = {from_raw(310224),    from_raw(0),     from_raw(1u << 23),
                         date(1, 99, 99, 99), from_raw(11324), from_raw(320124),
                         date(0, 29, 2, 2023)};
  for (const DATAC& q : dates) {
    DATAC_acerta(&q);
    EXPECT_EQ(plat_time::wall_us(), before) << raw(q);
  }
  for (unsigned v : {2460u, 2361u, 2400u, 65535u}) {
    const HORAC h{{uint8_t(v), uint8_t(v >> 8)}};
    HORAC_acerta(&h);
    EXPECT_EQ(plat_time::wall_us(), before) << v;
  }
  for (const HHMMSS t : {HHMMSS{24, 0, 0}, HHMMSS{23, 60, 0}, HHMMSS{23, 59, 60}}) {
    HHMMSS_acerta(&t);
    EXPECT_EQ(plat_time::wall_us(), before);
  }
  DATAC_acerta(nullptr);
  HORAC_acerta(nullptr);
  HHMMSS_acerta(nullptr);
  EXPECT_EQ(plat_time::wall_us(), before);
}

TEST_F(Clock, RefusedSettingChangesNothing) {
  testing_seams::refuse_clock_setting(true);
  const int64_t before = plat_time::wall_us();
  const DATAC q = date(1, 31, 12, 2025);
  DATAC_acerta(&q);
  const HORAC h{{930 & 0xFF, 930 >> 8}};
  HORAC_acerta(&h);
  const HHMMSS t{1, 2, 3};
  HHMMSS_acerta(&t);
  EXPECT_EQ(plat_time::wall_us(), before);
  EXPECT_EQ(today(1), (Dmy{29, 2, 2024}));
  testing_seams::refuse_clock_setting(false);
  HHMMSS_acerta(&t);
  expect_time(1, 2, 3);
}

// Identifier texts take the time from the clock: 2024-03-01 02:59:58 UTC
// is 0x65E144AE.
TEST_F(Clock, GuidStateTakesTheTime) {
  VGUID_estado e;
  std::memset(&e, 0xEE, sizeof e);
  const unsigned char node[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(VGUID_prepara(&e, node, 8), e.texto);
  EXPECT_STREQ(e.texto, "00000000-44ae-40e1-8065-060504030201");
  EXPECT_EQ(uint32_t{e.tempo}, 0x65E144AEu);
  EXPECT_EQ(int32_t{e.contador}, 0);
  EXPECT_STREQ(VGUID_proximo(&e), "00000001-44ae-40e1-8065-060504030201");
  EXPECT_EQ(VGUID_atual(&e), e.texto);
  // Fewer node bytes: the rest stay 0.
  VGUID_prepara(&e, node, 2);
  EXPECT_STREQ(e.texto, "00000000-44ae-40e1-8065-000000000201");
  VGUID_prepara(&e, nullptr, 6);
  EXPECT_STREQ(e.texto, "00000000-44ae-40e1-8065-000000000000");
  // The counter wraps to 0 and the time is taken again, an hour later.
  VGUID_prepara(&e, node, 6);
  e.contador = -2;  // 0xFFFFFFFE
  VGUID_proximo(&e);
  EXPECT_STREQ(e.texto, "ffffffff-44ae-40e1-8065-060504030201");
  testing_seams::advance_ms(3'600'000);
  mono_ += 3'600'000;
  VGUID_proximo(&e);
  EXPECT_STREQ(e.texto, "00000000-52be-40e1-8065-060504030201");
  EXPECT_EQ(int32_t{e.contador}, 0);
  EXPECT_EQ(uint32_t{e.tempo}, 0x65E144AEu + 3600);
}

// Every setter once more, then the machine's clock is checked against its
// monotonic clock (the environment checks it again at the end).
TEST_F(Clock, MachineClockNeverMoves) {
  for (int i = 0; i < 50; ++i) {
    const DATAC q = date(1, 1 + i % 28, 1 + i % 12, 1990 + i);
    DATAC_acerta(&q);
    const HHMMSS t{uint8_t(i % 24), uint8_t(i), uint8_t(i)};
    HHMMSS_acerta(&t);
    const HORAC h{{uint8_t(i), 0}};
    HORAC_acerta(&h);
  }
  EXPECT_LT(std::llabs(real_offset_us() - g_environment->offset()), 2'000'000);
}

}  // namespace
