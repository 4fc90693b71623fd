// Start arguments: the driver's keys after "ECFSW_", the rest to fpcommon.
// Names match without ASCII case; values are read with the boundary kit's
// reader, so a value that does not parse stores 0 and a huge one saturates.
#include "driver.hpp"

namespace fpsw {

namespace {

using vorn::plat::after_prefix_nocase;
using vorn::plat::equals_nocase;
using vorn::plat::strtol32;

// Keys tried in order; the first match sets its cell. A name ending in '='
// takes the value after it; any other must be the whole rest.
struct Chave {
  const char* name;
  void (*take)(const char* value);
};

const Chave kChaves[] = {
    {"ACERTA_RELOGIO", [](const char*) { cells().acerta_relogio = 1; }},
    {"ESPERA=", [](const char* v) { cells().deve_esperar = static_cast<uint8_t>(strtol32(v)); }},
    {"FLAGS=", [](const char* v) { cells().v114_flags = static_cast<uint32_t>(strtol32(v)); }},
    {"FLAGS2=", [](const char* v) { cells().flags = static_cast<uint32_t>(strtol32(v)); }},
    {"FLAGS2|=", [](const char* v) { cells().flags |= static_cast<uint32_t>(strtol32(v)); }},
    {"MAXPERDA=", [](const char* v) { cells().maxperda_descr = strtol32(v); }},
    {"MINDESCR=", [](const char* v) { cells().tammin_descr = strtol32(v); }},
    {"MODO_VB=", [](const char* v) { cells().modo_vb = static_cast<uint8_t>(strtol32(v)); }},
    {"MULTIPLIC=",
     [](const char* v) { cells().modo_multiplicacao = static_cast<uint8_t>(strtol32(v)); }},
};

bool toma(const Chave& k, const char* rest) {
  const std::size_t n = std::strlen(k.name);
  if (k.name[n - 1] == '=') {
    const char* value = after_prefix_nocase(rest, k.name);
    if (!value) return false;
    k.take(value);
    return true;
  }
  if (!equals_nocase(rest, k.name)) return false;
  k.take(nullptr);
  return true;
}

}  // namespace

}  // namespace fpsw

using namespace fpsw;

extern "C" ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* argumento) {
  return guarded(0, [&] {
    if (!argumento) return 0;
    const char* rest = after_prefix_nocase(argumento, "ECFSW_");
    if (!rest) return FPCOMMON_tratou_argumento(argumento);
    for (const auto& k : kChaves) {
      if (toma(k, rest)) return 1;
    }
    return 1;  // a prefixed argument is ours even when no key matches
  });
}
