// Which objects of a member's case lie in its matched pairs.
#pragma once

#include <cstdint>
#include <vector>

#include "ensemble/probability_scores.h"
#include "rainobj/ensemble.h"

namespace rainobj {

// A station id as a key: -0.0 is the same station as 0.0 (as the case's station contingency has
// it).
std::uint32_t station_key(float id);

// Per object of `side` as identified (entry k - 1 for object k): whether it lies in a pair.
std::vector<bool> objects_in_pairs(const CaseResult& result, const SideResult& side);

// The pair of `result` that each object of `side` as identified lies in (entry k - 1 for object
// k), 0 for none; a pair counts when it has stations on both sides (a single-stage pair may have
// none on the forecast side). Matching merges whole objects, so all stations of an object agree.
std::vector<int> pairs_of_objects(const CaseResult& result, const SideResult& side);

// Spread and skill of each observed object over the members that match it.
std::vector<ObjectSpread> object_spreads(const std::vector<CaseResult>& members);

// The share of members in which each observed object (as identified) lies in a pair.
std::vector<ObjectProbability> object_probabilities(const std::vector<CaseResult>& members);

// Each member's forecast objects as identified with the share of members agreeing and whether
// each is matched (see ForecastObjectProbability); a station without an id that is a number
// agrees with no other member.
std::vector<std::vector<ForecastObjectProbability>> forecast_object_probabilities(
    const std::vector<CaseResult>& members);

// Every member's forecast objects by members agreeing (entry k, 0..members) and of them those
// matched.
ProbabilityCounts forecast_object_counts(
    const std::vector<std::vector<ForecastObjectProbability>>& objects, int members);

}  // namespace rainobj
