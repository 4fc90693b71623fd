// Without a circular buffer every byte goes to the file.
#include "logcore_internal.hpp"

namespace logcore {

bool ring_capture(LOGCORE_LOG*, State*, unsigned char) noexcept { return false; }
void ring_uninstall(LOGCORE_LOG*, State*) noexcept {}

}  // namespace logcore
