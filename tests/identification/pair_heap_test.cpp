#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "identification/pair_queue.h"

namespace rainobj::identification {
namespace {

bool same(const PairEntry& a, const PairEntry& b) {
  return a.order == b.order && a.i == b.i && a.j == b.j && a.vi == b.vi && a.vj == b.vj &&
         a.owner == b.owner;
}

// Entries of one key (pair, rate and distance) may leave in any order among themselves: the
// front must be one of the entries held, of the best key.
void pop_checked(PairHeap& heap, std::vector<PairEntry>& held) {
  const PairEntry f = heap.front();
  const auto it =
      std::find_if(held.begin(), held.end(), [&](const PairEntry& e) { return same(e, f); });
  ASSERT_NE(it, held.end());
  ASSERT_FALSE(WorseByDist{}(f, held.back()));
  held.erase(it);
  heap.pop();
}

// Pushes and pops mixed at random, across the growth of the storage and with many equal rates
// and distances, against a sorted list.
TEST(PairHeap, FrontIsTheBestEntryAcrossGrowthAndTies) {
  std::mt19937 g(11);
  for (int trial = 0; trial < 40; ++trial) {
    PairHeap heap;
    std::vector<PairEntry> held;  // sorted, best last
    const int steps = 50 + 97 * trial;
    for (int step = 0; step < steps; ++step) {
      if (g() % 3 != 0 || held.empty()) {
        const float rate = static_cast<float>(g() % 3) * 0.5f;
        const float dist = static_cast<float>(g() % 8);
        const int i = static_cast<int>(g() % 50);
        const int j = i + 1 + static_cast<int>(g() % 50);
        const PairEntry e = PairEntry::make(rate, dist, i, j, step, step, i);
        heap.push(e);
        held.insert(std::upper_bound(held.begin(), held.end(), e, WorseByDist{}), e);
      } else {
        ASSERT_NO_FATAL_FAILURE(pop_checked(heap, held)) << "trial " << trial;
      }
      ASSERT_EQ(heap.size(), held.size());
      ASSERT_EQ(heap.empty(), held.empty());
    }
    while (!held.empty()) ASSERT_NO_FATAL_FAILURE(pop_checked(heap, held)) << "trial " << trial;
    EXPECT_TRUE(heap.empty());
  }
}

// Entries written in place and made a heap at once (the first searches fill the queue so), of
// sizes 0 to a few levels and more room than entries, give the same fronts; pushes go on after.
TEST(PairHeap, EntriesWrittenInPlaceAndHeapifiedLeaveInOrder) {
  std::mt19937 g(12);
  for (const std::size_t n : {0u, 1u, 2u, 4u, 5u, 17u, 100u, 1000u}) {
    PairHeap heap;
    PairEntry* room = heap.room(n + 7);
    std::vector<PairEntry> held;
    for (std::size_t k = 0; k < n; ++k) {
      const int i = static_cast<int>(g() % 40);
      const PairEntry e = PairEntry::make(static_cast<float>(g() % 3) * 0.5f,
                                          static_cast<float>(g() % 6), i, i + 1, 0, 0, i);
      room[k] = e;
      held.insert(std::upper_bound(held.begin(), held.end(), e, WorseByDist{}), e);
    }
    heap.heapify(n);
    ASSERT_EQ(heap.size(), n);
    const PairEntry extra = PairEntry::make(1.0f, 0.0f, 0, 1, 9, 9, 0);
    heap.push(extra);
    held.insert(std::upper_bound(held.begin(), held.end(), extra, WorseByDist{}), extra);
    while (!held.empty()) ASSERT_NO_FATAL_FAILURE(pop_checked(heap, held)) << n;
    EXPECT_TRUE(heap.empty());
  }
}

}  // namespace
}  // namespace rainobj::identification
