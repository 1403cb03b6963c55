#include "run/side_thresholds.h"

#include <algorithm>
#include <cmath>

namespace rainobj {

std::optional<float> percentile_of(std::vector<float> values, double percentile) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  // numpy's "linear" method: the virtual index (n - 1) q, and its lerp, which works from the
  // upper neighbour when the weight is at least one half.
  const double index = static_cast<double>(values.size() - 1) * (percentile / 100.0);
  const double below = std::floor(index);
  const auto lo = static_cast<std::size_t>(below);
  const std::size_t hi = std::min(lo + 1, values.size() - 1);
  const double weight = index - below;
  const double a = values[lo];
  const double b = values[hi];
  const double difference = b - a;
  const double value = weight >= 0.5 ? b - difference * (1.0 - weight) : a + difference * weight;
  return static_cast<float>(value);
}

std::optional<float> frequency_match(std::vector<float> values, std::int64_t observed_above) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const auto n = static_cast<std::int64_t>(values.size());
  // Each distinct value in increasing order: the stations above it are those after its last tie.
  for (std::int64_t k = 0; k < n;) {
    std::int64_t last = k;
    while (last + 1 < n && values[last + 1] == values[k]) ++last;
    if (n - 1 - last <= observed_above) return values[k];
    k = last + 1;
  }
  return values.back();
}

std::vector<float> threshold_values(const std::vector<float>& precip,
                                    std::optional<float> missing_value) {
  std::vector<float> values;
  values.reserve(precip.size());
  for (const float v : precip) {
    if (!std::isfinite(v) || (missing_value && v == *missing_value)) continue;
    values.push_back(v);
  }
  return values;
}

}  // namespace rainobj
