// Time of one case run through the library, as rainobj-verify computes it (the run, the report,
// the four object files and the pair CSV, without writing files): the C++ figure that
// bench/python_bench.py sets the Python module against. Prints its figures; not a test.
//
// usage: bench_verify_case OBS FCST STATIONS [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "rainobj/rainobj.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: bench_verify_case OBS FCST STATIONS [REPEATS]\n");
    return 2;
  }
  const int repeats = argc == 5 ? std::max(1, std::atoi(argv[4])) : 50;
  rainobj::CaseInput input;
  input.observed = rainobj::StationSource::file(argv[1]);
  input.forecast = rainobj::StationSource::file(argv[2]);
  input.station_list = rainobj::StationListSource::file(argv[3]);

  std::vector<double> ms;
  std::size_t bytes = 0;  // keeps the outputs from being optimised away
  try {
    for (int i = 0; i <= repeats; ++i) {  // the first run warms the caches and is not counted
      const auto start = std::chrono::steady_clock::now();
      const rainobj::CaseResult result = rainobj::verify_case(input);
      bytes += result.report(false).size() + rainobj::pairs_csv(result).size();
      for (const rainobj::ObjectFile file : rainobj::kObjectFiles) {
        bytes += result.object_file(file).size();
      }
      const auto stop = std::chrono::steady_clock::now();
      if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_verify_case: %s\n", error.what());
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "C++ verify_case + report + object files + CSV: median %.3f ms, min %.3f ms "
      "(%d runs, %zu bytes)\n",
      ms[ms.size() / 2], ms.front(), repeats, bytes / static_cast<std::size_t>(repeats + 1));
  return 0;
}
