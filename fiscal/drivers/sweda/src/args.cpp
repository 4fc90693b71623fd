// Start arguments: the driver's keys after "ECFSW_", the rest to fpcommon.
// Names match without ASCII case; values are read with the boundary kit's
// reader, so a value that does not parse stores 0 and a huge one saturates.
#include "driver.hpp"
#include "vorn/drv/args.hpp"

namespace fpsw {

namespace {

using vorn::plat::strtol32;

// Keys tried in order; the first match sets its cell.
const vorn::drv::ChaveArgumento kChaves[] = {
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

}  // namespace

}  // namespace fpsw

using namespace fpsw;

extern "C" ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* argumento) {
  return guarded(
      0, [&] { return vorn::drv::trata_argumento_com_chaves(argumento, "ECFSW_", kChaves); });
}
