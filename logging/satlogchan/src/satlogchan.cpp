// The SAT log channel: the canonical channel without _lista_print, so its
// variadic print goes through _p_lista_print.
#include "vorn/satlogchan.h"

#include "vorn/logchannel.hpp"

namespace {
constexpr vorn::logchannel::Config kCanal{.name = "LGVSAT", .folder = "LGVSAT", .has_lista = false};
using Canal = vorn::logchannel::Channel<kCanal>;
}  // namespace

VORN_LOGCHANNEL_TAGGED(SATLOGCHAN_API, SATLOGCHAN, Canal)
