// rainobj-verify with grids, as a user runs it: the real forecast grid reproduces the shared
// forecast file, the written station file run through rainobj gives the grid run's files and
// report, stations outside the grid are named, and every fault exits 1 naming the file.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "grids/grid_fixtures.h"
#include "rainobj/rainobj.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

using rainobj::testing::ChildResult;
using rainobj::testing::kRunLimit;
using rainobj::testing::read_file;
using rainobj::testing::run_child;
using rainobj::testing::run_in;
using rainobj::testing::ScratchFolder;

const fs::path kRealData = REALDATA_DIR;
constexpr auto& kObjectFiles = rainobj::testing::kObjectFileNames;

// Runs the program inside the scratch folder, so the tests can pass bare names such as obs.000 and
// expect those same short names in its messages.
ChildResult verify(const ScratchFolder& scratch, const std::vector<std::string>& args) {
  return run_in(scratch, VERIFY_EXE, args);
}

// id -> (lon, lat, precipitation) text fields of a station file's records.
std::map<std::string, std::array<std::string, 3>> records(const std::string& text) {
  std::map<std::string, std::array<std::string, 3>> out;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (n <= 5) continue;
    std::istringstream fields(line);
    std::string id, lon, lat, alt, value;
    // The altitude is read just to step over it. A line with fewer than five fields is left out,
    // and a repeated id keeps its last record. Fields stay text so that a test can check how a
    // number was written as well as its value.
    if (fields >> id >> lon >> lat >> alt >> value) out[id] = {lon, lat, value};
  }
  return out;
}

TEST(GridCommandLine, RealGridReproducesTheSharedForecastAndRainobjReadsTheWrittenSide) {
  const fs::path grid = kRealData / "grids" / "17032908.060";
  const fs::path station_case = kRealData / "jiangxi-20170331";
  // The real data are optional: without them the test is reported as skipped, not failed, and
  // GTEST_SKIP leaves the function before the paths are used.
  if (!fs::exists(grid) || !fs::exists(station_case / "12072208.000")) {
    GTEST_SKIP() << "the shared real data are not beside the clone (" << kRealData << ")";
  }
  ScratchFolder scratch;
  const ChildResult run =
      verify(scratch, {"--obs", (station_case / "12072208.000").string(), "--stations",
                       (station_case / "sta2513.dat").string(), "--fcst-grid", grid.string(),
                       "--write-fcst", "fcst.txt", "--out", "grid_run"});
  ASSERT_TRUE(run.exited && run.status == 0) << run.err;

  // Every station of the shared forecast, to its one decimal.
  const auto reference = records(read_file(station_case / "12072020.036"));
  const auto interpolated = records(scratch.read("fcst.txt"));
  // Equal sizes, together with finding each reference id below, prove that both files hold the
  // same stations; either check alone would let extra or absent stations through.
  ASSERT_EQ(reference.size(), interpolated.size());
  int compared = 0;
  for (const auto& [id, fields] : reference) {
    const auto found = interpolated.find(id);
    ASSERT_NE(found, interpolated.end()) << id;
    char one_decimal[32];
    // The written side may carry more decimals than the reference, so its value is rounded to one
    // decimal first. It passes through float, the type the records hold, so that the rounding
    // starts from the value a reader of the file would have. Both texts are then compared as
    // numbers, which makes 5 and 5.0 equal.
    std::snprintf(one_decimal, sizeof one_decimal, "%.1f",
                  static_cast<double>(std::strtof(found->second[2].c_str(), nullptr)));
    EXPECT_EQ(std::strtod(one_decimal, nullptr), std::strtod(fields[2].c_str(), nullptr)) << id;
    ++compared;
  }
  // Guards against an empty or badly cut reference, with which the loop above would pass without
  // comparing anything.
  EXPECT_GT(compared, 1800);

  // rainobj on the written side gives the grid run's object files and report.
  const fs::path plain = scratch.path() / "plain";
  // rainobj is run without arguments, so it finds its inputs by their names in the folder it runs
  // in. The interpolated side therefore takes the name of the shared forecast, 12072020.036, while
  // the other two files keep theirs.
  fs::create_directory(plain);
  fs::copy_file(station_case / "12072208.000", plain / "12072208.000");
  fs::copy_file(station_case / "sta2513.dat", plain / "sta2513.dat");
  fs::copy_file(scratch.file("fcst.txt"), plain / "12072020.036");
  const ChildResult fixed = run_child(RAINOBJ_EXE, {}, plain, kRunLimit);
  ASSERT_TRUE(fixed.exited && fixed.status == 0) << fixed.err;
  // The report on standard output has to match to the byte, as do the object files below; that
  // shows the grid run verifies the same values it writes out with --write-fcst.
  EXPECT_EQ(fixed.out, run.out);
  for (const char* name : kObjectFiles) {
    EXPECT_EQ(read_file(plain / name), read_file(scratch.path() / "grid_run" / name)) << name;
  }
}

