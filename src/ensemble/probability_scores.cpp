// Probability scores of the members at stations. Every sum is over whole counts until the last
// division, so the same stations give the same figures in any order of the members' runs.
#include "ensemble/probability_scores.h"

#include <random>
#include <stdexcept>

namespace rainobj {

namespace {

// Bins 0, 1/M, ..., 1 hold one probability each up to 20 members: the decomposition then sums
// to the score exactly. Beyond, ten bins as the literature draws the diagram.
constexpr int kMostExactBins = 20;
constexpr int kTenBins = 10;

}  // namespace

int reliability_bin_count(int members) {
  return members <= kMostExactBins ? members + 1 : kTenBins;
}

int reliability_bin(int above, int members) {
  if (members <= kMostExactBins) return above;
  // Integer division: the tenth of above / members without rounding; 1 joins the last bin.
  const int bin = above * kTenBins / members;
  return bin < kTenBins ? bin : kTenBins - 1;
}

EnsembleScores probability_scores(const StationEnsemble& e, std::uint64_t seed) {
  const int m = e.members;
  if (m <= 0 || e.values.size() != e.obs.size() * static_cast<std::size_t>(m) ||
      e.fcst_thresholds.size() != static_cast<std::size_t>(m)) {
    throw std::invalid_argument("the members' values do not fit the stations");
  }
  EnsembleScores scores;
  scores.members = m;
  const int bins = reliability_bin_count(m);
  scores.reliability.resize(static_cast<std::size_t>(bins));
  for (int k = 0; k < bins; ++k) {
    ReliabilityBin& bin = scores.reliability[static_cast<std::size_t>(k)];
    bin.lower = m <= kMostExactBins ? static_cast<double>(k) / m : k / 10.0;
    bin.upper = m <= kMostExactBins ? static_cast<double>(k + 1) / m : (k + 1) / 10.0;
  }
  // Per bin, the sum of the members above over its stations: its mean probability without
  // rounding until the end.
  std::vector<std::int64_t> above_in_bin(static_cast<std::size_t>(bins), 0);
  // Stations by count of members above, and of them observed above: the ROC counts.
  std::vector<std::int64_t> with_count(static_cast<std::size_t>(m) + 1, 0);
  std::vector<std::int64_t> observed_with_count(static_cast<std::size_t>(m) + 1, 0);
  scores.rank_histogram.assign(static_cast<std::size_t>(m) + 1, 0);
  std::mt19937_64 draws(seed);
  double squared_error_sum = 0.0;  // sum (above - M o)^2, in member counts squared

  for (std::size_t s = 0; s < e.obs.size(); ++s) {
    const float obs = e.obs[s];
    const bool observed = obs > e.obs_threshold;
    int above = 0, below = 0, equal = 0;
    for (int j = 0; j < m; ++j) {
      const float v = e.values[s * static_cast<std::size_t>(m) + static_cast<std::size_t>(j)];
      above += v > e.fcst_thresholds[static_cast<std::size_t>(j)];
      below += v < obs;
      equal += v == obs;
    }
    ++scores.stations;
    scores.obs_above += observed;
    const double error = above - (observed ? m : 0);
    squared_error_sum += error * error;
    const std::size_t bin = static_cast<std::size_t>(reliability_bin(above, m));
    ++scores.reliability[bin].forecasts;
    scores.reliability[bin].observed += observed;
    above_in_bin[bin] += above;
    ++with_count[static_cast<std::size_t>(above)];
    observed_with_count[static_cast<std::size_t>(above)] += observed;
    // The observation takes any of the equal + 1 places among its ties with the same chance
    // (a 64-bit draw reduced modulo a count of at most M + 1: the bias is below 1e-17).
    const int tie_place =
        equal > 0 ? static_cast<int>(draws() % static_cast<std::uint64_t>(equal + 1)) : 0;
    ++scores.rank_histogram[static_cast<std::size_t>(below + tie_place)];
  }

  for (int k = 1; k <= m; ++k) {
    RocPoint point;
    point.members_above = k;
    for (int c = k; c <= m; ++c) {
      point.hits += observed_with_count[static_cast<std::size_t>(c)];
      point.false_alarms += with_count[static_cast<std::size_t>(c)] -
                            observed_with_count[static_cast<std::size_t>(c)];
    }
    scores.roc.push_back(point);
  }
  for (int k = 0; k < bins; ++k) {
    ReliabilityBin& bin = scores.reliability[static_cast<std::size_t>(k)];
    if (bin.forecasts > 0) {
      bin.mean_probability = static_cast<double>(above_in_bin[static_cast<std::size_t>(k)]) /
                             (static_cast<double>(bin.forecasts) * m);
    }
  }
  if (scores.stations == 0) return scores;

  const double n = static_cast<double>(scores.stations);
  const double base_rate = static_cast<double>(scores.obs_above) / n;
  scores.brier = squared_error_sum / (static_cast<double>(m) * m) / n;
  double reliability = 0.0, resolution = 0.0;
  for (const ReliabilityBin& bin : scores.reliability) {
    if (bin.forecasts == 0) continue;
    const double frequency = static_cast<double>(bin.observed) / static_cast<double>(bin.forecasts);
    const double count = static_cast<double>(bin.forecasts);
    reliability += count * (bin.mean_probability - frequency) * (bin.mean_probability - frequency);
    resolution += count * (frequency - base_rate) * (frequency - base_rate);
  }
  scores.brier_reliability = reliability / n;
  scores.brier_resolution = resolution / n;
  scores.brier_uncertainty = base_rate * (1.0 - base_rate);
  if (*scores.brier_uncertainty > 0.0) scores.bss = 1.0 - *scores.brier / *scores.brier_uncertainty;

  // Hit rate against false alarm rate from the strictest threshold (M members) to the loosest
  // (1 member), closed by (0, 0) and (1, 1).
  const double events = static_cast<double>(scores.obs_above);
  const double non_events = n - events;
  if (events > 0.0 && non_events > 0.0) {
    double area = 0.0, last_pod = 0.0, last_pofd = 0.0;
    for (int k = m; k >= 0; --k) {
      const double pod = k == 0 ? 1.0 : scores.roc[static_cast<std::size_t>(k - 1)].hits / events;
      const double pofd =
          k == 0 ? 1.0 : scores.roc[static_cast<std::size_t>(k - 1)].false_alarms / non_events;
      area += (pofd - last_pofd) * (pod + last_pod) / 2.0;
      last_pod = pod;
      last_pofd = pofd;
    }
    scores.roc_area = area;
  }
  return scores;
}

}  // namespace rainobj
