// The scores of the members' probabilities at the compared stations.
#pragma once

#include <cstdint>
#include <span>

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

// Brier score and its terms, reliability table, ROC points and area, and the rank histogram
// (ties split by draws seeded with `seed`, in station order, one draw per station with ties).
EnsembleScores probability_scores(const StationEnsemble& ensemble, std::uint64_t seed);

// The reliability bin of a station where `above` of `members` exceed the threshold: the count
// itself when members <= 20, else the tenth of the probability it falls in (1 in the last).
int reliability_bin(int above, int members);
int reliability_bin_count(int members);

}  // namespace rainobj
