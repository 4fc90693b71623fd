// Zero-filled scratch blocks held in a pointer slot, through the capped
// allocator, so a reader allocates its buffer once and keeps it.
#include <cstring>

#include "vorn/drv/common.hpp"
#include "vorn/memcap.h"

namespace vorn::drv {

int aloca_zerado(void** slot, int size) {
  if (!slot || size < 0) return 0;
  if (*slot) return 1;
  if (MEMCAP_alocou(slot, static_cast<uint32_t>(size)) == 0) return 0;
  std::memset(*slot, 0, static_cast<std::size_t>(size));
  return 1;
}

void libera_e_anula(void** slot) {
  if (slot && *slot) MEMCAP_libera(slot);
}

}  // namespace vorn::drv
