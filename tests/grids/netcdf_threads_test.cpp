// NetCDF grids read from many threads at once (NetCDF-C and HDF5 are not thread-safe): a season
// of NetCDF cases gives the same bytes for any number of jobs, and read_grid from many threads
// gives each thread the single-thread grid. Built for ThreadSanitizer too (the tsan preset).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "grids/grid_fixtures.h"
#include "rainobj/rainobj.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using rainobj::GridOptions;
using rainobj::testing::NetcdfLayout;
using rainobj::testing::ScratchFolder;

const fs::path kSample = SAMPLE_DIR;

#define NEED_NETCDF() \
  if (!rainobj::testing::have_netcdf()) GTEST_SKIP() << "built without NetCDF-C (libnetcdf-dev)"

// A classic and a NetCDF-4 (HDF5) file over the sample's network, three times each.
std::vector<fs::path> netcdf_files(const ScratchFolder& scratch) {
  // Taken as start, step and count, the numbers span longitudes 73.0 to 73.0 + 124 * 0.5 = 135.0
  // and latitudes 54.0 down to 54.0 - 72 * 0.5 = 18.0.
  const rainobj::testing::Field f =
      rainobj::testing::sample_field(73.0, 0.5, 125, 54.0, -0.5, 73, 2);
  std::vector<fs::path> files;
  // The order matters: the tests index the result with k % 2, so entry 0 must be the classic file
  // and entry 1 the NetCDF-4 one.
  for (const bool netcdf4 : {false, true}) {
    NetcdfLayout layout;
    layout.netcdf4 = netcdf4;
    // 12.0 and 36.0 must stay among the times, since the accumulation in options_of_case runs
    // between them.
    layout.times = {0.0, 12.0, 36.0};
    files.push_back(scratch.file(netcdf4 ? "fcst4.nc" : "fcst3.nc"));
    rainobj::testing::write_netcdf(files.back(), f, layout);
  }
  return files;
}

// Together with the file choice k % 2 the options repeat after six values of k. Even k = 0, 2, 4
// asks for time "0", "2", "1" of the classic file; odd k asks for the same accumulation from the
// NetCDF-4 file.
GridOptions options_of_case(int k) {
  GridOptions options;
  options.variable = "tp";
  if (k % 2 == 0) {
    options.time = std::to_string(k % 3);
  } else {
    options.accumulation = rainobj::Accumulation{12.0, 36.0};
  }
  return options;
}

// Standard error of this process goes to a file while one lives.
class StderrToFile {
 public:
  // Works on descriptor 2 itself, so output of C libraries is caught as well as std::cerr. saved_
  // is declared before file_ and so is initialised first, while 2 is still the real standard
  // error.
  explicit StderrToFile(const fs::path& path)
      : saved_(dup(2)), file_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
    dup2(file_, 2);
  }
  ~StderrToFile() {
    dup2(saved_, 2);
    close(file_);
    close(saved_);
  }

 private:
  int saved_;
  int file_;
};

// Only the presence of the variable counts, not its value; the tests then do fewer rounds and
// cases.
bool sanitized() { return std::getenv("RAINOBJ_SANITIZED") != nullptr; }

TEST(NetcdfThreads, SeasonOfNetcdfCasesGivesTheSameBytesForAnyJobs) {
  NEED_NETCDF();
  const ScratchFolder scratch;
  const std::vector<fs::path> files = netcdf_files(scratch);
  std::vector<rainobj::SeasonCase> cases;
  const int count = sanitized() ? 12 : 48;
  for (int k = 0; k < count; ++k) {
    rainobj::SeasonCase c;
    c.name = "case" + std::to_string(k);
    c.model = k % 2 == 0 ? "classic" : "netcdf4";
    c.lead = std::to_string(12 * (k % 3));
    c.input.observed = rainobj::StationSource::file(kSample / "12072208.000");
    c.input.forecast =
        rainobj::StationSource::grid(files[static_cast<std::size_t>(k % 2)], options_of_case(k));
    c.input.station_list = rainobj::StationListSource::file(kSample / "sta2513.dat");
    // Thresholds cycle through 10, 15, 20 and 25.
    c.input.settings.threshold = 10.0f + 5.0f * static_cast<float>(k % 4);
    cases.push_back(std::move(c));
  }
  rainobj::SeasonOptions options;
  options.bootstrap = 20;
  // The run with one job is the reference for the runs with 8 and 16.
  options.jobs = 1;
  const rainobj::SeasonPart alone = rainobj::run_season_part(cases, options);
  // Without this check, cases that fail alike in each run could still give equal outputs and pass.
  for (const rainobj::CaseOutcome& o : alone.outcomes) {
    ASSERT_TRUE(o.ok) << o.name << ": " << o.message;
  }
  const rainobj::SeasonOutputs expected = rainobj::season_outputs(alone);
  for (const int jobs : {8, 16}) {
    options.jobs = jobs;
    const rainobj::SeasonOutputs got =
        rainobj::season_outputs(rainobj::run_season_part(cases, options));
    EXPECT_EQ(got.cases_csv, expected.cases_csv) << jobs << " jobs";
    EXPECT_EQ(got.pairs_csv, expected.pairs_csv) << jobs << " jobs";
    EXPECT_EQ(got.summary_csv, expected.summary_csv) << jobs << " jobs";
  }
}

TEST(NetcdfThreads, ReadGridFromManyThreadsGivesTheSingleThreadGrid) {
  NEED_NETCDF();
  const ScratchFolder scratch;
  const std::vector<fs::path> files = netcdf_files(scratch);
  // Filled before a thread starts and only read afterwards, so the threads share it without a
  // lock.
  std::vector<rainobj::Grid> expected;
  for (int k = 0; k < 6; ++k) {
    expected.push_back(rainobj::read_grid(files[k % 2], options_of_case(k)));
  }

  constexpr int kThreads = 16;
  const int rounds = sanitized() ? 3 : 30;
  // One slot per thread, sized up front: each thread appends only to its own string, so no lock is
  // needed.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  // Not a line from the libraries either (HDF5 traces its errors per thread).
  std::optional<StderrToFile> quiet(scratch.file("stderr.txt"));
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it; the rest is captured by reference and outlives the
    // threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        // Neighbouring threads start on different reads, which mixes both formats, while threads
        // 0, 6 and 12 read the same grid in the same round.
        const int k = (t + round) % 6;
        try {
          const rainobj::Grid g = rainobj::read_grid(files[k % 2], options_of_case(k));
          const rainobj::Grid& e = expected[static_cast<std::size_t>(k)];
          // Sizes are compared first so that memcmp stays inside both buffers. Comparing bytes
          // lets equal NaN values match, which == would not.
          if (g.lon != e.lon || g.lat != e.lat || g.values.size() != e.values.size() ||
              std::memcmp(g.values.data(), e.values.data(), g.values.size() * sizeof(float)) != 0) {
            failures[static_cast<std::size_t>(t)] += "read " + std::to_string(k) + " differs; ";
          }
        } catch (const std::exception& error) {
          // An exception leaving a thread function would end the whole process, so it is kept as
          // text for the check after the join.
          failures[static_cast<std::size_t>(t)] += std::string(error.what()) + "; ";
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Puts the real standard error back once no thread can write to the file any more.
  quiet.reset();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(scratch.read("stderr.txt").substr(0, 300), "");
}

}  // namespace
