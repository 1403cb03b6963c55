// Probability scores of the members at stations. Every sum is over whole counts until the last
// division, so the same stations give the same figures in any order of the members' runs.
#include "ensemble/probability_scores.h"

#include <random>
#include <set>
#include <stdexcept>

namespace rainobj {

namespace {

// Bins 0, 1/M, ..., 1 hold one probability each up to 20 members: the decomposition then sums
// to the score exactly. Beyond, ten bins as the literature draws the diagram.
constexpr int kMostExactBins = 20;
constexpr int kTenBins = 10;

// The tenth of the probability above / members falls in (1 in the last).
int tenth_bin(int above, int members) {
  // Integer division: the tenth of above / members without rounding; 1 joins the last bin.
  const int bin = above * kTenBins / members;
  return bin < kTenBins ? bin : kTenBins - 1;
}

}  // namespace

int reliability_bin_count(int members) {
  return members <= kMostExactBins ? members + 1 : kTenBins;
}

int reliability_bin(int above, int members) {
  return members <= kMostExactBins ? above : tenth_bin(above, members);
}

EnsembleScores probability_table_scores(std::span<const ProbabilityCounts> tables) {
  std::set<int> member_counts;
  for (const ProbabilityCounts& t : tables) {
    if (t.members > 0) member_counts.insert(t.members);
  }
  const bool one_count = member_counts.size() == 1;
  const int m_one = one_count ? *member_counts.begin() : 0;
  const bool exact_bins = one_count && m_one <= kMostExactBins;
  const int bins = one_count ? reliability_bin_count(m_one) : kTenBins;
  EnsembleScores scores;
  scores.members = m_one;
  scores.reliability.resize(static_cast<std::size_t>(bins));
  for (int k = 0; k < bins; ++k) {
    ReliabilityBin& bin = scores.reliability[static_cast<std::size_t>(k)];
    bin.lower = exact_bins ? static_cast<double>(k) / m_one : k / 10.0;
    bin.upper = exact_bins ? static_cast<double>(k + 1) / m_one : (k + 1) / 10.0;
  }
  // Per bin, the sum of the counts k over its forecasts: with one member count its mean
  // probability without rounding until the end; with several, each table's share in double.
  std::vector<std::int64_t> above_in_bin(static_cast<std::size_t>(bins), 0);
  std::vector<double> probability_in_bin(static_cast<std::size_t>(bins), 0.0);
  // With one member count, forecasts by k and of them the events: the ROC counts.
  std::vector<std::int64_t> with_count(static_cast<std::size_t>(m_one) + 1, 0);
  std::vector<std::int64_t> occurred_with_count(static_cast<std::size_t>(m_one) + 1, 0);
  double squared_errors = 0.0;  // sum (p - o)^2
  for (const ProbabilityCounts& t : tables) {
    const int m = t.members;
    if (m <= 0) continue;
    // Whole counts first, sum (k - M o)^2 in member counts squared: exact.
    std::int64_t squared = 0;
    std::vector<std::int64_t> above(static_cast<std::size_t>(bins), 0);
    for (int k = 0; k <= m && static_cast<std::size_t>(k) < t.forecasts.size(); ++k) {
      const std::int64_t n = t.forecasts[static_cast<std::size_t>(k)];
      const std::int64_t o = static_cast<std::size_t>(k) < t.occurred.size()
                                 ? t.occurred[static_cast<std::size_t>(k)]
                                 : 0;
      squared += (n - o) * k * k + o * (m - k) * (m - k);
      const std::size_t bin =
          static_cast<std::size_t>(one_count ? reliability_bin(k, m) : tenth_bin(k, m));
      scores.reliability[bin].forecasts += n;
      scores.reliability[bin].observed += o;
      above[bin] += n * k;
      scores.stations += n;
      scores.obs_above += o;
      if (one_count) {
        with_count[static_cast<std::size_t>(k)] += n;
        occurred_with_count[static_cast<std::size_t>(k)] += o;
      }
    }
    squared_errors += static_cast<double>(squared) / (static_cast<double>(m) * m);
    for (std::size_t b = 0; b < above.size(); ++b) {
      above_in_bin[b] += above[b];
      probability_in_bin[b] += static_cast<double>(above[b]) / m;
    }
  }

  // The event forecast from each count k up (one member count), else from each bin up.
  const int points = one_count ? m_one : bins - 1;
  for (int k = 1; k <= points; ++k) {
    RocPoint point;
    point.members_above = k;
    if (one_count) {
      for (int c = k; c <= m_one; ++c) {
        point.hits += occurred_with_count[static_cast<std::size_t>(c)];
        point.false_alarms += with_count[static_cast<std::size_t>(c)] -
                              occurred_with_count[static_cast<std::size_t>(c)];
      }
    } else {
      for (int c = k; c < bins; ++c) {
        const ReliabilityBin& bin = scores.reliability[static_cast<std::size_t>(c)];
        point.hits += bin.observed;
        point.false_alarms += bin.forecasts - bin.observed;
      }
    }
    scores.roc.push_back(point);
  }
  for (int k = 0; k < bins; ++k) {
    ReliabilityBin& bin = scores.reliability[static_cast<std::size_t>(k)];
    if (bin.forecasts == 0) continue;
    bin.mean_probability =
        one_count
            ? static_cast<double>(above_in_bin[static_cast<std::size_t>(k)]) /
                  (static_cast<double>(bin.forecasts) * m_one)
            : probability_in_bin[static_cast<std::size_t>(k)] / static_cast<double>(bin.forecasts);
  }
  if (scores.stations == 0) return scores;

  const double n = static_cast<double>(scores.stations);
  const double base_rate = static_cast<double>(scores.obs_above) / n;
  scores.brier = squared_errors / n;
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

  // Hit rate against false alarm rate from the strictest point to the loosest, closed by (0, 0)
  // and (1, 1).
  const double events = static_cast<double>(scores.obs_above);
  const double non_events = n - events;
  if (events > 0.0 && non_events > 0.0) {
    double area = 0.0, last_pod = 0.0, last_pofd = 0.0;
    for (int k = points; k >= 0; --k) {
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

EnsembleScores probability_scores(const StationEnsemble& e, std::uint64_t seed) {
  const int m = e.members;
  if (m <= 0 || e.values.size() != e.obs.size() * static_cast<std::size_t>(m) ||
      e.fcst_thresholds.size() != static_cast<std::size_t>(m)) {
    throw std::invalid_argument("the members' values do not fit the stations");
  }
  // Stations by count of members above, and of them observed above.
  ProbabilityCounts counts;
  counts.members = m;
  counts.forecasts.assign(static_cast<std::size_t>(m) + 1, 0);
  counts.occurred.assign(static_cast<std::size_t>(m) + 1, 0);
  std::vector<std::int64_t> rank_histogram(static_cast<std::size_t>(m) + 1, 0);
  std::mt19937_64 draws(seed);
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
    ++counts.forecasts[static_cast<std::size_t>(above)];
    counts.occurred[static_cast<std::size_t>(above)] += observed;
    // The observation takes any of the equal + 1 places among its ties with the same chance
    // (a 64-bit draw reduced modulo a count of at most M + 1: the bias is below 1e-17).
    const int tie_place =
        equal > 0 ? static_cast<int>(draws() % static_cast<std::uint64_t>(equal + 1)) : 0;
    ++rank_histogram[static_cast<std::size_t>(below + tie_place)];
  }
  EnsembleScores scores = probability_table_scores(std::span<const ProbabilityCounts>(&counts, 1));
  scores.rank_histogram = std::move(rank_histogram);
  return scores;
}

}  // namespace rainobj
