// SATDRV_KRYPTUS.DLL: SAT.dll, C calls (caller pops), 15 slots.
#pragma once
#include "satdrv_build.hpp"

// Describes a build that exports SATDRV_le_info but names no type: with eight empty texts, types 0
// to 7 answer the same empty string as a type outside that range.
#define SATDRV_MAKER_CALL VR_CDECL
#define SATDRV_HAS_LE_INFO 1
#define SATDRV_HAS_CODIGO_ERRO 0

namespace satdrv {
inline constexpr Build kBuild{.model = "KRYPTUS",
                              .maker_file = "SAT.dll",
                              .slots = 15,
                              .reply_trace = false,
                              .success_trace = false,
                              .version_from_maker = false,
                              .info = {"", "", "", "", "", "", "", ""}};
}  // namespace satdrv
