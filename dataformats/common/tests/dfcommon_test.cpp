/*
 * Checks the table search and the bit-field helpers against known answers. The search cases go
 * through a probe that records the indexes compared, so they can limit the work as well as check
 * the result. The field cases also look at neighbouring bytes, to catch writes outside the field.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vorn/dfcommon/fields.hpp"
#include "vorn/dfcommon/lookup.hpp"

namespace df = vorn::dfcommon;

namespace {

struct Probe {
  std::vector<std::string> keys;
  std::vector<int> touched;
  int32_t find(const std::string& k, bool sorted) {
    touched.clear();
    return df::find_entry(static_cast<int32_t>(keys.size()), sorted, [&](int32_t i) {
      touched.push_back(i);
      // The sought key stands on the left, so a positive result means it sorts after entry i.
      return std::strcmp(k.c_str(), keys[static_cast<size_t>(i)].c_str());
    });
  }
};

TEST(Lookup, SortedAndLinearOverSmallAndLargeTables) {
  Probe none;
  EXPECT_EQ(none.find("a", true), -1);
  EXPECT_EQ(none.find("a", false), -1);
  EXPECT_TRUE(none.touched.empty());

  Probe one{{"m"}, {}};
  EXPECT_EQ(one.find("m", true), 0);
  EXPECT_EQ(one.find("a", true), -1);
  EXPECT_EQ(one.find("z", true), -1);

  Probe two{{"b", "d"}, {}};
  EXPECT_EQ(two.find("b", true), 0);
  EXPECT_EQ(two.find("d", true), 1);
  EXPECT_EQ(two.find("c", true), -1);
  EXPECT_EQ(two.find("a", true), -1);
  EXPECT_EQ(two.find("e", true), -1);

  Probe many;
  for (int i = 0; i < 1000; ++i) {
    char k[16];
    // Zero padding makes strcmp order match numeric order; using even numbers only leaves every
    // odd one as a missing key.
    std::snprintf(k, sizeof k, "k%05d", i * 2);
    many.keys.push_back(k);
  }
  for (int i = 0; i < 1000; ++i) {
    char k[16];
    std::snprintf(k, sizeof k, "k%05d", i * 2);
    ASSERT_EQ(many.find(k, true), i);
    // 1000 keys need at most 10 halvings (2^10 = 1024), so a linear walk would fail here.
    EXPECT_LE(many.touched.size(), 13u);
    std::snprintf(k, sizeof k, "k%05d", i * 2 + 1);
    ASSERT_EQ(many.find(k, true), -1) << k;
  }
  // A key below the first entry must be settled by one compare, a key above the last by two.
  EXPECT_EQ(many.find("a", true), -1);
  EXPECT_EQ(many.touched.size(), 1u);
  EXPECT_EQ(many.find("z", true), -1);
  EXPECT_EQ(many.touched.size(), 2u);
  // Linear search takes the first of equal names.
  Probe dup{{"x", "y", "x"}, {}};
  EXPECT_EQ(dup.find("x", false), 0);
  EXPECT_EQ(dup.find("q", false), -1);
}

TEST(Fields, BoundsAndBits) {
  EXPECT_TRUE(df::field_fits(0, 4, 4));
  EXPECT_FALSE(df::field_fits(1, 4, 4));
  EXPECT_FALSE(df::field_fits(-1, 1, 4));
  EXPECT_TRUE(df::field_fits(-1, 1, 0));  // no size: the caller's layout
  EXPECT_TRUE(df::field_fits(2, 0, 2));

  unsigned char f[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Width 31 at shift 8 in a 2-byte field changes only the second byte.
  df::put_bits(f, 2, 31, 8, 0);
  EXPECT_EQ(f[0], 0xFF);
  EXPECT_EQ(f[1], 0x00);
  EXPECT_EQ(f[2], 0xFF);
  // A shift past the field changes nothing and reads 0.
  df::put_bits(f, 4, 8, 40, 0);
  EXPECT_EQ(f[3], 0xFF);
  EXPECT_EQ(df::get_bits(f, 4, 8, 200), 0u);
  std::memset(f, 0, sizeof f);
  df::put_bits(f, 4, 5, 3, 0x1F);
  EXPECT_EQ(f[0], 0xF8);
  EXPECT_EQ(df::get_bits(f, 4, 5, 3), 0x1Fu);
  // Bit 31 is outside the width and keeps its 0, hence 0x7FFFFFFF; f[4] shows that nothing ran
  // past the 4 bytes.
  df::put_bits(f, 4, 31, 0, 0xFFFFFFFF);
  EXPECT_EQ(df::load_le(f, 4), 0x7FFFFFFFu);
  EXPECT_EQ(f[4], 0);

  // A 2-byte field has 16 bits, so 100 is cut to 16.
  EXPECT_EQ(df::clamp_bits(100, 2), 16);
  EXPECT_EQ(df::clamp_bits(5, 2), 5);
  EXPECT_EQ(df::clamp_bits(5, 0), 0);
}

}  // namespace
