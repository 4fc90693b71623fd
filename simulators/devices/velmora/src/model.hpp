// Inside the simulated printer: the frame layout and its checks.
#pragma once
#include <string_view>

#include "vorn/sim/velmora.hpp"

namespace vorn::sim::velmora {

inline constexpr unsigned char kEsc = 0x1B;
inline constexpr int kMaxData = 203;
inline constexpr int kMemorySize = 4096;

// The XOR of bytes [from, to).
unsigned char xor_of(std::string_view bytes, std::size_t from, std::size_t to);
// A journaled frame read again: false when it is no whole frame.
bool parse_frame(std::string_view raw, Frame& f);

}  // namespace vorn::sim::velmora
