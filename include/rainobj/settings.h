// rainobj: the settings of one case.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace rainobj {

// ---- Settings ---------------------------------------------------------------------------------

// How the objects of the two sides are paired.
enum class Matcher {
  // Greedy over every candidate in each round: one object with a group of the other side, the
  // best rate of all first (OB_MAT2). The run's matcher.
  kTwoStage,
  // One pass over the observed objects in order, each taking the best group of the forecast
  // objects still free (OB_MAT1): pair k is observed object k with the forecast rows numbered k
  // (none when it found no group), for k up to the last matched one (1 when none matched); the
  // unmatched forecast rows all carry the number of observed objects + 1.
  kSingleStage,
};

// "two-stage" or "single-stage", as --matcher takes it.
std::string_view matcher_name(Matcher matcher);

// A threshold as given: an amount; a percentile of the side's own station values ("p95": the
// finite values after the missing value, interpolated linearly between order statistics as
// numpy's default method does); or, for the forecast only, the amount that matches the
// observed frequency ("match": the smallest forecast station value above which lie no more
// forecast stations than observed stations lie above the observed threshold; ties at that value
// are all dropped, so the forecast may keep fewer).
struct ThresholdSpec {
  enum class Kind { kAmount, kPercentile, kMatch };
  Kind kind = Kind::kAmount;
  float amount = 50.0f;
  double percentile = 0.0;  // in [0, 100]
  bool operator==(const ThresholdSpec&) const = default;
};

// The settings of one case: those of rainobj-verify, at rainobj's fixed values by default.
struct Settings {
  float threshold = 50.0f;       // a station is kept when its precipitation is strictly greater
  float merge_rate_obs = 0.3f;   // identification of the observed objects, (0, 1]
  float merge_rate_fcst = 0.2f;  // identification of the forecast objects, (0, 1]
  float min_rate = 0.3f;         // least group coverage rate that makes a pair, (0, 1]
  float radius = 2.0f;           // degrees, proximity and coverage rates, >= 0
  int observed_grid_code = 0;    // areas: 0 from the station list; 1, 2, 3 fixed cell sizes
  int forecast_grid_code = 0;    // the same for the forecast side
  std::optional<float> missing_value;  // stations holding it are dropped before the threshold
  // The forecast side's own threshold, as the run took it; unset: `threshold` on both sides.
  std::optional<float> fcst_threshold;
  float threshold_fcst() const { return fcst_threshold.value_or(threshold); }
  Matcher matcher = Matcher::kTwoStage;
  // Radii (degrees) of the fractions skill score at stations; none: no score.
  std::vector<float> fss_radii;
};

}  // namespace rainobj
