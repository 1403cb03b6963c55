// The typed entry over OB_MAT2. Each side's table is built with row id = the station's index in
// its set, so every matched row names its station and the object it was identified in.
#include "matching/match_objects.h"

#include <algorithm>

#include "matching/pair_matching.h"
#include "matching/single_stage_matching.h"

namespace rainobj {
namespace {

StationTable indexed_table(const ObjectSet& set) {
  StationTable table = object_table(set);
  for (int r = 1; r <= static_cast<int>(set.stations.size()); ++r) table.row_id(r) = r - 1;
  return table;
}

// Object number of each station of `set`, by index.
std::vector<int> object_of_station(const ObjectSet& set) {
  std::vector<int> object(set.stations.size(), 0);
  for (int k = 1; k <= set.count(); ++k) {
    for (int i = set.offsets[static_cast<std::size_t>(k - 1)];
         i < set.offsets[static_cast<std::size_t>(k)]; ++i)
      object[static_cast<std::size_t>(i)] = k;
  }
  return object;
}

// The objects of `entry` whose stations matching gathered into object k (1..pairs) of `table`.
std::vector<std::vector<int>> merged_objects(const ObjectSet& entry, const StationTable& table,
                                             int nrow, int pairs) {
  const std::vector<int> object = object_of_station(entry);
  std::vector<std::vector<int>> merged(static_cast<std::size_t>(pairs));
  for (int r = 1; r <= nrow; ++r) {
    const int k = static_cast<int>(table.object_no(r));
    if (k > pairs) break;  // the pairs come first
    merged[static_cast<std::size_t>(k - 1)].push_back(
        object[static_cast<std::size_t>(table.row_id(r))]);
  }
  for (std::vector<int>& m : merged) {
    std::sort(m.begin(), m.end());
    m.erase(std::unique(m.begin(), m.end()), m.end());
  }
  return merged;
}

}  // namespace

Matching match_objects(const ObjectSet& obs, const ObjectSet& fcst, const MatchSettings& settings) {
  Matching result;
  if (obs.count() == 0 || fcst.count() == 0) {
    result.obs = obs;
    result.fcst = fcst;
    result.obs_objects = obs.count();
    result.fcst_objects = fcst.count();
    return result;
  }
  const int nrow_obs = static_cast<int>(obs.stations.size());
  const int nrow_fcst = static_cast<int>(fcst.stations.size());
  StationTable table_obs = indexed_table(obs), table_fcst = indexed_table(fcst);
  int nobj_obs = obs.count(), nobj_fcst = fcst.count(), npair = 0;
  const std::vector<float> rates =
      settings.matcher == Matcher::kSingleStage
          ? match_single_stage(settings.min_rate, settings.radius, npair, nobj_obs, nrow_obs,
                               table_obs, nobj_fcst, nrow_fcst, table_fcst, settings.parts)
          : match_two_stage(settings.min_rate, settings.radius, npair, nobj_obs, nrow_obs,
                            table_obs, nobj_fcst, nrow_fcst, table_fcst, settings.parts);
  // Single-stage numbers the unmatched forecast rows after the last obs object and may leave a
  // pair without forecast rows: the sets reach every number used and every pair.
  result.obs = object_set(table_obs, nrow_obs, std::max(nobj_obs, npair), obs.stations);
  result.fcst = object_set(table_fcst, nrow_fcst, std::max(nobj_fcst, npair), fcst.stations);
  result.pair_count = npair;
  result.obs_objects = nobj_obs;
  result.fcst_objects = nobj_fcst;
  const auto merged_obs = merged_objects(obs, table_obs, nrow_obs, npair);
  const auto merged_fcst = merged_objects(fcst, table_fcst, nrow_fcst, npair);
  for (int k = 0; k < npair; ++k) {
    result.pairs.push_back(MatchedPair{merged_obs[static_cast<std::size_t>(k)],
                                       merged_fcst[static_cast<std::size_t>(k)],
                                       rates[static_cast<std::size_t>(k)]});
  }
  return result;
}

}  // namespace rainobj
