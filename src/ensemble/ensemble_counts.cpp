// An ensemble case as a season keeps it: the counts its probability scores come from.
#include <cstddef>

#include "ensemble/object_probability.h"
#include "rainobj/ensemble.h"

namespace rainobj {

EnsembleCounts ensemble_counts(const EnsembleResult& result) {
  const EnsembleScores& s = result.scores;
  const std::size_t m = static_cast<std::size_t>(s.members);
  EnsembleCounts counts;
  counts.members = s.members;
  counts.stations_by_above.assign(m + 1, 0);
  counts.observed_by_above.assign(m + 1, 0);
  counts.objects_by_hits.assign(m + 1, 0);
  for (const StationProbability& station : result.stations) {
    if (station.members_above >= 0 && static_cast<std::size_t>(station.members_above) <= m) {
      ++counts.stations_by_above[static_cast<std::size_t>(station.members_above)];
    }
  }
  // The ROC counts are cumulative from k members up: their steps are the stations at k.
  for (std::size_t k = 1; k <= m && k <= s.roc.size(); ++k) {
    const std::int64_t here = s.roc[k - 1].hits;
    const std::int64_t above = k < s.roc.size() ? s.roc[k].hits : 0;
    counts.observed_by_above[k] = here - above;
  }
  std::int64_t observed_from_one = s.roc.empty() ? 0 : s.roc.front().hits;
  counts.observed_by_above[0] = s.obs_above - observed_from_one;
  counts.rank_histogram = s.rank_histogram;
  for (const ObjectProbability& o : result.objects) {
    if (o.members_hit >= 0 && static_cast<std::size_t>(o.members_hit) <= m) {
      ++counts.objects_by_hits[static_cast<std::size_t>(o.members_hit)];
    }
  }
  ProbabilityCounts objects = forecast_object_counts(result.fcst_objects, s.members);
  counts.fcst_objects_by_agreeing = std::move(objects.forecasts);
  counts.fcst_matched_by_agreeing = std::move(objects.occurred);
  return counts;
}

}  // namespace rainobj
