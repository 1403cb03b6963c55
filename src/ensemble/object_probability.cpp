#include "ensemble/object_probability.h"

#include <stdexcept>

namespace rainobj {

std::vector<bool> objects_in_pairs(const CaseResult& result, const SideResult& side) {
  std::vector<bool> in_pair(static_cast<std::size_t>(side.objects_identified), false);
  for (const KeptStation& s : result.kept_stations(side)) {
    if (s.object_identified < 1 || s.object_identified > side.objects_identified) continue;
    if (s.object_matched < 1 || s.object_matched > result.npair) continue;
    const PairRecord& pair = result.pairs[static_cast<std::size_t>(s.object_matched - 1)];
    if (pair.obs_stations > 0 && pair.fcst_stations > 0) {
      in_pair[static_cast<std::size_t>(s.object_identified - 1)] = true;
    }
  }
  return in_pair;
}

std::vector<ObjectProbability> object_probabilities(const std::vector<CaseResult>& members) {
  if (members.empty()) return {};
  const SideResult& observed = members.front().observed;
  std::vector<ObjectProbability> objects(static_cast<std::size_t>(observed.objects_identified));
  for (std::size_t k = 0; k < objects.size(); ++k) objects[k].object = static_cast<int>(k) + 1;
  for (const ObjectStation& s : observed.identified) {
    const int object = static_cast<int>(s.object_no);
    if (object >= 1 && object <= observed.objects_identified) {
      ++objects[static_cast<std::size_t>(object - 1)].stations;
    }
  }
  for (const CaseResult& member : members) {
    // Every member identifies the same observation at the same settings.
    if (member.observed.objects_identified != observed.objects_identified) {
      throw std::logic_error("the members identified different observed objects");
    }
    const std::vector<bool> hit = objects_in_pairs(member, member.observed);
    for (std::size_t k = 0; k < objects.size(); ++k) objects[k].members_hit += hit[k];
  }
  for (ObjectProbability& o : objects) {
    o.probability = static_cast<double>(o.members_hit) / static_cast<double>(members.size());
  }
  return objects;
}

}  // namespace rainobj
