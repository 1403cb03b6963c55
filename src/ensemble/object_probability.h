// Which objects of a member's case lie in its matched pairs.
#pragma once

#include <vector>

#include "rainobj/ensemble.h"

namespace rainobj {

// Per object of `side` as identified (entry k - 1 for object k): whether its stations lie in a
// pair of `result` that has stations on both sides (a single-stage pair may have none on the
// forecast side). Matching merges whole objects, so all stations of an object agree.
std::vector<bool> objects_in_pairs(const CaseResult& result, const SideResult& side);

// The share of members in which each observed object (as identified) lies in a pair.
std::vector<ObjectProbability> object_probabilities(const std::vector<CaseResult>& members);

}  // namespace rainobj
