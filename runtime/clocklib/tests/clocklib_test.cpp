// clocklib under the virtual clock of the platform layer, in Sao Paulo time.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/clocklib.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"

namespace {

namespace vt = vorn::plat::testing;
namespace pt = vorn::plat::time;

// Gives microseconds since 1970 for a UTC date. timegm ignores TZ, so the result is the same
// before and after the fixture sets the zone, which matters for the static constant built from it.
int64_t utc_us(int y, int mo, int d, int h, int mi, int s) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return int64_t(timegm(&t)) * 1'000'000;
}

// Runs each test on a virtual clock that moves when the test advances it, and returns to the real
// clock afterwards so that later tests do not inherit a frozen one.
class Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    restart();
  }
  void TearDown() override { vt::use_real_clock(); }

  // 2024-02-29 12:00:00 in Sao Paulo (UTC-3, no daylight saving that year),
  // with the time since load on a multiple of 5 s, where the tick count
  // (18.2 a second) is a whole number.
  static void restart() {
    vt::use_virtual_clock(kLeapDay, 1'000'000);
    const int64_t s = pt::since_load_ms();
    // 5000 ms are exactly 91 ticks. With 12300 ms since load this advances 2700 to reach 15000,
    // which is 273 ticks; the outer modulo turns a full 5000 into 0 when the time is already
    // aligned.
    vt::advance_ms((5000 - s % 5000) % 5000);
    // Advancing moved wall time as well, so it is put back to noon.
    vt::set_wall_us(kLeapDay);
  }
  static inline const int64_t kLeapDay = utc_us(2024, 2, 29, 15, 0, 0);
};

// Integers let a failed comparison print the record as numbers instead of characters. The pointer
// must lead to at least six bytes.
std::vector<int> bytes(const unsigned char* r) {
  return std::vector<int>(r, r + CLOCKLIB_TAM_RELOGIO);
}

