// Program execution and forced flush over the platform layer.
#include "vorn/sysops.h"

#include <cerrno>
#include <cstdarg>
#include <string>
#include <vector>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/proc.hpp"

using vorn::plat::guarded;

namespace {
constexpr int kMaxArgs = 10;  // arg0 included; later arguments are dropped
}

extern "C" {

int VR_CDECL _VntExecutaPrograma(const char* programa, const char* arg0, ...) {
  const char* args[kMaxArgs];
  int n = 0;
  if (arg0) {
    args[n++] = arg0;
    va_list ap;
    va_start(ap, arg0);
    while (n < kMaxArgs) {
      const char* a = va_arg(ap, const char*);
      if (!a) break;
      args[n++] = a;
    }
    va_end(ap);
  }
  // An empty vector cannot start a program.
  if (!programa || !*programa || n == 0) return -1;
  return guarded(-1, [&] {
    // The platform runs argv[0]: the program takes the place of arg0.
    std::vector<std::string> argv;
    argv.reserve(static_cast<std::size_t>(n));
    argv.emplace_back(programa);
    for (int k = 1; k < n; ++k) argv.emplace_back(args[k]);
    return vorn::plat::proc::run_wait(argv, false);
  });
}

int VR_STDCALL VntFlushEmHandle(int fd) {
  const int r = vorn::plat::fs::flush_to_disk(fd);
  // Pipes, terminals and other special files have nothing to commit.
  if (r == -EINVAL || r == -EROFS) return 0;
  return r;
}

}  // extern "C"
