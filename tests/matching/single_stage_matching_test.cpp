/*
 * Checks OB_MAT1, which goes through the observed objects in order and gives each the forecast
 * objects that fit it best, out of those not yet taken. Matched forecast rows take the number of
 * their observed object and move to the front; the rest share the number nobj_ob + 1 at the end.
 * The match helper builds both tables, runs the call and also checks that the observed side is
 * unchanged.
 */
#include "matching/single_stage_matching.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/matching_fixture.h"

namespace rainobj {
namespace {

using Rows = std::vector<std::pair<float, float>>;
using testing::row_of;
using Objects = std::vector<std::vector<testing::Station>>;

struct Result {
  int npair;
  int nobj_ec;
  Rows ec;
};

Result match(const Objects& ob_objects, const Objects& ec_objects, float min_rate = 0.3f) {
  auto ob = testing::grouped(ob_objects);
  auto ec = testing::grouped(ec_objects, 100.0f);
  const StationTable ob_before = ob.table;
  const float radius = 2.0f;
  // npair starts at an impossible value so that a call that fails to set it is noticed. nobj_ec
  // goes in as the number of forecast objects and comes back as the number left unmatched.
  Result r{-4, ec.nobj, {}};
  int nobj_ob = ob.nobj;
  OB_MAT1(min_rate, radius, r.npair, nobj_ob, ob.nrow, ob.table, r.nobj_ec, ec.nrow, ec.table);
  EXPECT_EQ(nobj_ob, ob.nobj);
  EXPECT_TRUE(testing::same_bits(ob.table, ob_before)) << "the observed table is only read";
  EXPECT_EQ(ec.table.station_id(ec.nrow + 1), -1.0f);
  r.ec = testing::ids_and_numbers(ec.table, ec.nrow);
  return r;
}

const std::vector<testing::Station> kRun = row_of(110, 117, 30);
const std::vector<testing::Station> kWest = row_of(110, 112, 30);
const std::vector<testing::Station> kEast = row_of(115, 117, 30);

TEST(SingleStageMatching, OneToOne) {
  const Result at = match({kWest}, {kWest});
  EXPECT_EQ(at.npair, 1);
  EXPECT_EQ(at.nobj_ec, 0);
  EXPECT_EQ(at.ec, (Rows{{101, 1}, {102, 1}, {103, 1}}));

  // Rate 0.5 below 0.6: npair is 1 all the same and every forecast row is numbered 2.
  const Result below = match({{{110, 30}}}, {row_of(112, 114, 30)}, 0.6f);
  // npair is not a count of successful matches here, so a caller must look at the row numbers to
  // see whether a partner was found.
  EXPECT_EQ(below.npair, 1);
  EXPECT_EQ(below.nobj_ec, 1);
  EXPECT_EQ(below.ec, (Rows{{101, 2}, {102, 2}, {103, 2}}));
}

TEST(SingleStageMatching, MatchedGroupsInObservedOrderThenTheRest) {
  // Observed 1 and 3 match (forecast 2 and 1), observed 2 touches nothing: npair = 3, no row
  // numbered 2, the far forecast object last under nobj_ob + 1 = 4.
  const Result r =
      match({kWest, {{110, 40}}, row_of(120, 122, 30)}, {row_of(120, 122, 30), kWest, {{100, 50}}});
  EXPECT_EQ(r.npair, 3);
  EXPECT_EQ(r.nobj_ec, 1);
  EXPECT_EQ(r.ec, (Rows{{104, 1}, {105, 1}, {106, 1}, {101, 3}, {102, 3}, {103, 3}, {107, 4}}));
}

TEST(SingleStageMatching, EarlierObjectsTakeTheirPartnersFirst) {
  // Observed 1 (two stations) covers the six-station forecast object at 7 / 8; observed 2,
  // identical to it, would reach 1.0 but finds the pool empty.
  const Result r = match({row_of(110, 111, 30), row_of(110, 115, 30)}, {row_of(110, 115, 30)});
  // npair is 1 although there are two observed objects: the only forecast object is gone after the
  // first.
  EXPECT_EQ(r.npair, 1);
  EXPECT_EQ(r.nobj_ec, 0);
  EXPECT_EQ(r.ec, (Rows{{101, 1}, {102, 1}, {103, 1}, {104, 1}, {105, 1}, {106, 1}}));
}

// Either end alone would pass the minimum of 0.3, but the two together cover the run better, so
// both are taken as one group and both get number 1.
TEST(SingleStageMatching, TwoForecastObjectsTogether) {
  const Result r = match({kRun}, {kWest, kEast});
  EXPECT_EQ(r.npair, 1);
  EXPECT_EQ(r.nobj_ec, 0);
  EXPECT_EQ(r.ec, (Rows{{101, 1}, {102, 1}, {103, 1}, {104, 1}, {105, 1}, {106, 1}}));
}

TEST(SingleStageMatching, RateEqualToTheMinimumMatches) {
  // The elongated object with a station 4.0 east of it: rate exactly 0.2.
  const Result r = match({{{110, 30}, {113, 30}, {116, 30}, {119, 30}}}, {{{123, 30}}}, 0.2f);
  EXPECT_EQ(r.npair, 1);
  EXPECT_EQ(r.ec, (Rows{{101, 1}}));
}

// The stations lie about 20 degrees apart with a radius of 2, so the rate is 0. That would satisfy
// a minimum of 0 or -1, hence a positive rate is required as well.
TEST(SingleStageMatching, NoPositiveRateStaysUnmatchedEvenAtAZeroMinimum) {
  for (float min_rate : {0.0f, -1.0f}) {
    const Result r = match({{{110, 30}}}, {{{130, 30}}, {{131, 30}}}, min_rate);
    EXPECT_EQ(r.npair, 1);
    EXPECT_EQ(r.nobj_ec, 2);
    EXPECT_EQ(r.ec, (Rows{{101, 2}, {102, 2}}));
  }
}

TEST(SingleStageMatching, EmptySideChangesNothing) {
  auto ob = testing::grouped({kWest});
  auto ec = testing::grouped({}, 100.0f);
  int npair = 9, nobj_ob = 1, nobj_ec = 0;
  const float min_rate = 0.3f, radius = 2.0f;
  // With no forecast objects npair keeps the 9 it came in with, so its value after the call means
  // something only when both sides have objects.
  OB_MAT1(min_rate, radius, npair, nobj_ob, ob.nrow, ob.table, nobj_ec, ec.nrow, ec.table);
  EXPECT_EQ(npair, 9);
  EXPECT_EQ(nobj_ec, 0);
}

}  // namespace
}  // namespace rainobj
