// The library's entry for one case: files and records in memory give the same result, the
// observer sees each object file when its step has made it, the result's bytes are the
// programs' bytes, and several cases run at once in threads give their single-thread results.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rainobj/rainobj.h"
#include "support/child_run.h"
#include "support/recording_observer.h"
#include "support/sample_case.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace rainobj {
namespace {

using testing::case_files_in;
using testing::RecordingObserver;
using testing::ScratchFolder;

// Exercises the library in process through verify_case, and once against the executable run as a
// child. Inputs come from a folder through case_files_in, from records in memory or from small
// made-up grids. Whole results are compared as one text built by fingerprint, while single fields
// are checked where a test is about them. Tests that damage or remove an input work on a copy in a
// ScratchFolder, so the sample folder stays as it is for the others.
const fs::path kSample = SAMPLE_DIR;
const fs::path kFixtures = FIXTURE_DIR;

// Everything a result holds that reaches a user, as one text.
std::string fingerprint(const CaseResult& r) {
  // The parts are joined without labels, so a mismatch shows that two results differ but not in
  // which part. Both forms of the report are included, because a change could touch one and not
  // the other.
  std::string out = r.report() + r.report(true);
  for (const ObjectFile f : kObjectFiles) out += r.object_file(f);
  out += pairs_csv(r);
  out += std::to_string(r.observed.objects_identified) + " " +
         std::to_string(r.forecast.objects_identified) + " " + std::to_string(r.station_list_read) +
         "\n";
  for (const Warning& w : r.warnings) out += w.text + "\n";
  return out;
}

TEST(CaseApi, ResultBytesAreThoseOfTheProgram) {
  const ScratchFolder scratch;
  testing::copy_files(kSample, scratch.path());
  // The program gets no arguments: it finds its inputs by name in its working folder and writes
  // its object files there, which is why the sample was copied first.
  const testing::ChildResult child =
      testing::run_child(RAINOBJ_EXE, {}, scratch.path(), std::chrono::seconds(60));
  ASSERT_TRUE(child.exited && child.status == 0) << child.err;

  // Read from the sample folder, not the scratch folder, so the object files compared below come
  // from the child run alone.
  const CaseResult result = verify_case(case_files_in(kSample));
  EXPECT_EQ(result.report(), child.out);
  for (const ObjectFile f : kObjectFiles) {
    EXPECT_EQ(result.object_file(f), testing::read_file(scratch.path() / object_file_name(f)))
        << object_file_name(f);
  }
  ASSERT_EQ(result.npair, static_cast<int>(result.pairs.size()));
  // Needed before pairs[0] is touched; it also keeps the test from passing on a case without
  // pairs.
  ASSERT_GT(result.npair, 0);
  EXPECT_EQ(result.pairs[0].obs.values(), result.observed.attributes[0].values());
  EXPECT_TRUE(result.station_list_read);
}

TEST(CaseApi, RecordsAndStationsInMemoryGiveTheFilesResult) {
  std::vector<Warning> warnings;
  CaseInput memory;
  memory.observed =
      StationSource::records(read_station_file(kSample / "12072208.000", &warnings), "obs");
  memory.forecast = StationSource::records(read_station_file(kSample / "12072020.036"), "fcst");
  memory.station_list = StationListSource::stations(read_list_stations(kSample / "sta2513.dat"));
  // Covers the observed file only, since the forecast file is read without a place for its
  // warnings.
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(memory.observed.given_records().size(), 2513u);

  const CaseResult from_files = verify_case(case_files_in(kSample));
  const CaseResult from_memory = verify_case(memory);
  EXPECT_EQ(fingerprint(from_memory), fingerprint(from_files));
  EXPECT_EQ(from_memory.observed.source, "obs");
}

TEST(CaseApi, KeptStationsCarryBothObjectNumbers) {
  const CaseResult result = verify_case(case_files_in(kSample));
  const std::vector<KeptStation> kept = result.kept_stations(result.observed);
  ASSERT_EQ(kept.size(), result.observed.identified.size());
  // One element more than there are pairs, so that a pair number is used directly as the index;
  // element 0 stays unused.
  std::vector<int> matched_counts(static_cast<std::size_t>(result.npair) + 1, 0);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(static_cast<float>(kept[i].object_identified),
              result.observed.identified[i].object_no);
    ASSERT_GE(kept[i].object_matched, 1);
    // Numbers above npair belong to objects without a partner. The test also keeps the index in
    // range: with npair = 3 the vector has 4 elements, and object 5 would lie outside it.
    if (kept[i].object_matched <= result.npair) {
      ++matched_counts[static_cast<std::size_t>(kept[i].object_matched)];
    }
  }
  // Matched objects carry their pair's number, so counting stations by object_matched must give
  // the count in that pair's record.
  for (const PairRecord& p : result.pairs) {
    EXPECT_EQ(matched_counts[static_cast<std::size_t>(p.pair)], p.obs_stations) << p.pair;
  }
}

