// NetCDF and GRIB fixtures written with the formats' own libraries: coordinates found by their
// attributes, packing and missing values, time, step, variable and accumulation choices, the
// units rule, and the same field in all three formats giving the same station values, bit for
// bit. Skipped, with the reason, in a build without the library.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/run_error.h"
#include "grids/grid_fixtures.h"
#include "grids/grid_selection.h"
#include "rainobj/rainobj.h"
#include "support/scratch_folder.h"

namespace {

using rainobj::Grid;
using rainobj::GridOptions;
using rainobj::RunError;
using rainobj::Warning;
using rainobj::testing::Field;
using rainobj::testing::GribLayout;
using rainobj::testing::NetcdfLayout;
using rainobj::testing::ScratchFolder;

// GTEST_SKIP returns from the function it stands in, so the macro has to be used directly in a
// test body, before any fixture is written. In a helper it would leave only the helper, and the
// test would run on.
#define NEED_NETCDF() \
  if (!rainobj::testing::have_netcdf()) GTEST_SKIP() << "built without NetCDF-C (libnetcdf-dev)"
// The GRIB counterpart works the same way. A test that compares formats uses both macros, and the
// first missing library ends it.
#define NEED_GRIB() \
  if (!rainobj::testing::have_grib()) GTEST_SKIP() << "built without ecCodes (libeccodes-dev)"

// 6 x 4 points, 0.25 degrees, rows north to south as models write them.
Field field() { return rainobj::testing::sample_field(110.0, 0.25, 6, 31.0, -0.25, 4, 3); }

// The field as read: rows south to north.
std::vector<float> increasing_rows(const Field& f, float add = 0.0f) {
  // Row 0 of the result is the fixture's last row, so out[0] is f.at(0, 3) for the 6 x 4 field,
  // the point at 110.0 E, 30.25 N. This is why the tests below compare values[0] with f.at(0, 3).
  // A NaN stays NaN whatever is added.
  std::vector<float> out;
  for (int j = f.nlat - 1; j >= 0; --j) {
    for (int i = 0; i < f.nlon; ++i) out.push_back(f.at(i, j) + add);
  }
  return out;
}

// Turns a refusal into text that can be searched. Only RunError is caught: another exception type
// leaves the helper and fails the test. A read that succeeds gives "(no error)", which holds none
// of the expected messages, so a missing refusal fails the comparison too.
std::string error_of(const std::filesystem::path& path, const GridOptions& options = {}) {
  try {
    rainobj::read_grid(path, options);
  } catch (const RunError& e) {
    return e.what();
  }
  return "(no error)";
}

// Six ways of storing one field have to come back as one grid: axes increasing, rows south to
// north, longitude varying fastest. The comparisons are exact, so the packed case also needs
// fixture values that survive packing to shorts without loss.
TEST(NetcdfGrid, LayoutsReadAsTheSameGrid) {
  NEED_NETCDF();
  ScratchFolder scratch;
  const Field f = field();
  struct Case {
    const char* what;
    NetcdfLayout layout;
  };
  NetcdfLayout classic;
  NetcdfLayout netcdf4;
  netcdf4.netcdf4 = true;
  NetcdfLayout lon_first;
  lon_first.lon_first = true;
  NetcdfLayout cf;
  cf.cf_names = true;
  NetcdfLayout packed;
  packed.packed = true;
  // Copied after cf_names is set, so this case keeps the x and y names and differs from cf only in
  // how the attributes are stored. String attributes exist only in the NetCDF-4 format, hence the
  // netcdf4 flag beside them.
  NetcdfLayout strings = cf;
  strings.netcdf4 = true;
  strings.string_attributes = true;
  for (const Case& c :
       {Case{"classic", classic}, Case{"NetCDF-4", netcdf4}, Case{"(lon, lat) order", lon_first},
        Case{"x and y found by units", cf}, Case{"packed shorts", packed},
        Case{"x and y found by string units", strings}}) {
    const auto path = scratch.file(std::string(c.what) + ".nc");
    rainobj::testing::write_netcdf(path, f, c.layout);
    GridOptions options;
    options.variable = "tp";
    const Grid g = rainobj::read_grid(path, options);
    // The steps are quarters of a degree, which a double holds exactly, so the axes can be
    // compared with == and no tolerance.
    EXPECT_EQ(g.lon, (std::vector<double>{110.0, 110.25, 110.5, 110.75, 111.0, 111.25})) << c.what;
    EXPECT_EQ(g.lat, (std::vector<double>{30.25, 30.5, 30.75, 31.0})) << c.what;
    EXPECT_EQ(g.values, increasing_rows(f)) << c.what;
  }
}

// Text attributes (units, calendar) as characters and as NetCDF-4 strings.
TEST(NetcdfGrid, MissingValuesTimesVariablesAndUnits) {
  NEED_NETCDF();
  for (const bool strings : {false, true}) {
    SCOPED_TRACE(strings ? "string attributes" : "character attributes");
    ScratchFolder scratch;
    Field f = field();
    // Point (0, 0) is the northwest corner. Once the rows are turned round it begins the last row,
    // at index 24 - 6 = 18, which is where the NaN is looked for below.
    f.values[0] = std::nanf("");
    f.units = "m";
    NetcdfLayout layout;
    // Hours after 2017-03-29T08:00, as the list of times in the error below shows. The field at
    // time index k is the sample plus 10 * k, so 12 h holds field + 10 and 36 h holds field + 20.
    layout.times = {0.0, 12.0, 36.0};
    // A second field in the file means that a read without a variable cannot choose for itself,
    // which the first error below depends on.
    layout.extra_variable = "cp";
    layout.netcdf4 = strings;
    layout.string_attributes = strings;
    const auto path = scratch.file("times.nc");
    rainobj::testing::write_netcdf(path, f, layout);

    GridOptions options;
    options.variable = "tp";
    options.time = "2017-03-29T20";  // index 1: field + 10
    const Grid by_time = rainobj::read_grid(path, options);
    EXPECT_TRUE(std::isnan(by_time.values[by_time.values.size() - f.nlon]));  // the fill value
    EXPECT_EQ(by_time.values[0], (f.at(0, 3) + 10.0f) * 1000.0f);             // m -> mm
    EXPECT_EQ(by_time.time, "2017-03-29T20:00");
    // The same option takes an index counted from 0 or an ISO time. Index 1 is 12 h, 08:00 + 12 h
    // = 20:00, so both reads have to give the same field.
    options.time = "1";
    const Grid by_index = rainobj::read_grid(path, options);
    // The bytes are compared because the field holds a NaN, which is unequal to itself: == on the
    // two vectors would fail even for identical reads.
    EXPECT_EQ(0, std::memcmp(by_index.values.data(), by_time.values.data(),
                             by_time.values.size() * sizeof(float)));

    // The time from the earlier reads is removed so that the accumulation alone decides which
    // times are read.
    options.time.clear();
    options.accumulation = rainobj::Accumulation{12.0, 36.0};
    options.scale = 1.0f;  // the units rule is replaced
    const Grid total = rainobj::read_grid(path, options);
    // The values at 12 h and 36 h are totals, so the amount between them is their difference: 20 -
    // 10 = 10. With the scale at 1 no factor of 1000 is applied, although the units are still "m".
    EXPECT_EQ(total.values[0], 10.0f);  // (field + 20) - (field + 10)

    // Errors name the file and list what there is.
    GridOptions none;
    EXPECT_NE(error_of(path, none)
                  .find("times.nc: holds 2 fields; name one as the variable: "
                        "tp, cp"),
              std::string::npos)
        << error_of(path, none);
    GridOptions unknown;
    unknown.variable = "sf";
    EXPECT_NE(error_of(path, unknown).find("has no field variable 'sf'; its fields: tp, cp"),
              std::string::npos);
    GridOptions no_time;
    no_time.variable = "tp";
    EXPECT_NE(error_of(path, no_time)
                  .find("has 3 time values; choose one by index from 0 or ISO "
                        "time: 2017-03-29T08:00, 2017-03-29T20:00, "
                        "2017-03-30T20:00"),
              std::string::npos)
        << error_of(path, no_time);
    // This time lies 16 h after the first, between the stored 12 h and 36 h. It is refused: a
    // request has to match a stored time, and the nearest one is not taken instead.
    no_time.time = "2017-03-30T00";
    EXPECT_NE(error_of(path, no_time).find("has no time 2017-03-30T00"), std::string::npos);
    no_time.time = "7";
    EXPECT_NE(error_of(path, no_time).find("index 7 is beyond them"), std::string::npos);
  }
}

// Coordinates that are not longitudes and latitudes in degrees, found by their axis attribute,
// are refused naming the variable and its units, never read as degrees.
TEST(NetcdfGrid, ProjectedRotatedAndCurvilinearGridsAreRefused) {
  NEED_NETCDF();
  ScratchFolder scratch;
  using Attributes = std::vector<std::array<std::string, 3>>;
  // Each attribute triple is variable, attribute name, value. The error text begins right after
  // the file's path and a colon, and may stop before the end of the whole message.
  struct Case {
    const char* what;
    Attributes attributes;
    const char* error;
  };
  // The first three cases mark x and y with an axis attribute, so a coordinate is found and then
  // refused for its units or standard_name. "degrees" alone is not enough: the rotated case is
  // refused because its standard_name is grid_latitude. The last case has no axis attribute, so no
  // 1-D latitude is found and the message points to the 2-D lat and lon instead.
  const Case cases[] = {
      {"projected",
       {{"x", "units", "m"},
        {"x", "axis", "X"},
        {"x", "standard_name", "projection_x_coordinate"},
        {"y", "units", "m"},
        {"y", "axis", "Y"},
        {"y", "standard_name", "projection_y_coordinate"}},
       "coordinate y is not a latitude in degrees (units \"m\", standard_name "
       "\"projection_y_coordinate\"): projected, rotated and curvilinear grids are not read"},
      {"rotated",
       {{"x", "units", "degrees"},
        {"x", "axis", "X"},
        {"x", "standard_name", "grid_longitude"},
        {"y", "units", "degrees"},
        {"y", "axis", "Y"},
        {"y", "standard_name", "grid_latitude"}},
       "coordinate y is not a latitude in degrees (units \"degrees\", standard_name "
       "\"grid_latitude\")"},
      {"kilometres by axis",
       {{"x", "units", "km"}, {"x", "axis", "X"}, {"y", "units", "km"}, {"y", "axis", "Y"}},
       "coordinate y is not a latitude in degrees (units \"km\")"},
      {"curvilinear",
       {{"x", "units", ""}, {"y", "units", ""}},
       "has no latitude coordinate (a 1-D variable with units degrees_north / degrees_east, or "
       "named lat / lon); its lat, lon lie on 2-D grids: curvilinear and projected grids are not "
       "read"},
  };
  for (const Case& c : cases) {
    NetcdfLayout layout;
    layout.cf_names = true;
    layout.coordinate_attributes = c.attributes;
    // The 2-D lat and lon are written in all four cases. The first three must still report
    // coordinate y, so an axis that was found and refused takes precedence over the 2-D variables
    // in the message.
    layout.lat_lon_2d = true;
    const auto path = scratch.file(std::string(c.what) + ".nc");
    rainobj::testing::write_netcdf(path, field(), layout);
    GridOptions options;
    options.variable = "tp";
    EXPECT_NE(error_of(path, options).find(path.string() + ": " + c.error), std::string::npos)
        << c.what << ": " << error_of(path, options);
  }
}

// With one field in the file, leaving out the variable is a warning and not an error. Units that
// the reader does not know give a second warning, and the values pass through unscaled, which the
// comparison with the untouched field checks.
TEST(NetcdfGrid, TheOnlyFieldIsChosenWithAWarningAndUnknownUnitsWarn) {
  NEED_NETCDF();
  ScratchFolder scratch;
  Field f = field();
  f.units = "furlongs";
  const auto path = scratch.file("one.nc");
  rainobj::testing::write_netcdf(path, f);
  std::vector<Warning> warnings;
  const Grid g = rainobj::read_grid(path, {}, &warnings);
  EXPECT_EQ(g.values, increasing_rows(f));
  // An assertion and not an expectation, because the lines after it index the vector. The order is
  // fixed as well: the choice of variable is reported before the units.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].text, path.string() + ": no variable named; reading 'tp', its only field");
  EXPECT_EQ(warnings[1].kind, Warning::Kind::kGridUnits);
  EXPECT_NE(
      warnings[1].text.find("units \"furlongs\" are not mm, kg m-2 or m; values taken as stored"),
      std::string::npos);
}

// A small file may claim a huge field: it counts against the input size limit (4 bytes a
// point) before anything is allocated, as a file over the limit does.
TEST(NetcdfGrid, AFieldLargerThanTheInputLimitIsRefusedBeforeItIsRead) {
  NEED_NETCDF();
  ScratchFolder scratch;
  const auto path = scratch.file("claims.nc");
  // 2000 longitudes by 1500 latitudes are 3,000,000 points, or 12,000,000 bytes at 4 bytes each.
  // The points hold no data, so under the default limit the read succeeds and gives NaN.
  rainobj::testing::write_netcdf_claiming(path, 2000, 1500);
  const Grid all_missing = rainobj::read_grid(path);
  EXPECT_EQ(all_missing.values.size(), 3000000u);
  EXPECT_TRUE(std::isnan(all_missing.values[1234567]));
  // Reads the file under the given limit and returns the message, or "(no error)" if the read
  // succeeds. A refusal must also carry the kind kCannotRead and the error number EFBIG, so
  // callers can tell it apart without parsing the text.
  const auto refusal = [&](std::uint64_t limit) -> std::string {
    try {
      rainobj::read_grid(path, {}, nullptr, limit);
    } catch (const RunError& e) {
      EXPECT_EQ(e.kind(), RunError::Kind::kCannotRead);
      EXPECT_EQ(e.error_number(), EFBIG);
      return e.what();
    }
    return "(no error)";
  };
  // The limit is 1,048,576 bytes against a claim of 12,000,000. The message gives rows before
  // columns, 1500 x 2000, the reverse of the order in which the fixture takes them.
  EXPECT_EQ(refusal(std::uint64_t{1} << 20),
            "cannot read " + path.string() +
                ": its field tp of 1500 x 2000 values (4 bytes each) "
                "is larger than the input size limit of 1048576 bytes");
  // A field that just fills the limit is accepted; the refusal starts above it.
  EXPECT_EQ(refusal(12000000), "(no error)");  // exactly 4 bytes a point
  // 1.2 G points, within the default limit as a file (720 KB), not as a field.
  const auto huge = scratch.file("huge.nc");
  // 40000 * 30000 * 4 is 4,800,000,000 bytes, above the default limit of 2^32 = 4,294,967,296. The
  // product needs 64-bit arithmetic: in 32 bits it would wrap to 505,032,704 and pass the check.
  rainobj::testing::write_netcdf_claiming(huge, 40000, 30000);
  EXPECT_NE(error_of(huge).find(": its field tp of 30000 x 40000 values (4 bytes each) is larger "
                                "than the input size limit of 4294967296 bytes"),
            std::string::npos)
      << error_of(huge);
}

// A constant field packs its points into no bits, so a file of a few hundred bytes can claim
// any number of them: the claim is bounded like the file before the values are decoded.
TEST(GribGrid, AFieldLargerThanTheInputLimitIsRefusedBeforeItIsDecoded) {
  NEED_GRIB();
  ScratchFolder scratch;
  Field f = rainobj::testing::sample_field(100.0, 0.01, 400, 40.0, -0.01, 300, 3);
  // With all the points equal, packing needs to store only the one value, which keeps the file
  // tiny whatever the number of points. IEEE storage would write each point out, so it is turned
  // off below.
  std::fill(f.values.begin(), f.values.end(), 5.0f);
  GribLayout layout;
  layout.ieee = false;
  const auto path = scratch.file("constant.grib");
  rainobj::testing::write_grib(path, f, layout);
  // Keeps the test meaningful: the file is far below the limit of 100,000 bytes, so only the
  // claimed field of 400 * 300 * 4 = 480,000 bytes can cause the refusal.
  ASSERT_LT(std::filesystem::file_size(path), 1000u);
  try {
    rainobj::read_grid(path, {}, nullptr, 100000);
    // Reached only if the read did not throw. Without it a missing refusal would pass unnoticed,
    // as the checks sit in the catch block.
    ADD_FAILURE() << "a field of 480000 bytes was read under a limit of 100000";
  } catch (const RunError& e) {
    EXPECT_EQ(e.kind(), RunError::Kind::kCannotRead);
    EXPECT_EQ(std::string(e.what()),
              "cannot read " + path.string() +
                  ": its GRIB message 1 field of 400 x 300 values "
                  "(4 bytes each) is larger than the input size limit of 100000 bytes");
  }
  // The same boundary as for NetCDF: a limit equal to the field's size lets all 120,000 points
  // through.
  EXPECT_EQ(rainobj::read_grid(path, {}, nullptr, 480000).values.size(), 120000u);
}

TEST(GribGrid, EditionsScanningBitmapStepsAndShortNames) {
  NEED_GRIB();
  ScratchFolder scratch;
  Field f = field();
  // Index 7 is point (1, 1), as 7 = 1 * 6 + 1. In the grid as read it lies in row 2 from the
  // south, at index 13, and has to come back as NaN.
  f.values[7] = std::nanf("");
  for (int edition : {1, 2}) {
    GribLayout layout;
    layout.edition = edition;
    layout.ieee = false;
    // Two messages: step 12 holds the field and step 36 the field + 10, so a value tells which
    // message was read.
    layout.steps = {12, 36};
    const auto path = scratch.file("e" + std::to_string(edition) + ".grib");
    rainobj::testing::write_grib(path, f, layout);
    GridOptions options;
    options.step = 36.0;
    const Grid metres = rainobj::read_grid(path, options);
    EXPECT_EQ(metres.units, "m");  // ecCodes' tp: the units rule makes millimetres
    // The tolerance of 10 mm is the packing tolerance of 0.01 used below, multiplied by the same
    // 1000 as the values.
    EXPECT_NEAR(metres.values[1], (f.at(1, 3) + 10.0f) * 1000.0f, 10.0);
    // An explicit scale replaces the factor of 1000 from the units rule, so the values below can
    // be compared with the fixture's own numbers.
    options.scale = 1.0f;
    const Grid g = rainobj::read_grid(path, options);
    const std::vector<float> expected = increasing_rows(f, 10.0f);
    ASSERT_EQ(g.values.size(), expected.size());
    // Point by point, because a NaN equals nothing and 16-bit packing rounds the values; a
    // comparison of whole vectors would fail on both counts.
    for (std::size_t k = 0; k < expected.size(); ++k) {
      if (std::isnan(expected[k])) {
        EXPECT_TRUE(std::isnan(g.values[k])) << "bitmap point " << k;
      } else {
        EXPECT_NEAR(g.values[k], expected[k], 0.01) << k;  // simple packing, 16 bits
      }
    }
    EXPECT_EQ(g.lat.front(), 30.25);
    EXPECT_EQ(g.lon.back(), 111.25);

    GridOptions accum;
    // These messages are totals from the start of the forecast, so the amount from 12 to 36 h is
    // the second minus the first: (field + 10) - field = 10.
    accum.accumulation = rainobj::Accumulation{12.0, 36.0};
    accum.scale = 1.0f;
    const Grid total = rainobj::read_grid(path, accum);
    EXPECT_NEAR(total.values[0], 10.0f, 0.01);

    GridOptions none;
    EXPECT_NE(
        error_of(path, none).find("holds 2 messages of tp; choose one by step (hours): 12, 36"),
        std::string::npos)
        << error_of(path, none);
    GridOptions other;
    // For GRIB the variable option is matched against the shortName of the messages.
    other.variable = "2t";
    EXPECT_NE(
        error_of(path, other).find("has no GRIB message of shortName '2t'; its shortNames: tp"),
        std::string::npos);
    GridOptions far;
    // A step that is not in the file is refused with the list of those that are; the closest one
    // is not used in its place.
    far.step = 48.0;
    EXPECT_NE(error_of(path, far).find("has no message of tp at step 48 h; its steps: 12, 36"),
              std::string::npos);
  }
}

// Steps carry their unit: 90 minutes is step 1.5 h, four 6-hour units step 24 h.
TEST(GribGrid, StepsInOtherUnitsAreHours) {
  NEED_GRIB();
  ScratchFolder scratch;
  const Field f = field();
  struct Case {
    // The unit code goes into the message beside the raw steps. The same step numbers therefore
    // mean different hours: 2 is 12 h under unit 11 and 48 h under unit 2.
    long unit;
    std::vector<long> steps;
    double wanted;  // hours: the first message
    const char* listed;
    const char* label;
  };
  // Traced through: 90 and 180 minutes are 1.5 and 3 h; 2 and 4 six-hour units are 12 and 24 h; 1
  // and 2 days are 24 and 48 h; the last case is already in hours. The label in the grid's time
  // and the list in the error use hours in all four.
  for (const Case& c :
       {Case{0, {90, 180}, 1.5, "1.5, 3", " +1.5 h"}, Case{11, {2, 4}, 12.0, "12, 24", " +12 h"},
        Case{2, {1, 2}, 24.0, "24, 48", " +24 h"}, Case{1, {12, 36}, 12.0, "12, 36", " +12 h"}}) {
    for (int edition : {1, 2}) {
      GribLayout layout;
      layout.edition = edition;
      layout.steps = c.steps;
      layout.step_unit = c.unit;
      const std::string what =
          "unit " + std::to_string(c.unit) + ", edition " + std::to_string(edition);
      const auto path =
          scratch.file("u" + std::to_string(c.unit) + "e" + std::to_string(edition) + ".grib");
      rainobj::testing::write_grib(path, f, layout);
      EXPECT_NE(error_of(path).find(std::string("choose one by step (hours): ") + c.listed),
                std::string::npos)
          << what << ": " << error_of(path);
      GridOptions options;
      // The request is in hours whatever unit the file uses, so it matches only if the stored step
      // was converted first. It picks the first message, which holds the field with nothing added.
      options.step = c.wanted;
      options.scale = 1.0f;
      const Grid g = rainobj::read_grid(path, options);
      EXPECT_NEAR(g.values[0], f.at(0, 3), 0.01) << what;
      EXPECT_NE(g.time.find(c.label), std::string::npos) << what << ": " << g.time;
    }
  }
}

// Messages over intervals (12-36, not 0-36): one that spans the request is taken, consecutive
// ones that make it up are summed, and anything else is refused with the reason.
TEST(GribGrid, IntervalMessagesAreTakenOrSummedAsTheRequestMeans) {
  NEED_GRIB();
  ScratchFolder scratch;
  const Field f = field();
  for (int edition : {1, 2}) {
    GribLayout layout;
    layout.edition = edition;
    // Start steps pair with end steps by position. Because the second message starts at 12, it
    // holds only the rain from 12 to 36 h, and subtracting the first from it, as is done for
    // totals from 0, would give a wrong amount.
    layout.start_steps = {0, 12};
    layout.steps = {12, 36};  // messages 0-12 (the field) and 12-36 (the field + 10)
    const auto path = scratch.file("intervals" + std::to_string(edition) + ".grib");
    rainobj::testing::write_grib(path, f, layout);
    struct Request {
      double from, to;
      float expected;  // at point (0, 3) of the field
    };
    // Request 12-36 matches the second message alone: v + 10. Request 0-36 has no message of its
    // own and is the sum of both: v + (v + 10) = 2v + 10. Request 0-12 is the first message: v.
    const float v = f.at(0, 3);
    for (const Request& r :
         {Request{12, 36, v + 10.0f}, Request{0, 36, 2.0f * v + 10.0f}, Request{0, 12, v}}) {
      GridOptions options;
      options.accumulation = rainobj::Accumulation{r.from, r.to};
      options.scale = 1.0f;
      const Grid g = rainobj::read_grid(path, options);
      EXPECT_NEAR(g.values[0], r.expected, 0.02) << edition << ": " << r.from << "-" << r.to;
    }
    GridOptions gap;
    // Six hours falls inside the message 0-12, which cannot be divided, so no chain of messages
    // starts there. In the list an interval from 0 shows only its end, "12", while the other shows
    // both ends, "12-36".
    gap.accumulation = rainobj::Accumulation{6.0, 36.0};
    EXPECT_NE(error_of(path, gap).find("has no message of tp from 6 to 36 h and no messages that "
                                       "follow each other from 6 to 36 h; its steps: 12, 12-36"),
              std::string::npos)
        << error_of(path, gap);
    GridOptions none;
    EXPECT_NE(error_of(path, none).find("choose one by step (hours): 12, 12-36"), std::string::npos)
        << error_of(path, none);
  }
}

// Reads from many threads at once (a season's jobs) give what one read gives.
TEST(GribGrid, ThreadsReadTheSameFileAsOneReadDoes) {
  NEED_GRIB();
  ScratchFolder scratch;
  GribLayout layout;
  layout.ieee = false;
  layout.steps = {12, 36};
  const auto path = scratch.file("shared.grib2");
  rainobj::testing::write_grib(
      path, rainobj::testing::sample_field(100.0, 0.125, 161, 40.0, -0.125, 121, 4), layout);
  // One request decodes a single message, the other two messages and their difference, so the
  // threads mix both paths through the reader.
  std::vector<GridOptions> options(2);
  options[0].step = 12.0;
  options[1].accumulation = rainobj::Accumulation{12.0, 36.0};
  std::vector<std::vector<float>> expected;
  // The expected values are read before any thread starts, so they come from reads with no others
  // running beside them.
  for (const GridOptions& o : options) expected.push_back(rainobj::read_grid(path, o).values);
  // Each thread counts in its own element, so no lock or atomic is needed. The vector must not be
  // resized while the threads run.
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and outlives them, as they are joined below.
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < 10; ++k) {
        // Even threads start with the step request and odd ones with the accumulation, then each
        // alternates, so both kinds of read can overlap in time.
        const std::size_t which = (t + k) % options.size();
        try {
          const Grid g = rainobj::read_grid(path, options[which]);
          if (std::memcmp(g.values.data(), expected[which].data(),
                          expected[which].size() * sizeof(float)) != 0 ||
              g.values.size() != expected[which].size()) {
            ++mismatches[t];
          }
        } catch (const std::exception&) {
          // An exception that left the thread's function would end the whole program, so it is
          // counted as a mismatch instead.
          ++mismatches[t];
        }
      }
    });
  }
  // The counts may be read only after the joins, which also make the threads' writes visible here.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
}

