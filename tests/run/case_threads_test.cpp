// A case run in several threads: the same bytes as in one (files, report, pair rows, warnings),
// the observer's files and warnings in the order of the steps, and helpers taken only from a
// share while one is free.
#include "run/case_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rainobj/rainobj.h"
#include "support/recording_observer.h"
#include "support/sample_case.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace rainobj {
namespace {

using testing::case_files_in;
using testing::ScratchFolder;

const fs::path kSample = SAMPLE_DIR;

// Everything a result holds that reaches a user, as one text.
std::string everything(const CaseResult& r) {
  std::string out = r.report();
  for (const ObjectFile f : kObjectFiles) out += r.object_file(f);
  out += pairs_csv(r);
  out += std::to_string(r.observed.objects_identified) + " " +
         std::to_string(r.forecast.objects_identified) + " " + std::to_string(r.station_list_read) +
         "\n";
  for (const Warning& w : r.warnings) out += w.text + "\n";
  return out;
}

// Files and warnings as the observer sees them, in order.
class EventLog : public RunObserver {
 public:
  void on_warning(const Warning& warning) override { log += "warning " + warning.text + "\n"; }
  void on_object_file(ObjectFile file, const std::string& bytes) override {
    log += std::string(object_file_name(file)) + " " + std::to_string(bytes.size()) + "\n";
  }
  std::string log;
};

StationRecord record(int k, float lon, float lat, float precip) {
  return StationRecord{static_cast<float>(50000 + k), lon, lat, 10.0f, precip};
}

// Random networks of rain clusters, and the hostile layouts: duplicates, one line, a lattice at
// exactly the radius, non-finite and huge positions, missing marks.
std::vector<StationRecord> network(int layout, int n, std::uint32_t seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<StationRecord> v;
  for (int k = 0; k < n; ++k) {
    const float precip = u(g) < 0.6f ? 51.0f + 100.0f * u(g) : 10.0f;
    float lon = 0.0f, lat = 0.0f;
    switch (layout) {
      case 0: {  // clusters
        const int c = static_cast<int>(g() % 5);
        lon = 100.0f + 4.0f * static_cast<float>(c) + 1.5f * normal(g);
        lat = 28.0f + 2.0f * static_cast<float>(c % 3) + normal(g);
        break;
      }
      case 1:  // duplicates of a few points
        lon = 110.0f + 0.5f * static_cast<float>(g() % 4);
        lat = 30.0f + 0.5f * static_cast<float>(g() % 3);
        break;
      case 2:  // one line
        lon = 100.0f + 0.01f * static_cast<float>(k);
        lat = 25.0f + 0.005f * static_cast<float>(k);
        break;
      case 3:  // lattice at exactly the radius: equal rates and distances
        lon = 100.0f + 2.0f * static_cast<float>(k % 12);
        lat = 20.0f + 2.0f * static_cast<float>(k / 12);
        break;
      default: {  // scattered, with non-finite and huge positions and missing marks
        lon = 95.0f + 30.0f * u(g);
        lat = 20.0f + 20.0f * u(g);
        const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), 3.0e38f, -1.0e7f};
        if (k % 17 == 0) lon = bad[static_cast<std::size_t>(k / 17) % 4];
        if (k % 23 == 0) lat = bad[static_cast<std::size_t>(k / 23) % 4];
        break;
      }
    }
    v.push_back(record(k, lon, lat, k % 29 == 0 && layout == 4 ? 9999.0f : precip));
  }
  return v;
}

CaseInput records_case(int layout, int n, std::uint32_t seed) {
  CaseInput input;
  input.observed = StationSource::records(network(layout, n, seed), "observed");
  input.forecast = StationSource::records(network(layout, n, seed + 1000u), "forecast");
  input.station_list = StationListSource::stations({}, "no list");
  input.settings.observed_grid_code = 1;  // areas without a station list
  input.settings.forecast_grid_code = 1;
  return input;
}

TEST(CaseThreads, OneTwoAndEightThreadsGiveTheSameBytes) {
  std::vector<CaseInput> cases;
  cases.push_back(case_files_in(kSample));
  CaseInput low = case_files_in(kSample);
  low.settings.threshold = 10.0f;
  cases.push_back(low);
  for (int layout = 0; layout <= 4; ++layout) {
    for (std::uint32_t seed : {1u, 2u}) cases.push_back(records_case(layout, 400, seed));
  }
  cases.push_back(records_case(0, 3000, 7u));
  for (std::size_t k = 0; k < cases.size(); ++k) {
    CaseInput one = cases[k];
    one.threads = 1;
    const std::string expected = everything(verify_case(one));
    for (const int threads : {2, 8}) {
      CaseInput many = cases[k];
      many.threads = threads;
      EXPECT_EQ(everything(verify_case(many)), expected) << "case " << k << ", " << threads;
    }
  }
}

