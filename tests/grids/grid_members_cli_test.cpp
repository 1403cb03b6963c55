// rainobj-verify --fcst-grid FILE --fcst-member all: every member of one grid file run as the
// case of a grid file holding that member alone, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "grids/grid_fixtures.h"
#include "rainobj/rainobj.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using rainobj::testing::ChildResult;
using rainobj::testing::Field;
using rainobj::testing::read_file;
using rainobj::testing::run_in;
using rainobj::testing::ScratchFolder;

// Over the sample's stations (70-140 E, 15-55 N), up to 90 mm so that both sides have objects.
Field wide_field(float more = 0.0f) {
  Field f = rainobj::testing::sample_field(70.0, 0.5, 141, 15.0, 0.5, 81, 3);
  for (float& v : f.values) v = 3.0f * v + more;
  return f;
}

// The pairs table without its first column (the member's number).
std::string rows_of_member(const std::string& csv, const std::string& member) {
  std::istringstream in(csv);
  std::string line, out;
  std::getline(in, line);
  out += line.substr(line.find(',') + 1) + "\n";
  while (std::getline(in, line)) {
    if (line.substr(0, line.find(',')) == member) out += line.substr(line.find(',') + 1) + "\n";
  }
  return out;
}

struct Format {
  bool present;
  std::string file;
  std::function<void(const fs::path&, const Field&, bool members)> write;
  std::string holds;  // what the file of members holds, as a read without a member says it
};

std::vector<Format> formats() {
  return {
      {rainobj::testing::have_netcdf(), "ens.nc",
       [](const fs::path& p, const Field& f, bool members) {
         rainobj::testing::NetcdfLayout layout;
         if (members) layout.members = {1, 2, 3};
         rainobj::testing::write_netcdf(p, f, layout);
       },
       "variable tp holds 3 ensemble members (member 1, 2, 3)"},
      {rainobj::testing::have_grib(), "ens.grib2",
       [](const fs::path& p, const Field& f, bool members) {
         rainobj::testing::GribLayout layout;
         if (members) layout.members = {1, 2, 3};
         rainobj::testing::write_grib(p, f, layout);
       },
       "holds 3 ensemble members of tp (perturbationNumber 1, 2, 3)"},
  };
}

// Every member of the format's file, kept in all/member-NN/ with their pairs in all.csv.
ChildResult run_every_member(const ScratchFolder& scratch, const Format& format) {
  return run_in(scratch, VERIFY_EXE,
                {"--obs", "12072208.000", "--fcst-grid", format.file, "--fcst-member", "all",
                 "--keep-members", "--csv", "all.csv", "--out", "all", "--no-report"});
}

