// SATDRV_GERTEC.DLL: GERSAT.dll, C calls (caller pops), 15 slots.
#pragma once
#include "satdrv_build.hpp"

// Describes a build with neither optional export: adapter.cpp leaves out SATDRV_le_info and
// SATDRV_CodigoErro when their macros are 0, so indexes 0 to 14, the SAT functions, need just 15
// slots.
#define SATDRV_MAKER_CALL VR_CDECL
#define SATDRV_HAS_LE_INFO 0
#define SATDRV_HAS_CODIGO_ERRO 0

namespace satdrv {
inline constexpr Build kBuild{.model = "GERTEC",
                              .maker_file = "GERSAT.dll",
                              .slots = 15,
                              .reply_trace = false,
                              .success_trace = false,
                              .version_from_maker = false,
                              .info = {"", "", "", "", "", "", "", ""}};
}  // namespace satdrv
