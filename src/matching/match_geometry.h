// What the matchers keep about one object for a whole call, and the coverage rate computed
// from it. An object that is still a candidate never changes its stations or their order
// (moves and merges of other objects carry its rows along in order), so its shape and its rate
// with any other candidate stay what they were at entry.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "common/one_based.h"
#include "common/station_table.h"
#include "geometry/coverage.h"

namespace rainobj::matching {

// Bounding box of a set of stations; `finite` is false when a coordinate is not finite.
struct Box {
  double min_lon = 0.0, max_lon = 0.0, min_lat = 0.0, max_lat = 0.0;
  bool finite = true;
};

struct ObjectGeometry {
  int n = 0;
  std::vector<float> points;  // 2 x n: lon, lat of each row, in row order
  ObjectEllipse ellipse;      // CH_OB of the points with min_axis = radius
  double reach = 0.0;          // ellipse_reach of the ellipse
  Box box;
};

ObjectGeometry make_geometry(const float& radius, StationRows rows);

// The geometry of every object of a grouped table: entry k for object k.
OneBasedVector<ObjectGeometry> side_geometry(const float& radius, int nobj,
                                             const StationTable& table,
                                             const ObjectOffsets& offsets);

// RATE_COVER of the observed object `a` with the forecast object `b`, bit for bit, from their
// kept shapes.
float pair_cover(float r2, const ObjectGeometry& a, const ObjectGeometry& b);

// Calls f(i, j) for every observed object i and forecast object j (1-based) whose coverage rate
// can be positive, each pair once, i ascending and j ascending within each i: the others are
// further apart than both reaches, and pair_cover gives them 0.0 without looking at a station.
// Found through a grid of cells over the forecast objects' reach-widened boxes.
void each_touching_pair(const OneBasedVector<ObjectGeometry>& ob,
                        const OneBasedVector<ObjectGeometry>& ec,
                        const std::function<void(int, int)>& f);

struct GroupScratch {
  std::vector<char> hit;
  std::vector<float> points;
};

// rates[k - 1] = RATE_COVER of `fixed` with the union of members[0..k - 1] (their rows
// concatenated in this order, one shape for all of them), for k = first + 1..members.size();
// fixed is object_a when fixed_is_a, else object_b. rates must have members.size() entries;
// those before `first` are left as they are.
// The fixed object's hits only grow as members are added (its own ellipse does not change),
// so they are counted once per member; the union's shape changes with every member, so its
// hits are counted afresh for each prefix.
void group_rates(const float& radius, const ObjectGeometry& fixed, bool fixed_is_a,
                 std::span<const ObjectGeometry* const> members, std::size_t first,
                 std::span<float> rates, GroupScratch& scratch);

}  // namespace rainobj::matching