TEST(ClockEdges, MomentsDayCountsAndPivot) {
  struct Case {
    const char* what;
    int32_t got;
    int32_t want;
  };
  // Records are packed BCD in the order day, month, year, hour, minute, second, so 0x29 stands for
  // 29.
  const unsigned char r1980[6] = {0x01, 0x01, 0x80, 0x00, 0x00, 0x00};
  const unsigned char r1984[6] = {0x29, 0x02, 0x84, 0x12, 0x00, 0x00};
  const unsigned char r1950[6] = {0x15, 0x06, 0x50, 0x13, 0x45, 0x30};
  // 29/02/84 is day 1521: 4 years of 365, one leap day from 1980, 31 days of January and 29. Year
  // byte 0x50 becomes 1950, and years before 1980 have day count 0, which leaves the time of day
  // alone.
  const Case cases[] = {
      {"01/01/80 00:00:00", CLOCKLIB_calc_momento(r1980), 86400},
      {"29/02/84 12:00:00", CLOCKLIB_calc_momento(r1984), 1521 * 86400 + 43200},
      {"29/02/84 12:00:00 literal", CLOCKLIB_calc_momento(r1984), 131457600},
      {"1 March 1984 after 29 February", CLOCKLIB_vuliano(1, 3, 1984),
       CLOCKLIB_vuliano(29, 2, 1984) + 1},
      {"1 January 1979", CLOCKLIB_vuliano(1, 1, 1979), 0},
      {"1 January 1980", CLOCKLIB_vuliano(1, 1, 1980), 1},
      {"year 40", CLOCKLIB_ano_com_quatro(40), 2040},
      {"year 41", CLOCKLIB_ano_com_quatro(41), 1941},
      {"year 0", CLOCKLIB_ano_com_quatro(0), 2000},
      {"year 99", CLOCKLIB_ano_com_quatro(99), 1999},
      {"pivot", CLOCKLIB_ano_da_virada(), 41},
      {"year byte 0x50 keeps the time of day", CLOCKLIB_calc_momento(r1950),
       13 * 3600 + 45 * 60 + 30},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ClockEdges, DelayAndTimerStarts) {
  struct Case {
    int32_t ticks;
    int want_total;
  };
  // The start keeps the low 8 bits of the count and then caps it at 250: 300 becomes 44, 251
  // becomes 250, and 256 becomes 0, a delay that is over at once.
  for (const Case c :
       {Case{300, 44}, Case{251, 250}, Case{250, 250}, Case{10, 10}, Case{0, 0}, Case{256, 0}}) {
    CLOCKLIB_retardo r{};
    // A leftover value, to show that starting a delay clears the elapsed count.
    r.decorrido = 7;
    CLOCKLIB_retardo_comeca(&r, c.ticks);
    EXPECT_EQ(r.total, c.want_total) << c.ticks;
    EXPECT_EQ(r.decorrido, 0) << c.ticks;
  }
  // Counts below 2, negative ones included, are raised to 2.
  for (const int n : {0, 1, -5}) {
    CLOCKLIB_1mstimer t{};
    CLOCKLIB_1mstimer_inicia(&t, n);
    EXPECT_EQ(t.contador, 2) << n;
  }
  CLOCKLIB_1mstimer t{};
  CLOCKLIB_1mstimer_inicia(&t, 7);
  EXPECT_EQ(t.contador, 7);
}

TEST(ClockEdges, BcdDigitsTakenAsTheyStand) {
  // No range check: the nibbles are read as decimal digits whatever they hold.
  const unsigned char r[6] = {0x01, 0x01, 0x80, 0x0A, 0x00, 0x00};
  // The low nibble of 0x0A is taken as 10 units, so the hour byte gives 10 hours.
  EXPECT_EQ(CLOCKLIB_calc_momento(r), 86400 + 10 * 3600);
}

TEST_F(Clock, RecordAndMomentOfLeapDay) {
  unsigned char r[8];
  std::memset(r, 0xEE, sizeof r);
  EXPECT_EQ(CLOCKLIB_le(r), r);
  EXPECT_EQ(bytes(r), (std::vector<int>{0x29, 0x02, 0x24, 0x12, 0x00, 0x00}));
  EXPECT_EQ(r[6], 0xEE);  // six bytes, no more

  // 16131 is 44 years of 365 days, 11 leap days before 2024, 31 days of January and 29. The moment
  // is 1393761600, still within 32 bits.
  const int32_t moment = 16131 * 86400 + 43200;
  EXPECT_EQ(CLOCKLIB_vuliano(29, 2, 2024), 16131);
  EXPECT_EQ(CLOCKLIB_calc_momento(r), moment);
  EXPECT_EQ(CLOCKLIB_instante(), moment);

  unsigned char r2[6] = {};
  EXPECT_EQ(CLOCKLIB_tempo_sistema(r2), moment);
  EXPECT_EQ(bytes(r2), bytes(r));
  // A null record skips the copy, and the moment is still computed from the function's own buffer.
  EXPECT_EQ(CLOCKLIB_tempo_sistema(nullptr), moment);

  int64_t v = 0;
  // The result is the local moment plus a fixed constant; the offset of the zone plays no part in
  // the sum.
  EXPECT_EQ(CLOCKLIB_time(&v), int64_t(moment) + 315464400);
  EXPECT_EQ(v, int64_t(moment) + 315464400);
  EXPECT_EQ(CLOCKLIB_time(nullptr), int64_t(moment) + 315464400);

  vt::advance_ms(61'000);
  EXPECT_EQ(CLOCKLIB_instante(), moment + 61);
}

TEST_F(Clock, FtimeSplitsWallTime) {
  // The last 456 microseconds are dropped: the split works on whole milliseconds, 1700000000
  // seconds and 123 ms.
  vt::set_wall_us(1'700'000'000'123'456);
  CLOCKLIB_tempo_ms t{};
  EXPECT_EQ(CLOCKLIB_ftime(&t), 123);
  EXPECT_EQ(t.segundos, 1'700'000'000);
  EXPECT_EQ(t.milissegundos, 123);
  EXPECT_EQ(CLOCKLIB_ftime(nullptr), 123);
}

TEST_F(Clock, TicksCountElapsedTime) {
  const int32_t t0 = CLOCKLIB_ticks();
  EXPECT_EQ(int64_t(t0), pt::since_load_ms() * 182 / 10000);
  vt::advance_ms(1000);
  // 1000 ms are 18.2 ticks. Starting from a whole tick this gives 18 each time; from a fraction of
  // 0.8 or more it would give 19.
  EXPECT_EQ(CLOCKLIB_ticks(), t0 + 18);
  vt::advance_ms(9000);
  // Ten seconds in total make exactly 182 ticks, so the fraction left by the first step is not
  // lost.
  EXPECT_EQ(CLOCKLIB_ticks(), t0 + 182);
  // Wall time does not move them.
  vt::set_wall_us(kLeapDay - 3600'000'000LL);
  EXPECT_EQ(CLOCKLIB_ticks(), t0 + 182);
}

// Sets up delay records by hand, makes one poll of each and checks both the answer and what the
// poll left in the record.
TEST_F(Clock, TickDelay) {
  struct Case {
    const char* what;
    int32_t inicio_rel;  // start relative to the current ticks
    int total;
    int decorrido;
    int64_t advance_ms;  // before the test
    int want;
    int want_total;
    int32_t want_inicio_rel;  // INT32_MIN: 0 absolute
    int want_decorrido;
  };
  // An expected start of 0 relative to the current ticks is a real case, so absolute zero needs a
  // marker of its own.
  constexpr int32_t kZero = INT32_MIN;
  // 13700 ms are 249.3 ticks and 13737 ms are 250.01, either side of the cap; 500 and 550 ms give
  // 9 and 10. A poll that finds the delay over leaves the elapsed count alone, hence the zeros. A
  // start 100 ticks ahead looks like a restarted counter: 10 - 3 = 7 ticks remain, counted from 0.
  const Case cases[] = {
      {"total 0 is over", 0, 0, 0, 0, 1, 0, 0, 0},
      {"total above 250 waits 250 ticks", 0, 255, 0, 13'700, 0, 250, 0, 249},
      {"total above 250 over at 250 ticks", 0, 255, 0, 13'737, 1, 250, 0, 0},
      {"pending counts elapsed ticks", 0, 10, 0, 500, 0, 10, 0, 9},
      {"over once the ticks are reached", 0, 10, 0, 550, 1, 10, 0, 0},
      {"restart keeps what is left", 100, 10, 3, 0, 0, 7, kZero, 3},
      {"restart with everything counted is over", 100, 5, 5, 0, 1, 5, 100, 5},
  };
  for (const auto& c : cases) {
    // Each case starts again on a whole tick, because the time advanced by the one before would
    // shift the rounding.
    restart();
    const int32_t now = CLOCKLIB_ticks();
    CLOCKLIB_retardo r{};
    r.inicio = now + c.inicio_rel;
    r.total = static_cast<uint8_t>(c.total);
    r.decorrido = static_cast<uint8_t>(c.decorrido);
    vt::advance_ms(c.advance_ms);
    EXPECT_EQ(CLOCKLIB_retardo_terminou(&r), c.want) << c.what;
    EXPECT_EQ(r.total, c.want_total) << c.what;
    EXPECT_EQ(r.inicio, c.want_inicio_rel == kZero ? 0 : now + c.want_inicio_rel) << c.what;
    EXPECT_EQ(r.decorrido, c.want_decorrido) << c.what;
  }
}

TEST_F(Clock, TickDelayFromStartToEnd) {
  CLOCKLIB_retardo r{};
  CLOCKLIB_retardo_comeca(&r, 18);  // about a second
  int64_t waited = 0;
  while (!CLOCKLIB_retardo_terminou(&r)) {
    vt::advance_ms(10);
    waited += 10;
    // Time passes here by the advances alone, so a delay that failed to end would otherwise loop
    // forever.
    ASSERT_LT(waited, 5000);
  }
  // 980 ms are 17.8 ticks and 990 ms are 18.02, so with steps of 10 ms the wait ends at 990.
  EXPECT_GE(waited, 980);
  EXPECT_LE(waited, 1000);
}

// Polls twice for each millisecond: once with the reading unchanged, which must not count, and
// once after it moved, which takes one off. A timer of 5 thus runs out at the fifth new reading.
TEST_F(Clock, MillisecondTimerRunsOutAtTheNthNewReading) {
  for (const int n : {2, 5, 100}) {
    CLOCKLIB_1mstimer t{};
    CLOCKLIB_1mstimer_inicia(&t, n);
    EXPECT_EQ(t.ultima_leitura, CLOCKLIB_le_contador_0());
    int seen = 0;
    for (;;) {
      // A reading that did not change counts nothing.
      ASSERT_EQ(CLOCKLIB_1mstimer_estourou(&t), 0) << n;
      vt::advance_ms(1);
      ++seen;
      if (CLOCKLIB_1mstimer_estourou(&t)) break;
      // Keeps the loop finite: after the nth new reading the timer must already have run out.
      ASSERT_LT(seen, n) << n;
    }
    EXPECT_EQ(seen, n) << n;
    EXPECT_EQ(t.contador, 0);
    EXPECT_EQ(CLOCKLIB_1mstimer_estourou(&t), 1) << "a count of 0 stays over";
  }
}

TEST_F(Clock, MillisecondReadingIsMonotonicModulo65536) {
  // The second argument sets the monotonic time in milliseconds. Three full turns of 65536 vanish
  // in the low 16 bits and leave 1234; the advance below completes the fourth turn and brings the
  // reading to 0.
  vt::use_virtual_clock(utc_us(2024, 2, 29, 15, 0, 0), 3 * 65536 + 1234);
  EXPECT_EQ(CLOCKLIB_le_contador_0(), 1234);
  EXPECT_EQ(CLOCKLIB_ms_le_contador(), 1234);
  vt::advance_ms(65536 - 1234);
  EXPECT_EQ(CLOCKLIB_le_contador_0(), 0);
  // Setting the wall clock does not move it.
  vt::set_wall_us(utc_us(2030, 1, 1, 0, 0, 0) + 777'000);
  EXPECT_EQ(CLOCKLIB_ms_le_contador(), 0);
}

TEST_F(Clock, SettingTheWallClockBackMovesOnlyDates) {
  unsigned char before[6], after[6];
  CLOCKLIB_le(before);
  const int32_t ticks = CLOCKLIB_ticks();
  CLOCKLIB_tempo_ms e1{}, e2{};
  // The base is set by the first call in the process and kept, so its value may come from an
  // earlier test. The checks therefore use the returned base and differences, not fixed seconds.
  const int32_t base = CLOCKLIB_ftime_exec(&e1);
  EXPECT_EQ(e1.segundos, pt::mono_ms() / 1000 - base);

  vt::set_wall_us(pt::wall_us() - 3600'000'000LL);
  CLOCKLIB_le(after);
  EXPECT_EQ(bytes(after), (std::vector<int>{0x29, 0x02, 0x24, 0x11, 0x00, 0x00}));
  EXPECT_NE(bytes(after), bytes(before));
  EXPECT_EQ(CLOCKLIB_ticks(), ticks);
  EXPECT_EQ(CLOCKLIB_ftime_exec(&e2), base);
  EXPECT_EQ(e2.segundos, e1.segundos);
  EXPECT_EQ(e2.milissegundos, e1.milissegundos);

  vt::advance_ms(2500);
  CLOCKLIB_ftime_exec(&e2);
  // The milliseconds already passed can carry into the seconds: 700 + 2500 gives 3, while 0 + 2500
  // gives 2.
  EXPECT_EQ(e2.segundos - e1.segundos, (e1.milissegundos + 2500) / 1000);
}

TEST_F(Clock, CurrentTimeConversions) {
  CLOCKLIB_tm local{}, utc{};
  CLOCKLIB_tm* r = CLOCKLIB_agora_localtime(&local);
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r, &local);
  // Must come before the next conversion, which reuses the record that r points to; local is the
  // caller's own copy and survives it.
  EXPECT_EQ(std::memcmp(r, &local, sizeof local), 0);
  EXPECT_EQ(local.tm_year, 124);
  EXPECT_EQ(local.tm_mon, 1);
  EXPECT_EQ(local.tm_mday, 29);
  EXPECT_EQ(local.tm_hour, 12);
  EXPECT_EQ(local.tm_wday, 4);
  // Days of the year count from 0: 31 of January plus 28 before the 29th.
  EXPECT_EQ(local.tm_yday, 59);
  EXPECT_EQ(local.tm_isdst, 0);
  ASSERT_NE(CLOCKLIB_agora_gmtime(&utc), nullptr);
  EXPECT_EQ(utc.tm_hour, 15);
  EXPECT_EQ(utc.tm_mday, 29);
  // A null destination still answers the library's record.
  EXPECT_NE(CLOCKLIB_agora_localtime(nullptr), nullptr);
}

// Null objects get a fixed answer or no action. The last three calls have no result to check;
// returning from them is the test.
TEST(ClockNulls, NullArgumentsAreHarmless) {
  EXPECT_EQ(CLOCKLIB_le(nullptr), nullptr);
  EXPECT_EQ(CLOCKLIB_calc_momento(nullptr), 0);
  EXPECT_EQ(CLOCKLIB_gmtime(nullptr, nullptr), nullptr);
  EXPECT_EQ(CLOCKLIB_localtime(nullptr, nullptr), nullptr);
  EXPECT_EQ(CLOCKLIB_asctime(nullptr, nullptr), nullptr);
  char text[CLOCKLIB_TAM_ASCTIME] = "x";
  EXPECT_EQ(CLOCKLIB_asctime(nullptr, text), text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(CLOCKLIB_ctime(nullptr, text), text);
  EXPECT_STREQ(text, "");
  // A null delay or timer counts as over, so a loop polling it ends instead of waiting forever.
  EXPECT_EQ(CLOCKLIB_retardo_terminou(nullptr), 1);
  EXPECT_EQ(CLOCKLIB_1mstimer_estourou(nullptr), 1);
  CLOCKLIB_retardo_comeca(nullptr, 5);
  CLOCKLIB_1mstimer_inicia(nullptr, 5);
  CLOCKLIB_encerra_leitor();
}

}  // namespace
