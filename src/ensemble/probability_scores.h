// The scores of the members' probabilities at the compared stations.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rainobj/ensemble.h"

namespace rainobj {

// The members' values at the compared stations: station s's values are
// values[s * members .. s * members + members - 1], in member order.
struct StationEnsemble {
  int members = 0;
  std::span<const float> obs;     // one per station
  std::span<const float> values;  // obs.size() * members
  float obs_threshold = 0.0f;
  std::span<const float> fcst_thresholds;  // one per member
};

// Forecasts of an event at probability k / members, by k (entry k, 0..members), and of them those
// where it occurred: a case's stations by members above, its forecast objects by members
// agreeing, or a season's sums of such tables.
struct ProbabilityCounts {
  int members = 0;
  std::vector<std::int64_t> forecasts;
  std::vector<std::int64_t> occurred;
};

// Brier score and its terms, reliability table, ROC points and area of the tables together
// (`stations` counting the forecasts, `obs_above` the events; no rank histogram). With one member
// count M: a bin per k when M <= 20, else ten bins, and a ROC point per k. With several: ten bins
// (each table's probabilities k / M of its own M) and a ROC point per bin from bin 1 up.
// `members` is M, 0 for several.
EnsembleScores probability_table_scores(std::span<const ProbabilityCounts> tables);

// Brier score and its terms, reliability table, ROC points and area, and the rank histogram
// (ties split by draws seeded with `seed`, in station order, one draw per station with ties).
EnsembleScores probability_scores(const StationEnsemble& ensemble, std::uint64_t seed);

// The reliability bin of a station where `above` of `members` exceed the threshold: the count
// itself when members <= 20, else the tenth of the probability it falls in (1 in the last).
int reliability_bin(int above, int members);
int reliability_bin_count(int members);

}  // namespace rainobj
