/*
 * Checks how a station list file becomes a count of stations in each cell of a one-degree grid.
 * Coordinates written as degrees and minutes in one number are turned into decimal degrees, these
 * are matched to the nearest cell, and the cell's count goes up by one. The tests take the two
 * conversions first and then whole files with short, damaged or oversized content. A file that
 * cannot be opened or has no header ends in a RunError, while a bad or incomplete record only ends
 * the reading with a warning and keeps what came before.
 */
#include "attributes/station_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include "common/run_error.h"
#include "common/station_table.h"
#include "support/recording_observer.h"
#include "support/scratch_folder.h"

namespace rainobj {
namespace {

using testing::ScratchFolder;

// Sum over the whole grid. Comparing it with the expected cells shows that no station was counted
// anywhere else.
float total_count(const CellCounts& counts) {
  float total = 0.0f;
  for (const float c : counts.values()) total = total + c;
  return total;
}

TEST(DegreesMinutes, ConvertsTruncatedDegreesAndMinutes) {
  struct Case {
    float x;
    float expected;
  };
  // The number is cut to a whole one, then split at the hundreds: 3954 gives 39 and 54. For -3954
  // both parts are negative, -39 and -54, so the result is -39.9; rounding down to -40 would leave
  // +46 minutes and a different place.
  const Case cases[] = {
      {3954.0f, 39.0f + 54.0f / 60.0f},    // 39 degrees 54 minutes
      {3954.9f, 39.0f + 54.0f / 60.0f},    // the fraction of x is dropped
      {11628.0f, 116.0f + 28.0f / 60.0f},  // 116 degrees 28 minutes
      {-3954.0f, -39.0f - 54.0f / 60.0f},  // remainder keeps the sign of v
      {-0.7f, 0.0f},
      {59.0f, 59.0f / 60.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(degrees_minutes(c.x), c.expected) << c.x;
}

TEST(DegreesMinutes, UnrepresentableValuesGiveNaN) {
  const float inf = std::numeric_limits<float>::infinity();
  // The finite cases lie just outside the range of an int: 2147483648 is one above its maximum,
  // and -2147483904 is the next float below its minimum. The check has to come before the
  // conversion, since converting a float that does not fit is undefined in C++.
  for (const float x : {std::nanf(""), inf, -inf, 2147483648.0f, -2147483904.0f, 1.0e20f}) {
    EXPECT_TRUE(std::isnan(degrees_minutes(x))) << x;
  }
  // The extremes that fit an int still convert.
  EXPECT_TRUE(std::isfinite(degrees_minutes(-2147483648.0f)));
  EXPECT_TRUE(std::isfinite(degrees_minutes(2147483520.0f)));
}

TEST(GridCell, NearestCellWithHalvesAwayFromZero) {
  struct Case {
    float lon;
    float lat;
    std::optional<GridCell> expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The distance from 70 E or 10 N is rounded first and 1 is added afterwards, and the order
  // matters for halves. 69.5 gives -0.5, rounds to -1 and lands in column 0, while 70.5 gives 0.5,
  // rounds to 1 and lands in column 2. Rounding the distance from 69 E would put 69.5 in column 1.
  // Valid columns are 1 to 71 and valid rows 1 to 51.
  const Case cases[] = {
      {70.0f, 10.0f, GridCell{1, 1}},       {69.5f, 30.0f, std::nullopt},     // column 0
      {69.51f, 30.0f, GridCell{1, 21}},     {70.5f, 30.0f, GridCell{2, 21}},  // half away from zero
      {70.49f, 30.0f, GridCell{1, 21}},     {139.99f, 30.0f, GridCell{71, 21}},
      {140.49f, 60.49f, GridCell{71, 51}},  {140.5f, 30.0f, std::nullopt},  // column 72
      {100.0f, 9.5f, std::nullopt},                                         // row 0
      {100.0f, 60.5f, std::nullopt},                                        // row 52
      {std::nanf(""), 30.0f, std::nullopt}, {100.0f, inf, std::nullopt},
      {1.0e30f, 30.0f, std::nullopt},       {-1.0e30f, 30.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<GridCell> cell = grid_cell(c.lon, c.lat);
    // Both sides must agree on having a cell before either is dereferenced; the loop moves on when
    // both are empty.
    ASSERT_EQ(cell.has_value(), c.expected.has_value()) << c.lon << " " << c.lat;
    if (!cell) continue;
    EXPECT_EQ(cell->column, c.expected->column) << c.lon << " " << c.lat;
    EXPECT_EQ(cell->row, c.expected->row) << c.lon << " " << c.lat;
  }
}

TEST(StationList, HeaderOnlyGivesNoStationsAndEmptyCells) {
  ScratchFolder folder;
  const auto file = folder.write("sta2513.dat", "stations lat lon alt\n");
  testing::WarningLog warnings;
  const StationList list = read_station_list_file(file, warnings);
  EXPECT_TRUE(list.stations.empty());
  // The first index is the column (longitude) and the second the row (latitude), also in the
  // count(column, row) reads below.
  ASSERT_EQ(list.list_count.rows(), kGridColumns);
  ASSERT_EQ(list.list_count.cols(), kGridRows);
  EXPECT_EQ(total_count(list.list_count), 0.0f);
  EXPECT_EQ(warnings.str(), "");
}

TEST(StationList, PositionsCellsAndStationsOutsideTheGrid) {
  ScratchFolder folder;
  const auto file = folder.write("sta2513.dat",
                                 "header line\n"
                                 "52101 4249 9331 1000\n"  // 42 49 N, 93 31 E: cell (25, 34)
                                 "1 930 11600 0\n"         // 9.5 N: row 0
                                 "2 6030 11600 0\n"        // 60.5 N: row 52
                                 "3 6029 11600 0\n"        // 60 29 N: row 51
                                 "4 3954 11628 50\n"       // cell (47, 31)
                                 "5 3958 11620 50\n"       // the same cell
                                 "6 1e20 11600 0\n"        // no latitude: not counted
                                 "7 3954\n"                // a record cut short by the end
  );
  testing::WarningLog warnings;
  const StationList list = read_station_list_file(file, warnings);

  // Stations outside the grid and the one without a latitude stay in the list; only the incomplete
  // last record is dropped.
  ASSERT_EQ(list.stations.size(), 7u);
  EXPECT_EQ(list.stations[0].station_id, 52101.0f);
  EXPECT_EQ(list.stations[0].lat, 42.0f + 49.0f / 60.0f);
  EXPECT_EQ(list.stations[0].lon, 93.0f + 31.0f / 60.0f);
  EXPECT_EQ(list.stations[4].lat, 39.0f + 54.0f / 60.0f);
  EXPECT_EQ(list.stations[4].lon, 116.0f + 28.0f / 60.0f);
  EXPECT_TRUE(std::isnan(list.stations[6].lat));

  const CellCounts& count = list.list_count;
  EXPECT_EQ(count(25, 34), 1.0f);
  EXPECT_EQ(count(47, 51), 1.0f);
  EXPECT_EQ(count(47, 31), 2.0f);
  // One station in (25, 34), one in (47, 51) and two in (47, 31). The other three of the seven
  // have no cell.
  EXPECT_EQ(total_count(count), 4.0f);
  EXPECT_EQ(warnings.str(), "rainobj: " + file.string() +
                                ": line 9: the file ends inside a record (2 of 4 numbers); it "
                                "is left out, 7 list stations read\n");
}

TEST(StationList, ExtraColumnsAndGbkNamesAreDropped) {
  // The network's own list: altitude, two more columns and a GBK name, CR LF line ends.
  ScratchFolder folder;
  // A record takes the first four numbers of its line and ignores the rest, so neither the extra
  // columns nor the name bytes, which are not numbers, may raise a warning.
  const auto file =
      folder.write("sta2513.dat",
                   "diamond 17 \xBD\xAD\xCE\xF7\xCA\xA1\xD5\xBE\xB5\xE3 86\r\n"  // 江西省站点
                   "57598 2902 11435 147.4 6 1 \xD0\xDE\xCB\xAE\r\n"             // 修水
                   "57694 2832 11423 256.2 6 1 \xCD\xAD\xB9\xC4 \r\n"            // 铜鼓
                   "58606 2833 11557 49.8 6 1 \xC4\xCF\xB2\xFD\r\n");            // 南昌
  testing::WarningLog warnings;
  const StationList list = read_station_list_file(file, warnings);

  ASSERT_EQ(list.stations.size(), 3u);
  EXPECT_EQ(list.stations[0].station_id, 57598.0f);
  EXPECT_EQ(list.stations[0].lat, 29.0f + 2.0f / 60.0f);
  EXPECT_EQ(list.stations[0].lon, 114.0f + 35.0f / 60.0f);
  EXPECT_EQ(list.stations[2].station_id, 58606.0f);
  // 114.58 is 44.58 degrees east of 70, which rounds to 45 and gives column 46; 29.03 is 19.03
  // degrees north of 10 and gives row 20.
  EXPECT_EQ(list.list_count(46, 20), 1.0f);  // 114.58 E 29.03 N
  EXPECT_EQ(list.list_count(45, 20), 1.0f);  // 114.38 E 28.53 N
  EXPECT_EQ(list.list_count(47, 20), 1.0f);  // 115.95 E 28.55 N
  EXPECT_EQ(warnings.str(), "");
}

TEST(StationList, SlashKeepsThePreviousRecordsValues) {
  ScratchFolder folder;
  // The slash ends the second record after its id. Latitude and longitude keep the values 3954 and
  // 11628 from the record before, so both stations fall in the same cell.
  const auto file = folder.write("sta2513.dat", "header\n1 3954 11628 0\n2 /\n");
  testing::WarningLog warnings;
  const StationList list = read_station_list_file(file, warnings);
  ASSERT_EQ(list.stations.size(), 2u);
  EXPECT_EQ(list.stations[1].station_id, 2.0f);
  EXPECT_EQ(list.list_count(47, 31), 2.0f);
}

TEST(StationList, BadItemEndsTheListWithAWarning) {
  ScratchFolder folder;
  const auto file = folder.write("sta2513.dat",
                                 "header\n"
                                 "1 3954 11628 0\n"
                                 "x12 3954 11628 0\n"
                                 "2 3954 11628 0\n");
  testing::WarningLog warnings;
  const StationList list = read_station_list_file(file, warnings);
  // The valid record after the bad item is not picked up again: reading ends at the first item
  // that is not a number.
  EXPECT_EQ(list.stations.size(), 1u);
  EXPECT_EQ(list.list_count(47, 31), 1.0f);
  EXPECT_EQ(warnings.str(), "rainobj: " + file.string() +
                                ": line 3: item \"x12\" is not a number; reading stopped there, "
                                "1 list stations read\n");
}

TEST(StationList, MoreStationsThanTheTableCapacityAreAllCounted) {
  std::string text = "header\n";
  // More records than a station table has room for; the reader must not take that capacity as a
  // limit.
  const int stations = kMaxStations + 100;
  for (int k = 1; k <= stations; ++k) text += std::to_string(k) + " 3954 11628 0\n";
  ScratchFolder folder;
  const auto file = folder.write("sta2513.dat", text);
  testing::WarningLog warnings;
  const CellCounts count = read_station_list(file, warnings);
  // This is kMaxStations + 100 written out, so a change of that constant has to be followed here.
  // Whole numbers of this size are exact in a float, so the counts can be compared for equality.
  EXPECT_EQ(count(47, 31), 2617.0f);
  EXPECT_EQ(total_count(count), 2617.0f);
}

TEST(StationList, MissingFileOrHeaderStopTheRun) {
  ScratchFolder folder;
  testing::WarningLog warnings;
  const auto missing = folder.path() / "sta2513.dat";
  try {
    read_station_list(missing, warnings);
    FAIL() << "no error for a missing list";
  } catch (const RunError& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(missing));  // never created

  // Lines of nothing but blanks do not count as a header, so the reader reaches the end of the
  // file still looking for one.
  const auto blank = folder.write("blank.dat", "\n   \n");
  try {
    read_station_list(blank, warnings);
    FAIL() << "no error for a list without a header line";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), blank.string() + ": end of file inside the header line");
  }
}

}  // namespace
}  // namespace rainobj
