// SATDRV_TANCA.DLL: SAT.dll, standard calls (callee pops), 15 slots.
#pragma once
#include "satdrv_build.hpp"

// Describes a build that answers two information types from constants, type 1 with "00.07|00.08"
// and type 2 with "1"; the others are empty, and neither success nor reply length is traced.
#define SATDRV_MAKER_CALL VR_STDCALL
#define SATDRV_HAS_LE_INFO 1
#define SATDRV_HAS_CODIGO_ERRO 0

namespace satdrv {
inline constexpr Build kBuild{.model = "TANCA",
                              .maker_file = "SAT.dll",
                              .slots = 15,
                              .reply_trace = false,
                              .success_trace = false,
                              .version_from_maker = false,
                              .info = {"", "00.07|00.08", "1", "", "", "", "", ""}};
}  // namespace satdrv
