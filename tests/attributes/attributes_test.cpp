/*
 * Checks how the attributes of an object (position, widths, axes, tilt, area and precipitation)
 * are computed from the stations that carry its number. Small hand-made station tables go through
 * OBJE_STA_VER, and the results are compared with values worked out by hand. The area under grid
 * code 0 also depends on a station list that is read from disk on first need, so several tests
 * look at whether and when that read happens. Row and pair counts are passed apart from the tables
 * and limit what is used of them.
 */
#include "attributes/attributes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "support/recording_observer.h"
#include "support/scratch_folder.h"

namespace rainobj {
namespace {

using testing::ScratchFolder;

// One table row without its id. The object number is a float, as in the table, and 0 marks a
// station that belongs to no object.
struct Station {
  float lon;
  float lat;
  float object_no;
  float value;
};

// Rows count from 1 and the id is the row number. The table has its full capacity whatever the
// number of stations, so callers must pass the row count separately.
StationTable make_table(const std::vector<Station>& stations) {
  StationTable table(kMaxStations);
  int r = 0;
  for (const Station& s : stations) {
    ++r;
    table.station_id(r) = static_cast<float>(r);
    table.lon(r) = s.lon;
    table.lat(r) = s.lat;
    table.object_no(r) = s.object_no;
    table.value(r) = s.value;
  }
  return table;
}

// Five stations whose covariance is [[2, 1], [1, 1]] exactly.
const std::vector<Station> kFive = {
    {117.0f, 30.5f, 1.0f, 60.0f}, {113.0f, 29.5f, 1.0f, 70.0f},  {116.0f, 31.5f, 1.0f, 80.0f},
    {114.0f, 28.5f, 1.0f, 90.0f}, {115.0f, 30.0f, 1.0f, 100.0f},
};
// One list station in each of their cells: (48, 22), (44, 21), (47, 23), (45, 20), (46, 21).
const char* const kFiveCellsList =
    "header\n"
    "1 3030 11700 0\n"
    "2 2930 11300 0\n"
    "3 3130 11600 0\n"
    "4 2830 11400 0\n"
    "5 3000 11500 0\n";

// Computes one pair only, so the stations of interest must carry object number 1.
PairAttributes attributes_of(const std::vector<Station>& stations, int grid_code,
                             LazyStationList& list) {
  PairAttributeTable attributes(kMaxPairs);
  const StationTable table = make_table(stations);
  const int nrows = static_cast<int>(stations.size());
  const int npair = 1;
  OBJE_STA_VER(attributes, nrows, npair, table, grid_code, list);
  return attributes(1);
}

// For grid codes other than 0, which never need the list. The named file does not exist, so an
// object of five stations under grid code 0 would end in a RunError here.
PairAttributes attributes_of(const std::vector<Station>& stations, int grid_code) {
  testing::WarningLog warnings;
  LazyStationList unused(StationListSource::file("no-such-list.dat"), warnings);
  return attributes_of(stations, grid_code, unused);
}

TEST(Attributes, FiveStationObject) {
  ScratchFolder folder;
  testing::WarningLog warnings;
  LazyStationList list(StationListSource::file(folder.write("sta2513.dat", kFiveCellsList)),
                       warnings);
  const PairAttributes a = attributes_of(kFive, 0, list);

  // (117 + 113 + 116 + 114 + 115) / 5 = 115 and (30.5 + 29.5 + 31.5 + 28.5 + 30) / 5 = 30.
  EXPECT_EQ(a.mean_lon, 115.0f);
  EXPECT_EQ(a.mean_lat, 30.0f);
  // A width is twice the root of the variance, and the variance divides by the number of stations,
  // not by one less: the squared longitude offsets 4 + 4 + 1 + 1 + 0 over 5 give 2.
  EXPECT_EQ(a.ew_width, 2.82842708f);  // 2 sqrt 2
  EXPECT_EQ(a.ns_width, 2.0f);
  // Eigenvalues (3 +- sqrt 5) / 2 from the solver, to its rounding.
  EXPECT_NEAR(a.major_axis, 3.23606801f, 1e-5f);  // 1 + sqrt 5
  EXPECT_NEAR(a.minor_axis, 1.23606801f, 1e-5f);  // sqrt 5 - 1
  // atan((sqrt 5 - 1) / 2) * 180 / 3.14: a little under 32, not the 31.72 degrees of pi.
  EXPECT_NEAR(a.tilt, 31.7335625f, 1e-3f);
  // Each of the five cells holds one list station and one object station, so each adds a share of
  // 1.
  EXPECT_EQ(a.area, 5.0f);
  EXPECT_EQ(a.mean_precip, 80.0f);
  EXPECT_EQ(a.max_precip, 100.0f);
  EXPECT_EQ(warnings.str(), "");

  // Four of the five latitudes lie halfway between two rows, so these cells also depend on the
  // rounding rule: 30.5 is 20.5 rows above 10 N, which rounds to 21 and gives row 22 when counted
  // from 1.
  const GridCell cells[] = {{48, 22}, {44, 21}, {47, 23}, {45, 20}, {46, 21}};
  for (std::size_t k = 0; k < kFive.size(); ++k) {
    const std::optional<GridCell> cell = grid_cell(kFive[k].lon, kFive[k].lat);
    ASSERT_TRUE(cell.has_value()) << k;
    EXPECT_EQ(cell->column, cells[k].column) << k;
    EXPECT_EQ(cell->row, cells[k].row) << k;
  }
}

TEST(Attributes, AreaByGridCode) {
  const PairAttributes listed = attributes_of(kFive, 1);
  struct Case {
    int grid_code;
    float area;
  };
  // Codes 1 to 3 multiply the number of stations by a fixed cell size. Codes without a size, here
  // 5 and -1, give an area of 0 and no error.
  const Case cases[] = {
      {1, 1.25f},      // 5 x 0.25
      {2, 6.328125f},  // 5 x 1.125 x 1.125
      {3, 7.8125f},    // 5 x 1.25 x 1.25
      {5, 0.0f},      {-1, 0.0f},
  };
  for (const Case& c : cases) {
    const PairAttributes a = attributes_of(kFive, c.grid_code);
    EXPECT_EQ(a.area, c.area) << c.grid_code;
    // Everything but the area is independent of the grid code.
    PairAttributes others = a;
    // Taking over the baseline's area lets a single comparison cover all the remaining attributes.
    others.area = listed.area;
    EXPECT_EQ(others.values(), listed.values()) << c.grid_code;
  }
}

// Under grid code 0 a cell adds the object's stations in it divided by the list's stations in it.
// Cell (45, 20) has an object station but no list station and adds nothing, so the sum has four
// terms for five occupied cells.
TEST(Attributes, AreaIsTheObjectsShareOfEachCellsListStations) {
  ScratchFolder folder;
  testing::WarningLog warnings;
  LazyStationList list(
      StationListSource::file(folder.write("sta2513.dat",
                                           "header\n"
                                           "1 3030 11700 0\n"  // (48, 22): 2 list stations
                                           "2 3040 11710 0\n"
                                           "3 2930 11300 0\n"  // (44, 21): 3 list stations
                                           "4 2940 11310 0\n"
                                           "5 2940 11250 0\n"
                                           "6 3130 11600 0\n"    // (47, 23): 1
                                           "7 3000 11500 0\n"    // (46, 21): 1; (45, 20) has none
                                           "8 3000 6900 0\n")),  // outside the grid
      warnings);
  std::vector<Station> stations = kFive;
  // Column 1 starts just above 69.5 E, so 69.4 falls in column 0. Both added stations still belong
  // to the object but have no cell to add to.
  stations.push_back({69.4f, 30.0f, 1.0f, 60.0f});   // outside the grid: left out
  stations.push_back({69.0f, 300.0f, 1.0f, 60.0f});  // far outside
  const PairAttributes a = attributes_of(stations, 0, list);
  // Columns in increasing order: 1/3 + 1 + 1 + 1/2, summed in single precision.
  EXPECT_EQ(a.area, 2.83333349f);
}

TEST(Attributes, FourStationsGiveOnlyThePosition) {
  std::vector<Station> stations(kFive.begin(), kFive.begin() + 4);
  // A fifth station of the object beyond the row count is not part of the table.
  stations.push_back(kFive[4]);
  PairAttributeTable attributes(kMaxPairs);
  const StationTable table = make_table(stations);
  testing::WarningLog warnings;
  LazyStationList list(StationListSource::file("no-such-list.dat"), warnings);
  // The row count is 4 although the table holds five stations of the object. With the fifth row
  // counted, the object would be large enough for every attribute, and grid code 0 would ask for
  // the missing list.
  OBJE_STA_VER(attributes, 4, 1, table, 0, list);

  const PairAttributes& a = attributes(1);
  EXPECT_EQ(a.mean_lon, 115.0f);  // (117 + 113 + 116 + 114) / 4
  EXPECT_EQ(a.mean_lat, 30.0f);   // (30.5 + 29.5 + 31.5 + 28.5) / 4
  const auto v = a.values();
  // Positions 0 and 1 are the mean longitude and latitude; everything from 2 on needs at least
  // five stations.
  for (int k = 2; k < kAttributeCount; ++k) EXPECT_EQ(v[static_cast<std::size_t>(k)], 0.0f) << k;
  EXPECT_FALSE(list.was_read());
}

TEST(Attributes, AxisAlignedObjects) {
  struct Case {
    const char* name;
    std::vector<Station> stations;
    PairAttributes expected;
  };
  // Expected values stand in the order mean position, east-west and north-south width, major and
  // minor axis, tilt, area, mean and maximum precipitation. For the meridian the latitudes 30 to
  // 34 have variance 2, so the width is 2 sqrt 2. For the square each variance is 4 / 5, so every
  // width is 2 sqrt 0.8 = 1.78885.
  const Case cases[] = {
      {"meridian",
       {{116.0f, 30.0f, 1.0f, 60.0f},
        {116.0f, 31.0f, 1.0f, 60.0f},
        {116.0f, 32.0f, 1.0f, 60.0f},
        {116.0f, 33.0f, 1.0f, 60.0f},
        {116.0f, 34.0f, 1.0f, 60.0f}},
       {116.0f, 32.0f, 0.0f, 2.82842708f, 2.82842708f, 0.0f, 90.0f, 0.0f, 60.0f, 60.0f}},
      {"parallel",
       {{110.0f, 30.0f, 1.0f, 51.0f},
        {111.0f, 30.0f, 1.0f, 52.0f},
        {112.0f, 30.0f, 1.0f, 53.0f},
        {113.0f, 30.0f, 1.0f, 54.0f},
        {114.0f, 30.0f, 1.0f, 55.0f}},
       {112.0f, 30.0f, 2.82842708f, 0.0f, 2.82842708f, 0.0f, 0.0f, 0.0f, 53.0f, 55.0f}},
      // Equal spreads, no covariance: the north-south axis is the major one.
      {"square",
       {{110.0f, 30.0f, 1.0f, 60.0f},
        {112.0f, 30.0f, 1.0f, 60.0f},
        {110.0f, 32.0f, 1.0f, 60.0f},
        {112.0f, 32.0f, 1.0f, 60.0f},
        {111.0f, 31.0f, 1.0f, 60.0f}},
       {111.0f, 31.0f, 1.78885436f, 1.78885436f, 1.78885436f, 1.78885436f, 90.0f, 0.0f, 60.0f,
        60.0f}},
  };
  // Grid code 7 has no cell size, which is why each expected area is 0. The values are compared
  // exactly, without a tolerance.
  for (const Case& c : cases) {
    EXPECT_EQ(attributes_of(c.stations, 7).values(), c.expected.values()) << c.name;
  }
}

TEST(Attributes, RoundingLevelNegativeEigenvalueGivesZeroWidth) {
  // Five stations on a sloped line: the solver leaves the smaller eigenvalue at about -2.4e-9,
  // whose root would be NaN.
  const std::vector<Station> line = {
      {110.0f, 30.0f, 1.0f, 60.0f},
      {110.099998f, 30.2999992f, 1.0f, 60.0f},
      {110.199997f, 30.6000004f, 1.0f, 60.0f},
      {110.300003f, 30.8999996f, 1.0f, 60.0f},
      {110.400002f, 31.2000008f, 1.0f, 60.0f},
  };
  const PairAttributes a = attributes_of(line, 1);
  EXPECT_FALSE(std::isnan(a.minor_axis));
  EXPECT_GE(a.minor_axis, 0.0f);
  // The bound leaves room for a rounding residue of either sign: an eigenvalue of +2.4e-9 would
  // give 2 sqrt(2.4e-9), about 1e-4.
  EXPECT_LT(a.minor_axis, 1e-3f);
  EXPECT_NEAR(a.major_axis, 0.894428f, 1e-5f);  // 2 sqrt(0.2): the line's own spread
  EXPECT_NEAR(a.tilt, 71.6013489f, 1e-3f);      // atan(3) * 180 / 3.14
}

TEST(Attributes, EntriesAreResetAndTheTableGrowsPastTheCapacity) {
  PairAttributeTable attributes(kMaxPairs);
  // Marks every entry with values that no object below produces, so an entry that is not reset
  // shows up.
  PairAttributes stale;
  stale.mean_lon = 7.0f;
  stale.area = 7.0f;
  attributes.fill(stale);

  const StationTable table = make_table({
      {100.0f, 20.0f, 22.0f, 60.0f},
      {102.0f, 22.0f, 22.0f, 60.0f},
      {105.0f, 25.0f, 25.0f, 60.0f},
      {104.0f, 24.0f, 0.0f, 60.0f},  // unmatched
  });
  testing::WarningLog warnings;
  LazyStationList list(StationListSource::file("no-such-list.dat"), warnings);
  // The pair count is 25 but only numbers 22 and 25 have stations. Numbers without stations must
  // still be cleared, and the table must reach the last pair.
  OBJE_STA_VER(attributes, 4, 25, table, 0, list);

  // Ends the test before the reads below can index past a table that did not grow.
  ASSERT_GE(attributes.size(), 25);
  EXPECT_EQ(attributes(1).values(), PairAttributes{}.values());  // no rows: all 0.0
  EXPECT_EQ(attributes(20).values(), PairAttributes{}.values());
  // The mean of 100 and 102. The row with object number 0 does not enter any pair.
  EXPECT_EQ(attributes(22).mean_lon, 101.0f);
  EXPECT_EQ(attributes(22).mean_lat, 21.0f);
  EXPECT_EQ(attributes(25).mean_lon, 105.0f);
  // A single station gives a position and no area, so grid code 0 gets by without the missing
  // list.
  EXPECT_EQ(attributes(25).area, 0.0f);
}

TEST(Attributes, NoPairsLeavesTheTableAlone) {
  PairAttributeTable attributes(kMaxPairs);
  const StationTable table = make_table(kFive);
  testing::WarningLog warnings;
  LazyStationList list(StationListSource::file("no-such-list.dat"), warnings);
  // With a pair count of 0 no object is looked at, so even this five-station object under grid
  // code 0 does not cause the list to be read.
  OBJE_STA_VER(attributes, 5, 0, table, 0, list);
  EXPECT_EQ(attributes(1).values(), PairAttributes{}.values());
  EXPECT_FALSE(list.was_read());
}

TEST(StationListUse, ReadOnlyWhenAnAreaNeedsIt) {
  ScratchFolder folder;
  const auto missing = folder.path() / "sta2513.dat";
  testing::WarningLog warnings;
  LazyStationList list(StationListSource::file(missing), warnings);

  // Small objects under grid code 0 and a large one under another code need no list.
  PairAttributeTable attributes(kMaxPairs);
  std::vector<Station> stations = kFive;
  // The large object is number 2 and a lone station is number 1, so the pair count decides whether
  // the large one is computed.
  for (Station& s : stations) s.object_no = 2.0f;
  stations.push_back({100.0f, 20.0f, 1.0f, 60.0f});
  const StationTable table = make_table(stations);
  // One pair covers only the lone station. The next call includes the large object, but grid code
  // 1 takes its area from a fixed cell size.
  OBJE_STA_VER(attributes, 6, 1, table, 0, list);
  OBJE_STA_VER(attributes, 6, 2, table, 1, list);
  EXPECT_FALSE(list.was_read());
  EXPECT_FALSE(std::filesystem::exists(missing));

  // The five-station object under grid code 0 needs it: a missing list stops the run.
  try {
    OBJE_STA_VER(attributes, 6, 2, table, 0, list);
    FAIL() << "no error for a missing list that an area needs";
  } catch (const RunError& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
}

TEST(StationListUse, ReadAtMostOnce) {
  ScratchFolder folder;
  testing::WarningLog warnings;
  const auto file = folder.write("sta2513.dat", kFiveCellsList);
  LazyStationList list(StationListSource::file(file), warnings);
  const StationTable table = make_table(kFive);
  PairAttributeTable ob(kMaxPairs);
  OBJE_STA_VER(ob, 5, 1, table, 0, list);
  EXPECT_TRUE(list.was_read());

  // A second side in the same run uses the counts already read.
  std::filesystem::remove(file);
  // With the file gone, another attempt to read it would throw as for any missing list, so getting
  // an area at all shows that the counts were kept.
  PairAttributeTable ec(kMaxPairs);
  OBJE_STA_VER(ec, 5, 1, table, 0, list);
  EXPECT_EQ(ec(1).area, 5.0f);
  EXPECT_EQ(ob(1).area, 5.0f);
}

}  // namespace
}  // namespace rainobj
