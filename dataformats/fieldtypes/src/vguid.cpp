// Identifier texts from a caller's generator state, GUID texts, and new
// GUIDs from the platform's random source.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hex.hpp"
#include "vorn/fieldtypes.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/random.hpp"
#include "vorn/plat/time.hpp"

namespace {

using vorn::fieldtypes::hex_value;

using vorn::plat::guarded;
using vorn::plat::guarded_void;

void write_text(VGUID_estado* e) {
  const uint32_t t = e->tempo;
  const auto byte = [t](int i) { return unsigned((t >> (8 * i)) & 0xFF); };
  std::snprintf(e->texto, sizeof e->texto, "%08x-%02x%02x-40%02x-80%02x-%02x%02x%02x%02x%02x%02x",
                uint32_t(e->contador), byte(1), byte(0), byte(2), byte(3), unsigned(e->no[5]),
                unsigned(e->no[4]), unsigned(e->no[3]), unsigned(e->no[2]), unsigned(e->no[1]),
                unsigned(e->no[0]));
}

void prepare(VGUID_estado* e, const unsigned char* node, int32_t count) {
  unsigned char copy[6] = {};
  const int32_t n = node && count > 0 ? (count < 6 ? count : 6) : 0;
  if (n) std::memcpy(copy, node, std::size_t(n));  // node may lie in the state itself
  std::memset(e, 0, sizeof *e);
  std::memcpy(e->no, copy, std::size_t(n));
  const int64_t us = vorn::plat::time::wall_us();
  e->tempo = static_cast<uint32_t>(static_cast<uint64_t>(us / 1'000'000));
  e->contador = 0;
  write_text(e);
}

}  // namespace

extern "C" {

FIELDTYPES_API char* VR_STDCALL VGUID_prepara(VGUID_estado* estado, const unsigned char* no,
                                              int32_t contagem) {
  return guarded(static_cast<char*>(nullptr), [&]() -> char* {
    if (!estado) return nullptr;
    prepare(estado, no, contagem);
    return estado->texto;
  });
}

// The counter wraps from 0xFFFFFFFF to 0, and the state is then prepared
// again with its own node bytes and the time of now.
FIELDTYPES_API char* VR_STDCALL VGUID_proximo(VGUID_estado* estado) {
  return guarded(static_cast<char*>(nullptr), [&]() -> char* {
    if (!estado) return nullptr;
    const uint32_t next = uint32_t(estado->contador) + 1;
    if (next == 0) {
      prepare(estado, estado->no, 6);
    } else {
      estado->contador = static_cast<int32_t>(next);
      write_text(estado);
    }
    return estado->texto;
  });
}

FIELDTYPES_API char* VR_STDCALL VGUID_atual(VGUID_estado* estado) {
  return estado ? estado->texto : nullptr;
}

FIELDTYPES_API void VR_STDCALL VGUID_parse(unsigned char* guid, const char* texto) {
  guarded_void([&] {
    if (!guid) return;
    unsigned char digits[32] = {};
    int taken = 0;
    for (const char* p = texto ? texto : ""; *p && taken < 32; ++p) {
      const int v = hex_value(*p);
      if (v >= 0) digits[taken++] = static_cast<unsigned char>(v);
    }
    for (int k = 0; k < 16; ++k)
      guid[k] = static_cast<unsigned char>(digits[2 * k] << 4 | digits[2 * k + 1]);
  });
}

FIELDTYPES_API char* VR_STDCALL VGUID_string(char* buf, const unsigned char* guid, int32_t flags) {
  return guarded(buf, [&] {
    if (!buf) return buf;
    if (!guid) {
      buf[0] = '\0';
      return buf;
    }
    const char* const digits = (flags & 2) ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = buf;
    if (flags & 4) *p++ = '{';
    for (int k = 0; k < 16; ++k) {
      if ((flags & 1) && (k == 4 || k == 6 || k == 8 || k == 10)) *p++ = '-';
      *p++ = digits[guid[k] >> 4];
      *p++ = digits[guid[k] & 0xF];
    }
    if (flags & 4) *p++ = '}';
    *p = '\0';
    return buf;
  });
}

// A version 4 UUID in GUID memory order: its 32-, 16- and 16-bit fields
// little-endian, then the 8 final bytes. 16 zero bytes when the random
// source fails.
FIELDTYPES_API void VR_STDCALL VGUID_gera(unsigned char* guid) {
  guarded_void([&] {
    if (!guid) return;
    uint8_t u[16];
    if (!vorn::plat::random::uuid_v4(u)) {
      std::memset(guid, 0, 16);
      return;
    }
    const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int k = 0; k < 16; ++k) guid[k] = u[order[k]];
  });
}

}  // extern "C"
