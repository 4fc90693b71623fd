// Boolean tables: a bit array in the C heap, allocated on the first write.
#include <cstdint>
#include <cstring>

#include "vorn/fieldtypes.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"

namespace {

namespace mem = vorn::plat::mem;

// The bit offset of an index, or -1 outside the table. In 64 bits, so that
// base + count never overflows; a count of 0 or below has no inside.
int64_t offset_of(const TABBOOL* t, int32_t indice) {
  if (t->contagem <= 0) return -1;
  const int64_t i = int64_t{indice} - t->base;
  return i >= 0 && i < t->contagem ? i : -1;
}

void write_bit(TABBOOL* t, int32_t indice, bool on) {
  if (!t) return;
  const int64_t i = offset_of(t, indice);
  if (i < 0) return;
  if (!t->bits) {
    const auto bytes = static_cast<std::size_t>((int64_t{t->contagem} + 7) / 8);
    auto* p = static_cast<unsigned char*>(mem::alloc(bytes));
    if (!p) return;  // the write is lost; tests keep answering the default
    std::memset(p, t->padrao ? 0xFF : 0x00, bytes);
    t->bits = p;
  }
  const auto mask = static_cast<unsigned char>(1u << (i % 8));
  if (on) {
    t->bits[i / 8] |= mask;
  } else {
    t->bits[i / 8] &= static_cast<unsigned char>(~mask);
  }
}

}  // namespace

extern "C" {

FIELDTYPES_API void VR_STDCALL TABBOOL_cria(TABBOOL* t, int32_t contagem, int32_t base,
                                            int32_t padrao) {
  vorn::plat::guarded_void([&] {
    if (!t) return;
    t->bits = nullptr;
    t->contagem = contagem;
    t->base = base;
    t->padrao = padrao;
  });
}

FIELDTYPES_API TABBOOL* VR_STDCALL TABBOOL_destroi(TABBOOL* t) {
  vorn::plat::guarded_void([&] {
    if (!t) return;
    mem::release(t->bits);
    t->bits = nullptr;
  });
  return t;
}

FIELDTYPES_API void VR_STDCALL TABBOOL_seta(TABBOOL* t, int32_t indice) {
  vorn::plat::guarded_void([&] { write_bit(t, indice, true); });
}

FIELDTYPES_API void VR_STDCALL TABBOOL_reseta(TABBOOL* t, int32_t indice) {
  vorn::plat::guarded_void([&] { write_bit(t, indice, false); });
}

FIELDTYPES_API int VR_STDCALL TABBOOL_testa(const TABBOOL* t, int32_t indice) {
  return vorn::plat::guarded(0, [&] {
    if (!t) return 0;
    const int64_t i = offset_of(t, indice);
    if (i < 0 || !t->bits) return int{t->padrao};
    return (t->bits[i / 8] >> (i % 8)) & 1;
  });
}

}  // extern "C"
