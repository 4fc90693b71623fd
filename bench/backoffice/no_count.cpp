// The same programs without the counting allocator, for heaptrack (which
// hooks the same names): allocations() answers 0 and heaptrack counts.
#include "counting_alloc.hpp"

namespace vorn::bench {
long allocations() noexcept { return 0; }
}  // namespace vorn::bench
