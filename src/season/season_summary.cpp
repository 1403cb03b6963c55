// Sums, scores, bootstrap intervals and quartiles of a season. Everything is computed from the
// outcomes in row order, so the numbers depend on the cases, bootstrap and seed alone.
#include "season/season_summary.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "outputs/score_table.h"
#include "season/split_mix64.h"

namespace rainobj {

namespace {

// Each group draws from its own stream, named by its model and lead, so adding a model leaves
// the other groups' intervals as they were. The thresholds of a model and lead share it: each
// draw takes the same cases at every threshold, so the intervals compare the thresholds alike,
// and a threshold's rows are those of a season run at that threshold alone.
std::uint64_t group_seed(std::uint64_t seed, const GroupSummary& g) {
  // The separator keeps model "ab" with lead "c" apart from model "a" with lead "bc", which would
  // otherwise share a stream.
  return stream_seed(seed, g.all ? std::string("\x01all") : g.model + '\x1f' + g.lead);
}

// Only columns with a count member are added. The other columns are scores, which cannot be summed
// and are worked out again from the totals by scores_from.
void add_counts(ScoreCounts& to, const ScoreCounts& n) {
  for (const ScoreColumn& c : score_columns()) {
    if (c.count != nullptr) to.*c.count += n.*c.count;
  }
}

std::optional<double> as_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // The whole text must be one finite number: "12h", "nan" and the overflowing "1e999" all give no
  // value, so a lead like these makes the leads non-numeric.
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Percentile bootstrap: each resample draws as many cases as the group has, with repeats, adds up
// their counts and scores the totals. The bounds are the 2.5 % and 97.5 % quantiles of those
// scores. With no resamples or no completed case the intervals stay without values.
void bootstrap_intervals(GroupSummary& g, const std::vector<const CaseOutcome*>& members,
                         int resamples, std::uint64_t seed) {
  if (resamples <= 0 || members.empty()) return;
  SplitMix64 random(group_seed(seed, g));
  const std::span<const ScoreColumn> columns = score_only_columns();
  // One list per score column, indexed like g.intervals; both have kSummaryScores places, so
  // score_only_columns() must not grow past that constant.
  std::array<std::vector<double>, kSummaryScores> values;
  for (int b = 0; b < resamples; ++b) {
    ScoreCounts sums;
    for (std::size_t k = 0; k < members.size(); ++k) {
      // Draws come from one generator in a fixed order, so any extra or skipped draw here would
      // change the later resamples and with them the published intervals.
      add_counts(sums, members[random.below(members.size())]->scores.counts);
    }
    const Scores s = scores_from(sums);
    for (std::size_t k = 0; k < columns.size(); ++k) {
      // A score that a resample leaves undefined is skipped, so a list may be shorter than
      // `resamples`. If it stays empty, quantile() gives no bound.
      if (const std::optional<double>& v = s.*columns[k].score) values[k].push_back(*v);
    }
  }
  for (std::size_t k = 0; k < columns.size(); ++k) {
    std::sort(values[k].begin(), values[k].end());
    g.intervals[k] = Interval{quantile(values[k], 0.025), quantile(values[k], 0.975)};
  }
}

// Per radius its own stream (apart from the other scores', which stay as they were), drawing
// from the cases that have the radius.
void fss_groups(GroupSummary& g, const std::vector<const CaseOutcome*>& members, int resamples,
                std::uint64_t seed) {
  // First pass: one FssGroup per distinct radius, in the order the cases first give them. Radii
  // are matched by exact float equality.
  for (const CaseOutcome* c : members) {
    for (const FssSums& f : c->scores.fss) {
      const auto same = [&f](const FssGroup& x) { return x.radius == f.radius; };
      if (std::find_if(g.fss.begin(), g.fss.end(), same) == g.fss.end()) {
        g.fss.push_back(FssGroup{f.radius, 0, FssSums{}, {}, {}});
        g.fss.back().sums.radius = f.radius;
      }
    }
  }
  for (FssGroup& group : g.fss) {
    // Second pass: pointers to the sums of the cases that have this radius. They point into the
    // outcomes, which stay unchanged while the summary is built.
    std::vector<const FssSums*> sums;
    for (const CaseOutcome* c : members) {
      for (const FssSums& f : c->scores.fss) {
        if (f.radius == group.radius) sums.push_back(&f);
      }
    }
    group.cases = static_cast<std::int64_t>(sums.size());
    for (const FssSums* f : sums) group.sums += *f;
    // The score comes from the pooled sums and is not a mean of the cases' scores, so cases weigh
    // by what they add to the sums.
    group.scores = fss_from(group.sums);
    if (resamples <= 0 || sums.empty()) continue;
    // The radius enters the seed by its bits, since as integers 0.5 and 0.75 would both become 0
    // and share a stream.
    SplitMix64 random(
        group_seed(seed, g) ^
        SplitMix64(std::bit_cast<std::uint32_t>(group.radius) + 0x46535300ULL).next());
    std::vector<double> values;
    for (int b = 0; b < resamples; ++b) {
      FssSums drawn;
      // Draws as many cases as have the radius, which may be fewer than the group's completed
      // cases.
      for (std::size_t k = 0; k < sums.size(); ++k) drawn += *sums[random.below(sums.size())];
      if (const std::optional<double> v = fss_from(drawn).fss) values.push_back(*v);
    }
    std::sort(values.begin(), values.end());
    group.interval = Interval{quantile(values, 0.025), quantile(values, 0.975)};
  }
}

// Pools the pairs of all member cases, so a case with ten pairs weighs ten times as much as a case
// with one.
void distributions(GroupSummary& g, const std::vector<const CaseOutcome*>& members) {
  for (std::size_t k = 0; k < kDistributionNames.size(); ++k) {
    std::vector<double> values;
    for (const CaseOutcome* c : members) {
      for (const PairRecord& p : c->pairs) {
        const double v = distribution_values(p.diagnostics)[k];
        // Dropping non-finite values also protects the sort below, as NaN breaks the ordering
        // std::sort needs. The count n can therefore differ from one quantity to the next.
        if (std::isfinite(v)) values.push_back(v);
      }
    }
    std::sort(values.begin(), values.end());
    Quartiles& q = g.distributions[k];
    q.n = static_cast<std::int64_t>(values.size());
    q.q1 = quantile(values, 0.25);
    q.median = quantile(values, 0.5);
    q.q3 = quantile(values, 0.75);
  }
}

}  // namespace

// The order must follow kDistributionNames: values, quartiles and table columns are matched by
// index alone.
std::array<double, 5> distribution_values(const PairDiagnostics& d) {
  return {d.displacement_km, d.area_ratio, d.major_axis_ratio, d.mean_precip_diff,
          d.max_precip_diff};
}

std::optional<double> quantile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return std::nullopt;
  // Fractional position in the list. For {10, 20, 30, 40} and p = 0.25, h is 0.75 and lo is 0,
  // which gives 10 + 0.75 * (20 - 10) = 17.5.
  const double h = static_cast<double>(sorted.size() - 1) * p;
  const std::size_t lo = static_cast<std::size_t>(std::floor(h));
  // At the last value there is no upper neighbour to interpolate to. This covers p = 1 and a list
  // of one value, which is returned for each p.
  if (lo + 1 >= sorted.size()) return sorted.back();
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

std::vector<std::string> ordered_models(const std::vector<CaseOutcome>& outcomes) {
  std::vector<std::string> models;
  // The views point into the outcomes and not into `models`, whose strings may move when the
  // vector grows.
  std::unordered_set<std::string_view> seen;
  for (const CaseOutcome& c : outcomes) {
    if (seen.insert(c.model).second) models.push_back(c.model);
  }
  return models;
}

// One lead that is not a number keeps all leads in first-seen order; `numeric` tells the caller
// which order was used. With no outcomes it stays true.
std::vector<std::string> ordered_leads(const std::vector<CaseOutcome>& outcomes, bool& numeric) {
  std::vector<std::string> leads;
  std::unordered_set<std::string_view> seen;
  numeric = true;
  for (const CaseOutcome& c : outcomes) {
    if (!seen.insert(c.lead).second) continue;
    leads.push_back(c.lead);
    if (!as_number(c.lead)) numeric = false;
  }
  if (numeric) {
    // The place breaks ties between different texts of one number. "12", "6", "6.0" become (12,
    // 0), (6, 1), (6, 2) and sort to "6", "6.0", "12"; the last two texts stay separate leads.
    std::vector<std::pair<double, std::size_t>> keyed;  // number, first-seen place
    for (std::size_t k = 0; k < leads.size(); ++k) keyed.emplace_back(*as_number(leads[k]), k);
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> sorted;
    for (const auto& [number, k] : keyed) sorted.push_back(std::move(leads[k]));
    leads = std::move(sorted);
  }
  return leads;
}

std::vector<ThresholdSpec> ordered_thresholds(const std::vector<CaseOutcome>& outcomes) {
  std::vector<ThresholdSpec> thresholds;
  for (const CaseOutcome& c : outcomes) {
    if (c.threshold &&
        std::find(thresholds.begin(), thresholds.end(), *c.threshold) == thresholds.end()) {
      thresholds.push_back(*c.threshold);
    }
  }
  // Kind is compared before size, so an amount of 30 still comes before the 5th percentile.
  const auto rank = [](const ThresholdSpec& t) {
    return std::pair{
        t.kind == ThresholdSpec::Kind::kAmount ? 0 : 1,
        t.kind == ThresholdSpec::Kind::kAmount ? static_cast<double>(t.amount) : t.percentile};
  };
  std::sort(thresholds.begin(), thresholds.end(),
            [&rank](const ThresholdSpec& x, const ThresholdSpec& y) { return rank(x) < rank(y); });
  return thresholds;
}

// Counts runs of equal row numbers, so the outcomes of one row must stand next to each other: rows
// 0, 0, 1, 1, 2 are 3 cases.
std::int64_t case_rows(const std::vector<CaseOutcome>& outcomes) {
  std::int64_t rows = 0;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (i == 0 || outcomes[i].row != outcomes[i - 1].row) ++rows;
  }
  return rows;
}

