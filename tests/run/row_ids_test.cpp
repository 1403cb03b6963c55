// Row ids follow the rows: identification and matching move whole rows (values and id together),
// so after either step every row still holds the values of the input record its id names.
// The cases hold exact duplicate rows, which no comparison of values can tell apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "common/station_table.h"
#include "identification/object_identification.h"
#include "matching/pair_matching.h"
#include "rainobj/rainobj.h"

namespace rainobj {
namespace {

// Clusters on a coarse lattice, every third station written twice (same id, place and value),
// row ids 1001, 1002, ... in row order.
StationTable case_with_duplicates(unsigned seed, int clusters, int& nrow) {
  std::mt19937 rng(seed);
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<std::array<float, kStationColumns>> rows;
  for (int c = 0; c < clusters; ++c) {
    const float lon = 100.0f + 2.0f * static_cast<float>(pick(12));
    const float lat = 25.0f + 2.0f * static_cast<float>(pick(8));
    const int n = 1 + pick(9);
    for (int k = 0; k < n; ++k) {
      const std::array<float, kStationColumns> row = {
          static_cast<float>(50000 + pick(60)), lon + 0.25f * static_cast<float>(pick(5)),
          lat + 0.25f * static_cast<float>(pick(5)), 10.0f, 51.0f + static_cast<float>(pick(40))};
      rows.push_back(row);
      if (k % 3 == 0) rows.push_back(row);
    }
  }
  nrow = static_cast<int>(rows.size());
  StationTable table(nrow);
  for (int r = 1; r <= nrow; ++r) {
    std::copy(rows[static_cast<std::size_t>(r - 1)].begin(),
              rows[static_cast<std::size_t>(r - 1)].end(), table.row(r).begin());
    table.row_id(r) = 1000 + r;
  }
  return table;
}

// Every id of `input` appears once in rows 1..nrow of `table`, and each row holds the station
// id, place and value of the input row its id names.
void expect_ids_follow_rows(const StationTable& input, const StationTable& table, int nrow) {
  std::vector<int> seen(static_cast<std::size_t>(nrow) + 1, 0);
  for (int r = 1; r <= nrow; ++r) {
    const std::int64_t id = table.row_id(r);
    ASSERT_GE(id, 1001) << "row " << r;
    ASSERT_LE(id, 1000 + nrow) << "row " << r;
    const int from = static_cast<int>(id - 1000);
    ++seen[static_cast<std::size_t>(from)];
    EXPECT_EQ(table.station_id(r), input.station_id(from)) << "row " << r;
    EXPECT_EQ(table.lon(r), input.lon(from)) << "row " << r;
    EXPECT_EQ(table.lat(r), input.lat(from)) << "row " << r;
    EXPECT_EQ(table.value(r), input.value(from)) << "row " << r;
  }
  for (int from = 1; from <= nrow; ++from) {
    EXPECT_EQ(seen[static_cast<std::size_t>(from)], 1) << "input row " << from;
  }
}

TEST(RowIds, FollowRowsThroughIdentificationAndMatching) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    int nrow_ob = 0, nrow_ec = 0;
    const StationTable input_ob = case_with_duplicates(seed, 6, nrow_ob);
    const StationTable input_ec = case_with_duplicates(seed + 1000, 6, nrow_ec);
    StationTable ob = input_ob, ec = input_ec;
    int nobj_ob = 0, nobj_ec = 0, npair = 0;
    OBJE_STA_COM(0.3f, 1.0f, nobj_ob, nrow_ob, ob);
    OBJE_STA_COM(0.3f, 1.0f, nobj_ec, nrow_ec, ec);
    expect_ids_follow_rows(input_ob, ob, nrow_ob);
    expect_ids_follow_rows(input_ec, ec, nrow_ec);
    OB_MAT2(0.1f, 1.0f, npair, nobj_ob, nrow_ob, ob, nobj_ec, nrow_ec, ec);
    expect_ids_follow_rows(input_ob, ob, nrow_ob);
    expect_ids_follow_rows(input_ec, ec, nrow_ec);
  }
}

