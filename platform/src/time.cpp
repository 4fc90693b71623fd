#include "vorn/plat/time.hpp"

#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <cerrno>

#include "vorn/plat/realtime.hpp"
#include "vorn/plat/testing.hpp"

namespace vorn::plat {
namespace {

int64_t clock_ms(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

const int64_t g_load_mono = clock_ms(CLOCK_MONOTONIC);

// The virtual clock: plain atomics so that a reader never sees half a value.
std::atomic<bool> g_virtual{false};
std::atomic<int64_t> g_vwall_us{0};
std::atomic<int64_t> g_vmono_ms{0};
std::atomic<int64_t> g_vmono_base{0};   // virtual monotonic time when installed
std::atomic<int64_t> g_vsince_base{0};  // real since_load_ms() when installed
std::atomic<bool> g_refuse_setting{false};

// localtime_r need not look at TZ again, and a host or test may change it;
// tzset() itself is costly with TZ unset (glibc re-reads /etc/localtime), so
// it runs only when the TZ text differs from the one last seen.
void refresh_zone() {
  static std::mutex m;
  static bool seen = false;
  static bool last_set = false;
  static std::string& last = *new std::string;  // leaked: no destructor at exit
  const char* tz = std::getenv("TZ");
  std::lock_guard lock(m);
  if (seen && last_set == (tz != nullptr) && (!tz || last == tz)) return;
  seen = true;
  last_set = tz != nullptr;
  last = tz ? tz : "";
  tzset();
}

void fill(const struct tm& t, time::Tm9* out) {
  out->sec = t.tm_sec;
  out->min = t.tm_min;
  out->hour = t.tm_hour;
  out->mday = t.tm_mday;
  out->mon = t.tm_mon;
  out->year = t.tm_year;
  out->wday = t.tm_wday;
  out->yday = t.tm_yday;
  out->isdst = t.tm_isdst;
}

}  // namespace

namespace time {

int64_t wall_us() {
  if (g_virtual) return g_vwall_us;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

int64_t mono_ms() { return g_virtual ? g_vmono_ms.load() : clock_ms(CLOCK_MONOTONIC); }

int64_t since_load_ms() {
  // Under the virtual clock, counted on from where the real one stood.
  if (g_virtual) return g_vsince_base + (g_vmono_ms - g_vmono_base);
  return clock_ms(CLOCK_MONOTONIC) - g_load_mono;
}

int64_t uptime_ms() { return clock_ms(CLOCK_BOOTTIME); }

int64_t real_mono_ms() { return clock_ms(CLOCK_MONOTONIC); }

bool to_local(int64_t seconds, Tm9* out) {
  if (!out) return false;
  const time_t t = static_cast<time_t>(seconds);
  struct tm r {};
  refresh_zone();
  if (!localtime_r(&t, &r)) return false;
  fill(r, out);
  return true;
}

bool to_utc(int64_t seconds, Tm9* out) {
  if (!out) return false;
  const time_t t = static_cast<time_t>(seconds);
  struct tm r {};
  if (!gmtime_r(&t, &r)) return false;
  fill(r, out);
  return true;
}

int64_t from_local(const Tm9& in) {
  std::tm t = to_c_tm(in);
  refresh_zone();
  return static_cast<int64_t>(mktime(&t));
}

int set_local(const Tm9& tm) {
  if (g_refuse_setting) return EPERM;
  const int64_t seconds = from_local(tm);
  if (seconds == -1) return EOVERFLOW;
  if (g_virtual) {
    if (seconds > INT64_MAX / 1'000'000 || seconds < INT64_MIN / 1'000'000) return EOVERFLOW;
    g_vwall_us = seconds * 1'000'000;
    return 0;
  }
  const timespec ts{static_cast<time_t>(seconds), 0};
  return clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
}

void sleep_ms(int64_t ms) {
  if (ms < 0) ms = 0;
  if (g_virtual) {
    testing::advance_ms(ms);
    return;
  }
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1'000'000)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

}  // namespace time

namespace testing {

void use_virtual_clock(int64_t wall_us, int64_t mono_ms) {
  if (!g_virtual) g_vsince_base = clock_ms(CLOCK_MONOTONIC) - g_load_mono;
  g_vmono_base = mono_ms;
  g_vwall_us = wall_us;
  g_vmono_ms = mono_ms;
  g_virtual = true;
}

void use_real_clock() { g_virtual = false; }

bool virtual_clock_active() { return g_virtual; }

void advance_ms(int64_t ms) {
  g_vwall_us += ms * 1000;
  g_vmono_ms += ms;
}

void set_wall_us(int64_t wall_us) { g_vwall_us = wall_us; }

void refuse_clock_setting(bool on) { g_refuse_setting = on; }

}  // namespace testing

}  // namespace vorn::plat
