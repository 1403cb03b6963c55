// Comparisons of the two objects of a matched pair (the diagnostics of the pair table).
#pragma once

#include <vector>

#include "common/station_table.h"
#include "rainobj/rainobj.h"

namespace rainobj {

inline constexpr double kEarthRadiusKm = 6371.0;
// Length of one degree of a great circle, 6371.0 x pi / 180 = 111.19492... km.
inline constexpr double kKmPerDegree = kEarthRadiusKm * 3.14159265358979323846 / 180.0;

// Objects of this many stations or fewer get only their mean position from the attribute
// step; their other attributes read 0.0 and are not compared.
inline constexpr int kMostStationsWithoutShape = 4;

// Direction of the major axis in radians, counter-clockwise from east. The tilt attribute is
// atan scaled by 180 / 3.14, except the exact 90.0 given to an axis along a meridian; this
// undoes the scale, so 90.0 and an atan near -pi/2 are the same axis.
double tilt_radians(float tilt);

PairDiagnostics pair_diagnostics(const PairAttributes& obs, int obs_stations,
                                 const PairAttributes& fcst, int fcst_stations);

// Rows of `table` (1..nrows) whose object number is `object`.
int object_station_count(const StationTable& table, int nrows, int object);

// The rows of each object 1..nobj of `table` (1..nrows), in row order: entry k - 1 for object k.
// One pass over the rows; a row whose number is not one of 1..nobj belongs to none.
std::vector<std::vector<int>> rows_by_object(const StationTable& table, int nrows, int nobj);

}  // namespace rainobj
