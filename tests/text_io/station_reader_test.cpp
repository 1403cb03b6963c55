/*
 * Runs READOB and READEC on small station files and checks what they leave in the run. A test
 * writes the file named in input, calls the reader, then looks at the kept rows in sta, the count
 * nsta, the status ios and the warning text. A file is five header lines followed by free-form
 * records of five numbers, of which the fifth decides whether the station is kept. Damage inside
 * the records ends in a warning, while a missing file or short header throws RunError.
 */
#include "text_io/station_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "support/recording_observer.h"
#include "support/scratch_folder.h"

namespace rainobj {
namespace {

using Row = std::array<float, 5>;

const std::string kHeader =
    "diamond 3 \xB9\xDB\xB2\xE2\r\n"  // diamond 3 观测
    "17 03 31 15 -1 \r\n"
    "0\r\n"
    "1 25 0 \r\n"
    "1 4\r\n";

class StationReaderTest : public ::testing::Test {
 protected:
  // Only the paths are set here; each test writes the files it needs. This body runs after run has
  // been built on input, so a run that copied input would miss the paths.
  StationReaderTest() {
    input.observed = StationSource::file(folder.file("12072208.000"));
    input.forecast = StationSource::file(folder.file("12072020.036"));
  }

  // Copies rows 1 to nsta into arrays, which compare with == and print on failure. Each row must
  // hold no more than the five values a Row has room for.
  std::vector<Row> kept_rows() const {
    std::vector<Row> rows;
    for (int r = 1; r <= run.nsta; ++r) {
      Row row;
      std::copy(run.sta.row(r).begin(), run.sta.row(r).end(), row.begin());
      rows.push_back(row);
    }
    return rows;
  }
  // True when every value of sta after row nsta is 0.0.
  bool zero_beyond_count() const {
    const auto values = run.sta.values();
    // Row r fills places (r - 1) * 5 to r * 5 - 1, so with four rows kept the check starts at
    // place 20.
    for (std::size_t i = static_cast<std::size_t>(run.nsta) * 5; i < values.size(); ++i) {
      if (values[i] != 0.0f) return false;
    }
    return true;
  }

