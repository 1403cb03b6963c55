// What the linking and the matching of events share: a step's objects by number, hours between
// times, the distance of two track points.
#pragma once

#include <vector>

#include "rainobj/events.h"
#include "rainobj/results.h"

namespace rainobj {

// The stations (indices into step.stations) of each object 1..count, entry k - 1 for object k.
std::vector<std::vector<int>> objects_by_number(const StepObjects& step);

// The (lon, lat) of the given stations of a step, in order.
std::vector<float> points_of(const StepObjects& step, const std::vector<int>& members);

double hours_between(ValidTime from, ValidTime to);

// The great-circle distance and the bearing from a to b of two track points' centres, as a
// pair's diagnostics give them for two objects' centres (NaN bearing when they coincide).
PairDiagnostics centres_apart(const EventTrackPoint& a, const EventTrackPoint& b);

}  // namespace rainobj
