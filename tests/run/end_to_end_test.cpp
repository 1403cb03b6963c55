// Runs the rainobj executable in a scratch folder and compares, byte for byte, the four object
// files and the report with expected results derived by hand from the geometry of each fixture.
// A fixture folder holds input/ (copied into the scratch folder) and expected/: exit_status,
// stdout, stderr (empty: nothing may be written; otherwise each line must occur in it) and the
// object files that must exist afterwards (those not listed must not).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

using rainobj::testing::ChildResult;
using rainobj::testing::copy_files;
using rainobj::testing::read_file;
using rainobj::testing::run_in;
using rainobj::testing::ScratchFolder;
using rainobj::testing::write_file;

// Judges the executable from outside, by its exit status, its two output streams and the files it
// leaves in a scratch folder. FixtureRun compares complete runs with stored results, while the
// other tests write tiny station files to reach one failure or warning each. The program writes
// the observed objects before it reads the forecast, so the object files present after a stop show
// how far the run came.
constexpr auto& kObjectFiles = rainobj::testing::kObjectFileNames;

// A run of rainobj in the scratch folder with `args`.
ChildResult run(const ScratchFolder& scratch, const std::vector<std::string>& args = {}) {
  return run_in(scratch, RAINOBJ_EXE, args);
}

// A complete header: station rows of five items, such as "1 100 30 0 60", are appended to it. Used
// alone it makes a valid file without stations.
const char kFiveHeaderLines[] = "diamond 3 test\n12 07 22 08 0\n0\n1 25 0\n1 2\n";

class FixtureRun : public testing::TestWithParam<const char*> {};

TEST_P(FixtureRun, MatchesExpectedFilesAndReport) {
  const fs::path fixture = fs::path(FIXTURE_DIR) / GetParam();
  ScratchFolder scratch;
  copy_files(fixture / "input", scratch.path());

  const ChildResult result = run(scratch);

  // std::stoi stops at the first character after the digits, so a line end in exit_status does no
  // harm.
  EXPECT_EQ(result.status, std::stoi(read_file(fixture / "expected/exit_status")));
  EXPECT_EQ(result.out, read_file(fixture / "expected/stdout"));
  const std::string expected_err = read_file(fixture / "expected/stderr");
  if (expected_err.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    std::istringstream lines(expected_err);
    // Each expected line is searched for as a fragment, so it may leave out parts that vary, and
    // neither the order nor additional messages are checked.
    for (std::string line; std::getline(lines, line);)
      EXPECT_NE(result.err.find(line), std::string::npos) << "stderr: " << result.err;
  }
  for (const char* name : kObjectFiles) {
    const fs::path expected = fixture / "expected" / name;
    const fs::path written = scratch.path() / name;
    // Checks both directions, a file missing and a file too many. It must be an ASSERT, because
    // the comparison below reads both files.
    ASSERT_EQ(fs::exists(written), fs::exists(expected)) << name;
    if (fs::exists(expected)) {
      EXPECT_EQ(read_file(written), read_file(expected)) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureRun,
                         testing::Values("two_pairs_group_merge", "missing_list_needed",
                                         "missing_list_small_pair", "no_pairs"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs each name to be unique, so fixture folders must be named
                           // accordingly; a hyphen would be rejected.
                           return std::string(info.param);
                         });

TEST(RunFailures, MissingObservedFileStopsBeforeAnyOutputAndIsNotCreated) {
  ScratchFolder scratch;
  const ChildResult result = run(scratch);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("12072208.000"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("cannot open"), std::string::npos) << result.err;
  // Opening the input in a mode that creates files would leave an empty one behind, and the next
  // run would then fail differently.
  EXPECT_FALSE(fs::exists(scratch.path() / "12072208.000"));
  for (const char* name : kObjectFiles) EXPECT_FALSE(fs::exists(scratch.path() / name)) << name;
}

TEST(RunFailures, MissingForecastFileLeavesTheObservedObjectFile) {
  ScratchFolder scratch;
  // One station is enough to let the observed side finish; the forecast file is deliberately not
  // written.
  write_file(scratch.path() / "12072208.000", std::string(kFiveHeaderLines) + "1 100 30 0 60\n");
  const ChildResult result = run(scratch);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("12072020.036"), std::string::npos) << result.err;
  EXPECT_TRUE(fs::exists(scratch.path() / "com_ob.txt"));
  EXPECT_FALSE(fs::exists(scratch.path() / "com_ec.txt"));
  EXPECT_FALSE(fs::exists(scratch.path() / "12072020.036"));
}

TEST(RunFailures, EndOfFileInsideTheHeaderNamesTheFile) {
  ScratchFolder scratch;
  // Four lines, one of them blank, against the five of a full header, so the file ends before the
  // header is complete.
  write_file(scratch.path() / "12072208.000", "diamond 3 short\n\n12 07 22 08 0\n0\n");
  const ChildResult result = run(scratch);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("12072208.000"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(scratch.path() / "com_ob.txt"));
}

TEST(RunFailures, OutputThatCannotBeWrittenNamesItAndKeepsEarlierFiles) {
  ScratchFolder scratch;
  const std::string station = std::string(kFiveHeaderLines) + "1 100 30 0 60\n";
  write_file(scratch.path() / "12072208.000", station);
  write_file(scratch.path() / "12072020.036", station);
  // A folder of that name makes opening the file for writing fail whatever rights the user has,
  // which removing write permission would not do for an administrator.
  fs::create_directory(scratch.path() / "com_ec.txt");  // a folder where the file should go
  // Belongs to a later step than the one that fails, so it shows that outputs are not cleared or
  // truncated ahead of their own step.
  write_file(scratch.path() / "mat_ob.txt", "previous run\r\n");
  const ChildResult result = run(scratch);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("com_ec.txt"), std::string::npos) << result.err;
  EXPECT_TRUE(fs::exists(scratch.path() / "com_ob.txt"));
  EXPECT_EQ(read_file(scratch.path() / "mat_ob.txt"), "previous run\r\n");
  // The report must not appear, even in part, when the run fails.
  EXPECT_EQ(result.out, "");
}

