// Several thresholds in one call: each threshold's result is the single-threshold run's result,
// byte for byte, warnings and what the observer sees included, while the inputs are read once.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "rainobj/rainobj.h"
#include "support/recording_observer.h"
#include "support/sample_case.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace rainobj {
namespace {

using testing::case_files_in;
using testing::RecordingObserver;
using testing::ScratchFolder;

const fs::path kSample = SAMPLE_DIR;

// Everything a result holds that reaches a user, as one text.
std::string fingerprint(const CaseResult& r) {
  std::string out = r.report() + r.report(true);
  for (const ObjectFile f : kObjectFiles) out += r.object_file(f);
  out += pairs_csv(r) + case_csv(r) + pairs_json(r, "out");
  for (const Warning& w : r.warnings) out += w.text + "\n";
  return out;
}

struct Observed {
  std::ostringstream warnings;
  RecordingObserver observer{warnings};
};

// Each run of the list against verify_case at that threshold alone, with observers on both.
void expect_single_runs(const CaseInput& input, const std::vector<float>& thresholds) {
  std::vector<Observed> listed(thresholds.size());
  const std::vector<CaseResult> results =
      verify_thresholds(input, thresholds, [&](std::size_t k) { return &listed[k].observer; });
  ASSERT_EQ(results.size(), thresholds.size());
  for (std::size_t k = 0; k < thresholds.size(); ++k) {
    SCOPED_TRACE("threshold " + std::to_string(thresholds[k]));
    CaseInput single = input;
    single.settings.threshold = thresholds[k];
    Observed alone;
    const CaseResult expected = verify_case(single, &alone.observer);
    EXPECT_EQ(results[k].settings.threshold, thresholds[k]);
    EXPECT_EQ(fingerprint(results[k]), fingerprint(expected));
    EXPECT_EQ(listed[k].observer.files, alone.observer.files);
    EXPECT_EQ(listed[k].warnings.str(), alone.warnings.str());
  }
}

TEST(ThresholdList, EachThresholdGivesItsSingleRun) {
  // Unsorted and repeated on purpose: each entry is its own run.
  expect_single_runs(case_files_in(kSample), {50.0f, 10.0f, 100.0f, 25.0f, 50.0f});
}

// Warnings that depend on the stations kept (a read cut short, 9999 marks), and a record ended
// early by a slash at the start of the forecast file, which keeps the last observed record's
// values: all as the single runs give them.
TEST(ThresholdList, WarningsAndCarriedValuesAsInSingleRuns) {
  const ScratchFolder scratch;
  testing::copy_files(kSample, scratch.path());
  {
    std::ofstream obs(scratch.path() / "12072208.000", std::ios::app);
    obs << "70001 115.00 30.00 10.0 9999.0\n70002 115.10 30.10 10.0 75.0\n70003 x 1 2 3\n";
  }
  const fs::path fcst = scratch.path() / "12072020.036";
  std::string text = testing::read_file(fcst);
  const std::size_t fifth_line_end = [&] {
    std::size_t at = 0;
    for (int i = 0; i < 5; ++i) at = text.find('\n', at) + 1;
    return at;
  }();
  text.insert(fifth_line_end, "70004 115.2 30.2 /\n");
  text += "70005 115.3 30.3\n";
  { std::ofstream(fcst, std::ios::binary) << text; }
  const CaseInput input = case_files_in(scratch.path());
  const CaseResult at_50 = verify_case(input);
  ASSERT_GE(at_50.warnings.size(), 3u);  // the bad item, the 9999 mark, the cut record
  expect_single_runs(input, {50.0f, 70.0f, 20.0f});
}

TEST(ThresholdList, RecordsAndMissingValue) {
  std::vector<StationRecord> obs, fcst;
  for (int i = 0; i < 40; ++i) {
    const float x = 110.0f + 0.3f * static_cast<float>(i % 8);
    const float y = 25.0f + 0.3f * static_cast<float>(i / 8);
    obs.push_back({static_cast<float>(50000 + i), x, y, 1.0f, static_cast<float>((i * 37) % 120)});
    fcst.push_back({static_cast<float>(50000 + i), x + 0.2f, y, 1.0f,
                    i == 5 ? 9999.0f : static_cast<float>((i * 53) % 110)});
  }
  CaseInput input = case_files_in(kSample);
  input.observed = StationSource::records(obs, "obs");
  input.forecast = StationSource::records(fcst, "fcst");
  expect_single_runs(input, {30.0f, 60.0f, 90.0f});
  input.settings.missing_value = 9999.0f;
  expect_single_runs(input, {30.0f, 60.0f});
}

// A percentile or matched threshold is the run at the amounts it stood for, and a side with no
// value to take a percentile from keeps no station.
TEST(ThresholdList, PercentileAndMatchAreRunsAtTheirAmounts) {
  CaseInput input = case_files_in(kSample);
  ASSERT_EQ(set_case_option(input, "threshold", "p90,p99"), "");
  ASSERT_EQ(set_case_option(input, "fcst-threshold", "match"), "");
  for (const CaseResult& r : verify_thresholds(input)) {
    ASSERT_TRUE(r.threshold_given && r.settings.fcst_threshold);
    CaseInput amounts = case_files_in(kSample);
    amounts.settings.threshold = r.settings.threshold;
    amounts.settings.fcst_threshold = r.settings.fcst_threshold;
    EXPECT_EQ(fingerprint(r), fingerprint(verify_case(amounts)));
    EXPECT_LE(r.scores.counts.fcst_kept, r.scores.counts.obs_kept);
  }
  input.thresholds.clear();
  input.fcst_threshold.reset();
  input.observed = StationSource::records({{1.0f, 110.0f, 30.0f, 0.0f, NAN}}, "obs");
  ASSERT_EQ(set_case_option(input, "threshold", "p50"), "");
  const CaseResult none = verify_case(input);
  EXPECT_TRUE(std::isnan(none.settings.threshold));
  EXPECT_TRUE(none.observed.identified.empty());
}

TEST(ThresholdList, RefusedBeforeAnythingIsRead) {
  CaseInput input = case_files_in("no-such-folder");
  EXPECT_THROW(verify_thresholds(input, std::vector<float>{}), std::invalid_argument);
  EXPECT_THROW(verify_thresholds(input, std::vector<float>{10.0f, NAN}), std::invalid_argument);
  EXPECT_THROW(verify_thresholds(input, std::vector<float>{10.0f}), RunError);
  // verify_case runs one threshold; a list is verify_thresholds' to run.
  ASSERT_EQ(set_case_option(input, "threshold", "10,25"), "");
  EXPECT_THROW(verify_case(input), std::invalid_argument);
  input.thresholds.clear();
  input.fcst_threshold = ThresholdSpec{ThresholdSpec::Kind::kPercentile, 0.0f, 101.0};
  EXPECT_THROW(verify_thresholds(input), std::invalid_argument);
  input.fcst_threshold.reset();
  input.thresholds = {ThresholdSpec{ThresholdSpec::Kind::kMatch, 0.0f, 0.0}};
  EXPECT_THROW(verify_thresholds(input), std::invalid_argument);
}

}  // namespace
}  // namespace rainobj