// A small case of its own: observed stations inside and outside a diamond 4 grid.
const char kObserved[] =
    "diamond 3 obs\n17 03 31 20 -1\n0\n1 25 0\n1 4\n"
    "1001 110.20 30.20 10 60\n1002 110.30 30.30 20 70\n1003 110.25 30.25 30 80\n"
    "1004 120.00 30.20 40 90\n";

// Five by five points at 0.25 degrees, covering 110 to 111 east and 30 to 31 north. Stations 1001
// to 1003 lie inside; 1004, at 120 east, does not.
std::string small_grid() {
  return rainobj::testing::diamond4_text(
      rainobj::testing::sample_field(110.0, 0.25, 5, 30.0, 0.25, 5, 2));
}

TEST(GridCommandLine, StationsOutsideTheGridAreLeftOutAndNamed) {
  ScratchFolder scratch;
  scratch.write("obs.000", kObserved);
  scratch.write("fcst.024", small_grid());
  const ChildResult run =
      verify(scratch, {"--obs", "obs.000", "--fcst-grid", "fcst.024", "--interp", "nearest",
                       "--write-fcst", "f.txt", "--out", "o"});
  // A station outside the grid is no failure: the run still exits 0 and tells of it on standard
  // error.
  ASSERT_TRUE(run.exited && run.status == 0) << run.err;
  EXPECT_NE(
      run.err.find(
          "rainobj-verify: fcst.024: 1 of 4 stations lie outside the grid or at missing points "
          "and are left out of the forecast side: 1004"),
      std::string::npos)
      << run.err;
  // The grid starts on the 29th at 08h with a lead of 60 hours, so it is valid on the 31st at 20h,
  // the very hour in the header of obs.000.
  EXPECT_EQ(run.err.find("more than a day"), std::string::npos) << run.err;  // same day
  const auto written = records(scratch.read("f.txt"));
  ASSERT_EQ(written.size(), 3u);
  // Coordinates come back in their short form: 110.20 in the observed file is written as 110.2.
  EXPECT_EQ(written.at("1001")[0], "110.2");
  EXPECT_EQ(written.at("1003")[2],
            "15");  // nearest (110.25, 30.25): (1 x 7 + 1 x 13 + 10) % 61 x 0.5
}

