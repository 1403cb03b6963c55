// identify_objects and match_objects against the method's entries on the same tables: the same
// rows, values and numbers bit for bit, every station carrying its row, and each pair naming
// exactly the identified objects whose stations it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "identification/identify_objects.h"
#include "identification/object_identification.h"
#include "matching/match_objects.h"
#include "matching/pair_matching.h"

namespace rainobj {
namespace {

// Clustered stations on a 0.25-degree lattice; rows 7001, 7002, ...; every fourth station twice.
std::vector<CoreStation> random_stations(std::mt19937& rng, int clusters) {
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<CoreStation> stations;
  std::int64_t row = 7000;
  for (int c = 0; c < clusters; ++c) {
    const float lon = 100.0f + 1.5f * static_cast<float>(pick(10));
    const float lat = 25.0f + 1.5f * static_cast<float>(pick(8));
    const int n = 1 + pick(8);
    for (int k = 0; k < n; ++k) {
      CoreStation s{
          ++row, static_cast<float>(50000 + pick(99)), lon + 0.25f * static_cast<float>(pick(4)),
          lat + 0.25f * static_cast<float>(pick(4)), 51.0f + static_cast<float>(pick(50))};
      stations.push_back(s);
      if (k % 4 == 0) {
        s.row = ++row;
        stations.push_back(s);
      }
    }
  }
  return stations;
}

StationTable method_table(const std::vector<CoreStation>& stations) {
  StationTable table(static_cast<int>(stations.size()));
  for (int r = 1; r <= static_cast<int>(stations.size()); ++r) {
    const CoreStation& s = stations[static_cast<std::size_t>(r - 1)];
    table.station_id(r) = s.station_id;
    table.lon(r) = s.lon;
    table.lat(r) = s.lat;
    table.object_no(r) = 10.0f;  // the altitude a station file gives
    table.value(r) = s.precip;
  }
  return table;
}

// The set holds the method's rows 1..nrow bit for bit and its object count.
void expect_same_rows(const ObjectSet& set, const StationTable& table, int nrow, int nobj) {
  ASSERT_EQ(static_cast<int>(set.stations.size()), nrow);
  ASSERT_EQ(set.count(), nobj);
  const StationTable rows = object_table(set);
  for (int r = 1; r <= nrow; ++r) {
    for (int c = 0; c < kStationColumns; ++c) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(rows.row(r)[static_cast<std::size_t>(c)]),
                std::bit_cast<std::uint32_t>(table.row(r)[static_cast<std::size_t>(c)]))
          << "row " << r << " column " << c;
    }
  }
}

// Each row of `input` appears once in `set`, with its values.
void expect_rows_kept(const std::vector<CoreStation>& input, const ObjectSet& set) {
  std::map<std::int64_t, const CoreStation*> by_row;
  for (const CoreStation& s : input) by_row[s.row] = &s;
  ASSERT_EQ(set.stations.size(), input.size());
  for (const CoreStation& s : set.stations) {
    const auto found = by_row.find(s.row);
    ASSERT_NE(found, by_row.end()) << "row " << s.row << " twice or unknown";
    EXPECT_EQ(s.station_id, found->second->station_id);
    EXPECT_EQ(s.lon, found->second->lon);
    EXPECT_EQ(s.lat, found->second->lat);
    EXPECT_EQ(s.precip, found->second->precip);
    by_row.erase(found);
  }
}

// The rows of pair k's object are exactly the rows of the identified objects it names.
void expect_pair_members(const ObjectSet& identified, const ObjectSet& matched, int k,
                         const std::vector<int>& objects) {
  std::vector<std::int64_t> named, held;
  for (int m : objects) {
    for (const CoreStation& s : identified.members(m)) named.push_back(s.row);
  }
  for (const CoreStation& s : matched.members(k)) held.push_back(s.row);
  std::sort(named.begin(), named.end());
  std::sort(held.begin(), held.end());
  EXPECT_EQ(named, held) << "pair " << k;
}

