// The heap in use, counted by this program's own malloc family (over
// glibc's, by usable size), and its highest point since the last reset.
#pragma once

#include <cstddef>

namespace vorn::bench {

std::size_t heap_in_use() noexcept;
std::size_t heap_peak() noexcept;
// The peak starts again from the heap in use now.
void reset_heap_peak() noexcept;

}  // namespace vorn::bench
