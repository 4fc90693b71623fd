// Times of day: HORAC (hour x 100 + minute) and HHMMSS.
#include <cstdio>
#include <cstring>

#include "times.hpp"
#include "vorn/fieldtypes.h"
#include "vorn/plat/boundary.hpp"

namespace vorn::fieldtypes {

// The low byte comes first, whatever the byte order of the machine: 14:30 is 1430, held as 0x96,
// 0x05.
unsigned horac_value(const HORAC* h) { return unsigned{h->b[0]} | unsigned{h->b[1]} << 8; }

// Keeps the low 16 bits and checks nothing; horac_valid tells whether the result is a time.
void store_horac(HORAC* h, unsigned v) {
  h->b[0] = static_cast<uint8_t>(v);
  h->b[1] = static_cast<uint8_t>(v >> 8);
}

// Splits the number by 100: 2359 gives 23 and 59 and passes, 1260 gives minute 60 and fails.
bool horac_valid(const HORAC* h) {
  const unsigned v = horac_value(h);
  return v / 100 <= 23 && v % 100 <= 59;
}

// The fields are unsigned, so upper bounds are enough. A second of 60 is refused.
bool hhmmss_valid(const HHMMSS* t) { return t->hora <= 23 && t->minuto <= 59 && t->segundo <= 59; }

}  // namespace vorn::fieldtypes

namespace ft = vorn::fieldtypes;
using vorn::plat::guarded;

namespace {

char* empty(char* buf) {
  if (buf) buf[0] = '\0';
  return buf;
}

}  // namespace

extern "C" {

FIELDTYPES_API int VR_STDCALL HORAC_valida(const HORAC* h) {
  return guarded(0, [&] { return h && ft::horac_valid(h) ? 1 : 0; });
}

FIELDTYPES_API int VR_STDCALL HHMMSS_valida(const HHMMSS* t) {
  return guarded(0, [&] { return t && ft::hhmmss_valid(t) ? 1 : 0; });
}

// The hour is padded with a space and the minute with a zero, so 905 becomes " 9:05". The value
// isn't validated first. A valid time needs 6 bytes in the buffer.
FIELDTYPES_API char* VR_STDCALL HORAC_edita_sep(char* buf, const HORAC* h, char separador) {
  return guarded(buf, [&] {
    if (!buf || !h) return empty(buf);
    const unsigned v = ft::horac_value(h);
    char text[16];
    std::snprintf(text, sizeof text, "%2u%c%02u", v / 100, separador, v % 100);
    return std::strcpy(buf, text);
  });
}

FIELDTYPES_API char* VR_STDCALL HORAC_edita(char* buf, const HORAC* h) {
  return HORAC_edita_sep(buf, h, ':');
}

// Bit 0 of flags leaves out the seconds. With them a valid time needs 9 bytes, without them 6.
FIELDTYPES_API char* VR_STDCALL HHMMSS_edita_sep(char* buf, const HHMMSS* t, char separador,
                                                 int32_t flags) {
  return guarded(buf, [&] {
    if (!buf || !t) return empty(buf);
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%2u%c%02u", unsigned{t->hora}, separador,
                                unsigned{t->minuto});
    if (!(flags & 1)) {
      // Continues at n, over the terminator of the first part.
      std::snprintf(text + n, sizeof text - n, "%c%02u", separador, unsigned{t->segundo});
    }
    return std::strcpy(buf, text);
  });
}

FIELDTYPES_API char* VR_STDCALL HHMMSS_edita(char* buf, const HHMMSS* t) {
  return HHMMSS_edita_sep(buf, t, ':', 0);
}

FIELDTYPES_API char* VR_STDCALL HHMMSS_edita_hhmm(char* buf, const HHMMSS* t) {
  return HHMMSS_edita_sep(buf, t, ':', 1);
}

}  // extern "C"