TEST(TypedCore, SameAsTheMethodWithRowsAndMergedObjects) {
  std::mt19937 rng(2207);
  int pairs_of_several = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const std::vector<CoreStation> obs = random_stations(rng, 1 + trial % 7);
    const std::vector<CoreStation> fcst = random_stations(rng, 1 + trial % 5);
    // A merge rate of 1.0 leaves every station alone, so matching has to gather them.
    const float rate_fcst = trial % 3 == 0 ? 1.0f : 0.3f;
    const float radius = trial % 2 == 0 ? 1.0f : 0.6f;

    const ObjectSet obs_set = identify_objects(obs, {0.3f, radius});
    const ObjectSet fcst_set = identify_objects(fcst, {rate_fcst, radius});
    int nrow_ob = static_cast<int>(obs.size()), nrow_ec = static_cast<int>(fcst.size());
    int nobj_ob = 0, nobj_ec = 0, npair = 0;
    StationTable sta_ob = method_table(obs), sta_ec = method_table(fcst);
    OBJE_STA_COM(0.3f, radius, nobj_ob, nrow_ob, sta_ob);
    OBJE_STA_COM(rate_fcst, radius, nobj_ec, nrow_ec, sta_ec);
    expect_same_rows(obs_set, sta_ob, nrow_ob, nobj_ob);
    expect_same_rows(fcst_set, sta_ec, nrow_ec, nobj_ec);
    expect_rows_kept(obs, obs_set);
    expect_rows_kept(fcst, fcst_set);

    const Matching matching = match_objects(obs_set, fcst_set, {0.2f, radius});
    OB_MAT2(0.2f, radius, npair, nobj_ob, nrow_ob, sta_ob, nobj_ec, nrow_ec, sta_ec);
    ASSERT_EQ(matching.pair_count, npair);
    expect_same_rows(matching.obs, sta_ob, nrow_ob, nobj_ob);
    expect_same_rows(matching.fcst, sta_ec, nrow_ec, nobj_ec);
    expect_rows_kept(obs, matching.obs);
    expect_rows_kept(fcst, matching.fcst);
    ASSERT_EQ(static_cast<int>(matching.pairs.size()), npair);
    for (int k = 1; k <= npair; ++k) {
      const MatchedPair& pair = matching.pairs[static_cast<std::size_t>(k - 1)];
      expect_pair_members(obs_set, matching.obs, k, pair.obs_objects);
      expect_pair_members(fcst_set, matching.fcst, k, pair.fcst_objects);
      EXPECT_GE(pair.rate, 0.2f) << "pair " << k;  // made only at the minimum rate or above
      EXPECT_LE(pair.rate, 1.0f) << "pair " << k;
      if (pair.fcst_objects.size() > 1 || pair.obs_objects.size() > 1) ++pairs_of_several;
    }
  }
  EXPECT_GT(pairs_of_several, 0) << "no pair merged objects: the cases test too little";
}

// The same stations on both sides: each side's stations all lie in the other's ellipse, so the
// pair is made at rate 1.0, by either matcher.
TEST(TypedCore, APairOfTheSameStationsIsMadeAtRateOne) {
  std::vector<CoreStation> stations;
  for (int k = 0; k < 6; ++k) {
    stations.push_back({k + 1, 57000.0f + static_cast<float>(k),
                        112.0f + 0.1f * static_cast<float>(k),
                        30.0f + 0.05f * static_cast<float>(k % 3), 60.0f});
  }
  const ObjectSet obs = identify_objects(stations, {0.3f, 1.0f});
  const ObjectSet fcst = identify_objects(stations, {0.2f, 1.0f});
  for (const Matcher matcher : {Matcher::kTwoStage, Matcher::kSingleStage}) {
    const Matching matching = match_objects(obs, fcst, {0.3f, 1.0f, matcher});
    ASSERT_EQ(matching.pair_count, 1);
    EXPECT_EQ(matching.pairs[0].rate, 1.0f);
  }
}

TEST(TypedCore, EmptySidesGiveNoObjectsAndNoPairs) {
  const ObjectSet none = identify_objects({}, {0.3f, 1.0f});
  EXPECT_EQ(none.count(), 0);
  EXPECT_TRUE(none.stations.empty());
  const std::vector<CoreStation> one = {{42, 57001.0f, 112.0f, 30.0f, 60.0f}};
  const ObjectSet single = identify_objects(one, {0.3f, 1.0f});
  ASSERT_EQ(single.count(), 1);
  EXPECT_EQ(single.members(1)[0].row, 42);
  const Matching matching = match_objects(single, none, {0.2f, 1.0f});
  EXPECT_EQ(matching.pair_count, 0);
  EXPECT_TRUE(matching.pairs.empty());
  ASSERT_EQ(matching.obs.count(), 1);
  EXPECT_EQ(matching.obs.members(1)[0].row, 42);
}

}  // namespace
}  // namespace rainobj