TEST(GribGrid, OtherGridTypesAreRefusedByName) {
  NEED_GRIB();
  ScratchFolder scratch;
  GribLayout layout;
  // The ecCodes sample puts the message on a Gaussian grid, whose latitudes are not evenly spaced.
  // The reader must refuse it by its grid type and not treat it as a regular one.
  layout.sample = "regular_gg_sfc_grib2";
  const auto path = scratch.file("gaussian.grib2");
  rainobj::testing::write_grib(path, field(), layout);
  EXPECT_NE(error_of(path).find("GRIB message 1 is on a regular_gg grid; only regular_ll"),
            std::string::npos)
      << error_of(path);
}

// The same field as diamond 4 text, NetCDF (north to south, lon-first too) and GRIB (IEEE
// values, both scanning directions): the same station values, bit for bit.
TEST(GridFormats, TheSameFieldGivesTheSameStationValuesInEveryFormat) {
  NEED_NETCDF();
  NEED_GRIB();
  ScratchFolder scratch;
  const Field north_down = rainobj::testing::sample_field(100.0, 0.125, 41, 35.0, -0.125, 33, 1);
  Field south_up = north_down;  // the same field stored from the south, east to west
  // The far corner becomes the origin: latitude 35 + 32 * -0.125 = 31 and longitude 100 + 40 *
  // 0.125 = 105. Eighths are exact in binary, so turning the axes round adds no rounding that
  // could spoil the comparison of bits.
  south_up.lat0 = north_down.lat0 + (north_down.nlat - 1) * north_down.dlat;
  south_up.dlat = -north_down.dlat;
  south_up.lon0 = north_down.lon0 + (north_down.nlon - 1) * north_down.dlon;
  south_up.dlon = -north_down.dlon;
  for (int j = 0; j < north_down.nlat; ++j) {
    for (int i = 0; i < north_down.nlon; ++i) {
      // Both indices are mirrored to match the new origin: point (0, 0) of south_up is point (40,
      // 32) of north_down. Each value therefore stays at its own longitude and latitude.
      south_up.values[static_cast<std::size_t>(j * north_down.nlon + i)] =
          north_down.at(north_down.nlon - 1 - i, north_down.nlat - 1 - j);
    }
  }
  std::vector<std::filesystem::path> files;
  // Lines end in two carriage returns and a line feed here, so the text reader has to accept that
  // ending as well as the default one of the next file.
  files.push_back(
      scratch.write("field.000", rainobj::testing::diamond4_text(north_down, "\r\r\n")));
  files.push_back(scratch.write("reversed.000", rainobj::testing::diamond4_text(south_up)));
  files.push_back(scratch.file("field.nc"));
  rainobj::testing::write_netcdf(files.back(), north_down);
  NetcdfLayout lon_first;
  lon_first.lon_first = true;
  lon_first.netcdf4 = true;
  files.push_back(scratch.file("lon_first.nc"));
  rainobj::testing::write_netcdf(files.back(), south_up, lon_first);
  files.push_back(scratch.file("field.grib2"));
  rainobj::testing::write_grib(files.back(), north_down);
  files.push_back(scratch.file("reversed.grib2"));
  rainobj::testing::write_grib(files.back(), south_up);

  std::vector<double> lon;
  std::vector<double> lat;
  // 47 and 31 share no factor, so the 500 pairs are all different. Latitudes stay within 31 to 35,
  // but k % 47 = 46 gives a longitude of about 105.03, just past the last column at 105, so
  // stations outside the grid are compared too.
  for (int k = 0; k < 500; ++k) {
    lon.push_back(static_cast<double>(100.0f + static_cast<float>(k % 47) * 0.1093f));
    lat.push_back(static_cast<double>(31.0f + static_cast<float>(k % 31) * 0.1291f));
  }
  for (rainobj::Interpolation how :
       {rainobj::Interpolation::kBilinear, rainobj::Interpolation::kNearest}) {
    // Declared inside the loop so that each interpolation method has its own reference, taken from
    // the first file. The files after it are compared with that one.
    std::vector<std::uint32_t> first;
    for (const auto& file : files) {
      GridOptions as_stored;  // ecCodes calls tp metres; the fixtures hold millimetres
      as_stored.scale = 1.0f;
      const std::vector<float> values =
          rainobj::interpolate_grid(rainobj::read_grid(file, as_stored), lon, lat, how);
      std::vector<std::uint32_t> bits;
      // Comparing bit patterns is stricter than comparing floats, as it tells 0 from -0, and it
      // also lets equal NaN patterns match.
      for (float v : values) bits.push_back(std::bit_cast<std::uint32_t>(v));
      if (first.empty()) {
        first = bits;
      } else {
        EXPECT_EQ(bits, first) << file;
      }
    }
  }
}

