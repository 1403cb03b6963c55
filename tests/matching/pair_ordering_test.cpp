/*
 * Checks order_pairs, which renumbers matched pairs so that larger observed objects come first and
 * carries the forecast partners along. The order helper builds both tables from object sizes
 * alone, runs the call and returns the resulting ids and numbers. Pair k is object k in both
 * tables on entry, and objects numbered above npair are unmatched.
 */
#include "previous/pair_ordering.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/matching_fixture.h"

namespace rainobj {
namespace {

using Rows = std::vector<std::pair<float, float>>;

// Stations share one position because only row counts matter here; rows are told apart by id,
// counted on from id_base.
testing::Grouped sized(const std::vector<int>& sizes, float id_base) {
  std::vector<std::vector<testing::Station>> objects;
  for (int n : sizes) objects.emplace_back(static_cast<std::size_t>(n), testing::Station{110, 30});
  return testing::grouped(objects, id_base);
}

struct Ordered {
  Rows ob;
  Rows ec;
};

Ordered order(const std::vector<int>& ob_sizes, const std::vector<int>& ec_sizes, int npair) {
  auto ob = sized(ob_sizes, 0.0f);
  auto ec = sized(ec_sizes, 100.0f);
  StationTable work_ob(ob.nrow), work_ec(ec.nrow);
  order_pairs(npair, ob.nobj, ob.nrow, ob.table, ec.nobj, ec.nrow, ec.table, work_ob, work_ec);
  // The row after the last one must still hold -1, which shows that the reordered rows were not
  // copied back past nrow.
  EXPECT_EQ(ob.table.station_id(ob.nrow + 1), -1.0f);
  EXPECT_EQ(ec.table.station_id(ec.nrow + 1), -1.0f);
  return {testing::ids_and_numbers(ob.table, ob.nrow), testing::ids_and_numbers(ec.table, ec.nrow)};
}

// A stable sort would give old pairs 3, 1, 2. Here 7 changes places with the first 5, leaving 7,
// 5, 5 as old pairs 3, 2, 1, and the equal sizes that remain are not exchanged again.
TEST(OrderPairs, EqualSizesAreNotKeptInOrder) {
  // Observed sizes 5, 5, 7 plus an unmatched object: old pair 3 first, then old 2, then old 1.
  // Forecast partners have 1, 2, 1 rows and follow their observed objects; objects 4 and 5
  // keep their numbers.
  const Ordered got = order({5, 5, 7, 1}, {1, 2, 1, 1, 1}, 3);
  EXPECT_EQ(got.ob, (Rows{{11, 1},
                          {12, 1},
                          {13, 1},
                          {14, 1},
                          {15, 1},
                          {16, 1},
                          {17, 1},
                          {6, 2},
                          {7, 2},
                          {8, 2},
                          {9, 2},
                          {10, 2},
                          {1, 3},
                          {2, 3},
                          {3, 3},
                          {4, 3},
                          {5, 3},
                          {18, 4}}));
  EXPECT_EQ(got.ec, (Rows{{104, 1}, {102, 2}, {103, 2}, {101, 3}, {105, 4}, {106, 5}}));
}

TEST(OrderPairs, SecondSlotTakesTheLargerOfTheRest) {
  // Sizes 4, 9, 9: after the first exchange 9, 4, 9 (old pair 2 first); then old pair 3.
  const Ordered got = order({4, 9, 9}, {1, 1, 1}, 3);
  Rows ob;
  // Old pair 2 holds ids 5..13 and old pair 3 ids 14..22, so the two equal sizes stay in their old
  // order this time.
  for (int id = 5; id <= 13; ++id) ob.push_back({static_cast<float>(id), 1});
  for (int id = 14; id <= 22; ++id) ob.push_back({static_cast<float>(id), 2});
  for (int id = 1; id <= 4; ++id) ob.push_back({static_cast<float>(id), 3});
  EXPECT_EQ(got.ob, ob);
  EXPECT_EQ(got.ec, (Rows{{102, 1}, {103, 2}, {101, 3}}));
}

TEST(OrderPairs, NoPairsLeavesGroupedTablesAsTheyAre) {
  // The second forecast object is larger than the first and still stays second: without pairs,
  // size has no influence.
  const Ordered got = order({2, 1}, {1, 2}, 0);
  EXPECT_EQ(got.ob, (Rows{{1, 1}, {2, 1}, {3, 2}}));
  EXPECT_EQ(got.ec, (Rows{{101, 1}, {102, 2}, {103, 2}}));
}

}  // namespace
}  // namespace rainobj
