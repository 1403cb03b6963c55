/*
 * Applies the same random inserts, negations, drops and clears to a SiteMembers and to a vector,
 * and compares size, emptiness and contents after every step.
 */
#include "identification/site_members.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace rainobj {
namespace {

std::vector<int> contents(const SiteMembers& m) { return {m.begin(), m.end()}; }

// Random inserts anywhere, negations and drops, in place and spilled and back, against a vector.
TEST(SiteMembers, BehavesLikeAVectorAcrossInPlaceAndSpilledStorage) {
  std::mt19937 g(5);
  for (int trial = 0; trial < 200; ++trial) {
    SiteMembers m;
    std::vector<int> want;
    const int steps = 1 + trial % 40;
    for (int step = 0; step < steps; ++step) {
      const unsigned op = g() % 10;
      // An empty list takes an insert whatever op says, since the modulo by want.size() in the
      // negation needs at least one element.
      if (op < 6 || want.empty()) {
        // k may equal the size, which inserts at the end.
        const int k = static_cast<int>(g() % (want.size() + 1));
        const int value = static_cast<int>(g() % 1000);
        m.insert_at(k, value);
        want.insert(want.begin() + k, value);
      } else if (op < 8) {
        const std::size_t k = g() % want.size();
        // ~v is -v - 1, so even 0 turns negative (-1), and negating twice restores the value.
        m[k] = ~m[k];
        want[k] = ~want[k];
      } else if (op < 9) {
        m.drop_negative();
        std::erase_if(want, [](int v) { return v < 0; });
      } else {
        m.clear();
        want.clear();
      }
      ASSERT_EQ(m.size(), static_cast<int>(want.size()));
      ASSERT_EQ(m.empty(), want.empty());
      ASSERT_EQ(contents(m), want) << "trial " << trial << " step " << step;
    }
  }
}

}  // namespace
}  // namespace rainobj