TEST(RunWarnings, BadItemEndsReadingWithAWarningAndTheRunCompletes) {
  ScratchFolder scratch;
  // The bad item stands in the second of three rows; the third is well formed, so keeping it would
  // show that reading went on.
  write_file(scratch.path() / "12072208.000",
             std::string(kFiveHeaderLines) + "1 100 30 0 60\nX7 101 30 0 70\n3 102 30 0 80\n");
  // A forecast without stations is no error, so the warning about the observed file is the only
  // thing out of the ordinary in this run.
  write_file(scratch.path() / "12072020.036", kFiveHeaderLines);
  const ChildResult result = run(scratch);
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.err.find("12072208.000"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("X7"), std::string::npos) << result.err;
  // Only the station before the bad item is kept.
  EXPECT_NE(read_file(scratch.path() / "com_ob.txt").find("  1       1\r\n"), std::string::npos);
}

TEST(CommandLine, ArgumentsAreRefusedAndHelpIsShown) {
  ScratchFolder scratch;
  const ChildResult refused = run(scratch, {"--threshold", "25"});
  // Status 2 marks a wrong command line, apart from 1 for a failed run. The folder holds no input,
  // so a program that ignored the arguments would end with 1.
  EXPECT_EQ(refused.status, 2);
  EXPECT_FALSE(refused.err.empty());
  const ChildResult help = run(scratch, {"--help"});
  // Success without any input file shows that help is answered before anything is read.
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: rainobj"), std::string::npos);
  for (const char* name : kObjectFiles) EXPECT_FALSE(fs::exists(scratch.path() / name)) << name;
}

}  // namespace
