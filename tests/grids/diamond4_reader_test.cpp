// diamond 4 grids as files hold them: the forms that must read alike, and the faults that must
// stop the read with a message naming the file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "grids/grid_format.h"
#include "rainobj/rainobj.h"
#include "support/scratch_folder.h"

namespace {

using rainobj::Grid;
using rainobj::GridOptions;
using rainobj::RunError;
using rainobj::Warning;
using rainobj::testing::ScratchFolder;

// 3 longitudes (110, 110.5, 111) by 2 latitudes (30, 30.5), rows from the start latitude.
const std::string kHeader =
    "diamond 4 test\n17 03 29 08 060 0\n0.5 0.5 110 111 30 30.5 3 2 2.5 0 100 0 0\n";

// The text goes through a real file because read_grid takes a path, and the folder object stays
// alive until the read has returned its Grid. The name grid.txt is fixed: the test of faults below
// looks for it at the head of each message.
Grid read_text(const std::string& text, std::vector<Warning>* warnings = nullptr,
               const GridOptions& options = {}) {
  ScratchFolder scratch;
  return rainobj::read_grid(scratch.write("grid.txt", text), options, warnings);
}

// Only RunError is caught, so an exception of another type fails the test instead of passing as a
// message. A read that succeeds gives the marker text, which holds none of the expected parts and
// shows up in the failure output.
std::string error_of(const std::string& text, const GridOptions& options = {}) {
  try {
    read_text(text, nullptr, options);
  } catch (const RunError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(Diamond4Reader, FormsThatReadAsTheSameGrid) {
  const Grid plain = read_text(kHeader + "1 2 3\n4 5 6\n");
  ASSERT_EQ(plain.lon, (std::vector<double>{110.0, 110.5, 111.0}));
  ASSERT_EQ(plain.lat, (std::vector<double>{30.0, 30.5}));
  // Longitude runs fastest: 1 2 3 lie at latitude 30 and 4 5 6 at 30.5.
  ASSERT_EQ(plain.values, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  // The header's 17 03 29 08 is the start and 060 the lead; the text keeps the two apart rather
  // than adding them up to the 31st, 20h.
  EXPECT_EQ(plain.time, "2017-03-29T08:00 +60 h");

  struct Form {
    const char* what;
    std::string text;
  };
  // Each text must come out as the plain grid, axes ascending. With step -0.5 from 30.5 the first
  // row in the file, 4 5 6, belongs to 30.5 and has to move behind 1 2 3; with columns from 111
  // the row 3 2 1 is turned round. In the free-format text 1*5 is a single 5, and 0.4e1 and 6.0d0
  // are 4 and 6.
  const std::vector<Form> forms = {
      {"line breaks anywhere", kHeader + "1\n2 3 4\n\n5\t6\n"},
      {"CR CR LF line ends",
       "diamond 4 test\r\r\n17 03 29 08 060 0\r\r\n0.5 0.5 110 111 30 30.5 3 2 "
       "2.5 0 100 0 0\r\r\n1 2 3\r\r\n4 5 6\r\r\n"},
      {"GBK title, numeric header on one line",
       "diamond 4 \xBD\xB5\xCB\xAE 24h\n17 03 29 08 060 0 0.5 0.5 110 111 30 30.5 3 2 2.5 0 100 0 0\n1 2 3 4 5 6\n"},
      {"rows north to south (negative step)",
       "diamond 4 t\n17 03 29 08 060 0\n0.5 -0.5 110 111 30.5 30 3 2 2.5 0 100 0 0\n4 5 6\n1 2 3\n"},
      {"columns east to west",
       "diamond 4 t\n17 03 29 08 060 0\n-0.5 0.5 111 110 30 30.5 3 2 2.5 0 "
       "100 0 0\n3 2 1\n6 5 4\n"},
      {"free-format forms: repeat, exponent, comma", kHeader + "1*1.0e0 2,3\n0.4e1 1*5 6.0d0\n"},
      {"values with decimals", kHeader + "1.00 2.000 3.0\n4. 5.0 6\n"},
  };
  for (const Form& form : forms) {
    const Grid g = read_text(form.text);
    // Axes and values are checked together: turning an axis round without its values, or the
    // reverse, fails one of the three.
    EXPECT_EQ(g.lon, plain.lon) << form.what;
    EXPECT_EQ(g.lat, plain.lat) << form.what;
    EXPECT_EQ(g.values, plain.values) << form.what;
  }
}

TEST(Diamond4Reader, MissingMarkYearsAndCoordinatesFromDecimals) {
  // Both spellings of the mark, 9999.0 and 9999, become NaN, at indexes 0 and 4.
  const Grid g = read_text(kHeader + "9999.0 2 3 4 9999 6\n");
  EXPECT_TRUE(std::isnan(g.values[0]));
  EXPECT_TRUE(std::isnan(g.values[4]));
  EXPECT_EQ(g.values[1], 2.0f);
  EXPECT_EQ(g.units, "");

  const auto header_with_year = [](const char* year) {
    return std::string("diamond 4 t\n") + year +
           " 03 29 08 060 0\n0.5 0.5 110 111 30 30.5 3 2 2.5 0 100 0 0\n1 2 3 4 5 6\n";
  };
  // Two-digit years split at 50: 49 is 2049 and 50 is 1950, while a four-digit year is taken as it
  // stands.
  EXPECT_EQ(read_text(header_with_year("49")).time.substr(0, 4), "2049");
  EXPECT_EQ(read_text(header_with_year("50")).time.substr(0, 4), "1950");
  EXPECT_EQ(read_text(header_with_year("2017")).time.substr(0, 4), "2017");

  // A step of 0.05 is the decimal 0.05: each longitude is its decimal (113.85, not
  // 113.85000000000001; the last 118.6, not 118.60000000000001).
  std::string text =
      "diamond 4 t\n23 04 17 20 036 0\n0.05 0.05 113.45 118.60 24.35 24.35 104 1 25 0 100 1 50\n";
  // 104 longitudes, since 113.45 + 103 x 0.05 = 118.60, and one latitude whose start and end are
  // equal.
  for (int i = 0; i < 104; ++i) text += "1 ";
  const Grid fine = read_text(text);
  // Index 8 is 113.45 + 8 x 0.05 = 113.85. The comparison has to be exact, as a tolerance would
  // hide the last-digit drift.
  EXPECT_EQ(fine.lon[8], 113.85);
  EXPECT_EQ(fine.lon.back(), 118.6);
}

// Repeat forms give more values than the file has bytes; the values a header claims are bounded
// by the input size limit instead, before anything is allocated.
TEST(Diamond4Reader, RepeatFormsFillTheGridAndTheClaimedSizeIsBounded) {
  const std::string ten_by_ten =
      "diamond 4 t\n17 03 29 08 060 0\n1 1 0 9 0 9 10 10 2.5 0 100 0 0\n";
  EXPECT_EQ(read_text(ten_by_ten + "100*0.0\n").values, std::vector<float>(100, 0.0f));
  std::vector<float> halves(50, 1.0f);
  // resize keeps the first 50 ones and puts 2.5 only into the 50 new places.
  halves.resize(100, 2.5f);
  EXPECT_EQ(read_text(ten_by_ten + "50*1 50*2.5\n").values, halves);

  ScratchFolder scratch;
  const auto path = scratch.write(
      "big.000",
      "diamond 4 t\n17 03 29 08 060 0\n1 1 0 999 0 999 1000 1000 2.5 0 100 0 0\n1000000*0\n");
  try {
    // 1u << 20 is 1048576 bytes, below the 1000 x 1000 x 4 = 4000000 the floats need, although the
    // file itself is under a hundred bytes.
    rainobj::read_grid(path, {}, nullptr, 1u << 20);
    ADD_FAILURE() << "a claimed field beyond the limit was read";
  } catch (const RunError& e) {
    EXPECT_NE(
        std::string(e.what()).find(
            "big.000: its header gives 1000 x 1000 = 1000000 values (4000000 bytes), more than "
            "the input size limit of 1048576 bytes"),
        std::string::npos)
        << e.what();
  }
  // The same file under a limit of 4194304 bytes, just above the 4000000 needed, is read in full.
  EXPECT_EQ(rainobj::read_grid(path, {}, nullptr, 4u << 20).values.size(), 1000000u);
}

TEST(Diamond4Reader, MoreValuesThanTheCountsWarn) {
  std::vector<Warning> warnings;
  // A surplus is tolerated where a shortage stops the read: the first six values stand and one
  // warning tells of the seventh.
  const Grid g = read_text(kHeader + "1 2 3\n4 5 6 7\n", &warnings);
  EXPECT_EQ(g.values, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].kind, Warning::Kind::kGridExtraValues);
  EXPECT_NE(warnings[0].text.find("more than the 6 values"), std::string::npos) << warnings[0].text;
}

TEST(Diamond4Reader, FaultsStopWithAMessageNamingTheFile) {
  struct Fault {
    std::string text;
    std::string message;  // part of the message after the file name
  };
  const std::vector<Fault> faults = {
      {kHeader + "1 2 3\n4 5\n", "holds 5 values; its header gives 3 x 2 = 6"},
      {kHeader + "1 2 x 4 5 6\n", "line 4: item \"x\" is not a number (after 2 of 6 values)"},
      {"diamond 4 t\n17 03 29 08 060 0\n0.5 0.5 110 112 30 30.5 3 2 2.5 0 100 0 0\n1 2 3 4 5 6\n",
       "3 longitudes do not agree with 110 to 112 by 0.5 (which give 5)"},
      {"diamond 4 t\n17 03 29 08 060 0\n0.5 0.5 110 111 30 30.5 3 2 2.5 0 -2 0 0\n1 2 3 4 5 6\n",
       "is a projected diamond 4 grid (contour end -2); only latitude/longitude grids are read"},
      {"diamond 4 t\n17 03 29 08 060 0\n0.5 0.5 110\n",
       "the file ends inside the diamond 4 header (9 of its 19 numbers)"},
      {"diamond 4 t\n17 03 29 08 060 0\n0.5 0.5 110 111 30 30.5 3.5 2 2.5 0 100 0 0\n1 2 3 4 5 6\n",
       "the number of longitudes is not a whole number from 1: 3.5"},
      {"diamond 3 stations\n", "is not a grid file"},
  };
  for (const Fault& fault : faults) {
    const std::string message = error_of(fault.text);
    // The expected part must follow the file name directly, so the two are searched for as one
    // text.
    EXPECT_NE(message.find("grid.txt: " + fault.message), std::string::npos)
        << fault.message << "\n got: " << message;
  }
  GridOptions with_variable;
  // The grid text is valid here; it is the request for a variable that is refused, since the file
  // holds a single field.
  with_variable.variable = "tp";
  EXPECT_NE(error_of(kHeader + "1 2 3 4 5 6\n", with_variable).find("holds one field"),
            std::string::npos);
}

TEST(GridFormat, FoundFromTheFirstBytes) {
  using rainobj::detect_grid_format;
  using rainobj::GridFormat;
  EXPECT_EQ(detect_grid_format("diamond 4 x\n"), GridFormat::kDiamond4);
  EXPECT_EQ(detect_grid_format("  diamond\t4\r\n"), GridFormat::kDiamond4);
  EXPECT_EQ(detect_grid_format(std::string("CDF\x01", 4)), GridFormat::kNetcdf);
  EXPECT_EQ(detect_grid_format(std::string("CDF\x02", 4)), GridFormat::kNetcdf);
  EXPECT_EQ(detect_grid_format(std::string("\x89HDF\r\n\x1a\n", 8)), GridFormat::kNetcdf);
  EXPECT_EQ(detect_grid_format("GRIB\0\0\0\x02"), GridFormat::kGrib);
  // The number has to end after the 4: a prefix match would take 41 for 4.
  EXPECT_FALSE(detect_grid_format("diamond 41 x\n"));
  EXPECT_FALSE(detect_grid_format("diamond 3 x\n"));
  // The letters alone are not enough; the accepted cases above have a version byte, 1 or 2, after
  // them.
  EXPECT_FALSE(detect_grid_format("CDF"));
  EXPECT_FALSE(detect_grid_format(""));
}

}  // namespace
