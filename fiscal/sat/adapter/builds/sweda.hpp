// SATDRV_SWEDA.DLL: SATDLL.dll, standard calls (callee pops), 16 slots (slot 15 VersaoDLL).
#pragma once
#include "satdrv_build.hpp"

// Describes a build whose type 3 answer comes from the maker: version_from_maker makes
// SATDRV_le_info bind index 15, which needs 16 slots, and leaves the empty constant at info[3]
// bypassed.
#define SATDRV_MAKER_CALL VR_STDCALL
#define SATDRV_HAS_LE_INFO 1
#define SATDRV_HAS_CODIGO_ERRO 0

namespace satdrv {
inline constexpr Build kBuild{.model = "SWEDA",
                              .maker_file = "SATDLL.dll",
                              .slots = 16,
                              .reply_trace = true,
                              .success_trace = true,
                              .version_from_maker = true,
                              .info = {"", "", "1", "", "", "", "", ""}};
}  // namespace satdrv
