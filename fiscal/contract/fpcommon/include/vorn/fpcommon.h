/* fpcommon: the settings cells, host hook cells and common start arguments
 * shared by every fiscal driver of a process. Its calls are declared with
 * the driver contract (FPCOMMON_API). Link it dynamically: there must be
 * one copy per process. */
#ifndef VORN_FPCOMMON_H
#define VORN_FPCOMMON_H

#include "vorn/ecfif.h"

#endif
