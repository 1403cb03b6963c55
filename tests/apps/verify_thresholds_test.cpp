// rainobj-verify with a threshold list: each threshold's folder, CSV rows, case row, report
// block and map are those of a run at that threshold alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

using rainobj::testing::ChildResult;
using rainobj::testing::read_file;
using rainobj::testing::run_in;
using rainobj::testing::ScratchFolder;

// Runs the verify program on a sample case and checks that one run over a list of thresholds
// leaves the same results as separate runs at each threshold. The first two tests make the list
// run first, then repeat its thresholds one at a time in the same scratch folder and compare the
// object files, so the single runs need folder names of their own. The percentile test also takes
// its amounts from the list run's CSV, which ties it to that order. The last test expects a
// refusal and looks at what was not created.
constexpr auto& kObjectFiles = rainobj::testing::kObjectFileNames;
const fs::path kSample = SAMPLE_DIR;

// The sample's observation, forecast and station files come first and the caller's options after
// them, so two runs built here differ only in what `more` holds.
std::vector<std::string> case_args(std::vector<std::string> more) {
  std::vector<std::string> args = {"--obs",      (kSample / "12072208.000").string(),
                                   "--fcst",     (kSample / "12072020.036").string(),
                                   "--stations", (kSample / "sta2513.dat").string()};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A newline at the end of the text gives no extra empty line, so the size of the result is the
// number of rows, header included.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(VerifyThresholds, EachThresholdIsItsSingleRun) {
  const ScratchFolder scratch;
  // The list is neither ascending nor descending, so the checks below also show that CSV rows and
  // report blocks keep the order given on the command line.
  const ChildResult listed =
      run_in(scratch, VERIFY_EXE,
             case_args({"--threshold", "50,10,100,25", "--out", "all", "--csv", "pairs.csv",
                        "--case-csv", "case.csv", "--svg", "map.svg", "--map-threshold", "100"}));
  ASSERT_TRUE(listed.exited && listed.status == 0) << listed.err;
  const std::vector<std::string> pair_lines = lines_of(read_file(scratch.path() / "pairs.csv"));
  const std::vector<std::string> case_lines = lines_of(read_file(scratch.path() / "case.csv"));
  ASSERT_FALSE(pair_lines.empty());
  // One header and one case row for each of the four thresholds.
  ASSERT_EQ(case_lines.size(), 5u);

  std::string report;
  // Next unread row of the list run's pair CSV, starting after the header. It carries on from one
  // threshold to the next because a threshold can have any number of pair rows.
  std::size_t pair_line = 1;
  // Folder numbers are padded to the widest in the list: with 100 present, 50 becomes 050. In the
  // last test, where the list is 10,25, they stay at two digits.
  const std::vector<std::pair<std::string, std::string>> runs = {{"50", "threshold-050"},
                                                                 {"10", "threshold-010"},
                                                                 {"100", "threshold-100"},
                                                                 {"25", "threshold-025"}};
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const auto& [threshold, folder] = runs[k];
    SCOPED_TRACE(threshold);
    const std::string single = "single-" + threshold;
    const ChildResult alone =
        run_in(scratch, VERIFY_EXE,
               case_args({"--threshold", threshold, "--out", single, "--csv", single + "/pairs.csv",
                          "--case-csv", single + "/case.csv", "--svg", single + "/map.svg"}));
    ASSERT_TRUE(alone.exited && alone.status == 0) << alone.err;
    for (const char* name : kObjectFiles) {
      EXPECT_EQ(read_file(scratch.path() / "all" / folder / name),
                read_file(scratch.path() / single / name))
          << name;
    }
    // The list run heads each block with a threshold line that a single run does not print, so it
    // is added here before the single run's own output.
    report += "threshold " + threshold + "\n" + alone.out;
    const std::vector<std::string> own_pairs =
        lines_of(read_file(scratch.path() / single / "pairs.csv"));
    const std::vector<std::string> own_case =
        lines_of(read_file(scratch.path() / single / "case.csv"));
    // The list run writes its header once, so one comparison is enough: the single run's header
    // behind three more columns.
    if (k == 0) {
      EXPECT_EQ(pair_lines[0], "threshold,threshold_obs,threshold_fcst," + own_pairs[0]);
      EXPECT_EQ(case_lines[0], "threshold,threshold_obs,threshold_fcst," + own_case[0]);
    }
    // Label, observed amount and forecast amount. Without a separate forecast threshold both sides
    // use the same number, so 50 gives "50,50,50,".
    const std::string fields = threshold + "," + threshold + "," + threshold + ",";
    for (std::size_t r = 1; r < own_pairs.size(); ++r) {
      // Stops before the index below runs past the end when the list run wrote too few pair rows.
      ASSERT_LT(pair_line, pair_lines.size());
      EXPECT_EQ(pair_lines[pair_line++], fields + own_pairs[r]);
    }
    EXPECT_EQ(case_lines[k + 1], fields + own_case[1]);
    // The list run draws a single map, for the threshold named by --map-threshold, so only that
    // single run has a counterpart to compare with.
    if (threshold == "100") {
      EXPECT_EQ(read_file(scratch.path() / "map.svg"),
                read_file(scratch.path() / single / "map.svg"));
    }
  }
  // No pair rows may be left over once every threshold has used up its own.
  EXPECT_EQ(pair_line, pair_lines.size());
  EXPECT_EQ(listed.out, report);
}