  testing::ScratchFolder folder;
  std::ostringstream warnings;
  testing::RecordingObserver observer{warnings};
  CaseInput input;
  // Refers to input and observer, so it is declared after both.
  RunStorage run{input, &observer};
};

TEST_F(StationReaderTest, KeepsStationsStrictlyAboveTheThresholdInFileOrder) {
  folder.write("12072208.000",
               kHeader +
                   "101 115.5 28.5 10 50.0\r\n"  // exactly the threshold: dropped
                   "102 115.6 28.6 11 50.1\r\n"
                   "103 115.7\r\n"  // one record over two lines
                   "  28.7 12 60.0\r\n"
                   "104 115.8 28.8 13 70.0 999\r\n"  // the sixth number is ignored
                   "105 1 2 3 nan\r\n"               // not a number: dropped
                   "106 1 2 3 -inf\r\n"
                   "107 1 2 3 1e39\r\n"
                   "108 1 2 3\r\n");  // cut short by the end of file
  // Place 7 is the third value of row 2, which a kept record overwrites; the next line dirties a
  // row far beyond those kept, which must be cleared.
  run.sta.values()[7] = 5.0f;         // left from an earlier read
  run.sta.value(2517) = 5.0f;
  READOB(run);
  // A comparison with nan is false, so 105 drops out like the values below the threshold. 1e39 is
  // too large for a float, becomes infinity and is kept.
  EXPECT_EQ(kept_rows(),
            (std::vector<Row>{{102, 115.6f, 28.6f, 11, 50.1f},
                              {103, 115.7f, 28.7f, 12, 60.0f},
                              {104, 115.8f, 28.8f, 13, 70.0f},
                              {107, 1, 2, 3, std::numeric_limits<float>::infinity()}}));
  EXPECT_EQ(run.nsta, 4);
  // After a read irow equals the number of stations kept, not one more as after a write.
  EXPECT_EQ(run.irow, 4);
  // Negative at the end of the file, positive after an item that cannot be read.
  EXPECT_LT(run.ios, 0);
  EXPECT_TRUE(zero_beyond_count());
  // Padded with blanks to 10 characters.
  EXPECT_EQ(run.header_item, "1         ");  // the first item of the fifth header line
  EXPECT_EQ(warnings.str(), "rainobj: " + folder.file("12072208.000").string() +
                                ": line 14: the file ends inside a record (4 of 5 numbers); "
                                "it is left out, 4 stations kept\n");
}

TEST_F(StationReaderTest, HeaderOnlyGivesAnEmptyTable) {
  folder.write("12072208.000", kHeader);
  // With no record to overwrite it, this value goes only if the reader clears the table.
  run.sta.value(1) = 99.0f;
  READOB(run);
  EXPECT_EQ(run.nsta, 0);
  EXPECT_EQ(run.irow, 0);
  EXPECT_TRUE(zero_beyond_count());
}

TEST_F(StationReaderTest, HeaderLinesStartingWithACommaOrSlashCountAndBlankLinesDoNot) {
  // The five counted lines are the comma, /x, the two commas, a, and the last comma. An empty item
  // leaves its variable alone, so header_item still holds the a of the fourth.
  folder.write("12072208.000", "\r\n,\r\n  \r\n/x\r\n,,\r\na\r\n\r\n,\r\n201 1 2 3 60\r\n");
  READOB(run);
  EXPECT_EQ(kept_rows(), (std::vector<Row>{{201, 1, 2, 3, 60}}));
  EXPECT_EQ(run.header_item, "a         ");
}

TEST_F(StationReaderTest, BadItemEndsReadingWithAWarning) {
  folder.write("12072208.000", kHeader +
                                   "301 1 2 3 60\r\n"
                                   "302 1 2 3 70\r\n"
                                   "5A001 1 2 3 80\r\n"  // a station id with a letter
                                   "304 1 2 3 90\r\n");
  READOB(run);
  // Station 304 is well formed but lies after the bad item, so it is not read.
  EXPECT_EQ(kept_rows(), (std::vector<Row>{{301, 1, 2, 3, 60}, {302, 1, 2, 3, 70}}));
  EXPECT_GT(run.ios, 0);
  EXPECT_EQ(warnings.str(), "rainobj: " + folder.file("12072208.000").string() +
                                ": line 8: item \"5A001\" is not a number; reading stopped "
                                "there, 2 stations kept\n");
}

// The object files can show such an id only as ******: one warning names the first one's
// record, in a file by its first line, in memory by its place.
TEST_F(StationReaderTest, KeptStationsWithoutAFiniteIdAreNamed) {
  folder.write("12072208.000", kHeader +
                                   "701 1 2 3 60\r\n"
                                   "nan 1 2 3 10\r\n"  // not kept, so not named
                                   "702 1 2 3 60\r\n"
                                   "\r\n"
                                   "NaN 1\r\n"  // line 10, the record going on below
                                   "  2 3 70\r\n"
                                   "-inf 1 2 3 80\r\n"
                                   "1e7 1 2 3 80\r\n");  // too wide, but a number
  READOB(run);
  // The two ids that are not finite still count, because only the fifth number is tested.
  EXPECT_EQ(run.nsta, 5);
  EXPECT_EQ(warnings.str(), "rainobj: " + folder.file("12072208.000").string() +
                                ": line 10: a kept station's id is not a finite number; the "
                                "object files write it as ****** (2 such stations)\n");

  // Emptied so that the next comparison sees the second read alone.
  warnings.str("");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Records held in memory have no lines, so the label stands in for the path and the place,
  // counted from 1, for the line.
  input.forecast =
      StationSource::records({{801, 1, 2, 3, 60}, {nan, 1, 2, 3, 70}}, "(fcst DataFrame)");
  READEC(run);
  EXPECT_EQ(run.nsta, 2);
  EXPECT_EQ(warnings.str(),
            "rainobj: (fcst DataFrame): record 2: a kept station's id is not a "
            "finite number; the object files write it as ******\n");
}

TEST(StationRecords, ARecordCutByTheEndOfTheFileIsNamedByItsFirstLine) {
  testing::ScratchFolder folder;
  const auto file = folder.write("12072208.000", kHeader + "901 1 2 3 4\r\n902 1 2\r\n3");
  testing::WarningLog warnings;
  const std::vector<StationRecord> records = read_all_station_records(file, warnings);
  // No threshold applies here: the record with value 4 is returned.
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(warnings.str(), "rainobj: " + file.string() +
                                ": line 7: the file ends inside a record (4 of 5 numbers); it "
                                "is left out, 1 records read\n");
}

TEST_F(StationReaderTest, MissingValueMarksAreKeptAndReportedOnce) {
  folder.write("12072020.036", kHeader +
                                   "401 1 2 3 9999\r\n"
                                   "402 1 2 3 60\r\n"
                                   "403 1 2 3 9999.0\r\n"
                                   "404 1 2 3 9999.5\r\n");
  READEC(run);
  EXPECT_EQ(run.nsta, 4);
  // The mark is compared exactly, so 9999 and 9999.0 count and 9999.5 does not.
  EXPECT_EQ(warnings.str(), "rainobj: " + folder.file("12072020.036").string() +
                                ": 2 kept stations hold 9999.0, the usual missing-value mark; "
                                "they are kept as precipitation\n");

  warnings.str("");
  // Naming the mark in the settings drops those stations, and with them the warning.
  run.settings.missing_value = 9999.0f;
  READEC(run);
  EXPECT_EQ(kept_rows(), (std::vector<Row>{{402, 1, 2, 3, 60}, {404, 1, 2, 3, 9999.5f}}));
  EXPECT_EQ(warnings.str(), "");
}

TEST_F(StationReaderTest, MissingFileStopsTheRunAndIsNotCreated) {
  const auto path = folder.file("12072208.000");
  try {
    READOB(run);
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot open " + path.string() + ": No such file or directory");
  }
  // A stream opened for writing as well could have left an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(StationReaderTest, EndOfFileInsideTheHeaderStopsTheRun) {
  // The blank lines do not count, so this header stops after four.
  folder.write("12072020.036", "diamond 3\r\n\r\n17 03\r\n   \r\n0\r\n1 25 0\r\n");
  try {
    READEC(run);
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()),
              folder.file("12072020.036").string() + ": end of file inside the five header lines");
  }
}

