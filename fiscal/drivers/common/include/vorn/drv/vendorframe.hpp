// The frame the drivers over a maker's library share: the binding of the
// shared routines to the driver's fplog and serial scheduler, and the loop
// over a driver's start keys. Header only: every driver that includes it
// links fplog, serialport and optfile itself, fpdrvcommon does not.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"
#include "vorn/fplog.h"
#include "vorn/optfile.h"
#include "vorn/serialport.h"

namespace vorn::drv {

namespace detail {
inline bool fplog_bit_on(unsigned bit) { return (*FPLOG_aponta_modo() & bit) != 0; }
inline void fplog_line(const char* line) { _FPLOG_print("%s", line); }
}  // namespace detail

// Binds the shared routines to the driver's log (FPLOG_modo bits in its own
// meanings), serialport's scheduler hook, its default unit cell and its
// block descriptor's flags.
inline void bind_to_fplog(const LogBits& bits, char* unit_cell, uint8_t* block_flags) {
  Binding b;
  b.log_on = detail::fplog_bit_on;
  b.log_line = detail::fplog_line;
  b.bits = bits;
  b.serial_yield = SERIALPORT_escalador;
  b.unit_cell = unit_cell;
  b.block_flags = block_flags;
  bind(b);
}

// One start key of a driver: its name after the prefix (a trailing '='
// takes a number) and the settings cell it sets.
template <class Settings>
struct StartKey {
  const char* name;
  int32_t Settings::*cell;
};

// A start argument against the driver's keys. Null answers 0 and reaches
// nothing; an argument without the prefix is fpcommon's. Prefix and keys
// compare upper-cased; a flag key must be the whole rest and sets 1, a
// number key reads a saturating integer. A prefixed argument answers 1 even
// when no key matches: the prefix is the driver's.
template <class Settings, std::size_t N>
int trata_argumento_prefixado(const char* argumento, const char* prefixo,
                              const StartKey<Settings> (&keys)[N], Settings& settings) {
  if (!argumento) return 0;
  const char* rest = OPTFILE_compara(argumento, prefixo, OPTFILE_MAIUSCULAS);
  if (!rest) return FPCOMMON_tratou_argumento(argumento);
  for (const StartKey<Settings>& k : keys) {
    const std::size_t n = std::strlen(k.name);
    if (k.name[n - 1] == '=') {
      if (OPTFILE_pegou_int(&(settings.*k.cell), rest, k.name, OPTFILE_MAIUSCULAS)) return 1;
    } else if (OPTFILE_compara(rest, k.name, OPTFILE_MAIUSCULAS | OPTFILE_EXATO)) {
      settings.*k.cell = 1;
      return 1;
    }
  }
  return 1;
}

}  // namespace vorn::drv