// Percentile folders sort too, and a percentile run is the run at the amounts it stood for.
TEST(VerifyThresholds, PercentilesAreTheRunsAtTheirAmounts) {
  const ScratchFolder scratch;
  const ChildResult listed = run_in(scratch, VERIFY_EXE,
                                    case_args({"--threshold", "p95,p99.5,p5", "--out", "all",
                                               "--case-csv", "case.csv", "--no-report"}));
  ASSERT_TRUE(listed.exited && listed.status == 0) << listed.err;
  const std::vector<std::string> case_lines = lines_of(read_file(scratch.path() / "case.csv"));
  ASSERT_EQ(case_lines.size(), 4u);
  // p5 is padded to p05 so that it sorts before p95, while p99.5 keeps its decimal.
  const std::vector<std::string> folders = {"threshold-p95", "threshold-p99.5", "threshold-p05"};
  for (std::size_t k = 0; k < folders.size(); ++k) {
    // label,obs amount,fcst amount,...
    std::vector<std::string> fields;
    std::istringstream row(case_lines[k + 1]);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    ASSERT_GE(fields.size(), 3u);
    SCOPED_TRACE(fields[0]);
    const std::string single = "single-" + std::to_string(k);
    // The same percentile can stand for different amounts in the observed and forecast fields, so
    // both are passed on. The object files match only if the CSV gives the amounts precisely
    // enough to select the same stations again.
    const ChildResult alone = run_in(scratch, VERIFY_EXE,
                                     case_args({"--threshold", fields[1], "--fcst-threshold",
                                                fields[2], "--out", single, "--no-report"}));
    ASSERT_TRUE(alone.exited && alone.status == 0) << alone.err;
    for (const char* name : kObjectFiles) {
      EXPECT_EQ(read_file(scratch.path() / "all" / folders[k] / name),
                read_file(scratch.path() / single / name))
          << name;
    }
  }
}

// A threshold's folder that is an input is refused before any folder is made.
TEST(VerifyThresholds, AFolderOfTheListIsCheckedLikeEveryOutput) {
  const ScratchFolder scratch;
  fs::create_directories(scratch.path() / "out" / "threshold-25");
  rainobj::testing::copy_files(kSample, scratch.path() / "out" / "threshold-25");
  // With --out out, the threshold 25 would write into out/threshold-25, the folder that holds this
  // run's observation file.
  const ChildResult run =
      run_in(scratch, VERIFY_EXE,
             {"--obs", "out/threshold-25/com_ob.txt", "--threshold", "10,25", "--out", "out"});
  EXPECT_TRUE(run.exited && run.status == 2) << run.err;
  EXPECT_NE(run.err.find("com_ob.txt"), std::string::npos) << run.err;
  // 10 stands before 25 in the list, so checking each folder just before its own run would already
  // have created this one.
  EXPECT_FALSE(fs::exists(scratch.path() / "out" / "threshold-10"));
}

}  // namespace
