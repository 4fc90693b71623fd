// A test adapter (loaded as model DIMEP): the SAT functions forwarded to
// SAT.dll as the delivered adapters do, its initialisation answer and its
// information answers taken from satsim/probe.cfg.
#pragma once
#include "satdrv_build.hpp"

#define SATDRV_MAKER_CALL VR_CDECL
#define SATDRV_HAS_LE_INFO 1
#define SATDRV_HAS_CODIGO_ERRO 0

// The probe's answer to the n-th SATDRV_inicializa (0: go on as built).
int satdrv_probe_init_answer();
// True with *text set when probe.cfg names an answer for the type (a null
// one included).
bool satdrv_probe_info(int32_t type, const char** text);
// The extended sale's answer document for the maker's reply, as probe.cfg
// scripts it; the adapter answers the result.
typedef struct XMLWRAP XMLWRAP;
int satdrv_probe_extended(int32_t extension, const char* reply, XMLWRAP** answer);
#define SATDRV_EXTENDED_ANSWER satdrv_probe_extended
#define SATDRV_INIT_ANSWER satdrv_probe_init_answer
#define SATDRV_INFO_ANSWER satdrv_probe_info

namespace satdrv {
inline constexpr Build kBuild{.model = "PROBE",
                              .maker_file = "SAT.dll",
                              .slots = 15,
                              .reply_trace = false,
                              .success_trace = true,
                              .version_from_maker = false,
                              .info = {"", "", "", "", "", "", "", ""}};
}  // namespace satdrv
