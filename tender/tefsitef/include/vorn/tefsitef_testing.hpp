// Seams of tefsitef for tests that link its objects (never the shared
// library's users).
#pragma once

namespace vorn::tefsitef {

// Whether both PIN-pad access-value buffers hold only zeros.
bool access_values_wiped();

}  // namespace vorn::tefsitef
