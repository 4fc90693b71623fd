// Start arguments: the driver's own keys, the rest to fpcommon. Names match
// without ASCII case; a value is read as the 32-bit atol reads it.
#include "driver.hpp"

namespace fpbm {

namespace {

using vorn::plat::after_prefix_nocase;
using vorn::plat::equals_nocase;
using vorn::plat::strtol32;

// Keys after "FPBEMATECH_", tried in order; the first match sets its
// setting. A name ending in '=' takes the decimal value after it; any other
// must be the whole rest of the argument and passes 1.
struct Key {
  const char* name;
  void (*take)(int32_t value);
};

const Key kKeys[] = {
    {"GAVETA_FECHADA", [](int32_t) { settings().gaveta_fechada = 1; }},
    {"MULTIPLIC=", [](int32_t v) { settings().multiplic = v; }},
    {"PROTOCOLO=", [](int32_t v) { st().protocolo = v; }},
    {"CODIGO_CBRANCO", [](int32_t) { settings().codigo_cbranco = 1; }},
    {"ACERTA_RELOGIO", [](int32_t) { settings().acerta_relogio = 1; }},
    {"MODO_ACERTA_RELOGIO=", [](int32_t v) { settings().modo_acerta_relogio = v; }},
    {"DESATIVA_CORTE_EM_DOCUMENTO", [](int32_t) { settings().desativa_corte = 1; }},
    {"REGITEM_NLINHA=", [](int32_t v) { settings().regitem_nlinha = v; }},
    {"TIPO_CODBAR=", [](int32_t v) { settings().tipo_codbar = v; }},
    {"MARGEM_CODBAR=", [](int32_t v) { settings().margem_codbar = v; }},
    {"ALTURA_CODBAR=", [](int32_t v) { settings().altura_codbar = v; }},
    {"BARRA_CODBAR=", [](int32_t v) { settings().barra_codbar = v; }},
    {"FONTE_CODBAR=", [](int32_t v) { settings().fonte_codbar = v; }},
    {"POSTXT_CODBAR=", [](int32_t v) { settings().postxt_codbar = v; }},
    {"MAXIMO_DE_ITENS=", [](int32_t v) { settings().maximo_de_itens = v; }},
};

bool take(const Key& k, const char* rest) {
  const std::size_t n = std::strlen(k.name);
  if (k.name[n - 1] == '=') {
    const char* value = after_prefix_nocase(rest, k.name);
    if (!value) return false;
    k.take(strtol32(value));
    return true;
  }
  if (!equals_nocase(rest, k.name)) return false;
  k.take(1);
  return true;
}

}  // namespace

}  // namespace fpbm

using namespace fpbm;

extern "C" ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* argumento) {
  if (!argumento) return 0;
  if (const char* v = after_prefix_nocase(argumento, "ECFBMTC_FLAGS=")) {
    st().flags_word = strtol32(v);
    return 1;
  }
  const char* rest = after_prefix_nocase(argumento, "FPBEMATECH_");
  if (!rest) return FPCOMMON_tratou_argumento(argumento);
  for (const auto& k : kKeys) {
    if (take(k, rest)) return 1;
  }
  return 1;  // a prefixed argument is ours even when no key matches
}
