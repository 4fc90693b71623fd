// The client's log channel: the library's traces, dumps and results, and
// the lines other libraries write through its exports. No tags: lines are
// written as formatted. A month of files is kept.
#include "vorn/httpclient.h"

#include "vorn/logchannel.hpp"

namespace {
constexpr vorn::logchannel::Config kCanal{
    .name = "LGHTTPCLIENT", .folder = "LGHTTPCLIENT", .kept = 32, .purged = 10, .tagged = false};
using Canal = vorn::logchannel::Channel<kCanal>;
}  // namespace

VORN_LOGCHANNEL_UNTAGGED(HTTPCLIENT_API, HTTPCLIENT_log, Canal)
