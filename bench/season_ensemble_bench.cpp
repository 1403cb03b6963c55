// The ensemble part of a season's outputs: a season of 51-member cases (counts only, as a
// merged season holds them) summed per model and lead with 1000 bootstrap resamples, and its
// part written and read back. Prints seconds per step.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "rainobj/rainobj.h"

namespace {

// Fills a season with made-up counts from a generator seeded with 7, so equal arguments give the
// same part on each run and timings compare like with like.
rainobj::SeasonPart ensemble_season(int cases, int members, int stations) {
  rainobj::SeasonPart part;
  part.fingerprint = "bench";
  part.total_cases = cases;
  part.bootstrap = 1000;
  std::mt19937_64 random(7);
  for (int c = 0; c < cases; ++c) {
    rainobj::CaseOutcome o;
    o.row = c;
    o.name = "case" + std::to_string(c);
    o.model = c % 2 == 0 ? "global" : "regional";
    // Lead follows the same counter as model, so the cases fall into four groups, not eight:
    // global at 12 and 36, regional at 24 and 48.
    o.lead = std::to_string(12 * (1 + c % 4));
    o.ok = true;
    rainobj::EnsembleCounts e;
    e.members = members;
    // One slot for each count from 0 to members, so 51 members need 52 slots.
    const std::size_t width = static_cast<std::size_t>(members) + 1;
    e.stations_by_above.assign(width, 0);
    e.observed_by_above.assign(width, 0);
    e.rank_histogram.assign(width, 0);
    e.objects_by_hits.assign(width, 0);
    e.fcst_objects_by_agreeing.assign(width, 0);
    e.fcst_matched_by_agreeing.assign(width, 0);
    for (int s = 0; s < stations; ++s) {
      const std::size_t k = random() % width;
      ++e.stations_by_above[k];
      // Adds 1 with a chance of about k / width: never for k = 0, 51 times in 52 for k = 51.
      // Observed thus cannot exceed the stations in the same slot.
      e.observed_by_above[k] += random() % width < k;
      ++e.rank_histogram[random() % width];
    }
    for (int j = 0; j < 40; ++j) ++e.objects_by_hits[random() % width];
    for (int j = 0; j < 400; ++j) {
      // Draws 1 to members, leaving slot 0 empty; members must be at least 1, or the remainder
      // divides by zero.
      const std::size_t k = 1 + random() % members;
      ++e.fcst_objects_by_agreeing[k];
      e.fcst_matched_by_agreeing[k] += random() % width < k;
    }
    o.ensemble = e;
    part.outcomes.push_back(std::move(o));
  }
  return part;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  for (const int cases : {100, 1000, 5000}) {
    const rainobj::SeasonPart part = ensemble_season(cases, 51, 60000);
    auto start = std::chrono::steady_clock::now();
    const rainobj::SeasonOutputs out = rainobj::season_outputs(part);
    const double outputs = seconds_since(start);
    // Restarted so that the round trip leaves out the time of the outputs.
    start = std::chrono::steady_clock::now();
    const std::string text = rainobj::season_part_text(part);
    const rainobj::SeasonPart back = rainobj::parse_season_part(text, "part");
    const double round_trip = seconds_since(start);
    std::printf(
        "%5d cases of 51 members: outputs with 1000 resamples %.3f s, part of %zu bytes written "
        "and read %.3f s (%zu bytes of ensemble.csv)\n",
        cases, outputs, text.size(), round_trip, out.ensemble_csv.size());
    if (back.outcomes.size() != part.outcomes.size()) return 1;
  }
  return 0;
}
