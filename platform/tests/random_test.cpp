// The kernel's random bytes and version 4 UUIDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vorn/plat/random.hpp"

namespace {

namespace random = vorn::plat::random;

TEST(Random, FillsAnySize) {
  EXPECT_TRUE(random::fill(nullptr, 0));
  unsigned char one = 0;
  EXPECT_TRUE(random::fill(&one, 1));
  std::vector<unsigned char> a(1 << 20), b(1 << 20);
  ASSERT_TRUE(random::fill(a.data(), a.size()));
  ASSERT_TRUE(random::fill(b.data(), b.size()));
  EXPECT_NE(a, b);
  // Every byte value about as often as the others: 4096 expected each.
  std::array<int, 256> counts{};
  for (unsigned char c : a) ++counts[c];
  for (int v = 0; v < 256; ++v) {
    EXPECT_GT(counts[v], 3500) << v;
    EXPECT_LT(counts[v], 4700) << v;
  }
}

TEST(Random, UuidV4CarriesVersionAndVariant) {
  std::vector<std::array<uint8_t, 16>> seen;
  for (int i = 0; i < 1000; ++i) {
    std::array<uint8_t, 16> u{};
    ASSERT_TRUE(random::uuid_v4(u.data()));
    EXPECT_EQ(u[6] >> 4, 4);
    EXPECT_EQ(u[8] >> 6, 2);
    seen.push_back(u);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

}  // namespace