TEST(RowIds, GrowWithTheTableAndClearToZero) {
  StationTable table(2);
  table.row_id(2) = 7;
  table.ensure_rows(5);
  EXPECT_EQ(table.row_id(2), 7);
  EXPECT_EQ(table.row_id(5), 0);
  StationTable other(1);
  other.copy_row(1, table, 2);
  EXPECT_EQ(other.row_id(1), 7);
  table.clear();
  EXPECT_EQ(table.row_id(2), 0);
}

// Records in memory: one below the threshold first, then two clusters with every other station
// given twice, so that kept rows are not the records' places and equal rows abound.
std::vector<StationRecord> records_with_duplicates(float shift) {
  std::vector<StationRecord> records = {{56999.0f, 100.0f, 20.0f, 10.0f, 30.0f}};
  for (int k = 0; k < 8; ++k) {
    const float lon = (k < 4 ? 112.0f : 116.0f) + shift + 0.5f * static_cast<float>(k % 2);
    const float lat = 30.0f + 0.5f * static_cast<float>(k % 4 / 2);
    const StationRecord r{static_cast<float>(57000 + k % 3), lon, lat, 10.0f, 60.0f + k % 2};
    records.push_back(r);
    if (k % 2 == 0) records.push_back(r);
  }
  return records;
}

// Each kept station names its record, once, and carries the object numbers of the identified and
// matched rows of that record.
void expect_kept_by_row(const CaseResult& result, const SideResult& side,
                        const std::vector<StationRecord>& records) {
  std::map<std::int64_t, float> matched_object;
  for (const ObjectStation& s : side.matched) matched_object[s.row] = s.object_no;
  std::map<std::int64_t, int> seen;
  const std::vector<KeptStation> kept = result.kept_stations(side);
  ASSERT_EQ(kept.size(), side.identified.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const KeptStation& s = kept[i];
    ASSERT_GE(s.row, 2) << "the first record is below the threshold";
    ASSERT_LE(s.row, static_cast<std::int64_t>(records.size()));
    EXPECT_EQ(++seen[s.row], 1) << "record " << s.row;
    const StationRecord& r = records[static_cast<std::size_t>(s.row - 1)];
    EXPECT_EQ(s.station_id, r.station_id);
    EXPECT_EQ(s.lon, r.lon);
    EXPECT_EQ(s.lat, r.lat);
    EXPECT_EQ(s.precip, r.precip);
    EXPECT_EQ(s.row, side.identified[i].row);
    EXPECT_EQ(static_cast<float>(s.object_matched), matched_object.at(s.row)) << "record " << s.row;
  }
  EXPECT_EQ(seen.size(), records.size() - 1);
}

TEST(RowIds, KeptStationsPairTheirRowsByRecord) {
  // Merge rates of 1.0 merge nothing: equal stations become separate objects, which matching
  // regroups; only the row tells such stations apart.
  for (const float merge_rate : {0.3f, 1.0f}) {
    SCOPED_TRACE(merge_rate);
    const std::vector<StationRecord> obs = records_with_duplicates(0.0f);
    const std::vector<StationRecord> fcst = records_with_duplicates(0.25f);
    CaseInput input;
    input.observed = StationSource::records(obs, "obs");
    input.forecast = StationSource::records(fcst, "fcst");
    input.station_list = StationListSource::stations({{60001.0f, 112.0f, 30.0f}}, "list");
    input.settings.merge_rate_obs = merge_rate;
    input.settings.merge_rate_fcst = merge_rate;
    const CaseResult result = verify_case(input);
    ASSERT_GE(result.npair, 1);
    expect_kept_by_row(result, result.observed, obs);
    expect_kept_by_row(result, result.forecast, fcst);
  }
}

}  // namespace
}  // namespace rainobj