TEST(GridMembersProgram, EachMemberIsTheRunOfItsFieldAlone) {
  int read = 0;
  for (const Format& format : formats()) {
    if (!format.present) continue;
    SCOPED_TRACE(format.file);
    ScratchFolder scratch;
    rainobj::testing::copy_files(SAMPLE_DIR, scratch.path());
    format.write(scratch.file(format.file), wide_field(), true);
    const ChildResult all = run_every_member(scratch, format);
    ASSERT_TRUE(all.exited && all.status == 0) << all.err;
    for (int k = 0; k < 3; ++k) {
      const std::string alone = "alone" + std::to_string(k) + format.file;
      format.write(scratch.file(alone), wide_field(rainobj::testing::member_offset(k)), false);
      const std::string out = "alone" + std::to_string(k);
      const ChildResult one = run_in(scratch, VERIFY_EXE,
                                     {"--obs", "12072208.000", "--fcst-grid", alone, "--csv",
                                      out + ".csv", "--out", out, "--no-report"});
      ASSERT_TRUE(one.exited && one.status == 0) << one.err;
      const fs::path member = scratch.path() / "all" / ("member-0" + std::to_string(k + 1));
      for (const char* file : {"com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt"}) {
        EXPECT_EQ(read_file(member / file), read_file(scratch.path() / out / file))
            << "member " << k + 1 << " " << file;
      }
      // Pairs to compare, not an empty table.
      ASSERT_NE(scratch.read(out + ".csv").find('\n'), scratch.read(out + ".csv").rfind('\n'));
      EXPECT_EQ(rows_of_member(scratch.read("all.csv"), std::to_string(k + 1)),
                scratch.read(out + ".csv"))
          << "member " << k + 1;
    }
    // --members chooses some, by the file's numbers, in the order given.
    const ChildResult some =
        run_in(scratch, VERIFY_EXE,
               {"--obs", "12072208.000", "--fcst-grid", format.file, "--fcst-member", "all",
                "--members", "3,1", "--members-csv", "some.csv", "--out", "some", "--no-report"});
    ASSERT_TRUE(some.exited && some.status == 0) << some.err;
    const std::string table = scratch.read("some.csv");
    ASSERT_NE(table.find("\n3,"), std::string::npos) << table;
    EXPECT_LT(table.find("\n3,"), table.find("\n1,")) << table;
    EXPECT_EQ(table.find("\n2,"), std::string::npos) << table;
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "this build reads neither NetCDF nor GRIB";
}

// rainobj-season on a row of the file's members (fcst_member all) with --keep-cases: each
// member's folder as rainobj-verify --fcst-member all --keep-members writes it, with its pairs;
// a member's file that would be an input of its case (known only once the file is read) fails
// that case and leaves the input as it was.
TEST(GridMembersProgram, ASeasonRowOfTheFilesMembersKeepsEachMembersFiles) {
  int read = 0;
  for (const Format& format : formats()) {
    if (!format.present) continue;
    SCOPED_TRACE(format.file);
    ScratchFolder scratch;
    rainobj::testing::copy_files(SAMPLE_DIR, scratch.path());
    format.write(scratch.file(format.file), wide_field(), true);
    const ChildResult all = run_every_member(scratch, format);
    ASSERT_TRUE(all.exited && all.status == 0) << all.err;
    const std::string clash_list = "out/cases/clash/member-02/pairs.csv";
    fs::create_directories(scratch.file("out/cases/clash/member-02"));
    fs::copy_file(scratch.file("sta2513.dat"), scratch.file(clash_list));
    std::ofstream(scratch.file("CASES.csv"))
        << "case,obs,fcst_grid,fcst_member,stations\n"
        << "every,12072208.000," << format.file << ",all,sta2513.dat\n"
        << "clash,12072208.000," << format.file << ",all," << clash_list << "\n";
    const ChildResult season =
        run_in(scratch, SEASON_EXE,
               {"CASES.csv", "--out", "out", "--keep-cases", "--bootstrap", "0", "--quiet"});
    EXPECT_EQ(season.status, 1) << season.err;  // the clash
    for (int k = 1; k <= 3; ++k) {
      const fs::path kept = scratch.path() / "out/cases/every" / ("member-0" + std::to_string(k));
      const fs::path written = scratch.path() / "all" / ("member-0" + std::to_string(k));
      for (const char* file : {"com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt"}) {
        EXPECT_EQ(read_file(kept / file), read_file(written / file)) << k << " " << file;
      }
      EXPECT_EQ(read_file(kept / "pairs.csv"),
                rows_of_member(scratch.read("all.csv"), std::to_string(k)))
          << k;
    }
    EXPECT_EQ(scratch.read(clash_list), scratch.read("sta2513.dat"));
    const std::string cases = scratch.read("out/cases.csv");
    EXPECT_NE(cases.find("is the input"), std::string::npos) << cases;
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "this build reads neither NetCDF nor GRIB";
}

TEST(GridMembersProgram, AFileWithoutTheMembersIsRefusedByName) {
  int read = 0;
  for (const Format& format : formats()) {
    if (!format.present) continue;
    SCOPED_TRACE(format.file);
    ScratchFolder scratch;
    rainobj::testing::copy_files(SAMPLE_DIR, scratch.path());
    format.write(scratch.file("one" + format.file), wide_field(), false);
    format.write(scratch.file(format.file), wide_field(), true);
    const struct {
      std::string file;
      std::vector<std::string> more;
      std::string says;
    } refusals[] = {
        {"one" + format.file, {}, "one forecast, not an ensemble's members"},
        {format.file, {"--members", "1,9"}, "no member 9"},
    };
    for (const auto& r : refusals) {
      std::vector<std::string> args = {"--obs",         "12072208.000", "--fcst-grid", r.file,
                                       "--fcst-member", "all",          "--out",       "v"};
      args.insert(args.end(), r.more.begin(), r.more.end());
      const ChildResult result = run_in(scratch, VERIFY_EXE, args);
      EXPECT_TRUE(result.exited && result.status == 1) << result.status << " " << result.err;
      EXPECT_EQ(result.err.rfind("rainobj-verify: " + r.file + ": ", 0), 0u) << result.err;
      EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
      EXPECT_FALSE(fs::exists(scratch.path() / "v" / "com_ob.txt"));
    }
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "this build reads neither NetCDF nor GRIB";
}

// A file of several members read without one, as either side: each program's message names the
// file and its members and ends with how that program chooses, or what to do where it cannot
// (an observation, and a time of rainobj-events, take one field).
TEST(GridMembersProgram, ReadWithoutAMemberEachProgramSaysHowToChoose) {
  int read = 0;
  for (const Format& format : formats()) {
    if (!format.present) continue;
    SCOPED_TRACE(format.file);
    ScratchFolder scratch;
    rainobj::testing::copy_files(SAMPLE_DIR, scratch.path());
    // Refused before any value is taken: a small grid does.
    format.write(scratch.file(format.file),
                 rainobj::testing::sample_field(110.0, 0.5, 6, 30.0, 0.5, 4, 3), true);
    const std::string refused =
        format.file + ": " + format.holds + "; choose one member or read them all (";
    scratch.write("fcst.csv", "case,obs,fcst_grid\nc,12072208.000," + format.file + "\n");
    scratch.write("obs.csv", "case,obs_grid,fcst\nc," + format.file + ",12072020.036\n");
    scratch.write("fcst-seq.csv",
                  "time,obs,fcst_grid\n2012-07-22T08,12072208.000," + format.file + "\n");
    scratch.write("obs-seq.csv",
                  "time,obs_grid,fcst\n2012-07-22T08," + format.file + ",12072020.036\n");
    const struct {
      const char* program;
      std::vector<std::string> args;
      std::string says;  // on standard error, or in cases.csv for rainobj-season
    } runs[] = {
        {VERIFY_EXE,
         {"--obs", "12072208.000", "--fcst-grid", format.file, "--out", "v"},
         "rainobj-verify: " + refused + "--fcst-member all, with --members K for some)\n"},
        {VERIFY_EXE,
         {"--obs-grid", format.file, "--out", "v"},
         "rainobj-verify: " + refused +
             "an observed grid is one field: give --obs-grid a file of one member)\n"},
        {SEASON_EXE,
         {"fcst.csv", "--out", "s", "--quiet"},
         "c,,,failed,\"" + refused + "a fcst_member cell all, with a members cell K for some)\""},
        {SEASON_EXE,
         {"obs.csv", "--out", "s", "--quiet"},
         "c,,,failed,\"" + refused +
             "an observed grid is one field: give obs_grid a file of one member)\""},
        {EVENTS_EXE,
         {"fcst-seq.csv", "--out", "e", "--quiet"},
         "rainobj-events: fcst-seq.csv line 2 (2012-07-22T08): " + refused +
             "a time takes one forecast field: give fcst_grid a file of one member)\n"},
        {EVENTS_EXE,
         {"obs-seq.csv", "--out", "e", "--quiet"},
         "rainobj-events: obs-seq.csv line 2 (2012-07-22T08): " + refused +
             "a time takes one observed field: give obs_grid a file of one member)\n"},
    };
    for (const auto& r : runs) {
      SCOPED_TRACE(fs::path(r.program).filename().string() + " " + r.args.front());
      const ChildResult result = run_in(scratch, r.program, r.args);
      EXPECT_TRUE(result.exited && result.status == 1) << result.status << " " << result.err;
      if (r.program == std::string(SEASON_EXE)) {
        const std::string cases = scratch.read("s/cases.csv");
        EXPECT_NE(cases.find("\n" + r.says + ","), std::string::npos) << cases;
      } else {
        EXPECT_EQ(result.err, r.says);
      }
    }
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "this build reads neither NetCDF nor GRIB";
}

}  // namespace
