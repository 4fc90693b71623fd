// SATDRV_ELGIN.DLL: dllsat.dll, standard calls (callee pops), 16 slots (slot 15 CodigoErro).
#pragma once
#include "satdrv_build.hpp"

// The macros shape the compiled adapter: calls use VR_STDCALL, SATDRV_le_info is left out and
// SATDRV_CodigoErro is built in. That export binds index 15, so kBuild must ask for 16 slots.
#define SATDRV_MAKER_CALL VR_STDCALL
#define SATDRV_HAS_LE_INFO 0
#define SATDRV_HAS_CODIGO_ERRO 1

namespace satdrv {
inline constexpr Build kBuild{.model = "ELGIN",
                              .maker_file = "dllsat.dll",
                              .slots = 16,
                              .reply_trace = false,
                              .success_trace = false,
                              .version_from_maker = false,
                              .info = {"", "", "", "", "", "", "", ""}};
}  // namespace satdrv
