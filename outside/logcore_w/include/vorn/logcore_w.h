/* logcore_w: the older build of the log library, as far as fplog_w uses
 * it. It exports LOGCORE_instala, LOGCORE_print, LOGCORE_fecha and
 * LOGCORE_desinstala with logcore's declarations and log record, and hands
 * each call to logcore. */
#ifndef VORN_LOGCORE_W_H
#define VORN_LOGCORE_W_H

#include "vorn/logcore.h"

#endif