// A grid valid on another day than the station file's date (its second header line) is used,
// with a warning naming the options that choose another field or grid; a day apart is not.
TEST(GridCommandLine, AGridOfAnotherDayIsNamedInAWarning) {
  ScratchFolder scratch;
  scratch.write("obs.000", kObserved);  // dated 2017-03-31 20h
  std::string grid = small_grid();
  // The grid's start and lead are one run of 15 characters, which is why the replacements below
  // skip date + 15. The assertion keeps a changed fixture header from turning that into a wrong
  // cut.
  const std::size_t date = grid.find("17 03 29 08 060");
  ASSERT_NE(date, std::string::npos);
  // Against 2017-03-31 20h the valid times are: 2023-04-19 08h, years off; 1 April 20h (29th 08h +
  // 84 h), exactly 24 hours later and so still quiet; 1 April 21h, 25 hours later; and 29 March
  // 20h, 48 hours earlier. The second and third fix the limit as more than a day, and the fourth
  // shows that it holds in both directions.
  const struct {
    const char* header;
    bool warned;
  } kCases[] = {{"23 04 18 08 024", true},
                {"17 03 29 08 084", false},
                {"17 03 29 08 085", true},
                {"17 03 28 20 024", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.header);
    scratch.write("fcst.024", grid.substr(0, date) + c.header + grid.substr(date + 15));
    const ChildResult run = verify(
        scratch, {"--obs", "obs.000", "--fcst-grid", "fcst.024", "--no-report", "--out", "o"});
    ASSERT_TRUE(run.exited && run.status == 0) << run.err;
    EXPECT_EQ(run.err.find("rainobj-verify: fcst.024: valid at ") != std::string::npos, c.warned)
        << run.err;
  }
  // The loop has left its last case in fcst.024, so the first one is written again; the full
  // wording of its warning is checked at the end of the test.
  scratch.write("fcst.024", grid.substr(0, date) + "23 04 18 08 024" + grid.substr(date + 15));
  const ChildResult run =
      verify(scratch, {"--obs", "obs.000", "--fcst-grid", "fcst.024", "--no-report", "--out", "o"});
  // NetCDF times (hours since 2017-03-29 08:00: the second is 20h) and GRIB's date and step.
  if (rainobj::testing::have_netcdf()) {
    rainobj::testing::NetcdfLayout layout;
    layout.times = {0.0, 12.0};
    rainobj::testing::write_netcdf(scratch.file("f.nc"),
                                   rainobj::testing::sample_field(110.0, 0.25, 5, 30.0, 0.25, 5, 2),
                                   layout);
    // --fcst-time 1 picks the second time, counting from 0, which is the 29th at 20h. Observations
    // of that hour give no warning, though the file's first time is 12 hours earlier; those of the
    // 31st at 21h are 49 hours away and do.
    for (const auto& [obs_date, warned] :
         {std::pair{"17 03 29 20 -1", false}, {"17 03 31 21 -1", true}}) {
      std::string dated = kObserved;
      dated.replace(dated.find("17 03 31 20 -1"), 14, obs_date);
      scratch.write("dated.000", dated);
      const ChildResult nc = verify(scratch, {"--obs", "dated.000", "--fcst-grid", "f.nc",
                                              "--fcst-time", "1", "--no-report", "--out", "o"});
      EXPECT_EQ(nc.err.find("f.nc: valid at 2017-03-29 20h") != std::string::npos, warned)
          << obs_date << "\n"
          << nc.err;
    }
  }
  if (rainobj::testing::have_grib()) {
    rainobj::testing::write_grib(scratch.file("f.grib"),
                                 rainobj::testing::sample_field(110.0, 0.25, 5, 30.0, 0.25, 5, 2));
    std::string dated = kObserved;
    // write_grib sets no date, so the field keeps the one in the ecCodes sample. The observed date
    // is therefore put far away from it, and the check below stops before the date in the message.
    dated.replace(dated.find("17 03 31 20 -1"), 14, "60 01 01 00 -1");
    scratch.write("dated.000", dated);
    const ChildResult grib = verify(
        scratch, {"--obs", "dated.000", "--fcst-grid", "f.grib", "--no-report", "--out", "o"});
    EXPECT_NE(grib.err.find("f.grib: valid at "), std::string::npos) << grib.err;
  }
  EXPECT_NE(run.err.find("rainobj-verify: fcst.024: valid at 2023-04-19 08h, more than a day from "
                         "obs.000 (dated 2017-03-31 20h); another field (--fcst-time, "
                         "--fcst-step) or another --fcst-grid may be the one meant\n"),
            std::string::npos)
      << run.err;
}

