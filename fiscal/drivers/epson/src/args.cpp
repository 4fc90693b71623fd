// Start arguments: the driver's own keys after "FPEPSON_", the rest to
// fpcommon. Names match without ASCII case; values are read as the 32-bit
// atol reads them, stopping at the first non-digit (so a value that does
// not parse stores 0).
#include "block.hpp"
#include "driver.hpp"

namespace fpep {

namespace {

using vorn::plat::after_prefix_nocase;
using vorn::plat::equals_nocase;
using vorn::plat::strtol32;

// Keys tried in order; the first match sets its cell. A name ending in '='
// takes the value after it; any other must be the whole rest of the argument.
struct Key {
  const char* name;
  void (*take)(const char* value);
};

int32_t number(const char* v) { return strtol32(v); }

const Key kKeys[] = {
    {"ACERTA_RELOGIO", [](const char*) { settings().acerta_relogio = 1; }},
    {"AUTENT_POR_CIMA", [](const char*) { settings().autent_por_cima = 1; }},
    {"AUTENT_VERTICAL", [](const char*) { settings().autent_vertical = 1; }},
    {"GAVETA_FECHADA", [](const char*) { settings().gaveta_fechada = 1; }},
    {"HABILITA_TRATAMENTO_LMFC_AUTO", [](const char*) { cells().lmfc = 1; }},
    {"REGITEM_1LINHA", [](const char*) { settings().regitem_1linha = 1; }},
    {"UNIDADE=",
     [](const char* v) {
       // At most 3 characters, in their own case.
       char* unit = driver_cells().unidade;
       std::memset(unit, 0, 4);
       std::strncpy(unit, v, 3);
     }},
    {"GAVETA=", [](const char* v) { driver_cells().gaveta_valores = number(v); }},
    {"MULTIPLIC=", [](const char* v) { settings().multiplic = static_cast<uint8_t>(number(v)); }},
    {"PAPEL=", [](const char* v) { cells().papel = number(v); }},
    {"VELOC=", [](const char* v) { settings().veloc = static_cast<uint16_t>(number(v)); }},
    {"TIPO_CODBAR=", [](const char* v) { settings().tipo_codbar = number(v); }},
    {"ALTURA_CODBAR=", [](const char* v) { settings().altura_codbar = number(v); }},
    {"LARGURA_CODBAR=", [](const char* v) { settings().largura_codbar = number(v); }},
    {"PROIBE_CODBAR", [](const char*) { settings().proibe_codbar = 1; }},
};

bool take(const Key& k, const char* rest) {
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

}  // namespace fpep

using namespace fpep;

extern "C" ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* argumento) {
  return guarded(0, [&] {
    if (!argumento) return 0;
    const char* rest = after_prefix_nocase(argumento, "FPEPSON_");
    if (!rest) return FPCOMMON_tratou_argumento(argumento);
    for (const auto& k : kKeys) {
      if (take(k, rest)) return 1;
    }
    return 1;  // a prefixed argument is ours even when no key matches
  });
}
