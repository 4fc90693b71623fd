// Signing of generated fiscal files: through the host's hook, or a plain
// move of the temporary file to its final name.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"

namespace {

using vorn::drv::data_bit;
using vorn::drv::log;
namespace fs = vorn::plat::fs;

// Copies across filesystems: the copy is on disk before the temporary goes.
bool copy_then_remove(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out, buf + off, static_cast<std::size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      off += w;
    }
    if (!ok) break;
  }
  ::close(in);
  if (ok && fs::flush_to_disk(out) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(to.c_str());
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace

extern "C" ECFIF_API int VR_STDCALL ECFIF_assina_paf(const char* temporario,
                                                     const char* arquivo_final) {
  return vorn::plat::guarded(81, [&] {
    ECFIF_pfunc_assina_paf hook = *ECFIF_aponta_pfunc_assina_paf();
    if (hook) {
      const int r = hook(temporario, arquivo_final);
      log(data_bit(), "gera_assinatura(%s)=%d.", arquivo_final ? arquivo_final : "(null)", r);
      return r != 0 ? 4 : 0;
    }
    bool moved = false;
    if (temporario && arquivo_final) {
      const std::string from = fs::map_path(temporario);
      const std::string to = fs::map_path(arquivo_final);
      if (std::rename(from.c_str(), to.c_str()) == 0) {
        moved = true;
      } else if (errno == EXDEV) {
        moved = copy_then_remove(from, to);
      }
    }
    if (!moved) {
      // The temporary file stays where it is: nothing of the reading is lost.
      log(data_bit(), "assina_paf(): falhou ao renomear arquivo.");
      return 81;
    }
    return 0;
  });
}
