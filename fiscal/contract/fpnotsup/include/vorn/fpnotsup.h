/* fpnotsup: three optional driver operations, each answering
 * ECFIF_R_NAO_SUPORTADO (15), for hosts that bind them from here when the
 * driver lacks them. They are declared by the contract header. */
#ifndef VORN_FPNOTSUP_H
#define VORN_FPNOTSUP_H

#include "vorn/ecfif.h"

#endif
