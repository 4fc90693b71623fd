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

// An empty request must succeed even with a null buffer, and one byte is the smallest real
// request.
TEST(Random, FillsAnySize) {
  EXPECT_TRUE(random::fill(nullptr, 0));
  unsigned char one = 0;
  EXPECT_TRUE(random::fill(&one, 1));
  std::vector<unsigned char> a(1 << 20), b(1 << 20);
  ASSERT_TRUE(random::fill(a.data(), a.size()));
  ASSERT_TRUE(random::fill(b.data(), b.size()));
  // Two equal 1 MiB buffers would mean the source repeats itself; chance alone practically never
  // gives that.
  EXPECT_NE(a, b);
  // Every byte value about as often as the others: 4096 expected each.
  std::array<int, 256> counts{};
  for (unsigned char c : a) ++counts[c];
  for (int v = 0; v < 256; ++v) {
    // The spread around 4096 is about 64 per value, so both bounds lie more than nine spreads away
    // and chance does not fail the test.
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
    // The top two bits must be binary 10, so byte 8 lies between 0x80 and 0xBF.
    EXPECT_EQ(u[8] >> 6, 2);
    seen.push_back(u);
  }
  // Sorting puts equal UUIDs side by side, where adjacent_find sees a duplicate.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

}  // namespace

TEST(Random, UniformStaysInRangeAndReachesBothEnds) {
  struct Case {
    // {5, 5} leaves one possible answer; the last pair spans 2^64 values, a count that does not
    // fit in 64 bits.
    int64_t lo, hi;
  } cases[] = {{1, 999999}, {0, 1}, {-3, 3}, {5, 5}, {INT64_MIN, INT64_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lo);
    for (int k = 0; k < 2000; ++k) {
      const auto v = vorn::plat::random::uniform(c.lo, c.hi);
      ASSERT_TRUE(v.has_value());
      ASSERT_GE(*v, c.lo);
      ASSERT_LE(*v, c.hi);
    }
  }
  // A small range: every value comes up, none far more often than the others.
  int seen[7] = {};
  // Adding 3 maps -3..3 onto the indexes 0..6; 7000 draws give about 1000 for each.
  for (int k = 0; k < 7000; ++k) ++seen[*vorn::plat::random::uniform(-3, 3) + 3];
  for (int n : seen) {
    EXPECT_GT(n, 700);
    EXPECT_LT(n, 1300);
  }
  EXPECT_FALSE(vorn::plat::random::uniform(2, 1).has_value());
}
