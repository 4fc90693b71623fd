// SATDRV_SWEDA_DUAL.DLL: SATDLL.dll, standard calls (callee pops), 15 slots.
#pragma once
#include "satdrv_build.hpp"

// Describes a build that traces success and reply lengths but answers type 3 from its constant, an
// empty text; VersaoDLL is therefore not bound, and indexes 0 to 14 fit 15 slots.
#define SATDRV_MAKER_CALL VR_STDCALL
#define SATDRV_HAS_LE_INFO 1
#define SATDRV_HAS_CODIGO_ERRO 0

namespace satdrv {
inline constexpr Build kBuild{.model = "SWEDA_DUAL",
                              .maker_file = "SATDLL.dll",
                              .slots = 15,
                              .reply_trace = true,
                              .success_trace = true,
                              .version_from_maker = false,
                              .info = {"", "", "1", "", "", "", "", ""}};
}  // namespace satdrv
