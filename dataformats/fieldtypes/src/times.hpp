// What the time-of-day calls and the clock calls share.
#pragma once
#include "vorn/fieldtypes.h"

namespace vorn::fieldtypes {

unsigned horac_value(const HORAC* h);
void store_horac(HORAC* h, unsigned v);
bool horac_valid(const HORAC* h);
bool hhmmss_valid(const HHMMSS* t);

}  // namespace vorn::fieldtypes
