// Boolean tables: bits by index, the default, the bounds and a failed
// allocation.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "vorn/fieldtypes.h"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

using TabBool = vorn::testing::TempWorkDir;

// A table that frees its array whatever the case does.
struct Table {
  TABBOOL t{};
  Table(int32_t count, int32_t base, int32_t def) { TABBOOL_cria(&t, count, base, def); }
  ~Table() { TABBOOL_destroi(&t); }
};

TEST_F(TabBool, DefaultOneWithBase100) {
  Table tb(10, 100, 1);
  struct Step {
    int32_t index;
    int want;
  };
  for (const Step& s : {Step{99, 1}, {100, 1}, {109, 1}, {110, 1}}) {
    EXPECT_EQ(TABBOOL_testa(&tb.t, s.index), s.want) << s.index;
  }
  EXPECT_EQ(tb.t.bits, nullptr);
  TABBOOL_reseta(&tb.t, 105);
  ASSERT_NE(tb.t.bits, nullptr);
  EXPECT_EQ(tb.t.bits[0], 0xDF);  // bit 5 of byte 0, the rest filled with ones
  EXPECT_EQ(tb.t.bits[1], 0xFF);
  for (const Step& s : {Step{105, 0}, {104, 1}, {106, 1}, {99, 1}, {110, 1}}) {
    EXPECT_EQ(TABBOOL_testa(&tb.t, s.index), s.want) << s.index;
  }
  TABBOOL_seta(&tb.t, 105);
  EXPECT_EQ(TABBOOL_testa(&tb.t, 105), 1);
}

TEST_F(TabBool, DefaultZeroSetsAndResets) {
  Table tb(20, -5, 0);
  for (int32_t i : {-5, 0, 3, 14}) TABBOOL_seta(&tb.t, i);
  ASSERT_NE(tb.t.bits, nullptr);
  EXPECT_EQ(tb.t.bits[0], 0x01 | 0x20);  // offsets 0 and 5
  EXPECT_EQ(tb.t.bits[1], 0x01);         // offset 8
  EXPECT_EQ(tb.t.bits[2], 0x08);         // offset 19
  for (int32_t i = -6; i <= 15; ++i) {
    const bool set = i == -5 || i == 0 || i == 3 || i == 14;
    EXPECT_EQ(TABBOOL_testa(&tb.t, i), set ? 1 : 0) << i;
  }
  TABBOOL_reseta(&tb.t, 0);
  EXPECT_EQ(TABBOOL_testa(&tb.t, 0), 0);
  EXPECT_EQ(TABBOOL_testa(&tb.t, -5), 1);
}

TEST_F(TabBool, WritesOutsideAllocateNothing) {
  Table tb(10, 100, 0);
  for (int32_t i : {99, 110, INT_MIN, INT_MAX, -1}) {
    TABBOOL_seta(&tb.t, i);
    TABBOOL_reseta(&tb.t, i);
  }
  EXPECT_EQ(tb.t.bits, nullptr);
}

TEST_F(TabBool, DestroyOfAnUnwrittenTableKeepsTheRecord) {
  TABBOOL t{};
  TABBOOL_cria(&t, 7, 3, 1);
  EXPECT_EQ(TABBOOL_destroi(&t), &t);
  EXPECT_EQ(t.bits, nullptr);
  EXPECT_EQ(t.contagem, 7);
  EXPECT_EQ(t.base, 3);
  EXPECT_EQ(t.padrao, 1);
  // Written, destroyed, then used again with another shape.
  TABBOOL_seta(&t, 4);
  ASSERT_NE(t.bits, nullptr);
  TABBOOL_destroi(&t);
  EXPECT_EQ(t.bits, nullptr);
  EXPECT_EQ(TABBOOL_testa(&t, 4), 1);
  TABBOOL_cria(&t, 1, 0, 0);
  TABBOOL_seta(&t, 0);
  EXPECT_EQ(TABBOOL_testa(&t, 0), 1);
  TABBOOL_destroi(&t);
}

// Counts of 0 and below have no inside, and base + count is never formed in
// 32 bits.
TEST_F(TabBool, EmptyNegativeAndHugeCounts) {
  struct Case {
    int32_t count, base, index;
    bool inside;
  };
  const Case cases[] = {
      {0, 0, 0, false},
      {0, 5, 5, false},
      {-1, 0, 0, false},
      {-1, 0, -1, false},
      {INT_MIN, 0, 0, false},
      {10, INT_MAX - 5, INT_MAX, true},
      {10, INT_MAX - 5, INT_MAX - 6, false},
      {INT_MAX, INT_MAX - 5, INT_MAX, true},
      {INT_MAX, INT_MIN, -2, true},
      {INT_MAX, INT_MIN, -1, false},
      {INT_MAX, 0, INT_MIN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " " << c.base << " " << c.index);
    Table tb(c.count, c.base, 1);
    EXPECT_EQ(TABBOOL_testa(&tb.t, c.index), 1);
    if (c.count > 1'000'000) {
      // The array would be 256 MiB: the allocation is made to fail, which
      // shows the write was inside without paying for it.
      vorn::plat::testing::FailAllocation fail(1);
      TABBOOL_reseta(&tb.t, c.index);
      EXPECT_EQ(vorn::plat::testing::allocation_count(), c.inside ? 1 : 0);
      EXPECT_EQ(tb.t.bits, nullptr);
      continue;
    }
    TABBOOL_reseta(&tb.t, c.index);
    EXPECT_EQ(tb.t.bits != nullptr, c.inside);
    EXPECT_EQ(TABBOOL_testa(&tb.t, c.index), c.inside ? 0 : 1);
  }
}

TEST_F(TabBool, FailedAllocationLosesTheWrite) {
  Table tb(64, 0, 0);
  {
    vorn::plat::testing::FailAllocation fail(1);
    TABBOOL_seta(&tb.t, 3);
  }
  EXPECT_EQ(tb.t.bits, nullptr);
  EXPECT_EQ(TABBOOL_testa(&tb.t, 3), 0);
  // The next write allocates and works.
  TABBOOL_seta(&tb.t, 3);
  ASSERT_NE(tb.t.bits, nullptr);
  EXPECT_EQ(TABBOOL_testa(&tb.t, 3), 1);
  EXPECT_EQ(TABBOOL_testa(&tb.t, 4), 0);
}

TEST_F(TabBool, NullRecord) {
  TABBOOL_cria(nullptr, 1, 0, 1);
  TABBOOL_seta(nullptr, 0);
  TABBOOL_reseta(nullptr, 0);
  EXPECT_EQ(TABBOOL_testa(nullptr, 0), 0);
  EXPECT_EQ(TABBOOL_destroi(nullptr), nullptr);
}

}  // namespace
