/*
 * Grows the heap by 1 MiB before each probe call and expects 0 whatever the arguments are.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vorn/memdebug.h"

namespace {

TEST(Memdebug, NothingEverChanged) {
  std::vector<char> grow;
  for (const intptr_t a : {intptr_t(0), intptr_t(1), intptr_t(-1), INTPTR_MAX}) {
    grow.resize(grow.size() + (1 << 20));
    EXPECT_EQ(MEMDEBUG_statm_alterou(a, reinterpret_cast<intptr_t>(grow.data())), 0);
  }
}

}  // namespace