TEST(CaseApi, ObserverSeesTheFilesOfTheStepsBeforeAStop) {
  const ScratchFolder scratch;
  testing::copy_files(kSample, scratch.path());
  // Only the forecast is missing, so the observed side can still be read and its objects written
  // before the run stops.
  fs::remove(scratch.path() / "12072020.036");
  std::ostringstream warnings;
  RecordingObserver observer(warnings);
  try {
    verify_case(case_files_in(scratch.path()), &observer);
    FAIL() << "a missing forecast file must stop the run";
  } catch (const RunError& error) {
    EXPECT_EQ(error.kind(), RunError::Kind::kCannotOpen);
    // The system's error code must survive into the exception, so that a caller can tell a missing
    // file from, say, a forbidden one.
    EXPECT_EQ(error.error_number(), ENOENT);
    EXPECT_NE(std::string(error.what()).find("12072020.036"), std::string::npos);
  }
  ASSERT_EQ(observer.files.size(), 1u);
  EXPECT_EQ(observer.files.begin()->first, "com_ob.txt");
}

TEST(CaseApi, WarningsAreValuesAndText) {
  const ScratchFolder scratch;
  testing::copy_files(kSample, scratch.path());
  const fs::path obs = scratch.path() / "12072208.000";
  std::string text = testing::read_file(obs);
  // The inner find gives the end of the line at the middle of the file, the outer one the end of
  // the next line, and + 1 the start of the line after. With line ends at 50 and 60 in a text of
  // 90 characters, the search starts at 45 and the insertion is at 61. The new row therefore
  // stands whole among the stations, and its first item starts with a digit, so a reader that
  // accepted the leading 5 would be caught.
  text.replace(text.find("\n", text.find("\n", text.size() / 2) + 1) + 1, 0, "5x001 1 2 3 4\n");
  testing::write_file(obs, text);
  const CaseResult result = verify_case(case_files_in(scratch.path()));
  ASSERT_EQ(result.warnings.size(), 1u);
  const Warning& w = result.warnings[0];
  EXPECT_EQ(w.kind, Warning::Kind::kBadItem);
  EXPECT_EQ(w.file, obs.string());
  EXPECT_EQ(w.item, "5x001");
  EXPECT_GT(w.line, 5);
  // The expected text is built from the warning's own line and count, so this checks that text and
  // fields agree, not what the two numbers are.
  EXPECT_EQ(w.text, obs.string() + ": line " + std::to_string(w.line) +
                        ": item \"5x001\" is not a number; reading stopped there, " +
                        std::to_string(w.count) + " stations kept");
}

TEST(CaseApi, BadSettingsAreRefusedBeforeAnythingIsRead) {
  // The folder does not exist, so any attempt to read would end in a RunError; getting
  // std::invalid_argument instead shows that the settings are checked first.
  CaseInput input = case_files_in("no-such-folder");
  // Zero is the excluded end of the range (0, 1].
  input.settings.merge_rate_obs = 0.0f;
  EXPECT_THROW(verify_case(input), std::invalid_argument);
  EXPECT_EQ(settings_error(input.settings), "merge_rate_obs must lie in (0, 1]");
  EXPECT_EQ(settings_error(Settings{}), "");
  // An empty string means the option was accepted and stored; otherwise the returned text is the
  // reason for refusing it.
  EXPECT_EQ(set_case_option(input, "merge_rate_obs", "0.5"), "");
  EXPECT_EQ(input.settings.merge_rate_obs, 0.5f);
  EXPECT_EQ(set_case_option(input, "radius", "-1"), "must not be negative: '-1'");
  EXPECT_EQ(set_case_option(input, "colour", "red"), "is not a setting of a case");
}