// A regular grid's points are decimals (10.025, 10.125, ...): every format gives each point as
// the double nearest its decimal, as NetCDF float coordinates read, not start + i * step with
// its rounding (10.325000000000001).
TEST(GridFormats, RegularAxesAreTheirDecimalsInEveryFormat) {
  NEED_NETCDF();
  NEED_GRIB();
  ScratchFolder scratch;
  // The first field has a step that binary holds exactly; 0.1 and 0.05 are not exact, so adding or
  // multiplying them can drift from the decimal. The second field also runs from south to north.
  const std::vector<Field> fields = {
      rainobj::testing::sample_field(90.0, 0.125, 30, 45.0, -0.125, 12),
      rainobj::testing::sample_field(10.025, 0.1, 30, 24.35, 0.1, 12),
      rainobj::testing::sample_field(113.45, 0.05, 30, 30.2, -0.05, 12),
  };
  for (const Field& f : fields) {
    // The distance from the start of the vector numbers the files. It needs f to be a reference
    // into fields; a copy would make the subtraction meaningless.
    const std::string step = "step" + std::to_string(&f - fields.data());
    NetcdfLayout float_coordinates;
    float_coordinates.float_coordinates = true;
    const auto nc = scratch.file(step + ".nc");
    rainobj::testing::write_netcdf(nc, f, float_coordinates);
    const Grid reference = rainobj::read_grid(nc);
    // Guards the reference itself. A float holding 10.025 and widened to double is not the double
    // 10.025, so the reader must have recovered the decimal; otherwise the other formats would be
    // held to a wrong axis.
    ASSERT_EQ(reference.lon.front(), f.lon0);
    std::vector<std::filesystem::path> files = {
        scratch.write(step + ".000", rainobj::testing::diamond4_text(f))};
    for (int edition : {1, 2}) {
      GribLayout layout;
      layout.edition = edition;
      files.push_back(scratch.file(step + "_" + std::to_string(edition) + ".grib"));
      rainobj::testing::write_grib(files.back(), f, layout);
    }
    for (const auto& file : files) {
      const Grid g = rainobj::read_grid(file);
      EXPECT_EQ(g.lon, reference.lon) << file;
      EXPECT_EQ(g.lat, reference.lat) << file;
    }
  }
}

