// The numbers of a season's summary: per model and lead and for all cases, the sums of the
// counts, the scores from the sums with bootstrap intervals, and quartiles of the pair
// comparisons. The tables and the page show these; they compute nothing of their own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rainobj/rainobj.h"
#include "season/season_ensemble.h"

namespace rainobj {

inline constexpr std::size_t kSummaryScores = 13;  // score_only_columns()

// The pair comparisons summarised by quartiles, as named in pairs.csv.
inline constexpr std::array<std::string_view, 5> kDistributionNames = {
    "displacement_km", "area_ratio", "major_axis_ratio", "mean_precip_diff", "max_precip_diff"};
std::array<double, 5> distribution_values(const PairDiagnostics& d);

struct Interval {
  std::optional<double> lo;  // 2.5 % and 97.5 % of the resampled scores
  std::optional<double> hi;
};

struct Quartiles {
  std::int64_t n = 0;  // pairs with a value
  std::optional<double> q1, median, q3;
};

// The fractions skill score of a group at one radius: the sums of its cases that have the
// radius, the score of the sums (that of the pooled stations) and its bootstrap interval.
struct FssGroup {
  float radius = 0.0f;
  std::int64_t cases = 0;
  FssSums sums;
  FssScores scores;
  Interval interval;  // of the score
};

struct GroupSummary {
  bool all = false;  // every case, not one model and lead
  std::string model;
  std::string lead;
  // The threshold of the group's cases when the season names thresholds (then every group,
  // the all ones too, is one threshold's).
  std::optional<ThresholdSpec> threshold;
  std::int64_t cases = 0;   // completed cases of the group
  std::int64_t failed = 0;  // failed cases, in no sum
  ScoreCounts sums;
  Scores scores;
  std::array<Interval, kSummaryScores> intervals;  // score_only_columns() order
  std::array<Quartiles, kDistributionNames.size()> distributions;
  std::vector<FssGroup> fss;              // by radius, as first given by a case of the group
  std::optional<EnsembleGroup> ensemble;  // the group's ensemble cases, when it has any
};

struct SeasonSummary {
  std::int64_t cases = 0;  // of the table, each counted once whatever its thresholds
  std::int64_t failed = 0;
  int bootstrap = 0;
  std::uint64_t seed = 0;
  // By model (first seen), lead (by number when all are) and threshold, then all (one per
  // threshold).
  std::vector<GroupSummary> groups;
};

SeasonSummary summarize_season(const SeasonPart& season);

// Linear interpolation between the order statistics (R's type 7, numpy's default) of sorted
// values; no value for an empty list.
std::optional<double> quantile(const std::vector<double>& sorted, double p);

// The leads in the order the summary uses, and whether they are all numbers.
std::vector<std::string> ordered_leads(const std::vector<CaseOutcome>& outcomes, bool& numeric);
std::vector<std::string> ordered_models(const std::vector<CaseOutcome>& outcomes);
// The thresholds of the outcomes, amounts by size, then percentiles by size; empty when the
// season names none.
std::vector<ThresholdSpec> ordered_thresholds(const std::vector<CaseOutcome>& outcomes);
// The cases (rows of the table) the outcomes are of.
std::int64_t case_rows(const std::vector<CaseOutcome>& outcomes);

}  // namespace rainobj
