// Which objects of a member's case lie in its matched pairs.
#pragma once

#include <vector>

#include "rainobj/ensemble.h"

namespace rainobj {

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

}  // namespace rainobj
