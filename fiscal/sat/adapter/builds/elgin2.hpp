// SATDRV_ELGIN2.DLL: dllsat.dll, standard calls (callee pops), 16 slots (slot 15 never named).
#pragma once
#include "satdrv_build.hpp"

#define SATDRV_MAKER_CALL VR_STDCALL
#define SATDRV_HAS_LE_INFO 1
#define SATDRV_HAS_CODIGO_ERRO 0

namespace satdrv {
inline constexpr Build kBuild{.model = "ELGIN2",
                              .maker_file = "dllsat.dll",
                              .slots = 16,
                              .reply_trace = false,
                              .success_trace = true,
                              .version_from_maker = false,
                              .info = {"", "00.07", "", "", "", "", "", ""}};
}  // namespace satdrv
