// The web-service log channel: nothing but the canonical channel.
#include "vorn/wslogchan.h"

#include "vorn/logchannel.hpp"

namespace {
constexpr vorn::logchannel::Config kCanal{.name = "LGSOAP", .folder = "LGSOAP"};
using Canal = vorn::logchannel::Channel<kCanal>;
}  // namespace

VORN_LOGCHANNEL_TAGGED(WSLOGCHAN_API, WSLOGCHAN, Canal)
VORN_LOGCHANNEL_LISTA_PRINT(WSLOGCHAN_API, WSLOGCHAN, Canal)
