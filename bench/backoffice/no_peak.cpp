// peak_alloc.hpp for the heaptrack builds: no heap of our own counted.
#include "peak_alloc.hpp"

namespace vorn::bench {
std::size_t heap_in_use() noexcept { return 0; }
std::size_t heap_peak() noexcept { return 0; }
void reset_heap_peak() noexcept {}
}  // namespace vorn::bench