// A NetCDF field of one time (36 h) takes the requests a GRIB file of one message takes: its
// time, the accumulation from the start, and the same refusal of an accumulation from 12 h.
TEST(GridFormats, AFileOfOneTimeTakesWhatGribTakes) {
  NEED_NETCDF();
  NEED_GRIB();
  ScratchFolder scratch;
  const Field f = field();
  NetcdfLayout one_time;
  // 36 h after 2017-03-29T08:00 is 2017-03-30T20:00, the one time in the file, which is what the
  // requests below ask for or miss.
  one_time.times = {36.0};
  const auto nc = scratch.file("one.nc");
  rainobj::testing::write_netcdf(nc, f, one_time);
  GribLayout one_step;
  one_step.steps = {36};
  const auto grib = scratch.file("one.grib2");
  rainobj::testing::write_grib(grib, f, one_step);

  struct Request {
    std::filesystem::path file;
    const char* time;
    std::optional<double> step;
    std::optional<rainobj::Accumulation> accumulation;
    const char* error;  // empty: the field is read
  };
  // An accumulation from 0 needs nothing subtracted, so the value at 36 h is the answer. One from
  // 12 h needs the value at 12 h as well, which neither file holds.
  const rainobj::Accumulation from_start{0.0, 36.0};
  const rainobj::Accumulation from_12{12.0, 36.0};
  // The NetCDF rows and the GRIB rows mirror each other: the stored time, no choice at all, the
  // total from the start, and a start that is not there. Refused requests give the text that the
  // error must contain.
  const Request requests[] = {
      {nc, "2017-03-30T20", {}, {}, ""},
      {nc, "0", {}, {}, ""},
      {nc, "", {}, {}, ""},
      {nc, "", {}, from_start, ""},
      {nc, "2017-03-30T08", {}, {}, "has no time 2017-03-30T08; its times: 2017-03-30T20:00"},
      {nc, "", {}, from_12, "has no time at 12 h; its hours: 36"},
      {grib, "", 36.0, {}, ""},
      {grib, "", {}, {}, ""},
      {grib, "", {}, from_start, ""},
      {grib, "", {}, from_12, "has no message of tp at step 12 h; its steps: 36"},
  };
  for (const Request& r : requests) {
    GridOptions options;
    options.variable = "tp";
    options.time = r.time;
    options.step = r.step;
    options.accumulation = r.accumulation;
    options.scale = 1.0f;
    const std::string what = r.file.filename().string() + " time '" + r.time + "'" +
                             (r.accumulation ? " accumulation" : "");
    if (*r.error != '\0') {
      EXPECT_NE(error_of(r.file, options).find(r.error), std::string::npos)
          << what << ": " << error_of(r.file, options);
      continue;
    }
    // The exception is caught here so that the failure names the request and the remaining ones
    // still run.
    try {
      EXPECT_EQ(rainobj::read_grid(r.file, options).values, increasing_rows(f)) << what;
    } catch (const RunError& e) {
      ADD_FAILURE() << what << ": " << e.what();
    }
  }
}

