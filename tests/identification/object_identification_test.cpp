#include "identification/object_identification.h"

#include <gtest/gtest.h>

#include <vector>

#include "literal/literal_identification.h"

namespace rainobj {
namespace {

// Stations on latitude 30 at the given longitudes; id 101, 102, ..., altitude 1234, value 60+r.
StationTable on_latitude(const std::vector<float>& lons) {
  StationTable t(static_cast<int>(lons.size()));
  for (int r = 1; r <= static_cast<int>(lons.size()); ++r) {
    t.station_id(r) = static_cast<float>(100 + r);
    t.lon(r) = lons[static_cast<std::size_t>(r - 1)];
    t.lat(r) = 30.0f;
    t.object_no(r) = 1234.0f;
    t.value(r) = static_cast<float>(60 + r);
  }
  return t;
}

struct Expected {
  float id;
  float object_no;
};

// Runs the fast and the literal version; both must give `expected` (id and object number of
// each row, in order) and `nobj`; the other columns must travel with their station.
void expect_identification(float merge_rate, const std::vector<float>& lons, int nobj,
                           const std::vector<Expected>& expected) {
  const StationTable input = on_latitude(lons);
  const int nsta = static_cast<int>(lons.size());
  for (int version = 0; version < 2; ++version) {
    SCOPED_TRACE(version == 0 ? "fast" : "literal");
    StationTable t = input;
    int n = -1;
    if (version == 0)
      OBJE_STA_COM(merge_rate, 2.0f, n, nsta, t);
    else
      literal::OBJE_STA_COM(merge_rate, 2.0f, n, nsta, t);
    EXPECT_EQ(n, nobj);
    ASSERT_EQ(expected.size(), lons.size());
    for (int r = 1; r <= nsta; ++r) {
      const int src = static_cast<int>(t.station_id(r)) - 100;
      EXPECT_EQ(t.station_id(r), expected[static_cast<std::size_t>(r - 1)].id) << "row " << r;
      EXPECT_EQ(t.object_no(r), expected[static_cast<std::size_t>(r - 1)].object_no) << "row " << r;
      ASSERT_GE(src, 1);
      EXPECT_EQ(t.lon(r), input.lon(src));
      EXPECT_EQ(t.value(r), input.value(src));
    }
  }
}

TEST(ObjeStaCom, EmptyTableIsLeftAlone) {
  StationTable t = on_latitude({110.0f});
  int nobj = -1;
  const int nsta = 0;
  OBJE_STA_COM(0.3f, 2.0f, nobj, nsta, t);
  EXPECT_EQ(nobj, 0);
  EXPECT_EQ(t.object_no(1), 1234.0f);  // the row beyond nsta keeps its altitude
}

// One station: one object, and the altitude in object_no is replaced by 1.0.
TEST(ObjeStaCom, OneStation) { expect_identification(0.3f, {110.0f}, 1, {{101, 1}}); }

// Single stations are compared in a circle of radius 2.0, boundary included.
TEST(ObjeStaCom, PairsByDistance) {
  expect_identification(0.3f, {110.0f, 111.5f}, 1, {{101, 1}, {102, 1}});
  expect_identification(0.3f, {110.0f, 112.5f}, 2, {{101, 1}, {102, 2}});
  expect_identification(0.3f, {100.0f, 102.0f}, 1, {{101, 1}, {102, 1}});
  // Same with the forecast threshold.
  expect_identification(0.2f, {110.0f, 112.5f}, 2, {{101, 1}, {102, 2}});
}

// Two single stations 1.0 apart have rate exactly 1.0: a threshold of 1.0 does not merge them,
// one just below does.
TEST(ObjeStaCom, RateEqualToThresholdDoesNotMerge) {
  expect_identification(1.0f, {110.0f, 111.0f}, 2, {{101, 1}, {102, 2}});
  expect_identification(0.99f, {110.0f, 111.0f}, 1, {{101, 1}, {102, 1}});
}

// Rows 1, 2, 3 at 100.0, 101.8, 98.9: pairs (1,2) and (1,3) both have rate 1.0, (1,3) has the
// closer centres and merges first, so row 3 follows row 1 and row 2 comes last.
TEST(ObjeStaCom, EqualRateCloserCentresMergeFirst) {
  expect_identification(0.3f, {100.0f, 101.8f, 98.9f}, 1, {{101, 1}, {103, 1}, {102, 1}});
}

// 100.0, 101.5, 98.5: (1,2) and (1,3) tie in rate and distance; the first in scan order, (1,2),
// merges first.
TEST(ObjeStaCom, FullTieMergesFirstPairInScanOrder) {
  expect_identification(0.3f, {100.0f, 101.5f, 98.5f}, 1, {{101, 1}, {102, 1}, {103, 1}});
}

// Objects A, B, C of sizes 1, 2, 1 are numbered B = 1, A = 2, C = 3.
TEST(ObjeStaCom, NumberingBySizeOneTwoOne) {
  expect_identification(0.3f, {100.0f, 110.0f, 111.0f, 120.0f}, 3,
                        {{102, 1}, {103, 1}, {101, 2}, {104, 3}});
}

// Sizes 1, 2, 1, 2 (A, B, C, D) come out as B, D, C, A: the selection is not stable.
TEST(ObjeStaCom, NumberingBySizeIsNotStable) {
  expect_identification(0.3f, {100.0f, 110.0f, 111.0f, 120.0f, 130.0f, 131.0f}, 4,
                        {{102, 1}, {103, 1}, {105, 2}, {106, 2}, {104, 3}, {101, 4}});
}

// A negative threshold lets rate-0 pairs merge, closest centres first, but only those nearer
// than the scan's starting distance 1000. When no pair qualifies, merging stops (taken
// literally, the merge would use a pair that was never chosen).
TEST(ObjeStaCom, NegativeThresholdStopsWhenNoPairIsChosen) {
  expect_identification(-0.5f, {0.0f, 500.0f, 3000.0f}, 2, {{101, 1}, {102, 1}, {103, 2}});
  expect_identification(-0.5f, {0.0f, 2000.0f}, 2, {{101, 1}, {102, 2}});
  expect_identification(-0.5f, {0.0f}, 1, {{101, 1}});
}

// Stations at longitude 3e38 sum to an infinite centre. Rows 1,2 (lat 30) and 3,4 (lat 31.5)
// merge first (distance 0). Their objects X and Y then have rate 1.0 with each other at a NaN
// centre distance (inf - inf), and X has rate 1.0 with row 5 (lat 29) at distance inf. The scan
// meets (X, Y) first and no distance compares less than NaN, so X and Y merge before row 5
// joins: rows 1, 2, 3, 4, 5 (picking (X, row 5) first would give 1, 2, 5, 3, 4).
TEST(ObjeStaCom, NanCentreDistanceFirstInScanOrderWins) {
  const float huge = 3.0e38f;
  const float lats[] = {30.0f, 30.0f, 31.5f, 31.5f, 29.0f};
  StationTable input = on_latitude({huge, huge, huge, huge, huge});
  for (int r = 1; r <= 5; ++r) input.lat(r) = lats[r - 1];
  for (int version = 0; version < 2; ++version) {
    SCOPED_TRACE(version == 0 ? "fast" : "literal");
    StationTable t = input;
    int nobj = -1;
    const int nsta = 5;
    if (version == 0)
      OBJE_STA_COM(0.3f, 2.0f, nobj, nsta, t);
    else
      literal::OBJE_STA_COM(0.3f, 2.0f, nobj, nsta, t);
    EXPECT_EQ(nobj, 1);
    const float ids[] = {101, 102, 103, 104, 105};
    for (int r = 1; r <= 5; ++r) {
      EXPECT_EQ(t.station_id(r), ids[r - 1]) << "row " << r;
      EXPECT_EQ(t.object_no(r), 1.0f);
    }
  }
}

}  // namespace
}  // namespace rainobj
