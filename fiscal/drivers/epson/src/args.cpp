// Start arguments: the driver's own keys after "FPEPSON_", the rest to
// fpcommon. Names match without ASCII case; values are read as the 32-bit
// atol reads them, stopping at the first non-digit (so a value that does
// not parse stores 0).
#include "block.hpp"
#include "driver.hpp"
#include "vorn/drv/args.hpp"

namespace fpep {

namespace {

using vorn::plat::strtol32;

// Keys tried in order; the first match sets its cell.
int32_t number(const char* v) { return strtol32(v); }

const vorn::drv::ChaveArgumento kKeys[] = {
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

}  // namespace

}  // namespace fpep

using namespace fpep;

extern "C" ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* argumento) {
  return guarded(
      0, [&] { return vorn::drv::trata_argumento_com_chaves(argumento, "FPEPSON_", kKeys); });
}
