// The coverage rates of the previous pair matcher, counted as the tool counted them before the
// pairs' covers kept the stations they hit: every group's fixed and union stations are tested
// again here, so that the matcher's kept hits, cells and trees are checked against counts of
// their own. Only the objects' shapes (ellipse, reach, box) come from the matching library.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "matching/match_geometry.h"

namespace rainobj::previous {

// RATE_COVER of the observed object `a` with the forecast object `b`, bit for bit, by scans.
float pair_cover(float r2, const matching::ObjectGeometry& a, const matching::ObjectGeometry& b);

struct GroupScratch {
  std::vector<char> hit;      // the fixed object's stations hit so far
  std::vector<float> points;  // the union's points, the members' in order
};

// rates[k - 1] = RATE_COVER of `fixed` with the union of members[0..k - 1] (their rows
// concatenated in this order, one shape for all of them), for k = first + 1..members.size();
// fixed is object_a when fixed_is_a, else object_b. rates must have members.size() entries;
// those before `first` are left as they are.
void group_rates(const float& radius, const matching::ObjectGeometry& fixed, bool fixed_is_a,
                 std::span<const matching::ObjectGeometry* const> members, std::size_t first,
                 std::span<float> rates, GroupScratch& scratch);

}  // namespace rainobj::previous
