// Finding a table entry by key, the one rule of every conversion table.
#pragma once
#include <cstdint>

namespace vorn::dfcommon {

// `compare(i)` orders the wanted key against entry i (<0, 0, >0). Linear:
// the first equal entry. Sorted: the first entry (equal: found; key lower:
// absent), then the last (equal: found; key higher: absent), then bisection
// between them until the middle meets the lower bound. -1 when absent; a
// table of no entries is never touched.
template <class Compare>
int32_t find_entry(int32_t count, bool sorted, Compare compare) {
  if (count <= 0) return -1;
  if (!sorted) {
    for (int32_t i = 0; i < count; ++i) {
      if (compare(i) == 0) return i;
    }
    return -1;
  }
  int c = compare(0);
  if (c == 0) return 0;
  if (c < 0) return -1;
  int32_t upper = count - 1;
  if (upper == 0) return -1;
  c = compare(upper);
  if (c == 0) return upper;
  if (c > 0) return -1;
  int32_t lower = 0;
  for (;;) {
    const int32_t middle = static_cast<int32_t>((int64_t{lower} + upper) / 2);
    if (middle == lower) return -1;
    c = compare(middle);
    if (c == 0) return middle;
    if (c < 0) {
      upper = middle;
    } else {
      lower = middle;
    }
  }
}

}  // namespace vorn::dfcommon
