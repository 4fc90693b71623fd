// A library that owns a channel of its own ("LGCHANFIX"), loaded and
// unloaded by the lifecycle tests.
#include "vorn/logchannel.hpp"

#define CHANFIX_API VR_DLLEXPORT

namespace {
constexpr vorn::logchannel::Config kCanal{.name = "LGCHANFIX", .folder = "LGCHANFIX"};
using Canal = vorn::logchannel::Channel<kCanal>;
}  // namespace

VORN_LOGCHANNEL_TAGGED(CHANFIX_API, CHANFIX, Canal)
VORN_LOGCHANNEL_LISTA_PRINT(CHANFIX_API, CHANFIX, Canal)