SeasonSummary summarize_season(const SeasonPart& season) {
  // A single shard, or a merge that lacks rows, is refused here, before any sum or interval is
  // computed.
  if (season.shards != 1 || case_rows(season.outcomes) != season.total_cases) {
    throw std::invalid_argument("a season's outputs need every case (merge the parts first)");
  }
  SeasonSummary summary;
  summary.bootstrap = season.bootstrap;
  summary.seed = season.seed;
  // Cases, not runs: a case at several thresholds is one case, failed at all or none.
  for (std::size_t i = 0; i < season.outcomes.size(); ++i) {
    const CaseOutcome& c = season.outcomes[i];
    // Only the first outcome of a row decides whether the case failed, which holds because a case
    // fails at all its thresholds or at none.
    if (i > 0 && c.row == season.outcomes[i - 1].row) continue;
    ++summary.cases;
    if (!c.ok) ++summary.failed;
  }
  // Each case goes to its model and lead in one pass over the cases, and the groups are put
  // in model then lead order: the cost follows the cases, however many models and leads.
  bool numeric_leads = false;
  const std::vector<std::string> models = ordered_models(season.outcomes);
  const std::vector<std::string> leads = ordered_leads(season.outcomes, numeric_leads);
  // The keys are views into `models` and `leads`, so those vectors must outlive the maps and keep
  // their strings unchanged.
  std::unordered_map<std::string_view, std::size_t> model_rank, lead_rank;
  for (std::size_t m = 0; m < models.size(); ++m) model_rank.emplace(models[m], m);
  for (std::size_t l = 0; l < leads.size(); ++l) lead_rank.emplace(leads[l], l);
  const std::vector<ThresholdSpec> thresholds = ordered_thresholds(season.outcomes);
  const auto threshold_rank = [&thresholds](const CaseOutcome& c) -> std::size_t {
    // Rank 0 also stands for "no threshold", which matches the single all group made below when
    // the season names none.
    if (!c.threshold) return 0;
    return static_cast<std::size_t>(std::find(thresholds.begin(), thresholds.end(), *c.threshold) -
                                    thresholds.begin());
  };
  using Key = std::array<std::size_t, 3>;  // model, lead and threshold ranks
  const auto key = [&](const CaseOutcome& c) {
    return Key{model_rank.at(c.model), lead_rank.at(c.lead), threshold_rank(c)};
  };
  // The map compares the ranks in turn, so walking it later gives model, lead, threshold order,
  // while `groups` fills in first-seen order.
  std::map<Key, std::size_t> group_of;  // key -> place in `groups`
  std::vector<GroupSummary> groups;
  std::vector<std::vector<const CaseOutcome*>> members;
  for (const CaseOutcome& c : season.outcomes) {
    // groups.size() is read before the push below, so it is the new group's place. For a known key
    // nothing is inserted and `at` leads to the earlier place.
    const auto [at, added] = group_of.emplace(key(c), groups.size());
    if (added) {
      GroupSummary g;
      g.model = c.model;
      g.lead = c.lead;
      g.threshold = c.threshold;
      groups.push_back(std::move(g));
      members.emplace_back();
    }
    // A failed case still creates its group, so a model whose cases all failed keeps a row with 0
    // cases and its failures counted.
    if (c.ok) {
      members[at->second].push_back(&c);
    } else {
      ++groups[at->second].failed;
    }
  }
  {
    // Groups and members are moved together to stay parallel. If the group first seen at place 1
    // has the smaller key, the walk visits places 1, 0.
    std::vector<GroupSummary> ordered_groups;
    std::vector<std::vector<const CaseOutcome*>> ordered_members;
    for (const auto& [k, place] : group_of) {
      ordered_groups.push_back(std::move(groups[place]));
      ordered_members.push_back(std::move(members[place]));
    }
    groups = std::move(ordered_groups);
    members = std::move(ordered_members);
  }
  // All cases, or all cases at each threshold.
  const std::size_t all_groups = std::max<std::size_t>(thresholds.size(), 1);
  for (std::size_t t = 0; t < all_groups; ++t) {
    GroupSummary all;
    all.all = true;
    if (!thresholds.empty()) all.threshold = thresholds[t];
    std::vector<const CaseOutcome*> all_ok;
    for (const CaseOutcome& c : season.outcomes) {
      if (threshold_rank(c) != t) continue;
      if (c.ok) {
        all_ok.push_back(&c);
      } else {
        ++all.failed;
      }
    }
    // The all groups go last; the tables take the last group as the one to read the radii from.
    groups.push_back(std::move(all));
    members.push_back(std::move(all_ok));
  }

  // Each group starts its own random streams, so the order of this loop does not affect the
  // numbers.
  for (std::size_t i = 0; i < groups.size(); ++i) {
    GroupSummary& g = groups[i];
    g.cases = static_cast<std::int64_t>(members[i].size());
    for (const CaseOutcome* c : members[i]) add_counts(g.sums, c->scores.counts);
    g.scores = scores_from(g.sums);
    bootstrap_intervals(g, members[i], season.bootstrap, season.seed);
    distributions(g, members[i]);
    fss_groups(g, members[i], season.bootstrap, season.seed);
    // Its own stream, so the other intervals stay as they were.
    g.ensemble = ensemble_group(members[i], season.bootstrap,
                                group_seed(season.seed, g) ^ SplitMix64(0x454E53ULL).next());
  }
  summary.groups = std::move(groups);
  return summary;
}

}  // namespace rainobj
