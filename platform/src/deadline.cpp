#include "vorn/plat/deadline.hpp"

#include <pthread.h>

#include "vorn/plat/testing.hpp"
#include "vorn/plat/testing_net.hpp"
#include "vorn/plat/time.hpp"

namespace vorn::plat {
namespace {

// Days before each month of a common year; entry 0 stands for month 0.
constexpr int32_t kDaysBefore[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kPivotYear = 41;  // two-digit years below it are 20xx

// Trivially destructible state: nothing runs at unload.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_based = false;
bool g_based_virtual = false;
int64_t g_base_ms = 0;       // the moment at the base, in milliseconds
int64_t g_base_mono_ms = 0;  // the monotonic reading at the base

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

namespace time {

int64_t moment_of(int64_t unix_seconds) noexcept {
  Tm9 tm{};
  if (!to_local(unix_seconds, &tm)) return 0;
  const int32_t y2 = tm.year % 100;
  const int64_t y = y2 < kPivotYear ? 2000 + y2 : 1900 + y2;
  const int32_t mon = tm.mon + 1;
  int64_t days = 0;
  if (y >= 1980) {
    const int32_t m = mon < 1 ? 0 : (mon > 12 ? 12 : mon);
    days = 365 * (y - 1980) + ((y - 1) / 4 - 1979 / 4) + kDaysBefore[m] + tm.mday;
    if (y % 4 == 0 && mon > 2) days += 1;
  }
  return days * 86400 + int64_t(tm.hour) * 3600 + tm.min * 60 + tm.sec;
}

int64_t deadline_now() noexcept {
  const bool virt = testing::virtual_clock_active();
  pthread_mutex_lock(&g_lock);
  const int64_t mono = mono_ms();
  // A new base when the clock kind changed or monotonic time went back
  // (only a test's virtual clock can do that).
  if (!g_based || virt != g_based_virtual || mono < g_base_mono_ms) {
    const int64_t us = wall_us();
    const int64_t ms = floor_div(us, 1000);
    const int64_t s = floor_div(ms, 1000);
    g_base_ms = moment_of(s) * 1000 + (ms - s * 1000);
    g_base_mono_ms = mono;
    g_based_virtual = virt;
    g_based = true;
  }
  const int64_t now_ms = g_base_ms + (mono - g_base_mono_ms);
  pthread_mutex_unlock(&g_lock);
  return floor_div(now_ms, 1000);
}

}  // namespace time

namespace testing {

void restart_deadline_clock() {
  pthread_mutex_lock(&g_lock);
  g_based = false;
  pthread_mutex_unlock(&g_lock);
}

}  // namespace testing

}  // namespace vorn::plat