// Different cases at once, many times: each thread's results must be its single-thread
// results. Built for ThreadSanitizer too (the tsan preset).
// A grid side that gives no station a value stops the case, naming the grid: an empty side
// would count every object of the other side as a miss.
TEST(CaseApi, AGridThatGivesNoStationAValueStopsTheCase) {
  const CaseInput files = case_files_in(kSample);
  // Builds 41 x 41 points one degree apart with one value throughout. A lon0 of 80 covers
  // longitudes 80 to 120 and latitudes 10 to 50; a lon0 of -60 covers -60 to -20, away from the
  // stations.
  const auto grid = [](double lon0, float value) {
    Grid g;
    g.name = "grid.nc";
    for (int i = 0; i < 41; ++i) g.lon.push_back(lon0 + i);
    for (int j = 0; j < 41; ++j) g.lat.push_back(10.0 + j);
    g.values.assign(g.lon.size() * g.lat.size(), value);
    return StationSource::grid(g, GridOptions{});
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    StationSource grid;
    bool observed;
  } kCases[] = {
      {"all missing, forecast", grid(80.0, nan), false},
      {"another area, forecast", grid(-60.0, 60.0f), false},
      {"all missing, observed", grid(80.0, nan), true},
  };
  for (const auto& c : kCases) {
    // A fresh copy each time, so only one side is replaced by a grid and the other still comes
    // from its file.
    CaseInput input = files;
    (c.observed ? input.observed : input.forecast) = c.grid;
    try {
      verify_case(input);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "ran: " << c.what;
    } catch (const RunError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.substr(0, 20), "grid.nc: none of the") << c.what;
      EXPECT_NE(message.find(c.observed ? "so the observed side has no station"
                                        : "so the forecast side has no station"),
                std::string::npos)
          << message;
    }
  }
  // The same grid over the stations runs, with its value everywhere.
  CaseInput covered = files;
  // Same area as the all-missing grid and same value as the grid elsewhere, so those cases stopped
  // for the missing values and the position alone.
  covered.forecast = grid(80.0, 60.0f);
  EXPECT_GT(verify_case(covered).scores.counts.fcst_kept, 0);
}

TEST(CaseApi, CasesRunConcurrentlyGiveTheirSingleThreadResults) {
  std::vector<CaseInput> cases;
  cases.push_back(case_files_in(kSample));
  for (const char* fixture : {"two_pairs_group_merge", "no_pairs", "missing_list_small_pair"}) {
    cases.push_back(case_files_in(kFixtures / fixture / "input"));
  }
  CaseInput low = case_files_in(kSample);
  // Same files as the first case but other settings, so settings leaking from one run into another
  // would change a result.
  low.settings.threshold = 30.0f;
  low.settings.radius = 1.5f;
  cases.push_back(low);

  std::vector<std::string> expected;
  // Computed one after another before any thread starts; the threads then only read cases and
  // expected.
  for (const CaseInput& c : cases) expected.push_back(fingerprint(verify_case(c)));

  const int rounds = std::getenv("RAINOBJ_SANITIZED") ? 2 : 5;
  constexpr int kThreads = 8;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it; the rest is captured by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        // With five cases, thread 0 takes cases 0, 1, 2, 3, 4 in turn and thread 5 starts at case
        // 0 too, so both different and equal cases overlap.
        const std::size_t k = static_cast<std::size_t>(t + round) % cases.size();
        if (fingerprint(verify_case(cases[k])) != expected[k]) {
          // Each thread writes only to its own string in a vector sized beforehand, so no lock is
          // needed; the checks follow after the join.
          failures[static_cast<std::size_t>(t)] += "case " + std::to_string(k) + " differs; ";
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace rainobj
