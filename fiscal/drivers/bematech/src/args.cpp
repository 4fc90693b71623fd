// Start arguments: the driver's own keys, the rest to fpcommon.
#include <cstdlib>

#include "driver.hpp"
#include "vorn/optfile.h"

namespace fpbm {

namespace {

constexpr int32_t kUpper = OPTFILE_MAIUSCULAS;

int32_t decimal(const char* value) { return static_cast<int32_t>(std::strtol(value, nullptr, 10)); }

// Keys after "FPBEMATECH_", tried in order; the first match sets its setting.
struct Key {
  const char* name;
  void (*take)(const char* value);
};

const Key kKeys[] = {
    {"GAVETA_FECHADA", [](const char*) { settings().gaveta_fechada = 1; }},
    {"MULTIPLIC=", [](const char* v) { settings().multiplic = decimal(v); }},
    {"PROTOCOLO=", [](const char* v) { st().protocolo = decimal(v); }},
    {"CODIGO_CBRANCO", [](const char*) { settings().codigo_cbranco = 1; }},
    {"ACERTA_RELOGIO", [](const char*) { settings().acerta_relogio = 1; }},
    {"MODO_ACERTA_RELOGIO=", [](const char* v) { settings().modo_acerta_relogio = decimal(v); }},
    {"DESATIVA_CORTE_EM_DOCUMENTO", [](const char*) { settings().desativa_corte = 1; }},
    {"REGITEM_NLINHA=", [](const char* v) { settings().regitem_nlinha = decimal(v); }},
};

// Read through OPTFILE_pegou_int, after the keys above.
struct IntKey {
  const char* name;
  int Settings::*field;
};

const IntKey kIntKeys[] = {
    {"TIPO_CODBAR=", &Settings::tipo_codbar},         {"MARGEM_CODBAR=", &Settings::margem_codbar},
    {"ALTURA_CODBAR=", &Settings::altura_codbar},     {"BARRA_CODBAR=", &Settings::barra_codbar},
    {"FONTE_CODBAR=", &Settings::fonte_codbar},       {"POSTXT_CODBAR=", &Settings::postxt_codbar},
    {"MAXIMO_DE_ITENS=", &Settings::maximo_de_itens},
};

}  // namespace

}  // namespace fpbm

using namespace fpbm;

extern "C" ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* argumento) {
  if (!argumento) return 0;
  if (const char* v = OPTFILE_compara(argumento, "ECFBMTC_FLAGS=", kUpper)) {
    st().flags_word = decimal(v);
    return 1;
  }
  const char* rest = OPTFILE_compara(argumento, "FPBEMATECH_", kUpper);
  if (!rest) return FPCOMMON_tratou_argumento(argumento);
  for (const auto& k : kKeys) {
    const std::size_t n = std::strlen(k.name);
    const bool has_value = k.name[n - 1] == '=';
    if (const char* v = OPTFILE_compara(rest, k.name, kUpper | (has_value ? 0 : OPTFILE_EXATO))) {
      k.take(v);
      return 1;
    }
  }
  for (const auto& k : kIntKeys) {
    int32_t v = 0;
    if (OPTFILE_pegou_int(&v, rest, k.name, kUpper)) {
      settings().*k.field = v;
      return 1;
    }
  }
  return 1;  // a prefixed argument is ours even when no key matches
}
