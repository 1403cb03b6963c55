#include "matching/pair_matching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/matching_fixture.h"

namespace rainobj {
namespace {

using Rows = std::vector<std::pair<float, float>>;
using testing::row_of;
using Objects = std::vector<std::vector<testing::Station>>;

struct Result {
  int npair;
  int nobj_ob;
  int nobj_ec;
  Rows ob;
  Rows ec;
};

// Observed ids 1, 2, ...; forecast ids 101, 102, ....
Result match(const Objects& ob_objects, const Objects& ec_objects, float min_rate = 0.3f,
             int npair_before = 0) {
  auto ob = testing::grouped(ob_objects);
  auto ec = testing::grouped(ec_objects, 100.0f);
  const float radius = 2.0f;
  Result r{npair_before, ob.nobj, ec.nobj, {}, {}};
  OB_MAT2(min_rate, radius, r.npair, r.nobj_ob, ob.nrow, ob.table, r.nobj_ec, ec.nrow, ec.table);
  r.ob = testing::ids_and_numbers(ob.table, ob.nrow);
  r.ec = testing::ids_and_numbers(ec.table, ec.nrow);
  EXPECT_EQ(ob.table.station_id(ob.nrow + 1), -1.0f);
  EXPECT_EQ(ec.table.station_id(ec.nrow + 1), -1.0f);
  return r;
}

// An east-west run of 8 stations (110..117 on 30 N) and its two ends (110..112, 115..117): each
// end covers 10 of the 11 stations of end and run together, both ends together cover all 14.
const std::vector<testing::Station> kRun = row_of(110, 117, 30);
const std::vector<testing::Station> kWest = row_of(110, 112, 30);
const std::vector<testing::Station> kEast = row_of(115, 117, 30);
// The elongated object of the coverage tests and a station 4.0 east of it: rate exactly 0.2.
const std::vector<testing::Station> kElongated = {{110, 30}, {113, 30}, {116, 30}, {119, 30}};
const std::vector<testing::Station> kFourEast = {{123, 30}};

TEST(PairMatching, OneToOne) {
  const Result at = match({kWest}, {kWest});
  EXPECT_EQ(at.npair, 1);
  EXPECT_EQ(at.ob, (Rows{{1, 1}, {2, 1}, {3, 1}}));
  EXPECT_EQ(at.ec, (Rows{{101, 1}, {102, 1}, {103, 1}}));

  // Rate 0.2 below 0.3: no pair, tables as they were.
  const Result below = match({kElongated}, {kFourEast});
  EXPECT_EQ(below.npair, 0);
  EXPECT_EQ(below.ob, (Rows{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
  EXPECT_EQ(below.ec, (Rows{{101, 1}}));
}

TEST(PairMatching, RateEqualToTheMinimumMakesAPair) {
  EXPECT_EQ(match({kElongated}, {kFourEast}, 0.2f).npair, 1);
  EXPECT_EQ(match({kElongated}, {kFourEast}, std::nextafter(0.2f, 1.0f)).npair, 0);
}

TEST(PairMatching, EmptySideChangesNothing) {
  const Result no_ob = match({}, {kWest}, 0.3f, 7);
  EXPECT_EQ(no_ob.npair, 7);
  EXPECT_EQ(no_ob.ec, (Rows{{101, 1}, {102, 1}, {103, 1}}));
  const Result no_ec = match({kWest}, {}, 0.3f, 7);
  EXPECT_EQ(no_ec.npair, 7);
  EXPECT_EQ(no_ec.nobj_ob, 1);
}

TEST(PairMatching, ForecastObjectsMergedAcrossOneObservedObject) {
  // The union of both ends (rate 1.0) beats either end (10 / 11); an untouched object on each
  // side stays unmatched, numbered after the pair.
  const Result r = match({{{140, 50}}, kRun}, {kWest, {{90, 20}}, kEast});
  EXPECT_EQ(r.npair, 1);
  EXPECT_EQ(r.nobj_ob, 2);
  EXPECT_EQ(r.nobj_ec, 2);
  EXPECT_EQ(r.ob, (Rows{{2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {1, 2}}));
  // Both ends have the same rate with the run: the lower number first.
  EXPECT_EQ(r.ec, (Rows{{101, 1}, {102, 1}, {103, 1}, {105, 1}, {106, 1}, {107, 1}, {104, 2}}));
}

TEST(PairMatching, ObservedObjectsMergedAcrossOneForecastObject) {
  const Result r = match({kWest, kEast}, {kRun});
  EXPECT_EQ(r.npair, 1);
  EXPECT_EQ(r.nobj_ob, 1);
  EXPECT_EQ(r.nobj_ec, 1);
  EXPECT_EQ(r.ob, (Rows{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}));
}

TEST(PairMatching, SharedPartnerGoesToTheFirstBestObject) {
  // Observed 1 is identical to the forecast object (rate 1.0); the union with observed 2 (two
  // degrees east) reaches 1.0 too but is not strictly larger, so only observed 1 pairs and
  // observed 2, its partner taken, stays a candidate that never pairs.
  const Result r = match({kWest, {{114, 30}}}, {kWest});
  EXPECT_EQ(r.npair, 1);
  EXPECT_EQ(r.nobj_ob, 2);
  EXPECT_EQ(r.ob, (Rows{{1, 1}, {2, 1}, {3, 1}, {4, 2}}));
}

TEST(PairMatching, PairsComeInObservedSizeOrder) {
  // Pair found first: the identical single stations (1.0 at cell (1, 1)); then the three-station
  // objects. Ordering puts the larger observed object first.
  const Result r = match({{{130, 40}}, kWest}, {{{130, 40}}, kWest});
  EXPECT_EQ(r.npair, 2);
  EXPECT_EQ(r.ob, (Rows{{2, 1}, {3, 1}, {4, 1}, {1, 2}}));
  EXPECT_EQ(r.ec, (Rows{{102, 1}, {103, 1}, {104, 1}, {101, 2}}));
}

TEST(PairMatching, NonPositiveMinimumStillEnds) {
  // Nothing touches: no group rate is positive, so no iteration finds a winner.
  for (float min_rate : {0.0f, -1.0f}) {
    const Result r = match({{{110, 30}}, {{100, 40}}}, {{{130, 30}}}, min_rate);
    EXPECT_EQ(r.npair, 0);
    EXPECT_EQ(r.ob, (Rows{{1, 1}, {2, 2}}));
  }
  // With something touching, a zero minimum pairs it and then stops.
  EXPECT_EQ(match({kWest, {{100, 40}}}, {kWest}, 0.0f).npair, 1);
}

TEST(PairMatching, TablesNotGroupedByObjectAreLeftAlone) {
  for (float bad : {3.0f, 0.0f, std::nanf("")}) {
    auto ob = testing::grouped({kWest, kEast});
    auto ec = testing::grouped({kWest}, 100.0f);
    ob.table.object_no(2) = bad;
    const StationTable ob_before = ob.table, ec_before = ec.table;
    int npair = 5, nobj_ob = 2, nobj_ec = 1;
    const float min_rate = 0.3f, radius = 2.0f;
    OB_MAT2(min_rate, radius, npair, nobj_ob, ob.nrow, ob.table, nobj_ec, ec.nrow, ec.table);
    EXPECT_EQ(npair, 5);
    EXPECT_TRUE(testing::same_bits(ob.table, ob_before));
    EXPECT_TRUE(testing::same_bits(ec.table, ec_before));
  }
}

}  // namespace
}  // namespace rainobj