// The axes' points are the doubles nearest their exact values, falling back to the double
// computation where the decimals hold more than a double does.
TEST(GridAxes, PointsAreTheDoublesNearestTheirExactValues) {
  struct Point {
    std::vector<double> axis;
    std::size_t index;
    double expected;
  };
  // decimal_axis takes first point, step and count; axis_between takes first point, last point and
  // count. For example, 10.025 + 3 * 0.1 must be the double 10.325, and 0 to 140 in 1681 points
  // has 1680 steps of 140 / 1680 = 1/12. The cases near 1e300 and with a step of 1e-20 are those
  // where exact decimals need more digits than a double has.
  const std::vector<Point> points = {
      {rainobj::decimal_axis(10.025, 0.1, 4), 3, 10.325},
      {rainobj::decimal_axis(30.2, -0.05, 12), 11, 29.65},
      {rainobj::decimal_axis(-0.05, -0.05, 3), 2, -0.15},
      {rainobj::decimal_axis(90.0, 0.125, 281), 280, 125.0},
      {rainobj::decimal_axis(1e300, 1e299, 2), 1, 1e300 + 1e299},
      {rainobj::decimal_axis(0.1, 1e-20, 3), 2, 0.1 + 2 * 1e-20},
      {rainobj::axis_between(0.0, 140.0, 1681), 1, 1.0 / 12.0},
      {rainobj::axis_between(0.0, 140.0, 1681), 1680, 140.0},
      {rainobj::axis_between(113.45, 118.6, 104), 8, 113.85},
      {rainobj::axis_between(45.0, 15.0, 241), 240, 15.0},
      {rainobj::axis_between(1e300, -1e300, 3), 1, 0.0},
  };
  for (const Point& p : points) {
    ASSERT_LT(p.index, p.axis.size());
    // The comparison is exact: an error of one unit in the last place fails it. The number printed
    // is the position of the case in the list, which again needs p to be a reference.
    EXPECT_EQ(p.axis[p.index], p.expected) << &p - points.data();
  }
}

