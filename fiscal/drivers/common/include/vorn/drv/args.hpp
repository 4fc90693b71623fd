// The start-argument walk the serial drivers share: their own prefix, then
// a table of keys.
#pragma once
#include <cstddef>

namespace vorn::drv {

// One start key of a driver: a name ending in '=' takes the text after it
// (take gets the value); any other name must be the whole rest of the
// argument (take gets null).
struct ChaveArgumento {
  const char* name;
  void (*take)(const char* value);
};
// A start argument: null 0; without the driver's prefix (ASCII case
// ignored) it goes to FPCOMMON_tratou_argumento; otherwise the first key
// that matches the rest, in table order and without ASCII case, takes it,
// and the answer is 1 whether one did or not.
int trata_argumento_com_chaves(const char* argumento, const char* prefixo,
                               const ChaveArgumento* chaves, std::size_t count);
template <std::size_t N>
int trata_argumento_com_chaves(const char* argumento, const char* prefixo,
                               const ChaveArgumento (&chaves)[N]) {
  return trata_argumento_com_chaves(argumento, prefixo, chaves, N);
}

}  // namespace vorn::drv
