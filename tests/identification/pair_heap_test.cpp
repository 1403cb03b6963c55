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

}  // namespace
}  // namespace rainobj::identification
