// FILAJSON: order, capacity, copies, failed copies and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vorn/jsonparse.h"
#include "vorn/plat/testing.hpp"

namespace {

// The tests put small numbered trees into a bounded queue and identify them by number when they
// come out. numbered() builds a tree that the caller owns, and number_of() reads its number back.
// A put copies the tree, so the caller still destroys its own whatever the result, and also
// destroys each tree the queue hands out. The tests cover order and capacity on one thread, then
// failing allocations, then four threads sharing one queue.
VJSON* numbered(int n) {
  VJSON* o = VJSON_cria_um(VJSON_OBJECT);
  VJSON_adiciona_item(o, "n", VJSON_cria_inteiro(n));
  VJSON_adiciona_item(o, "s", VJSON_cria_String(std::to_string(n).c_str()));
  return o;
}

// The integer item is extracted as text and converted back. Test numbers start at 0, so -1 cannot
// be mistaken for one of them.
int number_of(VJSON* t) {
  char buf[32] = "";
  if (!VJSON_extraiu_string(t, "n", buf, sizeof buf)) return -1;
  return std::stoi(buf);
}

TEST(JsonQueue, CapacityThreeInOrder) {
  FILAJSON* q = FILAJSON_cria(3);
  ASSERT_NE(q, nullptr);
  for (int i = 1; i <= 3; ++i) {
    VJSON* t = numbered(i);
    EXPECT_EQ(FILAJSON_poe(q, t), FILAJSON_OK);
    VJSON_destroi(t);
  }
  VJSON* four = numbered(4);
  // A refused put changes nothing: the count stays 3 and the same tree is put again once a take
  // has made room.
  EXPECT_EQ(FILAJSON_poe(q, four), FILAJSON_CHEIA);
  EXPECT_EQ(FILAJSON_quantos(q), 3);
  VJSON* first = FILAJSON_proximo(q);
  EXPECT_EQ(number_of(first), 1);
  VJSON_destroi(first);
  EXPECT_EQ(FILAJSON_poe(q, four), FILAJSON_OK);
  VJSON_destroi(four);
  for (int want : {2, 3, 4}) {
    VJSON* t = FILAJSON_proximo(q);
    EXPECT_EQ(number_of(t), want);
    VJSON_destroi(t);
  }
  EXPECT_EQ(FILAJSON_proximo(q), nullptr);
  EXPECT_EQ(FILAJSON_quantos(q), 0);
  FILAJSON_destroi(q);
}

TEST(JsonQueue, TheQueueHoldsItsOwnCopies) {
  FILAJSON* q = FILAJSON_cria(2);
  VJSON* t = numbered(7);
  ASSERT_EQ(FILAJSON_poe(q, t), FILAJSON_OK);
  // The original is changed and then destroyed after the put; reading 7 below shows that the queue
  // depends on neither.
  VJSON_atualiza_item_em_objeto(t, "n", VJSON_cria_inteiro(8));
  VJSON_destroi(t);
  VJSON* a = FILAJSON_copia_primeiro(q);
  VJSON* b = FILAJSON_copia_primeiro(q);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(number_of(a), 7);
  VJSON_destroi(a);  // the second copy does not share the first's nodes
  EXPECT_EQ(number_of(b), 7);
  VJSON_destroi(b);
  EXPECT_EQ(FILAJSON_quantos(q), 1);
  // Destroying a queue that still holds trees frees them (LeakSanitizer).
  VJSON* u = numbered(9);
  FILAJSON_poe(q, u);
  VJSON_destroi(u);
  FILAJSON_destroi(q);
}

TEST(JsonQueue, NullArguments) {
  VJSON* t = numbered(1);
  EXPECT_EQ(FILAJSON_poe(nullptr, t), FILAJSON_NULA);
  FILAJSON* q = FILAJSON_cria(1);
  // A null tree is answered with OK but stores nothing, so OK does not by itself mean that the
  // count grew.
  EXPECT_EQ(FILAJSON_poe(q, nullptr), FILAJSON_OK);
  EXPECT_EQ(FILAJSON_quantos(q), 0);
  EXPECT_EQ(FILAJSON_proximo(nullptr), nullptr);
  EXPECT_EQ(FILAJSON_copia_primeiro(nullptr), nullptr);
  EXPECT_EQ(FILAJSON_copia_primeiro(q), nullptr);
  EXPECT_EQ(FILAJSON_quantos(nullptr), 0);
  FILAJSON_destroi(nullptr);
  FILAJSON_destroi(q);
  VJSON_destroi(t);
}

TEST(JsonQueue, NoCapacityIsAlwaysFull) {
  // Zero and negative capacities still give a real queue that must be destroyed; it just refuses
  // each put.
  for (int32_t capacity : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(capacity);
    FILAJSON* q = FILAJSON_cria(capacity);
    ASSERT_NE(q, nullptr);
    VJSON* t = numbered(1);
    EXPECT_EQ(FILAJSON_poe(q, t), FILAJSON_CHEIA);
    EXPECT_EQ(FILAJSON_poe(q, t), FILAJSON_CHEIA);
    EXPECT_EQ(FILAJSON_quantos(q), 0);
    EXPECT_EQ(FILAJSON_proximo(q), nullptr);
    EXPECT_EQ(FILAJSON_copia_primeiro(q), nullptr);
    VJSON_destroi(t);
    FILAJSON_destroi(q);
  }
}

TEST(JsonQueue, WithoutRoomForTheSlotsTheInlinePairServes) {
  // Only the second allocation fails, so creation succeeds with room for two trees instead of the
  // 100 asked for.
  vorn::plat::testing::fail_allocation(2);  // the queue, then its slot array
  FILAJSON* q = FILAJSON_cria(100);
  // Disarmed before the puts, because their copies allocate too.
  vorn::plat::testing::fail_allocation(0);
  ASSERT_NE(q, nullptr);
  VJSON* t = numbered(1);
  EXPECT_EQ(FILAJSON_poe(q, t), FILAJSON_OK);
  EXPECT_EQ(FILAJSON_poe(q, t), FILAJSON_OK);
  EXPECT_EQ(FILAJSON_poe(q, t), FILAJSON_CHEIA);
  VJSON_destroi(t);
  FILAJSON_destroi(q);
  vorn::plat::testing::FailAllocation fail(1);
  EXPECT_EQ(FILAJSON_cria(5), nullptr);
}

TEST(JsonQueue, AFailedCopyStoresNothing) {
  FILAJSON* q = FILAJSON_cria(4);
  VJSON* t = VJSON_parse_string("{\"a\":[1,\"x\"],\"b\":\"y\"}");
  ASSERT_NE(t, nullptr);
  // Nine matches five nodes, two names and two string texts. A change to this tree or to how nodes
  // are copied moves the bound; past the last allocation the put would succeed and the check fail.
  for (int nth = 1; nth <= 9; ++nth) {  // every allocation of the copy in turn
    SCOPED_TRACE(nth);
    vorn::plat::testing::FailAllocation fail(nth);
    EXPECT_EQ(FILAJSON_poe(q, t), FILAJSON_SEM_MEMORIA);
    EXPECT_EQ(FILAJSON_quantos(q), 0);
  }
  // A tree that cannot be copied at all is refused the same way.
  VJSON* odd = VJSON_cria_um(VJSON_ARRAY);
  VJSON_adiciona_a_array(odd, VJSON_cria_um(99));
  EXPECT_EQ(FILAJSON_poe(q, odd), FILAJSON_SEM_MEMORIA);
  VJSON_destroi(odd);
  EXPECT_EQ(FILAJSON_poe(q, t), FILAJSON_OK);
  {
    vorn::plat::testing::FailAllocation fail(1);
    // Null here means the copy failed, not that the queue is empty: the stored tree stays and the
    // count is still 1.
    EXPECT_EQ(FILAJSON_copia_primeiro(q), nullptr);
  }
  EXPECT_EQ(FILAJSON_quantos(q), 1);
  VJSON_destroi(t);
  FILAJSON_destroi(q);
}

TEST(JsonQueue, TwoProducersAndTwoConsumers) {
  constexpr int kEach = 10000;
  constexpr int32_t kCapacity = 16;
  FILAJSON* q = FILAJSON_cria(kCapacity);
  ASSERT_NE(q, nullptr);
  std::atomic<int> taken{0};
  std::atomic<bool> over_capacity{false};
  // One vector per consumer, so they need no lock; they are read only after the joins.
  std::vector<int> seen[2];
  // If a tree were lost, taken would never reach its goal; the deadline ends the loops so that the
  // test fails instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  auto produce = [&](int base) {
    // The index moves only after an accepted put, so a full queue means trying the same number
    // again with a new tree.
    for (int i = 0; i < kEach;) {
      VJSON* t = numbered(base + i);
      const int rc = FILAJSON_poe(q, t);
      VJSON_destroi(t);
      if (rc == FILAJSON_OK) ++i;
      else if (std::chrono::steady_clock::now() > deadline) return;
      else std::this_thread::yield();
      if (FILAJSON_quantos(q) > kCapacity) over_capacity = true;
    }
  };
  auto consume = [&](int slot) {
    // Consumers stop on the shared total, not on an empty queue, which may only mean that the
    // producers are behind.
    while (taken.load() < 2 * kEach && std::chrono::steady_clock::now() < deadline) {
      VJSON* t = FILAJSON_proximo(q);
      if (!t) {
        std::this_thread::yield();
        continue;
      }
      seen[slot].push_back(number_of(t));
      VJSON_destroi(t);
      ++taken;
    }
  };
  // The bases keep the producers apart: the first puts 0 to 9999, the second 10000 to 19999.
  std::thread p1(produce, 0), p2(produce, kEach), c1(consume, 0), c2(consume, 1);
  p1.join();
  p2.join();
  c1.join();
  c2.join();
  EXPECT_FALSE(over_capacity);
  ASSERT_EQ(taken.load(), 2 * kEach) << "not all trees came through in time";
  std::set<int> all;
  for (auto& s : seen)
    for (int n : s) all.insert(n);
  // With 20000 takes, 20000 distinct numbers rule out duplicates, and the smallest and largest
  // then pin the range to 0 to 19999.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(2 * kEach));  // none lost, none twice
  EXPECT_EQ(*all.begin(), 0);
  EXPECT_EQ(*all.rbegin(), 2 * kEach - 1);
  // Each consumer sees each producer's trees in the order they were put.
  for (auto& s : seen) {
    int last[2] = {-1, -1};
    for (int n : s) {
      const int who = n >= kEach;
      // Numbers must rise but may skip, since the other consumer takes the rest. Each producer is
      // tracked apart: 12345 is compared only with the last number from 10000 up.
      EXPECT_GT(n, last[who]);
      last[who] = n;
    }
  }
  EXPECT_EQ(FILAJSON_quantos(q), 0);
  FILAJSON_destroi(q);
}

}  // namespace