TEST(GridCommandLine, FaultsExitOneNamingTheFile) {
  ScratchFolder scratch;
  scratch.write("obs.000", kObserved);
  // Each value takes at most five characters and a separator, as the field's largest is 30.00, so
  // cutting ten characters removes at least the last value whole and leaves the file short of its
  // count.
  scratch.write("short.024", small_grid().substr(0, small_grid().size() - 10));
  scratch.write("stations.000", kObserved);
  struct Fault {
    std::vector<std::string> args;
    std::string message;
  };
  // In the last case a variable is asked for as well: the message must still be about the format,
  // so the file is recognised before the options are judged.
  const std::vector<Fault> faults = {
      {{"--fcst-grid", "none.024"},
       "rainobj-verify: cannot open none.024: No such file or directory"},
      {{"--fcst-grid", "short.024"}, "rainobj-verify: short.024: holds "},
      {{"--fcst-grid", "stations.000"}, "rainobj-verify: stations.000: is not a grid file"},
      {{"--fcst-grid", "obs.000", "--fcst-var", "tp"},
       "rainobj-verify: obs.000: is not a grid file"},
  };
  for (const Fault& fault : faults) {
    std::vector<std::string> args = {"--obs", "obs.000", "--out", "o"};
    args.insert(args.end(), fault.args.begin(), fault.args.end());
    const ChildResult run = verify(scratch, args);
    EXPECT_TRUE(run.exited && run.status == 1) << fault.message << ": " << run.status;
    // Position 0 means that standard error begins with the message, with no other warning or error
    // ahead of it.
    EXPECT_EQ(run.err.find(fault.message), 0u) << run.err;
    // A failed run must leave no object file behind that could be taken for a result.
    EXPECT_FALSE(fs::exists(scratch.path() / "o" / "com_ob.txt")) << fault.message;
  }
  // Grid settings without a grid, or a side written that is not a grid: a bad command line.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--fcst-var", "tp"},
                                                                {"--write-fcst", "x.txt"},
                                                                {"--fcst-accum", "24"},
                                                                {"--interp", "cubic"},
                                                                {"--obs-scale", "x"}}) {
    // Status 2 marks a command line that cannot be run as given, apart from status 1 for a file
    // that cannot be read.
    const ChildResult run = verify(scratch, args);
    EXPECT_TRUE(run.exited && run.status == 2) << args[0] << ": " << run.err;
  }
}

// A grid within the input limit that the memory left cannot hold (ulimit -v): the message
// names the grid being read, not a later step.
TEST(GridCommandLine, RunningOutOfMemoryInAGridNamesIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#else
  if (!rainobj::testing::have_netcdf()) GTEST_SKIP() << "built without NetCDF-C";
  ScratchFolder scratch;
  scratch.write("obs.000", kObserved);
  // 16000 x 16000 floats are 1024000000 bytes, while the child may use 512 MiB (536870912) of
  // address space, so the allocation has to fail. The file stays small because no field values are
  // written into it.
  rainobj::testing::write_netcdf_claiming(scratch.file("big.nc"), 16000, 16000);  // 1 GB as floats
  const ChildResult run = run_child(
      VERIFY_EXE, {"--obs", "obs.000", "--fcst-grid", "big.nc", "--out", "o"}, scratch.path(),
      kRunLimit, rainobj::testing::ChildOptions{.address_space_bytes = std::size_t{512} << 20});
  // The program has to report the failed allocation and exit by itself; an uncaught exception
  // would end it by a signal, which this line tells apart from a wrong status.
  ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "; stderr: " << run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "rainobj-verify: out of memory while reading the grid big.nc\n");
#endif
}

TEST(GridCaseOptions, SettingsByNameInAnyOrder) {
  rainobj::CaseInput a;
  // An empty text means the setting was accepted. Underscores and hyphens both work in a name, and
  // a grid setting may come before the grid it belongs to: it has to be kept until fcst-grid is
  // set two lines on.
  EXPECT_EQ(rainobj::set_case_option(a, "fcst_var", "tp"), "");
  EXPECT_EQ(rainobj::set_case_option(a, "fcst-accum", "12-36"), "");
  EXPECT_EQ(rainobj::set_case_option(a, "fcst-grid", "f.grib2"), "");
  EXPECT_EQ(rainobj::set_case_option(a, "interp", "nearest"), "");
  ASSERT_TRUE(a.forecast.is_grid());
  EXPECT_EQ(a.forecast.path(), "f.grib2");
  EXPECT_EQ(a.forecast.grid_options().variable, "tp");
  ASSERT_TRUE(a.forecast.grid_options().accumulation);
  EXPECT_EQ(a.forecast.grid_options().accumulation->from_hours, 12.0);
  EXPECT_EQ(a.forecast.grid_options().accumulation->to_hours, 36.0);
  EXPECT_EQ(a.forecast.grid_options().interpolation, rainobj::Interpolation::kNearest);
  EXPECT_EQ(rainobj::grid_options_error(a), "");

  // A refused value comes back as a message that quotes it, for the caller to put the option's
  // name in front.
  EXPECT_EQ(rainobj::set_case_option(a, "fcst-accum", "36-12"), "must have 0 <= A < B: '36-12'");
  EXPECT_EQ(rainobj::set_case_option(a, "obs-step", "-1"), "must not be negative: '-1'");
  // obs-step is fine by itself, so set_case_option accepts it. That the observed side is no grid
  // can be known only when all settings are in, which is why grid_options_error is a separate
  // check to make last.
  EXPECT_EQ(rainobj::set_case_option(a, "obs-step", "6"), "");
  EXPECT_EQ(rainobj::grid_options_error(a),
            "grid options are set for the observed side, which is not a grid");
}

