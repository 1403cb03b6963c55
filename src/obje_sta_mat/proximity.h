// Proximity rate of two objects, each judged with its own principal-axis ellipse.
#pragma once

#include "common/station_table.h"

namespace rainobj {

// rate = the larger of the share of A's stations with a B station inside A's ellipse and the
// share of B's stations with an A station inside B's ellipse. rows_a, rows_b >= 1.
void RATE_NEAR(const float& radius, const int& rows_a, const int& rows_b, StationRows object_a,
               StationRows object_b, float& rate);

}  // namespace rainobj