// Both station files with a bad item: each side's warning, and the forecast's after the
// observed objects' file, as one thread gives them; a missing forecast file stops the case
// after the observed objects' file.
TEST(CaseThreads, FilesAndWarningsComeInTheOrderOfTheSteps) {
  const ScratchFolder scratch;
  testing::copy_files(kSample, scratch.path());
  for (const char* name : {"12072208.000", "12072020.036"}) {
    const fs::path file = scratch.path() / name;
    std::string text = testing::read_file(file);
    text.replace(text.find("\n", text.find("\n", text.size() / 2) + 1) + 1, 0, "5x001 1 2 3 4\n");
    testing::write_file(file, text);
  }
  const auto events = [&](int threads) {
    CaseInput input = case_files_in(scratch.path());
    input.threads = threads;
    EventLog observer;
    try {
      verify_case(input, &observer);
    } catch (const RunError& stop) {
      observer.log += std::string("stop ") + stop.what() + "\n";
    }
    return observer.log;
  };
  const std::string one = events(1);
  EXPECT_LT(one.find("warning " + (scratch.path() / "12072208.000").string()),
            one.find("com_ob.txt"));
  EXPECT_GT(one.find("warning " + (scratch.path() / "12072020.036").string()),
            one.find("com_ob.txt"));
  EXPECT_EQ(events(4), one);

  fs::remove(scratch.path() / "12072020.036");
  const std::string stopped = events(1);
  EXPECT_NE(stopped.find("com_ob.txt"), std::string::npos);
  EXPECT_NE(stopped.find("stop "), std::string::npos);
  EXPECT_EQ(stopped.find("com_ec.txt"), std::string::npos);
  EXPECT_EQ(events(4), stopped);
}

TEST(CaseThreads, HelpersComeFromTheShareWhileOneIsFree) {
  CaseInput input;
  input.threads = 8;
  input.thread_share = std::make_shared<ThreadShare>(1);
  CaseThreads threads(input);
  std::atomic<bool> release{false};
  CaseThreads::Helper first, second;
  ASSERT_TRUE(threads.start(first, [&] {
    while (!release) std::this_thread::yield();
  }));
  EXPECT_FALSE(threads.start(second, [] {}));  // the share's one thread is taken
  release = true;
  first.wait();
  EXPECT_TRUE(threads.start(second, [] {}));  // given back
  second.wait();

  CaseInput single;
  single.threads = 1;  // no helper, whatever the share holds
  single.thread_share = std::make_shared<ThreadShare>(4);
  CaseThreads alone(single);
  CaseThreads::Helper none;
  EXPECT_FALSE(alone.start(none, [] {}));
}

TEST(CaseThreads, AHelpersFailureComesOutOfItsWait) {
  CaseInput input;
  input.threads = 2;
  CaseThreads threads(input);
  CaseThreads::Helper helper;
  ASSERT_TRUE(threads.start(helper, [] { throw RunError("the part failed"); }));
  EXPECT_THROW(helper.wait(), RunError);
}

TEST(CaseThreads, PartPoolRunsEveryPartOnceAndGivesItsThreadsBack) {
  CaseInput input;
  input.threads = 4;
  CaseThreads threads(input);
  {
    PartPool pool(threads, 3);
    ASSERT_EQ(pool.threads(), 4);
    PartPool none(threads, 3);  // the case's helpers are all taken
    EXPECT_EQ(none.threads(), 1);
    for (int round = 0; round < 200; ++round) {
      const int parts = 1 + round % 17;
      std::vector<int> seen(static_cast<std::size_t>(parts), 0);
      pool.run(parts, [&](int k) { seen[static_cast<std::size_t>(k)] += k + 1; });
      for (int k = 0; k < parts; ++k) ASSERT_EQ(seen[static_cast<std::size_t>(k)], k + 1);
    }
    EXPECT_THROW(pool.run(8,
                          [](int k) {
                            if (k == 5) throw RunError("part 5 failed");
                          }),
                 RunError);
    std::atomic<int> after{0};
    pool.run(8, [&](int) { ++after; });  // still runs after a failure
    EXPECT_EQ(after, 8);
  }
  PartPool again(threads, 3);
  EXPECT_EQ(again.threads(), 4);
}

}  // namespace
}  // namespace rainobj
