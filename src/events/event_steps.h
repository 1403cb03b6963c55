// The objects of a step by number, shared by the linking and the matching of events.
#pragma once

#include <vector>

#include "rainobj/events.h"

namespace rainobj {

// The stations (indices into step.stations) of each object 1..count, entry k - 1 for object k.
std::vector<std::vector<int>> objects_by_number(const StepObjects& step);

// The (lon, lat) of the given stations of a step, in order.
std::vector<float> points_of(const StepObjects& step, const std::vector<int>& members);

double hours_between(ValidTime from, ValidTime to);

}  // namespace rainobj
