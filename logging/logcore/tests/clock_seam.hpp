// Test seam for the C clock's local-time conversion: the test program
// interposes localtime_r, which logcore reaches through the platform layer.
#pragma once

namespace logcore_test {
// The next n conversions fail (n < 0: every one until reset with 0).
void fail_local_time(int n);
}  // namespace logcore_test
