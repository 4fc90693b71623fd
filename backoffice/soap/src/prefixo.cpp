#include <cerrno>

#include "vorn/plat/fs.hpp"
#include "vorn/soaprt/soaprt.hpp"

namespace vorn::soaprt {
namespace {

// Access succeeds on a folder too; a denial of access is asked again, three
// attempts in all.
bool marcador_existe(const char* nome) {
  for (int tentativa = 0; tentativa < 3; ++tentativa) {
    errno = 0;
    if (vorn::plat::fs::exists(nome)) return true;
    if (errno != EACCES) return false;
  }
  return false;
}

}  // namespace

const char* escolhe_prefixo_cfg() {
  if (marcador_existe("VMAASERV.TXT")) return "VMAA";
  if (marcador_existe("VMBBSERV.TXT")) return "VMBB";
  return "VMWS";
}

}  // namespace vorn::soaprt
