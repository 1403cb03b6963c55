// Fractions skill score at stations: each compared station's neighbourhood fractions above the
// threshold on both sides, summed so that cases add up to a season exactly.
#pragma once

#include <span>
#include <vector>

#include "rainobj/rainobj.h"
#include "scores/case_scores.h"

namespace rainobj {

// The thresholds of one score: a station is above when its value is strictly greater.
struct FssThresholds {
  float obs = 0.0f;
  float fcst = 0.0f;
};

// The neighbourhood of a station: every compared station at a plane distance in degrees
// (single precision, no latitude correction) of at most `radius`, itself always included.
bool within_radius(const ComparedStation& a, const ComparedStation& b, float radius);
inline float squared_distance(const ComparedStation& a, const ComparedStation& b) {
  const float dx = a.lon - b.lon;
  const float dy = a.lat - b.lat;
  return dx * dx + dy * dy;
}

// The partial sums at `radius` for each of `thresholds`, from one pass over the neighbourhoods
// (a cell index, so the cost grows with the stations and their neighbours, not with all pairs).
std::vector<FssSums> fss_sums(std::span<const ComparedStation> stations, float radius,
                              std::span<const FssThresholds> thresholds);

}  // namespace rainobj
