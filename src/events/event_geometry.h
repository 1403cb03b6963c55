// The stations of one object (or of an event's pieces at one time) placed for coverage counts:
// their points, the ellipse the coverage rate gives them and a cell index for the search.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "geometry/coverage.h"
#include "rainobj/results.h"

namespace rainobj {

struct PlacedStations {
  std::vector<float> points;  // lon, lat of each station in order (2 x n, column-major)
  ObjectEllipse ellipse;
  EllipseExtent extent;                  // bounds of |dx| and |dy| that the ellipse can accept
  bool bounded = false;                  // extent finite: the cell search applies
  double box[4] = {0.0, 0.0, 0.0, 0.0};  // min lon, max lon, min lat, max lat (finite stations)
  bool any_finite = false;
  // Cell index of the finite stations: sorted cell keys and the station of each.
  double cell = 0.0;
  std::vector<std::int64_t> keys;
  std::vector<int> order;

  int count() const { return static_cast<int>(points.size() / 2); }
};

// The stations' ellipse at `radius` (as RATE_COVER shapes them) and their index.
PlacedStations place_stations(std::vector<float> points, float radius);

// Stations of `own` with a station of `other` inside own's ellipse: RATE_COVER's count for own,
// found through other's cell index. The count does not depend on the order of the search (a
// station either has such a neighbour or not), so it equals the plain scan's.
int covered_stations(const PlacedStations& own, const PlacedStations& other, float radius);

// Whether no station of either can cover one of the other (the boxes lie further apart than
// both ellipses reach); false when unsure.
bool out_of_reach(const PlacedStations& a, const PlacedStations& b);

// RATE_COVER of the two station sets, exactly.
float coverage_of(const PlacedStations& a, const PlacedStations& b, float radius);

}  // namespace rainobj