// GRIB 1 holds increments in millidegrees: 1/12 degree is 0.083, so the points come from the
// first and last points and the count (100 + i / 12), in both editions.
TEST(GribGrid, AxesComeFromTheFirstAndLastPointsAndTheCount) {
  NEED_GRIB();
  ScratchFolder scratch;
  // Stored increments would drift: 24 * 0.083 = 1.992, which puts the last longitude at 101.992
  // and not 102. The end points 100 and 102, and 32 and 31, are whole degrees and are held
  // exactly.
  const Field f = rainobj::testing::sample_field(100.0, 1.0 / 12.0, 25, 32.0, -1.0 / 12.0, 13);
  for (int edition : {1, 2}) {
    GribLayout layout;
    layout.edition = edition;
    const auto path = scratch.file("twelfth" + std::to_string(edition) + ".grib");
    rainobj::testing::write_grib(path, f, layout);
    const Grid g = rainobj::read_grid(path);
    ASSERT_EQ(g.lon.size(), 25u);
    ASSERT_EQ(g.lat.size(), 13u);
    // (1200 + i) / 12 is 100 + i / 12 with a single rounding, in the division, so it is the double
    // nearest the exact point. Adding i / 12 to 100 would round twice. The latitudes start from
    // 372 / 12 = 31 in the same way.
    for (int i = 0; i < 25; ++i)
      EXPECT_EQ(g.lon[i], (1200.0 + i) / 12.0) << edition << " lon " << i;
    for (int j = 0; j < 13; ++j) EXPECT_EQ(g.lat[j], (372.0 + j) / 12.0) << edition << " lat " << j;
  }
}

TEST(GridFormats, ABuildWithoutTheLibrarySaysSo) {
  ScratchFolder scratch;
  if (!rainobj::testing::have_grib()) {
    // The length is given because the text contains zero bytes; without it the string would end
    // after "GRIB". These few bytes are enough for the file to be recognised as GRIB, and the
    // build's message comes before any decoding.
    const auto path = scratch.write("f.grib", std::string("GRIB\0\0\0\x02", 8));
    EXPECT_EQ(error_of(path), path.string() +
                                  ": this build reads no GRIB files (ecCodes was not "
                                  "found when it was built)");
  }
  if (!rainobj::testing::have_netcdf()) {
    const auto path = scratch.write("f.nc", std::string("CDF\x01", 4));
    EXPECT_EQ(error_of(path), path.string() +
                                  ": this build reads no NetCDF files (NetCDF-C was "
                                  "not found when it was built)");
  }
  // Skipped only if both libraries are present, since with either one missing a check above has
  // already run.
  if (rainobj::testing::have_grib() && rainobj::testing::have_netcdf()) {
    GTEST_SKIP() << "this build reads every format";
  }
}

}  // namespace
