// The registry of the vendor's functions: one per process, made on the
// first bind and kept until the process ends (the library stays loaded).
#include "driver.hpp"
#include "vorn/libslots.h"

namespace fpbd {

namespace {
LIBSLOTS* g_registry = nullptr;
}  // namespace

int pega_funcao_bematech(void** function, int slot, const char* name) {
  return vorn::drv::pega_funcao_fabricante(function, &g_registry, kRegistrySlots, "BFI1",
                                           "BemaFI32.dll", slot, name);
}

}  // namespace fpbd