TEST(GridCase, InMemoryGridThroughTheLibrary) {
  ScratchFolder scratch;
  scratch.write("obs.000", kObserved);
  rainobj::Grid grid;
  grid.lon = {110.0, 110.5, 111.0};
  grid.lat = {30.0, 30.5, 31.0};
  grid.values = std::vector<float>(9, 100.0f);
  // Stations 1001 to 1003 lie between 110 and 110.5 east and 30 and 30.5 north, a cell whose four
  // corners are all 100. The missing far corner must not spread to them, and interpolation in that
  // cell gives exactly 100.
  grid.values[8] = std::nanf("");  // (111, 31): no station needs it
  grid.name = "memory";
  rainobj::CaseInput input;
  input.observed = rainobj::StationSource::file(scratch.file("obs.000"));
  input.forecast = rainobj::StationSource::grid(grid, {});
  input.station_list = rainobj::StationListSource::stations({});
  std::vector<rainobj::Warning> warnings;
  // Resolving turns the grid side into plain station records and leaves the name as it was. The
  // input still holds the grid afterwards, so verify_case below has to resolve it again and report
  // station 1004 in its own warnings.
  const rainobj::CaseInput resolved = rainobj::resolve_grid_sides(input, &warnings);
  ASSERT_FALSE(resolved.forecast.is_grid());
  EXPECT_EQ(resolved.forecast.name(), "memory");
  ASSERT_EQ(resolved.forecast.given_records().size(), 3u);  // 1004 outside
  for (const rainobj::StationRecord& r : resolved.forecast.given_records())
    EXPECT_EQ(r.precip, 100.0f);
  const rainobj::CaseResult result = rainobj::verify_case(input);
  EXPECT_EQ(result.forecast.source, "memory");
  EXPECT_EQ(result.forecast.identified.size(), 3u);
  ASSERT_FALSE(result.warnings.empty());
  EXPECT_EQ(result.warnings[0].kind, rainobj::Warning::Kind::kOutsideGrid);
}

}  // namespace

// A grid file's name goes into the title of a written side; a control byte in it (a newline
// would make a sixth header line) becomes '?', so the records read back as written.
TEST(GridCase, WrittenSideTitleHoldsNoControlBytes) {
  ScratchFolder scratch;
  const std::vector<rainobj::StationRecord> records = {{1001, 110.2f, 30.2f, 10, 60.5f},
                                                       {1002, 110.3f, 30.3f, 20, 70}};
  const std::string text =
      rainobj::station_file_text(records, "f\ncst\r\t\x7f\x01.024 \xBD\xB5 at the stations");
  // The newline becomes one mark, and the carriage return, tab, 0x7f and 0x01 after cst become
  // four. The bytes from 0x80 up pass unchanged, so a title in a multibyte encoding survives.
  EXPECT_EQ(text.substr(0, text.find('\n')), "diamond 3 f?cst????.024 \xBD\xB5 at the stations");
  const auto read = rainobj::read_station_file(scratch.write("f.txt", text));
  // Two records back prove that the header kept its five lines: one more would shift the records
  // against the place where the reader expects them.
  ASSERT_EQ(read.size(), records.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    EXPECT_EQ(read[k].station_id, records[k].station_id) << k;
    EXPECT_EQ(read[k].precip, records[k].precip) << k;
  }
}
