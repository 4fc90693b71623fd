// The library's process-wide cells. All are constant-initialised: loading
// the library runs no constructor of ours, and none has a destructor.
#pragma once
#include <atomic>
#include <cstdint>

#include "vorn/fieldtypes.h"

namespace vorn::fieldtypes {

// The current date format (DATAC_aponta_formato hands out its address):
// written by the host at start, read without a lock.
extern int32_t g_date_format;

// Whether the marker file of the NBR rounding variant exists: 0 not asked
// yet, 1 absent, 2 present. Filled on first use.
extern std::atomic<uint8_t> g_nbr_marker;

// The largest character of the packed-code alphabet, 0 until first use.
extern std::atomic<char> g_largest_code_char;

// The two fill handler slots, set by the host at start. A null fill
// handler is the built-in one; a format-fill handler, when set, comes first.
extern std::atomic<FIELDTYPES_TRATADOR> g_fill_handler;
extern std::atomic<FIELDTYPES_TRATADOR_PREENCHEF> g_format_fill_handler;

}  // namespace vorn::fieldtypes
