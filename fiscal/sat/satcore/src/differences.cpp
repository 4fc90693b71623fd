// The difference files: when a reply and the session query's answer for
// the same session differ, both are kept in DIF/ for the support team.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/time.hpp"

namespace satcore {

namespace {
// Process-wide: 1, 2, ... 9999, 0, 1 ... (incremented before use).
int32_t g_difference_counter = 0;

void write_text(const char* name, const char* text) {
  vorn::plat::fs::File f(vorn::plat::fs::open(name, "wb"));
  if (!f) return;
  std::fprintf(f.get(), "%s\n", text);
}
}  // namespace

void write_differences(const char* reply, const char* answer, int32_t session) {
  struct stat st {};
  if (::stat("DIF", &st) != 0) ::mkdir("DIF", 0777);
  if (::stat("DIF", &st) != 0 || !S_ISDIR(st.st_mode)) return;
  g_difference_counter = (g_difference_counter + 1) % 10000;
  vorn::plat::time::Tm9 t{};
  vorn::plat::time::to_local(vorn::plat::time::wall_us() / 1'000'000, &t);
  char base[64];
  std::snprintf(base, sizeof base, "%s/%04d%02d%02d%02d%02d%02d_%04ld", "DIF", t.year + 1900,
                t.mon + 1, t.mday, t.hour, t.min, t.sec, static_cast<long>(g_difference_counter));
  char name[96];
  if (reply) {
    std::snprintf(name, sizeof name, "%s_%s.%d", base, "A", static_cast<int>(session));
    write_text(name, reply);
  }
  if (answer) {
    std::snprintf(name, sizeof name, "%s_%s.%d", base, "B", static_cast<int>(session));
    write_text(name, answer);
  }
}

}  // namespace satcore
