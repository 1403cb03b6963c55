// The fractions skill score at three radii on the dense network (60000 stations, about 10000
// observed above 50): the case run without and with --fss-radius 0.5,1,2, and the score's own
// sums alone. Prints its figures (goal: under 0.2 s beyond the run); not a test.
//
// usage: bench_fss [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "common/run_storage.h"
#include "rainobj/rainobj.h"
#include "sample_generator/sample_generator.h"
#include "scores/case_scores.h"
#include "scores/fractions_skill.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set.
double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The braces fill the record by position: id, longitude, latitude, altitude, value.
std::vector<rainobj::StationRecord> records(const std::vector<rainobj::sample::StationRecord>& in) {
  std::vector<rainobj::StationRecord> out;
  out.reserve(in.size());
  for (const auto& r : in) {
    out.push_back({static_cast<float>(r.id), r.lon, r.lat, r.altitude, r.value});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // At least one repeat has to run, because the printout takes the first element of
  // result.scores.fss, which only the loop fills.
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  rainobj::sample::CaseOptions opt;
  // Seed, network size and kept target are those of bench_ensemble, so the figures of the two can
  // be set side by side.
  opt.seed = 13;
  opt.network_stations = 60000;
  opt.kept_target = 10000;
  const rainobj::sample::Case c = rainobj::sample::generate_case(opt);
  rainobj::CaseInput input;
  input.observed = rainobj::StationSource::records(records(c.observed), "obs");
  input.forecast = rainobj::StationSource::records(records(c.forecast), "fcst");
  std::vector<rainobj::ListStation> list;
  for (const auto& s : c.network) {
    // The list's positions are held in another form than the records' lon and lat, so they pass
    // through degrees_minutes first.
    list.push_back({static_cast<float>(s.id),
                    rainobj::degrees_minutes(static_cast<float>(s.lon_dddmm)),
                    rainobj::degrees_minutes(static_cast<float>(s.lat_ddmm))});
  }
  input.station_list = rainobj::StationListSource::stations(list, "network");
  try {
    // Best of the repeats, each run without and with the radii in turn.
    double plain = 1e30, with_fss = 1e30;
    // Outlives the loop: the last run with radii supplies the counts and scores printed below.
    rainobj::CaseResult result;
    for (int k = 0; k < repeats; ++k) {
      // The previous pass left the three radii set; without clearing them the plain run would be
      // timed with the score included.
      input.settings.fss_radii.clear();
      auto t0 = Clock::now();
      rainobj::verify_case(input);
      plain = std::min(plain, seconds_since(t0));
      input.settings.fss_radii = {0.5f, 1.0f, 2.0f};
      t0 = Clock::now();
      result = rainobj::verify_case(input);
      with_fss = std::min(with_fss, seconds_since(t0));
    }
    // The score's own part: the compared stations found, then the sums at the three radii.
    const auto values = [](const std::vector<rainobj::sample::StationRecord>& side) {
      // Here the value comes before the position, unlike in the station records above.
      std::vector<rainobj::StationValue> out;
      for (const auto& r : side) out.push_back({static_cast<float>(r.id), r.value, r.lon, r.lat});
      return out;
    };
    const std::vector<rainobj::StationValue> obs = values(c.observed), fcst = values(c.forecast);
    const rainobj::FssThresholds at50[] = {{50.0f, 50.0f}};
    double sums_alone = 1e30;
    double check = 0.0;
    for (int k = 0; k < repeats; ++k) {
      const auto t0 = Clock::now();
      // Pairing the stations is inside the clock here, once per repeat and shared by the three
      // radii.
      const auto stations = rainobj::compared_stations(obs, fcst, input.settings);
      for (const float r : {0.5f, 1.0f, 2.0f}) {
        // Adding up one number from each result and printing it keeps the calls from being
        // optimised away. The total runs over all repeats, so it depends on REPEATS and is no
        // score.
        check += rainobj::fss_sums(stations, r, at50).front().squared_differences;
      }
      sums_alone = std::min(sums_alone, seconds_since(t0));
    }
    std::printf("dense %zu stations, %lld compared, %lld observed above %g\n", c.observed.size(),
                static_cast<long long>(result.scores.fss.front().stations),
                static_cast<long long>(result.scores.fss.front().obs_above),
                static_cast<double>(input.settings.threshold));
    for (const rainobj::FssSums& s : result.scores.fss) {
      const rainobj::FssScores score = rainobj::fss_from(s);
      // A score without a value prints as -1.
      std::printf("  radius %-4g FSS %.4f  uniform %.4f\n", static_cast<double>(s.radius),
                  score.fss.value_or(-1.0), score.uniform.value_or(-1.0));
    }
    // The two minima may come from different repeats, so when noise outweighs the score's cost the
    // difference can even be slightly negative.
    std::printf("run %.3f s, with three radii %.3f s: %.3f s beyond the run (goal < 0.2 s)\n",
                plain, with_fss, with_fss - plain);
    std::printf("the score alone (stations paired, sums at three radii): %.3f s [%g]\n", sums_alone,
                check);
    // Paired once outside the clock, so that the times below hold the sums alone. Each radius is
    // timed in a single pass, not as the best of several.
    const auto stations = rainobj::compared_stations(obs, fcst, input.settings);
    for (const float r : {0.5f, 1.0f, 2.0f}) {
      const auto t0 = Clock::now();
      rainobj::fss_sums(stations, r, at50);
      std::printf("  sums at radius %g alone: %.3f s\n", static_cast<double>(r), seconds_since(t0));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_fss: %s\n", error.what());
    return 1;
  }
  return 0;
}