TEST_F(StationReaderTest, MoreStationsThanTheTableHoldsAreAllKept) {
  std::string text = kHeader;
  // Each value is 50 plus the id, at least 51, so the threshold drops none and each id equals its
  // row number.
  for (int i = 1; i <= 3000; ++i)
    text += std::to_string(i) + " 110.5 30.25 7 " + std::to_string(50 + i) + "\n";
  folder.write("12072208.000", text);
  READOB(run);
  // Stops here on a wrong count, before rows that may not exist are read.
  ASSERT_EQ(run.nsta, 3000);
  EXPECT_EQ(run.sta.row(1)[0], 1.0f);
  EXPECT_EQ(run.sta.row(2518)[0], 2518.0f);
  EXPECT_EQ(run.sta.row(2518)[4], 2568.0f);
  EXPECT_EQ(run.sta.row(3000)[4], 3050.0f);
}

// The record storage is shared: a record ended by a slash takes the rest from the last record
// read, even from the other file; the table itself keeps nothing of the other file.
TEST_F(StationReaderTest, ForecastReadClearsTheTableButRecordValuesCarryOver) {
  folder.write("12072208.000", kHeader + "501 1 2 3 60\r\n502 4 5 6 70\r\n503 7 8 9 80\r\n");
  folder.write("12072020.036", kHeader + "601 11 12 /\r\n");
  READOB(run);
  ASSERT_EQ(run.nsta, 3);
  READEC(run);
  // The slash leaves the last two numbers at 9 and 80, from station 503, and that 80 is what lifts
  // 601 over the threshold.
  EXPECT_EQ(kept_rows(), (std::vector<Row>{{601, 11, 12, 9, 80}}));
  EXPECT_TRUE(zero_beyond_count());
}

}  // namespace
}  // namespace rainobj
