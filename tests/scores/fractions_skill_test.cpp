// Fractions skill score at stations: a hand-checked network, the cell index against all pairs,
// and the empty denominators.
#include "scores/fractions_skill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "rainobj/rainobj.h"
#include "scores/case_scores.h"

namespace rainobj {
namespace {

// The score by its definition, every station against every other.
std::vector<FssSums> all_pairs(const std::vector<ComparedStation>& stations, float radius,
                               const std::vector<FssThresholds>& thresholds) {
  std::vector<FssSums> sums;
  for (const FssThresholds& t : thresholds) {
    FssSums s;
    s.radius = radius;
    s.stations = static_cast<std::int64_t>(stations.size());
    for (const ComparedStation& a : stations) {
      std::int64_t m = 0, ko = 0, kf = 0;
      for (const ComparedStation& b : stations) {
        if (!within_radius(a, b, radius)) continue;
        ++m;
        ko += b.obs > t.obs;
        kf += b.fcst > t.fcst;
      }
      s.obs_above += a.obs > t.obs;
      const double po = static_cast<double>(ko) / static_cast<double>(m);
      const double pf = static_cast<double>(kf) / static_cast<double>(m);
      s.squared_differences += (pf - po) * (pf - po);
      s.fcst_squares += pf * pf;
      s.obs_squares += po * po;
    }
    sums.push_back(s);
  }
  return sums;
}

TEST(FractionsSkill, FiveStationsByHand) {
  // On a line at 0, 1, 2, 3 and 10 degrees; radius 1 reaches the next station (exactly 1.0
  // counts). Po = 1/2, 2/3, 1/3, 1/2, 1; Pf = 1, 2/3, 1/3, 0, 0.
  const std::vector<ComparedStation> stations = {
      {0, 30, 60, 60}, {1, 30, 0, 60}, {2, 30, 60, 0}, {3, 30, 0, 0}, {10, 30, 60, 0}};
  const std::vector<FssThresholds> at50 = {{50, 50}};
  const std::vector<FssSums> sums = fss_sums(stations, 1.0f, at50);
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(sums[0].stations, 5);
  EXPECT_EQ(sums[0].obs_above, 3);
  EXPECT_NEAR(sums[0].squared_differences, 1.5, 1e-15);
  EXPECT_NEAR(sums[0].fcst_squares, 14.0 / 9.0, 1e-15);
  EXPECT_NEAR(sums[0].obs_squares, 1.5 + 5.0 / 9.0, 1e-15);
  const FssScores score = fss_from(sums[0]);
  ASSERT_TRUE(score.fss);
  EXPECT_NEAR(*score.fss, 38.0 / 65.0, 1e-15);
  EXPECT_NEAR(*score.uniform, 0.8, 1e-15);
}

TEST(FractionsSkill, CellIndexGivesTheSumsOfAllPairs) {
  // Clustered, spread and dry stations, repeated positions, one without a position; every radius
  // from none to wider than the network, two threshold pairs in one pass.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> lon(100.0f, 112.0f), lat(20.0f, 28.0f);
  std::uniform_real_distribution<float> value(0.0f, 120.0f);
  std::vector<ComparedStation> stations;
  for (int k = 0; k < 500; ++k) {
    const float x = k < 200 ? 105.0f + lon(random) / 100.0f : lon(random);
    stations.push_back({x, lat(random), value(random), value(random)});
  }
  // A dry region with one wet station at its edge: most of it is out of every wet reach.
  std::uniform_real_distribution<float> dry_lon(120.0f, 130.0f), dry(0.0f, 20.0f);
  for (int k = 0; k < 150; ++k)
    stations.push_back({dry_lon(random), lat(random), dry(random), dry(random)});
  stations.push_back({120.0f, 24.0f, 20.0f, 70.0f});
  stations.push_back(stations[3]);
  stations.push_back({std::numeric_limits<float>::quiet_NaN(), 25.0f, 80.0f, 10.0f});
  const std::vector<FssThresholds> thresholds = {{50, 50}, {25, 60}};
  for (const float radius : {0.0f, 0.05f, 0.3f, 1.0f, 2.5f, 40.0f}) {
    SCOPED_TRACE(radius);
    const std::vector<FssSums> fast = fss_sums(stations, radius, thresholds);
    const std::vector<FssSums> slow = all_pairs(stations, radius, thresholds);
    ASSERT_EQ(fast.size(), slow.size());
    for (std::size_t t = 0; t < fast.size(); ++t) {
      EXPECT_EQ(fast[t].radius, radius);
      EXPECT_EQ(fast[t].stations, slow[t].stations);
      EXPECT_EQ(fast[t].obs_above, slow[t].obs_above);
      EXPECT_EQ(fast[t].squared_differences, slow[t].squared_differences);
      EXPECT_EQ(fast[t].fcst_squares, slow[t].fcst_squares);
      EXPECT_EQ(fast[t].obs_squares, slow[t].obs_squares);
    }
  }
}

TEST(FractionsSkill, NoValueWithoutRainOrStations) {
  // Nothing above on either side: no score, the reference at 0.5; no stations: neither.
  const std::vector<ComparedStation> dry = {{0, 0, 1, 2}, {0.5f, 0, 3, 4}};
  const std::vector<FssThresholds> at50 = {{50, 50}};
  const FssScores dry_score = fss_from(fss_sums(dry, 1.0f, at50)[0]);
  EXPECT_FALSE(dry_score.fss);
  EXPECT_EQ(dry_score.uniform, 0.5);
  const FssScores none = fss_from(fss_sums({}, 1.0f, at50)[0]);
  EXPECT_FALSE(none.fss);
  EXPECT_FALSE(none.uniform);
  // Rain on one side only: a score of 0.
  const std::vector<ComparedStation> one_side = {{0, 0, 60, 2}, {0.5f, 0, 3, 4}};
  EXPECT_EQ(fss_from(fss_sums(one_side, 1.0f, at50)[0]).fss, 0.0);
}

TEST(FractionsSkill, ComparesTheContingencysStationsAtTheObservedPositions) {
  // Station 2's second observed record and station 3 (forecast only) are left out; the
  // forecast file's positions are not used.
  const std::vector<StationValue> observed = {{1, 60, 110, 30}, {2, 70, 111, 30}, {2, 0, 0, 0}};
  const std::vector<StationValue> forecast = {{2, 55, 50, 50}, {1, 10, 50, 50}, {3, 90, 0, 0}};
  const std::vector<ComparedStation> stations = compared_stations(observed, forecast, Settings{});
  ASSERT_EQ(stations.size(), 2u);
  EXPECT_EQ(stations[0].lon, 111.0f);
  EXPECT_EQ(stations[0].obs, 70.0f);
  EXPECT_EQ(stations[0].fcst, 55.0f);
  EXPECT_EQ(stations[1].lon, 110.0f);
  EXPECT_EQ(stations[1].fcst, 10.0f);
}

}  // namespace
}  // namespace rainobj
