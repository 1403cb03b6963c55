// Six thresholds of one case in one call (the inputs read once) against six single-threshold
// runs in a row, each reading its inputs, and the time of reading the two station files once.
// Prints its figures; not a test.
//
// usage: bench_thresholds OBS FCST STATIONS [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <vector>

#include "rainobj/rainobj.h"

namespace {

// Median and minimum in milliseconds of `repeats` calls, after one that warms the caches.
std::pair<double, double> time_ms(int repeats, const std::function<std::size_t()>& call,
                                  std::size_t& sink) {
  std::vector<double> ms;
  for (int i = 0; i <= repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    sink += call();
    const auto stop = std::chrono::steady_clock::now();
    if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: bench_thresholds OBS FCST STATIONS [REPEATS]\n");
    return 2;
  }
  const int repeats = argc == 5 ? std::max(1, std::atoi(argv[4])) : 30;
  rainobj::CaseInput input;
  input.observed = rainobj::StationSource::file(argv[1]);
  input.forecast = rainobj::StationSource::file(argv[2]);
  input.station_list = rainobj::StationListSource::file(argv[3]);
  const std::vector<float> thresholds = {10.0f, 25.0f, 50.0f, 75.0f, 100.0f, 250.0f};

  std::size_t sink = 0;  // keeps the results from being optimised away
  try {
    const auto listed = time_ms(
        repeats,
        [&] {
          std::size_t n = 0;
          for (const rainobj::CaseResult& r : rainobj::verify_thresholds(input, thresholds)) {
            n += static_cast<std::size_t>(r.npair);
          }
          return n;
        },
        sink);
    const auto singles = time_ms(
        repeats,
        [&] {
          std::size_t n = 0;
          for (const float t : thresholds) {
            rainobj::CaseInput one = input;
            one.settings.threshold = t;
            n += static_cast<std::size_t>(rainobj::verify_case(one).npair);
          }
          return n;
        },
        sink);
    const auto reading = time_ms(
        repeats,
        [&] {
          return rainobj::read_station_file(argv[1]).size() +
                 rainobj::read_station_file(argv[2]).size();
        },
        sink);
    std::printf("six thresholds in one call:  median %.3f ms, min %.3f ms\n", listed.first,
                listed.second);
    std::printf("six single-threshold runs:   median %.3f ms, min %.3f ms\n", singles.first,
                singles.second);
    std::printf("reading both station files:  median %.3f ms, min %.3f ms\n", reading.first,
                reading.second);
    std::printf("(%d repeats; one call saves %.3f ms, five reads would be %.3f ms)\n", repeats,
                singles.first - listed.first, 5.0 * reading.first);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_thresholds: %s\n", error.what());
    return 1;
  }
  return sink == 0 ? 1 : 0;
}
