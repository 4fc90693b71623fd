// What tells one adapter build from another: the row of the family table
// its descriptor (builds/<model>.hpp) fills in.
#pragma once
#include <cstdint>

#include "vorn/abi.h"

namespace satdrv {

struct Build {
  const char* model;        // trace tag and model word
  const char* maker_file;   // the maker's library as the Windows build names it
  int32_t slots;            // 15, or 16 with VersaoDLL or CodigoErro in slot 15
  bool reply_trace;         // sale, cancellation and ConsultarSAT trace the reply's length
  bool success_trace;       // SATDRV_inicializa traces its success
  bool version_from_maker;  // SATDRV_le_info(3) answers the maker's VersaoDLL
  const char* info[8];      // SATDRV_le_info's constant answers by type
};

}  // namespace satdrv
