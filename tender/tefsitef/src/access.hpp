// The two PIN-pad access values: read from their containers in the working
// folder just before the one client call that takes them, wiped right after.
#pragma once
#include <cstdint>
#include <type_traits>
#include <utility>

namespace vorn::tefsitef {

// The containers' names, seeds and depths (bv0write.py --seed --depth).
inline constexpr const char* kFirstFile = "TEFSITEFPP1.BV0";
inline constexpr uint32_t kFirstSeed = 0x5E1F7A31u;
inline constexpr int32_t kFirstDepth = 17;
inline constexpr int32_t kFirstSize = 19;  // at most 18 characters and the NUL
inline constexpr const char* kSecondFile = "TEFSITEFPP2.BV0";
inline constexpr uint32_t kSecondSeed = 0x3C9D04B7u;
inline constexpr int32_t kSecondDepth = 11;
inline constexpr int32_t kSecondSize = 281;  // at most 280 characters and the NUL

using AccessCall = int32_t (*)(void* context, const char* first, const char* second);

// Makes both values ready (an empty text for a missing, damaged or oversized
// container), runs `call` with them and wipes them and the container bytes.
int32_t run_with_access_values(AccessCall call, void* context);

template <class F>
int32_t with_access_values(F&& f) {
  return run_with_access_values(
      [](void* c, const char* first, const char* second) -> int32_t {
        return (*static_cast<std::remove_reference_t<F>*>(c))(first, second);
      },
      &f);
}

}  // namespace vorn::tefsitef
