// One record per matched pair: station counts, the ten attributes of both sides and the
// comparisons users of object-based verification look at; as CSV and as JSON.
#pragma once

#include <string>
#include <vector>

#include "common/pair_attributes.h"
#include "common/run_storage.h"

namespace rainobj::verify {

inline constexpr double kEarthRadiusKm = 6371.0;
// Length of one degree of a great circle, 6371.0 x pi / 180 = 111.19492... km.
inline constexpr double kKmPerDegree = kEarthRadiusKm * 3.14159265358979323846 / 180.0;

// Objects of this many stations or fewer get only their mean position from the attribute
// step; their other attributes read 0.0 and are not compared.
inline constexpr int kMostStationsWithoutShape = 4;

// Comparisons of one pair, computed in double from the float attributes. NaN stands for "no
// value" (a zero denominator, a bearing between coinciding centres, a side without shape).
struct PairDiagnostics {
  double displacement_deg = 0.0;  // plane lon/lat distance of the mean positions
  double displacement_km = 0.0;   // great-circle distance (haversine)
  double bearing_deg = 0.0;       // observed -> forecast centre, clockwise from north, [0, 360)
  double obs_area_km2 = 0.0;      // square degrees x (kKmPerDegree^2 x cos(mean_lat))
  double fcst_area_km2 = 0.0;
  double area_ratio = 0.0;        // forecast / observed, square degrees
  double tilt_diff_deg = 0.0;     // angle between the major axes, [0, 90]
  double major_axis_ratio = 0.0;  // forecast / observed
  double mean_precip_diff = 0.0;  // forecast - observed
  double max_precip_diff = 0.0;   // forecast - observed
};

struct PairRecord {
  int pair = 0;
  int obs_stations = 0;   // rows of sta_ob with object_no = pair
  int fcst_stations = 0;  // rows of sta_ec with object_no = pair
  PairAttributes obs;
  PairAttributes fcst;
  PairDiagnostics diagnostics;
};

// Direction of the major axis in radians, counter-clockwise from east. The tilt attribute is
// atan scaled by 180 / 3.14, except the exact 90.0 given to an axis along a meridian; this
// undoes the scale, so 90.0 and an atan near -pi/2 are the same axis.
double tilt_radians(float tilt);

PairDiagnostics pair_diagnostics(const PairAttributes& obs, int obs_stations,
                                 const PairAttributes& fcst, int fcst_stations);

// Rows of `table` (1..nrows) whose object number is `object`.
int object_station_count(const StationTable& table, int nrows, int object);

// Pairs 1..npair of a completed run.
std::vector<PairRecord> pair_records(const RunStorage& run);

// Header line, then one line per pair; LF line ends; a missing value is an empty field.
std::string pairs_csv(const std::vector<PairRecord>& pairs);

// The run's settings, input file names, table sizes and the pairs, as one JSON object.
std::string pairs_json(const RunStorage& run, const std::vector<PairRecord>& pairs);

}  // namespace rainobj::verify
